/* SPDX-License-Identifier: MIT */
/*
 * The test build of the addon (sha1crypt_counted.node): every call the
 * addon's own code makes into the library goes through a counter. Its
 * sources are compiled with counted.h included first, which renames each
 * of the library's exported functions (libsha1crypt.map) to
 * counted_<name>; the entry points here count the call and jump on to the
 * library's own function, the arguments untouched. libraryCalls() gives
 * the counts by name since its last call, and starts them again.
 * x86-64 only: a test build, which .ci/node.sh runs.
 */
#include <node_api.h>

#include <stdint.h>

#include "counted_list.h"

#if !defined(__x86_64__)
#error "the counted test build is for x86-64"
#endif

#define COUNTER(name) uint64_t counted_n_##name __attribute__((visibility("hidden")));
SHA1CRYPT_COUNTED(COUNTER)

/* counted_<name>: counts the call, then jumps to the library's <name>. */
#define ENTRY(name)                                                           \
    __asm__(".text\n"                                                         \
            ".globl counted_" #name "\n"                                      \
            ".hidden counted_" #name "\n"                                     \
            ".type counted_" #name ", @function\n"                            \
            "counted_" #name ":\n"                                            \
            "\tlock incq counted_n_" #name "(%rip)\n"                         \
            "\tjmp " #name "\n");
SHA1CRYPT_COUNTED(ENTRY)

#define ROW(name) {#name, &counted_n_##name},
static const struct {
    const char *name;
    uint64_t *n;
} counters[] = {SHA1CRYPT_COUNTED(ROW)};

napi_value counted_library_calls(napi_env env, napi_callback_info info);

/* libraryCalls(): { name: calls } of the functions called since the last
 * libraryCalls(), and the counts back to 0. */
napi_value counted_library_calls(napi_env env, napi_callback_info info)
{
    (void)info;
    napi_value r, v;
    if (napi_create_object(env, &r) != napi_ok)
        return NULL;
    for (size_t i = 0; i < sizeof counters / sizeof counters[0]; ++i) {
        const uint64_t n = __atomic_exchange_n(counters[i].n, 0, __ATOMIC_RELAXED);
        if (n == 0)
            continue;
        if (napi_create_double(env, (double)n, &v) != napi_ok ||
            napi_set_named_property(env, r, counters[i].name, v) != napi_ok)
            return NULL;
    }
    return r;
}
