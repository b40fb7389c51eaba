#include "xml/document_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "storage.hpp"

namespace morvane::xml {

namespace {

// Linux moves at most about 2 GiB per read.
constexpr std::size_t kMaxRead = std::size_t(1) << 30;

// Streams are read this much at a time, and a sized file in pieces of kPiece, each checked
// while it is still in the cache.
constexpr std::size_t kChunk = std::size_t(1) << 16;
constexpr std::size_t kPiece = std::size_t(1) << 20;

ModelError os_error(int code) {
    return ModelError::io(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

// Reads up to `room` bytes into `out` (all of them unless the file ends first, or only what the
// first successful read gives when `once`), adding their count to `got`; 0 or the error code.
int read_into(int fd, char* out, std::size_t room, std::size_t& got, bool once = false) {
    while (got < room) {
        const ssize_t n = ::read(fd, out + got, std::min<std::size_t>(room - got, kMaxRead));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        got += std::size_t(n);
        if (once) break;
    }
    return 0;
}

// UTF-8 checked as the text arrives, each piece while it is still in the cache. A piece ends
// before the last character that may be incomplete, so that no sequence is split between pieces.
struct Utf8Check {
    std::size_t checked = 0;
    bool valid = true;

    void advance(std::string_view text, bool whole) {
        std::size_t end = text.size();
        if (!whole) {
            // Back to the start of the last character (at most three continuation bytes).
            for (std::size_t k = 0; k < 4 && end > checked; ++k) {
                if ((static_cast<unsigned char>(text[--end]) & 0xC0) != 0x80) break;
            }
        }
        if (end <= checked) return;
        valid = valid && is_valid_utf8(text.substr(checked, end - checked));
        checked = end;
    }
};

}  // namespace

// The second thread's reading of a regular file, and what the parse is told of it.
struct DocumentFile::Ahead final : ArrivingText {
    std::mutex mutex;
    std::condition_variable moved_on;
    std::size_t got = 0;  // bytes in place
    bool done = false;
    int error = 0;
    std::atomic<bool> stop{false};
    std::size_t size = 0;  // bytes the parse may take: the file's size when it was opened
    std::thread thread;

    std::size_t wait_beyond(std::size_t have) override {
        std::unique_lock lock(mutex);
        moved_on.wait(lock, [&] { return std::min(got, size) > have || done; });
        const std::size_t now = std::min(got, size);
        if (now > have) return now;
        throw ArrivalCut{};
    }

    // Reads `room` bytes (or up to the file's end) into `out`, a piece at a time, each piece told
    // to the parse as soon as it is in place.
    void run(int fd, char* out, std::size_t room) {
        std::size_t have = 0;
        int code = 0;
        while (have < room && !stop.load(std::memory_order_relaxed)) {
            const std::size_t piece = std::min(room, have + kPiece);
            code = read_into(fd, out, piece, have);
            if (code || have < piece) break;  // an error, or the file ended
            {
                std::lock_guard lock(mutex);
                got = have;
            }
            moved_on.notify_all();
        }
        {
            std::lock_guard lock(mutex);
            got = have;
            done = true;
            error = code;
        }
        moved_on.notify_all();
    }
};

DocumentFile::DocumentFile() = default;

DocumentFile::~DocumentFile() {
    if (ahead_ && ahead_->thread.joinable()) {
        ahead_->stop.store(true, std::memory_order_relaxed);
        ahead_->thread.join();
    }
    if (fd_ >= 0) ::close(fd_);
}

Status DocumentFile::open(const std::string& path) {
    // A path with an inner NUL would silently name another file: refuse it as the system would.
    if (path.find('\0') != std::string::npos) return os_error(EINVAL);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return os_error(errno);
    struct stat st{};
    sized_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (!sized_) return {};
    // Straight into storage of the file's size: no copy, no zero fill (BigVector leaves it).
    // One byte more shows whether the file ends there, without a second, doubled block.
    const std::uint64_t room = checked_add(std::uint64_t(st.st_size), 1, "document file");
    bytes_.resize(static_cast<std::size_t>(guard_bytes(room, 1, "document file")));
    size_ = bytes_.size() - 1;
    if (size_ < kReadAheadFrom) return {};
    ahead_ = std::make_unique<Ahead>();
    ahead_->size = size_;
    try {
        ahead_->thread = std::thread(&Ahead::run, ahead_.get(), fd_, bytes_.data(), bytes_.size());
    } catch (const std::system_error&) {
        ahead_.reset();  // no thread to be had: the file is read first, then parsed
    }
    return {};
}

ArrivingText* DocumentFile::arriving() { return ahead_.get(); }

Status DocumentFile::finish_reading_ahead() {
    if (ahead_->thread.joinable()) ahead_->thread.join();
    bytes_.resize(ahead_->got);
    if (ahead_->error) return os_error(ahead_->error);
    arrived_whole_ = ahead_->got == size_;
    return {};
}

Status DocumentFile::read_rest() {
    bool ended = false;
    Utf8Check check;
    if (ahead_) {
        // The file changed size while it was read ahead: it ended short, or goes on.
        ended = bytes_.size() <= size_;
        check.advance(text(), ended);
    } else if (sized_) {
        std::size_t got = 0;
        while (got < bytes_.size()) {
            const std::size_t before = got;
            const std::size_t piece = std::min(bytes_.size(), got + kPiece);
            if (int code = read_into(fd_, bytes_.data(), piece, got)) return os_error(code);
            check.advance(text().substr(0, got), false);
            if (got - before < piece - before) break;  // the file ended
        }
        ended = got < bytes_.size();
        bytes_.resize(got);
    }
    // A stream, or whatever a regular file gained since it was sized.
    while (!ended) {
        const std::size_t size = bytes_.size();
        if (bytes_.capacity() - size < kChunk) {
            const std::uint64_t grown =
                std::max<std::uint64_t>(saturating_add(size, kChunk), saturating_mul(bytes_.capacity(), 2));
            bytes_.reserve(static_cast<std::size_t>(guard_bytes(grown, 1, "document file")));
        }
        bytes_.resize(bytes_.capacity());
        std::size_t got = 0;
        const int code = read_into(fd_, bytes_.data() + size, bytes_.size() - size, got, true);
        if (code) return os_error(code);
        bytes_.resize(size + got);
        ended = got == 0;
        if (!sized_) {
            const void* nul = std::memchr(bytes_.data() + size, 0, got);
            if (nul) {
                bytes_.resize(std::size_t(static_cast<const char*>(nul) - bytes_.data()) + 1);
                ended = true;
            }
        }
        check.advance(text(), false);
    }
    check.advance(text(), true);
    if (!check.valid) return ModelError::io("stream did not contain valid UTF-8");
    return {};
}

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Skip ASCII eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        unsigned min;
        if (c >= 0xC2 && c <= 0xDF) n = 1, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) n = 2, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) n = 3, min = 0x10000;
        else return false;
        if (end - p <= n) return false;
        unsigned cp = c & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += n + 1;
    }
    return true;
}

}  // namespace morvane::xml
