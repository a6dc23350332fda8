// SPDX-License-Identifier: MIT
// The stored hash string of verify and info: an operand, or the first line
// of a file (--hash-file), which keeps it out of the process list.
#pragma once

#include <string>

#include "cli.h"

namespace sha1crypt_cli {

// Takes the HASH operand or reads --hash-file ("-": standard input, which
// stdin_taken says the password needs). Returns an exit status.
int get_stored(const command_spec &cmd, const options &opt, bool stdin_taken,
               std::string &stored);

// The count of a "$sha1$" string as it is written there, quoted for a
// message.
std::string written_count(const char *s);

} // namespace sha1crypt_cli
