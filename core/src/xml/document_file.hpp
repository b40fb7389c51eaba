// Reading a document file whole, as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "model_error.hpp"
#include "storage.hpp"

namespace morvane::xml {

// The bytes of a document file, held where they were read to.
class DocumentText {
public:
    std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
    operator std::string_view() const { return view(); }

private:
    friend Result<DocumentText> read_document_file(const std::string& path);
    BigVector<char> bytes_;
};

// The file's bytes, or an I/O ModelError: the system's description and code, or
// "stream did not contain valid UTF-8". A regular file is read straight into storage of its size;
// a stream that cannot be sized (a pipe, a FIFO, a device) in chunks, each growth of the text put
// to the storage guard, so that an endless stream ends in StorageRefused, not in exhausted memory.
// A stream is read up to its first NUL byte, which no document holds: the reader reports the byte
// where it stands, and an endless stream of them (/dev/zero) ends at once. The file is closed
// before this returns.
Result<DocumentText> read_document_file(const std::string& path);

bool is_valid_utf8(std::string_view bytes);

}  // namespace morvane::xml
