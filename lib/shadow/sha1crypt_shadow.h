/* SPDX-License-Identifier: MIT */
/*
 * Password files of /etc/shadow's shape, as the sha1crypt command (audit,
 * verify --user) and the PAM module read them: lines from a descriptor,
 * each at most a set length, each taken apart into the account name and
 * its hash field. Plain C, so that the PAM module links it without a C++
 * runtime; every buffer that held a line is wiped before it is freed.
 */
#ifndef SHA1CRYPT_SHADOW_FILE_H
#define SHA1CRYPT_SHADOW_FILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest line kept; a password file's lines are far shorter. */
#define SHADOW_LINE_MAX (64 * 1024)
/* The largest read(2) the reader makes. */
#define SHADOW_BLOCK_MAX 16384

/* Lines of a descriptor, read in blocks of block bytes (1 to
 * SHADOW_BLOCK_MAX). A line longer than line_max bytes, its '\n' not
 * counted, is reported as too long and skipped to its end, so that memory
 * stays near line_max whatever the input. */
struct shadow_reader {
    int fd;
    size_t line_max;
    size_t block;
    char *buf; /* line_max + block bytes, allocated on the first read */
    size_t len;
    size_t pos;
    int eof;
};

enum shadow_read { SHADOW_LINE, SHADOW_TOO_LONG, SHADOW_END, SHADOW_ERROR };

/* Sets r up to read fd; allocates nothing. block 0 reads one byte at a
 * time; a block above SHADOW_BLOCK_MAX reads SHADOW_BLOCK_MAX. */
void shadow_reader_init(struct shadow_reader *r, int fd, size_t line_max,
                        size_t block);

/* The next line without its '\n' (the last one may have none) in *line and
 * *len, valid until the next call. After SHADOW_ERROR, errno says why
 * (ENOMEM when the buffer could not be allocated). */
enum shadow_read shadow_reader_next(struct shadow_reader *r, const char **line,
                                    size_t *len);

/* Wipes and frees the buffer; r may then be set up again. */
void shadow_reader_free(struct shadow_reader *r);

/* One line of a password file taken apart; the parts point into the line. */
struct shadow_entry {
    enum { SHADOW_BLANK, SHADOW_NO_COLON, SHADOW_ENTRY } kind;
    const char *name; /* the first field */
    size_t name_len;
    /* The '!' and '*' marks before a "$sha1$" hash, as usermod -L and
     * passwd -l leave them, or empty; immediately followed by hash. */
    const char *lock;
    size_t lock_len;
    /* The rest of the second field, up to the next ':' or the end. */
    const char *hash;
    size_t hash_len;
};

/* Takes a line apart: a final '\r' is dropped, an empty line is blank and
 * a line without ':' is no entry. A hash field whose '!' or '*' marks are
 * followed by "$sha1$" is a locked $sha1$ hash: the marks go to lock, the
 * hash to hash; any other field is kept whole in hash. */
void shadow_split_line(const char *line, size_t len, struct shadow_entry *e);

/* What shadow_find_entry found. */
enum shadow_find {
    SHADOW_FOUND,     /* field holds the user's whole second field */
    SHADOW_NO_USER,   /* no line names the user */
    SHADOW_READ_FAIL, /* read(2) or the buffer's allocation failed: errno */
    SHADOW_FIELD_LONG /* the user's field does not fit in field_size */
};

/* Reads the password file open on fd for the first line whose name is
 * user and copies its second field whole (lock marks included) with a
 * NUL to field (field_size bytes). Lines too long to keep are skipped.
 * Every copy of file data but field is wiped, field too unless
 * SHADOW_FOUND. */
enum shadow_find shadow_find_entry(int fd, const char *user, char *field,
                                   size_t field_size);

#ifdef __cplusplus
}
#endif

#endif /* SHA1CRYPT_SHADOW_FILE_H */
