// SPDX-License-Identifier: MIT
// A growable buffer for secrets: passwords and lines that hold them.
#pragma once

#include <sha1crypt.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sha1crypt_cli {

// std::string and std::vector leave the old block behind unwiped when they
// grow; this buffer wipes it before it is freed, and wipes everything it
// holds when destroyed. It always has room for a terminating NUL.
class secret_buffer {
public:
    secret_buffer() = default;
    secret_buffer(const secret_buffer &) = delete;
    secret_buffer &operator=(const secret_buffer &) = delete;
    ~secret_buffer() { release(); }

    char *data() { return p_; }
    const char *data() const { return p_; }
    const char *c_str() const { return p_ != nullptr ? p_ : ""; }
    size_t size() const { return len_; }
    size_t capacity() const { return cap_; }

    // Makes room for n bytes and a terminating NUL, doubling the block but
    // never past most + 1 bytes (most: the largest n the caller will ask
    // for). False when out of memory.
    bool reserve(size_t n, size_t most = SIZE_MAX / 4)
    {
        if (n >= SIZE_MAX / 4)
            return false;
        if (n < cap_)
            return true;
        size_t cap = cap_ == 0 ? 256 : cap_;
        while (cap <= n)
            cap *= 2;
        if (most >= n && cap > most + 1)
            cap = most + 1;
        auto *q = static_cast<char *>(std::malloc(cap));
        if (q == nullptr)
            return false;
        const size_t len = len_;
        if (p_ != nullptr) {
            std::memcpy(q, p_, len);
            release();
        }
        p_ = q;
        cap_ = cap;
        len_ = len;
        q[len] = '\0';
        return true;
    }

    // Sets the length to n (at most what is held), wiping what lies beyond,
    // and terminates the string.
    void truncate(size_t n)
    {
        if (p_ != nullptr)
            sha1crypt_wipe(p_ + n, cap_ - n);
        len_ = n;
    }

    // Takes n more bytes written at data() + size() into the content.
    void grow_by(size_t n)
    {
        len_ += n;
        p_[len_] = '\0';
    }

    // Removes the first n bytes, moving the rest to the front.
    void drop_front(size_t n)
    {
        std::memmove(p_, p_ + n, len_ - n);
        truncate(len_ - n);
    }

    bool append(const char *s, size_t n)
    {
        if (!reserve(len_ + n))
            return false;
        std::memcpy(p_ + len_, s, n);
        grow_by(n);
        return true;
    }

    bool equals(const secret_buffer &o) const
    {
        return len_ == o.len_ && (len_ == 0 || std::memcmp(p_, o.p_, len_) == 0);
    }

private:
    void release()
    {
        if (p_ != nullptr) {
            sha1crypt_wipe(p_, cap_);
            std::free(p_);
        }
        p_ = nullptr;
        len_ = cap_ = 0;
    }

    char *p_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

} // namespace sha1crypt_cli
