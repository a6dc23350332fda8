/* SPDX-License-Identifier: MIT */
/*
 * pam_sha1crypt: a PAM service module that checks $sha1$ hashes from
 * /etc/shadow or from a file=PATH of name:hash or shadow-format lines.
 *
 * auth: a $sha1$ hash (locked by leading '!' or '*' or not) is the
 * module's: verified in constant time under a ceiling on its count
 * (PAM_SUCCESS or PAM_AUTH_ERR). Every other entry (another scheme, empty,
 * '*', '!', 'x') gives PAM_IGNORE without a prompt, so that the next
 * module (pam_unix) decides as it would without this one. Every branch
 * that is not a verified match fails or ignores; none succeeds. Every
 * failure asks libpam for a delay of 2 seconds, as pam_unix does.
 *
 * upgrade: after a verified sign-in with a hash of the shadow database,
 * the system's own tool (chpasswd) rewrites the user's hash with the
 * system's method and the same password, so that the next sign-in is
 * pam_unix's; a sign-in never fails because the rewrite cannot be made.
 * The module links no crypt library and writes no password file itself.
 * account and password: PAM_IGNORE, so that pam_unix's checks (expiry,
 * locks) stand for every user.
 *
 * Thread-safe: no static buffers, getspnam_r rather than getspnam, and the
 * library's reentrant calls. The password stays in libpam's item; the
 * stored entry and every copy made for the rewrite are wiped before each
 * call returns.
 */
#define _GNU_SOURCE /* getspnam_r, pipe2 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <shadow.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include "sha1crypt.h"
#include "sha1crypt_argon2.h"
#include "sha1crypt_shadow.h"

/* Room for a hash field from file=: far above any hash string's length. */
#define FIELD_SIZE 4096

/* The delay every failure asks for, in microseconds: pam_unix's. */
#define FAIL_DELAY 2000000

/* The system's tools that rewrite a hash and restore its date, by absolute
 * path: nothing from the caller's environment chooses them. */
#define CHPASSWD "/usr/sbin/chpasswd"
#define CHAGE "/usr/bin/chage"
/* The lock that lckpwdf(3) takes, and every writer of /etc/shadow with it. */
#define SHADOW_LOCK "/etc/.pwd.lock"
/* How long a tool may take before it is stopped, in milliseconds. */
#define TOOL_TIMEOUT_MS 10000
/* The longest line chpasswd reads is some 8 KiB; a password is far
 * shorter. */
#define UPGRADE_PW_MAX 4096

struct options {
    const char *file; /* null: the system's shadow database */
    uint32_t max_rounds;
    uint32_t dummy_rounds;
    int upgrade;
    int nodelay;
};

/* Reads a decimal count of lo to UINT32_MAX, nothing else: no sign, blank
 * or trailing text. */
static int parse_count(const char *s, uint32_t lo, uint32_t *out)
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
    if (v < lo)
        return -1;
    *out = (uint32_t)v;
    return 0;
}

/* An unknown or malformed option is a configuration fault: the module
 * refuses to run rather than guess (a misspelt file= would otherwise check
 * the wrong source); the documented stack then passes over it. The options
 * pam_get_authtok reads are accepted. */
static int parse_options(pam_handle_t *pamh, int argc, const char **argv,
                         struct options *o)
{
    o->file = NULL;
    o->max_rounds = SHA1CRYPT_VERIFY_MAX_DEFAULT;
    o->dummy_rounds = SHA1CRYPT_COUNT_DEFAULT;
    o->upgrade = 0;
    o->nodelay = 0;
    for (int i = 0; i < argc; ++i) {
        const char *a = argv[i];
        if (strncmp(a, "file=", 5) == 0) {
            if (a[5] != '/') {
                pam_syslog(pamh, LOG_ERR, "file= needs an absolute path");
                return -1;
            }
            o->file = a + 5;
        } else if (strcmp(a, "max_rounds=none") == 0) {
            o->max_rounds = SHA1CRYPT_NO_CEILING;
        } else if (strncmp(a, "max_rounds=", 11) == 0) {
            if (parse_count(a + 11, 0, &o->max_rounds) != 0) {
                pam_syslog(pamh, LOG_ERR,
                           "max_rounds= needs a count of 0 to %u, or none",
                           (unsigned)UINT32_MAX);
                return -1;
            }
        } else if (strncmp(a, "dummy_rounds=", 13) == 0) {
            if (parse_count(a + 13, 1, &o->dummy_rounds) != 0) {
                pam_syslog(pamh, LOG_ERR,
                           "dummy_rounds= needs a count of 1 to %u",
                           (unsigned)UINT32_MAX);
                return -1;
            }
        } else if (strcmp(a, "nullok") == 0) {
            /* An empty field is always the next module's: nothing to do. */
        } else if (strcmp(a, "upgrade") == 0) {
            o->upgrade = 1;
        } else if (strcmp(a, "nodelay") == 0) {
            o->nodelay = 1;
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

/* FOUND: field holds the user's entry. OTHER: an entry that is not the
 * module's. NO_MEMORY: nothing is known of the user's entry, as with
 * UNAVAILABLE, which the next module then decides. FAULT: a $sha1$ entry,
 * or one of file=, that cannot be read whole. */
enum lookup { FOUND, OTHER, NO_USER, UNAVAILABLE, NO_MEMORY, FAULT };

/* The scheme of a hash string the module reads: $sha1$, a $sha1$ hash
 * wrapped in Argon2id ($sha1-argon2id$), or $argon2id$ (what a wrapped
 * hash becomes where no system method takes over); else none. */
static int scheme_of(const char *hash)
{
    if (strncmp(hash, SHA1CRYPT_PREFIX, SHA1CRYPT_PREFIX_LEN) == 0)
        return SHA1CRYPT_SCHEME_SHA1;
    if (strncmp(hash, SHA1CRYPT_WRAPPED_PREFIX,
                sizeof SHA1CRYPT_WRAPPED_PREFIX - 1) == 0)
        return SHA1CRYPT_SCHEME_WRAPPED;
    if (strncmp(hash, SHA1CRYPT_ARGON2ID_PREFIX,
                sizeof SHA1CRYPT_ARGON2ID_PREFIX - 1) == 0)
        return SHA1CRYPT_SCHEME_ARGON2ID;
    return SHA1CRYPT_SCHEME_NONE;
}

/* Whether a hash field is the module's: one of those schemes after any
 * lock marks. */
static int is_sha1_field(const char *field)
{
    while (*field == '!' || *field == '*')
        ++field;
    return scheme_of(field) != SHA1CRYPT_SCHEME_NONE;
}

/* Whether the folder or file open on fd is owned by root and writable by
 * no one else, of the type wanted. */
static int root_only(int fd, mode_t type)
{
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == type &&
           st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/* Opens the file= source: every folder on the path owned by root and
 * writable by root alone, none of them a symbolic link, and the file itself
 * a regular one of root's, opened without following a link, as a file or a
 * folder that others could change would let them choose any user's
 * password (or swap the file for a link to /etc/shadow). -1, logged, when
 * refused. */
static int open_source(pam_handle_t *pamh, const char *path)
{
    char walk[PATH_MAX];
    const size_t n = strlen(path);
    if (n >= sizeof walk) {
        pam_syslog(pamh, LOG_ERR, "refusing %s: the path is too long", path);
        return -1;
    }
    memcpy(walk, path, n + 1);
    int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || !root_only(dir, S_IFDIR)) {
        pam_syslog(pamh, LOG_ERR, "refusing %s: / is not root's alone", path);
        if (dir >= 0)
            close(dir);
        return -1;
    }
    char *part = walk + 1;
    for (;;) {
        char *slash = strchr(part, '/');
        if (slash == NULL)
            break;
        *slash = '\0';
        if (*part != '\0' && strcmp(part, ".") != 0) {
            const int next = strcmp(part, "..") == 0
                                 ? (errno = EINVAL, -1)
                                 : openat(dir, part,
                                          O_PATH | O_DIRECTORY | O_NOFOLLOW |
                                              O_CLOEXEC);
            close(dir);
            if (next < 0 || !root_only(next, S_IFDIR)) {
                pam_syslog(pamh, LOG_ERR,
                           "refusing %s: the folder %s is %s", path, walk,
                           next < 0 ? "a symbolic link, '..', or missing"
                                    : "not owned by root, or writable by "
                                      "group or others");
                if (next >= 0)
                    close(next);
                return -1;
            }
            dir = next;
        }
        *slash = '/';
        part = slash + 1;
    }
    const int fd = openat(dir, part,
                          O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK |
                              O_CLOEXEC);
    const int err = errno;
    close(dir);
    if (fd < 0) {
        pam_syslog(pamh, LOG_ERR, "cannot open %s: %s", path,
                   err == ELOOP ? "it is a symbolic link" : strerror(err));
        return -1;
    }
    if (!root_only(fd, S_IFREG)) {
        pam_syslog(pamh, LOG_ERR,
                   "refusing %s: not a regular file owned by root and "
                   "writable by root alone", path);
        close(fd);
        return -1;
    }
    return fd;
}

/* The user's hash field from file=. */
static enum lookup lookup_file(pam_handle_t *pamh, const char *path,
                               const char *user, char *field)
{
    const int fd = open_source(pamh, path);
    if (fd < 0)
        return UNAVAILABLE;
    size_t line = 0;
    const enum shadow_find got = shadow_find_entry(fd, user, SHADOW_LINE_MAX,
                                                   field, FIELD_SIZE, &line);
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
        pam_syslog(pamh, LOG_ERR, "user %s: the entry on line %zu of %s is "
                   "too long", user, line, path);
        return FAULT;
    case SHADOW_LINE_LONG:
        break;
    }
    /* A later line of the same name must not stand in for one that cannot
     * be read (a locked entry, say). */
    pam_syslog(pamh, LOG_ERR, "user %s: line %zu of %s, which may be the "
               "user's entry, is longer than %u bytes", user, line, path,
               (unsigned)SHADOW_LINE_MAX);
    return FAULT;
}

/* The user's hash field from the shadow database, copied to field, and the
 * day of its last change; the entry's buffer is wiped before it is freed.
 * A program that cannot read /etc/shadow: UNAVAILABLE. */
static enum lookup lookup_shadow(pam_handle_t *pamh, const char *user,
                                 char *field, long *changed)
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
            return NO_MEMORY;
        }
        struct spwd sp, *res = NULL;
        errno = 0;
        const int r = getspnam_r(user, &sp, buf, size, &res);
        enum lookup out;
        if (res != NULL) {
            const size_t n = sp.sp_pwdp != NULL ? strlen(sp.sp_pwdp) : 0;
            *changed = sp.sp_lstchg;
            if (n < FIELD_SIZE) {
                memcpy(field, sp.sp_pwdp != NULL ? sp.sp_pwdp : "", n + 1);
                out = FOUND;
            } else if (is_sha1_field(sp.sp_pwdp)) {
                pam_syslog(pamh, LOG_ERR,
                           "user %s: the shadow entry is too long", user);
                out = FAULT;
            } else {
                out = OTHER;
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

/* The hash verified in place of a missing or refused one, so that a
 * failure without a hash to check takes as long as a wrong password's: a
 * public string at dummy_rounds (the counts the source's hashes use),
 * whose result is never used. */
static void verify_dummy(const char *pw, uint32_t rounds)
{
    char dummy[SHA1CRYPT_OUTPUT_SIZE];
    snprintf(dummy, sizeof dummy, "$sha1$%u$pamdummy$%s", (unsigned)rounds,
             "rHDPM5nAMbhl7jdL1fEYfcjiLmdz");
    const int st = sha1crypt_verify(pw, dummy);
    (void)st;
}

/* What a tool run by run_tool said, for the log: its first line of
 * output, printable characters only. */
#define TOOL_SAID 160

/* Runs the tool at path (argv, an empty environment) with input on its
 * standard input and its output caught, waiting at most TOOL_TIMEOUT_MS.
 * Returns its exit status, or -1 (said tells why) when it could not be run
 * or was stopped. Safe in a threaded program: the child makes only
 * async-signal-safe calls before execve, closes every descriptor but its
 * three, and starts with no handlers and no blocked signals. It runs as
 * root through and through (a setuid program's real user would have the
 * system's password module ask for the old password), in /, and with no
 * limit on the size of the files it writes, which the calling user could
 * otherwise set to cut the password file short. */
static int run_tool(const char *path, char *const argv[], const char *input,
                    size_t input_len, char *said)
{
    char *const envp[] = {NULL};
    said[0] = '\0';
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        snprintf(said, TOOL_SAID, "no pipe: %s", strerror(errno));
        return -1;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        snprintf(said, TOOL_SAID, "no pipe: %s", strerror(errno));
        close(in[0]);
        close(in[1]);
        return -1;
    }
    const long open_max = sysconf(_SC_OPEN_MAX);
    const int fd_top = open_max > 0 && open_max < 65536 ? (int)open_max
                                                        : 65536;
    /* The child must not be reaped by the program's own handler, nor run
     * one before execve. */
    struct sigaction dfl, old_chld;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, &old_chld);
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int s = 1; s < NSIG; ++s) {
            struct sigaction cur;
            if (sigaction(s, NULL, &cur) == 0 && cur.sa_handler != SIG_IGN &&
                cur.sa_handler != SIG_DFL)
                sigaction(s, &dfl, NULL);
        }
        if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
            dup2(out[1], STDERR_FILENO) < 0)
            _exit(127);
        if (syscall(SYS_close_range, 3u, ~0u, 0) != 0)
            for (int fd = 3; fd < fd_top; ++fd)
                close(fd);
        const struct rlimit no_limit = {RLIM_INFINITY, RLIM_INFINITY};
        if (setuid(0) != 0 || chdir("/") != 0 ||
            setrlimit(RLIMIT_FSIZE, &no_limit) != 0)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL);
        execve(path, argv, envp);
        _exit(127);
    }
    const int fork_err = errno;
    pthread_sigmask(SIG_SETMASK, &saved, NULL);
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        sigaction(SIGCHLD, &old_chld, NULL);
        snprintf(said, TOOL_SAID, "cannot fork: %s", strerror(fork_err));
        return -1;
    }

    /* The input, without a SIGPIPE to the program if the tool has gone. */
    sigset_t pipe_set, before;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &before);
    for (size_t done = 0; done < input_len;) {
        const ssize_t put = write(in[1], input + done, input_len - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += (size_t)put;
    }
    close(in[1]);
    const struct timespec no_wait = {0, 0};
    while (sigtimedwait(&pipe_set, NULL, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &before, NULL);

    /* Its output until it closes it, or until the time is up. */
    size_t kept = 0;
    int open_out = 1, timed_out = 0, said_all = 0;
    struct timespec start, t;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (open_out) {
        clock_gettime(CLOCK_MONOTONIC, &t);
        const long spent = (long)(t.tv_sec - start.tv_sec) * 1000 +
                           (t.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= TOOL_TIMEOUT_MS) {
            timed_out = 1;
            break;
        }
        struct pollfd p = {out[0], POLLIN, 0};
        const int ready = poll(&p, 1, (int)(TOOL_TIMEOUT_MS - spent));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char chunk[256];
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            open_out = 0;
            break;
        }
        for (ssize_t i = 0; i < got && !said_all; ++i) {
            const unsigned char c = (unsigned char)chunk[i];
            if (c == '\n')
                said_all = kept > 0; /* the first line only */
            else if (c >= 0x20 && c < 0x7f && kept + 1 < TOOL_SAID)
                said[kept++] = (char)c;
        }
        said[kept] = '\0';
    }
    close(out[0]);
    if (timed_out)
        kill(pid, SIGKILL);
    int status = 0;
    pid_t w;
    while ((w = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    sigaction(SIGCHLD, &old_chld, NULL);
    if (timed_out) {
        snprintf(said, TOOL_SAID, "stopped after %d s", TOOL_TIMEOUT_MS / 1000);
        return -1;
    }
    if (w != pid) {
        snprintf(said, TOOL_SAID, "its end was not seen: %s", strerror(errno));
        return -1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && said[0] == '\0')
        snprintf(said, TOOL_SAID, "it could not be run");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Whether a writer of the password files (chpasswd, useradd, vipw) holds
 * their lock: chpasswd would wait for it far longer than a sign-in may. */
static int shadow_lock_held(void)
{
    const int fd = open(SHADOW_LOCK, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock l;
    memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    const int held = fcntl(fd, F_GETLK, &l) == 0 && l.l_type != F_UNLCK;
    close(fd);
    return held;
}

/* Rewrites user's $sha1$ hash with the system's method, the same password,
 * through chpasswd, which writes it as the system's password module does;
 * then puts back the day of the last change that chpasswd sets to today,
 * so that password ageing (a change required, an expiry) is as it was.
 * Every reason it cannot is logged, never the password; the sign-in stands
 * whatever happens here. */
static void upgrade(pam_handle_t *pamh, const char *user, const char *pw,
                    long changed)
{
    const char *why = NULL;
    const size_t user_len = strlen(user);
    const size_t pw_len = strlen(pw);
    if (geteuid() != 0)
        why = "the program is not root";
    else if (user_len == 0 || strpbrk(user, ":\n\r") != NULL)
        why = "the name cannot be given to chpasswd";
    /* A line break would end chpasswd's line: the rest would be read as
     * another user's name and password. */
    else if (strpbrk(pw, "\n\r") != NULL || pw_len > UPGRADE_PW_MAX)
        why = "the password holds a line break or is too long for chpasswd";
    else if (access(CHPASSWD, X_OK) != 0)
        why = "there is no " CHPASSWD;
    else if (shadow_lock_held())
        why = "the shadow lock (" SHADOW_LOCK ") is held";
    if (why != NULL) {
        pam_syslog(pamh, LOG_NOTICE, "user %s: the old hash stays: %s",
                   user, why);
        return;
    }
    const size_t line_len = user_len + 1 + pw_len + 1;
    char *line = malloc(line_len);
    if (line == NULL) {
        pam_syslog(pamh, LOG_NOTICE,
                   "user %s: the old hash stays: out of memory", user);
        return;
    }
    memcpy(line, user, user_len);
    line[user_len] = ':';
    memcpy(line + user_len + 1, pw, pw_len);
    line[line_len - 1] = '\n';
    char said[TOOL_SAID];
    char *const chpasswd_argv[] = {(char *)"chpasswd", NULL};
    const int st = run_tool(CHPASSWD, chpasswd_argv, line, line_len, said);
    sha1crypt_wipe(line, line_len);
    free(line);
    if (st != 0) {
        if (st > 0)
            pam_syslog(pamh, LOG_WARNING,
                       "user %s: the old hash stays: chpasswd failed "
                       "(exit %d)%s%s", user, st, said[0] ? ": " : "", said);
        else
            pam_syslog(pamh, LOG_WARNING,
                       "user %s: the old hash stays: chpasswd %s", user,
                       said);
        return;
    }
    const long today = (long)(time(NULL) / 86400);
    if (changed != today) {
        char day[24];
        snprintf(day, sizeof day, "%ld", changed < 0 ? -1L : changed);
        char *const chage_argv[] = {(char *)"chage", (char *)"-d", day,
                                    (char *)"--", (char *)user, NULL};
        const int c = run_tool(CHAGE, chage_argv, "", 0, said);
        if (c != 0)
            pam_syslog(pamh, LOG_WARNING,
                       "user %s: hash rewritten, but the day of the last "
                       "change is now today: chage %s%s", user,
                       c > 0 ? "failed" : "", said);
    }
    pam_syslog(pamh, LOG_NOTICE,
               "user %s: the old hash is replaced by the system's method",
               user);
}

static int authenticate(pam_handle_t *pamh, int flags,
                        const struct options *o, char *field)
{
    (void)flags;
    const char *user = NULL;
    int r = pam_get_user(pamh, &user, NULL);
    if (r != PAM_SUCCESS)
        return r == PAM_CONV_AGAIN ? PAM_INCOMPLETE : r;
    if (user == NULL || *user == '\0')
        return PAM_USER_UNKNOWN;

    long changed = -1;
    const enum lookup found =
        o->file != NULL ? lookup_file(pamh, o->file, user, field)
                        : lookup_shadow(pamh, user, field, &changed);
    if (found == UNAVAILABLE)
        return PAM_AUTHINFO_UNAVAIL;
    if (found == NO_MEMORY)
        return PAM_BUF_ERR;
    if (found == OTHER)
        return PAM_IGNORE;

    /* Only a $sha1$ hash, locked or not, is the module's: any other field
     * (another scheme, empty, '*', '!', 'x') is the next module's, which
     * asks for the password as it would without this one. */
    if (found == FOUND && !is_sha1_field(field))
        return PAM_IGNORE;
    size_t marks = 0;
    while (found == FOUND && (field[marks] == '!' || field[marks] == '*'))
        ++marks;

    const char *pw = NULL;
    r = pam_get_authtok(pamh, PAM_AUTHTOK, &pw, NULL);
    if (r != PAM_SUCCESS)
        return r == PAM_CONV_AGAIN ? PAM_INCOMPLETE : r;
    if (pw == NULL)
        return PAM_AUTH_ERR;

    /* Every refusal below costs a verify, as a wrong password does, so
     * that timing tells neither which users exist nor how their entries
     * are refused. */
    if (found == NO_USER) {
        verify_dummy(pw, o->dummy_rounds);
        /* Not the name: an unknown one is often a password typed at the
         * user prompt. */
        pam_syslog(pamh, LOG_NOTICE, "authentication failure: unknown user");
        return PAM_USER_UNKNOWN;
    }
    if (found == FAULT) {
        verify_dummy(pw, o->dummy_rounds);
        return PAM_AUTH_ERR;
    }

    const char *hash = field + marks;
    int reason = SHA1CRYPT_WHY_NONE;
    char why[SHA1CRYPT_WHY_SIZE];
    int st;
    if (scheme_of(hash) == SHA1CRYPT_SCHEME_SHA1) {
        st = sha1crypt_explain(hash, SHA1CRYPT_NUL_TERMINATED,
                               SHA1CRYPT_AS_STORED, o->max_rounds, &reason,
                               why, sizeof why);
        if (st == SHA1CRYPT_OK || reason == SHA1CRYPT_WHY_DIGEST_CHAR)
            st = sha1crypt_verify_max(pw, hash, o->max_rounds);
        else
            verify_dummy(pw, o->dummy_rounds);
    } else {
        /* Wrapped and $argon2id$ strings: the same ceiling on the $sha1$
         * count, the library's on Argon2id's memory and passes, both
         * judged before anything is computed. */
        sha1crypt_argon2_options opt = SHA1CRYPT_ARGON2_OPTIONS_INIT;
        opt.max_count = o->max_rounds;
        sha1crypt_argon2_result res;
        st = sha1crypt_verify_any(pw, strlen(pw), hash,
                                  SHA1CRYPT_NUL_TERMINATED, &opt, &res);
        reason = res.reason;
        memcpy(why, res.why, sizeof why);
        sha1crypt_wipe(&res, sizeof res);
        if (st != SHA1CRYPT_OK && st != SHA1CRYPT_MISMATCH)
            verify_dummy(pw, o->dummy_rounds);
    }
    if (marks > 0) {
        /* The hash behind a lock was verified for the time it takes; no
         * password opens a locked account. */
        pam_syslog(pamh, LOG_NOTICE, "user %s: account locked", user);
        return PAM_AUTH_ERR;
    }
    if (st == SHA1CRYPT_OK) {
        if (o->upgrade && o->file == NULL)
            upgrade(pamh, user, pw, changed);
        sha1crypt_wipe(why, sizeof why);
        return PAM_SUCCESS;
    }
    if (st == SHA1CRYPT_MISMATCH) {
        pam_syslog(pamh, LOG_NOTICE, "user %s: authentication failure",
                   user);
    } else if (sha1crypt_status_kind(st) == SHA1CRYPT_KIND_INPUT ||
               sha1crypt_status_kind(st) == SHA1CRYPT_KIND_LIMIT) {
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
    /* Asked for first, as pam_unix does: libpam waits this long after a
     * failed stack, whichever module failed it, so that a failure's time
     * tells little of its cause. */
    if (!o.nodelay)
        (void)pam_fail_delay(pamh, FAIL_DELAY);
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

/* The account's checks (expiry, locks, a change required) are pam_unix's,
 * for $sha1$ users as for any other: the hash is upgraded at sign-in, so
 * that no password change is asked for. The options are still read, so
 * that a stack written for an older module keeps working. */
PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t *pamh, int flags, int argc,
                                const char **argv)
{
    (void)flags;
    struct options o;
    if (parse_options(pamh, argc, argv, &o) != 0)
        return PAM_SERVICE_ERR;
    return PAM_IGNORE;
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
