/* SPDX-License-Identifier: MIT */
/*
 * The way off SHA-1 (sha1crypt_argon2.h): verify reads $sha1$, wrapped
 * ($sha1-argon2id$) and $argon2id$ strings through sha1crypt_verify_any;
 * wrap wraps a stored $sha1$ string in Argon2id without a password;
 * verify_and_upgrade verifies and, on a match of a string to move, gives
 * the new $argon2id$ string. One library call each, with the GIL released
 * (Argon2id takes tens of milliseconds), the verdict's kind choosing the
 * exception and its sentence giving the words.
 */
#include "native.h"

#include <string.h>

/* The options of a verify: the ceiling on stored counts, the progress
 * callback. The Argon2id parameters and their ceiling are the library's. */
static void argon2_options(sha1crypt_argon2_options *o, uint32_t max_count,
                           sha1crypt_progress_fn progress, void *arg)
{
    const sha1crypt_argon2_options init = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    *o = init;
    o->max_count = max_count;
    o->progress = progress;
    o->progress_arg = arg;
}

/* verify and verify_and_upgrade: one call of fn, with the GIL released. */
typedef int (*verify_fn)(const char *, size_t, const char *, size_t,
                         const sha1crypt_argon2_options *,
                         sha1crypt_argon2_result *);

static int run_verify(PyObject *module, PyObject *args, const char *name,
                      verify_fn fn, sha1crypt_argon2_result *res,
                      const char **stored, Py_ssize_t *stored_len)
{
    PyObject *pw_obj, *max_obj;
    char format[16];
    snprintf(format, sizeof format, "Oy#O:%s", name);
    if (!PyArg_ParseTuple(args, format, &pw_obj, stored, stored_len, &max_obj))
        return -2;
    uint32_t max_count;
    if (read_ceiling(max_obj, &max_count) != 0)
        return -2;
    interrupt_state is;
    sha1crypt_progress_fn progress;
    if (interrupt_for(state_of(module), &is, &progress) != 0)
        return -2;
    sha1crypt_argon2_options opt;
    argon2_options(&opt, max_count, progress, &is);
    secret pw;
    if (secret_from(pw_obj, &pw) != 0)
        return -2;
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = fn(pw.p, pw.n, *stored, (size_t)*stored_len, &opt, res);
    secret_wipe(&pw);
    Py_END_ALLOW_THREADS
    secret_free(&pw);
    return rc;
}

const char verify_doc[] =
    "verify(password, stored: bytes, max_count: int | None) -> bool\n\n"
    "sha1crypt_verify_any: a $sha1$, wrapped or $argon2id$ string, with no\n"
    "ceiling on $sha1$ counts when max_count is None; in the main thread a\n"
    "signal handler that raises stops it.";

PyObject *native_verify(PyObject *module, PyObject *args)
{
    sha1crypt_argon2_result res;
    const char *stored;
    Py_ssize_t len;
    const int rc = run_verify(module, args, "verify", sha1crypt_verify_any,
                              &res, &stored, &len);
    if (rc == -2)
        return NULL;
    if (rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH)
        return PyBool_FromLong(rc == SHA1CRYPT_OK);
    return raise_verdict(module, res.status, res.reason, res.why,
                         "hash string", stored, (size_t)len);
}

const char verify_and_upgrade_doc[] =
    "verify_and_upgrade(password, stored: bytes, max_count: int | None)\n"
    "    -> tuple[bool, bytes | None]\n\n"
    "sha1crypt_verify_and_upgrade: whether password matches, and on a match\n"
    "of a string to move, the new $argon2id$ string to store instead.";

PyObject *native_verify_and_upgrade(PyObject *module, PyObject *args)
{
    sha1crypt_argon2_result res;
    const char *stored;
    Py_ssize_t len;
    const int rc = run_verify(module, args, "verify_and_upgrade",
                              sha1crypt_verify_and_upgrade, &res, &stored,
                              &len);
    if (rc == -2)
        return NULL;
    if (rc != SHA1CRYPT_OK && rc != SHA1CRYPT_MISMATCH)
        return raise_verdict(module, res.status, res.reason, res.why,
                             "hash string", stored, (size_t)len);
    PyObject *upgraded = rc == SHA1CRYPT_OK && res.upgrade
                             ? PyBytes_FromString(res.out)
                             : (Py_INCREF(Py_None), Py_None);
    sha1crypt_wipe(res.out, sizeof res.out);
    if (upgraded == NULL)
        return NULL;
    return Py_BuildValue("(ON)", rc == SHA1CRYPT_OK ? Py_True : Py_False,
                         upgraded);
}

const char wrap_doc[] =
    "wrap(stored: bytes) -> bytes\n\n"
    "sha1crypt_wrap: the stored $sha1$ string wrapped in Argon2id, with the\n"
    "library's parameters; no password.";

PyObject *native_wrap(PyObject *module, PyObject *args)
{
    const char *stored;
    Py_ssize_t len;
    if (!PyArg_ParseTuple(args, "y#:wrap", &stored, &len))
        return NULL;
    sha1crypt_argon2_result res;
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_wrap(stored, (size_t)len, NULL, &res);
    Py_END_ALLOW_THREADS
    if (rc != SHA1CRYPT_OK)
        return raise_verdict(module, res.status, res.reason, res.why,
                             "hash string", stored, (size_t)len);
    return PyBytes_FromString(res.out);
}

const char identify_doc[] =
    "identify(stored: bytes) -> bool\n\n"
    "Whether verify reads stored: sha1crypt_identify for a $sha1$ string\n"
    "(its digest's alphabet included), sha1crypt_inspect_any, with no\n"
    "ceiling, for a wrapped or $argon2id$ one.";

PyObject *native_identify(PyObject *module, PyObject *args)
{
    (void)module;
    const char *stored;
    Py_ssize_t len;
    if (!PyArg_ParseTuple(args, "y#:identify", &stored, &len))
        return NULL;
    sha1crypt_argon2_options opt;
    argon2_options(&opt, SHA1CRYPT_NO_CEILING, NULL, NULL);
    /* No ceiling on Argon2id's parameters either: a string above it is
     * one verify reads, and refuses for its parameters alone. */
    opt.max_m_cost = UINT32_MAX;
    opt.max_t_cost = UINT32_MAX;
    sha1crypt_argon2_result res;
    if (sha1crypt_inspect_any(stored, (size_t)len, &opt, &res) != SHA1CRYPT_OK)
        return PyBool_FromLong(0);
    /* inspect_any reads without hashing, so that a $sha1$ digest
     * character outside the alphabet, told only after hashing, passes it:
     * sha1crypt_identify tells those. */
    return PyBool_FromLong(res.scheme != SHA1CRYPT_SCHEME_SHA1 ||
                           sha1crypt_identify(stored, (size_t)len));
}
