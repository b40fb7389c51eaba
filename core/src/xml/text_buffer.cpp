#include "xml/text_buffer.hpp"

#include <algorithm>
#include <cstdint>

#include "storage.hpp"

namespace morvane::xml {

char* StringSink::reserve(std::size_t used, std::size_t capacity) {
    // resize, not reserve: the bytes between size and capacity of a std::string may not be written.
    // The fill costs one pass, which is why the module's own sink writes into its str directly.
    (void)used;
    text_.resize(capacity);
    return text_.data();
}

void StringSink::finish(std::size_t size, bool) { text_.resize(size); }

TextBuffer::TextBuffer(TextSink& sink, std::uint64_t expected_size) : sink_(sink) {
    // The sink's storage holds the text once, and the estimate overshoots the text: a text whose
    // estimate is more than the system can still give cannot be finished, and is refused before
    // any of it is written.
    guard_total(expected_size, "document text");
    // Room for the largest number besides the estimate, so that a small estimate is still a start.
    const std::uint64_t capacity = std::max<std::uint64_t>(expected_size, 2 * kMaxFloatChars);
    begin_ = pos_ = sink_.reserve(0, static_cast<std::size_t>(capacity));
    end_ = begin_ + capacity;
    advise_huge_pages(begin_, static_cast<std::size_t>(capacity));
}

void TextBuffer::put_any(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii_ = false;
            break;
        }
    }
    put(text);
}

void TextBuffer::grow(std::size_t size) {
    const auto used = static_cast<std::size_t>(pos_ - begin_);
    const auto capacity = static_cast<std::size_t>(end_ - begin_);
    // Doubling keeps the number of moves logarithmic; both sums are checked.
    const std::uint64_t needed = checked_add(used, size, "document text");
    const std::uint64_t wanted = std::max<std::uint64_t>(needed, checked_mul(capacity, 2, "document text"));
    guard_total(wanted, "document text");
    begin_ = sink_.reserve(used, static_cast<std::size_t>(wanted));
    pos_ = begin_ + used;
    end_ = begin_ + wanted;
    advise_huge_pages(begin_, static_cast<std::size_t>(wanted));
}

void TextBuffer::finish() { sink_.finish(static_cast<std::size_t>(pos_ - begin_), ascii_); }

}  // namespace morvane::xml
