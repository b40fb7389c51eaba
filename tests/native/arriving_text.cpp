// Parses each document named on the command line whole, then again as text that arrives a few
// bytes at a time, and prints a line for every step size at which the handler's calls or the
// outcome differ. Bytes are copied into the parsed buffer only as they arrive, so that a parse
// reading past what has arrived sees other bytes than the document's.
//   arriving_text FILE...   prints "differs FILE STEP" lines, then "documents N parses M"
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "xml/xml_reader.hpp"

using namespace morvane;
using namespace morvane::xml;

namespace {

// Writes down every call; asks for the text of the elements whose names have an even length, so
// that both kinds of text runs (collected and skipped) are read.
class Recorder final : public ContentHandler {
public:
    std::string calls;

    bool open(std::size_t depth, std::string_view local, std::span<const Attribute> attributes) override {
        calls += "open " + std::to_string(depth) + " " + std::string(local);
        for (const Attribute& a : attributes) calls += " " + std::string(a.name) + "=" + std::string(a.value);
        calls += "\n";
        return local.size() % 2 == 0;
    }
    void text(std::string_view text) override { calls += "text " + std::string(text) + "\n"; }
    void close(std::size_t depth) override { calls += "close " + std::to_string(depth) + "\n"; }
};

struct Cut {};

// The document's bytes, put into `buffer` a step at a time as the parse asks for more; with
// `cut_at`, the text ends there, short of its size.
class Steps final : public ArrivingText {
public:
    Steps(const std::string& document, std::string& buffer, std::size_t step, std::size_t cut_at)
        : document_(document), buffer_(buffer), step_(step), cut_at_(cut_at) {}

    std::size_t wait_beyond(std::size_t have) override {
        const std::size_t now = std::min({document_.size(), cut_at_, std::max(given_, have) + step_});
        if (now <= have) throw Cut{};
        std::copy(document_.begin() + static_cast<std::ptrdiff_t>(given_),
                  document_.begin() + static_cast<std::ptrdiff_t>(now),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(given_));
        given_ = std::max(given_, now);
        return now;
    }

private:
    const std::string& document_;
    std::string& buffer_;
    std::size_t step_;
    std::size_t cut_at_;
    std::size_t given_ = 0;
};

std::string outcome(Status& status, const Recorder& recorder) {
    return (status ? std::string("ok\n") : "failed: " + status.error().display() + "\n") + recorder.calls;
}

std::string parse_whole(const std::string& document) {
    Recorder recorder;
    Status status = parse_xml(document, recorder);
    return outcome(status, recorder);
}

std::string parse_arriving(const std::string& document, std::size_t step) {
    std::string buffer(document.size(), '\xff');
    Steps steps(document, buffer, step, document.size());
    Recorder recorder;
    Status status = parse_xml(buffer, recorder, &steps);
    return outcome(status, recorder);
}

// A text that ends short never gives an outcome: the exception of its arrival leaves the parse.
bool cut_leaves_the_parse(const std::string& document, std::size_t cut_at) {
    std::string buffer(document.size(), '\xff');
    Steps steps(document, buffer, 3, cut_at);
    Recorder recorder;
    try {
        (void)parse_xml(buffer, recorder, &steps);
    } catch (const Cut&) {
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::mt19937 random(7);
    std::size_t documents = 0, parses = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (document.empty()) continue;
        ++documents;
        const std::string whole = parse_whole(document);
        std::vector<std::size_t> steps = {1, 2, 3, 5, 8, 13, 64, 4096};
        steps.push_back(1 + random() % document.size());
        for (std::size_t step : steps) {
            ++parses;
            if (parse_arriving(document, step) != whole) std::printf("differs %s %zu\n", argv[i], step);
        }
        if (document.size() > 1) {
            ++parses;
            const std::size_t cut_at = 1 + random() % (document.size() - 1);
            if (!cut_leaves_the_parse(document, cut_at))
                std::printf("cut gave an outcome %s %zu\n", argv[i], cut_at);
        }
    }
    std::printf("documents %zu parses %zu\n", documents, parses);
    return 0;
}
