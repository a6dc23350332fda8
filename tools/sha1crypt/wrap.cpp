// SPDX-License-Identifier: MIT
// sha1crypt wrap: every $sha1$ hash of a password file, or of name:hash
// lines on standard input, wrapped in Argon2id without any password, out as
// name:hash records for chpasswd -e or an SQL update.
//
// The input is read in chunks of lines; the $sha1$ entries of a chunk are
// wrapped by --jobs processes at once (one Argon2id each, which is all the
// work), then written in input order, whole records only, before the next
// chunk is read. A chunk holds many entries per worker, so that the
// workers waiting at its end cost little. The input is never written to.
#include <sha1crypt_argon2.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch.h"
#include "batch_output.h"
#include "batch_progress.h"
#include "batch_signals.h"
#include "shadow_file.h"

namespace sha1crypt_cli {

namespace {

// Entries per worker in a chunk: the workers idle at a chunk's end for
// under one entry's time each, 1/64 of the chunk at most.
constexpr size_t entries_per_job = 64;

// One $sha1$ entry to wrap: its line, name, lock marks and hash.
struct wrap_item {
    size_t line_no;
    std::string name;
    std::string lock;
    std::string hash;
    sha1crypt_argon2_result res;
    bool done = false;
};

// The lines of a regular file, for the progress line's estimate (0: not
// known).
size_t count_lines(const char *path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    struct stat st {};
    size_t lines = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        fd_line_reader r(fd);
        std::string_view text;
        for (fd_line_reader::result got; (got = r.next(text)) != fd_line_reader::end &&
                                         got != fd_line_reader::error;)
            ++lines;
    }
    close(fd);
    return lines;
}

class wrapper {
public:
    wrapper(const sha1crypt_argon2_options &o, unsigned jobs, reporter &rep)
        : o_(o), jobs_(jobs), rep_(rep)
    {
    }

    int run(int fd)
    {
        fd_line_reader lines(fd);
        std::vector<wrap_item> items;
        const size_t chunk = entries_per_job * jobs_;
        size_t line_no = 0;
        bool eof = false;
        while (!eof) {
            items.clear();
            while (items.size() < chunk) {
                if (caught_signal.load() != 0)
                    return stopped(line_no + 1);
                std::string_view text;
                const fd_line_reader::result r = lines.next(text);
                if (r == fd_line_reader::end) {
                    eof = true;
                    break;
                }
                if (r == fd_line_reader::error) {
                    const int err = errno;
                    // What was read so far is wrapped and written first.
                    if (const int rc = wrap_and_write(items); rc != exit_ok)
                        return rc;
                    rep_.line_error("cannot read the input: %s; stopped "
                                    "after %zu line%s; resume from line %zu",
                                    std::strerror(err), line_no,
                                    line_no == 1 ? "" : "s", line_no + 1);
                    return exit_system;
                }
                ++line_no;
                last_line_ = line_no;
                if (r == fd_line_reader::too_long) {
                    rep_.line_error("line %zu: longer than %zu bytes; skipped",
                                    line_no, shadow_line_max);
                    ++failed_;
                    continue;
                }
                const shadow_entry e = split_shadow_line(text);
                // Only $sha1$ hashes are wrapped: other schemes, wrapped
                // and Argon2id entries, locks and placeholders stay as
                // they are, and are not written.
                if (e.kind != shadow_entry::entry ||
                    !e.hash.starts_with(SHA1CRYPT_PREFIX))
                    continue;
                items.push_back({line_no, std::string(e.name),
                                 std::string(e.lock), std::string(e.hash),
                                 {}, false});
            }
            if (const int rc = wrap_and_write(items); rc != exit_ok)
                return rc;
        }
        if (!out_.flush())
            return output_failed();
        rep_.progress(written_, last_line_, true);
        return failed_ != 0 ? exit_malformed : exit_ok;
    }

private:
    // Wraps the items on --jobs processes, then writes them in order.
    // Processes, not threads: libsodium maps Argon2id's memory afresh for
    // each hash and unmaps it after, and in one process every unmapping
    // stops every thread's core to flush its TLB; four threads ran at 1.6
    // times one thread's rate, four processes at about four times. The
    // workers write their results into memory shared with this process
    // and take the items one at a time from a shared counter.
    int wrap_and_write(std::vector<wrap_item> &items)
    {
        if (items.empty())
            return exit_ok;
        wrap_all(items);
        for (wrap_item &it : items) {
            if (!it.done)
                return stopped(it.line_no);
            const int rc = it.res.status;
            if (rc == SHA1CRYPT_OK) {
                std::string rec = it.lock + it.res.out;
                if (!out_.add(it.name.data(), it.name.size(), rec.c_str(),
                              it.line_no))
                    return output_failed();
                ++written_;
            } else if (exit_for(rc) == exit_system) {
                // The random source or memory failed: no later entry is
                // wrapped, so that the output stays a prefix.
                if (!out_.flush())
                    return output_failed();
                rep_.line_error("line %zu: cannot wrap: %s; stopped after "
                                "%zu line%s; resume from line %zu",
                                it.line_no, it.res.why, it.line_no - 1,
                                it.line_no == 2 ? "" : "s", it.line_no);
                return exit_system;
            } else {
                rep_.line_error("line %zu: %s: not wrapped: %s", it.line_no,
                                shown(it.name.data(), it.name.size(), 32).c_str(),
                                it.res.why);
                ++failed_;
            }
        }
        if (!out_.flush())
            return output_failed();
        rep_.progress(written_, last_line_, false);
        return exit_ok;
    }

    // The memory a chunk's workers share: the next item to take, then
    // each item's result.
    struct slot {
        sha1crypt_argon2_result res;
        std::atomic<int> done;
    };
    struct shared_chunk {
        std::atomic<size_t> next;
        slot *slots; // just past this header, in the same mapping
    };
    static_assert(std::atomic<size_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free);
    static constexpr size_t slots_at =
        (sizeof(shared_chunk) + alignof(slot) - 1) / alignof(slot) * alignof(slot);

    void take_items(shared_chunk &sc, const std::vector<wrap_item> &items)
    {
        for (size_t i; (i = sc.next.fetch_add(1)) < items.size();) {
            if (caught_signal.load() != 0)
                return;
            sha1crypt_wrap(items[i].hash.c_str(), items[i].hash.size(), &o_,
                           &sc.slots[i].res);
            sc.slots[i].done.store(1);
        }
    }

    void wrap_all(std::vector<wrap_item> &items)
    {
        const size_t n = items.size();
        const size_t bytes = slots_at + n * sizeof(slot);
        void *mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) {
            // One process does it all.
            for (wrap_item &it : items) {
                if (caught_signal.load() != 0)
                    return;
                sha1crypt_wrap(it.hash.c_str(), it.hash.size(), &o_, &it.res);
                it.done = true;
            }
            return;
        }
        // Zero-filled: the counter at 0, no slot done.
        auto *sc = new (mem) shared_chunk;
        sc->next.store(0);
        sc->slots = reinterpret_cast<slot *>(static_cast<char *>(mem) + slots_at);
        std::vector<pid_t> workers;
        const size_t k = jobs_ < n ? jobs_ : n;
        for (size_t t = 1; t < k; ++t) {
            const pid_t pid = fork();
            if (pid == 0) {
                take_items(*sc, items);
                _exit(0);
            }
            if (pid > 0)
                workers.push_back(pid);
        }
        take_items(*sc, items);
        for (const pid_t pid : workers) {
            int st;
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                // A stop sent to this process alone reaches the workers.
                if (caught_signal.load() != 0)
                    for (const pid_t w : workers)
                        kill(w, caught_signal.load());
            }
        }
        for (size_t i = 0; i < n; ++i) {
            if (sc->slots[i].done.load() == 0)
                continue;
            items[i].res = sc->slots[i].res;
            items[i].done = true;
        }
        munmap(mem, bytes);
    }

    int stopped(size_t resume)
    {
        if (!out_.flush())
            return output_failed();
        const int sig = caught_signal.load();
        rep_.line_error("stopped by %s after %zu line%s; resume from line %zu",
                        signal_name(sig), resume - 1, resume == 2 ? "" : "s",
                        resume);
        return 128 + sig;
    }

    int output_failed()
    {
        const int err = errno;
        const size_t resume = out_.failed_line();
        rep_.line_error("cannot write to standard output: %s; stopped after "
                        "%zu line%s; resume from line %zu",
                        std::strerror(err), resume - 1,
                        resume == 2 ? "" : "s", resume);
        return exit_system;
    }

    const sha1crypt_argon2_options o_;
    const unsigned jobs_;
    reporter &rep_;
    record_output out_;
    size_t written_ = 0;
    size_t failed_ = 0;
    size_t last_line_ = 0;
};

int run_wrap(const options &opt)
{
    if (opt.batch == (opt.operand_count == 1))
        return usage_error(&wrap_command,
                           opt.batch ? "FILE and --batch exclude each other"
                                     : "missing FILE (or --batch)");
    unsigned long long jobs = usable_cpus();
    if (opt.jobs != nullptr &&
        !read_number(wrap_command, "--jobs", opt.jobs, 1, 1024, jobs))
        return exit_usage;
    sha1crypt_argon2_options o = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    unsigned long long value = 0;
    if (opt.argon2_memory != nullptr) {
        if (!read_number(wrap_command, "--memory", opt.argon2_memory,
                         SHA1CRYPT_ARGON2_M_MIN, UINT32_MAX, value))
            return exit_usage;
        o.m_cost = uint32_t(value);
    }
    if (opt.argon2_passes != nullptr) {
        if (!read_number(wrap_command, "--passes", opt.argon2_passes,
                         SHA1CRYPT_ARGON2_T_MIN, UINT32_MAX, value))
            return exit_usage;
        o.t_cost = uint32_t(value);
    }
    // The library judges the parameters (and says whether it has
    // Argon2id) before anything is read.
    sha1crypt_argon2_result res;
    if (sha1crypt_inspect_any(SHA1CRYPT_ARGON2ID_PREFIX,
                              SHA1CRYPT_NUL_TERMINATED, &o,
                              &res) == SHA1CRYPT_EINVAL &&
        res.reason == SHA1CRYPT_WHY_ARGUMENT)
        return usage_error(&wrap_command, "%s", res.why);
    if (!sha1crypt_argon2_available()) {
        (void)sha1crypt_wrap("", SHA1CRYPT_NUL_TERMINATED, &o, &res);
        complain("cannot wrap: %s", res.why);
        return exit_for(res.status);
    }

    int fd = STDIN_FILENO;
    size_t total = 0;
    const bool progress = isatty(STDERR_FILENO) != 0;
    if (!opt.batch) {
        const char *file = opt.operands[0];
        fd = open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            complain("cannot open '%s': %s", shown(file).c_str(),
                     std::strerror(errno));
            return exit_system;
        }
        if (progress)
            total = count_lines(file);
    }
    reporter rep(progress, total, "wrapped");
    const stop_signal_handlers handlers;
    wrapper w(o, unsigned(jobs), rep);
    const int rc = w.run(fd);
    if (fd != STDIN_FILENO)
        close(fd);
    return rc;
}

const std::string memory_help =
    "Argon2id memory in KiB (default " +
    std::to_string(SHA1CRYPT_ARGON2_M_DEFAULT) + ", at most " +
    std::to_string(SHA1CRYPT_ARGON2_M_MAX_DEFAULT) + ")";
const std::string passes_help =
    "Argon2id passes (default " + std::to_string(SHA1CRYPT_ARGON2_T_DEFAULT) +
    ", at most " + std::to_string(SHA1CRYPT_ARGON2_T_MAX_DEFAULT) + ")";

const option_spec wrap_options[] = {
    {"--batch", 0, nullptr, nullptr, &options::batch,
     "read name:hash lines from standard input"},
    {"--jobs", 'j', "N", &options::jobs, nullptr,
     "wrap on N processes (1 to 1024; default: one per\n"
     "CPU this process may use)"},
    {"--memory", 0, "KIB", &options::argon2_memory, nullptr,
     memory_help.c_str()},
    {"--passes", 0, "N", &options::argon2_passes, nullptr,
     passes_help.c_str()},
};

} // namespace

const command_spec wrap_command = {
    "wrap",
    "FILE | --batch [--jobs N] [--memory KIB] [--passes N]",
    "wrap the $sha1$ hashes of a password file in Argon2id",
    "Reads a colon-separated password file (/etc/shadow and files of its\n"
    "shape: the name in the first field, the hash string in the second), or\n"
    "with --batch name:hash lines from standard input, and writes a\n"
    "NAME:WRAPPED line for each $sha1$ hash: the hash wrapped in Argon2id\n"
    "($sha1-argon2id$...), which verifies the same password, computed\n"
    "without it. A lock before the hash ('!', '*') is kept before the\n"
    "wrapped one. Entries of other schemes, wrapped or Argon2id ones and\n"
    "fields without a hash are left out. The output is whole lines only,\n"
    "for chpasswd -e or an SQL update; the input is never written to. A\n"
    "$sha1$ hash that can never match (malformed, a non-canonical count, a\n"
    "digest no hash has) is reported and left out, and the exit status is\n"
    "then 3. When stopped by SIGINT, SIGTERM or SIGHUP, by a failed write,\n"
    "or when the random source or memory fails, the lines written are whole\n"
    "and the message names the line to resume from (tail -n +LINE). When\n"
    "standard error is a terminal a progress line shows the entries\n"
    "wrapped, the rate and the time left.\n",
    wrap_options,
    std::size(wrap_options),
    0,
    1,
    run_wrap,
};

} // namespace sha1crypt_cli
