/* SPDX-License-Identifier: MIT */
/*
 * The gathering pool (pool.c) as Python types, for sha1crypt.LanePool and
 * sha1crypt.aio:
 *
 *   _native.lane_pool(threads) -> LanePool, with submit(), width, threads,
 *       stats() and close();
 *   LanePool.submit(kind, password, text, max_count, waker) -> ticket, the
 *       job on the pool: done(), result(), join() (block until done, with
 *       the GIL released, running signal handlers in the main thread),
 *       cancel();
 *   _native.waker() -> Waker: the pipe a done job writes a byte to, for an
 *       event loop (fileno(), drain()).
 *
 * The password is copied once from the Python object (secret.c) and once
 * into the job, and both copies are wiped: the first at once, the job's as
 * soon as its chain has run.
 */
#include "native.h"

#include "pool.h"

#include <string.h>

/* The Python side of a pool. It owns p and frees it in pool_dealloc. Every ticket made by submit()
   holds a reference to this object, so it can't be freed while a ticket may still use p. */
typedef struct {
    PyObject_HEAD
    pool *p;
    /* A strong reference: tickets reach the module's state and its exceptions through
       owner->module, so it has to live as long as the pool. */
    PyObject *module;
} pool_object;

/* One submitted job as Python sees it. It carries one reference to the job, the one pool_job_new
   handed out, and one to the pool object; ticket_dealloc gives back both. */
typedef struct {
    PyObject_HEAD
    pool_object *owner;
    pool_job *job;
    /* An enum pool_kind value, kept because the same status is answered differently: SHA1CRYPT_OK
       is a string for a hash and True for a verify. */
    int kind;
} ticket_object;

typedef struct {
    PyObject_HEAD
    pool_waker *w;
} waker_object;

/* Frees an instance made by PyObject_New, which holds a reference to its
 * heap type. */
static void free_instance(PyObject *self)
{
    /* The type is read before the memory goes, and its reference is dropped last, since that may
       free the type itself. */
    PyTypeObject *type = Py_TYPE(self);
    PyObject_Free(self);
    Py_DECREF(type);
}

/* ---- Waker */

static void waker_dealloc(PyObject *self)
{
    /* Drops only this object's reference. Jobs that will still write hold their own, so the pipe
       can outlive the Python Waker. */
    pool_waker_unref(((waker_object *)self)->w);
    free_instance(self);
}

static PyObject *waker_fileno(PyObject *self, PyObject *args)
{
    (void)args;
    return PyLong_FromLong(pool_waker_fd(((waker_object *)self)->w));
}

static PyObject *waker_drain(PyObject *self, PyObject *args)
{
    (void)args;
    pool_waker_drain(((waker_object *)self)->w);
    Py_RETURN_NONE;
}

static PyMethodDef waker_methods[] = {
    {"fileno", waker_fileno, METH_NOARGS, "The pipe's read end."},
    {"drain", waker_drain, METH_NOARGS, "Empties the pipe."},
    {NULL, NULL, 0, NULL},
};

/* The deallocator is cast through uintptr_t because ISO C has no direct conversion from a function
   pointer to void *. The other two slot tables do the same. */
static PyType_Slot waker_slots[] = {
    {Py_tp_dealloc, (void *)(uintptr_t)waker_dealloc},
    {Py_tp_methods, waker_methods},
    {Py_tp_doc, "The pipe a done job of a LanePool writes a byte to."},
    {0, NULL},
};

static PyType_Spec waker_spec = {
    "sha1crypt._native.Waker", sizeof(waker_object), 0, Py_TPFLAGS_DEFAULT,
    waker_slots,
};

/* ---- tickets */

static void ticket_dealloc(PyObject *self)
{
    ticket_object *t = (ticket_object *)self;
    /* The order matters. Nobody can ask for the answer any more, so the job is cancelled first,
       then released, and the pool object goes last: that may be its final reference, and pool_free
       wants no job left unreleased. */
    if (t->job != NULL) {
        pool_cancel(t->owner->p, t->job);
        pool_job_release(t->owner->p, t->job);
    }
    Py_XDECREF(t->owner);
    free_instance(self);
}

static PyObject *ticket_done(PyObject *self, PyObject *args)
{
    (void)args;
    ticket_object *t = (ticket_object *)self;
    int status;
    const char *out;
    return PyBool_FromLong(pool_job_done(t->owner->p, t->job, &status, &out));
}

/* The job's answer: the hash string, True or False, or its refusal. */
static PyObject *ticket_result(PyObject *self, PyObject *args)
{
    (void)args;
    ticket_object *t = (ticket_object *)self;
    int status;
    const char *out;
    /* status and out mean something only once the job is done, and so does the verdict read
       further down. */
    if (!pool_job_done(t->owner->p, t->job, &status, &out)) {
        PyErr_SetString(PyExc_RuntimeError, "sha1crypt: the job is not done");
        return NULL;
    }
    /* out belongs to the job, so the bytes object takes a copy that outlives the ticket. */
    if (t->kind == POOL_HASH && status == SHA1CRYPT_OK)
        return PyBytes_FromString(out);
    /* A mismatch is an answer, not an error: SHA1CRYPT_OK gives True, SHA1CRYPT_MISMATCH gives
       False, and any other status goes on to raise. */
    if (t->kind == POOL_VERIFY &&
        (status == SHA1CRYPT_OK || status == SHA1CRYPT_MISMATCH))
        return PyBool_FromLong(status == SHA1CRYPT_OK);
    if (status == SHA1CRYPT_ECANCELED) {
        PyErr_SetString(PyExc_RuntimeError,
                        "sha1crypt: the job was stopped (cancelled, or its "
                        "pool closed)");
        return NULL;
    }
    int reason;
    const char *why;
    pool_job_verdict(t->job, &reason, &why);
    return raise_verdict(t->owner->module, status, reason, why,
                         t->kind == POOL_HASH ? "setting" : "hash string",
                         pool_job_text(t->job), pool_job_text_len(t->job));
}

static PyObject *ticket_cancel(PyObject *self, PyObject *args)
{
    (void)args;
    ticket_object *t = (ticket_object *)self;
    pool_cancel(t->owner->p, t->job);
    Py_RETURN_NONE;
}

#define JOIN_SLICE_NS 20000000 /* 20 ms: signal handlers run this often */

/* Blocks until the job is done, then gives its result. In the main thread
 * the signal handlers run every 20 ms; one that raises stops the job and
 * its exception is the call's. */
static PyObject *ticket_join(PyObject *self, PyObject *args)
{
    (void)args;
    ticket_object *t = (ticket_object *)self;
    /* Asked once, before the loop, while the GIL is held. Python runs signal handlers only in the
       main thread, so other threads have no reason to wake often: they wait in slices of an hour,
       3600 * 1000000000 ns, which needs 64 bits. */
    const int main = in_main_thread(state_of(t->owner->module));
    if (main < 0)
        return NULL;
    for (;;) {
        /* Declared outside the macros, because they open and close a block of their own and done
           is read after it. */
        bool done;
        Py_BEGIN_ALLOW_THREADS
        done = pool_wait(t->owner->p, t->job,
                         main ? JOIN_SLICE_NS : 3600 * (int64_t)1000000000);
        Py_END_ALLOW_THREADS
        if (done)
            break;
        if (main && PyErr_CheckSignals() != 0) {
            /* The cancel doesn't wait for a running batch to stop, so the handler's exception
               leaves at once and the job may finish a little later. */
            pool_cancel(t->owner->p, t->job);
            return NULL;
        }
    }
    return ticket_result(self, NULL);
}

static PyMethodDef ticket_methods[] = {
    {"done", ticket_done, METH_NOARGS, "Whether the job is done."},
    {"result", ticket_result, METH_NOARGS,
     "The job's result, or its refusal raised."},
    {"cancel", ticket_cancel, METH_NOARGS,
     "Stops the job: off the queue, or its batch stopped."},
    {"join", ticket_join, METH_NOARGS,
     "Waits for the job (GIL released), then gives result()."},
    {NULL, NULL, 0, NULL},
};

static PyType_Slot ticket_slots[] = {
    {Py_tp_dealloc, (void *)(uintptr_t)ticket_dealloc},
    {Py_tp_methods, ticket_methods},
    {Py_tp_doc, "A job on a LanePool."},
    {0, NULL},
};

static PyType_Spec ticket_spec = {
    "sha1crypt._native.Ticket", sizeof(ticket_object), 0, Py_TPFLAGS_DEFAULT,
    ticket_slots,
};

/* ---- pools */

static void pool_dealloc(PyObject *self)
{
    pool_object *po = (pool_object *)self;
    /* p is NULL when pool_new failed in native_lane_pool, and there is then nothing to stop. */
    if (po->p != NULL) {
        /* pool_free joins the worker threads, so other Python threads are let run meanwhile. */
        Py_BEGIN_ALLOW_THREADS
        pool_free(po->p);
        Py_END_ALLOW_THREADS
    }
    Py_XDECREF(po->module);
    free_instance(self);
}

/* submit(kind, password, text, max_count, waker) -> ticket */
static PyObject *pool_submit_py(PyObject *self, PyObject *args)
{
    pool_object *po = (pool_object *)self;
    int kind;
    PyObject *pw_obj, *max_obj, *waker_obj;
    const char *text;
    Py_ssize_t text_len;
    if (!PyArg_ParseTuple(args, "iOz#OO:submit", &kind, &pw_obj, &text,
                          &text_len, &max_obj, &waker_obj))
        return NULL;
    module_state *st = state_of(po->module);
    /* Checked before kind is cast to the enum. Text may be None only for a hash, which then gets a
       new default setting; a verify needs its stored string. */
    if ((kind != POOL_HASH && kind != POOL_VERIFY) ||
        (text == NULL && kind != POOL_HASH)) {
        PyErr_SetString(PyExc_ValueError, "sha1crypt: an unknown job kind");
        return NULL;
    }
    /* None leaves the largest uint32_t, a ceiling that no count of that type exceeds. */
    uint32_t max_count = UINT32_MAX;
    if (max_obj != Py_None && read_u32(max_obj, &max_count, "max_rounds") != 0)
        return NULL;
    pool_waker *w = NULL;
    if (waker_obj != Py_None) {
        /* Without this check the cast below would read a pool_waker pointer out of an unrelated
           object. */
        if (!PyObject_TypeCheck(waker_obj, (PyTypeObject *)st->waker_type)) {
            PyErr_SetString(PyExc_TypeError, "sha1crypt: waker must be a Waker");
            return NULL;
        }
        w = ((waker_object *)waker_obj)->w;
    }
    secret pw;
    /* The password is copied only after the other arguments have passed, so none of the returns
       above has a secret to wipe. */
    if (secret_from(pw_obj, &pw) != 0)
        return NULL;
    pool_job *job = pool_job_new((enum pool_kind)kind, pw.p, pw.n, text,
                                 (size_t)text_len, max_count, w);
    /* Wiped before the result is looked at, so that a failed pool_job_new leaves no copy here
       either. */
    secret_free(&pw);
    if (job == NULL)
        return PyErr_NoMemory();
    ticket_object *t = PyObject_New(ticket_object,
                                    (PyTypeObject *)st->ticket_type);
    if (t == NULL) {
        /* No ticket exists yet to own the job, so its reference is dropped by hand. */
        pool_job_release(po->p, job);
        return NULL;
    }
    /* All fields are filled before the submit, because a refused job is cleaned up by
       ticket_dealloc, which reads both job and owner. */
    t->job = job;
    t->kind = kind;
    Py_INCREF(self);
    t->owner = po;
    const int rc = pool_submit(po->p, job);
    if (rc != SHA1CRYPT_OK) {
        /* This also cancels and releases the job and drops the pool reference, so releasing the
           job here as well would be once too often. */
        Py_DECREF(t);
        if (rc == SHA1CRYPT_ECANCELED)
            PyErr_SetString(PyExc_RuntimeError, "sha1crypt: the pool is closed");
        else
            PyErr_SetString(PyExc_OSError,
                            "sha1crypt: no thread could be started for the pool");
        return NULL;
    }
    return (PyObject *)t;
}

static PyObject *pool_close_py(PyObject *self, PyObject *args)
{
    (void)args;
    pool_object *po = (pool_object *)self;
    /* Closing joins the threads, hence no GIL. po->p stays allocated: tickets can still be read,
       and a later submit() is told that the pool is closed. */
    Py_BEGIN_ALLOW_THREADS
    pool_close(po->p);
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

static PyObject *pool_stats_py(PyObject *self, PyObject *args)
{
    (void)args;
    double jobs, batched;
    pool_stats(((pool_object *)self)->p, &jobs, &batched);
    return Py_BuildValue("(dd)", jobs, batched);
}

static PyObject *pool_width_py(PyObject *self, PyObject *args)
{
    (void)args;
    return PyLong_FromSize_t(pool_width(((pool_object *)self)->p));
}

static PyObject *pool_threads_py(PyObject *self, PyObject *args)
{
    (void)args;
    return PyLong_FromUnsignedLong(pool_threads(((pool_object *)self)->p));
}

static PyMethodDef pool_methods[] = {
    {"submit", pool_submit_py, METH_VARARGS,
     "submit(kind, password, text, max_count, waker) -> ticket"},
    {"close", pool_close_py, METH_NOARGS,
     "Stops every job and joins the threads."},
    {"stats", pool_stats_py, METH_NOARGS,
     "(jobs run, jobs run in a batch of two or more)"},
    {"width", pool_width_py, METH_NOARGS, "Jobs per batch."},
    {"threads", pool_threads_py, METH_NOARGS, "Worker threads."},
    {NULL, NULL, 0, NULL},
};

static PyType_Slot pool_slots[] = {
    {Py_tp_dealloc, (void *)(uintptr_t)pool_dealloc},
    {Py_tp_methods, pool_methods},
    {Py_tp_doc, "A pool of threads that gathers jobs into batch lanes."},
    {0, NULL},
};

static PyType_Spec pool_spec = {
    "sha1crypt._native.LanePool", sizeof(pool_object), 0, Py_TPFLAGS_DEFAULT,
    pool_slots,
};

/* ---- module functions */

PyObject *native_lane_pool(PyObject *module, PyObject *args)
{
    unsigned int threads;
    if (!PyArg_ParseTuple(args, "I:lane_pool", &threads))
        return NULL;
    /* A negative argument is caught by the upper bound: -1 arrives as 4294967295. */
    if (threads < 1 || threads > 1024) {
        PyErr_SetString(PyExc_ValueError, "threads must be from 1 to 1024");
        return NULL;
    }
    module_state *st = state_of(module);
    pool_object *po = PyObject_New(pool_object, (PyTypeObject *)st->pool_type);
    if (po == NULL)
        return NULL;
    /* PyObject_New leaves the fields unset, so p and module get their values before pool_new can
       fail and send the object through pool_dealloc. */
    po->p = NULL;
    Py_INCREF(module);
    po->module = module;
    po->p = pool_new(threads);
    if (po->p == NULL) {
        Py_DECREF(po);
        return PyErr_NoMemory();
    }
    return (PyObject *)po;
}

PyObject *native_waker(PyObject *module, PyObject *args)
{
    (void)args;
    module_state *st = state_of(module);
    waker_object *wo = PyObject_New(waker_object, (PyTypeObject *)st->waker_type);
    if (wo == NULL)
        return NULL;
    wo->w = pool_waker_new();
    if (wo->w == NULL) {
        Py_DECREF(wo);
        return PyErr_SetFromErrno(PyExc_OSError);
    }
    return (PyObject *)wo;
}

int pool_types_add(PyObject *module)
{
    module_state *st = state_of(module);
    /* The three types live in the module's state, and must be there before native_lane_pool,
       native_waker or submit() passes them to PyObject_New. */
    st->pool_type = PyType_FromSpec(&pool_spec);
    st->ticket_type = PyType_FromSpec(&ticket_spec);
    st->waker_type = PyType_FromSpec(&waker_spec);
    return st->pool_type != NULL && st->ticket_type != NULL &&
                   st->waker_type != NULL
               ? 0
               : -1;
}
