// SPDX-License-Identifier: MIT
// The Argon2id calls of sha1crypt_argon2.h: wrapping stored $sha1$ strings,
// verifying the three kinds of stored string, and upgrading to plain
// Argon2id at a sign-in. Argon2id itself is libsodium's; built without it
// (no SHA1CRYPT_HAVE_SODIUM), the calls read every string and verify
// $sha1$ ones, and give SHA1CRYPT_ENOARGON2 for the rest.

#include <sha1crypt_argon2.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(SHA1CRYPT_HAVE_SODIUM)
#include <sodium.h>
#endif

#include "chain_digest.h"
#include "crypt.h"
#include "phc.h"
#include "wipe.h"

using namespace sha1crypt::detail;
using namespace sha1crypt::argon2;

namespace {

// The options with every default filled in.
struct policy {
    uint32_t m, t;         // new strings, and the upgrade threshold
    uint32_t max_m, max_t; // ceiling on stored strings
    uint32_t max_count;    // ceiling on stored $sha1$ counts
    progress pg;
};

void clear(sha1crypt_argon2_result *res) noexcept
{
    std::memset(res, 0, sizeof *res);
}

// Records the verdict in res and returns its status.
__attribute__((format(printf, 4, 5))) int
decide(sha1crypt_argon2_result *res, int status, int reason, const char *fmt,
       ...) noexcept
{
    res->status = status;
    res->kind = sha1crypt_status_kind(status);
    res->reason = reason;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(res->why, sizeof res->why, fmt, ap);
    va_end(ap);
    return status;
}

// Records a refusal of the $sha1$ core, in its words, and returns its
// status.
int say(sha1crypt_argon2_result *res, const refusal &r,
        int as = SHA1CRYPT_AS_STORED) noexcept
{
    res->status = r.status;
    res->kind = sha1crypt_status_kind(r.status);
    res->reason = r.reason;
    word(r, as, res->why, sizeof res->why);
    return r.status;
}

int no_argon2(sha1crypt_argon2_result *res) noexcept
{
    return decide(res, SHA1CRYPT_ENOARGON2, SHA1CRYPT_WHY_NO_ARGON2, "%s",
                  "this sha1crypt was built without Argon2id (libsodium): "
                  "only $sha1$ strings are read");
}

int resolve(const sha1crypt_argon2_options *opt, policy &pol,
            sha1crypt_argon2_result *res) noexcept
{
    const sha1crypt_argon2_options defaults = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    const sha1crypt_argon2_options &o = opt != nullptr ? *opt : defaults;
    if (o.size < sizeof o)
        return decide(res, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGUMENT,
                      "the options' size, %zu, is below this version's %zu",
                      o.size, sizeof o);
    // Bytes of a later version's fields: this one cannot honour them.
    const auto *extra = reinterpret_cast<const unsigned char *>(&o) + sizeof o;
    for (size_t i = 0; i < o.size - sizeof o; ++i)
        if (extra[i] != 0)
            return decide(res, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGUMENT, "%s",
                          "the options hold fields this version does not "
                          "know");
    if (o.flags != 0)
        return decide(res, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGUMENT, "%s",
                      "the options hold flags this version does not know");
    const auto or_default = [](uint32_t v, uint32_t d) { return v != 0 ? v : d; };
    pol.m = or_default(o.m_cost, SHA1CRYPT_ARGON2_M_DEFAULT);
    pol.t = or_default(o.t_cost, SHA1CRYPT_ARGON2_T_DEFAULT);
    pol.max_m = or_default(o.max_m_cost, SHA1CRYPT_ARGON2_M_MAX_DEFAULT);
    pol.max_t = or_default(o.max_t_cost, SHA1CRYPT_ARGON2_T_MAX_DEFAULT);
    pol.max_count = o.max_count;
    pol.pg = {o.progress, o.progress_arg};
    // New strings must be ones that the same options verify.
    if (pol.m < SHA1CRYPT_ARGON2_M_MIN || pol.m > pol.max_m)
        return decide(res, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGUMENT,
                      "an Argon2id memory of %lu KiB for new strings is "
                      "outside %u to the ceiling of %lu KiB",
                      static_cast<unsigned long>(pol.m), SHA1CRYPT_ARGON2_M_MIN,
                      static_cast<unsigned long>(pol.max_m));
    if (pol.t > pol.max_t)
        return decide(res, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGUMENT,
                      "%lu Argon2id passes for new strings are above the "
                      "ceiling of %lu",
                      static_cast<unsigned long>(pol.t),
                      static_cast<unsigned long>(pol.max_t));
    return SHA1CRYPT_OK;
}

// A stored string as the calls read it before any hashing.
struct reading {
    int scheme = SHA1CRYPT_SCHEME_NONE;
    phc_string phc;     // wrapped and $argon2id$
    hash_plan plan{};   // $sha1$ and wrapped: the chain to run
};

bool starts(const char *s, const char *prefix) noexcept
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

#if defined(SHA1CRYPT_HAVE_SODIUM)
// The password's length: pw_len as given, or up to its NUL.
size_t password_length(const char *pw, size_t pw_len) noexcept
{
    return pw_len == SHA1CRYPT_NUL_TERMINATED ? std::strlen(pw) : pw_len;
}
#endif

// Reads stored (len bytes, or to its NUL) as every call does before
// hashing: SHA1CRYPT_OK and r, or the refusal recorded in res. A $sha1$
// string's digest characters are left to the comparison, as
// sha1crypt_verify leaves them, unless strict (sha1crypt_inspect, wrap).
int read_stored(const char *stored, size_t len, const policy &pol,
                bool strict, reading &r,
                sha1crypt_argon2_result *res) noexcept
{
    if (const refusal c = check_string(stored, len, SHA1CRYPT_AS_STORED);
        c.refused())
        return say(res, c);
    // $sha1$ strings, and those of no scheme read here, are judged and
    // worded by sha1crypt_explain, so that every interface refuses them
    // in the same words as before.
    if (!starts(stored, wrapped_prefix) && !starts(stored, argon2id_prefix)) {
        refusal c = plan_verify("", stored, pol.max_count, r.plan);
        // Nothing is hashed here: a digest character outside the alphabet
        // is told at once when strict, and otherwise left to the
        // comparison, as sha1crypt_verify_ex leaves it.
        if (!c.refused() && strict && r.plan.bad_digest != 0)
            c = bad_digest_refusal(stored);
        if (c.refused())
            return say(res, c);
        r.scheme = SHA1CRYPT_SCHEME_SHA1;
        return SHA1CRYPT_OK;
    }
    const size_t n = std::strlen(stored);
    if (stored[n - 1] == '\n' || stored[n - 1] == '\r')
        return decide(res, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_LINE_END, "%s",
                      "the hash string ends in a line break");
    if (const char *what = parse(stored, r.phc); what != nullptr)
        return decide(res, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_ARGON2_FORM, "%s",
                      what);
    r.scheme = r.phc.wrapped ? SHA1CRYPT_SCHEME_WRAPPED
                             : SHA1CRYPT_SCHEME_ARGON2ID;
    // The parameters are public: judged before anything is allocated.
    if (r.phc.m > pol.max_m)
        return decide(res, SHA1CRYPT_ELIMIT, SHA1CRYPT_WHY_ARGON2_CEILING,
                      "the Argon2id memory of %lu KiB is above the ceiling "
                      "of %lu KiB",
                      static_cast<unsigned long>(r.phc.m),
                      static_cast<unsigned long>(pol.max_m));
    if (r.phc.t > pol.max_t)
        return decide(res, SHA1CRYPT_ELIMIT, SHA1CRYPT_WHY_ARGON2_CEILING,
                      "the Argon2id passes, %lu, are above the ceiling of %lu",
                      static_cast<unsigned long>(r.phc.t),
                      static_cast<unsigned long>(pol.max_t));
    if (r.phc.wrapped) {
        if (r.phc.count > pol.max_count) {
            refusal c = refuse(SHA1CRYPT_WHY_CEILING, SHA1CRYPT_ELIMIT);
            c.count = r.phc.count;
            c.ceiling = pol.max_count;
            return say(res, c);
        }
        r.plan = {r.phc.count, reinterpret_cast<const char *>(r.phc.sha1_salt),
                  r.phc.sha1_salt_len};
    }
    return SHA1CRYPT_OK;
}

// True when a matching stored string is to be replaced by a new one.
bool wants_upgrade(const reading &r, const policy &pol) noexcept
{
    return r.scheme != SHA1CRYPT_SCHEME_ARGON2ID || r.phc.m < pol.m ||
           r.phc.t < pol.t;
}

#if defined(SHA1CRYPT_HAVE_SODIUM)

bool sodium_ready() noexcept
{
    // Thread-safe, and cheap after the first call; picks libsodium's
    // fastest Argon2 code for this CPU.
    return sodium_init() >= 0;
}

int out_of_memory(sha1crypt_argon2_result *res, uint32_t m) noexcept
{
    return decide(res, SHA1CRYPT_ENOMEM, SHA1CRYPT_WHY_NOMEM,
                  "the %lu KiB of memory Argon2id needs could not be "
                  "allocated",
                  static_cast<unsigned long>(m));
}

// Verifies the pl bytes at pw (a password, or a wrapped string's inner
// digest) against the Argon2id of r, rebuilt from the fields read, so that
// libsodium sees exactly the parameters the ceiling was judged on.
int argon2_verify(const reading &r, const void *pw, size_t pl,
                  sha1crypt_argon2_result *res) noexcept
{
    char str[SHA1CRYPT_ARGON2_OUTPUT_SIZE];
    char *p = put_argon2id_head(str, r.phc.m, r.phc.t, r.phc.p);
    std::memcpy(p, r.phc.salt, r.phc.salt_chars);
    p += r.phc.salt_chars;
    *p++ = '$';
    std::memcpy(p, r.phc.tag, r.phc.tag_chars);
    p[r.phc.tag_chars] = '\0';
    errno = 0;
    const int rc = crypto_pwhash_argon2id_str_verify(
        str, static_cast<const char *>(pw), pl);
    const int err = errno;
    // libsodium's frames held BLAKE2b states of the password or digest.
    wipe_stack();
    if (rc == 0)
        return decide(res, SHA1CRYPT_OK, SHA1CRYPT_WHY_NONE, "%s", "");
    // libsodium says a mismatch with EINVAL; malloc's failure is ENOMEM.
    if (err == ENOMEM)
        return out_of_memory(res, r.phc.m);
    return decide(res, SHA1CRYPT_MISMATCH, SHA1CRYPT_WHY_NONE, "%s", "");
}

// Writes a new Argon2id string of the pl bytes at pw under m and t, with
// tag_len bytes of tag, to out: "$argon2id$v=19$m=,t=,p=1$<salt>$<tag>",
// or for a wrapped string the prefix and parameters given in head.
// The salt is drawn from the OS random source (libsodium's own would end
// the process if its source failed).
int argon2_new(const void *pw, size_t pl, uint32_t m, uint32_t t,
               const char *head, size_t head_len, char *out,
               sha1crypt_argon2_result *res) noexcept
{
    uint8_t salt[SHA1CRYPT_ARGON2_SALT_BYTES];
    if (!os_random(salt, sizeof salt))
        return decide(res, SHA1CRYPT_ERANDOM, SHA1CRYPT_WHY_RANDOM, "%s",
                      "the operating system's random source failed");
    wiped<uint8_t[SHA1CRYPT_ARGON2_TAG_BYTES]> tag;
    errno = 0;
    const int rc = crypto_pwhash(tag.v, sizeof tag.v,
                                 static_cast<const char *>(pw), pl, salt, t,
                                 size_t(m) * 1024,
                                 crypto_pwhash_ALG_ARGON2ID13);
    // libsodium's frames held BLAKE2b states of the password or digest.
    wipe_stack();
    if (rc != 0)
        return out_of_memory(res, m);
    std::memcpy(out, head, head_len);
    char *p = b64_put(out + head_len, salt, sizeof salt);
    *p++ = '$';
    p = b64_put(p, tag.v, sizeof tag.v);
    *p = '\0';
    return SHA1CRYPT_OK;
}

#endif

// The verdict on a $sha1$ string whose recomputed string res_str is
// compared with stored: a match, a mismatch, or the bad digest character
// found without a branch on it.
int sha1_verdict(int status, const char *stored,
                 sha1crypt_argon2_result *res) noexcept
{
    return say(res, after_hashing(status, stored));
}

int stopped(sha1crypt_argon2_result *res) noexcept
{
    return say(res, refuse(SHA1CRYPT_WHY_STOPPED, SHA1CRYPT_ECANCELED));
}

// sha1crypt_verify_any, its reading r of stored already made.
int verify_read(const char *pw, size_t pw_len, const char *stored,
                const reading &r, const policy &pol,
                sha1crypt_argon2_result *res) noexcept
{
    if (const refusal c = check_string(pw, pw_len, SHA1CRYPT_AS_PASSWORD);
        c.refused())
        return say(res, c);
    if (r.scheme == SHA1CRYPT_SCHEME_SHA1) {
        // The $sha1$ core's own verdict call decides and words it.
        sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;
        o.max_count = pol.max_count;
        o.progress = pol.pg.fn;
        o.progress_arg = pol.pg.arg;
        sha1crypt_result v;
        const int rc = sha1crypt_verify_ex(pw, pw_len, stored,
                                           SHA1CRYPT_NUL_TERMINATED, &o, &v);
        res->status = rc;
        res->kind = v.kind;
        res->reason = v.reason;
        std::memcpy(res->why, v.why, sizeof res->why);
        return rc;
    }
#if defined(SHA1CRYPT_HAVE_SODIUM)
    if (!sodium_ready())
        return no_argon2(res);
    const size_t pl = password_length(pw, pw_len);
    if (r.scheme == SHA1CRYPT_SCHEME_ARGON2ID)
        return pol.pg.stop() ? stopped(res) : argon2_verify(r, pw, pl, res);
    wiped<uint8_t[20]> md;
    if (!chain_digest(pw, pl, r.plan.count, r.plan.salt,
                      r.plan.salt_len, md.v, pol.pg) ||
        pol.pg.stop())
        return stopped(res);
    return argon2_verify(r, md.v, sizeof md.v, res);
#else
    return no_argon2(res);
#endif
}

} // namespace

extern "C" {

int sha1crypt_argon2_available(void) noexcept
{
#if defined(SHA1CRYPT_HAVE_SODIUM)
    return sodium_ready() ? 1 : 0;
#else
    return 0;
#endif
}

int sha1crypt_inspect_any(const char *stored, size_t len,
                          const sha1crypt_argon2_options *opt,
                          sha1crypt_argon2_result *res) noexcept
{
    sha1crypt_argon2_result scratch;
    if (res == nullptr)
        res = &scratch;
    clear(res);
    policy pol;
    reading r;
    if (const int rc = resolve(opt, pol, res); rc != SHA1CRYPT_OK)
        return rc;
    if (const int rc = read_stored(stored, len, pol, true, r, res);
        rc != SHA1CRYPT_OK)
        return rc;
    res->scheme = r.scheme;
    res->upgrade = wants_upgrade(r, pol) ? 1 : 0;
    return decide(res, SHA1CRYPT_OK, SHA1CRYPT_WHY_NONE, "%s", "");
}

int sha1crypt_wrap(const char *stored, size_t stored_len,
                   const sha1crypt_argon2_options *opt,
                   sha1crypt_argon2_result *res) noexcept
{
    sha1crypt_argon2_result scratch;
    if (res == nullptr)
        res = &scratch;
    clear(res);
    policy pol;
    if (const int rc = resolve(opt, pol, res); rc != SHA1CRYPT_OK)
        return rc;
#if defined(SHA1CRYPT_HAVE_SODIUM)
    if (!sodium_ready())
        return no_argon2(res);
    // Wrapping computes nothing from the stored count: no ceiling.
    pol.max_count = UINT32_MAX;
    reading r;
    if (const int rc = read_stored(stored, stored_len, pol, true, r, res);
        rc != SHA1CRYPT_OK)
        return rc;
    res->scheme = r.scheme;
    if (r.scheme != SHA1CRYPT_SCHEME_SHA1)
        return decide(res, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_SCHEME, "%s",
                      r.scheme == SHA1CRYPT_SCHEME_WRAPPED
                          ? "already wrapped: only $sha1$ strings are wrapped"
                          : "an $argon2id$ string: only $sha1$ strings are "
                            "wrapped");
    wiped<uint8_t[20]> md;
    const char *digest = r.plan.salt + r.plan.salt_len + 1;
    if (!read_digest(digest, md.v))
        return decide(res, SHA1CRYPT_EINVAL, SHA1CRYPT_WHY_DIGEST_FORM, "%s",
                      "the digest is one that no chain gives (its last "
                      "character does not repeat the first byte), so no "
                      "password matches it");
    // "$sha1-argon2id$v=19$m=,t=,p=1,c=,s=<salt>$": at most 15 + 5 + 38
    // + 12 + 2 + 86 + 1 characters.
    char head[SHA1CRYPT_ARGON2_OUTPUT_SIZE];
    int n = std::snprintf(head, sizeof head,
                          "%sv=19$m=%lu,t=%lu,p=1,c=%lu,s=", wrapped_prefix,
                          static_cast<unsigned long>(pol.m),
                          static_cast<unsigned long>(pol.t),
                          static_cast<unsigned long>(r.plan.count));
    char *p = b64_put(head + n, reinterpret_cast<const uint8_t *>(r.plan.salt),
                      r.plan.salt_len);
    *p++ = '$';
    if (const int rc = argon2_new(md.v, sizeof md.v, pol.m, pol.t, head,
                                  size_t(p - head), res->out, res);
        rc != SHA1CRYPT_OK)
        return rc;
    return decide(res, SHA1CRYPT_OK, SHA1CRYPT_WHY_NONE, "%s", "");
#else
    (void)stored;
    (void)stored_len;
    return no_argon2(res);
#endif
}

int sha1crypt_verify_any(const char *pw, size_t pw_len, const char *stored,
                         size_t stored_len,
                         const sha1crypt_argon2_options *opt,
                         sha1crypt_argon2_result *res) noexcept
{
    sha1crypt_argon2_result scratch;
    if (res == nullptr)
        res = &scratch;
    clear(res);
    policy pol;
    reading r;
    if (const int rc = resolve(opt, pol, res); rc != SHA1CRYPT_OK)
        return rc;
    if (const int rc = read_stored(stored, stored_len, pol, false, r, res);
        rc != SHA1CRYPT_OK)
        return rc;
    res->scheme = r.scheme;
    return verify_read(pw, pw_len, stored, r, pol, res);
}

int sha1crypt_verify_and_upgrade(const char *pw, size_t pw_len,
                                 const char *stored, size_t stored_len,
                                 const sha1crypt_argon2_options *opt,
                                 sha1crypt_argon2_result *res) noexcept
{
    sha1crypt_argon2_result scratch;
    if (res == nullptr)
        res = &scratch;
    clear(res);
    policy pol;
    if (const int rc = resolve(opt, pol, res); rc != SHA1CRYPT_OK)
        return rc;
#if defined(SHA1CRYPT_HAVE_SODIUM)
    if (!sodium_ready())
        return no_argon2(res);
    reading r;
    if (const int rc = read_stored(stored, stored_len, pol, false, r, res);
        rc != SHA1CRYPT_OK)
        return rc;
    res->scheme = r.scheme;
    if (const int rc = verify_read(pw, pw_len, stored, r, pol, res);
        rc != SHA1CRYPT_OK || !wants_upgrade(r, pol))
        return rc;
    char head[64];
    const char *end = put_argon2id_head(head, pol.m, pol.t, 1);
    // A match stays a match when the new string cannot be made: the
    // reason and sentence say why there is none.
    if (argon2_new(pw, password_length(pw, pw_len), pol.m, pol.t, head,
                   size_t(end - head), res->out, res) != SHA1CRYPT_OK) {
        res->out[0] = '\0';
        res->status = SHA1CRYPT_OK;
        res->kind = SHA1CRYPT_KIND_OK;
        return SHA1CRYPT_OK;
    }
    res->upgrade = 1;
    return SHA1CRYPT_OK;
#else
    (void)pw;
    (void)pw_len;
    (void)stored;
    (void)stored_len;
    return no_argon2(res);
#endif
}

int sha1crypt_verify_any_batch(sha1crypt_any_job *jobs, size_t n,
                               const sha1crypt_argon2_options *opt) noexcept
{
    if (jobs == nullptr && n != 0)
        return SHA1CRYPT_EINVAL;
    sha1crypt_argon2_result res;
    clear(&res);
    policy pol;
    if (resolve(opt, pol, &res) != SHA1CRYPT_OK)
        return SHA1CRYPT_EINVAL;
    // A job's verdict: its status and reason, and the whole result where
    // the caller asked for it.
    const auto record = [](sha1crypt_any_job &job,
                           const sha1crypt_argon2_result &v) noexcept {
        job.status = v.status;
        job.reason = v.reason;
        if (job.result != nullptr)
            *job.result = v;
    };
    // Chunks of jobs: every chain of a chunk in the lanes at once, then
    // each job's comparison or Argon2id.
    constexpr size_t chunk = 64;
    bool stop = false;
    for (size_t base = 0; base < n; base += chunk) {
        const size_t k = n - base < chunk ? n - base : chunk;
        reading r[chunk];
        bool ready[chunk];
        wiped<uint8_t[chunk][20]> md;
        digest_job dj[chunk];
        size_t chains = 0;
        size_t job_chain[chunk];
        for (size_t i = 0; i < k; ++i) {
            sha1crypt_any_job &job = jobs[base + i];
            clear(&res);
            job_chain[i] = SIZE_MAX;
            int rc = read_stored(job.stored, job.stored_len, pol, false, r[i],
                                 &res);
            if (rc == SHA1CRYPT_OK) {
                res.scheme = r[i].scheme;
                if (const refusal c =
                        check_string(job.pw, job.pw_len, SHA1CRYPT_AS_PASSWORD);
                    c.refused())
                    rc = say(&res, c);
            }
#if !defined(SHA1CRYPT_HAVE_SODIUM)
            if (rc == SHA1CRYPT_OK && r[i].scheme != SHA1CRYPT_SCHEME_SHA1)
                rc = no_argon2(&res);
#endif
            ready[i] = rc == SHA1CRYPT_OK;
            if (!ready[i]) {
                record(job, res);
                continue;
            }
            if (r[i].scheme == SHA1CRYPT_SCHEME_ARGON2ID)
                continue;
            job_chain[i] = chains;
            r[i].plan.pl = job.pw_len;
            dj[chains] = {job.pw, r[i].plan, md.v[chains], false};
            ++chains;
        }
        if (!stop)
            stop = !chain_digest_batch(dj, chains, pol.pg);
        for (size_t i = 0; i < k; ++i) {
            sha1crypt_any_job &job = jobs[base + i];
            if (!ready[i])
                continue;
            clear(&res);
            res.scheme = r[i].scheme;
            const size_t c = job_chain[i];
            if (stop && (c == SIZE_MAX || !dj[c].done ||
                         r[i].scheme != SHA1CRYPT_SCHEME_SHA1)) {
                stopped(&res);
            } else if (r[i].scheme == SHA1CRYPT_SCHEME_SHA1) {
                char str[SHA1CRYPT_OUTPUT_SIZE];
                put_hash(str, r[i].plan.count, r[i].plan.salt,
                         r[i].plan.salt_len, md.v[c]);
                sha1_verdict(compare_hash(str, r[i].plan, job.stored),
                             job.stored, &res);
                wipe(str, sizeof str);
            } else {
#if defined(SHA1CRYPT_HAVE_SODIUM)
                if (pol.pg.stop()) {
                    stop = true;
                    stopped(&res);
                } else if (!sodium_ready()) {
                    no_argon2(&res);
                } else if (r[i].scheme == SHA1CRYPT_SCHEME_ARGON2ID) {
                    argon2_verify(r[i], job.pw,
                                  password_length(job.pw, job.pw_len), &res);
                } else {
                    argon2_verify(r[i], md.v[c], 20, &res);
                }
#endif
            }
            record(job, res);
        }
    }
    return stop ? SHA1CRYPT_ECANCELED : SHA1CRYPT_OK;
}

} // extern "C"
