#include "xml/text_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

#include "storage.hpp"

namespace morvane::xml {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(1) << 21;

// Filling fresh memory is bound by page faults; letting the kernel back a big text with 2 MiB
// pages makes them rare. Only whole huge pages inside the block are advised.
void advise_huge_pages(char* data, std::size_t size) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    if (size < 2 * kHugePage || begin > UINTPTR_MAX - size) return;
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

TextBuffer::TextBuffer(std::uint64_t expected_size) {
    // The text and the string the caller makes of it exist together, about twice the text, which
    // is more than the estimate overshoots: a text whose estimate is more than the system can
    // still give cannot be finished, and is refused before any of it is written.
    guard_total(expected_size, "document text");
    // Reserving only claims address space; pages are touched as the text fills them. The
    // estimate may overshoot, so a refused reservation is not an error: the text then grows.
    const std::uint64_t size = std::min<std::uint64_t>(expected_size, text_.max_size());
    try {
        text_.reserve(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    advise_huge_pages(text_.data(), text_.capacity());
}

void TextBuffer::flush() {
    text_.append(block_, static_cast<std::size_t>(pos_ - block_));
    pos_ = block_;
}

void TextBuffer::put_long(std::string_view text) {
    flush();
    if (text.size() <= kBlockSize) {
        std::memcpy(pos_, text.data(), text.size());
        pos_ += text.size();
    } else {
        text_.append(text);
    }
}

std::string TextBuffer::take() {
    flush();
    std::string text = std::move(text_);
    text_.clear();
    return text;
}

}  // namespace morvane::xml
