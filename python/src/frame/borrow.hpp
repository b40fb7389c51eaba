// The borrow state of every instance: a count of readers, or the writer mark. Guards release
// their taking however the call ends.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>

#include "frame/failure.hpp"

namespace morvane::py {

struct BorrowState {
    static constexpr std::uint64_t kWriter = ~std::uint64_t(0);
    std::atomic<std::uint64_t> word{0};

    bool try_read() {
        std::uint64_t w = word.load(std::memory_order_relaxed);
        do {
            if (w == kWriter || w == kWriter - 1) return false;
        } while (!word.compare_exchange_weak(w, w + 1, std::memory_order_acquire));
        return true;
    }
    bool try_write() {
        std::uint64_t expected = 0;
        return word.compare_exchange_strong(expected, kWriter, std::memory_order_acquire);
    }
    void release_read() { word.fetch_sub(1, std::memory_order_release); }
    void release_write() { word.store(0, std::memory_order_release); }
};

// Marks a reading that only checks for a writer (the borrow rule in instance.hpp).
struct CheckOnly {};

class ReadBorrow {
public:
    explicit ReadBorrow(BorrowState& s) : s_(&s) {
        if (!s.try_read()) raise(PyExc_RuntimeError, "Already mutably borrowed");
    }
    ReadBorrow(BorrowState& s, CheckOnly) : s_(nullptr) {
        if (s.word.load(std::memory_order_relaxed) == BorrowState::kWriter)
            raise(PyExc_RuntimeError, "Already mutably borrowed");
    }
    ReadBorrow(ReadBorrow&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    ReadBorrow(const ReadBorrow&) = delete;
    ~ReadBorrow() {
        if (s_) s_->release_read();
    }

private:
    BorrowState* s_;
};

class WriteBorrow {
public:
    explicit WriteBorrow(BorrowState& s) : s_(&s) {
        if (!s.try_write()) raise(PyExc_RuntimeError, "Already borrowed");
    }
    WriteBorrow(WriteBorrow&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    WriteBorrow(const WriteBorrow&) = delete;
    ~WriteBorrow() {
        if (s_) s_->release_write();
    }

private:
    BorrowState* s_;
};

}  // namespace morvane::py
