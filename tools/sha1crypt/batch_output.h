// SPDX-License-Identifier: MIT
// hash --batch: standard output in whole name:hash records.
#pragma once

#include <sha1crypt.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <span>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace sha1crypt_cli {

// Standard output, written with write(2) in whole name:hash records, never
// through a stdio buffer that a signal or a full disk could cut anywhere.
//
// Records are gathered into groups of at most PIPE_BUF bytes, each group
// written with one call. To a pipe or a FIFO such a write is atomic: all of
// it or nothing, whatever signal comes, SIGKILL included. To a regular file
// the kernel copies a write of a page or two at once, not cut by a signal
// in practice; it may stop short on a full disk or at the file size limit,
// and then the part of a record written is cut off again when the file
// ends with it (below). A record longer than PIPE_BUF (a name of over 4 KB)
// goes alone, in one writev. A short write is taken up where it stopped,
// within the group the call was given.
class record_output {
public:
    record_output()
    {
        ends_.reserve(PIPE_BUF / 8);
        lines_.reserve(PIPE_BUF / 8);
    }

    // Adds name:hash\n, the result of input line line_no, writing the
    // records held first when it would not fit beside them. False on a
    // write failure, with errno set.
    bool add(const char *name, size_t name_len, const char *hash,
             size_t line_no)
    {
        const size_t hash_len = std::strlen(hash);
        const size_t len = name_len + hash_len + 2;
        if (used_ + len > sizeof group_ && !flush())
            return false;
        if (len > sizeof group_) {
            char tail[SHA1CRYPT_OUTPUT_SIZE + 2];
            tail[0] = ':';
            std::memcpy(tail + 1, hash, hash_len);
            tail[hash_len + 1] = '\n';
            iovec iov[] = {{const_cast<char *>(name), name_len},
                           {tail, hash_len + 2}};
            const size_t end[] = {len};
            const size_t line[] = {line_no};
            return put(iov, 2, end, line);
        }
        std::memcpy(group_ + used_, name, name_len);
        group_[used_ + name_len] = ':';
        std::memcpy(group_ + used_ + name_len + 1, hash, hash_len);
        group_[used_ + len - 1] = '\n';
        used_ += len;
        ends_.push_back(used_);
        lines_.push_back(line_no);
        return true;
    }

    // Writes the records held. False on a write failure, with errno set.
    bool flush()
    {
        if (used_ == 0)
            return true;
        iovec iov{group_, used_};
        const bool ok = put(&iov, 1, ends_, lines_);
        used_ = 0;
        ends_.clear();
        lines_.clear();
        return ok;
    }

    // After a write failure: the input line of the first record that is not
    // out whole, the line to resume from.
    size_t failed_line() const { return failed_line_; }

private:
    // Writes iov in full; ends are the offsets where its records end, lines
    // their input lines.
    bool put(iovec *iov, int n, std::span<const size_t> ends,
             std::span<const size_t> lines)
    {
        size_t done = 0;
        while (n > 0) {
            const ssize_t w = writev(STDOUT_FILENO, iov, n);
            if (w <= 0) {
                if (w < 0 && errno == EINTR)
                    continue;
                // A descriptor left non-blocking by whoever opened it (a
                // parent sharing its own pipe) is full, not failed: wait
                // for room as a blocking one would.
                if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    pollfd p{STDOUT_FILENO, POLLOUT, 0};
                    if (poll(&p, 1, -1) >= 0 || errno == EINTR)
                        continue;
                }
                if (w == 0)
                    errno = EIO; // no progress on a non-empty write
                const int saved = errno;
                size_t whole = 0, records = 0;
                for (size_t e : ends)
                    if (e <= done) {
                        whole = e;
                        ++records;
                    }
                failed_line_ = lines[records];
                cut_partial_record(done - whole);
                errno = saved;
                return false;
            }
            done += size_t(w);
            size_t left = size_t(w);
            while (n > 0 && left >= iov->iov_len) {
                left -= iov->iov_len;
                ++iov;
                --n;
            }
            if (n > 0) {
                iov->iov_base = static_cast<char *>(iov->iov_base) + left;
                iov->iov_len -= left;
            }
        }
        return true;
    }

    // After a failed write that left the first part bytes of a record out:
    // on a regular file that ends where we wrote (no one else has appended
    // since), the file is cut back to the end of the last whole record.
    static void cut_partial_record(size_t part)
    {
        if (part == 0)
            return;
        struct stat st {};
        const off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);
        if (at < off_t(part) || fstat(STDOUT_FILENO, &st) != 0 ||
            !S_ISREG(st.st_mode) || st.st_size != at)
            return;
        const int rc = ftruncate(STDOUT_FILENO, at - off_t(part));
        (void)rc; // the write error is what gets reported
    }

    char group_[PIPE_BUF];
    size_t used_ = 0;
    std::vector<size_t> ends_;
    std::vector<size_t> lines_;
    size_t failed_line_ = 0;
};

} // namespace sha1crypt_cli
