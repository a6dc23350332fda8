/* SPDX-License-Identifier: MIT */
/*
 * Errors. The library decides why a string or an argument is refused and
 * says it in one sentence; this layer only picks the exception class, from
 * the status's kind, names the string, and hands the library's reason and
 * sentence on as attributes (`reason`, `sentence`) of the exception.
 */
#include "native.h"

#include <string.h>

/* Sets the library's reason and sentence on a refusal's exception. */
static int set_refusal(PyObject *e, int reason, const char *why)
{
    PyObject *r = PyLong_FromLong(reason);
    PyObject *w = PyUnicode_FromString(why);
    const int rc = r != NULL && w != NULL &&
                           PyObject_SetAttrString(e, "reason", r) == 0 &&
                           PyObject_SetAttrString(e, "sentence", w) == 0
                       ? 0
                       : -1;
    Py_XDECREF(r);
    Py_XDECREF(w);
    return rc;
}

/* A new instance of cls with the message msg (a new reference, stolen). */
static PyObject *instance(PyObject *cls, PyObject *msg)
{
    if (msg == NULL)
        return NULL;
    PyObject *e = PyObject_CallFunctionObjArgs(cls, msg, NULL);
    Py_DECREF(msg);
    return e;
}

/* error_for, with hint (a knob's name, in brackets) after the sentence. */
static PyObject *error_hinted(PyObject *module, int status, const char *what,
                              const char *why, int reason,
                              PyObject *input_error, const char *hint)
{
    if (why == NULL || why[0] == '\0')
        why = sha1crypt_strerror(status);
    PyObject *e = NULL;
    const int kind = sha1crypt_status_kind(status);
    switch (kind) {
    case SHA1CRYPT_KIND_INPUT:
    case SHA1CRYPT_KIND_LIMIT: {
        /* Without a sentence (an old status only), the status's words. */
        PyObject *cls = input_error;
        if (kind == SHA1CRYPT_KIND_LIMIT || cls == NULL) {
            if (module == NULL) {
                PyErr_SetString(PyExc_SystemError,
                                "sha1crypt: a refusal without its module");
                return NULL;
            }
            module_state *st = state_of(module);
            cls = kind == SHA1CRYPT_KIND_LIMIT ? st->rounds_limit_error
                                               : st->invalid_hash_error;
        }
        /* The ceiling is the caller's max_rounds: the knob's name follows
         * the library's sentence. */
        const char *knob = hint != NULL                      ? hint
                           : reason == SHA1CRYPT_WHY_CEILING ? " (max_rounds)"
                                                             : "";
        e = instance(cls, what != NULL
                              ? PyUnicode_FromFormat("invalid %s: %s%s", what,
                                                     why, knob)
                              : PyUnicode_FromFormat("%s%s", why, knob));
        if (e != NULL && set_refusal(e, reason, why) != 0)
            Py_CLEAR(e);
        return e;
    }
    case SHA1CRYPT_KIND_SYSTEM:
        return instance(PyExc_OSError, PyUnicode_FromString(why));
    case SHA1CRYPT_KIND_STOPPED:
        raise_interrupted();
        return NULL;
    default:
        return instance(PyExc_SystemError,
                        PyUnicode_FromFormat("sha1crypt: %s",
                                             sha1crypt_strerror(status)));
    }
}

PyObject *error_for(PyObject *module, int status, const char *what,
                    const char *why, int reason, PyObject *input_error)
{
    return error_hinted(module, status, what, why, reason, input_error, NULL);
}

static PyObject *raise_instance(PyObject *e)
{
    if (e != NULL) {
        PyErr_SetObject((PyObject *)Py_TYPE(e), e);
        Py_DECREF(e);
    }
    return NULL;
}

PyObject *raise_kind(PyObject *module, int status, const char *what,
                     const char *why, int reason, PyObject *input_error)
{
    return raise_instance(
        error_for(module, status, what, why, reason, input_error));
}

PyObject *error_from_verdict(PyObject *module, int status, int reason,
                             const char *why, const char *what,
                             const char *text, size_t text_len)
{
    PyObject *input_error = NULL;
    /* A refusal of an argument, or of the password (its NUL byte: the
     * string named holds none), is a ValueError of the call, unprefixed. */
    if (text == NULL || (reason == SHA1CRYPT_WHY_NUL_BYTE &&
                         memchr(text, '\0', text_len) == NULL)) {
        input_error = PyExc_ValueError;
        what = NULL;
    }
    const char *hint = reason == SHA1CRYPT_WHY_BARE ? " (salt=)" : NULL;
    return error_hinted(module, status, what, why, reason, input_error, hint);
}

PyObject *error_from_result(PyObject *module, const sha1crypt_result *r,
                            const char *what, const char *text,
                            size_t text_len)
{
    return error_from_verdict(module, r->status, r->reason, r->why, what,
                              text, text_len);
}

PyObject *raise_verdict(PyObject *module, int status, int reason,
                        const char *why, const char *what, const char *text,
                        size_t text_len)
{
    return raise_instance(error_from_verdict(module, status, reason, why, what,
                                             text, text_len));
}

PyObject *raise_result(PyObject *module, const sha1crypt_result *r,
                       const char *what, const char *text, size_t text_len)
{
    return raise_instance(error_from_result(module, r, what, text, text_len));
}

static const char *noun_of(int as)
{
    switch (as) {
    case SHA1CRYPT_AS_SETTING:
    case SHA1CRYPT_AS_CRYPT:
        return "setting";
    case SHA1CRYPT_AS_STORED:
        return "hash string";
    default:
        return "hash string or setting";
    }
}

PyObject *refusal_for(PyObject *module, int status, const char *s,
                      size_t len, int as, uint32_t max_count)
{
    char why[SHA1CRYPT_WHY_SIZE];
    int reason = SHA1CRYPT_WHY_NONE;
    const int explained =
        sha1crypt_explain(s, len, as, max_count, &reason, why, sizeof why);
    /* The library's own status when it explains one: the call's may be a
     * stop or a system failure, which explain never gives. */
    if (explained != SHA1CRYPT_OK &&
        sha1crypt_status_kind(status) == SHA1CRYPT_KIND_INPUT)
        status = explained;
    else if (explained == SHA1CRYPT_OK)
        why[0] = '\0';
    return error_for(module, status, noun_of(as), why, reason, NULL);
}

PyObject *raise_refusal(PyObject *module, int status, const char *s,
                        size_t len, int as, uint32_t max_count)
{
    return raise_instance(refusal_for(module, status, s, len, as, max_count));
}

PyObject *take_error(void)
{
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != NULL && tb != NULL)
        PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return value;
}

void at_index(Py_ssize_t i)
{
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != NULL) {
        PyObject *msg = PyObject_Str(value);
        PyObject *args =
            msg != NULL ? Py_BuildValue("(N)", PyUnicode_FromFormat(
                                                   "item %zd: %U", i, msg))
                        : NULL;
        PyObject *index = PyLong_FromSsize_t(i);
        if (args == NULL || index == NULL ||
            PyObject_SetAttrString(value, "args", args) != 0 ||
            PyObject_SetAttrString(value, "index", index) != 0)
            PyErr_Clear(); /* the exception goes out as it came */
        Py_XDECREF(msg);
        Py_XDECREF(args);
        Py_XDECREF(index);
    }
    PyErr_Restore(type, value, tb);
}

int read_u32(PyObject *obj, uint32_t *out, const char *name)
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
