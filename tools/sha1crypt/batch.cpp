// SPDX-License-Identifier: MIT
// hash --batch: a reader splits standard input into chunks of lines,
// worker threads hash each chunk with sha1crypt_hash_batch, and a writer
// puts the results out in input order. At most a few chunks per worker are
// alive at once, which bounds memory whatever the length of the input: with
// the largest lines, bytes_alive_max of chunks in flight plus the chunk
// being filled (its buffer doubled past one 64 MiB line) and the read
// buffer, about 400 MiB; a few MiB for ordinary lines.
#include "batch.h"

#include <sha1crypt.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "password.h"
#include "secret_buffer.h"

namespace sha1crypt_cli {

namespace {

// A chunk holds about a million HMACs of work, so that every thread gets
// chunks even from a short input of costly hashes, and at least 8 lines,
// so that sha1crypt_hash_batch has several chains to run side by side; at
// most 256 lines or 1 MiB of text.
constexpr uint64_t chunk_work = 1000000;
constexpr size_t chunk_lines_min = 8;
constexpr size_t chunk_lines_max = 256;
constexpr size_t chunk_bytes = 1u << 20;
constexpr size_t bytes_alive_max = 128u << 20;

size_t lines_per_chunk(const setting_plan &plan)
{
    const uint64_t count = plan.count != 0 ? plan.count : SHA1CRYPT_COUNT_DEFAULT;
    const uint64_t n = chunk_work / count;
    return n < chunk_lines_min   ? chunk_lines_min
           : n > chunk_lines_max ? chunk_lines_max
                                 : size_t(n);
}
// A name and a password of the largest size, ':' and '\r'.
constexpr size_t line_max = password_max + 4096;

struct entry {
    size_t line_no;
    size_t name_off; // name, NUL, password, NUL in chunk::text
    size_t name_len;
    size_t pw_off;
};

struct chunk {
    size_t seq = 0;
    secret_buffer text;
    std::vector<entry> entries;
    std::vector<char> settings; // SHA1CRYPT_OUTPUT_SIZE bytes per entry
    std::vector<char> outs;
    std::vector<int> status;
    bool out_of_memory = false; // hashing it failed to allocate
};

// Messages and progress share stderr: a message first clears the progress
// line so that the two never run together.
class reporter {
public:
    explicit reporter(bool progress) : progress_(progress) {}

    __attribute__((format(printf, 2, 3))) void line_error(const char *fmt, ...)
    {
        std::lock_guard<std::mutex> lock(m_);
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            shown_ = false;
        }
        va_list ap;
        va_start(ap, fmt);
        vcomplain(fmt, ap);
        va_end(ap);
    }

    // Shows the count done once a second has passed, twice a second.
    void progress(size_t done, bool last)
    {
        if (!progress_)
            return;
        const double now = seconds();
        if (!last && (now - start_ < 1.0 || now - drawn_ < 0.5))
            return;
        std::lock_guard<std::mutex> lock(m_);
        if (last && !ever_)
            return;
        drawn_ = now;
        ever_ = true;
        shown_ = !last;
        std::fprintf(stderr, "\r%s: %zu hashed, %.0f/s%s", progname, done,
                     double(done) / (now - start_ > 0 ? now - start_ : 1),
                     last ? "\n" : "");
        std::fflush(stderr);
    }

private:
    static double seconds()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    std::mutex m_;
    bool progress_;
    bool shown_ = false;
    bool ever_ = false;
    double start_ = seconds();
    double drawn_ = 0;
};

class pipeline {
public:
    pipeline(const setting_plan &plan, unsigned jobs, reporter &rep)
        : plan_(plan), jobs_(jobs), max_alive_(2 * size_t(jobs) + 2),
          chunk_lines_(lines_per_chunk(plan)), rep_(rep)
    {
    }

    // Runs the workers and the writer while the calling thread reads.
    int run(bool allow_empty)
    {
        std::vector<std::thread> threads;
        try {
            for (unsigned i = 0; i < jobs_; ++i)
                threads.emplace_back([this] { work(); });
            threads.emplace_back([this] { write(); });
        } catch (const std::exception &) {
            finish_input();
            for (auto &t : threads)
                t.join();
            complain("cannot start the hashing threads");
            return exit_system;
        }
        // An exception thrown in a thread would end the process; the reader,
        // the workers and the writer each stop the pipeline instead.
        int read_status;
        try {
            read_status = read_input(allow_empty);
        } catch (const std::exception &) {
            complain("out of memory reading standard input");
            break_down();
            read_status = exit_system;
        }
        finish_input();
        for (auto &t : threads)
            t.join();
        rep_.progress(written_, true);
        if (read_status != exit_ok)
            return read_status;
        if (system_failed_.load())
            return exit_system;
        return failed_.load() != 0 ? exit_malformed : exit_ok;
    }

private:
    // The reader: lines into chunks, chunks into the work queue.
    int read_input(bool allow_empty)
    {
        constexpr size_t block = 64 * 1024;
        secret_buffer in;
        size_t line_no = 0;
        bool skipping = false; // inside a line too long to keep
        bool eof = false;
        auto cur = new_chunk();
        while (!eof && !stop_.load()) {
            if (!in.reserve(in.size() + block, line_max + block)) {
                complain("out of memory reading standard input");
                return exit_system;
            }
            const ssize_t got = read(STDIN_FILENO, in.data() + in.size(), block);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                complain("cannot read standard input: %s",
                         std::strerror(errno));
                submit(std::move(cur));
                return exit_system;
            }
            if (got == 0)
                eof = true;
            // Only the new bytes can hold the end of the pending line.
            const size_t fresh = in.size();
            in.grow_by(size_t(got));
            size_t pos = 0;
            for (size_t from = fresh;; from = pos) {
                const auto *nl = static_cast<const char *>(
                    std::memchr(in.data() + from, '\n', in.size() - from));
                if (nl == nullptr)
                    break;
                const size_t end = size_t(nl - in.data());
                ++line_no;
                if (!skipping)
                    take_line(in.data() + pos, end - pos, line_no, allow_empty,
                              cur);
                skipping = false;
                pos = end + 1;
                if (cur->entries.size() >= chunk_lines_ ||
                    cur->text.size() >= chunk_bytes) {
                    submit(std::move(cur));
                    cur = new_chunk();
                }
            }
            if (pos != 0)
                in.drop_front(pos);
            if (eof && in.size() > 0 && !skipping) {
                ++line_no; // the last line, without a newline
                take_line(in.data(), in.size(), line_no, allow_empty, cur);
                in.truncate(0);
            }
            if (!skipping && in.size() > line_max) {
                rep_.line_error("line %zu: longer than %zu bytes; skipped",
                                line_no + 1, line_max);
                failed_.fetch_add(1);
                skipping = true;
            }
            if (skipping)
                in.truncate(0);
        }
        submit(std::move(cur));
        return exit_ok;
    }

    void take_line(const char *p, size_t n, size_t line_no, bool allow_empty,
                   std::unique_ptr<chunk> &cur)
    {
        if (n > 0 && p[n - 1] == '\r')
            --n;
        const char *why = nullptr;
        const auto *colon = static_cast<const char *>(std::memchr(p, ':', n));
        if (std::memchr(p, '\0', n) != nullptr)
            why = "holds a NUL byte";
        else if (colon == nullptr)
            why = "has no ':' between name and password";
        else if (colon == p)
            why = "has an empty name";
        else if (size_t(p + n - colon - 1) > password_max)
            why = "has a password longer than 64 MiB";
        else if (colon == p + n - 1 && !allow_empty)
            why = "has an empty password (--allow-empty hashes it)";
        if (why != nullptr) {
            rep_.line_error("line %zu %s; skipped", line_no, why);
            failed_.fetch_add(1);
            return;
        }
        entry e{};
        e.line_no = line_no;
        e.name_off = cur->text.size();
        e.name_len = size_t(colon - p);
        e.pw_off = e.name_off + e.name_len + 1;
        if (!cur->text.append(p, e.name_len) || !cur->text.append("", 1) ||
            !cur->text.append(colon + 1, size_t(p + n - colon - 1)) ||
            !cur->text.append("", 1)) {
            rep_.line_error("line %zu: out of memory; skipped", line_no);
            failed_.fetch_add(1);
            return;
        }
        cur->entries.push_back(e);
    }

    std::unique_ptr<chunk> new_chunk()
    {
        auto c = std::make_unique<chunk>();
        c->entries.reserve(chunk_lines_);
        return c;
    }

    void submit(std::unique_ptr<chunk> c)
    {
        if (c->entries.empty())
            return;
        std::unique_lock<std::mutex> lock(m_);
        // However long the lines, the chunks alive hold at most about
        // bytes_alive_max of text (one chunk always goes through).
        room_.wait(lock, [this] {
            return (alive_ < max_alive_ &&
                    (alive_ == 0 || alive_bytes_ < bytes_alive_max)) ||
                   stop_.load();
        });
        c->seq = submitted_++;
        ++alive_;
        alive_bytes_ += c->text.capacity();
        work_.push_back(std::move(c));
        has_work_.notify_one();
    }

    void finish_input()
    {
        std::lock_guard<std::mutex> lock(m_);
        input_done_ = true;
        has_work_.notify_all();
        has_done_.notify_all();
    }

    // Stops every thread after a failure to allocate: the reader stops
    // reading, the workers and the writer return; the run is a system error.
    void break_down() noexcept
    {
        system_failed_.store(true);
        stop_.store(true);
        std::lock_guard<std::mutex> lock(m_);
        broken_ = true;
        has_work_.notify_all();
        has_done_.notify_all();
        room_.notify_all();
    }

    // A worker: a setting per line, then the whole chunk in one batch call.
    void work()
    {
        for (;;) {
            std::unique_ptr<chunk> c;
            {
                std::unique_lock<std::mutex> lock(m_);
                has_work_.wait(lock, [this] {
                    return !work_.empty() || input_done_ || broken_;
                });
                if (work_.empty() || broken_)
                    return;
                c = std::move(work_.front());
                work_.pop_front();
            }
            try {
                hash_chunk(*c);
            } catch (const std::exception &) {
                c->out_of_memory = true; // the writer reports its lines
            }
            try {
                std::lock_guard<std::mutex> lock(m_);
                done_.emplace(c->seq, std::move(c));
                has_done_.notify_all();
            } catch (const std::exception &) {
                // The writer would wait for this chunk for ever.
                complain("out of memory while hashing");
                break_down();
                return;
            }
        }
    }

    void hash_chunk(chunk &c)
    {
        const size_t n = c.entries.size();
        c.settings.assign(n * SHA1CRYPT_OUTPUT_SIZE, '\0');
        c.outs.assign(n * SHA1CRYPT_OUTPUT_SIZE, '\0');
        c.status.assign(n, SHA1CRYPT_OK);
        std::vector<sha1crypt_hash_job> jobs;
        std::vector<size_t> which;
        jobs.reserve(n);
        which.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            char *setting = &c.settings[i * SHA1CRYPT_OUTPUT_SIZE];
            c.status[i] = make_setting(plan_, setting);
            if (c.status[i] != SHA1CRYPT_OK)
                continue;
            jobs.push_back({c.text.data() + c.entries[i].pw_off, setting,
                            &c.outs[i * SHA1CRYPT_OUTPUT_SIZE],
                            SHA1CRYPT_OUTPUT_SIZE, SHA1CRYPT_OK});
            which.push_back(i);
        }
        if (sha1crypt_hash_batch(jobs.data(), jobs.size()) != SHA1CRYPT_OK) {
            for (size_t i : which)
                c.status[i] = SHA1CRYPT_EINVAL;
            return;
        }
        for (size_t j = 0; j < jobs.size(); ++j)
            c.status[which[j]] = jobs[j].status;
    }

    // The writer: chunks in the order they were read.
    void write()
    {
        size_t next = 0;
        for (;;) {
            std::unique_ptr<chunk> c;
            {
                std::unique_lock<std::mutex> lock(m_);
                has_done_.wait(lock, [&] {
                    return done_.count(next) != 0 ||
                           (input_done_ && next == submitted_) || broken_;
                });
                auto it = done_.find(next);
                if (it == done_.end() || broken_)
                    return;
                c = std::move(it->second);
                done_.erase(it);
            }
            put_chunk(*c);
            ++next;
            const size_t bytes = c->text.capacity();
            c.reset(); // the passwords are wiped here
            std::lock_guard<std::mutex> lock(m_);
            --alive_;
            alive_bytes_ -= bytes;
            room_.notify_one();
        }
    }

    void put_chunk(const chunk &c)
    {
        if (c.out_of_memory) {
            for (const entry &e : c.entries)
                rep_.line_error("line %zu: cannot hash: out of memory",
                                e.line_no);
            failed_.fetch_add(c.entries.size());
            system_failed_.store(true);
            return;
        }
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const entry &e = c.entries[i];
            if (c.status[i] != SHA1CRYPT_OK) {
                rep_.line_error("line %zu: cannot hash: %s", e.line_no,
                                sha1crypt_strerror(c.status[i]));
                failed_.fetch_add(1);
                if (c.status[i] == SHA1CRYPT_ERANDOM)
                    system_failed_.store(true);
                continue;
            }
            std::fwrite(c.text.data() + e.name_off, 1, e.name_len, stdout);
            std::fputc(':', stdout);
            std::fputs(&c.outs[i * SHA1CRYPT_OUTPUT_SIZE], stdout);
            std::fputc('\n', stdout);
            ++written_;
        }
        if (std::ferror(stdout)) {
            // Nowhere to deliver: stop reading. main reports the error.
            stop_.store(true);
            room_.notify_all();
        }
        rep_.progress(written_, false);
    }

    const setting_plan &plan_;
    const unsigned jobs_;
    const size_t max_alive_;
    const size_t chunk_lines_;
    reporter &rep_;

    std::mutex m_;
    std::condition_variable has_work_, has_done_, room_;
    std::deque<std::unique_ptr<chunk>> work_;
    std::map<size_t, std::unique_ptr<chunk>> done_;
    size_t alive_ = 0;       // chunks read and not yet written
    size_t alive_bytes_ = 0; // their text buffers
    size_t submitted_ = 0; // chunks given sequence numbers
    bool input_done_ = false;
    bool broken_ = false; // break_down() was called
    std::atomic<bool> stop_{false};
    std::atomic<size_t> failed_{0};
    std::atomic<bool> system_failed_{false}; // the random source failed
    size_t written_ = 0; // writer thread only
};

// The CPUs this process may run on: all online ones unless taskset or a
// cpuset restricts it.
unsigned usable_cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

} // namespace

int run_batch(const command_spec &cmd, const options &opt,
              const setting_plan &plan)
{
    unsigned long long jobs = usable_cpus();
    if (opt.jobs != nullptr &&
        !read_number(cmd, "--jobs", opt.jobs, 1, 1024, jobs))
        return exit_usage;
    reporter rep(isatty(STDERR_FILENO) != 0);
    pipeline p(plan, unsigned(jobs), rep);
    return p.run(opt.allow_empty);
}

} // namespace sha1crypt_cli
