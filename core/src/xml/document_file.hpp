// Reading a document file as UTF-8 text, and reading an entry from it while it is still being read.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model_error.hpp"
#include "storage.hpp"
#include "xml/xml_reader.hpp"

namespace morvane::xml {

bool is_valid_utf8(std::string_view bytes);

// An open document file and the bytes read from it.
//
// A regular file of kReadAheadFrom bytes or more is read by a second thread into storage of its
// size, while the caller parses the bytes already in place (arriving()). Anything else is read by
// read_rest(): a regular file straight into storage of its size, a stream that cannot be sized (a
// pipe, a FIFO, a device) in chunks, each growth put to the storage guard, so that an endless
// stream ends in StorageRefused, not in exhausted memory. A stream is read up to its first NUL
// byte, which no document holds: the reader reports the byte where it stands, and an endless
// stream of them (/dev/zero) ends at once.
class DocumentFile {
public:
    static constexpr std::size_t kReadAheadFrom = std::size_t(1) << 20;

    DocumentFile();
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
    ~DocumentFile();

    // Opens the file, and starts reading it ahead where that pays. An I/O ModelError holds the
    // system's description and code.
    Status open(const std::string& path);

    // Reading ahead: the whole text to come, as its size was when the file was opened, and the
    // bytes of it in place.
    bool reading_ahead() const { return ahead_ != nullptr; }
    std::string_view whole() const { return {bytes_.data(), size_}; }
    ArrivingText* arriving();

    // Waits for the reading ahead to end. Then the text arrived whole when the file still had
    // exactly the size it was opened with; otherwise (it changed meanwhile) read_rest() goes on
    // from where the reading stopped. An error of the system while reading comes back here.
    Status finish_reading_ahead();
    bool arrived_whole() const { return arrived_whole_; }

    // The rest of the file read, and all of it checked as UTF-8 ("stream did not contain valid
    // UTF-8").
    Status read_rest();
    std::string_view text() const { return {bytes_.data(), bytes_.size()}; }

private:
    struct Ahead;

    int fd_ = -1;
    bool sized_ = false;     // a regular file whose size was known when it was opened
    std::size_t size_ = 0;   // that size
    BigVector<char> bytes_;  // size_ + 1 bytes while reading ahead: one more shows that the file grew
    std::unique_ptr<Ahead> ahead_;
    bool arrived_whole_ = false;
};

// The exception that DocumentFile's arriving text throws when the file ends short of its size or
// fails to be read, which leaves the parse; read_document_file catches it.
struct ArrivalCut {};

// Reads the document file at `path` and hands its text to `read`, a callable taking
// (std::string_view text, ArrivingText* arriving) and returning a Result of R, which must parse the
// whole text, as the entry readers do (see parse_xml for `arriving`). A large regular file is parsed
// while it is being read; the outcome is that of reading the text whole and then parsing it: a
// file that is not valid UTF-8 gives the I/O error for it, whatever the parse met.
template <class R, class Read>
Result<R> read_document_file(const std::string& path, Read read) {
    DocumentFile file;
    MORVANE_TRY_STATUS(file.open(path));
    if (file.reading_ahead()) {
        std::optional<Result<R>> outcome;
        std::exception_ptr thrown;
        try {
            outcome.emplace(read(file.whole(), file.arriving()));
        } catch (const ArrivalCut&) {
        } catch (...) {
            thrown = std::current_exception();
        }
        MORVANE_TRY_STATUS(file.finish_reading_ahead());
        if (file.arrived_whole()) {
            // A parse that took the text has checked every byte of it.
            if (outcome && *outcome) return std::move(*outcome);
            if (!is_valid_utf8(file.whole())) return ModelError::io("stream did not contain valid UTF-8");
            if (thrown) std::rethrow_exception(thrown);
            if (outcome) return std::move(*outcome);
        }
    }
    MORVANE_TRY_STATUS(file.read_rest());
    return read(file.text(), nullptr);
}

}  // namespace morvane::xml
