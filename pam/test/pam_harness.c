/* SPDX-License-Identifier: MIT */
/*
 * The PAM module through real libpam: pam_start_confdir with service files
 * in a temporary folder that load the built module by path, a conversation
 * that answers the password, and file= sources written there.
 *
 *   pam_harness MODULE cases    every result, stacking, the ceiling,
 *                               threads
 *   pam_harness MODULE timing   unknown user against a wrong password
 *   pam_harness MODULE cost     an authentication against the C call
 *   pam_harness MODULE scan     no secret left in memory after pam_end
 *
 * A file= source must be owned by root: run as another user, the harness
 * skips (exit 77). Expected hashes come from make_pam_vectors.py.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <security/pam_appl.h>

#include "pam_vectors.h"
#include "sha1crypt.h"
#include "sha1crypt_shadow.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
/* Clang reports the sanitizer through __has_feature, GCC through the __SANITIZE_ADDRESS__ macro
   below. Either way scan() sees HARNESS_ASAN and skips itself. */
#define HARNESS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(HARNESS_ASAN)
#define HARNESS_ASAN 1
#endif

/* A $sha1$ hash of "password" wrapped in Argon2id, docs/argon2.md's worked
 * example (checked with Python's hmac and argon2-cffi by
 * tests/argon2_recipe.py), and a $argon2id$ string of PW_FAST made with
 * argon2-cffi (hash_secret, salt "pamharnesssalt16", t=2, m=19456, p=1). */
#define HASH_WRAPPED                                                        \
    "$sha1-argon2id$v=19$m=19456,t=2,p=1,c=24680,s=c2FsdHNhbHQ$"            \
    "AAECAwQFBgcICQoLDA0ODw$7CgNV6Dyl/VQz18eVw6RMhso6t8EayxSkuGbOatfnqE"
#define PW_WRAPPED "password"
#define HASH_ARGON2ID                                                       \
    "$argon2id$v=19$m=19456,t=2,p=1$cGFtaGFybmVzc3NhbHQxNg$"                \
    "QMZmShaLf5Nekq6S9avfshUryg1svJPRjhzykgIlGwo"

/* Set once by main() before setup() runs, because put_service() copies it into the service files
   in place of "MOD". */
static const char *module;
/* In a folder of root's that others cannot write, as file= asks of every
 * folder on its path (/tmp is writable by all). */
static char dir[] = "/run/pam_harness.XXXXXX";
/* Raised by the main thread alone: auth_thread() counts into a slot of its own, and threads() adds
   the verdict after joining. main() turns a nonzero total into exit status 1. */
static int failures;

/* State of one PAM transaction, shared between run() and the two callbacks libpam calls with its
   address. It lives in run()'s stack frame, so threads that authenticate at once each have their
   own, and it must stay in place until pam_end() has returned. */
struct answer {
    const char *pw;
    int prompts;
    long delay; /* what libpam would wait after the stack, in us; -1: none */
};

/* libpam's failure delay, recorded instead of slept: libpam calls this
 * after every result, and sleeps only after a failure. */
static void record_delay(int status, unsigned usec, void *data)
{
    ((struct answer *)data)->delay = status == PAM_SUCCESS ? 0 : (long)usec;
}

/* Answers with the password from struct answer and counts the hidden prompts, which is how the
   tests see whether the module asked at all. The array and its strings come from malloc because,
   by PAM's convention, the receiver of the responses frees them. */
static int converse(int n, const struct pam_message **msg,
                    struct pam_response **resp, void *data)
{
    struct answer *a = data;
    /* Zeroed memory, so a message of another style, such as an error text, gets a null response
       without further code. */
    struct pam_response *r = calloc((size_t)n, sizeof *r);
    if (r == NULL)
        return PAM_BUF_ERR;
    for (int i = 0; i < n; ++i) {
        if (msg[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
            a->prompts++;
            r[i].resp = strdup(a->pw);
        }
    }
    *resp = r;
    return PAM_SUCCESS;
}

/* Creates or replaces a file below the temporary folder, so mkdtemp() must have filled in dir
   first. A failure ends the whole harness, since a test with a missing fixture would mean nothing. */
static void put_file(const char *name, const char *text, mode_t mode)
{
    char path[256];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *f = fopen(path, "w");
    /* fclose() is part of the test because a full disk may show only when the buffer is flushed.
       The chmod() gives the exact mode whatever the umask: with umask 022, fopen() creates the
       file as 0644, and the group-writable 0620 of loose_file would not come about by itself. */
    if (f == NULL || fputs(text, f) < 0 || fclose(f) != 0 ||
        chmod(path, mode) != 0) {
        perror(path);
        exit(1);
    }
}

static void put_folder(const char *name, mode_t mode, uid_t owner)
{
    char path[256];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    /* mkdir() cuts the mode by the umask, so 0777 would become 0755 under umask 022 and the open
       folder would not be open. The chmod() restores the wanted bits. */
    if (mkdir(path, mode) != 0 || chmod(path, mode) != 0 ||
        chown(path, owner, 0) != 0) {
        perror(path);
        exit(1);
    }
}

/* The target is stored as given and not prefixed with dir: a relative target is resolved from the
   folder that holds the link. */
static void link_file(const char *target, const char *name)
{
    char path[256];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    if (symlink(target, path) != 0) {
        perror(path);
        exit(1);
    }
}

/* A service file; "MOD" and "DIR" in text stand for the module and the
 * temporary folder. */
static void put_service(const char *name, const char *text)
{
    char out[2048];
    size_t o = 0;
    /* Both words are replaced wherever they occur, so a service text must not contain them in
       another sense. For example "auth required MOD file=DIR/passwd" gets the module's path and
       then the folder's. The 300 bytes held back leave room for one replacement, so the module's
       path must be shorter than that. */
    for (const char *p = text; *p != '\0' && o + 300 < sizeof out;) {
        if (strncmp(p, "MOD", 3) == 0) {
            o += (size_t)snprintf(out + o, sizeof out - o, "%s", module);
            p += 3;
        } else if (strncmp(p, "DIR", 3) == 0) {
            o += (size_t)snprintf(out + o, sizeof out - o, "%s", dir);
            p += 3;
        } else {
            out[o++] = *p++;
        }
    }
    out[o] = '\0';
    put_file(name, out, 0644);
}

/* Which libpam calls run() makes. AUTH_ACCT goes on to the account stack only after a successful
   authentication, so its result may come from either. */
enum step { AUTH, AUTH_ACCT, SETCRED, CHAUTHTOK };

/* Overwritten by each run() that gets as far as pam_end(), so a reader must look at it straight
   after its own call. */
static long last_delay;

/* Runs service for user with password pw; prompts gets the number of
 * password prompts, last_delay the failure delay libpam computed. */
static int run(const char *service, const char *user, const char *pw,
               enum step step, int *prompts)
{
    /* The -1 stays if libpam never calls record_delay(), which sets it apart from a recorded delay
       of 0. */
    struct answer a = {pw, 0, -1};
    const struct pam_conv conv = {converse, &a};
    pam_handle_t *h = NULL;
    /* Reads the service from the temporary folder and leaves the system's own PAM configuration
       alone. On this early return, and on the next one, *prompts and last_delay keep their old
       values. */
    int r = pam_start_confdir(service, user, &conv, dir, &h);
    if (r != PAM_SUCCESS)
        return r;
    /* libpam takes the function as an item, an object pointer. */
    const union {
        void (*fn)(int, unsigned, void *);
        const void *item;
    } delay_fn = {record_delay};
    /* libpam hands the delay function the same data pointer as the conversation, here &a, which is
       why record_delay() can cast it to struct answer. With the function set, libpam leaves the
       waiting to it, so failures return at once. */
    r = pam_set_item(h, PAM_FAIL_DELAY, delay_fn.item);
    if (r != PAM_SUCCESS) {
        pam_end(h, r);
        return r;
    }
    switch (step) {
    case AUTH:
        r = pam_authenticate(h, 0);
        break;
    case AUTH_ACCT:
        r = pam_authenticate(h, 0);
        if (r == PAM_SUCCESS)
            r = pam_acct_mgmt(h, 0);
        break;
    case SETCRED:
        r = pam_setcred(h, PAM_ESTABLISH_CRED);
        break;
    case CHAUTHTOK:
        r = pam_chauthtok(h, 0);
        break;
    }
    /* Ends the transaction before the results are copied out, so when run() returns, libpam's
       handle and what the module kept with it are gone. scan() depends on that: it searches the
       memory after run() has returned. */
    pam_end(h, r);
    if (prompts != NULL)
        *prompts = a.prompts;
    last_delay = a.delay;
    return r;
}

static double now(void)
{
    /* The monotonic clock does not jump when the system time is set, so differences between two
       calls are true durations in seconds. */
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void setup(void)
{
    /* Checked before anything is created, so the skip leaves nothing to clean up. */
    if (geteuid() != 0) {
        printf("skipped: a file= source must be owned by root\n");
        exit(77);
    }
    /* Replaces the X's in dir in place, so every helper that builds a path from dir has to run
       after this line. */
    if (mkdtemp(dir) == NULL) {
        perror("mkdtemp");
        exit(1);
    }
    /* Only bob has a full shadow line with all its fields; the others end after the hash, so both
       forms are read. A "!" before a hash marks it locked, while "*", "!" and "x" alone are
       entries without a hash. The expected results in cases() refer to these names. */
    put_file("passwd",
             "bob:" HASH_FAST ":19000:0:99999:7:::\n"
             "alice:" HASH_SLOW "\n"
             "carol:!" HASH_FAST "\n"
             "heidi:*\n"
             "ivan:!\n"
             "judy:x\n"
             "dave:\n"
             "erin:$sha1$1000$bobsalt$tooshort\n"
             "frank:" HASH_CEILING "\n"
             "gina:$6$saltsalt$notchecked\n"
             "kim:" HASH_WRAPPED "\n"
             "lee:" HASH_ARGON2ID "\n"
             "mia:!" HASH_WRAPPED "\n"
             "nia:" HASH_PLANTED_MEMORY "\n"
             "omar:" HASH_PLANTED_PASSES "\n"
             "scan:" HASH_SCAN "\n",
             0600);
    /* The same user with a hash of another password: in stack_other the first module accepts
       PW_FAST and the second must then refuse it. */
    put_file("other", "bob:" HASH_SLOW "\n", 0600);
    /* A locked entry too long to read, then one of the same name that the
     * password matches: the second must not stand in for the first. */
    {
        /* Tied to the reader's limit, so the line stays too long if SHADOW_LINE_MAX changes. The
           padding goes into the field after the hash, so the locked hash itself is complete and
           only the length of the line is unusual. */
        enum { pad = SHADOW_LINE_MAX + 100 };
        char *big = malloc(pad + 256);
        if (big == NULL)
            exit(1);
        int n = snprintf(big, 256, "bob:!" HASH_FAST ":");
        memset(big + n, 'x', pad);
        snprintf(big + n + pad, 256 - 1, "\nbob:" HASH_FAST "\n");
        put_file("longdup_file", big, 0600);
        free(big);
    }
    put_file("link_target", "bob:" HASH_FAST "\n", 0600);
    link_file("link_target", "link");
    /* The file inside has the right owner and mode, so only the folder, writable by all, can be
       the ground for refusal. */
    put_folder("dir_open", 0777, 0);
    put_file("dir_open/passwd", "bob:" HASH_FAST "\n", 0600);
    /* Here the folder's mode is ordinary and its owner is not root, which separates the ownership
       rule from the rule on writable folders. */
    put_folder("dir_users", 0755, 65534);
    put_file("dir_users/passwd", "bob:" HASH_FAST "\n", 0600);
    /* stack_same signs in with PW_FAST against this hash too, so the vectors must make HASH_FAST
       and HASH_CEILING from one password. */
    put_file("same", "bob:" HASH_CEILING "\n", 0600);
    /* The contents would match; the group's write bit is the one thing that differs from an
       accepted file. */
    put_file("loose_file", "bob:" HASH_FAST "\n", 0620);
    put_service("plain", "auth required MOD file=DIR/passwd\n");
    put_service("nodelay", "auth required MOD file=DIR/passwd nodelay\n");
    put_service("longdup", "auth required MOD file=DIR/longdup_file\n");
    put_service("link", "auth required MOD file=DIR/link\n");
    put_service("open_dir", "auth required MOD file=DIR/dir_open/passwd\n");
    put_service("users_dir", "auth required MOD file=DIR/dir_users/passwd\n");
    /* The path leads to the same passwd file that the plain service reads, but by way of "..". */
    put_service("dotdot", "auth required MOD file=DIR/dir_open/../passwd\n");
    put_service("ceiling0", "auth required MOD file=DIR/passwd max_rounds=0\n");
    put_service("no_ceiling",
                "auth required MOD file=DIR/passwd max_rounds=none\n");
    put_service("baddummy", "auth required MOD dummy_rounds=0\n");
    put_service("file_upgrade", "auth required MOD file=DIR/passwd upgrade\n");
    put_service("nullok", "auth required MOD file=DIR/passwd nullok\n");
    /* Must lie below the count in HASH_CEILING: frank is refused here and accepted by the plain
       service, which has no max_rounds. */
    put_service("ceiling",
                "auth required MOD file=DIR/passwd max_rounds=4000\n");
    put_service("missing", "auth required MOD file=DIR/none\n");
    put_service("loose", "auth required MOD file=DIR/loose_file\n");
    put_service("relative", "auth required MOD file=passwd\n");
    /* The misspelt option is deliberate. A valid file= stands beside it, so a module that ignored
       unknown options would sign bob in and the case would fail. */
    put_service("badopt", "auth required MOD file=DIR/passwd fiel=x\n");
    put_service("badcount", "auth required MOD max_rounds=-5\n");
    /* The second module takes the first one's password. */
    put_service("stack_same", "auth [success=ok default=die] MOD file=DIR/passwd\n"
                              "auth required MOD file=DIR/same use_first_pass\n");
    /* With default=die a failure of the first module ends the stack at once, so the second cannot
       turn it into a success. With success=ok the stack goes on, and use_first_pass gives the
       second module the password already typed: one prompt in all. */
    put_service("stack_other", "auth [success=ok default=die] MOD file=DIR/passwd\n"
                               "auth required MOD file=DIR/other use_first_pass\n");
    /* The account line serves AUTH_ACCT: authentication succeeds first, then the module is asked
       on its own in the account stack. */
    put_service("upgrade", "auth required MOD file=DIR/passwd\n"
                           "account required MOD upgrade\n");
    put_service("noupgrade", "auth required MOD file=DIR/passwd\n"
                             "account required MOD\n");
    /* One service for both setcred, which goes through the auth line, and chauthtok, which goes
       through the password line. */
    put_service("others", "auth required MOD file=DIR/passwd\n"
                          "password required MOD\n");
}

static void cleanup(void)
{
    /* Must name everything setup() creates, since the last rmdir() fails on a folder that is not
       empty. The files inside dir_open and dir_users come before the folders themselves for the
       same reason. */
    const char *names[] = {"passwd", "other", "same", "loose_file", "plain",
                           "nullok", "ceiling", "missing", "loose",
                           "relative", "badopt", "badcount", "stack_same",
                           "stack_other", "upgrade", "noupgrade", "others",
                           "nodelay", "longdup", "longdup_file", "link", "link_target",
                           "dir_open/passwd", "dir_users/passwd", "dir_open",
                           "dir_users", "open_dir", "users_dir", "dotdot", "ceiling0", "no_ceiling",
                           "baddummy", "file_upgrade"};
    char path[256];
    for (size_t i = 0; i < sizeof names / sizeof *names; ++i) {
        snprintf(path, sizeof path, "%s/%s", dir, names[i]);
        /* unlink() fails on a folder, and rmdir() then takes it. A name that is not there fails
           both, which does no harm. */
        if (unlink(path) != 0)
            rmdir(path);
    }
    rmdir(dir);
}

/* A stack whose only module ignores ends in PAM_PERM_DENIED: the harness
 * reads that as the module's PAM_IGNORE. */
#define IGNORED PAM_PERM_DENIED

static void cases(void)
{
    /* The prompt count is part of the expected result. A 0 shows that the module decided before it
       asked for a password, as for a bad option or an entry that is not its own; a 1 for the
       unknown user shows that he is asked like anyone else. */
    static const struct {
        const char *what, *service, *user, *pw;
        enum step step;
        int want, prompts;
    } t[] = {
        {"$sha1$ shadow line, right password", "plain", "bob", PW_FAST, AUTH, PAM_SUCCESS, 1},
        {"$sha1$ shadow line, wrong password", "plain", "bob", "hunter3", AUTH, PAM_AUTH_ERR, 1},
        {"$sha1$ shadow line, empty password", "plain", "bob", "", AUTH, PAM_AUTH_ERR, 1},
        {"name:hash line, right password", "plain", "alice", PW_SLOW, AUTH, PAM_SUCCESS, 1},
        {"locked $sha1$ hash", "plain", "carol", PW_FAST, AUTH, PAM_AUTH_ERR, 1},
        {"entry *: the next module's", "plain", "heidi", "x", AUTH, IGNORED, 0},
        {"entry !: the next module's", "plain", "ivan", "x", AUTH, IGNORED, 0},
        {"entry x: the next module's", "plain", "judy", "x", AUTH, IGNORED, 0},
        {"empty hash field", "plain", "dave", "", AUTH, IGNORED, 0},
        {"empty hash field, nullok", "nullok", "dave", "", AUTH, IGNORED, 0},
        {"malformed $sha1$ hash", "plain", "erin", PW_FAST, AUTH, PAM_AUTH_ERR, 1},
        {"count over max_rounds", "ceiling", "frank", PW_CEILING, AUTH, PAM_AUTH_ERR, 1},
        {"count under the default ceiling", "plain", "frank", PW_CEILING, AUTH, PAM_SUCCESS, 1},
        {"max_rounds=0", "ceiling0", "frank", PW_CEILING, AUTH, PAM_AUTH_ERR, 1},
        {"max_rounds=none", "no_ceiling", "frank", PW_CEILING, AUTH, PAM_SUCCESS, 1},
        {"over-long locked line, then a match", "longdup", "bob", PW_FAST, AUTH, PAM_AUTH_ERR, 1},
        {"file= a symbolic link", "link", "bob", PW_FAST, AUTH, PAM_AUTHINFO_UNAVAIL, 0},
        {"folder writable by others", "open_dir", "bob", PW_FAST, AUTH, PAM_AUTHINFO_UNAVAIL, 0},
        {"folder of another user", "users_dir", "bob", PW_FAST, AUTH, PAM_AUTHINFO_UNAVAIL, 0},
        {"'..' in file=", "dotdot", "bob", PW_FAST, AUTH, PAM_AUTHINFO_UNAVAIL, 0},
        {"upgrade with file=: signed in", "file_upgrade", "bob", PW_FAST, AUTH, PAM_SUCCESS, 1},
        {"another scheme", "plain", "gina", "x", AUTH, IGNORED, 0},
        {"wrapped $sha1$, right password", "plain", "kim", PW_WRAPPED, AUTH, PAM_SUCCESS, 1},
        {"wrapped $sha1$, wrong password", "plain", "kim", "Password", AUTH, PAM_AUTH_ERR, 1},
        {"locked wrapped $sha1$", "plain", "mia", PW_WRAPPED, AUTH, PAM_AUTH_ERR, 1},
        {"$argon2id$, right password", "plain", "lee", PW_FAST, AUTH, PAM_SUCCESS, 1},
        {"$argon2id$, wrong password", "plain", "lee", "hunter3", AUTH, PAM_AUTH_ERR, 1},
        /* Refused above the Argon2id ceiling before anything is allocated,
         * the sentence logged (which the harness does not read). */
        {"planted $argon2id$ asking for 4 GiB", "plain", "nia", "password", AUTH, PAM_AUTH_ERR, 1},
        {"planted wrapped, 5000 passes", "plain", "omar", "password", AUTH, PAM_AUTH_ERR, 1},
        {"unknown user", "plain", "nobody-here", "x", AUTH, PAM_USER_UNKNOWN, 1},
        {"missing file", "missing", "bob", PW_FAST, AUTH, PAM_AUTHINFO_UNAVAIL, 0},
        {"file writable by group", "loose", "bob", PW_FAST, AUTH, PAM_AUTHINFO_UNAVAIL, 0},
        {"relative file=", "relative", "bob", PW_FAST, AUTH, PAM_SERVICE_ERR, 0},
        {"unknown option", "badopt", "bob", PW_FAST, AUTH, PAM_SERVICE_ERR, 0},
        {"bad max_rounds", "badcount", "bob", PW_FAST, AUTH, PAM_SERVICE_ERR, 0},
        {"bad dummy_rounds", "baddummy", "bob", PW_FAST, AUTH, PAM_SERVICE_ERR, 0},
        {"use_first_pass, second hash matches", "stack_same", "bob", PW_FAST, AUTH, PAM_SUCCESS, 1},
        {"use_first_pass, second hash differs", "stack_other", "bob", PW_FAST, AUTH, PAM_AUTH_ERR, 1},
        {"use_first_pass, first fails", "stack_same", "bob", "hunter3", AUTH, PAM_AUTH_ERR, 1},
        {"account with upgrade: pam_unix's", "upgrade", "bob", PW_FAST, AUTH_ACCT, IGNORED, 1},
        {"account without upgrade", "noupgrade", "bob", PW_FAST, AUTH_ACCT, IGNORED, 1},
        {"setcred", "others", "bob", PW_FAST, SETCRED, IGNORED, 0},
        {"chauthtok", "others", "bob", PW_FAST, CHAUTHTOK, IGNORED, 0},
    };
    for (size_t i = 0; i < sizeof t / sizeof *t; ++i) {
        /* An impossible count: if run() returns before the transaction starts, the -1 remains and
           the case fails even if the result code happens to agree. */
        int prompts = -1;
        const int r = run(t[i].service, t[i].user, t[i].pw, t[i].step,
                          &prompts);
        const int ok = r == t[i].want && prompts == t[i].prompts;
        printf("%s %-42s %s (%d), %d prompt(s)\n", ok ? "ok  " : "FAIL",
               t[i].what, r == IGNORED ? "ignored" : pam_strerror(NULL, r),
               r, prompts);
        if (!ok) {
            /* A wanted IGNORED is printed here with libpam's text for PAM_PERM_DENIED, unlike in
               the line above, which says "ignored". */
            printf("     wanted %s (%d), %d prompt(s)\n",
                   pam_strerror(NULL, t[i].want), t[i].want, t[i].prompts);
            failures++;
        }
    }
    /* file= is never rewritten. */
    char path[256];
    /* Has to come after the table, whose file_upgrade case signs bob in with the upgrade option on
       this very file. */
    snprintf(path, sizeof path, "%s/passwd", dir);
    FILE *f = fopen(path, "r");
    char first[256] = "";
    /* Compares the first line, bob's, up to and including the colon after the hash, so a hash that
       merely begins the same would not pass. */
    const int same = f != NULL && fgets(first, sizeof first, f) != NULL &&
                     strncmp(first, "bob:" HASH_FAST ":", strlen("bob:" HASH_FAST ":")) == 0;
    if (f != NULL)
        fclose(f);
    printf("%s file= left as it was after a sign-in with upgrade\n",
           same ? "ok  " : "FAIL");
    failures += !same;
    /* libpam's delay after a failure: 2 s give 1 to 3 s; none with
     * nodelay, and none after a success. */
    static const struct {
        const char *what, *service, *pw;
        long lo, hi;
    } d[] = {
        {"wrong password", "plain", "hunter3", 1000000, 3000000},
        {"wrong password, nodelay", "nodelay", "hunter3", 0, 0},
        {"right password", "plain", PW_FAST, 0, 0},
    };
    for (size_t i = 0; i < sizeof d / sizeof *d; ++i) {
        /* The result code is left aside, the table above having covered it; what counts is the
           delay it leaves behind. */
        run(d[i].service, "bob", d[i].pw, AUTH, NULL);
        /* Both bounds are inclusive, so 0 to 0 asks for exactly no delay. The -1 of a function
           never called lies below each range and fails. */
        const int ok = last_delay >= d[i].lo && last_delay <= d[i].hi;
        printf("%s failure delay, %-28s %ld us\n", ok ? "ok  " : "FAIL",
               d[i].what, last_delay);
        failures += !ok;
    }
}

/* Handles of their own on several threads at once, each alternating a
 * right and a wrong password: the results do not cross. */
static void *auth_thread(void *arg)
{
    /* Points to this thread's own element of bad in threads(), so no lock is needed; the main
       thread reads it after the join. */
    int *bad = arg;
    for (int i = 0; i < 6; ++i) {
        const int right = i % 2 == 0;
        const int r = run("plain", "bob", right ? PW_FAST : "hunter3", AUTH,
                          NULL);
        *bad += r != (right ? PAM_SUCCESS : PAM_AUTH_ERR);
    }
    return NULL;
}

static void threads(void)
{
    /* An enum constant rather than a const int, so that the arrays have a fixed size and bad can
       take an initializer. */
    enum { n = 6 };
    pthread_t t[n];
    int bad[n] = {0};
    int started = 0;
    for (int i = 0; i < n; ++i)
        started += pthread_create(&t[i], NULL, auth_thread, &bad[i]) == 0;
    int wrong = 0;
    for (int i = 0; i < started; ++i) {
        pthread_join(t[i], NULL);
        wrong += bad[i];
    }
    /* Also asks that all six threads started: fewer would test less and still count no wrong
       result. */
    const int ok = started == n && wrong == 0;
    printf("%s %d threads authenticating at once: %d wrong result(s)\n",
           ok ? "ok  " : "FAIL", started, wrong);
    failures += !ok;
}

static int compare_doubles(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    /* Gives 1, 0 or -1. Returning x - y as an int would cut a difference such as 0.002 s to 0 and
       call the two times equal. */
    return (x > y) - (x < y);
}

static double median(double *v, int n)
{
    /* Sorts the caller's array in place. For the seven runs used here the middle element is v[3],
       so up to three slow outliers do not move the result. */
    qsort(v, (size_t)n, sizeof *v, compare_doubles);
    return v[n / 2];
}

/* An unknown user's failure against a wrong password for a hash at the
 * default count, run in turns so that load falls on both alike. */
static void timing(void)
{
    /* plain sets no dummy_rounds, so the comparison with alice's hash holds only if that hash has
       the library's default count. */
    if (VECTOR_COUNT_DEFAULT != SHA1CRYPT_COUNT_DEFAULT) {
        printf("FAIL the vectors' default count is not the library's\n");
        failures++;
        return;
    }
    enum { runs = 7 };
    double wrong[runs], unknown[runs];
    for (int i = 0; i < runs; ++i) {
        double t0 = now();
        /* The time is that of the work alone: run() records libpam's failure delay instead of
           sleeping, and a random wait of seconds would drown the difference sought. */
        const int a = run("plain", "alice", "wrong", AUTH, NULL);
        wrong[i] = now() - t0;
        t0 = now();
        const int b = run("plain", "nobody-here", "wrong", AUTH, NULL);
        unknown[i] = now() - t0;
        /* Times of a run that ended otherwise measure something else, so the test stops. It
           returns rather than exits, so that main() still cleans up. */
        if (a != PAM_AUTH_ERR || b != PAM_USER_UNKNOWN) {
            printf("FAIL unexpected results %d, %d\n", a, b);
            failures++;
            return;
        }
    }
    const double w = median(wrong, runs), u = median(unknown, runs);
    const double ratio = u / w;
    /* Limited on both sides, since an unknown user that takes clearly less or clearly more time is
       equally easy to tell apart. With 100 ms for the wrong password, 80 to 120 ms passes. */
    const int ok = ratio >= 0.8 && ratio <= 1.2;
    printf("%s wrong password %.1f ms, unknown user %.1f ms (medians of "
           "%d): ratio %.3f, wanted 0.8 to 1.2\n",
           ok ? "ok  " : "FAIL", w * 1e3, u * 1e3, runs, ratio);
    failures += !ok;
}

/* A whole pam_authenticate against sha1crypt_verify of the same hash at
 * the default count: the fastest of several runs each, so that another
 * process's load does not count. */
static void cost(void)
{
    enum { runs = 7 };
    /* Starting values in seconds, far above any real run, so the first measurement replaces them. */
    double pam = 1e9, call = 1e9;
    for (int i = 0; i < runs; ++i) {
        double t0 = now();
        /* Includes starting the transaction, reading the service file, loading the module and
           pam_end(), all of which must fit in the 5 % allowed below: 5 ms if the bare call takes
           100 ms. */
        const int a = run("plain", "alice", PW_SLOW, AUTH, NULL);
        const double tp = now() - t0;
        t0 = now();
        const int b = sha1crypt_verify(PW_SLOW, HASH_SLOW);
        const double tc = now() - t0;
        if (a != PAM_SUCCESS || b != SHA1CRYPT_OK) {
            printf("FAIL unexpected results %d, %d\n", a, b);
            failures++;
            return;
        }
        pam = tp < pam ? tp : pam;
        call = tc < call ? tc : call;
    }
    const double ratio = pam / call;
    const int ok = ratio <= 1.05;
    printf("%s pam_authenticate %.2f ms, sha1crypt_verify %.2f ms (fastest "
           "of %d): ratio %.4f, wanted at most 1.05\n",
           ok ? "ok  " : "FAIL", pam * 1e3, call * 1e3, runs, ratio);
    failures += !ok;
}

/* Read at run time, so that the compiler cannot unmask the password into
 * the program's constants. */
static volatile unsigned char mask = 0x5A;

/* 8-byte pieces of what the scan user's password gives, each with a label,
 * stored XOR 0x5A until the scan. */
struct needle {
    char label[28];
    unsigned char w[8];
};

/* Cuts s into masked pieces from index at on and returns the next free index, which the caller
   passes to the next call. It does not check the array's size; see NEEDLES_MAX. */
static size_t add_needles(struct needle *n, size_t at, const char *label,
                          const unsigned char *s, size_t len)
{
    /* Pieces overlap by half: 20 bytes give four, at offsets 0, 4, 8 and 12. So a partly
       overwritten copy is still found if any 11 bytes in a row of those 20 survive, wherever they
       begin. Input shorter than 8 bytes gives none. */
    for (size_t i = 0; i + 8 <= len; i += 4) {
        snprintf(n[at].label, sizeof n[at].label, "%s+%zu", label, i);
        for (int j = 0; j < 8; ++j)
            n[at].w[j] = s[i + (size_t)j] ^ mask;
        ++at;
    }
    return at;
}

/* The chaining value after one block, big-endian and as the words lie in
 * memory. */
static void pad_state(const unsigned char *block, unsigned char *be,
                      unsigned char *le)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    SHA_CTX c;
    SHA1_Init(&c);
    /* Exactly one full block, so it is compressed at once and h0 to h4 hold the state with nothing
       left in the buffer. The old SHA_CTX interface is used because it lets these words be read. */
    SHA1_Update(&c, block, 64);
    const uint32_t h[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
#pragma GCC diagnostic pop
    /* A word 0x01020304 lies in memory as 04 03 02 01 on a little-endian machine, while the
       big-endian form below is 01 02 03 04. Code may leave either behind, so both are searched
       for. */
    memcpy(le, h, sizeof h);
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            be[4 * i + b] = (unsigned char)(h[i] >> (24 - 8 * b));
}

/* Computed with OpenSSL in a child process, so that none of it is in the
 * scanned one but the masked needles. */
static size_t make_needles(struct needle *n)
{
    unsigned char pw[sizeof PW_SCAN_MASKED - 1];
    for (size_t i = 0; i < sizeof pw; ++i)
        pw[i] = (unsigned char)(PW_SCAN_MASKED[i] ^ mask);
    /* HMAC fills a key shorter than the 64-byte block with zeros. The password must not exceed 64
       bytes, both for the copy below and because HMAC would hash a longer key first. */
    unsigned char k[64] = {0}, x[64], be[20], le[20], md[20];
    memcpy(k, pw, sizeof pw);
    size_t at = add_needles(n, 0, "password", pw, sizeof pw);
    for (int p = 0; p < 2; ++p) {
        const unsigned char pad = p == 0 ? 0x36 : 0x5c;
        for (int i = 0; i < 64; ++i)
            x[i] = k[i] ^ pad;
        /* Only the part that covers the password: after it the block is the bare pad byte
           repeated, which says nothing about the password and could turn up in any process. */
        at = add_needles(n, at, p == 0 ? "K0^ipad" : "K0^opad", x, sizeof pw);
        pad_state(x, be, le);
        at = add_needles(n, at, p == 0 ? "ipad state" : "opad state", be, 20);
        at = add_needles(n, at, p == 0 ? "ipad state LE" : "opad state LE", le, 20);
    }
    /* The first message of the $sha1$ scheme: salt, "$sha1$" and the count in decimal. Salt and
       count here, and the 1000 in the loop below, must agree with HASH_SCAN, or the digests
       searched for would never have existed in the process. */
    const char msg[] = "scansalt$sha1$1000";
    unsigned len = 20;
    HMAC(EVP_sha1(), pw, (int)sizeof pw, (const unsigned char *)msg,
         sizeof msg - 1, md, &len);
    at = add_needles(n, at, "first digest", md, 20);
    /* Starts at 1 because the first HMAC is done above: 999 more make 1000. Each takes the
       previous digest as its message. */
    for (int i = 1; i < 1000; ++i)
        HMAC(EVP_sha1(), pw, (int)sizeof pw, md, 20, md, &len);
    at = add_needles(n, at, "last digest", md, 20);
    return at;
}

/* Room for the pieces of make_needles(): 24 from the states and digests, plus three times those of
   the password. A 16-byte password gives 3 × 3 + 24 = 33; up to 59 bytes fit. */
#define NEEDLES_MAX 64
#define CHUNK (1 << 20)

static void scan(void)
{
#ifdef HARNESS_ASAN
    /* Terabytes of shadow mappings: the scan runs in the plain build. */
    printf("skipped: the memory scan does not run under AddressSanitizer\n");
    /* exit() does not return to main(), so its cleanup must be done here. */
    cleanup();
    exit(77);
#endif
    const size_t room = NEEDLES_MAX * sizeof(struct needle);
    /* Shared, so that what the child writes reaches this process; count is shared for the same
       reason. The buffers are mappings of their own rather than heap memory, so that their exact
       ranges can be left out of the scan. */
    struct needle *masked = mmap(NULL, room, PROT_READ | PROT_WRITE,
                                 MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    struct needle *plain = mmap(NULL, room, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    unsigned char *buf = mmap(NULL, CHUNK, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    size_t *count = mmap(NULL, 4096, PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (masked == MAP_FAILED || plain == MAP_FAILED || buf == MAP_FAILED ||
        count == MAP_FAILED) {
        perror("mmap");
        exit(1);
    }
    const pid_t child = fork();
    if (child == 0) {
        *count = make_needles(masked);
        /* _exit() ends the child without flushing the stdio buffers it inherited, which would
           print pending output twice. */
        _exit(0);
    }
    int status = 0;
    /* A nonzero status covers a child killed by a signal as well as one that exited with an error. */
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) {
        printf("FAIL the needles were not made\n");
        failures++;
        return;
    }

    /* A login, a wrong password and an unknown user, each with the
     * password, which the harness then wipes. */
    char pw[sizeof PW_SCAN_MASKED];
    for (size_t i = 0; i + 1 < sizeof pw; ++i)
        pw[i] = (char)(PW_SCAN_MASKED[i] ^ mask);
    pw[sizeof pw - 1] = '\0';
    const int a = run("plain", "scan", pw, AUTH, NULL);
    /* The real password with an unknown name, so that the path without a stored hash is searched
       for leftovers too. */
    const int b = run("plain", "nobody-here", pw, AUTH, NULL);
    /* The harness's own copy would otherwise be found and blamed on the module. explicit_bzero()
       is not optimized away, as a memset() before the last use could be. */
    explicit_bzero(pw, sizeof pw);
    if (a != PAM_SUCCESS || b != PAM_USER_UNKNOWN) {
        printf("FAIL unexpected results %d, %d\n", a, b);
        failures++;
        return;
    }

    /* These ranges hold the pieces themselves or, in buf, copies of the memory just read, so
       scanning them would report the search and not the module. */
    const uintptr_t skip[3][2] = {
        {(uintptr_t)masked, (uintptr_t)masked + room},
        {(uintptr_t)plain, (uintptr_t)plain + room},
        {(uintptr_t)buf, (uintptr_t)buf + CHUNK}};
    /* XOR with the same mask a second time gives the plain bytes back. It is done only now, after
       the sign-ins, and into the one mapping that the scan leaves out. */
    for (size_t i = 0; i < *count; ++i) {
        plain[i] = masked[i];
        for (int j = 0; j < 8; ++j)
            plain[i].w[j] ^= mask;
    }
    FILE *maps = fopen("/proc/self/maps", "r");
    /* Reading through this file makes an unreadable page a failed pread() instead of a fatal
       signal. */
    const int mem = open("/proc/self/mem", O_RDONLY);
    if (maps == NULL || mem < 0) {
        printf("FAIL no /proc/self\n");
        failures++;
        return;
    }
    char line[512];
    size_t scanned = 0, found = 0;
    while (fgets(line, sizeof line, maps) != NULL) {
        unsigned long lo, hi;
        char perm[5];
        if (sscanf(line, "%lx-%lx %4s", &lo, &hi, perm) != 3 ||
            perm[0] != 'r')
            continue;
        for (uintptr_t p = lo; p < hi;) {
            /* Compares the length that is left instead of p + CHUNK with hi, which could overflow
               near the top of the address space. A mapping larger than 1 MiB is read in steps,
               each starting 7 bytes before the previous end, since at most 7 bytes of a piece can
               lie before the cut. */
            uintptr_t end = hi - p > CHUNK ? p + CHUNK : hi;
            int skipped = 0;
            /* The kernel may list neighbouring mappings as one, so an excluded range can lie in
               the middle of a line of maps. A start inside it jumps to its end, and a start before
               it shortens the chunk to stop there. After a jump, end is stale, so the loop begins
               again with the new p. */
            for (int s = 0; s < 3; ++s) {
                if (p >= skip[s][0] && p < skip[s][1]) {
                    p = skip[s][1];
                    skipped = 1;
                } else if (end > skip[s][0] && p < skip[s][0]) {
                    end = skip[s][0];
                }
            }
            if (skipped)
                continue;
            const ssize_t got = pread(mem, buf, end - p, (off_t)p);
            /* Some mappings are listed as readable but cannot be read this way; the rest of such a
               mapping is given up and the next line taken. */
            if (got <= 0)
                break;
            scanned += (size_t)got;
            for (size_t i = 0; i < *count; ++i) {
                const unsigned char *at =
                    memmem(buf, (size_t)got, plain[i].w, 8);
                /* The null test comes first, so found rises only on a hit. All hits count, but
                   only the first ten are printed; a piece counts once per chunk, however often it
                   occurs there. */
                if (at != NULL && found++ < 10)
                    printf("     %s at %#lx (%s", plain[i].label,
                           (unsigned long)(p + (uintptr_t)(at - buf)), line);
            }
            /* A piece may cross the chunk's end. */
            p = end == hi || end - p < 8 ? end : end - 7;
        }
    }
    fclose(maps);
    close(mem);
    explicit_bzero(plain, room);
    /* Without the second condition an empty list of pieces would pass, having searched for
       nothing. */
    const int ok = found == 0 && *count > 0;
    printf("%s %zu pieces of the password and its HMAC state searched in "
           "%zu KiB after pam_end: %zu found\n",
           ok ? "ok  " : "FAIL", *count, scanned / 1024, found);
    failures += !ok;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s MODULE cases|timing|cost|scan\n", argv[0]);
        return 2;
    }
    module = argv[1];
    /* libpam looks for a module with a relative path in its own module folder, which would not be
       the one just built. */
    if (module[0] != '/') {
        fprintf(stderr, "pam_harness: MODULE must be an absolute path\n");
        return 2;
    }
    const char *what = argv[2];
    /* Checked before setup(), so a mistyped mode creates no files and is reported even when not
       run as root. */
    if (strcmp(what, "cases") != 0 && strcmp(what, "timing") != 0 &&
        strcmp(what, "cost") != 0 && strcmp(what, "scan") != 0) {
        fprintf(stderr, "pam_harness: unknown mode %s\n", what);
        return 2;
    }
    setup();
    if (strcmp(what, "cases") == 0) {
        cases();
        threads();
    }
    else if (strcmp(what, "timing") == 0)
        timing();
    else if (strcmp(what, "cost") == 0)
        cost();
    else
        scan();
    /* Reached after failed checks too, because the tests count their failures and return. */
    cleanup();
    return failures == 0 ? 0 : 1;
}
