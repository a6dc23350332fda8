// SPDX-License-Identifier: MIT
// Reading passwords: from the terminal, standard input, a descriptor or a
// file, never from the command line.
#pragma once

#include "cli.h"
#include "secret_buffer.h"

namespace sha1crypt_cli {

enum class read_result { ok, no_line, has_nul, too_long, io_error, no_memory };

// Reads one line from fd into pw: everything up to the first '\n', or to the
// end of input when there is none. The '\n' and a '\r' just before it are
// removed, nothing else. Bytes read past the line are wiped and ignored; a
// line longer than limit bytes is refused once limit + 2 bytes are read,
// and so is a line with a NUL byte unless keep_nul. Reading goes through
// read(2), not stdio, so that no copy of the password stays in a stdio
// buffer.
read_result read_line(int fd, secret_buffer &pw, size_t limit,
                      bool keep_nul = false);

// Takes got bytes just read at pw.data() + pw.size() into pw. True when they
// hold the end of the line: pw is then the line without its '\n' and a '\r'
// just before it, and the bytes past it are wiped.
bool take_read(secret_buffer &pw, size_t got);

// Checks a whole line against limit and, unless keep_nul, for NUL bytes:
// too_long or has_nul (pw wiped), else ok.
read_result check_line(secret_buffer &pw, size_t limit, bool keep_nul = false);

// Where a command's password comes from.
struct password_source {
    enum { terminal, stream } kind = terminal;
    int fd = 0;             // stream: the descriptor, or -1 for file
    const char *file = nullptr;
    const char *what = "standard input";
};

// The option rows of the password sources, shared by the commands that read
// a password.
constexpr option_spec stdin_option = {
    "--stdin", 0, nullptr, nullptr, &options::force_stdin,
    "read the password as one line of standard input\n"
    "even when it is a terminal (echo off there)"};
constexpr option_spec password_fd_option = {
    "--password-fd", 0, "N", &options::password_fd, nullptr,
    "read the password as the first line from\n"
    "descriptor N"};
constexpr option_spec password_file_option = {
    "--password-file", 0, "FILE", &options::password_file, nullptr,
    "read the password as the first line of FILE"};

// Picks the source from --stdin, --password-fd and --password-file (at most
// one of them) or else the terminal when stdin is one. Reports a usage
// error of cmd and returns exit_usage, or returns exit_ok.
int choose_password_source(const command_spec &cmd, const options &opt,
                           password_source &src);

// Reads the password. From the terminal: prompts on the controlling
// terminal (/dev/tty; stderr and standard input when there is none) and
// reads it with echo off, asking twice when confirm is set and again, up to
// three times in all, when the entries differ or are empty while
// allow_empty is not set; messages go to stderr. Elsewhere: the first line,
// refused when empty unless allow_empty. Returns an exit status; exit_ok
// when pw holds the password.
int read_password(const password_source &src, bool confirm, bool allow_empty,
                  secret_buffer &pw);

} // namespace sha1crypt_cli
