/* SPDX-License-Identifier: MIT */
/* Lines of input and password files of /etc/shadow's shape. */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include "sha1crypt_shadow.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void shadow_reader_init(struct shadow_reader *r, int fd, size_t line_max,
                        size_t block)
{
    memset(r, 0, sizeof *r);
    r->fd = fd;
    r->line_max = line_max;
    r->block = block == 0 ? 1 : block > SHADOW_BLOCK_MAX ? SHADOW_BLOCK_MAX
                                                         : block;
}

void shadow_reader_free(struct shadow_reader *r)
{
    if (r->buf != NULL) {
        explicit_bzero(r->buf, r->cap);
        free(r->buf);
    }
    r->buf = NULL;
    r->cap = 0;
    r->len = 0;
    r->pos = 0;
    r->scan = 0;
}

char *shadow_reader_space(struct shadow_reader *r, size_t n)
{
    if (r->pos > 0) { /* what was handed out goes */
        memmove(r->buf, r->buf + r->pos, r->len - r->pos);
        r->len -= r->pos;
        r->scan -= r->pos;
        r->pos = 0;
    }
    if (n > SIZE_MAX - r->len) {
        errno = ENOMEM;
        return NULL;
    }
    const size_t need = r->len + n;
    if (need > r->cap) {
        /* Doubling, but never past what a line and a piece can take: what
         * is kept is at most line_max bytes of one line. */
        size_t most = r->line_max > SIZE_MAX - n ? SIZE_MAX : r->line_max + n;
        if (most < need)
            most = need;
        size_t cap = r->cap > SIZE_MAX / 2 ? SIZE_MAX : 2 * r->cap;
        if (cap < need)
            cap = need;
        if (cap > most)
            cap = most;
        char *grown = malloc(cap);
        if (grown == NULL) {
            errno = ENOMEM;
            return NULL;
        }
        if (r->buf != NULL) {
            memcpy(grown, r->buf, r->len);
            explicit_bzero(r->buf, r->cap);
            free(r->buf);
        }
        r->buf = grown;
        r->cap = cap;
    }
    return r->buf + r->len;
}

void shadow_reader_take(struct shadow_reader *r, size_t got)
{
    if (got == 0)
        r->eof = 1;
    r->len += got;
}

enum shadow_read shadow_reader_line(struct shadow_reader *r,
                                    const char **line, size_t *len)
{
    if (r->skipping) {
        const char *nl = r->pos < r->len
                             ? memchr(r->buf + r->pos, '\n', r->len - r->pos)
                             : NULL;
        if (nl == NULL) { /* all of it is the long line's: dropped */
            r->len = r->pos = r->scan = 0;
            return r->eof ? SHADOW_END : SHADOW_MORE;
        }
        r->pos = r->scan = (size_t)(nl - r->buf) + 1;
        r->skipping = 0;
    }
    const char *nl = r->scan < r->len
                         ? memchr(r->buf + r->scan, '\n', r->len - r->scan)
                         : NULL;
    if (nl != NULL) {
        const size_t at = (size_t)(nl - r->buf);
        *line = r->buf + r->pos;
        *len = at - r->pos;
        r->pos = r->scan = at + 1;
        r->lines++;
        r->newline = 1;
        return *len > r->line_max ? SHADOW_TOO_LONG : SHADOW_LINE;
    }
    r->scan = r->len;
    if (r->len - r->pos > r->line_max || (r->eof && r->len > r->pos)) {
        *line = r->buf + r->pos;
        *len = r->len - r->pos;
        r->lines++;
        r->newline = 0;
        const int long_line = *len > r->line_max;
        r->skipping = long_line && !r->eof;
        r->pos = r->len;
        return long_line ? SHADOW_TOO_LONG : SHADOW_LINE;
    }
    return r->eof ? SHADOW_END : SHADOW_MORE;
}

enum shadow_read shadow_reader_next(struct shadow_reader *r, const char **line,
                                    size_t *len)
{
    for (;;) {
        const enum shadow_read got = shadow_reader_line(r, line, len);
        if (got != SHADOW_MORE)
            return got;
        char *to = shadow_reader_space(r, r->block);
        if (to == NULL)
            return SHADOW_ERROR;
        const ssize_t n = read(r->fd, to, r->block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return SHADOW_ERROR;
        }
        shadow_reader_take(r, (size_t)n);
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

int shadow_long_line_names(const char *part, size_t len, const char *user,
                           size_t name_len)
{
    const char *colon = memchr(part, ':', len);
    if (colon != NULL)
        return (size_t)(colon - part) == name_len &&
               memcmp(part, user, name_len) == 0;
    return len <= name_len && memcmp(part, user, len) == 0;
}

enum shadow_find shadow_find_entry(int fd, const char *user, size_t line_max,
                                   char *field, size_t field_size,
                                   size_t *line_no)
{
    const size_t user_len = strlen(user);
    struct shadow_reader r;
    shadow_reader_init(&r, fd, line_max, SHADOW_BLOCK_MAX);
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
        if (got == SHADOW_TOO_LONG) {
            if (!shadow_long_line_names(line, len, user, user_len))
                continue;
            found = SHADOW_LINE_LONG;
            break;
        }
        struct shadow_entry e;
        shadow_split_line(line, len, &e);
        if (e.kind != SHADOW_ENTRY || e.name_len != user_len ||
            memcmp(e.name, user, user_len) != 0)
            continue;
        const size_t whole = e.lock_len + e.hash_len;
        if (whole >= field_size) {
            found = SHADOW_FIELD_LONG;
        } else {
            memcpy(field, e.lock, whole);
            field[whole] = '\0';
            found = SHADOW_FOUND;
        }
        break;
    }
    if (line_no != NULL)
        *line_no = found == SHADOW_NO_USER || found == SHADOW_READ_FAIL
                       ? 0
                       : r.lines;
    const int saved = errno;
    shadow_reader_free(&r);
    if (found != SHADOW_FOUND && field_size > 0)
        explicit_bzero(field, field_size);
    errno = saved;
    return found;
}
