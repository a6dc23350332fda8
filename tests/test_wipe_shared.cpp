// SPDX-License-Identifier: MIT
// Secrets do not outlive a call into the shared library as it is shipped:
// the public entry points, on the SHA-1 implementation the library picks,
// leave nothing derived from the password on the caller's stack or in the
// library's static storage (secret_scan.h says how it is searched).

#include <gtest/gtest.h>

#include <sha1crypt.h>
#include <sha1crypt.hpp>

#include <string>

#include "secret_scan.h"

using namespace secret_scan;

namespace {

TEST(wiped_after_shared, public_entry_points)
{
    bytes stack(256 * 1024);
    for (const std::string pw :
         {"Tr0ub4dor&3",
          "a password long enough to be hashed before it becomes the key, "
          "past one block"}) {
        const needles n = secrets_of(pw, "NaCl", 3);
        // The first call of each entry point is inside the scanned thread:
        // a symbol the library bound lazily would leave the resolver's
        // register save area behind.
        run_on_stack(stack, [&] {
            char out[SHA1CRYPT_OUTPUT_SIZE];
            ASSERT_NE(__crypt_sha1(pw.c_str(), "$sha1$3$NaCl$"), nullptr);
            ASSERT_EQ(sha1crypt_hash_r(pw.c_str(), "$sha1$3$NaCl$", out,
                                       sizeof out),
                      SHA1CRYPT_OK);
            ASSERT_EQ(sha1crypt_verify(pw.c_str(), out), SHA1CRYPT_OK);
            ASSERT_TRUE(sha1crypt::verify(pw, out));
        });
        EXPECT_EQ(n.find_in(stack.data(), stack.size()), "")
            << "password of " << pw.size() << " bytes";
        bool saw_library = false;
        for (const auto &[p, size] : library_static_storage()) {
            EXPECT_EQ(n.find_in(p, size), "")
                << "static storage, password of " << pw.size() << " bytes";
            saw_library = true;
        }
        EXPECT_TRUE(saw_library);
    }
}

} // namespace
