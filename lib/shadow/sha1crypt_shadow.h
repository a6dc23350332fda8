/* SPDX-License-Identifier: MIT */
/*
 * Lines of input, and password files of /etc/shadow's shape, as the
 * sha1crypt command (hash --batch, audit, verify --user) and the PAM module
 * read them: one line reader, fed by the caller or reading a descriptor,
 * each line at most a set length, and each line of a password file taken
 * apart into the account name and its hash field. Plain C, so that the PAM
 * module links it without a C++ runtime; every buffer that held input is
 * wiped before it is freed.
 */
#ifndef SHA1CRYPT_SHADOW_FILE_H
#define SHA1CRYPT_SHADOW_FILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest line kept of a password file; its lines are far shorter. */
#define SHADOW_LINE_MAX (64 * 1024)
/* The largest read(2) the reader makes from a descriptor. */
#define SHADOW_BLOCK_MAX 16384

/* Cuts input into lines as it comes, in pieces of any size. A line of more
 * than line_max bytes before its '\n' is handed out once, as too long, as
 * soon as that much of it has come (with what has come of it), and the
 * rest of it is dropped as it comes: the buffer never holds much more than
 * line_max bytes plus the last piece. */
struct shadow_reader {
    int fd;         /* read by shadow_reader_next; -1 when fed */
    size_t line_max;
    size_t block;   /* the size of each read(2) */
    char *buf;
    size_t cap;
    size_t len;     /* bytes in buf */
    size_t pos;     /* start of the first line not handed out */
    size_t scan;    /* no '\n' in [pos, scan) */
    size_t lines;   /* lines handed out, the last one's number */
    int eof;
    int skipping;   /* inside a line already handed out as too long */
    int newline;    /* the last line handed out ended with a '\n' */
};

enum shadow_read {
    SHADOW_LINE,     /* a line of at most line_max bytes */
    SHADOW_TOO_LONG, /* a longer one: its first part at least */
    SHADOW_END,
    SHADOW_ERROR,    /* read(2) or the buffer failed: errno */
    SHADOW_MORE      /* fed: no whole line until more is taken */
};

/* Sets r up to read fd (-1 for input fed with shadow_reader_space and
 * shadow_reader_take) in reads of block bytes (1 to SHADOW_BLOCK_MAX; 0
 * reads one byte at a time, more reads SHADOW_BLOCK_MAX); allocates
 * nothing. */
void shadow_reader_init(struct shadow_reader *r, int fd, size_t line_max,
                        size_t block);

/* Room for n bytes of input after what is kept; null when out of memory.
 * Lines handed out before are no longer valid. */
char *shadow_reader_space(struct shadow_reader *r, size_t n);

/* Takes got bytes just written at shadow_reader_space; 0 marks the end. */
void shadow_reader_take(struct shadow_reader *r, size_t got);

/* The next line of what was taken, without its '\n' (the last one may
 * have none), in *line and *len, valid until the next call: SHADOW_LINE,
 * SHADOW_TOO_LONG, SHADOW_MORE or, after the end, SHADOW_END. */
enum shadow_read shadow_reader_line(struct shadow_reader *r,
                                    const char **line, size_t *len);

/* shadow_reader_line, reading the descriptor for more: never SHADOW_MORE.
 * After SHADOW_ERROR, errno says why (ENOMEM when the buffer could not be
 * allocated). */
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

/* Whether the first part of a line too long to keep may be the entry of
 * user (name_len bytes): its name is user's, or it is cut before the end
 * of a name that starts as user's does. */
int shadow_long_line_names(const char *part, size_t len, const char *user,
                           size_t name_len);

/* What shadow_find_entry found. */
enum shadow_find {
    SHADOW_FOUND,      /* field holds the user's whole second field */
    SHADOW_NO_USER,    /* no line names the user */
    SHADOW_READ_FAIL,  /* read(2) or the buffer's allocation failed: errno */
    SHADOW_FIELD_LONG, /* the user's field does not fit in field_size */
    SHADOW_LINE_LONG   /* a line too long to read may be the user's */
};

/* Reads the password file open on fd, lines of at most line_max bytes, for
 * the first line whose name is user and copies its second field whole
 * (lock marks included) with a NUL to field (field_size bytes). A line too
 * long to keep that may be user's ends the search as a fault, so that a
 * later line of the same name never stands in for it; *line_no (when not
 * null) gets the number of the line found or at fault. Every copy of file
 * data but field is wiped, field too unless SHADOW_FOUND. */
enum shadow_find shadow_find_entry(int fd, const char *user, size_t line_max,
                                   char *field, size_t field_size,
                                   size_t *line_no);

#ifdef __cplusplus
}
#endif

#endif /* SHA1CRYPT_SHADOW_FILE_H */
