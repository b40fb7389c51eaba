// A growing output text written straight into storage that its keeper provides (a TextSink): numbers
// are formatted in place, and the text is never copied into a second buffer of its size, whoever
// ends up owning it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "xml/number_format.hpp"

namespace morvane::xml {

// The storage of a text being written, provided by whoever keeps the text: a std::string, an
// interpreter's string object. The writer asks for room and says when the text is complete.
class TextSink {
public:
    virtual ~TextSink() = default;

    // Storage of at least `capacity` bytes whose first `used` bytes hold what was written into the
    // storage given before (none the first time). May throw when the storage cannot be had.
    virtual char* reserve(std::size_t used, std::size_t capacity) = 0;

    // The text is complete: its first `size` bytes. `ascii` when none of them is from 0x80 up.
    virtual void finish(std::size_t size, bool ascii) = 0;
};

// A sink keeping the text in a std::string.
class StringSink final : public TextSink {
public:
    char* reserve(std::size_t used, std::size_t capacity) override;
    void finish(std::size_t size, bool ascii) override;
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

class TextBuffer {
public:
    // `expected_size` is a generous guess of the final length, refused by the storage guard when
    // the system cannot give it; the text grows past it if needed.
    TextBuffer(TextSink& sink, std::uint64_t expected_size);
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void put(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        pos_ += text.size();
    }
    void put_unsigned(std::uint64_t value) { pos_ = format_unsigned(room(kMaxIntegerChars), value); }
    void put_signed(std::int64_t value) { pos_ = format_signed(room(kMaxIntegerChars), value); }
    void put_float(double value) { pos_ = format_float(room(kMaxFloatChars), value); }

    // Room for the next `size` bytes (at most the writes that follow in one line), so that the
    // unchecked writes below need no check each. They must stay within what was reserved.
    void reserve(std::size_t size) { room(size); }
    void put_reserved(std::string_view text) {
        std::memcpy(pos_, text.data(), text.size());
        pos_ += text.size();
    }
    void put_unsigned_reserved(std::uint64_t value) { pos_ = format_unsigned(pos_, value); }
    void put_signed_reserved(std::int64_t value) { pos_ = format_signed(pos_, value); }

    // For text that may hold bytes from 0x80 up (the writers' only such text is an entry name).
    void put_any(std::string_view text);

    // Hands the complete text to the sink.
    void finish();

private:
    // At least `size` free bytes at the returned position.
    char* room(std::size_t size) {
        if (static_cast<std::size_t>(end_ - pos_) < size) grow(size);
        return pos_;
    }
    void grow(std::size_t size);

    TextSink& sink_;
    char* begin_ = nullptr;
    char* pos_ = nullptr;
    char* end_ = nullptr;
    bool ascii_ = true;
};

}  // namespace morvane::xml
