// libFuzzer harness over the three entry readers: the first byte picks the reader, the rest is
// the document; the entry name is always "x". Model refusals (ContractViolation) and refused
// storage (StorageRefused) are orderly outcomes; anything else that escapes is a finding.
//
// It also checks the document budget: the peak of the bytes live on the heap during a read, over
// those live before it, must stay within DocumentBudget::limit_for(document size). The sanitizer's
// allocator hooks see every allocation, the reader's result included.
//
// And it reads the document again as text that arrives a few bytes at a time (the second byte
// picks how many), into a buffer that holds only what has arrived: the outcome must be the same.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "contract.hpp"
#include "storage.hpp"
#include "xml/document_budget.hpp"
#include "xml/entries.hpp"

namespace {

std::atomic<bool> tracking{false};
std::int64_t live = 0;
std::int64_t peak = 0;

void on_malloc(const volatile void*, std::size_t size) {
    if (!tracking.load(std::memory_order_relaxed)) return;
    live += std::int64_t(size);
    if (live > peak) peak = live;
}

void on_free(const volatile void* p) {
    if (!tracking.load(std::memory_order_relaxed) || !p) return;
    live -= std::int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}

class Steps final : public morvane::xml::ArrivingText {
public:
    Steps(std::string_view text, std::string& buffer, std::size_t step)
        : text_(text), buffer_(buffer), step_(step) {}

    std::size_t wait_beyond(std::size_t have) override {
        const std::size_t now = std::min(text_.size(), std::max(given_, have) + step_);
        if (now <= have) std::abort();  // the parser asked for more than the whole text
        buffer_.replace(given_, now - given_, text_.substr(given_, now - given_));
        given_ = std::max(given_, now);
        return now;
    }

private:
    std::string_view text_;
    std::string& buffer_;
    std::size_t step_;
    std::size_t given_ = 0;
};

// What a read came to, as text to compare.
template <class Read>
std::string outcome(Read read) {
    try {
        auto r = read();
        return r ? std::string("ok") : "error " + r.error().display() + " | " + r.error().note();
    } catch (const morvane::ContractViolation& e) {
        return std::string("refused ") + e.what() + " | " + e.note();
    } catch (const morvane::StorageRefused& e) {
        return std::string("storage ") + e.what();
    }
}

template <class Read>
void compare_arriving(std::string_view text, std::size_t step, Read read) {
    const std::string whole = outcome([&] { return read(text, nullptr); });
    std::string buffer(text.size(), '\xff');
    Steps steps(text, buffer, step);
    const std::string arriving = outcome([&] { return read(std::string_view(buffer), &steps); });
    if (arriving != whole) {
        std::fprintf(stderr, "fuzz_readers: read whole: %s\nread arriving %zu bytes at a time: %s\n",
                     whole.c_str(), step, arriving.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free)) {
        std::fprintf(stderr, "fuzz_readers: cannot install the allocator hooks\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    live = peak = 0;
    tracking = true;
    try {
        switch (data[0] % 3) {
            case 0: (void)morvane::xml::read_basis_entry(text, "x"); break;
            case 1: (void)morvane::xml::read_unitcell_entry(text, "x"); break;
            default: (void)morvane::xml::read_graph_entry(text, "x"); break;
        }
    } catch (const morvane::ContractViolation&) {
    } catch (const morvane::StorageRefused&) {
    }
    tracking = false;
    const std::uint64_t limit = morvane::xml::DocumentBudget::limit_for(text.size());
    if (std::uint64_t(peak) > limit) {
        std::fprintf(stderr,
                     "fuzz_readers: a document of %zu bytes made its reader allocate %lld bytes, over %llu\n",
                     text.size(), static_cast<long long>(peak), static_cast<unsigned long long>(limit));
        std::abort();
    }
    if (text.empty()) return 0;
    const std::size_t step = 1 + static_cast<std::uint8_t>(text[0]) % 16;
    switch (data[0] % 3) {
        case 0:
            compare_arriving(text, step,
                             [](auto t, auto a) { return morvane::xml::read_basis_entry(t, "x", a); });
            break;
        case 1:
            compare_arriving(text, step,
                             [](auto t, auto a) { return morvane::xml::read_unitcell_entry(t, "x", a); });
            break;
        default:
            compare_arriving(text, step,
                             [](auto t, auto a) { return morvane::xml::read_graph_entry(t, "x", a); });
            break;
    }
    return 0;
}
