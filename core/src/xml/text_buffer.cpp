#include "xml/text_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

#include "storage.hpp"

namespace morvane::xml {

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
    // Filling fresh memory is bound by page faults; huge pages make them rare.
    advise_huge_pages(text_.data(), text_.capacity());
}

void TextBuffer::flush() {
    ensure_room_guarded(text_, static_cast<std::size_t>(pos_ - block_), "document text");
    text_.append(block_, static_cast<std::size_t>(pos_ - block_));
    pos_ = block_;
}

void TextBuffer::put_long(std::string_view text) {
    flush();
    if (text.size() <= kBlockSize) {
        std::memcpy(pos_, text.data(), text.size());
        pos_ += text.size();
    } else {
        ensure_room_guarded(text_, text.size(), "document text");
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
