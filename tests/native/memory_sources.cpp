// Prints what each source of memory_available reads under the roots given on the command line,
// for tests/test_memory_sources.py: memory_sources <proc root> <cgroup root>.
#include <cstdint>
#include <cstdio>
#include <string>

#include "memory_available.hpp"

namespace {

void print(const char* name, std::uint64_t value) {
    if (value == UINT64_MAX) std::printf("%s unknown\n", name);
    else std::printf("%s %llu\n", name, static_cast<unsigned long long>(value));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: memory_sources <proc root> <cgroup root>\n");
        return 2;
    }
    namespace s = morvane::memory_sources;
    const std::string proc = argv[1], cgroup = argv[2];
    print("meminfo", s::meminfo(proc));
    print("cgroup_v2", s::cgroup_v2(proc, cgroup));
    print("cgroup_v1", s::cgroup_v1(proc, cgroup));
    print("resident", s::resident(proc));
    return 0;
}
