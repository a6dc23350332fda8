// SPDX-License-Identifier: MIT
// What every command of the sha1crypt tool shares: exit statuses, messages,
// the options record and the command table.
#pragma once

#include <sha1crypt.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sha1crypt_cli {

constexpr const char *progname = "sha1crypt";

// Exit statuses, as documented in sha1crypt(1).
enum : int {
    exit_ok = 0,        // success, match, policy met
    exit_negative = 1,  // mismatch, policy not met, no password given
    exit_usage = 2,     // unknown option, bad option value, operand count
    exit_malformed = 3, // refused hash string, input line or password
    exit_system = 4,    // random source, terminal, I/O, memory, the rest
};

// The exit status for a status of the library, chosen by its kind so that
// a status this version does not know still gets one: a refused string or
// a count above the ceiling exit_malformed, a mismatch exit_negative, and
// a failed system, a stop or anything else exit_system.
int exit_for(int status);

// The library's sentence for why the len bytes at s (NUL-terminated at
// s[len]) are refused when read as `as` (SHA1CRYPT_AS_...) under the
// ceiling max_count; status, when not null, gets the refusing status.
std::string explained(const char *s, size_t len, int as, uint32_t max_count,
                      int *status = nullptr);

// The most a password may hold, in bytes; a longer one is refused before
// more of it is read.
constexpr size_t password_max = 64u << 20;

// Every option of every command. A command's table names the members it
// uses; values are kept as given and checked by the command.
struct options {
    const char *rounds = nullptr;
    const char *rounds_hint = nullptr;
    const char *time_ms = nullptr;
    const char *salt = nullptr;
    const char *salt_size = nullptr;
    const char *jobs = nullptr;
    const char *max_rounds = nullptr;
    const char *min_rounds = nullptr;
    const char *min_salt_size = nullptr;
    const char *hash_file = nullptr;
    const char *password_fd = nullptr;
    const char *password_file = nullptr;
    const char *user = nullptr;
    const char *argon2_memory = nullptr;
    const char *argon2_passes = nullptr;
    bool force_stdin = false;
    bool allow_empty = false;
    bool batch = false;
    bool no_max_rounds = false;
    bool quiet = false;
    bool json = false;

    // Operands, in order.
    const char *const *operands = nullptr;
    int operand_count = 0;
};

struct option_spec {
    const char *name;      // "--rounds"
    char short_name;       // 'q', or 0
    const char *metavar;   // "N" for an option with a value, null for a flag
    const char *options::*value;
    bool options::*flag;
    const char *help;      // lines separated by '\n'
};

struct command_spec {
    const char *name;
    const char *synopsis;    // after "sha1crypt NAME "
    const char *summary;     // one line for the command list
    const char *description; // paragraphs for "help NAME"
    const option_spec *opts;
    size_t opt_count;
    int min_operands;
    int max_operands;        // -1: any number
    int (*run)(const options &);
};

extern const command_spec hash_command;
extern const command_spec verify_command;
extern const command_spec info_command;
extern const command_spec calibrate_command;
extern const command_spec audit_command;
extern const command_spec wrap_command;

// Every command, in the order the help lists them.
extern const command_spec *const commands[];
extern const size_t command_count;

// What the command line asks for.
enum class parse_result { run, help, version, usage };

// Takes the command line apart into cmd and opt: a command, then options
// ("--name value", "--name=value", "-x value") and operands in any order,
// the last of a repeated option winning and "--" ending the options. Values
// are checked by the command. operand_store keeps the operands' pointers.
parse_result parse_args(int argc, char **argv, const command_spec *&cmd,
                        options &opt, const char **operand_store);

// Prints the help of cmd, or the overall help when cmd is null.
void print_help(const command_spec *cmd);

// text with each {name} of a default replaced by the library's value, so
// that help texts never restate a number: {count_default},
// {count_default_min}, {ceiling}, {advised_min}, {hint_min}, {salt_max},
// {salt_default}, {stored_salt_max}, {hash_max}, {salt_room} (the salt and
// count digits a hash string has room for) and {salt_at_default} (the
// longest salt with a count of the default's digits).
std::string with_defaults(const char *text);

// Writes "sha1crypt: " and the message to stderr, then a newline.
__attribute__((format(printf, 1, 2))) void complain(const char *fmt, ...);
__attribute__((format(printf, 1, 0))) void vcomplain(const char *fmt,
                                                     va_list ap);

// Reports a usage error for cmd (null: the command line as a whole) and
// points at its help. Returns exit_usage.
__attribute__((format(printf, 2, 3))) int usage_error(const command_spec *cmd,
                                                      const char *fmt, ...);

// A value from the command line or from input, made fit to quote in a
// message: bytes outside printable ASCII escaped as \xHH, and cut with "..."
// past a readable length.
std::string shown(const char *s, size_t max_chars = 40);
std::string shown(const char *s, size_t n, size_t max_chars);

// Reads a plain decimal number from min to max: digits only, no sign, no
// blanks, so that "0x10", " 5" or "-1" never pass for a count. A bad value
// is reported as a usage error of cmd.
bool read_number(const command_spec &cmd, const char *name, const char *s,
                 unsigned long long min, unsigned long long max,
                 unsigned long long &value);

// Reads the policy options of info and audit, --min-rounds (0 to
// 4294967295) and --min-salt-size (0 to the longest salt), into min_rounds
// and min_salt, which keep their values when an option is not given. False
// after reporting a bad value as a usage error of cmd.
bool read_policy(const command_spec &cmd, const options &opt,
                 unsigned long long &min_rounds, unsigned long long &min_salt);

// The number of decimal digits of n.
int decimal_digits(uint32_t n);

// Writes a result line to stdout. Write failures are caught when stdout is
// flushed and closed at the end.
void put_line(const char *s);

} // namespace sha1crypt_cli
