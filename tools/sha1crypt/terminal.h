// SPDX-License-Identifier: MIT
// The terminal while a password is typed: echo off, job control, signals.
#pragma once

#include "password.h"

namespace sha1crypt_cli {

// Reads a line from the terminal fd with echo off into pw, at most limit
// bytes. With a prompt, what was typed ahead is dropped and the prompt
// written to prompt_fd (the terminal itself, or stderr when there is no
// controlling terminal); without one (--stdin) typed-ahead input is the
// line and prompt_fd is not used.
//
// The terminal is put back as it was before the process stops or ends:
// Ctrl-Z (or a read or a setting from the background) restores it, stops
// the process, and once continued turns echo off again and asks anew; an
// ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) restores it and then
// takes its course. Signals the caller ignored (nohup, trap '' INT) stay
// ignored.
read_result read_from_terminal(int fd, int prompt_fd, const char *prompt,
                               secret_buffer &pw, size_t limit);

} // namespace sha1crypt_cli
