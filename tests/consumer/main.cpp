// SPDX-License-Identifier: MIT
#include <sha1crypt.hpp>

#include <iostream>

// Exits 0 only if the C++ interface reproduces a known hash and verifies another.
int main()
{
    const std::string h = sha1crypt::hash("password", "$sha1$24680$abcd$");
    // The hash made without a setting is checked by verification alone.
    if (h != "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC" ||
        !sha1crypt::verify("password", sha1crypt::hash("password"))) {
        std::cerr << "consumer_cpp: wrong result " << h << '\n';
        return 1;
    }
    std::cout << "consumer_cpp: ok\n";
    return 0;
}
