/* SPDX-License-Identifier: MIT */
#include "native.h"

#include <time.h>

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

int64_t monotonic_ns(void)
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

int in_main_thread(module_state *st)
{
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
    return id == PyThread_get_thread_ident();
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
int interrupt_for(module_state *st, interrupt_state *is,
                  sha1crypt_progress_fn *progress)
{
    *progress = NULL;
    if (PyGILState_GetThisThreadState() != PyThreadState_Get())
        return 0;
    const int main = in_main_thread(st);
    if (main < 0)
        return -1;
    if (main) {
        is->last_check = monotonic_ns();
        *progress = interrupt_check;
    }
    return 0;
}

/* After a chain stopped by interrupt_check: the handler's exception is set
 * in this thread's state; should it be missing, the call still fails. */
PyObject *raise_interrupted(void)
{
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError,
                        "sha1crypt: the hash was stopped without an exception");
    return NULL;
}
