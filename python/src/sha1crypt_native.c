/* SPDX-License-Identifier: MIT */
/*
 * sha1crypt._native: the C library's entry points for Python.
 *
 * A thin layer: it converts arguments, releases the GIL while a hash chain
 * runs (in the main thread taking it back now and then for the signal
 * handlers) and turns status codes into exceptions, with their reasons.
 * Defaults, limits and the parsing of hash strings stay in the library;
 * sha1crypt/__init__.py gives the public, documented API on top of this.
 *
 * Built against the limited API of CPython 3.8, so one build serves every
 * later CPython (an abi3 wheel). That API has no Py_buffer, so passwords
 * that are neither str nor bytes are copied out through a bytearray of our
 * own, which is wiped like every other copy made here.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <sha1crypt.h>

/* Clears memory that held a password, with a fill the compiler keeps. */
static void wipe(void *p, size_t n)
{
    explicit_bzero(p, n);
}

/* A password copied into memory of our own, NUL-terminated, wiped and
 * freed by secret_free. */
typedef struct {
    char *p;
    size_t n;
} secret;

static void secret_free(secret *s)
{
    if (s->p != NULL) {
        wipe(s->p, s->n + 1);
        PyMem_Free(s->p);
    }
    s->p = NULL;
    s->n = 0;
}

/* Clears the password once the hash is done, before the GIL is taken back:
 * a daemon thread that finds the interpreter finalised there ends without
 * returning, and secret_free (which needs the GIL) would never run. */
static void wipe_before_gil(secret *s)
{
    wipe(s->p, s->n);
}

static int secret_alloc(secret *s, size_t n)
{
    if (n >= (size_t)PY_SSIZE_T_MAX) {
        PyErr_NoMemory();
        return -1;
    }
    s->p = PyMem_Malloc(n + 1);
    if (s->p == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    s->n = n;
    s->p[n] = '\0';
    return 0;
}

/* UTF-8 of a str, written from its code points, read one at a time: the
 * str's own UTF-8 cache, an intermediate bytes object or a copy of its code
 * points would hold the password where nothing wipes it. A lone surrogate
 * has no UTF-8 form: ValueError, whose message, unlike the codec's
 * UnicodeEncodeError, does not carry the password along. */
static int secret_from_str(PyObject *obj, secret *s)
{
    const Py_ssize_t len = PyUnicode_GetLength(obj);
    if (len < 0)
        return -1;
    size_t n = 0;
    for (Py_ssize_t i = 0; i < len; ++i) {
        const Py_UCS4 c = PyUnicode_ReadChar(obj, i);
        if (c == (Py_UCS4)-1 && PyErr_Occurred())
            return -1;
        if (c >= 0xD800 && c <= 0xDFFF) {
            PyErr_Format(PyExc_ValueError,
                         "password has no UTF-8 form: a lone surrogate at "
                         "position %zd",
                         i);
            return -1;
        }
        n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    if (secret_alloc(s, n) != 0)
        return -1;
    unsigned char *o = (unsigned char *)s->p;
    for (Py_ssize_t i = 0; i < len; ++i) {
        const Py_UCS4 c = PyUnicode_ReadChar(obj, i);
        if (c < 0x80) {
            *o++ = (unsigned char)c;
        } else if (c < 0x800) {
            *o++ = (unsigned char)(0xC0 | c >> 6);
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = (unsigned char)(0xE0 | c >> 12);
            *o++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
        } else {
            *o++ = (unsigned char)(0xF0 | c >> 18);
            *o++ = (unsigned char)(0x80 | (c >> 12 & 0x3F));
            *o++ = (unsigned char)(0x80 | (c >> 6 & 0x3F));
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
        }
    }
    return 0;
}

static int secret_from_bytes(const char *p, Py_ssize_t len, secret *s)
{
    if (secret_alloc(s, (size_t)len) != 0)
        return -1;
    memcpy(s->p, p, (size_t)len);
    return 0;
}

/* Any other bytes-like object: its bytes, C-contiguous, copied once into a
 * bytearray that only we hold (memoryview first, so that an int or a list,
 * which bytearray() would also take, is refused), then into our buffer. */
static int secret_from_buffer(PyObject *obj, secret *s)
{
    PyObject *view = PyMemoryView_FromObject(obj);
    if (view == NULL) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyObject *type_name = PyObject_GetAttrString(
                (PyObject *)Py_TYPE(obj), "__name__");
            if (type_name != NULL) {
                PyErr_Format(PyExc_TypeError,
                             "password must be str or a bytes-like object, "
                             "not %S",
                             type_name);
                Py_DECREF(type_name);
            }
        }
        return -1;
    }
    PyObject *copy = PyByteArray_FromObject(view);
    Py_DECREF(view);
    if (copy == NULL)
        return -1;
    const Py_ssize_t len = PyByteArray_Size(copy);
    char *p = PyByteArray_AsString(copy);
    int rc = -1;
    if (len >= 0 && p != NULL) {
        rc = secret_from_bytes(p, len, s);
        wipe(p, (size_t)len);
    }
    Py_DECREF(copy);
    return rc;
}

/* The password argument of every call: str (UTF-8) or bytes-like. A NUL
 * byte would end the C string early and hash a shorter password: refused. */
static int secret_from(PyObject *obj, secret *s)
{
    s->p = NULL;
    s->n = 0;
    int rc;
    if (PyUnicode_Check(obj)) {
        rc = secret_from_str(obj, s);
    } else if (PyBytes_Check(obj)) {
        char *p;
        Py_ssize_t len;
        rc = PyBytes_AsStringAndSize(obj, &p, &len) == 0
                 ? secret_from_bytes(p, len, s)
                 : -1;
    } else {
        rc = secret_from_buffer(obj, s);
    }
    if (rc == 0 && memchr(s->p, '\0', s->n) != NULL) {
        secret_free(s);
        PyErr_SetString(PyExc_ValueError, "password contains a NUL byte");
        rc = -1;
    }
    return rc;
}

/* Module state: the exception classes, and threading.main_thread, which
 * tells the thread that runs signal handlers. */
typedef struct {
    PyObject *invalid_hash_error;
    PyObject *rounds_limit_error;
    PyObject *main_thread;
} module_state;

static module_state *state_of(PyObject *module)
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

/*
 * Signals during a long chain. Python runs signal handlers in the main
 * thread, between bytecodes; with the GIL released for a whole chain,
 * Ctrl-C would wait for its end, seconds or minutes. In the main thread the
 * library's progress callback takes the GIL every CHECK_INTERVAL_NS and
 * runs the handlers of the signals that arrived: one that raises
 * (KeyboardInterrupt for SIGINT, or a handler's own exception) stops the
 * chain, which the library wipes, and its exception is the call's. Other
 * threads get no callback: their chains never wait for the GIL.
 */
#define CHECK_INTERVAL_NS 20000000 /* 20 ms */

typedef struct {
    int64_t last_check;
} interrupt_state;

static int64_t monotonic_ns(void)
{
    struct timespec t;
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0)
        return 0;
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* The progress callback: called every SHA1CRYPT_PROGRESS_STEP iterations,
 * without the GIL; nonzero stops the chain with the exception set. */
static int interrupt_check(void *arg)
{
    interrupt_state *is = arg;
    const int64_t now = monotonic_ns();
    if (now - is->last_check < CHECK_INTERVAL_NS)
        return 0;
    is->last_check = now;
    /* This thread's own thread state, the one the call released: the
     * exception a handler raises stays there for the call to return. */
    const PyGILState_STATE g = PyGILState_Ensure();
    const int rc = PyErr_CheckSignals();
    PyGILState_Release(g);
    return rc != 0;
}

/* Sets *progress to the callback for a call from this thread, which holds
 * the GIL: interrupt_check in the thread that runs signal handlers, NULL in
 * any other. That thread is asked at each call: after a fork from another
 * thread, that one is the child's main thread. interrupt_check's
 * PyGILState_Ensure must come back to the thread state the call releases,
 * which in a subinterpreter it need not: there, no callback. -1 with an
 * exception set when asking fails, as it does when a handler raises
 * meanwhile: the call then fails with that exception, so Ctrl-C is not
 * lost. */
static int interrupt_for(module_state *st, interrupt_state *is,
                         sha1crypt_progress_fn *progress)
{
    *progress = NULL;
    if (PyGILState_GetThisThreadState() != PyThreadState_Get())
        return 0;
    PyObject *t = PyObject_CallObject(st->main_thread, NULL);
    if (t == NULL)
        return -1;
    PyObject *ident = PyObject_GetAttrString(t, "ident");
    Py_DECREF(t);
    if (ident == NULL)
        return -1;
    const unsigned long id = PyLong_AsUnsignedLong(ident);
    Py_DECREF(ident);
    if (id == (unsigned long)-1 && PyErr_Occurred())
        return -1;
    if (id == PyThread_get_thread_ident()) {
        is->last_check = monotonic_ns();
        *progress = interrupt_check;
    }
    return 0;
}

/* After a chain stopped by interrupt_check: the handler's exception is set
 * in this thread's state; should it be missing, the call still fails. */
static PyObject *raise_interrupted(void)
{
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError,
                        "sha1crypt: the hash was stopped without an exception");
    return NULL;
}

static const char prefix[] = "$sha1$";
#define PREFIX_LEN (sizeof prefix - 1)

/* The digest's length in a hash string: the length of one with a one-digit
 * count and an empty salt, less "$sha1$1$$". */
static size_t digest_chars(void)
{
    return sha1crypt_hash_length(1, 0) - (sizeof "$sha1$1$$" - 1);
}

/* Writes to why the reason the length rule refuses count with a salt of
 * salt_chars characters; 0 when it does not. */
static int length_refusal(uint32_t count, size_t salt_chars, char *why,
                          size_t n)
{
    const size_t len = sha1crypt_hash_length(count, salt_chars);
    if (len <= SHA1CRYPT_HASH_MAX)
        return 0;
    char digits[16];
    snprintf(digits, sizeof digits, "%lu", (unsigned long)count);
    snprintf(why, n,
             "a %zu-character salt with a %zu-digit count makes a "
             "%zu-character hash string; at most %d",
             salt_chars, strlen(digits), len, SHA1CRYPT_HASH_MAX);
    return 1;
}

/* Writes to why the reason the library refused setting with
 * SHA1CRYPT_EINVAL, found with its parser. */
static void setting_refusal(const char *setting, char *why, size_t n)
{
    sha1crypt_info info;
    if (strncmp(setting, prefix, PREFIX_LEN) != 0) {
        if (setting[0] == '$')
            snprintf(why, n, "not a $sha1$ setting");
        else
            snprintf(why, n,
                     "a bare salt of %zu characters makes a hash string "
                     "longer than %d characters",
                     strcspn(setting, "$"), SHA1CRYPT_HASH_MAX);
    } else if (sha1crypt_parse(setting, &info) != SHA1CRYPT_OK) {
        snprintf(why, n, "the count is not followed by '$'");
    } else if (info.salt_len == 0) {
        snprintf(why, n, "empty salt");
    } else if (!length_refusal(info.count, info.salt_len, why, n)) {
        snprintf(why, n, "%s", sha1crypt_strerror(SHA1CRYPT_EINVAL));
    }
}

/* Writes to why the reason verify refuses the stored string with
 * SHA1CRYPT_EINVAL, found with the library's parser. The string itself is
 * not quoted: it may be a secret of its own, or garbage of any length. */
static void hash_string_refusal(const char *stored, char *why, size_t n)
{
    static const char alphabet[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    sha1crypt_info info;
    if (strncmp(stored, prefix, PREFIX_LEN) != 0) {
        snprintf(why, n, "not a $sha1$ hash string");
    } else if (sha1crypt_parse(stored, &info) != SHA1CRYPT_OK) {
        snprintf(why, n, "the count is not followed by '$'");
    } else if (sha1crypt_canonical(stored) == 0) {
        snprintf(why, n,
                 "the count is not written as hashing writes it (a sign, "
                 "blanks, leading zeros or over 4294967295): no password "
                 "can match it");
    } else if (info.digest == NULL) {
        snprintf(why, n, "a setting, not a hash string: no digest after "
                         "the salt");
    } else if (strlen(info.digest) != digest_chars()) {
        snprintf(why, n, "the digest has %zu characters, not %zu",
                 strlen(info.digest), digest_chars());
    } else if (strspn(info.digest, alphabet) != digest_chars()) {
        snprintf(why, n,
                 "the digest has a character outside ./0-9A-Za-z");
    } else if (info.salt_len > SHA1CRYPT_SALT_MAX) {
        snprintf(why, n,
                 "a %zu-character salt: longer than any hash string carries",
                 info.salt_len);
    } else {
        snprintf(why, n, "%s", sha1crypt_strerror(SHA1CRYPT_EINVAL));
    }
}

/* Raises the exception for a failing status of a call. An
 * SHA1CRYPT_EINVAL refusal of s gives InvalidHashError with the reason
 * describe finds, or the status's own text when describe is NULL; what
 * names the string. */
static PyObject *raise_status(PyObject *module, int status, const char *what,
                              const char *s,
                              void (*describe)(const char *, char *, size_t))
{
    module_state *st = state_of(module);
    char why[160];
    switch (status) {
    case SHA1CRYPT_ERANDOM:
        PyErr_SetString(PyExc_OSError, sha1crypt_strerror(status));
        break;
    case SHA1CRYPT_ECANCELED:
        return raise_interrupted();
    case SHA1CRYPT_EINVAL:
        if (describe != NULL)
            describe(s, why, sizeof why);
        else
            snprintf(why, sizeof why, "%s", sha1crypt_strerror(status));
        PyErr_Format(st->invalid_hash_error, "invalid %s: %s", what, why);
        break;
    default:
        PyErr_Format(PyExc_SystemError, "sha1crypt: %s",
                     sha1crypt_strerror(status));
        break;
    }
    return NULL;
}

/* Raises the exception for a failing status of verify, naming the count
 * against the ceiling for SHA1CRYPT_ELIMIT. */
static PyObject *raise_verify_status(PyObject *module, int status,
                                     const char *stored, uint32_t max_count)
{
    module_state *st = state_of(module);
    sha1crypt_info info;
    if (status == SHA1CRYPT_ELIMIT &&
        sha1crypt_parse(stored, &info) == SHA1CRYPT_OK) {
        PyErr_Format(st->rounds_limit_error,
                     "the hash string's count %lu is above max_rounds %lu",
                     (unsigned long)info.count, (unsigned long)max_count);
        return NULL;
    }
    return raise_status(module, status, "hash string", stored,
                        hash_string_refusal);
}

/* Reads an unsigned 32-bit count argument, refusing what does not fit. */
static int read_u32(PyObject *obj, uint32_t *out, const char *name)
{
    const unsigned long v = PyLong_AsUnsignedLong(obj);
    if (v == (unsigned long)-1 && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_ValueError,
                         "%s must be from 0 to 4294967295", name);
        }
        return -1;
    }
    if (v > UINT32_MAX) {
        PyErr_Format(PyExc_ValueError, "%s must be from 0 to 4294967295",
                     name);
        return -1;
    }
    *out = (uint32_t)v;
    return 0;
}

PyDoc_STRVAR(hash_r_doc,
"hash_r(password, setting: bytes) -> bytes\n\n"
"sha1crypt_hash_progress: the hash string of password under setting;\n"
"in the main thread a signal handler that raises stops it.");

static PyObject *native_hash_r(PyObject *module, PyObject *args)
{
    PyObject *pw_obj;
    const char *setting;
    if (!PyArg_ParseTuple(args, "Oy:hash_r", &pw_obj, &setting))
        return NULL;
    interrupt_state is;
    sha1crypt_progress_fn progress;
    if (interrupt_for(state_of(module), &is, &progress) != 0)
        return NULL;
    secret pw;
    if (secret_from(pw_obj, &pw) != 0)
        return NULL;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_hash_progress(pw.p, setting, out, sizeof out, progress,
                                 &is);
    wipe_before_gil(&pw);
    Py_END_ALLOW_THREADS
    secret_free(&pw);
    if (rc != SHA1CRYPT_OK)
        return raise_status(module, rc, "setting", setting, setting_refusal);
    return PyBytes_FromString(out);
}

PyDoc_STRVAR(gensalt_doc,
"gensalt(count_hint: int, salt_chars: int) -> bytes\n\n"
"sha1crypt_gensalt: a new setting from the OS random source.");

static PyObject *native_gensalt(PyObject *module, PyObject *args)
{
    PyObject *hint_obj;
    Py_ssize_t salt_chars;
    if (!PyArg_ParseTuple(args, "On:gensalt", &hint_obj, &salt_chars))
        return NULL;
    uint32_t hint;
    if (read_u32(hint_obj, &hint, "rounds") != 0)
        return NULL;
    if (salt_chars < 0) {
        PyErr_SetString(PyExc_ValueError, "salt_size must not be negative");
        return NULL;
    }
    char out[SHA1CRYPT_OUTPUT_SIZE];
    const int rc = sha1crypt_gensalt(hint, (size_t)salt_chars, out,
                                     sizeof out);
    if (rc == SHA1CRYPT_EINVAL) {
        PyErr_Format(PyExc_ValueError,
                     "no setting for count hint %lu with a %zd-character "
                     "salt: %s",
                     (unsigned long)hint, salt_chars,
                     sha1crypt_strerror(rc));
        return NULL;
    }
    if (rc != SHA1CRYPT_OK)
        return raise_status(module, rc, "setting", NULL, NULL);
    return PyBytes_FromString(out);
}

PyDoc_STRVAR(verify_doc,
"verify(password, stored: bytes, max_count: int | None) -> bool\n\n"
"sha1crypt_verify_progress, with no ceiling when max_count is None; in the\n"
"main thread a signal handler that raises stops it.");

static PyObject *native_verify(PyObject *module, PyObject *args)
{
    PyObject *pw_obj, *max_obj;
    const char *stored;
    if (!PyArg_ParseTuple(args, "OyO:verify", &pw_obj, &stored, &max_obj))
        return NULL;
    uint32_t max_count = UINT32_MAX;
    if (max_obj != Py_None && read_u32(max_obj, &max_count, "max_rounds") != 0)
        return NULL;
    interrupt_state is;
    sha1crypt_progress_fn progress;
    if (interrupt_for(state_of(module), &is, &progress) != 0)
        return NULL;
    secret pw;
    if (secret_from(pw_obj, &pw) != 0)
        return NULL;
    int rc;
    Py_BEGIN_ALLOW_THREADS
    rc = sha1crypt_verify_progress(pw.p, stored, max_count, progress, &is);
    wipe_before_gil(&pw);
    Py_END_ALLOW_THREADS
    secret_free(&pw);
    if (rc == SHA1CRYPT_OK)
        Py_RETURN_TRUE;
    if (rc == SHA1CRYPT_MISMATCH)
        Py_RETURN_FALSE;
    return raise_verify_status(module, rc, stored, max_count);
}

PyDoc_STRVAR(needs_rehash_doc,
"needs_rehash(stored: bytes, min_count: int, min_salt_chars: int) -> bool\n\n"
"sha1crypt_needs_rehash.");

static PyObject *native_needs_rehash(PyObject *module, PyObject *args)
{
    const char *stored;
    PyObject *min_obj;
    Py_ssize_t min_salt;
    if (!PyArg_ParseTuple(args, "yOn:needs_rehash", &stored, &min_obj,
                          &min_salt))
        return NULL;
    uint32_t min_count;
    if (read_u32(min_obj, &min_count, "min_rounds") != 0)
        return NULL;
    if (min_salt < 0) {
        PyErr_SetString(PyExc_ValueError,
                        "min_salt_size must not be negative");
        return NULL;
    }
    const int rc = sha1crypt_needs_rehash(stored, min_count, (size_t)min_salt);
    if (rc < 0)
        return raise_status(module, rc, "hash string", stored,
                            hash_string_refusal);
    return PyBool_FromLong(rc);
}

PyDoc_STRVAR(identify_doc,
"identify(stored: bytes) -> bool\n\n"
"Whether verify reads stored: sha1crypt_needs_rehash refuses exactly the\n"
"strings sha1crypt_verify refuses, and hashes none.");

static PyObject *native_identify(PyObject *module, PyObject *args)
{
    (void)module;
    const char *stored;
    if (!PyArg_ParseTuple(args, "y:identify", &stored))
        return NULL;
    return PyBool_FromLong(sha1crypt_needs_rehash(stored, 0, 0) >= 0);
}

/* Writes to why the reason sha1crypt_parse refused s. */
static void parse_refusal(const char *s, char *why, size_t n)
{
    if (strncmp(s, prefix, PREFIX_LEN) != 0)
        snprintf(why, n, "not a $sha1$ setting or hash string");
    else
        snprintf(why, n, "the count is not followed by '$'");
}

PyDoc_STRVAR(parse_doc,
"parse(s: bytes) -> tuple[int, bytes, bytes | None, bool]\n\n"
"sha1crypt_parse and sha1crypt_canonical: count, salt, digest, canonical.");

static PyObject *native_parse(PyObject *module, PyObject *args)
{
    const char *s;
    if (!PyArg_ParseTuple(args, "y:parse", &s))
        return NULL;
    sha1crypt_info info;
    int rc = sha1crypt_parse(s, &info);
    if (rc == SHA1CRYPT_OK)
        rc = sha1crypt_canonical(s);
    if (rc < 0)
        return raise_status(module, rc, "hash string or setting", s,
                            parse_refusal);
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
    if (!PyArg_ParseTuple(args, "Oy:crypt", &pw_obj, &setting))
        return NULL;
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
    wipe_before_gil(&pw);
    Py_END_ALLOW_THREADS
    secret_free(&pw);
    if (!ok)
        return raise_status(module, SHA1CRYPT_EINVAL, "setting", setting,
                            setting_refusal);
    return PyBytes_FromString(out);
}

PyDoc_STRVAR(hash_length_doc,
"hash_length(count: int, salt_chars: int) -> int\n\n"
"sha1crypt_hash_length: the length of the hash string for count and salt.");

static PyObject *native_hash_length(PyObject *module, PyObject *args)
{
    (void)module;
    PyObject *count_obj;
    Py_ssize_t salt_chars;
    if (!PyArg_ParseTuple(args, "On:hash_length", &count_obj, &salt_chars))
        return NULL;
    uint32_t count;
    if (read_u32(count_obj, &count, "rounds") != 0)
        return NULL;
    if (salt_chars < 0) {
        PyErr_SetString(PyExc_ValueError, "salt length must not be negative");
        return NULL;
    }
    return PyLong_FromSize_t(sha1crypt_hash_length(count, (size_t)salt_chars));
}

static PyMethodDef native_methods[] = {
    {"hash_r", native_hash_r, METH_VARARGS, hash_r_doc},
    {"gensalt", native_gensalt, METH_VARARGS, gensalt_doc},
    {"verify", native_verify, METH_VARARGS, verify_doc},
    {"needs_rehash", native_needs_rehash, METH_VARARGS, needs_rehash_doc},
    {"identify", native_identify, METH_VARARGS, identify_doc},
    {"parse", native_parse, METH_VARARGS, parse_doc},
    {"crypt", native_crypt, METH_VARARGS, crypt_doc},
    {"hash_length", native_hash_length, METH_VARARGS, hash_length_doc},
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
    PyObject *threading = PyImport_ImportModule("threading");
    if (threading == NULL)
        return -1;
    st->main_thread = PyObject_GetAttrString(threading, "main_thread");
    Py_DECREF(threading);
    if (st->main_thread == NULL)
        return -1;
    if (PyModule_AddIntConstant(module, "HASH_MAX", SHA1CRYPT_HASH_MAX) ||
        PyModule_AddIntConstant(module, "SALT_MAX", SHA1CRYPT_SALT_MAX) ||
        PyModule_AddIntConstant(module, "SALT_DEFAULT",
                                SHA1CRYPT_SALT_DEFAULT) ||
        PyModule_AddIntConstant(module, "COUNT_DEFAULT",
                                (long)SHA1CRYPT_COUNT_DEFAULT) ||
        PyModule_AddIntConstant(module, "COUNT_DEFAULT_MIN",
                                (long)SHA1CRYPT_COUNT_DEFAULT_MIN) ||
        PyModule_AddIntConstant(module, "VERIFY_MAX_DEFAULT",
                                (long)SHA1CRYPT_VERIFY_MAX_DEFAULT))
        return -1;
    return 0;
}

static int native_traverse(PyObject *module, visitproc visit, void *arg)
{
    module_state *st = state_of(module);
    Py_VISIT(st->invalid_hash_error);
    Py_VISIT(st->rounds_limit_error);
    Py_VISIT(st->main_thread);
    return 0;
}

static int native_clear(PyObject *module)
{
    module_state *st = state_of(module);
    Py_CLEAR(st->invalid_hash_error);
    Py_CLEAR(st->rounds_limit_error);
    Py_CLEAR(st->main_thread);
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
