// SPDX-License-Identifier: MIT
// Fuzz target: sha1crypt_hash_batch and sha1crypt_verify_batch against the
// single calls, job by job.
//
// Input: up to 48 jobs, each a setting, a NUL, a password, a NUL, then two
// bytes: the output size (0 to 255) and flags (bit 0: a null password,
// bit 1: a null setting, bit 2: a null output, bit 3: the setting placed in
// the output buffer itself when it fits), as in hash_r.cpp. Missing fields
// are empty or zero.
//
// Every job runs from identical buffers alone through sha1crypt_hash_r,
// and in one batch on each SHA-1 path and batch plan of this CPU, each
// forced in turn (sha1_paths.h: the portable chains one at a time, AVX2's
// lanes, SHA-NI chains beside AVX2 lanes, ...), whichever the library
// would pick. Status and the whole buffer, canary included, must be the
// same. The same pairs (and each password beside the hash string it gave)
// are then verified in one batch on each and alone.
//
// Counts are capped as in the other targets: a count above 64 is rewritten
// in place, and a setting without the prefix is given "$sha1$1$" in front,
// since a bare setting's count is drawn anew (and for the default cost) by
// each call.

#include <sha1crypt.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "setting_model.h"
#include "sha1_paths.h"

using namespace fuzz_model;

namespace {

constexpr size_t max_jobs = 48;
constexpr size_t canary_len = 32;
constexpr char canary = char(0xa5);

struct job_input {
    std::string setting, pw;
    size_t out_size = 0;
    bool null_pw = false, null_setting = false, null_out = false,
         in_place = false;
};

// The buffers of one run of a job: the password, the setting and the
// output, each in a heap block of its exact size.
struct job_buffers {
    std::unique_ptr<char[]> pw, setting, out;

    explicit job_buffers(const job_input &in)
        : pw(exact_copy(in.pw)), setting(exact_copy(in.setting)),
          out(new char[in.out_size + canary_len])
    {
        std::memset(out.get(), canary, in.out_size + canary_len);
        if (in.in_place)
            std::memcpy(out.get(), setting.get(), in.setting.size() + 1);
    }
    const char *pw_arg(const job_input &in) const
    {
        return in.null_pw ? nullptr : pw.get();
    }
    const char *setting_arg(const job_input &in) const
    {
        return in.null_setting ? nullptr
               : in.in_place   ? out.get()
                               : setting.get();
    }
    char *out_arg(const job_input &in) const
    {
        return in.null_out ? nullptr : out.get();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fields in{{reinterpret_cast<const char *>(data), size}};
    std::vector<job_input> inputs;
    while (!in.rest.empty() && inputs.size() < max_jobs) {
        job_input j;
        j.setting = in.next();
        j.pw = in.next();
        const std::string_view params = in.rest.substr(0, 2);
        in.rest.remove_prefix(params.size());
        j.out_size = params.size() > 0 ? uint8_t(params[0]) : 0;
        const uint8_t flags = params.size() > 1 ? uint8_t(params[1]) : 0;
        j.null_pw = flags & 1;
        j.null_setting = flags & 2;
        j.null_out = flags & 4;

        reading r = read(j.setting);
        if (!r.prefixed) {
            j.setting.insert(0, "$sha1$1$");
            r = read(j.setting);
        }
        if (!r.malformed && r.count > count_cap)
            cap_count(j.setting, r);
        j.in_place = (flags & 8) && j.setting.size() < j.out_size;
        inputs.push_back(std::move(j));
    }
    const size_t n = inputs.size();

    std::vector<job_buffers> single;
    std::vector<int> status(n);
    std::vector<std::string> hashes(n);
    for (size_t i = 0; i < n; ++i) {
        const job_input &j = inputs[i];
        const job_buffers &s = single.emplace_back(j);
        status[i] = sha1crypt_hash_r(s.pw_arg(j), s.setting_arg(j),
                                     s.out_arg(j), j.out_size);
        if (status[i] == SHA1CRYPT_OK)
            hashes[i] = s.out.get();
    }

    // Each setting as a stored string, and each password with the hash
    // string it gave: matches, mismatches and refusals.
    std::vector<sha1crypt_verify_job> vjobs;
    for (size_t i = 0; i < n; ++i) {
        const job_input &j = inputs[i];
        vjobs.push_back({single[i].pw_arg(j),
                         j.null_setting ? nullptr : single[i].setting.get(),
                         12345});
        if (!hashes[i].empty())
            vjobs.push_back({single[i].pw.get(), hashes[i].c_str(), 12345});
    }
    std::vector<int> vstatus;
    for (const auto &v : vjobs)
        vstatus.push_back(sha1crypt_verify(v.pw, v.stored));

    fuzz_paths::run_each(
        [&](const fuzz_paths::sha1_impl &) {
            std::vector<job_buffers> batch;
            std::vector<sha1crypt_hash_job> jobs;
            for (const job_input &j : inputs) {
                const job_buffers &b = batch.emplace_back(j);
                jobs.push_back({b.pw_arg(j), b.setting_arg(j), b.out_arg(j),
                                j.out_size, 12345});
            }
            FUZZ_CHECK(sha1crypt_hash_batch(n == 0 ? nullptr : jobs.data(),
                                            n) == SHA1CRYPT_OK);
            for (size_t i = 0; i < n; ++i) {
                FUZZ_CHECK(jobs[i].status == status[i]);
                FUZZ_CHECK(std::memcmp(batch[i].out.get(),
                                       single[i].out.get(),
                                       inputs[i].out_size + canary_len) == 0);
            }
            for (auto &v : vjobs)
                v.status = 12345;
            FUZZ_CHECK(sha1crypt_verify_batch(vjobs.empty() ? nullptr
                                                            : vjobs.data(),
                                              vjobs.size()) == SHA1CRYPT_OK);
            for (size_t i = 0; i < vjobs.size(); ++i)
                FUZZ_CHECK(vjobs[i].status == vstatus[i]);
        },
        true);
    return 0;
}
