/* SPDX-License-Identifier: MIT */
/* getrandom(2) failing, as it does under a seccomp filter that forbids it.
 * test_cli.py loads this with LD_PRELOAD to see how the command copes with
 * a random source that does not work. */
#include <errno.h>
#include <stddef.h>
#include <sys/types.h>

ssize_t getrandom(void *buf, size_t n, unsigned int flags)
{
    (void)buf;
    (void)n;
    (void)flags;
    errno = ENOSYS;
    return -1;
}
