#include "xml/xml_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "xml/chars.hpp"
#include "xml/notes.hpp"

namespace morvane::xml {

namespace {

constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsUri = "http://www.w3.org/2000/xmlns/";
constexpr std::uint64_t kMaxNodes = 4294967295u;
constexpr std::uint64_t kMaxAttributes = 4294967295u;
constexpr std::size_t kMaxNamespaces = 65536;
constexpr std::uint32_t kNone = UINT32_MAX;

inline std::uint8_t byte(const char* p) { return static_cast<std::uint8_t>(*p); }

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string hex(std::uint32_t c) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[c & 0xF]);
        c >>= 4;
    } while (c);
    return s;
}

// A character as the messages show it inside quotes: printable ones as themselves, others escaped.
std::string show_char(std::uint32_t c) {
    if (c == kBadCodePoint) return "\\u{fffd}";
    if (c == 0) return "\\0";
    if (c == '\t') return "\\t";
    if (c == '\n') return "\\n";
    if (c == '\r') return "\\r";
    if (c == '\'') return "\\'";
    if (c == '\\') return "\\\\";
    if (!is_xml_char(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return "\\u{" + hex(c) + "}";
    std::string s;
    append_utf8(s, c);
    return s;
}

// Thrown from deep inside the parse to abandon it; parse_xml, the one entry, turns it into the
// XML parse error. It never leaves this file.
struct Failure {
    std::string message;
};

// Thrown instead of a Failure while the text has not all arrived: the parse goes back to where it
// last stood between two pieces of content and goes on once more has arrived.
struct NeedMore {};

// What an attribute of a start tag needs beyond its name and value, kept only for the few that
// have a prefix, declare a namespace or have a value that had to be normalised. Most attributes
// need none of it, and their record is the handler's own Attribute.
struct RareAttribute {
    std::size_t index;        // the attribute's place among the tag's attributes
    std::size_t colon;        // position of the colon in the name, or npos
    const char* value_at;     // first character of the value
    std::string_view uri;     // namespace of a prefixed attribute, once resolved; else null
    std::size_t owned_begin;  // the value's place in the scratch buffer, when it was normalised
    std::size_t owned_size;
    bool owned;
    bool hidden;  // a namespace declaration or a prefixed attribute: not shown to the handler
};

// Short names are compared in line: a call to memcmp costs more than their bytes.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Whether the name `name`, read earlier from the same text, is written again at `at`, where at least
// eight bytes of the text remain: compared as one or two words instead of byte by byte.
inline bool same_name_at(const char* at, std::string_view name) {
    const std::size_t n = name.size();
    if constexpr (std::endian::native == std::endian::little) {
        if (n - 1 < 16) {
            auto word = [](const char* p) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                return w;
            };
            // A short name: the bytes of the word past it (still text, before `at`'s end) are
            // shifted out.
            if (n < 8) return ((word(at) ^ word(name.data())) << (64 - 8 * n)) == 0;
            return word(at) == word(name.data()) && word(at + n - 8) == word(name.data() + n - 8);
        }
    }
    return same_bytes(at, name.data(), n);
}

// 32 bytes, so that the size of the stack of open elements is a shift away.
struct alignas(32) Open {
    std::string_view qname;
    std::uint32_t bindings;  // namespace bindings in force below this element
    bool has_child;
    bool want_text;
};

// The namespace prefixes in force. A binding shadows the previous one of its prefix until the
// element that declared it closes. Documents without namespace declarations never touch the map.
class Namespaces {
public:
    enum class Bound { kOk, kTooManyUnique, kTooMany };

    bool empty() const { return bindings_.empty(); }
    // Where the bindings of the next start tag begin.
    // (Most documents bind nothing: an empty list needs no division of its span by a binding's size.)
    std::uint32_t mark() const {
        return bindings_.empty() ? 0 : static_cast<std::uint32_t>(bindings_.size());
    }

    // The URI bound to `prefix` (the empty prefix is the default namespace); a view with a null
    // data pointer when the prefix is unbound.
    std::string_view lookup(std::string_view prefix) const {
        if (current_.empty()) return {};
        auto it = current_.find(prefix);
        if (it == current_.end() || it->second == kNone) return {};
        return bindings_[it->second].uri;
    }

    // Whether `prefix` was bound at or after `mark`, that is by the start tag being read.
    bool bound_since(std::string_view prefix, std::uint32_t mark) const {
        auto it = current_.find(prefix);
        return it != current_.end() && it->second != kNone && it->second >= mark;
    }

    // Puts `prefix` = `uri` in force; `owned` when uri is a view into a buffer that the tag's next
    // values overwrite, so that it must be kept.
    Bound bind(std::string_view prefix, std::string_view uri, bool owned) {
        if (owned) {
            owned_uris_.emplace_back(uri);
            uri = owned_uris_.back();
        }
        std::string key;
        key.reserve(prefix.size() + 1 + uri.size());
        key.append(prefix).push_back('\0');
        key.append(uri);
        unique_.insert(std::move(key));
        if (unique_.size() > kMaxNamespaces) return Bound::kTooManyUnique;
        std::uint32_t previous = kNone;
        auto it = current_.find(prefix);
        if (it != current_.end()) previous = it->second;
        if (bindings_.size() >= kNone) return Bound::kTooMany;
        const auto index = static_cast<std::uint32_t>(bindings_.size());
        bindings_.push_back({prefix, uri.empty() ? std::string_view("", 0) : uri, previous, owned});
        current_[prefix] = index;
        return Bound::kOk;
    }

    // Ends the bindings made since `mark`.
    void pop(std::uint32_t mark) {
        if (bindings_.empty()) return;
        while (bindings_.size() > mark) {
            const Binding& b = bindings_.back();
            current_[b.prefix] = b.previous;
            if (b.owned) owned_uris_.pop_back();
            bindings_.pop_back();
        }
    }

private:
    struct Binding {
        std::string_view prefix;
        std::string_view uri;
        std::uint32_t previous;  // the binding of the same prefix that this one shadows
        bool owned;              // uri lives in owned_uris_
    };

    std::vector<Binding> bindings_;
    std::unordered_map<std::string_view, std::uint32_t> current_;
    std::deque<std::string> owned_uris_;
    std::unordered_set<std::string> unique_;
};

class Parser {
public:
    Parser(std::string_view text, ContentHandler& handler, ArrivingText* arriving)
        : whole_(text),
          begin_(text.data()),
          p_(text.data()),
          end_(text.data() + text.size()),
          whole_end_(end_),
          arriving_(arriving),
          handler_(handler),
          resume_{text.data(), 0, 0, 0, false} {
        if (arriving_ && !text.empty()) end_ = text.data() + arrived(0);
    }

    void run() {
        for (;;) {
            try {
                if (!resume_.in_content) {
                    document();
                } else {
                    content();
                    after_root();
                }
                return;
            } catch (const NeedMore&) {
                end_ = whole_.data() + arrived(static_cast<std::size_t>(end_ - whole_.data()));
                restore();
            }
        }
    }

private:
    void document() {
        static constexpr char kBom[] = "\xEF\xBB\xBF";
        if (left() >= 3 && std::memcmp(p_, kBom, 3) == 0) p_ += 3;
        begin_ = p_;  // positions count from after the byte-order mark
        if (starts_with("<?xml") && left() > 5 && (is_xml_space(p_[5]) || p_[5] == '?')) xml_declaration();
        prolog();
    }

    // ---- text still arriving ----
    //
    // While the text has not all arrived, end_ stands where the arrived bytes end, and every failure
    // throws NeedMore instead (its message is never built). The parse then returns to the last
    // place saved between two pieces of content (or to the start, before the root element opens)
    // and reads on once more has arrived; the handler is called only for pieces read whole, and
    // never twice for one. A failure is reported only once the whole text has arrived.

    struct Resume {
        const char* p;
        std::uint64_t nodes;
        std::uint64_t attributes;
        std::uint32_t bindings;
        bool in_content;  // the root element is open: resume in content(), else start again
    };

    bool arriving() const { return end_ != whole_end_; }

    // The count of bytes in place, more than `have` (blocks until they are).
    std::size_t arrived(std::size_t have) {
        const std::size_t now = std::min(arriving_->wait_beyond(have), whole_.size());
        if (now <= have) throw std::logic_error("arriving text did not advance");
        return now;
    }

    void save() {
        if (!arriving_) return;
        resume_.p = p_;
        resume_.nodes = nodes_;
        resume_.attributes = attributes_;
        resume_.bindings = namespaces_.mark();
    }

    void restore() {
        p_ = resume_.p;
        nodes_ = resume_.nodes;
        attributes_ = resume_.attributes;
        namespaces_.pop(resume_.bindings);
    }

    // A decision that looks `n` bytes ahead and is followed by a call to the handler waits until
    // they have arrived.
    void look_ahead(std::size_t n) {
        if (left() < n && arriving()) throw NeedMore{};
    }

    // ---- positions and failures ----

    std::string position(const char* at) const {
        if (arriving()) throw NeedMore{};
        const Position p = position_of(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), at);
        return std::to_string(p.line) + ":" + std::to_string(p.column);
    }

    [[noreturn]] void fail(std::string message) {
        if (arriving()) throw NeedMore{};
        throw Failure{std::move(message)};
    }
    [[noreturn]] void fail_at(const char* prefix, const char* at, const char* suffix = "") {
        fail(std::string(prefix) + position(at) + suffix);
    }
    [[noreturn]] void fail_eof() { fail("unexpected end of stream"); }

    std::uint32_t char_at(const char* p) const {
        std::size_t n;
        return decode_utf8(p, end_, n);
    }

    // "expected '<what>' not '<found>' at <pos>"; at the end of the text, the end-of-stream error.
    [[noreturn]] void fail_expected_char(char what, const char* at) {
        if (at >= end_) fail_eof();
        fail(std::string("expected '") + what + "' not '" + show_char(char_at(at)) + "' at " + position(at));
    }
    [[noreturn]] void fail_expected(const char* description, const char* at) {
        if (at >= end_) fail_eof();
        fail(std::string("expected ") + description + " not '" + show_char(char_at(at)) + "' at " +
             position(at));
    }
    [[noreturn]] void fail_expected_text(const char* text, const char* at) {
        if (at >= end_) fail_eof();
        fail(std::string("expected '") + text + "' at " + position(at));
    }
    [[noreturn]] void fail_non_xml_char(std::uint32_t c, const char* at) {
        fail("a non-XML character '" + show_char(c) + "' found at " + position(at));
    }

    void count_node() {
        if (++nodes_ > kMaxNodes) fail("nodes limit reached");
    }

    // ---- small scanning helpers ----

    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    bool starts_with(std::string_view s) const {
        return left() >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
    }
    bool skip_spaces() {
        if (p_ >= end_ || !(byte_class(p_) & kSpace)) return false;
        do ++p_;
        while (p_ < end_ && (byte_class(p_) & kSpace));
        return true;
    }
    void expect(char c) {
        if (p_ >= end_ || *p_ != c) fail_expected_char(c, p_);
        ++p_;
    }

    // Checks the character at p_, a control or non-ASCII byte, and steps over it.
    void step_checked() {
        std::size_t n;
        std::uint32_t c = decode_utf8(p_, end_, n);
        if (!is_xml_char(c)) fail_non_xml_char(c, p_);
        p_ += n;
    }

    // Scans up to a byte of the stop class Stop (or the end) that is not a checked character;
    // every character passed is checked.
    template <std::uint16_t Stop>
    void scan() {
        for (;;) {
            p_ = find_class<Stop>(p_, end_);
            if (p_ >= end_ || !(byte_class(p_) & kChecked)) return;
            step_checked();
        }
    }

    // ---- names ----

    // Reads a name whose parts between colons are NCNames; returns it and sets `colon` to the
    // position of its single colon, or npos. More than one colon, or a colon at either end, is an
    // invalid name.
    std::string_view name(std::size_t& colon, bool allow_colon = true) {
        // Most names are ASCII without a colon: one scan, ended by a byte that ends every name.
        if (p_ < end_ && (byte_class(p_) & kNameStart)) {
            const char* stop = find_short_run<kNameEnd>(p_ + 1, end_);
            if (stop < end_ && (byte_class(stop) & kNameStop)) {
                colon = std::string_view::npos;
                const std::string_view n(p_, static_cast<std::size_t>(stop - p_));
                p_ = stop;
                return n;
            }
        }
        return name_by_character(colon, allow_colon);
    }

    // The general case of name(): character by character, non-ASCII and colons included.
    [[gnu::noinline]] std::string_view name_by_character(std::size_t& colon, bool allow_colon) {
        const char* start = p_;
        colon = std::string_view::npos;
        bool at_part_start = true;
        for (;;) {
            if (p_ >= end_) {
                if (at_part_start) fail_eof();
                break;
            }
            const std::uint16_t ascii = byte_class(p_);
            int cls = (ascii & kNameStart) ? 1 : (ascii & kNameEnd) ? 0 : 2;
            std::size_t n = 1;
            if (byte(p_) >= 0x80) {
                std::uint32_t c = decode_utf8(p_, end_, n);
                cls = is_name_start_char(c) ? 1 : is_name_char(c) ? 2 : 0;
            } else if (*p_ == ':') {
                if (at_part_start || !allow_colon || colon != std::string_view::npos)
                    fail_at("invalid name token at ", start);
                colon = static_cast<std::size_t>(p_ - start);
                ++p_;
                at_part_start = true;
                continue;
            }
            if (at_part_start) {
                if (cls != 1) fail_at("invalid name token at ", start);
                at_part_start = false;
            } else if (cls == 0) {
                break;
            }
            p_ += n;
        }
        return {start, static_cast<std::size_t>(p_ - start)};
    }

    // ---- references ----

    // At '&': reads a reference and returns the character it stands for.
    std::uint32_t reference() {
        const char* start = p_;
        ++p_;
        if (p_ < end_ && *p_ == '#') {
            ++p_;
            bool hexadecimal = p_ < end_ && *p_ == 'x';
            if (hexadecimal) ++p_;
            std::uint32_t value = 0;
            bool any = false, too_big = false;
            for (; p_ < end_; ++p_) {
                char c = *p_;
                std::uint32_t digit;
                if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
                else if (hexadecimal && c >= 'a' && c <= 'f')
                    digit = static_cast<std::uint32_t>(c - 'a' + 10);
                else if (hexadecimal && c >= 'A' && c <= 'F')
                    digit = static_cast<std::uint32_t>(c - 'A' + 10);
                else break;
                any = true;
                value = value * (hexadecimal ? 16 : 10) + digit;
                if (value > 0x10FFFF) {
                    too_big = true;
                    value = 0x110000;  // keeps the arithmetic bounded
                }
            }
            if (p_ >= end_) fail_eof();
            if (!any || *p_ != ';' || too_big) fail_at("malformed entity reference at ", start);
            ++p_;
            if (!is_xml_char(value)) fail_non_xml_char(value, start);
            return value;
        }
        const char* name_start = p_;
        if (p_ >= end_) fail_eof();
        std::size_t n = 1;
        std::uint32_t c = decode_utf8(p_, end_, n);
        if (!is_name_start_char(c)) fail_at("malformed entity reference at ", start);
        p_ += n;
        while (p_ < end_) {
            c = decode_utf8(p_, end_, n);
            if (!is_name_char(c) && c != ':') break;
            p_ += n;
        }
        if (p_ >= end_) fail_eof();
        if (*p_ != ';') fail_at("malformed entity reference at ", start);
        std::string_view entity(name_start, static_cast<std::size_t>(p_ - name_start));
        ++p_;
        if (entity == "lt") return '<';
        if (entity == "gt") return '>';
        if (entity == "amp") return '&';
        if (entity == "apos") return '\'';
        if (entity == "quot") return '"';
        fail("unknown entity reference '" + std::string(entity) + "' at " + position(start));
    }

    // ---- prolog, declaration, misc ----

    // XMLDecl ::= '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>', at the very start only.
    void xml_declaration() {
        p_ += 5;
        if (!skip_spaces() || !starts_with("version")) fail_expected_text("version", p_);
        p_ += 7;
        equals();
        char q = open_quote();
        if (!starts_with("1.")) fail_expected_text("1.", p_);
        p_ += 2;
        if (p_ >= end_ || *p_ < '0' || *p_ > '9') fail_expected("a digit", p_);
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        expect(q);
        bool space = skip_spaces();
        if (space && starts_with("encoding")) {
            p_ += 8;
            equals();
            q = open_quote();
            if (p_ >= end_ || !((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z')))
                fail_expected("a letter", p_);
            while (p_ < end_ && ((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z') ||
                                 (*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == '_' || *p_ == '-'))
                ++p_;
            expect(q);
            space = skip_spaces();
        }
        if (space && starts_with("standalone")) {
            p_ += 10;
            equals();
            q = open_quote();
            if (starts_with("yes")) p_ += 3;
            else if (starts_with("no")) p_ += 2;
            else fail_expected("'yes' or 'no'", p_);
            expect(q);
            skip_spaces();
        }
        if (!starts_with("?>")) fail_expected_text("?>", p_);
        p_ += 2;
    }

    void equals() {
        skip_spaces();
        expect('=');
        skip_spaces();
    }

    // The '=' of an attribute that does not follow its name at once; the spaces after it are left.
    void equals_after_spaces() {
        skip_spaces();
        expect('=');
    }

    char open_quote() {
        if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) fail_expected("a quote", p_);
        return *p_++;
    }

    void prolog() {
        for (;;) {
            skip_spaces();
            if (p_ >= end_) fail("the document does not have a root node");
            if (*p_ != '<') fail_at("unknown token at ", p_);
            if (starts_with("<!--")) {
                comment();
            } else if (starts_with("<?")) {
                processing_instruction();
            } else if (starts_with("<!DOCTYPE")) {
                doctype();
            } else if (starts_with("</")) {
                fail_at("unexpected close tag at ", p_);
            } else if (starts_with("<!")) {
                fail_at("unknown token at ", p_);
            } else {
                if (start_tag()) {
                    resume_.in_content = true;
                    content();
                }
                after_root();
                return;
            }
        }
    }

    // What follows the root element is read once the whole text has arrived.
    void after_root() {
        while (arriving()) end_ = whole_.data() + arrived(static_cast<std::size_t>(end_ - whole_.data()));
        epilog();
    }

    void epilog() {
        for (;;) {
            skip_spaces();
            if (p_ >= end_) return;
            if (starts_with("<!--")) comment();
            else if (starts_with("<?")) processing_instruction();
            else if (starts_with("</")) fail_at("unexpected close tag at ", p_);
            else fail_at("unknown token at ", p_);
        }
    }

    // Document type declarations are refused; their start is read far enough to tell a malformed
    // external identifier from a declaration that is merely not allowed.
    [[noreturn]] void doctype() {
        p_ += 9;
        skip_spaces();
        std::size_t colon;
        name(colon);
        bool space = skip_spaces();
        if (p_ >= end_) fail_eof();
        if (*p_ != '[' && *p_ != '>') {
            const char* at = p_;
            bool ok = space && (starts_with("SYSTEM") || starts_with("PUBLIC"));
            if (ok) {
                int literals = starts_with("PUBLIC") ? 2 : 1;
                p_ += 6;
                for (int i = 0; i < literals && ok; ++i) {
                    ok = skip_spaces() && p_ < end_ && (*p_ == '"' || *p_ == '\'');
                    if (!ok) break;
                    const char* close = static_cast<const char*>(std::memchr(p_ + 1, *p_, left() - 1));
                    if (!close) fail_eof();
                    p_ = close + 1;
                }
            }
            if (!ok) fail_at("invalid ExternalID at ", at);
        }
        fail("XML with DTD detected");
    }

    void comment() {
        const char* start = p_;
        p_ += 4;
        for (;;) {
            p_ = find_class<kStopComment>(p_, end_);
            if (p_ >= end_) fail_eof();
            if (*p_ != '-') {
                if (*p_ == '\r') ++p_;
                else step_checked();
                continue;
            }
            if (p_ + 1 < end_ && p_[1] == '-') {
                if (p_ + 2 >= end_) fail_eof();
                if (p_[2] != '>') fail_at("comment at ", start, " contains '--'");
                p_ += 3;
                count_node();
                return;
            }
            ++p_;
        }
    }

    void processing_instruction() {
        const char* start = p_;
        p_ += 2;
        std::size_t colon;
        std::string_view target = name(colon, false);
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l')
            fail_at("unexpected XML declaration at ", start);
        if (!starts_with("?>")) {
            if (!skip_spaces()) fail_expected_text("?>", p_);
            for (;;) {
                p_ = find_class<kStopPi>(p_, end_);
                if (p_ >= end_) fail_eof();
                if (*p_ == '?') {
                    if (p_ + 1 < end_ && p_[1] == '>') break;
                    ++p_;
                } else if (*p_ == '\r') {
                    ++p_;
                } else {
                    step_checked();
                }
            }
        }
        p_ += 2;
        count_node();
    }

    // ---- elements ----

    // At '<' of a start tag. Returns true when the element stays open (not an empty-element tag).
    bool start_tag() {
        const char* tag = p_;
        ++p_;
        std::size_t colon;
        std::string_view qname = name(colon);
        count_ = 0;
        if (!rare_.empty()) {
            // Only a tag with a rare attribute can have filled the scratch buffer.
            rare_.clear();
            scratch_.clear();
        }
        namespaced_ = false;
        bool empty = false;
        for (;;) {
            // The usual cases first: the tag's end, one space and the next attribute's name, or the
            // end of an empty-element tag.
            if (p_ < end_ && *p_ == '>') [[likely]] {
                ++p_;
                break;
            }
            if (p_ + 1 < end_ && *p_ == ' ' && (byte_class(p_ + 1) & kNameStart)) [[likely]] {
                ++p_;
            } else if (p_ + 1 < end_ && *p_ == '/' && p_[1] == '>') {
                p_ += 2;
                empty = true;
                break;
            } else {
                bool space = skip_spaces();
                if (p_ >= end_) fail_eof();
                if (*p_ == '>') {
                    ++p_;
                    break;
                }
                if (*p_ == '/') {
                    ++p_;
                    expect('>');
                    empty = true;
                    break;
                }
                if (!space) fail_expected("whitespace", p_);
            }
            attribute();
        }
        count_node();
        attributes_ += count_;
        if (attributes_ > kMaxAttributes) fail("more than 2^32 attributes were parsed");

        const std::uint32_t mark = namespaces_.mark();
        if (!rare_.empty()) {
            // The scratch buffer has its final place only now.
            for (const RareAttribute& r : rare_) {
                if (r.owned)
                    attrs_[r.index].value = std::string_view(scratch_).substr(r.owned_begin, r.owned_size);
            }
            if (namespaced_) declare_namespaces(mark);
        }
        if (colon != std::string_view::npos) {
            std::string_view prefix = qname.substr(0, colon);
            if (prefix == "xmlns") fail_at("the 'xmlns' prefix is used at ", tag + 1, ", but it must not be");
            if (prefix != "xml" && namespaces_.lookup(prefix).data() == nullptr)
                fail("an unknown namespace prefix '" + std::string(prefix) + "' at " + position(tag + 1));
        }
        if (namespaced_ || count_ > 16) check_attributes();
        else if (count_ >= 2) check_distinct_names();

        const std::size_t depth = stack_.size();
        if (!stack_.empty()) stack_.back().has_child = true;
        std::span<const Attribute> shown(attrs_.data(), count_);
        if (namespaced_) shown = unprefixed();
        std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        bool want = handler_.open(depth, local, shown);
        if (empty) {
            handler_.close(depth);
            namespaces_.pop(mark);
            return false;
        }
        stack_.push_back({qname, mark, false, want});
        return true;
    }

    [[gnu::always_inline]] void attribute() {
        std::size_t colon;
        const std::string_view qname = name(colon);
        const bool declares = qname.size() == 5 && same_bytes(qname.data(), "xmlns", 5);
        // Most attributes are written name="value", without spaces around the '='.
        if (p_ < end_ && *p_ == '=') [[likely]]
            ++p_;
        else equals_after_spaces();
        char q;
        if (p_ < end_ && (*p_ == '"' || *p_ == '\'')) [[likely]]
            q = *p_++;
        else q = (skip_spaces(), open_quote());
        const char* start = p_;
        // Most values hold no reference, line end or other quote: they end at the first stop.
        p_ = find_class<kStopValue>(p_, end_);
        std::string_view value;
        bool owned = false;
        std::size_t owned_begin = 0, owned_size = 0;
        if (p_ < end_ && *p_ == q) [[likely]] {
            value = std::string_view(start, static_cast<std::size_t>(p_ - start));
        } else {
            owned_begin = scratch_.size();
            owned = normalise_value(q, start);
            if (owned) owned_size = scratch_.size() - owned_begin;
            else value = std::string_view(start, static_cast<std::size_t>(p_ - start));
        }
        ++p_;
        if (count_ == attrs_room_) {
            // Past the most attributes a tag has had so far: the vector grows as it does.
            attrs_.emplace_back();
            attrs_room_ = attrs_.size();
        }
        attrs_[count_] = {qname, value};
        const bool hidden = colon != std::string_view::npos || declares;
        if (hidden || owned) [[unlikely]] {
            namespaced_ = namespaced_ || hidden;
            rare_.push_back({count_, colon, start, {}, owned_begin, owned_size, owned, hidden});
        }
        ++count_;
    }

    // The rest of an attribute value from p_ up to its closing quote `q`, every character checked;
    // a value with references or white space other than spaces is normalised into the scratch
    // buffer (returns true), else it stays the text from `start` to p_.
    bool normalise_value(char q, const char* start) {
        const char* segment = start;
        bool owned = false;
        for (;;) {
            scan<kStopValue>();
            if (p_ >= end_) fail_eof();
            char c = *p_;
            if (c == q) break;
            if (c == '"' || c == '\'') {
                ++p_;
                continue;
            }
            if (c == '<') fail_at("unescaped '<' found at ", p_);
            owned = true;
            scratch_.append(segment, static_cast<std::size_t>(p_ - segment));
            if (c == '&') {
                append_utf8(scratch_, reference());
            } else {
                // Tab, line feed and carriage return become a space; a CR LF pair is one line end.
                scratch_.push_back(' ');
                ++p_;
                if (c == '\r' && p_ < end_ && *p_ == '\n') ++p_;
            }
            segment = p_;
        }
        if (owned) scratch_.append(segment, static_cast<std::size_t>(p_ - segment));
        return owned;
    }

    // The attributes that the handler sees when the tag has namespace declarations or prefixed
    // attributes: the others, in document order.
    std::span<const Attribute> unprefixed() {
        out_.clear();
        std::size_t k = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (k < rare_.size() && rare_[k].index == i && rare_[k++].hidden) continue;
            out_.push_back(attrs_[i]);
        }
        return out_;
    }

    // Namespace declarations of the current start tag, checked against the Namespaces rules and
    // put in force. `mark` is where this element's bindings start.
    void declare_namespaces(std::uint32_t mark) {
        for (const RareAttribute& r : rare_) {
            const std::string_view qname = attrs_[r.index].name;
            std::string_view prefix;
            const bool is_default = qname == "xmlns";
            if (is_default) prefix = {};
            else if (r.colon == 5 && qname.substr(0, 5) == "xmlns") prefix = qname.substr(6);
            else continue;
            std::string_view uri = attrs_[r.index].value;
            if (!is_default) {
                if (prefix == "xmlns")
                    fail_at("the 'xmlns' prefix is used at ", qname.data(), ", but it must not be");
                if (prefix == "xml") {
                    if (uri != kXmlUri)
                        fail_at("'xml' namespace prefix mapped to wrong URI at ", qname.data());
                } else if (uri == kXmlUri) {
                    fail_at("the 'xml' namespace URI is used for not 'xml' prefix at ", qname.data());
                }
                // Namespaces 1.0 has no undeclaring of prefixes.
                if (uri.empty()) fail_expected("a namespace name", r.value_at);
            } else if (uri == kXmlUri) {
                fail_at("the 'xml' namespace URI is used for not 'xml' prefix at ", qname.data());
            }
            if (uri == kXmlnsUri)
                fail_at("the 'xmlns' URI is used at ", qname.data(), ", but it must not be declared");
            // The same prefix declared twice on one element: its binding is already one of ours.
            if (namespaces_.bound_since(prefix, mark)) {
                if (is_default) duplicate(qname);
                fail("namespace '" + std::string(prefix) + "' at " + position(qname.data()) +
                     " is already defined");
            }
            switch (namespaces_.bind(prefix, uri, r.owned)) {
                case Namespaces::Bound::kOk: break;
                case Namespaces::Bound::kTooManyUnique: fail("more than 2^16 unique namespaces were parsed");
                case Namespaces::Bound::kTooMany: fail("nodes limit reached");
            }
        }
    }

    // Prefixed attribute names must be bound, and no two attributes may share a name, either as
    // written or once prefixes are expanded to their namespace. Only rare attributes have a prefix.
    void check_attributes() {
        const std::size_t n = count_;
        if (namespaced_) {
            for (RareAttribute& r : rare_) {
                const std::string_view qname = attrs_[r.index].name;
                if (r.colon == std::string_view::npos || qname.substr(0, r.colon) == "xmlns") continue;
                std::string_view prefix = qname.substr(0, r.colon);
                if (prefix == "xml") {
                    r.uri = kXmlUri;
                } else {
                    r.uri = namespaces_.lookup(prefix);
                    // An undeclared default (xmlns="") is never a prefix binding, so an empty view
                    // means unbound.
                    if (r.uri.data() == nullptr)
                        fail("an unknown namespace prefix '" + std::string(prefix) + "' at " +
                             position(qname.data()));
                }
            }
        }
        if (n < 2) return;
        if (n <= 16) {
            check_distinct_names();
            if (!namespaced_) return;
            for (std::size_t i = 1; i < rare_.size(); ++i) {
                if (rare_[i].uri.data() == nullptr) continue;
                for (std::size_t j = 0; j < i; ++j) {
                    if (rare_[j].uri.data() != nullptr && same_expanded(rare_[i], rare_[j]))
                        duplicate(attrs_[rare_[i].index].name);
                }
            }
            return;
        }
        std::unordered_set<std::string_view> names;
        names.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!names.insert(attrs_[i].name).second) duplicate(attrs_[i].name);
        }
        if (!namespaced_) return;
        std::unordered_set<std::string> expanded;
        for (const RareAttribute& r : rare_) {
            if (r.uri.data() == nullptr) continue;
            std::string key(r.uri);
            key.push_back('\0');
            key.append(local_part(r));
            if (!expanded.insert(std::move(key)).second) duplicate(attrs_[r.index].name);
        }
    }

    // No two of a few attributes have the same name as written: each pair compared.
    void check_distinct_names() {
        for (std::size_t i = 1; i < count_; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (same_name(attrs_[i].name, attrs_[j].name)) duplicate(attrs_[i].name);
            }
        }
    }

    // Sizes first: the bytes are compared only for names of equal length.
    static bool same_name(std::string_view a, std::string_view b) {
        return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
    }

    std::string_view local_part(const RareAttribute& r) const {
        return attrs_[r.index].name.substr(r.colon + 1);
    }

    bool same_expanded(const RareAttribute& a, const RareAttribute& b) const {
        return a.uri == b.uri && local_part(a) == local_part(b);
    }

    [[noreturn]] void duplicate(std::string_view qname) {
        fail("attribute '" + std::string(qname) + "' at " + position(qname.data()) + " is already defined");
    }

    // At "</".
    void end_tag() {
        p_ += 2;
        const char* name_at = p_;
        Open& top = stack_.back();
        // The name is the open element's when its bytes follow and then a byte that ends every
        // name; it was checked as a name when the element opened.
        const std::size_t size = top.qname.size();
        if (left() > size && left() >= 8 && same_name_at(p_, top.qname) &&
            (byte_class(p_ + size) & kNameStop)) {
            p_ += size;
        } else {
            std::size_t colon;
            std::string_view qname = name(colon);
            if (qname != top.qname)
                fail("expected '" + std::string(top.qname) + "' tag, not '" + std::string(qname) + "' at " +
                     position(name_at));
        }
        if (p_ < end_ && *p_ == '>') [[likely]] {
            ++p_;
        } else {
            skip_spaces();
            expect('>');
        }
        const std::size_t depth = stack_.size() - 1;
        std::uint32_t mark = top.bindings;
        stack_.pop_back();
        handler_.close(depth);
        namespaces_.pop(mark);
    }

    // The content of the open elements, up to the end tag of the root.
    void content() {
        while (!stack_.empty()) {
            save();
            character_data();
            save();
            // p_ is at '<' that does not open a CDATA section.
            if (left() < 2) fail_eof();
            char c = p_[1];
            if (c == '/') {
                end_tag();
            } else if (c == '!') {
                if (starts_with("<!--")) {
                    stack_.back().has_child = true;
                    comment();
                } else if (starts_with("<!-")) {
                    fail_expected_text("<!--", p_);
                } else if (starts_with("<![")) {
                    fail_expected_text("<![CDATA[", p_);
                } else {
                    fail_at("unknown token at ", p_);
                }
            } else if (c == '?') {
                stack_.back().has_child = true;
                processing_instruction();
            } else {
                if (start_tag()) continue;
            }
        }
    }

    // A run of character data, CDATA sections and references: one text node. Stops at a '<' that
    // is not a CDATA section.
    void character_data() {
        // A tag right after a tag: no run at all.
        if (left() >= 2 && *p_ == '<' && p_[1] != '!') return;
        Open& top = stack_.back();
        const char* run = p_;
        // Most runs (the indentation between tags, a list of numbers) hold no reference, CDATA
        // section, carriage return or character to check: they are the text as written.
        p_ = find_class<kStopText>(p_, end_);
        if (p_ < end_ && *p_ == '<' && left() >= 2 && p_[1] != '!') [[likely]] {
            if (p_ == run) return;
            count_node();
            const bool wanted = top.want_text && !top.has_child;
            top.has_child = true;
            if (wanted) handler_.text(std::string_view(run, static_cast<std::size_t>(p_ - run)));
            return;
        }
        const bool collect = top.want_text && !top.has_child;
        const char* segment = run;
        bool owned = false;
        text_.clear();
        auto flush = [&](const char* upto) {
            owned = true;
            text_.append(segment, static_cast<std::size_t>(upto - segment));
        };
        for (;;) {
            scan<kStopText>();
            if (p_ >= end_) fail("the root node was opened but never closed");
            char c = *p_;
            if (c == '<') {
                look_ahead(9);
                if (left() < 2 || p_[1] != '!' || !starts_with("<![CDATA[")) break;
                if (collect) flush(p_);
                cdata(collect);
                segment = p_;
            } else if (c == '&') {
                if (collect) {
                    flush(p_);
                    append_utf8(text_, reference());
                } else {
                    reference();
                }
                segment = p_;
            } else if (c == '\r') {
                if (collect) {
                    flush(p_);
                    text_.push_back('\n');
                }
                ++p_;
                if (p_ < end_ && *p_ == '\n') ++p_;
                segment = p_;
            } else {  // ']'
                if (left() >= 3 && p_[1] == ']' && p_[2] == '>')
                    fail_at("']]>' at ", p_, " is not allowed inside a character data");
                ++p_;
            }
        }
        if (p_ == run) return;
        count_node();
        top.has_child = true;
        if (!collect) return;
        if (owned) {
            text_.append(segment, static_cast<std::size_t>(p_ - segment));
            handler_.text(text_);
        } else {
            handler_.text(std::string_view(run, static_cast<std::size_t>(p_ - run)));
        }
    }

    // At "<![CDATA[": the section's characters, line ends normalised when collected.
    void cdata(bool collect) {
        p_ += 9;
        const char* segment = p_;
        for (;;) {
            p_ = find_class<kStopCdata>(p_, end_);
            if (p_ >= end_) fail_eof();
            char c = *p_;
            if (c == ']') {
                if (left() >= 3 && p_[1] == ']' && p_[2] == '>') break;
                ++p_;
            } else if (c == '\r') {
                if (collect) {
                    text_.append(segment, static_cast<std::size_t>(p_ - segment));
                    text_.push_back('\n');
                }
                ++p_;
                if (p_ < end_ && *p_ == '\n') ++p_;
                segment = p_;
            } else {
                step_checked();
            }
        }
        if (collect) text_.append(segment, static_cast<std::size_t>(p_ - segment));
        p_ += 3;
    }

    std::string_view whole_;  // the whole text, arrived or not
    const char* begin_;
    const char* p_;
    const char* end_;
    const char* whole_end_;
    ArrivingText* arriving_;
    ContentHandler& handler_;
    Resume resume_;
    std::vector<Open> stack_;
    std::vector<Attribute> attrs_;  // the current start tag's attributes: the first count_ of them
    std::size_t count_ = 0;
    std::size_t attrs_room_ = 0;       // attrs_.size(), kept so that no attribute divides for it
    std::vector<RareAttribute> rare_;  // what its rare attributes need besides, in document order
    std::vector<Attribute> out_;       // its unprefixed attributes, when it has others
    std::string scratch_;              // normalised attribute values of the current start tag
    std::string text_;                 // normalised text of the current run, when collected
    Namespaces namespaces_;
    bool namespaced_ = false;  // the current start tag has a prefixed attribute or declares a namespace
    std::uint64_t nodes_ = 0;
    std::uint64_t attributes_ = 0;
};

}  // namespace

Status parse_xml(std::string_view text, ContentHandler& handler, ArrivingText* arriving) {
    Parser parser(text, handler, arriving);
    try {
        parser.run();
    } catch (Failure& f) {
        return ModelError::xml_parse(std::move(f.message));
    }
    return {};
}

}  // namespace morvane::xml
