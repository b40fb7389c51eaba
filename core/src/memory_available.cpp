#include "memory_available.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace morvane {

namespace {

constexpr std::uint64_t kUnknown = UINT64_MAX;

std::uint64_t headroom(std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; }

// A decimal number at the start of `s` (after blanks), or nothing.
bool parse_decimal(std::string_view s, std::uint64_t& out) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end != s.data();
}

// The line at the start of `rest`, which moves past it and its line feed.
std::string_view next_line(std::string_view& rest) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return line;
}

// The value after "key" at the start of a line of `text` ("key value" or "key: value").
bool find_field(std::string_view text, std::string_view key, std::uint64_t& out) {
    while (!text.empty()) {
        std::string_view line = next_line(text);
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            (line[key.size()] == ' ' || line[key.size()] == ':')) {
            line.remove_prefix(key.size() + 1);
            return parse_decimal(line, out);
        }
    }
    return false;
}

std::uint64_t page_bytes() {
#if defined(__linux__)
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? std::uint64_t(page) : 4096;
#else
    return 4096;
#endif
}

#if defined(__linux__)

// The whole of a small kernel file (at most 64 KiB), or "" when it cannot be read.
std::string read_small_file(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    constexpr std::size_t kMax = std::size_t(64) << 10;
    text.resize(4096);
    std::size_t size = 0;
    for (;;) {
        if (size == text.size()) {
            if (size == kMax) break;
            text.resize(std::min(kMax, 2 * size));
        }
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size += std::size_t(got);
    }
    ::close(fd);
    text.resize(size);
    return text;
}

bool read_number(const std::string& path, std::uint64_t& out) {
    return parse_decimal(read_small_file(path), out);
}

// statm: size resident shared text lib data dt, in pages; the first `n` of them.
bool read_statm(const std::string& proc, std::uint64_t* fields, int n) {
    const std::string text = read_small_file(proc + "/self/statm");
    std::string_view s = text;
    for (int k = 0; k < n; ++k) {
        if (!parse_decimal(s, fields[k])) return false;
        const std::size_t space = s.find(' ');
        if (space == std::string_view::npos && k + 1 < n) return false;
        s.remove_prefix(std::min(space + 1, s.size()));
    }
    return true;
}

std::uint64_t pages_to_bytes(std::uint64_t pages) {
    const std::uint64_t page = page_bytes();
    return pages < kUnknown / page ? pages * page : kUnknown;
}

// The path of the process's cgroup from the line "0::<path>" (v2) or "<n>:...memory...:<path>"
// (v1) of <proc>/self/cgroup, without a trailing slash; nothing when there is no such line.
bool cgroup_path(const std::string& proc, bool v2, std::string& out) {
    const std::string text = read_small_file(proc + "/self/cgroup");
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::string_view line = next_line(rest);
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const bool match =
            v2 ? (line.substr(0, first) == "0" && controllers.empty())
               : (controllers == "memory" || controllers.starts_with("memory,") ||
                  controllers.find(",memory,") != std::string_view::npos || controllers.ends_with(",memory"));
        if (!match) continue;
        std::string_view path = line.substr(second + 1);
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        out.assign(path);
        return true;
    }
    return false;
}

#endif

}  // namespace

namespace memory_sources {

#if defined(__linux__)

std::uint64_t meminfo(const std::string& proc) {
    const std::string text = read_small_file(proc + "/meminfo");
    std::uint64_t available_kb = 0, swap_kb = 0;
    if (!find_field(text, "MemAvailable", available_kb)) return kUnknown;
    if (!find_field(text, "SwapFree", swap_kb)) swap_kb = 0;
    const std::uint64_t kb = available_kb + std::min<std::uint64_t>(swap_kb, kUnknown / 2048);
    return kb > kUnknown / 1024 ? kUnknown : kb * 1024;
}

std::uint64_t rlimits(const std::string& proc) {
    struct rlimit as{}, data{};
    const bool has_as = getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
    const bool has_data = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
    if (!has_as && !has_data) return kUnknown;
    std::uint64_t fields[6] = {};
    const bool mapped = read_statm(proc, fields, 6);
    const std::uint64_t size = mapped ? pages_to_bytes(fields[0]) : 0;
    const std::uint64_t data_size = mapped ? pages_to_bytes(fields[5]) : 0;
    std::uint64_t result = kUnknown;
    if (has_as) result = std::min(result, headroom(as.rlim_cur, size));
    if (has_data) result = std::min(result, headroom(data.rlim_cur, data_size));
    return result;
}

std::uint64_t resident(const std::string& proc) {
    std::uint64_t fields[2] = {};
    return read_statm(proc, fields, 2) ? pages_to_bytes(fields[1]) : 0;
}

// Every level from the process's cgroup up to the root may set memory.max.
std::uint64_t cgroup_v2(const std::string& proc, const std::string& cgroup_root) {
    std::string dir;
    if (!cgroup_path(proc, true, dir)) return kUnknown;
    std::uint64_t result = kUnknown;
    for (;;) {
        const std::string base = cgroup_root + dir + "/";
        std::uint64_t max = 0, current = 0;
        // "max" (no limit) does not parse as a number, nor does a missing file.
        if (read_number(base + "memory.max", max) && read_number(base + "memory.current", current)) {
            std::uint64_t cache = 0;
            if (!find_field(read_small_file(base + "memory.stat"), "inactive_file", cache)) cache = 0;
            result = std::min(result, headroom(max, current - std::min(current, cache)));
        }
        if (dir.empty()) break;
        const std::size_t slash = dir.rfind('/');
        dir.resize(slash == std::string::npos ? 0 : slash);
    }
    return result;
}

// The memory controller reports the limit in force through its ancestors.
std::uint64_t cgroup_v1(const std::string& proc, const std::string& cgroup_root) {
    std::string dir;
    if (!cgroup_path(proc, false, dir)) return kUnknown;
    // Inside a cgroup namespace the process's own cgroup is the mount's root.
    for (const std::string& candidate : {dir, std::string()}) {
        const std::string base = cgroup_root + "/memory" + candidate + "/";
        std::uint64_t usage = 0, limit = 0, cache = 0;
        if (!read_number(base + "memory.usage_in_bytes", usage)) continue;
        const std::string stat = read_small_file(base + "memory.stat");
        if (!find_field(stat, "hierarchical_memory_limit", limit)) continue;
        if (!find_field(stat, "total_inactive_file", cache)) cache = 0;
        // "No limit" is a page-rounded 2^63 - 1, more than any machine holds.
        if (limit >= (std::uint64_t(1) << 62)) return kUnknown;
        return headroom(limit, usage - std::min(usage, cache));
    }
    return kUnknown;
}

#else

std::uint64_t meminfo(const std::string&) { return kUnknown; }
std::uint64_t cgroup_v2(const std::string&, const std::string&) { return kUnknown; }
std::uint64_t cgroup_v1(const std::string&, const std::string&) { return kUnknown; }
std::uint64_t rlimits(const std::string&) { return kUnknown; }
std::uint64_t resident(const std::string&) { return 0; }

#endif

}  // namespace memory_sources

std::uint64_t memory_available(std::uint64_t allocated) {
#if defined(__linux__)
    namespace s = memory_sources;
    const std::string proc = "/proc", cgroup = "/sys/fs/cgroup";
    std::uint64_t touched_later = 0;
    if (allocated != 0) touched_later = headroom(allocated, s::resident(proc));
    const std::uint64_t counted_on_touch =
        std::min({s::meminfo(proc), s::cgroup_v2(proc, cgroup), s::cgroup_v1(proc, cgroup)});
    const std::uint64_t left =
        counted_on_touch == kUnknown ? kUnknown : headroom(counted_on_touch, touched_later);
    return std::min(left, s::rlimits(proc));
#else
    (void)allocated;
    return kUnknown;
#endif
}

}  // namespace morvane
