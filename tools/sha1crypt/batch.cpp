// SPDX-License-Identifier: MIT
// hash --batch: a reader splits standard input into chunks of lines,
// worker threads hash each chunk with sha1crypt_hash_batch_progress, and a
// writer puts the results out in input order. At most a few chunks per
// worker are alive at once, which bounds memory whatever the length of the
// input: with the largest lines, bytes_alive_max of chunks in flight plus
// the chunk being filled (its buffer doubled past one 64 MiB line) and the
// read buffer, about 400 MiB; a few MiB for ordinary lines.
//
// The output is at every moment whole name:hash lines, a prefix of what
// the whole run gives: whatever kills the process, a reader of the output
// (chpasswd -e, say) never meets half a hash. A chunk goes out as soon as
// it is hashed, and a chunk is handed to the workers as soon as the input
// pauses, so that a program that writes a line and waits gets its answer.
// SIGINT, SIGTERM and SIGHUP stop the hashing mid-chain; the results up to
// the first unfinished line are written and the message says where to
// resume. When the output fails, nothing more is read or hashed.
#include "batch.h"

#include <sha1crypt.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch_output.h"
#include "batch_progress.h"
#include "batch_signals.h"
#include "lines.h"
#include "secret_buffer.h"

namespace sha1crypt_cli {

namespace {

// A chunk holds about a million HMACs of work, so that every thread gets
// chunks even from a short input of costly hashes, and at least as many
// lines as the batch plan runs chains side by side, so that every lane of
// sha1crypt_hash_batch is busy; at most 256 lines (or that width) or 1 MiB
// of text. Input that pauses sends a smaller one.
constexpr uint64_t chunk_work = 1000000;
constexpr size_t chunk_lines_max = 256;
constexpr size_t chunk_bytes = 1u << 20;
constexpr size_t bytes_alive_max = 128u << 20;

// How often the reader looks for a stop while it waits for input or room.
constexpr auto tick = std::chrono::milliseconds(100);

size_t lines_per_chunk(const setting_plan &plan)
{
    const uint64_t count = plan.count != 0 ? plan.count : SHA1CRYPT_COUNT_DEFAULT;
    const uint64_t n = chunk_work / count;
    const size_t width = sha1crypt_batch_width();
    const size_t most = width > chunk_lines_max ? width : chunk_lines_max;
    return n < width ? width : n > most ? most : size_t(n);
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

class pipeline {
public:
    pipeline(const setting_plan &plan, unsigned jobs, reporter &rep)
        : plan_(plan), jobs_(jobs), max_alive_(2 * size_t(jobs) + 2),
          chunk_lines_(lines_per_chunk(plan)), rep_(rep), cur_(new_chunk())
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
        rep_.progress(written_, last_line_, true);
        if (write_failed_ || system_failed_.load())
            return exit_system;
        if (const int sig = caught_signal.load(); sig != 0 && !complete()) {
            const size_t resume = resume_line();
            rep_.line_error("stopped by %s after %zu line%s; resume from "
                            "line %zu",
                            signal_name(sig), resume - 1,
                            resume == 2 ? "" : "s", resume);
            return 128 + sig;
        }
        if (read_status != exit_ok)
            return read_status;
        return failed_.load() != 0 ? exit_malformed : exit_ok;
    }

private:
    // A signal came, the output failed or memory ran out: no more reading,
    // no new chains, and the chains in flight stop at their next progress
    // call.
    bool stopping() const
    {
        return stop_.load(std::memory_order_relaxed) ||
               caught_signal.load(std::memory_order_relaxed) != 0;
    }

    static int progress_stop(void *self)
    {
        return static_cast<const pipeline *>(self)->stopping() ? 1 : 0;
    }

    // Every line was read and every result is out.
    bool complete() const
    {
        return eof_ && cancel_line_ == 0 && cur_->entries.empty();
    }

    // The first input line without its result out, after a stop by a
    // signal (the writer has written everything before it).
    size_t resume_line() const
    {
        if (cancel_line_ != 0)
            return cancel_line_;
        if (!cur_->entries.empty())
            return cur_->entries.front().line_no;
        return lines_read_ + 1;
    }

    // The reader: lines into chunks, chunks into the work queue.
    int read_input(bool allow_empty)
    {
        constexpr size_t block = 64 * 1024;
        line_reader lines(line_max);
        while (!stopping()) {
            // What was read goes to the workers as soon as no more input
            // is waiting, whether or not it fills a chunk.
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const bool holding = !cur_->entries.empty();
            const int ready = poll(&p, 1, holding ? 0 : int(tick.count()));
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                if (ready == 0 && holding && !submit())
                    return exit_ok;
                continue;
            }
            char *to = lines.space(block);
            if (to == nullptr) {
                complain("out of memory reading standard input");
                return exit_system;
            }
            const ssize_t got = read(STDIN_FILENO, to, block);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                complain("cannot read standard input: %s",
                         std::strerror(errno));
                submit();
                return exit_system;
            }
            lines.take(size_t(got));
            input_line l;
            while (lines.next(l)) {
                lines_read_ = l.number;
                take_line(l, allow_empty);
                if ((cur_->entries.size() >= chunk_limit() ||
                     cur_->text.size() >= chunk_bytes) &&
                    !submit())
                    return exit_ok;
            }
            if (got == 0) {
                eof_ = true;
                submit();
                return exit_ok;
            }
        }
        return exit_ok;
    }

    void take_line(const input_line &l, bool allow_empty)
    {
        if (l.too_long) {
            rep_.line_error("line %zu: longer than %zu bytes; skipped",
                            l.number, line_max);
            failed_.fetch_add(1);
            return;
        }
        entry_fields f;
        if (const char *why = split_entry(l.text, l.len, allow_empty, f)) {
            rep_.line_error("line %zu %s; skipped", l.number, why);
            failed_.fetch_add(1);
            return;
        }
        chunk &c = *cur_;
        entry e{};
        e.line_no = l.number;
        e.name_off = c.text.size();
        e.name_len = f.name_len;
        e.pw_off = e.name_off + f.name_len + 1;
        if (!c.text.append(l.text, f.name_len) || !c.text.append("", 1) ||
            !c.text.append(l.text + f.name_len + 1, f.pw_len) ||
            !c.text.append("", 1)) {
            rep_.line_error("line %zu: out of memory; skipped", l.number);
            failed_.fetch_add(1);
            return;
        }
        c.entries.push_back(e);
    }

    std::unique_ptr<chunk> new_chunk()
    {
        auto c = std::make_unique<chunk>();
        c->entries.reserve(chunk_lines_);
        return c;
    }

    // Lines in the chunk being filled before it goes to the workers. The
    // first holds as many as the workers' first chunks would together, and
    // is then split among them: an input no longer than that is spread
    // over every worker rather than hashed by one while the others wait. A
    // set of lanes costs about the same however few of its lanes are busy,
    // so 32 lines in 4 parts of 8 take about 0.7 of 32 in one batch, 64 in
    // 4 parts of 16 about 0.4 of 64 (Zen 5, 32 lanes).
    size_t chunk_limit() const
    {
        return spread_ ? chunk_lines_ * jobs_ : chunk_lines_;
    }

    // Moves the lines of the chunk being filled into parts chunks of
    // nearly equal lines, in order. False when out of memory: the chunk is
    // then left whole.
    bool split(size_t parts, std::vector<std::unique_ptr<chunk>> &pieces)
    {
        const chunk &c = *cur_;
        const size_t n = c.entries.size();
        for (size_t p = 0, from = 0; p < parts; ++p) {
            const size_t to = from + (n - from) / (parts - p);
            auto piece = new_chunk();
            const size_t base = c.entries[from].name_off;
            const size_t end = to < n ? c.entries[to].name_off : c.text.size();
            if (!piece->text.append(c.text.data() + base, end - base))
                return false;
            for (size_t i = from; i < to; ++i) {
                entry e = c.entries[i];
                e.name_off -= base;
                e.pw_off -= base;
                piece->entries.push_back(e);
            }
            pieces.push_back(std::move(piece));
            from = to;
        }
        return true;
    }

    // Queues the chunk being filled, once there is room, and starts a new
    // one; the first is split among the workers (chunk_limit). False when
    // a stop came first: the lines not queued stay, unhashed.
    bool submit()
    {
        if (cur_->entries.empty())
            return true;
        if (spread_) {
            spread_ = false;
            const size_t parts = std::min<size_t>(jobs_, cur_->entries.size());
            std::vector<std::unique_ptr<chunk>> pieces;
            if (parts > 1 && split(parts, pieces)) {
                for (auto &piece : pieces) {
                    cur_ = std::move(piece);
                    if (!queue_current())
                        return false;
                }
                return true;
            }
        }
        return queue_current();
    }

    bool queue_current()
    {
        std::unique_lock<std::mutex> lock(m_);
        // However long the lines, the chunks alive hold at most about
        // bytes_alive_max of text (one chunk always goes through).
        while (!(alive_ < max_alive_ &&
                 (alive_ == 0 || alive_bytes_ < bytes_alive_max))) {
            if (stopping())
                return false;
            room_.wait_for(lock, tick);
        }
        if (stopping())
            return false;
        cur_->seq = submitted_++;
        ++alive_;
        alive_bytes_ += cur_->text.capacity();
        work_.push_back(std::move(cur_));
        has_work_.notify_one();
        lock.unlock();
        cur_ = new_chunk();
        return true;
    }

    void finish_input()
    {
        std::lock_guard<std::mutex> lock(m_);
        input_done_ = true;
        has_work_.notify_all();
        has_done_.notify_all();
    }

    // Stops the reader and every chain in flight; the writer has stopped.
    void halt()
    {
        stop_.store(true);
        std::lock_guard<std::mutex> lock(m_);
        room_.notify_all();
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
        // A chunk queued before a stop is not started.
        if (stopping()) {
            c.status.assign(n, SHA1CRYPT_ECANCELED);
            return;
        }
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
        const int rc = sha1crypt_hash_batch_progress(
            jobs.data(), jobs.size(), &pipeline::progress_stop, this);
        if (rc != SHA1CRYPT_OK && rc != SHA1CRYPT_ECANCELED) {
            for (size_t i : which)
                c.status[i] = rc;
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
            const bool go_on = put_chunk(*c);
            ++next;
            const size_t bytes = c->text.capacity();
            c.reset(); // the passwords are wiped here
            {
                std::lock_guard<std::mutex> lock(m_);
                --alive_;
                alive_bytes_ -= bytes;
                room_.notify_one();
            }
            if (!go_on) {
                halt();
                return;
            }
        }
    }

    // Writes the chunk's results. False when the writing must end: at the
    // first line whose hash was stopped, or when the output failed.
    bool put_chunk(const chunk &c)
    {
        if (c.out_of_memory) {
            for (const entry &e : c.entries)
                rep_.line_error("line %zu: cannot hash: out of memory",
                                e.line_no);
            failed_.fetch_add(c.entries.size());
            system_failed_.store(true);
            return true;
        }
        bool go_on = true;
        for (size_t i = 0; i < c.entries.size() && go_on; ++i) {
            const entry &e = c.entries[i];
            last_line_ = e.line_no;
            if (c.status[i] == SHA1CRYPT_ECANCELED) {
                cancel_line_ = e.line_no;
                go_on = false;
            } else if (c.status[i] != SHA1CRYPT_OK) {
                rep_.line_error("line %zu: cannot hash: %s", e.line_no,
                                sha1crypt_strerror(c.status[i]));
                failed_.fetch_add(1);
                if (exit_for(c.status[i]) == exit_system)
                    system_failed_.store(true);
            } else if (out_.add(c.text.data() + e.name_off, e.name_len,
                                &c.outs[i * SHA1CRYPT_OUTPUT_SIZE],
                                e.line_no)) {
                ++written_;
            } else {
                return output_failed();
            }
        }
        if (!out_.flush())
            return output_failed();
        rep_.progress(written_, last_line_, false);
        return go_on;
    }

    // Says why the output failed and, as a stop by a signal does, where
    // to resume: the results before that line are out whole.
    bool output_failed()
    {
        const int err = errno;
        const size_t resume = out_.failed_line();
        rep_.line_error("cannot write to standard output: %s; stopped after "
                        "%zu line%s; resume from line %zu",
                        std::strerror(err), resume - 1,
                        resume == 2 ? "" : "s", resume);
        write_failed_ = true;
        return false;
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
    // The random source or the system failed, or a status of the kind that
    // exit_for makes exit_system.
    std::atomic<bool> system_failed_{false};

    // Reader only, read by run() after the threads have ended.
    std::unique_ptr<chunk> cur_; // the chunk being filled
    bool spread_ = true;         // it is the first, to be split
    size_t lines_read_ = 0;
    bool eof_ = false;

    // Writer only, read likewise.
    record_output out_;
    size_t written_ = 0;
    size_t last_line_ = 0; // of the last result handled
    size_t cancel_line_ = 0; // the first line whose hash was stopped
    bool write_failed_ = false;
};

// The lines of fd from where it stands to its end when it is a regular
// file, else 0 (or when reading fails). pread leaves the offset to the
// reader; the passwords read are wiped.
size_t lines_ahead(int fd)
{
    struct stat st {};
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || at < 0)
        return 0;
    char buf[64 * 1024];
    size_t lines = 0;
    char last = '\n';
    for (;;) {
        const ssize_t got = pread(fd, buf, sizeof buf, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                lines = 0;
            break;
        }
        lines += size_t(std::count(buf, buf + got, '\n'));
        last = buf[got - 1];
        at += got;
    }
    sha1crypt_wipe(buf, sizeof buf);
    return lines != 0 || last != '\n' ? lines + (last != '\n') : 0;
}

} // namespace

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

int run_batch(const command_spec &cmd, const options &opt,
              const setting_plan &plan)
{
    unsigned long long jobs = usable_cpus();
    if (opt.jobs != nullptr &&
        !read_number(cmd, "--jobs", opt.jobs, 1, 1024, jobs))
        return exit_usage;
    const bool progress = isatty(STDERR_FILENO) != 0;
    reporter rep(progress, progress ? lines_ahead(STDIN_FILENO) : 0);
    const stop_signal_handlers handlers;
    pipeline p(plan, unsigned(jobs), rep);
    return p.run(opt.allow_empty);
}

} // namespace sha1crypt_cli
