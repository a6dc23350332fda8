/* SPDX-License-Identifier: MIT */
/*
 * sha1crypt._native: the C library's entry points for Python.
 *
 * A thin layer: it converts arguments, releases the GIL while a hash chain
 * runs (in the main thread taking it back now and then for the signal
 * handlers) and turns status codes into exceptions, in the library's words.
 * Defaults, limits and the parsing of hash strings stay in the library;
 * sha1crypt/__init__.py gives the public, documented API on top of this.
 *
 * Built against the limited API of CPython 3.8, so one build serves every
 * later CPython (an abi3 wheel). native.h lists the other files and their
 * jobs.
 */
#include "native.h"

#include <pthread.h>
#include <string.h>

module_state *state_of(PyObject *module)
{
    return (module_state *)PyModule_GetState(module);
}

/* __crypt_sha1 writes into static storage and draws counts from one
 * random() state: the module serialises its calls under this lock, taken
 * with the GIL released. It is the process's, not a module instance's,
 * because the storage it guards is. */
static PyThread_type_lock crypt_lock;

/* A fork copies the lock as it is: held, when another thread was in
 * __crypt_sha1, by a thread the child does not have, so that the child's
 * first crypt() would wait for ever. The child only marks it here, where
 * little is safe to call; its first crypt() takes a new lock. */
static int crypt_lock_forked;

static void crypt_lock_after_fork(void)
{
    crypt_lock_forked = 1;
}

/* The NUL byte refused before a call that reads a C string (parse and
 * crypt): nonzero when s holds one, its refusal raised. */
static int nul_refused(PyObject *module, const char *s, Py_ssize_t len,
                       int as)
{
    if (memchr(s, '\0', (size_t)len) == NULL)
        return 0;
    raise_refusal(module, SHA1CRYPT_EINVAL, s, (size_t)len, as,
                  SHA1CRYPT_NO_CEILING);
    return 1;
}

int read_ceiling(PyObject *obj, uint32_t *out)
{
    *out = SHA1CRYPT_NO_CEILING;
    return obj == Py_None ? 0 : read_u32(obj, out, "max_rounds");
}

PyDoc_STRVAR(hash_doc,
"hash(password, setting: bytes | None, count: int, exact: bool,\n"
"     salt: bytes | None, salt_chars: int, max_count: int | None) -> bytes\n\n"
"sha1crypt_hash_ex: the hash string of password under setting (a $sha1$\n"
"setting only) or, when it is None, under a new setting of count (a hint,\n"
"or exact) and salt (or salt_chars drawn), with the ceiling max_count; in\n"
"the main thread a signal handler that raises stops it.");

static PyObject *native_hash(PyObject *module, PyObject *args)
{
    PyObject *pw_obj, *setting_obj, *count_obj, *salt_obj, *max_obj;
    int exact;
    Py_ssize_t salt_chars;
    if (!PyArg_ParseTuple(args, "OOOpOnO:hash", &pw_obj, &setting_obj,
                          &count_obj, &exact, &salt_obj, &salt_chars,
                          &max_obj))
        return NULL;
    sha1crypt_options opt = SHA1CRYPT_OPTIONS_INIT;
    opt.flags = SHA1CRYPT_SETTING_PREFIXED | (exact ? SHA1CRYPT_COUNT_EXACT : 0);
    if (read_u32(count_obj, &opt.count, "rounds") != 0 ||
        read_ceiling(max_obj, &opt.max_count) != 0)
        return NULL;
    const char *setting = NULL;
    Py_ssize_t setting_len = 0;
    if (setting_obj != Py_None &&
        PyBytes_AsStringAndSize(setting_obj, (char **)&setting, &setting_len) != 0)
        return NULL;
    if (salt_obj != Py_None) {
        Py_ssize_t len;
        if (PyBytes_AsStringAndSize(salt_obj, (char **)&opt.salt, &len) != 0)
            return NULL;
        opt.salt_len = (size_t)len;
    } else if (salt_chars < 0) {
        PyErr_SetString(PyExc_ValueError, "salt_size must not be negative");
        return NULL;
    } else {
        opt.salt_len = (size_t)salt_chars;
    }
    interrupt_state is;
    if (interrupt_for(state_of(module), &is, &opt.progress) != 0)
        return NULL;
    opt.progress_arg = &is;
    secret pw;
    if (secret_from(pw_obj, &pw) != 0)
        return NULL;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result res;
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_hash_ex(pw.p, pw.n, setting, (size_t)setting_len, out,
                           sizeof out, &opt, &res);
    secret_wipe(&pw);
    Py_END_ALLOW_THREADS
    secret_free(&pw);
    if (rc != SHA1CRYPT_OK)
        return raise_result(module, &res, "setting", setting,
                            (size_t)setting_len);
    return PyBytes_FromString(out);
}

PyDoc_STRVAR(make_setting_doc,
"make_setting(count: int, exact: bool, salt: bytes | None, salt_chars: int)\n"
"    -> bytes\n\n"
"sha1crypt_make_setting_ex, with no ceiling (nothing is hashed): a new\n"
"setting, ValueError in the library's words for arguments it refuses.");

static PyObject *native_make_setting(PyObject *module, PyObject *args)
{
    PyObject *count_obj, *salt_obj;
    int exact;
    Py_ssize_t salt_chars;
    if (!PyArg_ParseTuple(args, "OpOn:make_setting", &count_obj, &exact,
                          &salt_obj, &salt_chars))
        return NULL;
    sha1crypt_options opt = SHA1CRYPT_OPTIONS_INIT;
    opt.max_count = SHA1CRYPT_NO_CEILING;
    opt.flags = exact ? SHA1CRYPT_COUNT_EXACT : 0;
    if (read_u32(count_obj, &opt.count, "rounds") != 0)
        return NULL;
    if (salt_obj != Py_None) {
        Py_ssize_t len;
        if (PyBytes_AsStringAndSize(salt_obj, (char **)&opt.salt, &len) != 0)
            return NULL;
        opt.salt_len = (size_t)len;
    } else if (salt_chars < 0) {
        PyErr_SetString(PyExc_ValueError, "salt_size must not be negative");
        return NULL;
    } else {
        opt.salt_len = (size_t)salt_chars;
    }
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result res;
    if (sha1crypt_make_setting_ex(&opt, out, sizeof out, &res) != SHA1CRYPT_OK)
        return raise_result(module, &res, NULL, NULL, 0);
    return PyBytes_FromString(out);
}

PyDoc_STRVAR(inspect_doc,
"inspect(stored: bytes, min_count: int, min_salt_chars: int) -> int\n\n"
"sha1crypt_inspect: the SHA1CRYPT_REHASH_ reasons the stored hash string\n"
"falls below the policy (0: none).");

static PyObject *native_inspect(PyObject *module, PyObject *args)
{
    const char *stored;
    Py_ssize_t stored_len;
    PyObject *min_obj;
    Py_ssize_t min_salt;
    if (!PyArg_ParseTuple(args, "y#On:inspect", &stored, &stored_len,
                          &min_obj, &min_salt))
        return NULL;
    uint32_t min_count;
    if (read_u32(min_obj, &min_count, "min_rounds") != 0)
        return NULL;
    if (min_salt < 0) {
        PyErr_SetString(PyExc_ValueError,
                        "min_salt_size must not be negative");
        return NULL;
    }
    sha1crypt_result res;
    unsigned flags = 0;
    if (sha1crypt_inspect(stored, (size_t)stored_len, min_count,
                          (size_t)min_salt, &res, &flags) != SHA1CRYPT_OK)
        return raise_result(module, &res, "hash string", stored,
                            (size_t)stored_len);
    return PyLong_FromUnsignedLong(flags);
}

PyDoc_STRVAR(parse_doc,
"parse(s: bytes) -> tuple[int, bytes, bytes | None, bool]\n\n"
"sha1crypt_parse and sha1crypt_canonical: count, salt, digest, canonical.");

static PyObject *native_parse(PyObject *module, PyObject *args)
{
    const char *s;
    Py_ssize_t len;
    if (!PyArg_ParseTuple(args, "y#:parse", &s, &len))
        return NULL;
    if (nul_refused(module, s, len, SHA1CRYPT_AS_PARSE))
        return NULL;
    sha1crypt_info info;
    int rc = sha1crypt_parse(s, &info);
    if (rc == SHA1CRYPT_OK)
        rc = sha1crypt_canonical(s);
    if (rc < 0)
        return raise_refusal(module, rc, s, (size_t)len, SHA1CRYPT_AS_PARSE,
                             UINT32_MAX);
    const int canonical = rc;
    PyObject *digest;
    if (info.digest != NULL) {
        digest = PyBytes_FromString(info.digest);
    } else {
        Py_INCREF(Py_None);
        digest = Py_None;
    }
    if (digest == NULL)
        return NULL;
    return Py_BuildValue("(ky#NO)", (unsigned long)info.count, info.salt,
                         (Py_ssize_t)info.salt_len, digest,
                         canonical ? Py_True : Py_False);
}

PyDoc_STRVAR(crypt_doc,
"crypt(password, setting: bytes) -> bytes\n\n"
"__crypt_sha1, serialised; InvalidHashError, with the reason, where it\n"
"returns a null pointer.");

static PyObject *native_crypt(PyObject *module, PyObject *args)
{
    PyObject *pw_obj;
    const char *setting;
    Py_ssize_t setting_len;
    if (!PyArg_ParseTuple(args, "Oy#:crypt", &pw_obj, &setting, &setting_len))
        return NULL;
    if (nul_refused(module, setting, setting_len, SHA1CRYPT_AS_CRYPT))
        return NULL;
    /* Another scheme's setting, which __crypt_sha1 would read as a bare
     * salt, is refused as sha1crypt_hash_r refuses it. */
    int reason;
    if (sha1crypt_explain(setting, (size_t)setting_len, SHA1CRYPT_AS_SETTING,
                          UINT32_MAX, &reason, NULL, 0) != SHA1CRYPT_OK &&
        reason == SHA1CRYPT_WHY_SCHEME)
        return raise_refusal(module, SHA1CRYPT_EINVAL, setting,
                             (size_t)setting_len, SHA1CRYPT_AS_SETTING,
                             UINT32_MAX);
    if (crypt_lock_forked) {
        /* Replaced with the GIL held, so that every thread of the child
         * waits on the new lock. The old one may be held for ever: it is
         * left as it is. */
        PyThread_type_lock lock = PyThread_allocate_lock();
        if (lock == NULL)
            return PyErr_NoMemory();
        crypt_lock = lock;
        crypt_lock_forked = 0;
    }
    secret pw;
    if (secret_from(pw_obj, &pw) != 0)
        return NULL;
    if (secret_refuse_nul(&pw) != 0) {
        secret_free(&pw);
        return NULL;
    }
    char out[SHA1CRYPT_OUTPUT_SIZE];
    int ok;
    Py_BEGIN_ALLOW_THREADS
    PyThread_acquire_lock(crypt_lock, WAIT_LOCK);
    const char *r = __crypt_sha1(pw.p, setting);
    /* Copied before the lock goes: the next call overwrites the storage. */
    ok = r != NULL && strlen(r) < sizeof out;
    if (ok)
        memcpy(out, r, strlen(r) + 1);
    PyThread_release_lock(crypt_lock);
    secret_wipe(&pw);
    Py_END_ALLOW_THREADS
    secret_free(&pw);
    if (!ok)
        return raise_refusal(module, SHA1CRYPT_EINVAL, setting,
                             (size_t)setting_len, SHA1CRYPT_AS_CRYPT,
                             UINT32_MAX);
    return PyBytes_FromString(out);
}

PyDoc_STRVAR(batch_width_doc,
"batch_width() -> int\n\n"
"sha1crypt_batch_width: how many chains this CPU's batch plan runs at once.");

static PyObject *native_batch_width(PyObject *module, PyObject *args)
{
    (void)module;
    (void)args;
    return PyLong_FromSize_t(sha1crypt_batch_width());
}

static PyMethodDef native_methods[] = {
    {"hash", native_hash, METH_VARARGS, hash_doc},
    {"make_setting", native_make_setting, METH_VARARGS, make_setting_doc},
    {"verify", native_verify, METH_VARARGS, verify_doc},
    {"hash_batch", native_hash_batch, METH_VARARGS, hash_batch_doc},
    {"verify_batch", native_verify_batch, METH_VARARGS, verify_batch_doc},
    {"batch_width", native_batch_width, METH_NOARGS, batch_width_doc},
    {"inspect", native_inspect, METH_VARARGS, inspect_doc},
    {"wrap", native_wrap, METH_VARARGS, wrap_doc},
    {"verify_and_upgrade", native_verify_and_upgrade, METH_VARARGS,
     verify_and_upgrade_doc},
    {"identify", native_identify, METH_VARARGS, identify_doc},
    {"parse", native_parse, METH_VARARGS, parse_doc},
    {"crypt", native_crypt, METH_VARARGS, crypt_doc},
    {"lane_pool", native_lane_pool, METH_VARARGS,
     "lane_pool(threads: int) -> LanePool: a pool gathering jobs into lanes."},
    {"waker", native_waker, METH_NOARGS,
     "waker() -> Waker: the pipe a done job writes to."},
    {NULL, NULL, 0, NULL},
};

static int native_exec(PyObject *module)
{
    module_state *st = state_of(module);
    if (crypt_lock == NULL) {
        if (pthread_atfork(NULL, NULL, crypt_lock_after_fork) != 0) {
            PyErr_NoMemory();
            return -1;
        }
        crypt_lock = PyThread_allocate_lock();
        if (crypt_lock == NULL) {
            PyErr_NoMemory();
            return -1;
        }
    }
    st->invalid_hash_error = PyErr_NewExceptionWithDoc(
        "sha1crypt.InvalidHashError",
        "A hash string or setting that is not a valid $sha1$ one: "
        "malformed, incomplete,\nwith a count not written as hashing "
        "writes it, or too long.",
        PyExc_ValueError, NULL);
    if (st->invalid_hash_error == NULL)
        return -1;
    st->rounds_limit_error = PyErr_NewExceptionWithDoc(
        "sha1crypt.RoundsLimitError",
        "A stored hash string whose count is above the caller's "
        "max_rounds;\nraised before any hashing.",
        st->invalid_hash_error, NULL);
    if (st->rounds_limit_error == NULL)
        return -1;
    Py_INCREF(st->invalid_hash_error);
    if (PyModule_AddObject(module, "InvalidHashError",
                           st->invalid_hash_error) != 0) {
        Py_DECREF(st->invalid_hash_error);
        return -1;
    }
    Py_INCREF(st->rounds_limit_error);
    if (PyModule_AddObject(module, "RoundsLimitError",
                           st->rounds_limit_error) != 0) {
        Py_DECREF(st->rounds_limit_error);
        return -1;
    }
    if (pool_types_add(module) != 0)
        return -1;
    PyObject *threading = PyImport_ImportModule("threading");
    if (threading == NULL)
        return -1;
    st->main_thread = PyObject_GetAttrString(threading, "main_thread");
    Py_DECREF(threading);
    if (st->main_thread == NULL)
        return -1;
    if (PyModule_AddStringConstant(module, "PREFIX", SHA1CRYPT_PREFIX) ||
        PyModule_AddIntConstant(module, "DIGEST_CHARS",
                                SHA1CRYPT_DIGEST_CHARS) ||
        PyModule_AddIntConstant(module, "STORED_SALT_MAX",
                                SHA1CRYPT_STORED_SALT_MAX) ||
        PyModule_AddIntConstant(module, "HASH_MAX", SHA1CRYPT_HASH_MAX) ||
        PyModule_AddIntConstant(module, "SALT_MAX", SHA1CRYPT_SALT_MAX) ||
        PyModule_AddIntConstant(module, "SALT_DEFAULT",
                                SHA1CRYPT_SALT_DEFAULT) ||
        PyModule_AddIntConstant(module, "COUNT_DEFAULT",
                                (long)SHA1CRYPT_COUNT_DEFAULT) ||
        PyModule_AddIntConstant(module, "COUNT_DEFAULT_MIN",
                                (long)SHA1CRYPT_COUNT_DEFAULT_MIN) ||
        PyModule_AddIntConstant(module, "VERIFY_MAX_DEFAULT",
                                (long)SHA1CRYPT_VERIFY_MAX_DEFAULT) ||
        PyModule_AddIntConstant(module, "COUNT_ADVISED_MIN",
                                (long)SHA1CRYPT_COUNT_ADVISED_MIN) ||
        PyModule_AddIntConstant(module, "WHY_SALT_CHAR",
                                SHA1CRYPT_WHY_SALT_CHAR) ||
        PyModule_AddIntConstant(module, "ARGON2_AVAILABLE",
                                sha1crypt_argon2_available()) ||
        PyModule_AddStringConstant(module, "WRAPPED_PREFIX",
                                   SHA1CRYPT_WRAPPED_PREFIX) ||
        PyModule_AddStringConstant(module, "ARGON2ID_PREFIX",
                                   SHA1CRYPT_ARGON2ID_PREFIX))
        return -1;
    return 0;
}

static int native_traverse(PyObject *module, visitproc visit, void *arg)
{
    module_state *st = state_of(module);
    Py_VISIT(st->invalid_hash_error);
    Py_VISIT(st->rounds_limit_error);
    Py_VISIT(st->main_thread);
    Py_VISIT(st->pool_type);
    Py_VISIT(st->ticket_type);
    Py_VISIT(st->waker_type);
    return 0;
}

static int native_clear(PyObject *module)
{
    module_state *st = state_of(module);
    Py_CLEAR(st->invalid_hash_error);
    Py_CLEAR(st->rounds_limit_error);
    Py_CLEAR(st->main_thread);
    Py_CLEAR(st->pool_type);
    Py_CLEAR(st->ticket_type);
    Py_CLEAR(st->waker_type);
    return 0;
}

static void native_free(void *module)
{
    native_clear((PyObject *)module);
}

/* Slots hold their functions as void *; ISO C converts a function pointer
 * to an object pointer only through an integer, as POSIX's dlsym relies on. */
static PyModuleDef_Slot native_slots[] = {
    {Py_mod_exec, (void *)(uintptr_t)native_exec},
    {0, NULL},
};

static struct PyModuleDef native_module = {
    PyModuleDef_HEAD_INIT,
    "sha1crypt._native",
    "The sha1crypt C library's entry points; use the sha1crypt package.",
    sizeof(module_state),
    native_methods,
    native_slots,
    native_traverse,
    native_clear,
    native_free,
};

PyMODINIT_FUNC PyInit__native(void)
{
    return PyModuleDef_Init(&native_module);
}
