/* SPDX-License-Identifier: MIT */
/*
 * pam_sha1crypt: a PAM service module that checks $sha1$ hashes from
 * /etc/shadow or from a file=PATH of name:hash or shadow-format lines.
 *
 * auth: a $sha1$ hash is verified in constant time under a ceiling on its
 * count (PAM_SUCCESS or PAM_AUTH_ERR); any other hash gives PAM_IGNORE,
 * so that the next module (pam_unix) decides. Every branch that is not a
 * verified match fails or ignores; none succeeds. account: with upgrade,
 * PAM_NEW_AUTHTOK_REQD after a $sha1$ login, so that the program has the
 * system's password module write a new hash with its own method.
 *
 * Thread-safe: no static buffers, getspnam_r rather than getspnam, and the
 * library's reentrant calls. The password stays in libpam's item; the
 * stored entry is wiped before each call returns.
 */
#define _GNU_SOURCE /* getspnam_r */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <shadow.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include "sha1crypt.h"
#include "sha1crypt_shadow.h"

/* The item that marks a handle's authentication as made with a $sha1$
 * hash, for the account step's upgrade. */
#define VERIFIED_DATA "pam_sha1crypt_verified"

/* Room for a hash field from file=: far above any hash string's length. */
#define FIELD_SIZE 4096

struct options {
    const char *file; /* null: the system's shadow database */
    uint32_t max_rounds;
    int nullok;
    int upgrade;
};

/* Reads a decimal count of 1 to UINT32_MAX, nothing else: no sign, blank
 * or trailing text. */
static int parse_count(const char *s, uint32_t *out)
{
    uint64_t v = 0;
    if (*s == '\0')
        return -1;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9')
            return -1;
        v = v * 10 + (uint64_t)(*s - '0');
        if (v > UINT32_MAX)
            return -1;
    }
    if (v == 0)
        return -1;
    *out = (uint32_t)v;
    return 0;
}

/* An unknown or malformed option is a configuration fault: the module
 * refuses to run rather than guess (a misspelt file= would otherwise check
 * the wrong source). The options pam_get_authtok reads are accepted. */
static int parse_options(pam_handle_t *pamh, int argc, const char **argv,
                         struct options *o)
{
    o->file = NULL;
    o->max_rounds = SHA1CRYPT_VERIFY_MAX_DEFAULT;
    o->nullok = 0;
    o->upgrade = 0;
    for (int i = 0; i < argc; ++i) {
        const char *a = argv[i];
        if (strncmp(a, "file=", 5) == 0) {
            if (a[5] != '/') {
                pam_syslog(pamh, LOG_ERR, "file= needs an absolute path");
                return -1;
            }
            o->file = a + 5;
        } else if (strncmp(a, "max_rounds=", 11) == 0) {
            if (parse_count(a + 11, &o->max_rounds) != 0) {
                pam_syslog(pamh, LOG_ERR,
                           "max_rounds= needs a count of 1 to %u",
                           (unsigned)UINT32_MAX);
                return -1;
            }
        } else if (strcmp(a, "nullok") == 0) {
            o->nullok = 1;
        } else if (strcmp(a, "upgrade") == 0) {
            o->upgrade = 1;
        } else if (strcmp(a, "use_first_pass") == 0 ||
                   strcmp(a, "try_first_pass") == 0 ||
                   strcmp(a, "use_authtok") == 0 ||
                   strncmp(a, "authtok_type=", 13) == 0) {
            /* read by pam_get_authtok */
        } else {
            pam_syslog(pamh, LOG_ERR, "unknown option: %s", a);
            return -1;
        }
    }
    return 0;
}

enum lookup { FOUND, NO_USER, UNAVAILABLE, FAULT };

/* The user's hash field from file=: a regular file owned by root and not
 * writable by group or others, as a file that others could write would
 * let them choose any user's password. */
static enum lookup lookup_file(pam_handle_t *pamh, const char *path,
                               const char *user, char *field)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        pam_syslog(pamh, LOG_ERR, "cannot open %s: %s", path,
                   strerror(errno));
        return UNAVAILABLE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        pam_syslog(pamh, LOG_ERR,
                   "refusing %s: not a regular file owned by root and "
                   "writable by root alone", path);
        close(fd);
        return UNAVAILABLE;
    }
    const enum shadow_find got = shadow_find_entry(fd, user, field,
                                                   FIELD_SIZE);
    const int err = errno;
    close(fd);
    switch (got) {
    case SHADOW_FOUND:
        return FOUND;
    case SHADOW_NO_USER:
        return NO_USER;
    case SHADOW_READ_FAIL:
        pam_syslog(pamh, LOG_ERR, "cannot read %s: %s", path, strerror(err));
        return UNAVAILABLE;
    case SHADOW_FIELD_LONG:
        break;
    }
    pam_syslog(pamh, LOG_ERR, "user %s: the entry in %s is too long", user,
               path);
    return FAULT;
}

/* The user's hash field from the shadow database, copied to field; the
 * entry's buffer is wiped before it is freed. A program that is not root
 * cannot read /etc/shadow: UNAVAILABLE. */
static enum lookup lookup_shadow(pam_handle_t *pamh, const char *user,
                                 char *field)
{
    /* The C library reads a shadow file it may not open as one without
     * the user, and other sources may still answer for some users (root,
     * as a locked entry): the file's access is asked first. */
    if (faccessat(AT_FDCWD, "/etc/shadow", R_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM)) {
        pam_syslog(pamh, LOG_ERR, "cannot read /etc/shadow (not root?)");
        return UNAVAILABLE;
    }
    size_t size = 1024;
    for (;;) {
        char *buf = malloc(size);
        if (buf == NULL) {
            pam_syslog(pamh, LOG_CRIT, "out of memory");
            return FAULT;
        }
        struct spwd sp, *res = NULL;
        errno = 0;
        const int r = getspnam_r(user, &sp, buf, size, &res);
        enum lookup out;
        if (res != NULL) {
            const size_t n = sp.sp_pwdp != NULL ? strlen(sp.sp_pwdp) : 0;
            if (n < FIELD_SIZE) {
                memcpy(field, sp.sp_pwdp != NULL ? sp.sp_pwdp : "", n + 1);
                out = FOUND;
            } else {
                pam_syslog(pamh, LOG_ERR,
                           "user %s: the shadow entry is too long", user);
                out = FAULT;
            }
        } else if (r == ERANGE && size < (1u << 20)) {
            sha1crypt_wipe(buf, size);
            free(buf);
            size *= 2;
            continue;
        } else if (r == 0 || r == ENOENT) {
            out = NO_USER;
        } else {
            pam_syslog(pamh, LOG_ERR, "cannot read the shadow database: %s",
                       strerror(r));
            out = UNAVAILABLE;
        }
        sha1crypt_wipe(&sp, sizeof sp);
        sha1crypt_wipe(buf, size);
        free(buf);
        return out;
    }
}

/* The hash verified in place of a missing or refused one, so that an
 * unknown user's failure takes as long as a wrong password's: a public
 * string at the default count, whose result is never used. */
static void verify_dummy(const char *pw)
{
    char dummy[SHA1CRYPT_OUTPUT_SIZE];
    snprintf(dummy, sizeof dummy, "$sha1$%u$pamdummy$%s",
             (unsigned)SHA1CRYPT_COUNT_DEFAULT,
             "rHDPM5nAMbhl7jdL1fEYfcjiLmdz");
    const int st = sha1crypt_verify(pw, dummy);
    (void)st;
}

static int authenticate(pam_handle_t *pamh, int flags,
                        const struct options *o, char *field)
{
    const char *user = NULL;
    int r = pam_get_user(pamh, &user, NULL);
    if (r != PAM_SUCCESS)
        return r == PAM_CONV_AGAIN ? PAM_INCOMPLETE : r;
    if (user == NULL || *user == '\0')
        return PAM_USER_UNKNOWN;

    const enum lookup found = o->file != NULL
                                  ? lookup_file(pamh, o->file, user, field)
                                  : lookup_shadow(pamh, user, field);
    if (found == UNAVAILABLE)
        return PAM_AUTHINFO_UNAVAIL;
    if (found == FAULT)
        return PAM_AUTH_ERR;

    const int empty = found == FOUND && field[0] == '\0';
    const int locked = found == FOUND && (field[0] == '!' || field[0] == '*');
    /* Other schemes are the next module's: it asks for the password. */
    if (found == FOUND && !empty && !locked &&
        strncmp(field, SHA1CRYPT_PREFIX, SHA1CRYPT_PREFIX_LEN) != 0)
        return PAM_IGNORE;
    if (empty && o->nullok && !(flags & PAM_DISALLOW_NULL_AUTHTOK))
        return PAM_IGNORE;

    const char *pw = NULL;
    r = pam_get_authtok(pamh, PAM_AUTHTOK, &pw, NULL);
    if (r != PAM_SUCCESS)
        return r == PAM_CONV_AGAIN ? PAM_INCOMPLETE : r;
    if (pw == NULL)
        return PAM_AUTH_ERR;

    /* Every refusal below costs a verify at the default count, as a wrong
     * password does, so that timing tells neither which users exist nor
     * how their entries are refused. */
    if (found == NO_USER) {
        verify_dummy(pw);
        /* Not the name: an unknown one is often a password typed at the
         * user prompt. */
        pam_syslog(pamh, LOG_NOTICE, "authentication failure: unknown user");
        return PAM_USER_UNKNOWN;
    }
    if (empty) {
        verify_dummy(pw);
        pam_syslog(pamh, LOG_NOTICE, "user %s: empty password field", user);
        return PAM_AUTH_ERR;
    }
    if (locked) {
        verify_dummy(pw);
        pam_syslog(pamh, LOG_NOTICE, "user %s: account locked", user);
        return PAM_AUTH_ERR;
    }

    int reason = SHA1CRYPT_WHY_NONE;
    char why[SHA1CRYPT_WHY_SIZE];
    int st = sha1crypt_explain(field, SHA1CRYPT_NUL_TERMINATED,
                               SHA1CRYPT_AS_STORED, o->max_rounds, &reason,
                               why, sizeof why);
    if (st == SHA1CRYPT_OK || reason == SHA1CRYPT_WHY_DIGEST_CHAR)
        st = sha1crypt_verify_max(pw, field, o->max_rounds);
    else
        verify_dummy(pw);
    if (st == SHA1CRYPT_OK) {
        r = pam_set_data(pamh, VERIFIED_DATA, (void *)VERIFIED_DATA, NULL);
        return r == PAM_SUCCESS ? PAM_SUCCESS : PAM_AUTH_ERR;
    }
    if (st == SHA1CRYPT_MISMATCH) {
        pam_syslog(pamh, LOG_NOTICE, "user %s: authentication failure",
                   user);
    } else if (st == SHA1CRYPT_EINVAL || st == SHA1CRYPT_ELIMIT) {
        pam_syslog(pamh, LOG_WARNING, "user %s: stored hash refused: %s",
                   user, reason != SHA1CRYPT_WHY_NONE ? why
                                                      : sha1crypt_strerror(st));
    } else {
        pam_syslog(pamh, LOG_ERR, "user %s: verify failed: %s", user,
                   sha1crypt_strerror(st));
    }
    return PAM_AUTH_ERR;
}

PAM_EXTERN int pam_sm_authenticate(pam_handle_t *pamh, int flags, int argc,
                                   const char **argv)
{
    struct options o;
    if (parse_options(pamh, argc, argv, &o) != 0)
        return PAM_SERVICE_ERR;
    /* A handle authenticated again starts unverified. */
    (void)pam_set_data(pamh, VERIFIED_DATA, NULL, NULL);
    char field[FIELD_SIZE];
    field[0] = '\0';
    const int r = authenticate(pamh, flags, &o, field);
    sha1crypt_wipe(field, sizeof field);
    return r;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t *pamh, int flags, int argc,
                              const char **argv)
{
    (void)pamh;
    (void)flags;
    (void)argc;
    (void)argv;
    return PAM_IGNORE;
}

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t *pamh, int flags, int argc,
                                const char **argv)
{
    (void)flags;
    struct options o;
    if (parse_options(pamh, argc, argv, &o) != 0)
        return PAM_SERVICE_ERR;
    const void *verified = NULL;
    if (!o.upgrade ||
        pam_get_data(pamh, VERIFIED_DATA, &verified) != PAM_SUCCESS ||
        verified == NULL)
        return PAM_IGNORE;
    const char *user = NULL;
    if (pam_get_item(pamh, PAM_USER, (const void **)&user) != PAM_SUCCESS)
        user = NULL;
    pam_syslog(pamh, LOG_NOTICE,
               "user %s: signed in with a $sha1$ hash; a new password is "
               "required", user != NULL ? user : "(unknown)");
    return PAM_NEW_AUTHTOK_REQD;
}

/* The module never writes a password: the system's own module does. */
PAM_EXTERN int pam_sm_chauthtok(pam_handle_t *pamh, int flags, int argc,
                                const char **argv)
{
    (void)pamh;
    (void)flags;
    (void)argc;
    (void)argv;
    return PAM_IGNORE;
}
