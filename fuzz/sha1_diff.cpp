// SPDX-License-Identifier: MIT
// Fuzz target: every SHA-1 implementation of this CPU against the portable
// one, and the portable one against OpenSSL, on the same random input.
//
// Input: one byte of key length, one of chain count (0 to 63), two of split
// point, 60 of chaining values (a start for the compression function, inner
// and outer pad states for the chain; missing bytes read as zero), then the
// key and the message. Key and
// message sit in heap blocks of exactly their size.
//
// Checked for each implementation: compression of the message's whole
// blocks from an arbitrary chaining value; SHA-1 of the message, in one
// update and split in two; HMAC-SHA1 of the message; the HMAC chain, from
// the key's pad states and from arbitrary ones; and the chain equal to the
// HMAC applied that many times; for an implementation that runs several
// chains at once (a batch plan's lanes), each width from one to all its
// lanes filled, every lane from pad states and a digest of its own, against
// the portable chain. OpenSSL checks SHA-1 and HMAC-SHA1 of the
// message on the portable code; the chain follows from HMAC by that last
// check, so it is not run through OpenSSL's far slower one-shot HMAC.

#ifndef FUZZ_NO_OPENSSL // a cross build without OpenSSL skips the reference
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "hmac_sha1.h"
#include "sha1_paths.h"

using namespace sha1crypt::detail;

namespace {

// Reads the input front to back; bytes past its end read as zero.
struct reader {
    const uint8_t *p;
    size_t n;

    uint8_t byte()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    uint32_t word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | byte();
        return w;
    }
    // The next len bytes (fewer at the end) in a block of exactly that size.
    std::unique_ptr<uint8_t[]> take(size_t &len)
    {
        if (len > n)
            len = n;
        std::unique_ptr<uint8_t[]> b(new uint8_t[len]);
        if (len > 0)
            std::memcpy(b.get(), p, len);
        p += len;
        n -= len;
        return b;
    }
};

struct result {
    uint32_t compressed[5];
    uint8_t digest[20];
    uint8_t split_digest[20];
    uint8_t mac[20];
    uint8_t chained[20];
    uint8_t state_chained[20];

    bool operator==(const result &) const = default;
};

struct input {
    size_t key_len, msg_len, split;
    uint32_t chain_n;
    uint32_t st[5], ist[5], ost[5];
    const uint8_t *key, *msg;
};

result run(const sha1_impl &impl, const input &in)
{
    result r{};
    std::memcpy(r.compressed, in.st, sizeof r.compressed);
    impl.compress(r.compressed, in.msg, in.msg_len / sha1_block_size);

    {
        sha1_ctx ctx(impl);
        ctx.update(in.msg, in.msg_len);
        ctx.final(r.digest);
    }
    {
        sha1_ctx ctx(impl);
        ctx.update(in.msg, in.split);
        ctx.update(in.msg + in.split, in.msg_len - in.split);
        ctx.final(r.split_digest);
    }

    const hmac_sha1_key key(in.key, in.key_len, impl);
    key.mac(in.msg, in.msg_len, r.mac);
    std::memcpy(r.chained, r.mac, 20);
    key.chain(r.chained, in.chain_n);

    // The chain is the HMAC applied n more times.
    uint8_t step[20];
    std::memcpy(step, r.mac, 20);
    for (uint32_t i = 0; i < in.chain_n; ++i)
        key.mac(step, 20, step);
    FUZZ_CHECK(std::memcmp(step, r.chained, 20) == 0);

    std::memcpy(r.state_chained, r.mac, 20);
    impl.chain(in.ist, in.ost, r.state_chained, in.chain_n);
    return r;
}

// The widest plan's lanes (sha1_impl::chain_lanes).
constexpr size_t lanes_max = sha1_lanes_max;

// impl's chains at once against the portable single chain: lane j starts
// from the input's pad states and the HMAC of the message, each word and
// byte changed by j so that no two lanes agree. The width is the input's
// chain count modulo the lanes, plus one, so that partly filled plans are
// reached as well as full ones.
void check_lanes(const sha1_impl &impl, const input &in, const result &r)
{
    if (impl.chain_multi == nullptr)
        return;
    FUZZ_CHECK(impl.chain_lanes <= lanes_max);
    const size_t k = 1 + in.chain_n % impl.chain_lanes;
    uint32_t ist[lanes_max][5], ost[lanes_max][5];
    uint8_t md[lanes_max][20], want[20];
    for (size_t j = 0; j < k; ++j) {
        for (int i = 0; i < 5; ++i) {
            ist[j][i] = in.ist[i] ^ uint32_t(j * 0x9e3779b9u);
            ost[j][i] = in.ost[i] + uint32_t(j);
        }
        for (int i = 0; i < 20; ++i)
            md[j][i] = uint8_t(r.mac[i] ^ j);
    }
    impl.chain_multi(ist, ost, md, k, in.chain_n);
    for (size_t j = 0; j < k; ++j) {
        for (int i = 0; i < 20; ++i)
            want[i] = uint8_t(r.mac[i] ^ j);
        hmac_chain_portable(ist[j], ost[j], want, in.chain_n);
        FUZZ_CHECK(std::memcmp(want, md[j], 20) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader rd{data, size};
    input in{};
    in.key_len = rd.byte();
    in.chain_n = rd.byte() & 63;
    const uint16_t split = uint16_t(rd.byte() << 8 | rd.byte());
    for (auto *v : {in.st, in.ist, in.ost})
        for (int i = 0; i < 5; ++i)
            v[i] = rd.word();
    const auto key = rd.take(in.key_len);
    in.msg_len = rd.n;
    const auto msg = rd.take(in.msg_len);
    in.key = key.get();
    in.msg = msg.get();
    in.split = in.msg_len == 0 ? 0 : split % (in.msg_len + 1);

    const result want = run(sha1_portable, in);
    FUZZ_CHECK(std::memcmp(want.digest, want.split_digest, 20) == 0);

#ifndef FUZZ_NO_OPENSSL
    // OpenSSL as an independent reference for the portable code.
    uint8_t ref[20];
    SHA1(in.msg, in.msg_len, ref);
    FUZZ_CHECK(std::memcmp(ref, want.digest, 20) == 0);
    unsigned int ref_len = 0;
    HMAC(EVP_sha1(), in.key, int(in.key_len), in.msg, in.msg_len, ref,
         &ref_len);
    FUZZ_CHECK(ref_len == 20 && std::memcmp(ref, want.mac, 20) == 0);
#endif

    fuzz_paths::run_each(
        [&](const sha1_impl &impl) {
            FUZZ_CHECK(run(impl, in) == want);
            check_lanes(impl, in, want);
        },
        true);
    return 0;
}
