// SPDX-License-Identifier: MIT
// Eight HMAC-SHA1 chains at once with AVX2 (sha1_x86_lanes.h), for batches
// on CPUs without the SHA extensions.
//
// Only the function below is compiled for AVX2; it is called only after
// CPUID has shown it (and the OS's support for the YMM state). It ends
// with vzeroall: vzeroupper, the compiler's on return, would leave the low
// halves of the registers, digests among them.

#include "sha1.h"

#include <immintrin.h>

#include "sha1_x86_lanes.h"
#include "wipe.h"

namespace sha1crypt::detail {

static_assert(sha1_x86_avx2.chain_lanes <= sha1_lanes_max);

using namespace avx2_lanes;

// The pad states and digests in lanes, and whatever the compiler spills of
// them, are key material: the lanes and registers are cleared here, the
// spills by the batch caller's wipe of the stack below it.
SHA1_AVX2_TARGET void hmac_chain_multi_avx2(const uint32_t ist[][5],
                                            const uint32_t ost[][5],
                                            uint8_t md[][20], size_t k,
                                            uint32_t n) noexcept
{
    if (n == 0 || k == 0)
        return;
    lane_state ls;
    load_lanes(ls, ist, ost, md, k);
    do {
        chain_compress(ls.inner, ls.d, ls.d);
        chain_compress(ls.outer, ls.d, ls.d);
    } while (--n > 0);
    store_lanes(ls, md, k);
    wipe(&ls, sizeof ls);
    _mm256_zeroall();
}

} // namespace sha1crypt::detail
