// SPDX-License-Identifier: MIT
// Runs a fuzz target over saved inputs without libFuzzer, so that the test
// suite replays the committed corpus with any compiler. Each argument is a
// file or a directory of files; every input is copied into a heap buffer of
// exactly its size, as libFuzzer does, so that a sanitizer sees overreads.
// A differential target (FUZZ_DIFFERENTIAL) then says which SHA-1 paths and
// batch plans it ran, and fails when no input reached them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "sha1_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

namespace {

bool run_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // new[] of 0 bytes still gives a distinct pointer that may not be read.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto &e : fs::directory_iterator(argv[i], ec))
                if (e.is_regular_file())
                    inputs.push_back(e.path());
        } else {
            inputs.emplace_back(argv[i]);
        }
        if (ec) {
            std::fprintf(stderr, "cannot list %s: %s\n", argv[i],
                         ec.message().c_str());
            return 2;
        }
    }
    // An empty corpus would pass without testing anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s file-or-directory...\n", argv[0]);
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto &p : inputs) {
        if (!run_file(p))
            return 2;
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    fuzz_paths::report(stdout);
#ifdef FUZZ_DIFFERENTIAL
    if (fuzz_paths::ran().inputs == 0) {
        std::fprintf(stderr, "no input reached the SHA-1 paths\n");
        return 1;
    }
#endif
    return 0;
}
