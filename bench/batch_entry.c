/* SPDX-License-Identifier: MIT */
/* The batch call of a module linked from the static archive, exported as
 * bench_hash_batch: bench/batch_builds.sh links it as the Python, Node.js,
 * PostgreSQL and PAM modules link the archive (its symbols kept local), so
 * that sha1crypt_batch_bench can load the module and time the archive's
 * code where such a module puts it. */
#include <sha1crypt.h>

__attribute__((visibility("default"))) int
bench_hash_batch(sha1crypt_hash_job *jobs, size_t n)
{
    return sha1crypt_hash_batch(jobs, n);
}
