#include "memory_available.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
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

#if defined(__linux__)

// Small kernel files are read into a stack buffer: no allocation on the way to refusing one.
struct FileText {
    char data[8192];
    std::size_t size = 0;
    bool ok = false;

    explicit FileText(const char* path) {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        for (;;) {
            ssize_t got = ::read(fd, data + size, sizeof data - 1 - size);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            size += std::size_t(got);
            if (size == sizeof data - 1) break;
        }
        ::close(fd);
        ok = size != 0;
    }
    std::string_view view() const { return {data, size}; }
};

// The value after "key" at the start of a line of `text` ("key value" or "key: value").
bool find_field(std::string_view text, std::string_view key, std::uint64_t& out) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            (line[key.size()] == ' ' || line[key.size()] == ':')) {
            line.remove_prefix(key.size() + 1);
            return parse_decimal(line, out);
        }
        at = end + 1;
    }
    return false;
}

bool read_number(const char* path, std::uint64_t& out) {
    FileText f(path);
    return f.ok && parse_decimal(f.view(), out);
}

std::uint64_t from_meminfo() {
    FileText f("/proc/meminfo");
    std::uint64_t available_kb = 0, swap_kb = 0;
    if (!f.ok || !find_field(f.view(), "MemAvailable", available_kb)) return kUnknown;
    if (!find_field(f.view(), "SwapFree", swap_kb)) swap_kb = 0;
    std::uint64_t kb = available_kb + std::min<std::uint64_t>(swap_kb, kUnknown / 2048);
    return kb > kUnknown / 1024 ? kUnknown : kb * 1024;
}

std::uint64_t from_rlimits() {
    struct rlimit as{}, data{};
    const bool has_as = getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
    const bool has_data = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
    if (!has_as && !has_data) return kUnknown;
    // statm: size resident shared text lib data dt, in pages.
    std::uint64_t size_pages = 0, data_pages = 0;
    FileText f("/proc/self/statm");
    bool mapped = false;
    if (f.ok) {
        std::string_view s = f.view();
        std::uint64_t fields[7] = {};
        int n = 0;
        while (n < 7 && !s.empty()) {
            if (!parse_decimal(s, fields[n])) break;
            ++n;
            std::size_t space = s.find(' ');
            if (space == std::string_view::npos) break;
            s.remove_prefix(space + 1);
        }
        if (n >= 6) {
            size_pages = fields[0];
            data_pages = fields[5];
            mapped = true;
        }
    }
    const long page = sysconf(_SC_PAGESIZE);
    const std::uint64_t page_bytes = page > 0 ? std::uint64_t(page) : 4096;
    auto bytes = [&](std::uint64_t pages) {
        return mapped && pages < kUnknown / page_bytes ? pages * page_bytes : 0;
    };
    std::uint64_t result = kUnknown;
    if (has_as) result = std::min(result, headroom(as.rlim_cur, bytes(size_pages)));
    if (has_data) result = std::min(result, headroom(data.rlim_cur, bytes(data_pages)));
    return result;
}

// The line "<prefix><path>" of /proc/self/cgroup, v2 ("0::") or v1 ("<n>:memory:"), as a path.
bool cgroup_path(bool v2, char* out, std::size_t capacity) {
    FileText f("/proc/self/cgroup");
    if (!f.ok) return false;
    std::string_view text = f.view();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        std::size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        bool match = v2 ? (line.substr(0, first) == "0" && controllers.empty())
                        : (controllers == "memory" || controllers.find("memory,") == 0 ||
                           controllers.find(",memory") != std::string_view::npos);
        if (!match) continue;
        std::string_view path = line.substr(second + 1);
        if (path.size() + 1 > capacity) return false;
        std::memcpy(out, path.data(), path.size());
        out[path.size()] = '\0';
        return true;
    }
    return false;
}

// "<base><dir>/<file>" into `out`.
bool join(char* out, std::size_t capacity, const char* base, std::string_view dir, const char* file) {
    const std::size_t b = std::strlen(base), f = std::strlen(file);
    if (b + dir.size() + 1 + f + 1 > capacity) return false;
    std::memcpy(out, base, b);
    std::memcpy(out + b, dir.data(), dir.size());
    out[b + dir.size()] = '/';
    std::memcpy(out + b + dir.size() + 1, file, f + 1);
    return true;
}

std::uint64_t inactive_file(const char* stat_path, const char* key) {
    FileText f(stat_path);
    std::uint64_t v = 0;
    return f.ok && find_field(f.view(), key, v) ? v : 0;
}

// cgroup v2: every level from the process's cgroup up to the root may set memory.max.
std::uint64_t from_cgroup_v2() {
    char path[4096], file[4200];
    if (!cgroup_path(true, path, sizeof path)) return kUnknown;
    std::string_view dir(path);
    if (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    std::uint64_t result = kUnknown;
    for (;;) {
        std::uint64_t max = 0, current = 0;
        // "max" (no limit) does not parse as a number, nor does a missing file.
        if (join(file, sizeof file, "/sys/fs/cgroup", dir, "memory.max") && read_number(file, max) &&
            join(file, sizeof file, "/sys/fs/cgroup", dir, "memory.current") && read_number(file, current) &&
            join(file, sizeof file, "/sys/fs/cgroup", dir, "memory.stat")) {
            const std::uint64_t cache = inactive_file(file, "inactive_file");
            result = std::min(result, headroom(max, current - std::min(current, cache)));
        }
        if (dir.empty()) break;
        std::size_t slash = dir.rfind('/');
        dir = slash == std::string_view::npos ? std::string_view() : dir.substr(0, slash);
    }
    return result;
}

// cgroup v1: the memory controller reports the limit in force through its ancestors.
std::uint64_t from_cgroup_v1() {
    char path[4096], file[4200];
    if (!cgroup_path(false, path, sizeof path)) return kUnknown;
    std::string_view dir(path);
    if (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    // Inside a cgroup namespace the process's own cgroup is the mount's root.
    for (std::string_view candidate : {dir, std::string_view()}) {
        std::uint64_t usage = 0;
        if (!join(file, sizeof file, "/sys/fs/cgroup/memory", candidate, "memory.usage_in_bytes") ||
            !read_number(file, usage) ||
            !join(file, sizeof file, "/sys/fs/cgroup/memory", candidate, "memory.stat"))
            continue;
        FileText stat(file);
        std::uint64_t limit = 0, cache = 0;
        if (!stat.ok || !find_field(stat.view(), "hierarchical_memory_limit", limit)) continue;
        if (!find_field(stat.view(), "total_inactive_file", cache)) cache = 0;
        // "No limit" is a page-rounded 2^63 - 1, more than any machine holds.
        if (limit >= (std::uint64_t(1) << 62)) return kUnknown;
        return headroom(limit, usage - std::min(usage, cache));
    }
    return kUnknown;
}

#endif

}  // namespace

std::uint64_t memory_available() {
    std::uint64_t result = kUnknown;
#if defined(__linux__)
    result = std::min({from_meminfo(), from_rlimits(), from_cgroup_v2(), from_cgroup_v1()});
#endif
    return result;
}

}  // namespace morvane
