/* SPDX-License-Identifier: MIT */
/*
 * Passwords copied out of Python objects into memory of our own, and wiped
 * there before it is freed.
 *
 * The limited API of CPython 3.8 has no Py_buffer, so passwords that are
 * neither str nor bytes are copied out through a bytearray of our own,
 * which is wiped like every other copy made here.
 */
#include "native.h"

#include <string.h>

void secret_free(secret *s)
{
    if (s->p != NULL) {
        sha1crypt_wipe(s->p, s->n + 1);
        PyMem_Free(s->p);
    }
    s->p = NULL;
    s->n = 0;
}

/* Clears the password once the hash is done, before the GIL is taken back:
 * a daemon thread that finds the interpreter finalised there ends without
 * returning, and secret_free (which needs the GIL) would never run. */
void secret_wipe(secret *s)
{
    if (s->p != NULL)
        sha1crypt_wipe(s->p, s->n);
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
        sha1crypt_wipe(p, (size_t)len);
    }
    Py_DECREF(copy);
    return rc;
}

/* The password argument of every call: str (UTF-8) or bytes-like. */
int secret_from(PyObject *obj, secret *s)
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
    return rc;
}

int secret_refuse_nul(const secret *s)
{
    char why[SHA1CRYPT_WHY_SIZE];
    int reason;
    const int status = sha1crypt_explain(s->p, s->n, SHA1CRYPT_AS_PASSWORD,
                                         SHA1CRYPT_NO_CEILING, &reason, why,
                                         sizeof why);
    if (status == SHA1CRYPT_OK)
        return 0;
    raise_kind(NULL, status, NULL, why, reason, PyExc_ValueError);
    return -1;
}
