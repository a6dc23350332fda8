/* SPDX-License-Identifier: MIT */
/*
 * A stand-in for a C library whose crypt has no $sha1$ scheme, for the
 * namespace test: preloaded (LD_PRELOAD) into pamtester, it refuses every
 * $sha1$ setting as such a library does (a failure token, or null) and
 * hands every other setting to the real crypt functions, so that pam_unix
 * checks $6$ and $y$ hashes as it always does and never a $sha1$ one.
 * A wrapped "$sha1-argon2id$" string is refused too: a library with the
 * scheme may take any setting that begins "$sha1" for its own.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <string.h>

struct crypt_data;

static int refused(const char *setting)
{
    return setting != NULL && strncmp(setting, "$sha1", 5) == 0;
}

/* libxcrypt's failure token: never a valid hash, never the setting. */
static char *token(const char *setting)
{
    static char star0[] = "*0", star1[] = "*1";
    errno = EINVAL;
    return strncmp(setting, "*0", 2) == 0 ? star1 : star0;
}

/* The real function: the next one in the global scope, or, when libpam
 * loaded the C library's crypt with pam_unix.so out of that scope, the
 * library itself. */
static void *real(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        void *lib = dlopen("libcrypt.so.1", RTLD_NOW | RTLD_LOCAL);
        f = lib != NULL ? dlsym(lib, name) : NULL;
    }
    return f;
}

char *crypt(const char *phrase, const char *setting)
{
    if (refused(setting))
        return token(setting);
    char *(*f)(const char *, const char *) =
        (char *(*)(const char *, const char *))real("crypt");
    return f != NULL ? f(phrase, setting) : NULL;
}

char *crypt_r(const char *phrase, const char *setting, struct crypt_data *data)
{
    if (refused(setting))
        return token(setting);
    char *(*f)(const char *, const char *, struct crypt_data *) =
        (char *(*)(const char *, const char *, struct crypt_data *))real(
            "crypt_r");
    return f != NULL ? f(phrase, setting, data) : NULL;
}

char *crypt_rn(const char *phrase, const char *setting, void *data, int size)
{
    if (refused(setting)) {
        errno = EINVAL;
        return NULL;
    }
    char *(*f)(const char *, const char *, void *, int) =
        (char *(*)(const char *, const char *, void *, int))real("crypt_rn");
    return f != NULL ? f(phrase, setting, data, size) : NULL;
}

char *crypt_ra(const char *phrase, const char *setting, void **data,
               int *size)
{
    if (refused(setting)) {
        errno = EINVAL;
        return NULL;
    }
    char *(*f)(const char *, const char *, void **, int *) =
        (char *(*)(const char *, const char *, void **, int *))real(
            "crypt_ra");
    return f != NULL ? f(phrase, setting, data, size) : NULL;
}
