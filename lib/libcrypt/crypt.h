// SPDX-License-Identifier: MIT
// Private header of the password-hashing library: the primitives shared
// between its files, and the pieces of the $sha1$ scheme that the public
// API is built from. Nothing here is exported from the shared library.
#pragma once

#include <sha1crypt.h>

#include <cstddef>
#include <cstdint>

// HMAC-SHA1 (RFC 2104) of msg_len bytes at msg under key_len bytes of key,
// 20 bytes written to out. A key of length 0 is valid; out may be the same
// memory as msg.
void __hmac_sha1(const void *msg, size_t msg_len, const void *key,
                 size_t key_len, void *out) noexcept;

// Writes count characters of the crypt base-64 alphabet
// "./0-9A-Za-z" encoding value, least significant six bits first. No
// terminator is written.
void __crypt_to64(char *dst, uint32_t value, int count) noexcept;

namespace sha1crypt::detail {

inline constexpr char magic[] = SHA1CRYPT_PREFIX;
inline constexpr size_t magic_len = sizeof magic - 1;
static_assert(magic_len == SHA1CRYPT_PREFIX_LEN);

// Counts chosen for a setting that names none: 24680 minus up to 6169.
inline constexpr uint32_t default_count = 24680;
inline constexpr uint32_t default_spread = 6170;

// How far a salt is scanned when a setting is taken apart.
inline constexpr size_t salt_scan_max = 24680;

// The longest salt of a hash string that an entry point writes: 61 minus
// the count's digits, so 60 at most.
inline constexpr size_t salt_max = SHA1CRYPT_SALT_MAX;

// The longest salt of a stored string that verification reads. Version 1.0
// of the reentrant API wrote salts of up to 64 characters with any count
// (hash strings of up to 110 characters); such strings still verify, and
// needs_rehash reports them, since other systems do not read them.
inline constexpr size_t stored_salt_max = SHA1CRYPT_STORED_SALT_MAX;

// Length of the encoded digest.
inline constexpr size_t digest_chars = SHA1CRYPT_DIGEST_CHARS;

// The result and digest buffers of __crypt_sha1.
extern char passwd[SHA1CRYPT_HASH_MAX + 1];
extern uint8_t hmac_buf[20];
extern int once;

// A setting string taken apart. salt points into the setting; for a bare
// setting prefixed is false and count is 0.
struct parsed_setting {
    bool prefixed;
    uint32_t count;
    const char *salt;
    size_t salt_len;
};

// Takes a setting or hash string apart. Returns false when it is malformed:
// prefixed, but the count is not followed by '$'.
bool parse_setting(const char *s, parsed_setting &out) noexcept;

// Reads a count at p as strtoul would in base 10, but into 32 bits: blanks,
// an optional sign, digits; magnitudes above 4294967295 give 4294967295 and
// a '-' negates modulo 2^32. *end is set where reading stopped (p itself
// when there are no digits).
uint32_t read_count(const char *p, const char **end) noexcept;

// Number of decimal digits of count.
size_t count_digits(uint32_t count) noexcept;

// Writes count in plain decimal at p, without a terminator; returns the end.
char *put_count(char *p, uint32_t count) noexcept;

// Length of the hash string for a count and a salt length, without the NUL.
inline size_t hash_length(uint32_t count, size_t salt_len) noexcept
{
    return magic_len + count_digits(count) + 1 + salt_len + 1 + digest_chars;
}

// The HMAC message of the chain's first iteration, salt, prefix and count,
// written to msg (message_max bytes); returns its length. Verification
// reads the longer salts of stored strings too.
inline constexpr size_t message_max = stored_salt_max + magic_len + 10;
size_t put_message(char *msg, uint32_t count, const char *salt,
                   size_t salt_len) noexcept;

// Writes the hash string of count, salt and the chain's digest md, and its
// NUL, to out, which must have room for hash_length(count, salt_len) + 1
// bytes.
void put_hash(char *out, uint32_t count, const char *salt, size_t salt_len,
              const uint8_t md[20]) noexcept;

// A caller's progress callback and its argument; a null fn is never called.
struct progress {
    sha1crypt_progress_fn fn = nullptr;
    void *arg = nullptr;

    // True when the caller asks to stop.
    bool stop() const noexcept { return fn != nullptr && fn(arg) != 0; }
};

// Writes the hash string of pw (pl bytes) under count and salt, and its NUL,
// to out, which must have room for hash_length(count, salt_len) + 1 bytes.
// md is the digest buffer, zero on return. pw and salt may overlap out: both
// are read before out is written. Requires salt_len <= stored_salt_max.
// With a callback, the chain runs in steps of SHA1CRYPT_PROGRESS_STEP
// iterations, the callback asked before the first; false when it stops the
// chain, out then unwritten.
bool write_hash(const char *pw, size_t pl, uint32_t count, const char *salt,
                size_t salt_len, char *out, uint8_t md[20],
                const progress &pg = {}) noexcept;

// 0 when the n bytes at a and b are equal, 1 when not, found without an
// early exit or a branch on the bytes: the time depends on n only. The
// result is made opaque to the compiler, so that a caller turning it into a
// status does not branch on it either.
inline unsigned differ_ct(const char *a, const char *b, size_t n) noexcept
{
    unsigned diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    // Keep the compiler from turning the loop into a branching memcmp.
    __asm__("" : "+r"(diff));
    unsigned r = (diff + 0xff) >> 8; // diff is below 256
    __asm__("" : "+r"(r));
    return r;
}

// Supplies the count for a bare setting; returns a SHA1CRYPT_ status.
using count_source = int (*)(uint32_t &count) noexcept;

// A call's verdict before it is worded: the status it returns, the
// SHA1CRYPT_WHY_ reason, and the numbers its sentence cites. The planning
// functions below return one, so that the call that refuses knows why and
// sha1crypt_explain only words it.
struct refusal {
    int status = SHA1CRYPT_OK;
    int reason = SHA1CRYPT_WHY_NONE;
    uint32_t count = 0;   // LENGTH, CEILING
    uint32_t ceiling = 0; // CEILING
    size_t salt_len = 0;  // LENGTH, SALT_LONG: the salt's whole length
    size_t length = 0;    // LENGTH, DIGEST_LENGTH, OUTPUT
    // What the string is, when the refusal names another than the call's
    // own (a SHA1CRYPT_AS_ value; 0: the call's).
    int as = 0;
    // For SCHEME: 1 when the string starts with a blank, 2 when its prefix
    // is written in capitals.
    int hint = 0;

    bool refused() const noexcept { return status != SHA1CRYPT_OK; }
};

inline refusal refuse(int reason, int status = SHA1CRYPT_EINVAL) noexcept
{
    refusal r;
    r.reason = reason;
    r.status = status;
    return r;
}

// The knobs of a call, read from the caller's sha1crypt_options or the
// defaults of SHA1CRYPT_OPTIONS_INIT.
struct call_options {
    uint32_t max_count = SHA1CRYPT_VERIFY_MAX_DEFAULT;
    unsigned flags = 0;
    progress pg;
    uint32_t count = 0;
    const char *salt = nullptr;
    size_t salt_len = 0;
};

// Reads opt into o: null means the defaults; a size smaller than this
// version's struct, bytes past it that are not zero (a later version's
// fields) and unknown flags are refused (ARGUMENT).
refusal read_options(const sha1crypt_options *opt, call_options &o) noexcept;

// The refusal of a null string, or of one holding a NUL byte before len
// (SHA1CRYPT_NUL_TERMINATED: none is looked for); as names the string.
refusal check_string(const char *s, size_t len, int as) noexcept;

// What the hasher settles about a setting before it hashes: the count
// (drawn, for a bare setting) and the salt within the setting.
struct hash_plan {
    uint32_t count;
    const char *salt;
    size_t salt_len;
    // For a verification: 1 when a stored digest character is outside the
    // crypt alphabet, found without a branch on it; 0 otherwise.
    unsigned bad_digest = 0;
    // The password's length; SHA1CRYPT_NUL_TERMINATED: its NUL ends it.
    size_t pl = SHA1CRYPT_NUL_TERMINATED;

    // Length of the hash string, without the NUL.
    size_t len() const noexcept { return hash_length(count, salt_len); }
};

// Writes the hash string of pw under plan, and its NUL, to out (room for
// plan.len() + 1 bytes), as write_hash does, then wipes the stack that the
// chain used. md is the digest buffer, zero on return. False when the
// callback stopped the chain.
bool hash_planned(const char *pw, const hash_plan &plan, char *out,
                  uint8_t md[20], const progress &pg = {}) noexcept;

// The limits a setting is planned under.
struct setting_rules {
    count_source draw;  // null: judge only, a bare setting planned with
                        // draw_max as its count
    uint32_t draw_max;  // the highest count draw gives
    size_t max_len;     // the longest hash string
    size_t out_size;    // the room for it, NUL included
    uint32_t max_count; // the ceiling, for the longest count
};

// The checks and the draw of a hash under setting, before hashing: refused are a
// malformed setting (COUNT_END), one whose hash string would be longer
// than max_len (LENGTH; for a bare one, with draw_max), one that does not
// fit out_size (OUTPUT, SHA1CRYPT_ERANGE), one whose count (draw_max for
// a bare one) is above the ceiling (CEILING, SHA1CRYPT_ELIMIT), all before
// the draw, and a failed draw.
refusal plan_setting(const char *setting, const setting_rules &rules,
                     hash_plan &plan) noexcept;

// __crypt_sha1's rules for a setting: its five-digit draw, its 97-byte
// buffer, no ceiling. draw null: judged only, as sha1crypt_explain does.
setting_rules crypt_rules(count_source draw) noexcept;

// The reentrant entry points split where the batch calls share them: what
// sha1crypt_hash_r and sha1crypt_verify check and settle about one job
// before they hash, and what they make of the digest afterwards. Every
// refusal of those calls lives in the plan functions, so that a batch job
// gets exactly the status of the single call, and the explanation of a
// refusal is the refusal itself.

// The failure token sha1crypt_hash_r writes for setting: "*0", or "*1" when
// the setting starts with "*0". Chosen before out is written, as out may
// be the setting's own memory.
const char *failure_token(const char *setting) noexcept;

// Writes token (3 bytes with its NUL) to out when it fits, an empty string
// when out_size is 1 or 2, nothing when out is null or out_size 0.
void write_failure(char *out, size_t out_size, const char *token) noexcept;

// The rules of the reentrant API for a setting, beyond plan_setting's:
// refused are one that starts with '$' but not with "$sha1$" (another
// scheme's setting, whose salt would read as empty), a bare one when
// prefixed_only, and one whose salt is empty. Malformed settings pass
// (plan_setting refuses those).
refusal check_setting(const char *setting, bool prefixed_only) noexcept;

// sha1crypt_hash_max's checks of a setting (check_setting, then
// plan_setting with hash strings of at most SHA1CRYPT_HASH_MAX characters,
// out_size bytes of room and the ceiling max_count), and the count drawn
// for a bare one from the OS random source for SHA1CRYPT_COUNT_DEFAULT
// (draw false: not drawn, the plan's count then SHA1CRYPT_COUNT_DEFAULT).
refusal plan_hash(const char *setting, size_t out_size, uint32_t max_count,
                  bool prefixed_only, bool draw, hash_plan &plan) noexcept;

// sha1crypt_hash_r's checks of its arguments, then plan_hash with no
// ceiling.
refusal plan_hash_r(const char *pw, const char *setting, const char *out,
                    size_t out_size, hash_plan &plan) noexcept;

// sha1crypt_verify_max's checks (parse_stored, then the ceiling max_count):
// the plan of recomputing stored, or the refusal, all before any hashing.
refusal plan_verify(const char *pw, const char *stored, uint32_t max_count,
                    hash_plan &plan) noexcept;

// sha1crypt_verify's answer for res, the hash string recomputed under plan:
// SHA1CRYPT_OK when it equals stored, SHA1CRYPT_MISMATCH when not, and
// SHA1CRYPT_EINVAL when the stored digest holds a character outside the
// alphabet; found without a branch on the stored digest or on res (their
// lengths are public).
int compare_hash(const char *res, const hash_plan &plan,
                 const char *stored) noexcept;

// A stored hash string as verification takes it apart: prefixed and well
// formed, its count canonical (written as put_count writes it), a salt of
// at most stored_salt_max characters, '$', then exactly 28 characters and
// the end. The refusal when it is not. Whether the 28 characters are all
// of the crypt alphabet is found without a branch on them and left in
// *bad_digest (1 when one is not, 0 when all are), for the caller to fold
// into its result without branching either; the string's length is public.
refusal parse_stored(const char *stored, parsed_setting &st,
                     unsigned *bad_digest) noexcept;

// The refusal of a stored string whose digest holds a character outside
// the alphabet, once that is known (after hashing, for a verification): a
// line break at its end is told as such.
refusal bad_digest_refusal(const char *stored) noexcept;

// The verdict of a verification whose chain has run, from compare_hash's
// status (or SHA1CRYPT_ECANCELED).
refusal after_hashing(int status, const char *stored) noexcept;

// A prefixed setting or hash string taken apart as sha1crypt_parse takes
// it, its salt read to its end: a salt longer than the hasher scans would
// be reported cut short, and what follows it taken for the digest, so it
// is refused (SALT_LONG), as are an empty string, another scheme's and one
// whose count is not followed by '$'.
refusal parse_whole(const char *s, parsed_setting &st) noexcept;

// The refusal of a count not written as put_count writes it, naming the
// fault (COUNT_EMPTY, _SIGN, _BLANK, _ZEROS, _BIG); none for a canonical
// count. s is the prefixed setting that parse_setting took apart into st.
refusal count_fault(const char *s, const parsed_setting &st) noexcept;

// True when the count of the prefixed setting s, which parse_setting has
// taken apart into st, is written as put_count writes it: plain decimal, no
// blank, sign or leading zero, and no saturated magnitude.
bool canonical_count(const char *s, const parsed_setting &st) noexcept;

// sha1crypt_make_setting's refusals of its arguments, before it draws: a
// flag it does not know, a hint of 1 to 3, an empty or foreign salt, a
// hash string longer than SHA1CRYPT_HASH_MAX (for a hint, with its own
// digits; for 0, with SHA1CRYPT_COUNT_DEFAULT's), a count above max_count.
refusal plan_make(uint32_t count, unsigned flags, const char *salt,
                  size_t salt_len, uint32_t max_count) noexcept;

// Makes the setting of plan_make's arguments into out (out_size bytes):
// SHA1CRYPT_OK, or the refusal (OUTPUT, RANDOM, or plan_make's).
refusal make_setting(uint32_t count, unsigned flags, const char *salt,
                     size_t salt_len, uint32_t max_count, char *out,
                     size_t out_size) noexcept;

// Writes the sentence for r, a refusal of a string read as `as`, to why
// (truncated to why_size bytes; nothing when why is null or why_size 0).
void word(const refusal &r, int as, char *why, size_t why_size) noexcept;

// Fills res (when not null) with the verdict r of a string read as `as`:
// its status, kind, reason and sentence, and, from plan (when not null),
// the count and the salt's place in base.
void fill_result(sha1crypt_result *res, const refusal &r, int as,
                 const char *base, const hash_plan *plan) noexcept;

// Fills n bytes from the OS random source (getrandom). False on failure.
bool os_random(void *buf, size_t n) noexcept;

// A count for hint as __crypt_sha1_iterations chooses it, drawn without
// bias from the OS random source. Hints 1 to 3 give SHA1CRYPT_EINVAL.
int os_random_count(uint32_t hint, uint32_t &count) noexcept;

} // namespace sha1crypt::detail
