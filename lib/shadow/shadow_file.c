/* SPDX-License-Identifier: MIT */
/* Reading password files of /etc/shadow's shape. */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include "sha1crypt_shadow.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Reads a descriptor line by line through one fixed buffer and looks up a user's hash field in it.
   A reader is set up first, then asked for lines until the end or an error, and freed last. Each
   line handed out points into the reader's buffer, and the splitter's parts point into that line,
   so both go stale at the next read or the free. The lookup runs this whole cycle itself and
   copies the field out before freeing. */
void shadow_reader_init(struct shadow_reader *r, int fd, size_t line_max,
                        size_t block)
{
    r->fd = fd;
    r->line_max = line_max;
    r->block = block == 0 ? 1 : block > SHADOW_BLOCK_MAX ? SHADOW_BLOCK_MAX
                                                         : block;
    r->buf = NULL;
    r->len = 0;
    r->pos = 0;
    r->eof = 0;
}

void shadow_reader_free(struct shadow_reader *r)
{
    if (r->buf != NULL) {
        /* The whole capacity is cleared, not just len bytes: bytes of earlier lines stay behind
           past len. line_max and block must therefore keep the values the buffer was allocated
           with. */
        explicit_bzero(r->buf, r->line_max + r->block);
        free(r->buf);
    }
    r->buf = NULL;
    r->len = 0;
    r->pos = 0;
}

enum shadow_read shadow_reader_next(struct shadow_reader *r, const char **line,
                                    size_t *len)
{
    /* What is kept between reads is at most line_max bytes, and a read
     * adds at most block: the buffer never grows. */
    if (r->buf == NULL) {
        /* Without this test the sum could wrap round to a small allocation that the reads below
           would overrun. */
        if (r->line_max > SIZE_MAX - r->block) {
            errno = ENOMEM;
            return SHADOW_ERROR;
        }
        r->buf = malloc(r->line_max + r->block);
        if (r->buf == NULL) {
            errno = ENOMEM;
            return SHADOW_ERROR;
        }
    }
    int skipping = 0;
    for (;;) {
        const char *start = r->buf + r->pos;
        const char *nl = memchr(start, '\n', r->len - r->pos);
        size_t end;
        if (nl != NULL) {
            end = (size_t)(nl - r->buf);
        } else if (r->eof) {
            /* An overlong last line may have been dropped entirely, leaving nothing buffered;
               skipping still gets it reported once before SHADOW_END. */
            if (r->pos == r->len && !skipping)
                return SHADOW_END;
            end = r->len; /* the last line, without a '\n' */
        } else {
            end = SIZE_MAX;
        }
        if (end != SIZE_MAX) {
            *line = start;
            *len = end - r->pos;
            /* Steps over the '\n'; a last line without one leaves pos at len, so the next call
               returns SHADOW_END. */
            r->pos = end < r->len ? end + 1 : r->len;
            /* A line may end in the block that takes it past the limit. */
            return skipping || *len > r->line_max ? SHADOW_TOO_LONG
                                                  : SHADOW_LINE;
        }
        /* No whole line yet: keep its start, unless it is already too
         * long. */
        memmove(r->buf, start, r->len - r->pos);
        r->len -= r->pos;
        r->pos = 0;
        /* With line_max 4, "abcd" is kept, as its '\n' may come next, while "abcde" is dropped. */
        if (r->len > r->line_max) {
            skipping = 1;
            r->len = 0;
        }
        const ssize_t got = read(r->fd, r->buf + r->len, r->block);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SHADOW_ERROR;
        }
        if (got == 0)
            r->eof = 1;
        r->len += (size_t)got;
    }
}

void shadow_split_line(const char *line, size_t len, struct shadow_entry *e)
{
    memset(e, 0, sizeof *e);
    e->kind = SHADOW_BLANK;
    if (len > 0 && line[len - 1] == '\r')
        --len;
    if (len == 0)
        return;
    const char *colon = memchr(line, ':', len);
    if (colon == NULL) {
        e->kind = SHADOW_NO_COLON;
        return;
    }
    e->kind = SHADOW_ENTRY;
    e->name = line;
    e->name_len = (size_t)(colon - line);
    const char *field = colon + 1;
    /* For "bob:!$sha1$x:1", len is 14, name_len 3 and rest 10; field_len becomes 8, then lock_len
       1 and hash_len 7. */
    const size_t rest = len - e->name_len - 1;
    const char *next = memchr(field, ':', rest);
    size_t field_len = next != NULL ? (size_t)(next - field) : rest;
    size_t marks = 0;
    while (marks < field_len && (field[marks] == '!' || field[marks] == '*'))
        ++marks;
    /* Set even without marks, so that lock_len + hash_len bytes from lock are the whole field,
       which shadow_find_entry relies on. */
    e->lock = field;
    if (marks > 0 && field_len - marks >= 6 &&
        memcmp(field + marks, "$sha1$", 6) == 0) {
        e->lock_len = marks;
        field += marks;
        field_len -= marks;
    }
    e->hash = field;
    e->hash_len = field_len;
}

enum shadow_find shadow_find_entry(int fd, const char *user, char *field,
                                   size_t field_size)
{
    const size_t user_len = strlen(user);
    struct shadow_reader r;
    shadow_reader_init(&r, fd, SHADOW_LINE_MAX, SHADOW_BLOCK_MAX);
    enum shadow_find found = SHADOW_NO_USER;
    for (;;) {
        const char *line;
        size_t len;
        const enum shadow_read got = shadow_reader_next(&r, &line, &len);
        if (got == SHADOW_END)
            break;
        if (got == SHADOW_ERROR) {
            found = SHADOW_READ_FAIL;
            break;
        }
        if (got == SHADOW_TOO_LONG)
            continue;
        struct shadow_entry e;
        shadow_split_line(line, len, &e);
        if (e.kind != SHADOW_ENTRY || e.name_len != user_len ||
            memcmp(e.name, user, user_len) != 0)
            continue;
        const size_t whole = e.lock_len + e.hash_len;
        /* Equality is refused too, as the NUL needs a byte. */
        if (whole >= field_size) {
            found = SHADOW_FIELD_LONG;
        } else {
            memcpy(field, e.lock, whole);
            field[whole] = '\0';
            found = SHADOW_FOUND;
        }
        break;
    }
    /* Freeing and wiping may change errno, which the caller reads after SHADOW_READ_FAIL. */
    const int saved = errno;
    shadow_reader_free(&r);
    if (found != SHADOW_FOUND && field_size > 0)
        explicit_bzero(field, field_size);
    errno = saved;
    return found;
}
