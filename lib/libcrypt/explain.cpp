// SPDX-License-Identifier: MIT
// Refusals in words. The calls that refuse decide why (the planning
// functions of crypt.h return the refusal and the numbers it cites); this
// file only words their verdict, in one sentence that every interface
// repeats, and sha1crypt_explain runs the same planning without hashing.

#include <sha1crypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "crypt.h"

using namespace sha1crypt::detail;

// What a string read as `as` is called in a sentence: the one table of
// nouns, which the interfaces read too.
extern "C" const char *sha1crypt_noun(int as) noexcept
{
    // The setting and crypt readings share one noun, since they differ in the rules applied and
    // not in what the string is. The default keeps the result non-null for a value without a case,
    // so it can go straight into a %s.
    switch (as) {
    case SHA1CRYPT_AS_SETTING:
    case SHA1CRYPT_AS_CRYPT:
        return "setting";
    case SHA1CRYPT_AS_STORED:
        return "hash string";
    case SHA1CRYPT_AS_PASSWORD:
        return "password";
    case SHA1CRYPT_AS_PARSE:
        return "setting or hash string";
    default:
        return "string";
    }
}

namespace {

// The hint of a refusal for another scheme, with its leading blank.
const char *scheme_hint(int hint) noexcept
{
    // Each hint carries its own leading blank and the default is an empty string, so word can
    // append the result with %s and get no stray blank when there is no hint.
    switch (hint) {
    case 1:
        return " (it starts with a blank before $sha1$)";
    case 2:
        return " (the prefix is written in capitals: it is $sha1$)";
    default:
        return "";
    }
}

} // namespace

namespace sha1crypt::detail {

void word(const refusal &r, int as, char *why, size_t why_size) noexcept
{
    // Callers that want only the status pass null and 0, as sha1crypt_identify does.
    if (why == nullptr || why_size == 0)
        return;
    // vsnprintf cuts the sentence to why_size and still ends it with a NUL. Arguments pass through
    // C varargs, so each one's type must match its conversion exactly: size_t for %zu, unsigned
    // long for %lu.
    auto put = [&](const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(why, why_size, fmt, ap);
        va_end(ap);
    };
    // A refusal may name a string other than the one the call was about, and its noun then wins.
    // The cases below that test as still go by the call's own reading.
    const char *what = sha1crypt_noun(r.as != 0 ? r.as : as);
    switch (r.reason) {
    case SHA1CRYPT_WHY_NONE:
        // Success also writes, leaving an empty string, so a caller's buffer never keeps an older
        // sentence.
        put("%s", "");
        break;
    case SHA1CRYPT_WHY_NULL:
        put("no %s given (a null pointer)", what);
        break;
    case SHA1CRYPT_WHY_NUL_BYTE:
        put("the %s holds a NUL byte", what);
        break;
    case SHA1CRYPT_WHY_EMPTY:
        put("an empty string, not a $sha1$ %s", what);
        break;
    case SHA1CRYPT_WHY_SCHEME:
        // Hint 1: a blank comes first, so the string does not start
        // with '$' at all.
        if ((as == SHA1CRYPT_AS_SETTING || as == SHA1CRYPT_AS_CRYPT) &&
            r.hint != 1)
            put("another scheme's setting: it starts with '$' but not "
                "with $sha1$%s",
                scheme_hint(r.hint));
        else
            put("not a $sha1$ %s: it does not start with $sha1$%s", what,
                scheme_hint(r.hint));
        break;
    case SHA1CRYPT_WHY_BARE:
        put("a bare salt, not a $sha1$ setting: a setting starts with "
            "$sha1$<count>$");
        break;
    case SHA1CRYPT_WHY_COUNT_END:
        put("the count is not followed by '$'");
        break;
    case SHA1CRYPT_WHY_COUNT_FORM:
        put("the count is not written as hashing writes it, so no password "
            "can match it");
        break;
    case SHA1CRYPT_WHY_COUNT_EMPTY:
        put("the count is empty (no digits between the '$'s), so no "
            "password can match it");
        break;
    case SHA1CRYPT_WHY_COUNT_SIGN:
        put("the count has a sign, which hashing never writes, so no "
            "password can match it");
        break;
    case SHA1CRYPT_WHY_COUNT_BLANK:
        put("the count starts with a blank, which hashing never writes, so "
            "no password can match it");
        break;
    case SHA1CRYPT_WHY_COUNT_ZEROS:
        put("the count has leading zeros, which hashing never writes, so no "
            "password can match it");
        break;
    case SHA1CRYPT_WHY_COUNT_BIG:
        put("the count is above 4294967295, the largest there is, so no "
            "password can match it");
        break;
    case SHA1CRYPT_WHY_SALT_EMPTY:
        put("the salt is empty");
        break;
    // The digits are counted again from r.count, while the total comes from the refusal. By
    // hash_length, a 64-byte salt with the count 24680 makes 6 + 5 + 1 + 64 + 1 + 28 = 105 bytes.
    case SHA1CRYPT_WHY_LENGTH:
        put("a %zu-byte salt with a %zu-digit count makes a %zu-byte hash "
            "string; at most %d",
            r.salt_len, count_digits(r.count), r.length, SHA1CRYPT_HASH_MAX);
        break;
    // Parsing cites the scan limit and not r.salt_len, while the other readings cite the salt's
    // length and the longest one a stored string may have.
    case SHA1CRYPT_WHY_SALT_LONG:
        if (as == SHA1CRYPT_AS_PARSE)
            put("a salt of more than %zu bytes", salt_scan_max);
        else
            put("a %zu-byte salt, longer than any hash string carries (at "
                "most %d)",
                r.salt_len, SHA1CRYPT_STORED_SALT_MAX);
        break;
    case SHA1CRYPT_WHY_SALT_DOLLAR:
        put("the salt holds a '$', which ends a salt: the digest would "
            "start inside it");
        break;
    case SHA1CRYPT_WHY_NO_DIGEST:
        put("a setting, not a hash string: no digest follows the salt");
        break;
    case SHA1CRYPT_WHY_DIGEST_LENGTH:
        put("the digest has %zu character%s, not %d", r.length,
            r.length == 1 ? "" : "s", SHA1CRYPT_DIGEST_CHARS);
        break;
    case SHA1CRYPT_WHY_DIGEST_CHAR:
        put("the digest has a character outside ./0-9A-Za-z");
        break;
    case SHA1CRYPT_WHY_LINE_END:
        put("the %s ends in a line break", what);
        break;
    // The casts make the arguments match %lu whatever type uint32_t is on the platform.
    case SHA1CRYPT_WHY_CEILING:
        put("the count %lu is above the ceiling of %lu",
            static_cast<unsigned long>(r.count),
            static_cast<unsigned long>(r.ceiling));
        break;
    case SHA1CRYPT_WHY_HINT:
        put("a count hint of 1 to 3 leaves no room for a draw (the least is "
            "%u)",
            SHA1CRYPT_HINT_MIN);
        break;
    case SHA1CRYPT_WHY_SALT_CHAR:
        put("the salt holds a byte outside ./0-9A-Za-z");
        break;
    case SHA1CRYPT_WHY_OUTPUT:
        put("the output buffer is too small: the result needs %zu bytes",
            r.length);
        break;
    case SHA1CRYPT_WHY_RANDOM:
        put("the operating system's random source failed");
        break;
    case SHA1CRYPT_WHY_STOPPED:
        put("stopped by the caller's progress callback");
        break;
    // SHA1CRYPT_WHY_ARGUMENT has no case of its own and is worded here, as is any reason added
    // without a case above.
    default:
        put("an argument out of its range");
        break;
    }
}

void fill_result(sha1crypt_result *res, const refusal &r, int as,
                 const char *base, const hash_plan *plan) noexcept
{
    if (res == nullptr)
        return;
    res->status = r.status;
    res->kind = sha1crypt_status_kind(r.status);
    res->reason = r.reason;
    // This is the count the refusal cites, which stays 0 for many reasons; a plan with a salt
    // replaces it below.
    res->count = r.count;
    res->ceiling = r.ceiling;
    res->salt_offset = 0;
    res->salt_len = 0;
    res->length = r.length;
    // hash_plan gives salt no default value, so a caller that passes a plan must have set salt, to
    // null if nothing was planned.
    if (plan != nullptr && plan->salt != nullptr) {
        res->count = plan->count;
        // The offset is relative to base, so the salt must lie in that same string. For
        // "$sha1$24680$abcd$" it is 6 + 5 + 1 = 12, with a length of 4. Without a base only the
        // count is reported, and both salt fields stay 0.
        if (base != nullptr && plan->salt >= base) {
            res->salt_offset = size_t(plan->salt - base);
            res->salt_len = plan->salt_len;
        }
    }
    word(r, as, res->why, sizeof res->why);
}

} // namespace sha1crypt::detail

extern "C" {

int sha1crypt_explain(const char *s, size_t len, int as, uint32_t max_count,
                      int *reason, char *why, size_t why_size) noexcept
{
    refusal r;
    hash_plan plan;
    parsed_setting st;
    // An unknown reading is refused before s is looked at.
    if (as < SHA1CRYPT_AS_SETTING || as > SHA1CRYPT_AS_CRYPT)
        r = refuse(SHA1CRYPT_WHY_ARGUMENT);
    else
        r = check_string(s, len, as);
    // Each reading plans as its call does, drawing nothing.
    if (!r.refused()) {
        switch (as) {
        case SHA1CRYPT_AS_SETTING:
            // With SIZE_MAX as the room, no hash string is too long for the output. The two false
            // arguments accept a bare setting and judge it by SHA1CRYPT_COUNT_DEFAULT instead of a
            // drawn count.
            r = plan_hash(s, SIZE_MAX, max_count, false, false, plan);
            break;
        case SHA1CRYPT_AS_STORED:
            // The empty password only fills the parameter: planning ends before any hashing, so
            // the verdict is about s.
            r = plan_verify("", s, max_count, plan);
            // The one refusal verification gives after hashing: told here
            // without it, this being no verification.
            if (!r.refused() && plan.bad_digest != 0)
                r = bad_digest_refusal(s);
            break;
        case SHA1CRYPT_AS_PARSE:
            // Only the refusal is kept; st is discarded, and max_count plays no part in this
            // reading.
            r = parse_whole(s, st);
            break;
        case SHA1CRYPT_AS_CRYPT:
            // The null draw makes plan_setting judge only. The ceiling comes from crypt_rules, so
            // max_count is not consulted here either.
            r = plan_setting(s, crypt_rules(nullptr), plan);
            break;
        default:
            break;
        }
    }
    if (reason != nullptr)
        *reason = r.reason;
    word(r, as, why, why_size);
    return r.status;
}

int sha1crypt_explain_setting(uint32_t count, unsigned flags,
                              const char *salt, size_t salt_len, int *reason,
                              char *why, size_t why_size) noexcept
{
    // No uint32_t exceeds UINT32_MAX, so the ceiling never refuses here. plan_make stops before
    // the draw and takes no output buffer, so neither a failed random source nor a short buffer is
    // reported.
    const refusal r = plan_make(count, flags, salt, salt_len, UINT32_MAX);
    if (reason != nullptr)
        *reason = r.reason;
    word(r, SHA1CRYPT_AS_SETTING, why, why_size);
    return r.status;
}

int sha1crypt_identify(const char *s, size_t len) noexcept
{
    // Reading s as a stored string makes a setting without a digest give 0, as does a digest with
    // a character outside the alphabet. The UINT32_MAX ceiling keeps a high count from changing
    // the answer.
    return sha1crypt_explain(s, len, SHA1CRYPT_AS_STORED, UINT32_MAX, nullptr,
                             nullptr, 0) == SHA1CRYPT_OK
               ? 1
               : 0;
}

} // extern "C"
