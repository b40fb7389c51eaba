// A stand-in for libFuzzer where clang is not installed: mutates the seed corpus at random (byte
// flips, insertions of dictionary tokens and of bytes that the tokenizer treats specially, cuts,
// splices) and feeds each input to the harness in fuzz_readers.cpp, built with g++'s address and
// undefined-behaviour sanitizers. An input that fails is written out by the sanitizer's death
// callback before the process ends.
//   random_driver SECONDS SEED CORPUS_DIR DICT FINDINGS_DIR
#include <sanitizer/common_interface_defs.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The harness linked into this program supplies both entry points: LLVMFuzzerInitialize is called
// once before the loop, and LLVMFuzzerTestOneInput is called once per generated input.
extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Holds the exact bytes of the input now under test, including the selector byte. The death
// callback takes no arguments, so it reads the input from here.
std::string current;
// Set from FINDINGS_DIR before the callback is registered, so dump_current always has a directory
// to write into.
std::string findings;

// The file name is the hash of the content, so an input that fails again lands on the same file
// name.
void dump_current() {
    const std::string path = findings + "/crash-" + std::to_string(std::hash<std::string>{}(current));
    std::ofstream(path, std::ios::binary) << current;
    std::fprintf(stderr, "random_driver: failing input written to %s\n", path.c_str());
}

// Takes from each line the text between its first and last double quote. A line with fewer than
// two quotes is skipped, and a line with two adjacent quotes gives an empty token.
std::vector<std::string> read_dict(const char* path) {
    std::vector<std::string> tokens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto a = line.find('"');
        const auto b = line.rfind('"');
        if (a == std::string::npos || b <= a) continue;
        std::string t;
        for (std::size_t i = a + 1; i < b; ++i) {
            // Decodes \xHH into one byte, and any other backslash into the character after it. For
            // example, a\x41\"b gives the four bytes a, A, a double quote and b. A backslash right
            // before the closing quote is kept as it stands.
            if (line[i] == '\\' && i + 1 < b) {
                ++i;
                if (line[i] == 'x' && i + 2 < b) {
                    t.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                    continue;
                }
            }
            t.push_back(line[i]);
        }
        tokens.push_back(t);
    }
    return tokens;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: random_driver SECONDS SEED CORPUS_DIR DICT FINDINGS_DIR\n");
        return 2;
    }
    const double seconds = std::stod(argv[1]);
    // The SEED argument fixes the random sequence, so each choice of mutation below comes from
    // this generator.
    std::mt19937_64 rng(std::stoull(argv[2]));
    findings = argv[5];
    std::vector<std::string> corpus;
    // Reads each entry of the directory whole, in binary, as one seed input.
    for (const auto& e : std::filesystem::directory_iterator(argv[3])) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        corpus.push_back(s.str());
    }
    std::vector<std::string> dict = read_dict(argv[4]);
    // Bytes each scanning class stops on, and some that none does, across block boundaries.
    for (const char* t : {"<",
                          "&",
                          "]",
                          "\r",
                          "\n",
                          "\t",
                          "\"",
                          "'",
                          "-",
                          "?",
                          ":",
                          "\x01",
                          "\x7f",
                          "\xc3\xa9",
                          "\xe2\x80\xa8",
                          "\xf0\x9f\x98\x80",
                          "\xed\xa0\x80",
                          "\xff",
                          "\xc0",
                          "xmlns",
                          "xmlns:p=\"u\" ",
                          "p:",
                          "&#x10FFFF;",
                          "&#0;",
                          "<![CDATA[x]]>",
                          "<!--c-->",
                          "<?p i?>",
                          "aaaaaaaaaaaaaaaa"})
        dict.emplace_back(t);
    // Registered before the harness starts, so any sanitizer abort from here on writes out
    // whatever `current` holds.
    __sanitizer_set_death_callback(dump_current);
    LLVMFuzzerInitialize(&argc, &argv);

    // Returns a value in [0, n).
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t runs = 0;
    for (;;) {
        // The clock is read only when runs is 0, 256, 512 and so on. A run can therefore go on for
        // up to 255 inputs past the time limit.
        if ((runs & 255) == 0) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (elapsed >= seconds) break;
        }
        std::string s = corpus[pick(corpus.size())];
        // Applies between 1 and 8 edits to each copy of a seed input.
        const std::size_t edits = 1 + pick(8);
        for (std::size_t k = 0; k < edits; ++k) {
            // The insertion point ranges over [0, size], so text can also be appended at the end.
            const std::size_t at = s.empty() ? 0 : pick(s.size() + 1);
            // Case 0 flips one bit, case 1 inserts a dictionary token, case 2 erases 0 to 15
            // bytes, case 3 inserts one random byte, case 4 splices up to 63 bytes from another
            // seed, and case 5 truncates.
            switch (pick(6)) {
                case 0:
                    if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
                    break;
                case 1: s.insert(at, dict[pick(dict.size())]); break;
                case 2:
                    if (!s.empty()) s.erase(at, pick(16));
                    break;
                case 3: s.insert(at, std::string(1, static_cast<char>(pick(256)))); break;
                case 4: {
                    const std::string& other = corpus[pick(corpus.size())];
                    // Because `from` is at most other.size(), substr yields an empty string at the
                    // end rather than throwing.
                    const std::size_t from = pick(other.size() + 1);
                    s.insert(at, other.substr(from, pick(64)));
                    break;
                }
                default:
                    // The new length is 0 to size−1, so a string of one byte is never truncated.
                    if (s.size() > 1) s.resize(pick(s.size()));
                    break;
            }
        }
        if (s.size() > 4096) s.resize(4096);
        // The first byte picks the reader.
        current = std::string(1, static_cast<char>(pick(3))) + s;
        // The harness reads `current` itself, so a failing run is dumped with exactly the bytes it
        // received.
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(current.data()), current.size());
        ++runs;
    }
    // Reached only when the time runs out. The printed seconds are the requested budget, not the
    // measured time.
    std::printf("random_driver: %llu inputs in %.0f s, no failure\n", static_cast<unsigned long long>(runs),
                seconds);
    return 0;
}
