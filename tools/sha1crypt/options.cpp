// SPDX-License-Identifier: MIT
// The command line: the command table, option parsing and help, generated
// from each command's own table of options.
#include "cli.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace sha1crypt_cli {

// The order here is the order of the overall help. Lookup and help both walk this table, so a
// command left out of it can be neither run nor listed. Only addresses are stored, so it does not
// matter which file's tables are set up first.
const command_spec *const commands[] = {
    &hash_command,      &verify_command, &info_command,
    &calibrate_command, &audit_command,   &wrap_command,
};
const size_t command_count = std::size(commands);

namespace {

// Matches the full name, case included; an abbreviation gives null, which the caller reports as an
// unknown command.
const command_spec *find_command(std::string_view name)
{
    for (const command_spec *c : commands)
        if (name == c->name)
            return c;
    return nullptr;
}

// Names in the tables include their dashes, so the caller passes "--rounds", not "rounds". There
// is no prefix matching: "--round" is not found.
const option_spec *find_long(const command_spec &cmd, std::string_view name)
{
    for (size_t i = 0; i < cmd.opt_count; ++i)
        if (name == cmd.opts[i].name)
            return &cmd.opts[i];
    return nullptr;
}

// A short_name of 0 marks an option with only a long form, and such rows are skipped.
const option_spec *find_short(const command_spec &cmd, char c)
{
    for (size_t i = 0; i < cmd.opt_count; ++i)
        if (cmd.opts[i].short_name != 0 && cmd.opts[i].short_name == c)
            return &cmd.opts[i];
    return nullptr;
}

// Prints text indented by indent columns, the first line from column
// first_col on (padding up to indent).
void put_indented(const char *text, int indent, int first_col)
{
    // Text that already reaches the help column would run into the help, so the help moves to a
    // fresh line. Otherwise the gap is padded: "  --password-fd N" is 17 columns wide and gets 7
    // spaces for an indent of 24.
    if (first_col >= indent) {
        std::fputc('\n', stdout);
        first_col = 0;
    }
    std::printf("%*s", indent - first_col, "");
    // Indentation follows a newline only when more text comes after it, so a text ending in a
    // newline leaves no trailing blanks.
    for (const char *p = text; *p != '\0'; ++p) {
        std::fputc(*p, stdout);
        if (*p == '\n' && p[1] != '\0')
            std::printf("%*s", indent, "");
    }
    std::fputc('\n', stdout);
}

void print_command_help(const command_spec &cmd)
{
    std::printf("Usage: %s %s %s\n\n%s\n", progname, cmd.name, cmd.synopsis,
                with_defaults(cmd.description).c_str());
    std::fputs("Options:\n", stdout);
    for (size_t i = 0; i < cmd.opt_count; ++i) {
        const option_spec &o = cmd.opts[i];
        // snprintf cuts a longer entry to fit. The column passed to put_indented is measured on
        // this buffer, so it matches what was printed even then.
        char left[64];
        // For example, "  -j, --jobs N" takes 14 columns, leaving 10 to pad. Flags have no
        // metavar, and the space before it is dropped with it.
        if (o.short_name != 0)
            std::snprintf(left, sizeof left, "  -%c, %s%s%s", o.short_name,
                          o.name, o.metavar ? " " : "",
                          o.metavar ? o.metavar : "");
        else
            std::snprintf(left, sizeof left, "  %s%s%s", o.name,
                          o.metavar ? " " : "", o.metavar ? o.metavar : "");
        std::fputs(left, stdout);
        put_indented(with_defaults(o.help).c_str(), 24,
                     int(std::strlen(left)));
    }
    // No table has a row for --help, as parse_args handles it itself; this line is aligned by hand
    // to column 24.
    std::fputs("  -h, --help            show this help and exit\n", stdout);
}

void print_overall_help()
{
    std::printf(
        "Usage: %s COMMAND [OPTION...] [OPERAND...]\n"
        "       %s help [COMMAND]\n"
        "       %s --help | --version\n"
        "\n"
        "Hashes passwords with the $sha1$ scheme of crypt(3), verifies them\n"
        "against stored hash strings, and inspects and audits hash strings.\n"
        "A password is never an argument: it is read from the terminal with\n"
        "echo off, from standard input, a descriptor or a file.\n"
        "\n"
        "Commands, each with the options it takes:\n",
        progname, progname, progname);
    for (const command_spec *c : commands) {
        std::printf("  %-10s%s\n", c->name, c->summary);
        // Twelve spaces, the width of the two blanks and the ten-column name above, so option
        // names line up under the summary.
        std::string line = "            ";
        for (size_t i = 0; i < c->opt_count; ++i) {
            const std::string_view name = c->opts[i].name;
            // The 1 counts the space added after each name. With 68 columns used, "--rounds"
            // brings the line to 77 and stays, while "--password-fd" would make 82 and starts a
            // new line.
            if (line.size() + name.size() + 1 > 78) {
                std::printf("%s\n", line.c_str());
                line = "            ";
            }
            line += name;
            line += ' ';
        }
        // The loop prints a line only when the next name does not fit, so the last one is still
        // pending here. A command without options prints none.
        if (c->opt_count != 0)
            std::printf("%s\n", line.c_str());
    }
    std::printf(
        "\n"
        "'%s help COMMAND' or '%s COMMAND --help' describes a\n"
        "command and its options.\n"
        "\n"
        "Exit status: 0 success, match or policy met; 1 mismatch, policy not\n"
        "met or no password given; 2 usage error (unknown option, bad option\n"
        "value, wrong operands); 3 malformed hash string, input line or\n"
        "password, or a count above the ceiling; 4 system error (random\n"
        "source, terminal, I/O) or any other failure.\n",
        progname, progname);
}

} // namespace

void print_help(const command_spec *cmd)
{
    if (cmd == nullptr)
        print_overall_help();
    else
        print_command_help(*cmd);
}

// Records options as text without checking their values; the commands do that. opt ends up
// pointing into argv and operand_store, so both must outlive it, and operand_store needs room for
// every argument that may be an operand; run() gives it argc entries.
parse_result parse_args(int argc, char **argv, const command_spec *&cmd,
                        options &opt, const char **operand_store)
{
    // Null tells print_help to show the overall help, so it has to be set before the first return.
    cmd = nullptr;
    if (argc < 2) {
        usage_error(nullptr, "missing command");
        return parse_result::usage;
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h")
        return parse_result::help;
    if (first == "--version" || first == "-V")
        return parse_result::version;
    if (first == "help") {
        // The program name, "help" and one command make an argc of 3.
        if (argc > 3) {
            usage_error(nullptr, "help takes at most one COMMAND");
            return parse_result::usage;
        }
        // "help help": the overall help, which says how help is used.
        if (argc == 3 && std::string_view(argv[2]) != "help") {
            cmd = find_command(argv[2]);
            if (cmd == nullptr) {
                usage_error(nullptr, "unknown command '%s'",
                            shown(argv[2]).c_str());
                return parse_result::usage;
            }
        }
        return parse_result::help;
    }
    cmd = find_command(first);
    if (cmd == nullptr) {
        usage_error(nullptr, "unknown command '%s'", shown(argv[1]).c_str());
        return parse_result::usage;
    }

    int operands = 0;
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        const char *arg = argv[i];
        const std::string_view a = arg;
        // A lone "-" and an empty argument are operands, and operands may stand between options.
        // After "--" even "-x" is one.
        if (options_done || a.size() < 2 || a[0] != '-') {
            operand_store[operands++] = arg;
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        // Help wins as soon as it is reached, so mistakes after it go unreported while those
        // before it are reported first. cmd is set by now, which gives that command's help.
        if (a == "--help" || a == "-h")
            return parse_result::help;
        if (a == "--version" || a == "-V")
            return parse_result::version;

        const option_spec *o = nullptr;
        const char *value = nullptr;
        bool inline_value = false;
        if (a[1] == '-') {
            // "--rounds=5000" splits into "--rounds" and "5000"; with no '=' the whole argument is
            // the name. "--rounds=" gives an empty value and does not take the next argument.
            const size_t eq = a.find('=');
            o = find_long(*cmd, a.substr(0, eq));
            if (eq != std::string_view::npos) {
                value = arg + eq + 1;
                inline_value = true;
            }
        } else {
            // "-j8" gives the value "8". Flags cannot be bundled: in "-qj4" the rest counts as a
            // value for -q, which is refused below.
            o = find_short(*cmd, a[1]);
            if (a.size() > 2) {
                value = arg + 2;
                inline_value = true;
            }
        }
        if (o == nullptr) {
            // Only the name is quoted back. What follows '=' or a short letter might be a secret
            // typed by mistake, and stderr may be logged.
            std::string name(a.substr(0, a[1] == '-' ? a.find('=') : 2));
            usage_error(cmd, "unknown option '%s' for %s",
                        shown(name.c_str()).c_str(), cmd->name);
            return parse_result::usage;
        }
        if (o->flag != nullptr) {
            if (inline_value) {
                usage_error(cmd, "option '%s' takes no value", o->name);
                return parse_result::usage;
            }
            opt.*(o->flag) = true;
            continue;
        }
        if (!inline_value) {
            if (i + 1 >= argc) {
                usage_error(cmd, "option '%s' needs a value (%s)", o->name,
                            o->metavar);
                return parse_result::usage;
            }
            // The next argument is taken even when it starts with a dash, which lets "--hash-file
            // -" work; advancing i keeps the loop from parsing it again.
            value = argv[++i];
        }
        // A repeated option overwrites the earlier one: "--rounds 5 --rounds 7" leaves "7".
        opt.*(o->value) = value;
    }
    // A negative max_operands means no upper limit. Otherwise operand_store[max_operands] is the
    // first surplus operand, which is the one the messages below speak of.
    if (operands < cmd->min_operands ||
        (cmd->max_operands >= 0 && operands > cmd->max_operands)) {
        if (operands < cmd->min_operands)
            usage_error(cmd, "missing operand: %s %s", cmd->name,
                        cmd->synopsis);
        else if (find_long(*cmd, "--stdin") != nullptr)
            // The likeliest surplus operand of a command that reads a
            // password is the password itself: not repeated on stderr,
            // which may go to a log.
            usage_error(cmd,
                        "unexpected argument %d, not shown: a password is "
                        "never an argument (it is typed at the prompt, or "
                        "read with --stdin, --password-fd or "
                        "--password-file)",
                        cmd->max_operands + 1);
        else
            usage_error(cmd, "unexpected argument '%s'",
                        shown(operand_store[cmd->max_operands]).c_str());
        return parse_result::usage;
    }
    opt.operands = operand_store;
    opt.operand_count = operands;
    return parse_result::run;
}

} // namespace sha1crypt_cli
