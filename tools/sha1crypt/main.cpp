// SPDX-License-Identifier: MIT
// sha1crypt: hash, verify, inspect and audit $sha1$ password hashes from
// the shell.
//
// The password never comes from the command line, where other users can
// read it in the process table: it is read from the terminal with echo off,
// or as one line from standard input, a descriptor or a file. It is held in
// buffers of our own that are wiped whenever they grow and before the
// program ends. Results go to standard output; prompts, progress and errors
// to standard error.
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

using namespace sha1crypt_cli;

namespace {

int run(int argc, char **argv)
{
    options opt;
    const command_spec *cmd = nullptr;
    std::vector<const char *> operands(size_t(argc > 0 ? argc : 1));
    switch (parse_args(argc, argv, cmd, opt, operands.data())) {
    case parse_result::help:
        print_help(cmd);
        return exit_ok;
    case parse_result::version:
        std::printf("%s %s\n", progname, SHA1CRYPT_VERSION);
        return exit_ok;
    case parse_result::usage:
        return exit_usage;
    case parse_result::run:
        break;
    }
    try {
        return cmd->run(opt);
    } catch (const std::bad_alloc &) {
        complain("out of memory");
    } catch (const std::exception &e) {
        complain("%s", e.what());
    }
    return exit_system;
}

} // namespace

int main(int argc, char **argv)
{
    // Passwords are in memory while the program runs, and a signal such as
    // SIGQUIT at the second prompt ends it with the first entry unwiped: no
    // core dump may take them to disk. Nor may another process of the same
    // user read them while it runs: not dumpable, the process cannot be
    // attached with ptrace nor its /proc/PID/mem read without
    // CAP_SYS_PTRACE.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    int status = run(argc, argv);
    // Results are only delivered once stdout has taken them: a full disk or
    // a closed descriptor must not pass for success.
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int flush_errno = errno;
    if (std::fclose(stdout) != 0 || !flushed) {
        if (status != exit_system && status != exit_usage) {
            complain("cannot write to standard output: %s",
                     std::strerror(flushed ? errno : flush_errno));
            status = exit_system;
        }
    }
    return status;
}
