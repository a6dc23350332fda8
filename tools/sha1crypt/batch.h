// SPDX-License-Identifier: MIT
// sha1crypt hash --batch: name:password lines in, name:hash lines out.
#pragma once

#include "cli.h"
#include "settings.h"

namespace sha1crypt_cli {

// Hashes every name:password line of standard input under a new setting of
// plan, on --jobs threads, writing name:hash lines in input order, whole
// lines only. Memory stays bounded however long the input is. Returns
// exit_ok, exit_malformed when a line was skipped or failed, exit_system on
// a read or write error or when the random source failed, 128 plus the
// signal's number when SIGINT, SIGTERM or SIGHUP stopped it.
int run_batch(const command_spec &cmd, const options &opt,
              const setting_plan &plan);

// The CPUs this process may run on: all online ones unless taskset or a
// cpuset restricts it. The default of --jobs.
unsigned usable_cpus();

} // namespace sha1crypt_cli
