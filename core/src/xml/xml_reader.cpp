#include "xml/xml_reader.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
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

// Byte classes. A scanning loop stops on a byte whose entry is set; control bytes and every
// non-ASCII byte stop it too, so that each character is checked once.
enum : std::uint8_t { kStopText = 1, kStopAttr = 2, kStopPlain = 4 };

constexpr std::array<std::uint8_t, 256> make_stops() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t v = 0;
        bool special = (c < 0x20 && c != '\t' && c != '\n') || c >= 0x80;
        if (special || c == '<' || c == '&' || c == ']') v |= kStopText;
        if (special || c == '<' || c == '&' || c == '"' || c == '\'' || c == '\t' || c == '\n')
            v |= kStopAttr;
        if (special) v |= kStopPlain;
        t[static_cast<std::size_t>(c)] = v;
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kStops = make_stops();

// 1: ASCII name start character; 2: ASCII name character that cannot start a name.
constexpr std::array<std::uint8_t, 256> make_name_bytes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 128; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') t[static_cast<std::size_t>(c)] = 1;
        else if ((c >= '0' && c <= '9') || c == '-' || c == '.') t[static_cast<std::size_t>(c)] = 2;
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kNameBytes = make_name_bytes();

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

struct RawAttribute {
    std::string_view qname;
    std::size_t colon;        // position of the colon in qname, or npos
    std::string_view value;   // when the value is a view into the text
    std::size_t owned_begin;  // otherwise its place in the scratch buffer
    std::size_t owned_size;
    bool owned;
    const char* at;        // start of the name, for messages
    const char* value_at;  // first character of the value
    std::string_view uri;  // namespace of a prefixed attribute
};

struct Open {
    std::string_view qname;
    std::uint32_t bindings;  // namespace bindings in force below this element
    bool has_child;
    bool want_text;
};

struct Binding {
    std::string_view prefix;
    std::string_view uri;
    std::uint32_t previous;  // the binding of the same prefix that this one shadows
    bool owned;              // uri lives in owned_uris_
};

class Parser {
public:
    Parser(std::string_view text, ContentHandler& handler)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

    void run() {
        static constexpr char kBom[] = "\xEF\xBB\xBF";
        if (left() >= 3 && std::memcmp(p_, kBom, 3) == 0) p_ += 3;
        begin_ = p_;  // positions count from after the byte-order mark
        if (starts_with("<?xml") && left() > 5 && (is_xml_space(p_[5]) || p_[5] == '?')) xml_declaration();
        prolog();
    }

private:
    // ---- positions and failures ----

    std::string position(const char* at) const {
        const Position p = position_of(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), at);
        return std::to_string(p.line) + ":" + std::to_string(p.column);
    }

    [[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }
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
        const char* start = p_;
        while (p_ < end_ && is_xml_space(*p_)) ++p_;
        return p_ != start;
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

    // Scans plain characters up to a byte of class `stop`; every character passed is checked.
    void scan(std::uint8_t stop) {
        for (;;) {
            while (p_ < end_ && !(kStops[byte(p_)] & stop)) ++p_;
            if (p_ >= end_) return;
            std::uint8_t b = byte(p_);
            if (b >= 0x80 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r')) {
                step_checked();
                continue;
            }
            return;
        }
    }

    // ---- names ----

    // Reads a name whose parts between colons are NCNames; returns it and sets `colon` to the
    // position of its single colon, or npos. More than one colon, or a colon at either end, is an
    // invalid name.
    std::string_view name(std::size_t& colon, bool allow_colon = true) {
        const char* start = p_;
        colon = std::string_view::npos;
        bool at_part_start = true;
        for (;;) {
            if (p_ >= end_) {
                if (at_part_start) fail_eof();
                break;
            }
            std::uint8_t cls = kNameBytes[byte(p_)];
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
                if (start_tag()) content();
                epilog();
                return;
            }
        }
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
            while (p_ < end_ && *p_ != '-' && !(kStops[byte(p_)] & kStopPlain)) ++p_;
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
                while (p_ < end_ && *p_ != '?' && !(kStops[byte(p_)] & kStopPlain)) ++p_;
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
        raw_.clear();
        scratch_.clear();
        bool empty = false;
        for (;;) {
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
            attribute();
        }
        count_node();
        attributes_ += raw_.size();
        if (attributes_ > kMaxAttributes) fail("more than 2^32 attributes were parsed");

        std::uint32_t mark = static_cast<std::uint32_t>(bindings_.size());
        declare_namespaces(mark);
        if (colon != std::string_view::npos) {
            std::string_view prefix = qname.substr(0, colon);
            if (prefix == "xmlns") fail_at("the 'xmlns' prefix is used at ", tag + 1, ", but it must not be");
            if (prefix != "xml" && lookup(prefix).data() == nullptr)
                fail("an unknown namespace prefix '" + std::string(prefix) + "' at " + position(tag + 1));
        }
        check_attributes();

        const std::size_t depth = stack_.size();
        if (!stack_.empty()) stack_.back().has_child = true;
        out_.clear();
        for (const RawAttribute& a : raw_) {
            if (a.colon != std::string_view::npos || a.qname == "xmlns") continue;
            std::string_view v =
                a.owned ? std::string_view(scratch_).substr(a.owned_begin, a.owned_size) : a.value;
            out_.push_back({a.qname, v});
        }
        std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        bool want = handler_.open(depth, local, out_);
        if (empty) {
            handler_.close(depth);
            pop_bindings(mark);
            return false;
        }
        stack_.push_back({qname, mark, false, want});
        return true;
    }

    void attribute() {
        RawAttribute a{};
        a.at = p_;
        a.qname = name(a.colon);
        equals();
        char q = open_quote();
        const char* start = p_;
        const char* segment = p_;
        a.value_at = p_;
        a.owned = false;
        for (;;) {
            scan(kStopAttr);
            if (p_ >= end_) fail_eof();
            char c = *p_;
            if (c == q) break;
            if (c == '"' || c == '\'') {
                ++p_;
                continue;
            }
            if (c == '<') fail_at("unescaped '<' found at ", p_);
            if (!a.owned) {
                a.owned = true;
                a.owned_begin = scratch_.size();
            }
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
        if (a.owned) {
            scratch_.append(segment, static_cast<std::size_t>(p_ - segment));
            a.owned_size = scratch_.size() - a.owned_begin;
        } else {
            a.value = std::string_view(start, static_cast<std::size_t>(p_ - start));
        }
        ++p_;
        raw_.push_back(a);
    }

    std::string_view value_of(const RawAttribute& a) const {
        return a.owned ? std::string_view(scratch_).substr(a.owned_begin, a.owned_size) : a.value;
    }

    std::string_view lookup(std::string_view prefix) const {
        if (current_.empty()) return {};
        auto it = current_.find(prefix);
        if (it == current_.end() || it->second == kNone) return {};
        return bindings_[it->second].uri;
    }

    // Namespace declarations of the current start tag, checked against the Namespaces rules and
    // put in force. `mark` is where this element's bindings start.
    void declare_namespaces(std::uint32_t mark) {
        for (const RawAttribute& a : raw_) {
            std::string_view prefix;
            const bool is_default = a.qname == "xmlns";
            if (is_default) prefix = {};
            else if (a.colon == 5 && a.qname.substr(0, 5) == "xmlns") prefix = a.qname.substr(6);
            else continue;
            std::string_view uri = value_of(a);
            if (!is_default) {
                if (prefix == "xmlns")
                    fail_at("the 'xmlns' prefix is used at ", a.at, ", but it must not be");
                if (prefix == "xml") {
                    if (uri != kXmlUri) fail_at("'xml' namespace prefix mapped to wrong URI at ", a.at);
                } else if (uri == kXmlUri) {
                    fail_at("the 'xml' namespace URI is used for not 'xml' prefix at ", a.at);
                }
                // Namespaces 1.0 has no undeclaring of prefixes.
                if (uri.empty()) fail_expected("a namespace name", a.value_at);
            } else if (uri == kXmlUri) {
                fail_at("the 'xml' namespace URI is used for not 'xml' prefix at ", a.at);
            }
            if (uri == kXmlnsUri)
                fail_at("the 'xmlns' URI is used at ", a.at, ", but it must not be declared");
            // The same prefix declared twice on one element: its binding is already one of ours.
            auto it = current_.find(prefix);
            if (it != current_.end() && it->second != kNone && it->second >= mark) {
                if (is_default) duplicate(a);
                fail("namespace '" + std::string(prefix) + "' at " + position(a.at) + " is already defined");
            }
            push_binding(prefix, uri, a.owned);
        }
    }

    void push_binding(std::string_view prefix, std::string_view uri, bool owned) {
        if (owned) {
            owned_uris_.emplace_back(uri);
            uri = owned_uris_.back();
        }
        std::string key;
        key.reserve(prefix.size() + 1 + uri.size());
        key.append(prefix).push_back('\0');
        key.append(uri);
        unique_.insert(std::move(key));
        if (unique_.size() > kMaxNamespaces) fail("more than 2^16 unique namespaces were parsed");
        std::uint32_t previous = kNone;
        auto it = current_.find(prefix);
        if (it != current_.end()) previous = it->second;
        if (bindings_.size() >= kNone) fail("nodes limit reached");
        std::uint32_t index = static_cast<std::uint32_t>(bindings_.size());
        bindings_.push_back({prefix, uri.empty() ? std::string_view("", 0) : uri, previous, owned});
        current_[prefix] = index;
    }

    void pop_bindings(std::uint32_t mark) {
        while (bindings_.size() > mark) {
            const Binding& b = bindings_.back();
            current_[b.prefix] = b.previous;
            if (b.owned) owned_uris_.pop_back();
            bindings_.pop_back();
        }
    }

    // Prefixed attribute names must be bound, and no two attributes may share a name, either as
    // written or once prefixes are expanded to their namespace.
    void check_attributes() {
        const std::size_t n = raw_.size();
        for (RawAttribute& a : raw_) {
            if (a.colon == std::string_view::npos || a.qname.substr(0, a.colon) == "xmlns") continue;
            std::string_view prefix = a.qname.substr(0, a.colon);
            if (prefix == "xml") {
                a.uri = kXmlUri;
            } else {
                a.uri = lookup(prefix);
                // An undeclared default (xmlns="") is never a prefix binding, so an empty view
                // means unbound.
                if (a.uri.data() == nullptr)
                    fail("an unknown namespace prefix '" + std::string(prefix) + "' at " + position(a.at));
            }
        }
        if (n < 2) return;
        if (n <= 16) {
            for (std::size_t i = 1; i < n; ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (raw_[i].qname == raw_[j].qname) duplicate(raw_[i]);
                }
            }
            for (std::size_t i = 1; i < n; ++i) {
                if (raw_[i].uri.data() == nullptr) continue;
                for (std::size_t j = 0; j < i; ++j) {
                    if (raw_[j].uri.data() != nullptr && same_expanded(raw_[i], raw_[j])) duplicate(raw_[i]);
                }
            }
            return;
        }
        std::unordered_set<std::string_view> names;
        names.reserve(n);
        for (const RawAttribute& a : raw_) {
            if (!names.insert(a.qname).second) duplicate(a);
        }
        std::unordered_set<std::string> expanded;
        for (const RawAttribute& a : raw_) {
            if (a.uri.data() == nullptr) continue;
            std::string key(a.uri);
            key.push_back('\0');
            key.append(a.qname.substr(a.colon + 1));
            if (!expanded.insert(std::move(key)).second) duplicate(a);
        }
    }

    static bool same_expanded(const RawAttribute& a, const RawAttribute& b) {
        return a.uri == b.uri && a.qname.substr(a.colon + 1) == b.qname.substr(b.colon + 1);
    }

    [[noreturn]] void duplicate(const RawAttribute& a) {
        fail("attribute '" + std::string(a.qname) + "' at " + position(a.at) + " is already defined");
    }

    // At "</".
    void end_tag() {
        p_ += 2;
        const char* name_at = p_;
        std::size_t colon;
        std::string_view qname = name(colon);
        Open& top = stack_.back();
        if (qname != top.qname)
            fail("expected '" + std::string(top.qname) + "' tag, not '" + std::string(qname) + "' at " +
                 position(name_at));
        skip_spaces();
        expect('>');
        const std::size_t depth = stack_.size() - 1;
        std::uint32_t mark = top.bindings;
        stack_.pop_back();
        handler_.close(depth);
        pop_bindings(mark);
    }

    // The content of the open elements, up to the end tag of the root.
    void content() {
        while (!stack_.empty()) {
            character_data();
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
        Open& top = stack_.back();
        const bool collect = top.want_text && !top.has_child;
        const char* run = p_;
        const char* segment = p_;
        bool owned = false;
        text_.clear();
        auto flush = [&](const char* upto) {
            owned = true;
            text_.append(segment, static_cast<std::size_t>(upto - segment));
        };
        for (;;) {
            scan(kStopText);
            if (p_ >= end_) fail("the root node was opened but never closed");
            char c = *p_;
            if (c == '<') {
                if (!starts_with("<![CDATA[")) break;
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
            while (p_ < end_ && *p_ != ']' && !(kStops[byte(p_)] & kStopPlain)) ++p_;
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

    const char* begin_;
    const char* p_;
    const char* end_;
    ContentHandler& handler_;
    std::vector<Open> stack_;
    std::vector<RawAttribute> raw_;
    std::vector<Attribute> out_;
    std::string scratch_;  // normalised attribute values of the current start tag
    std::string text_;     // normalised text of the current run, when collected
    std::vector<Binding> bindings_;
    std::unordered_map<std::string_view, std::uint32_t> current_;
    std::deque<std::string> owned_uris_;
    std::unordered_set<std::string> unique_;
    std::uint64_t nodes_ = 0;
    std::uint64_t attributes_ = 0;
};

}  // namespace

Status parse_xml(std::string_view text, ContentHandler& handler) {
    Parser parser(text, handler);
    try {
        parser.run();
    } catch (Failure& f) {
        return ModelError::xml_parse(std::move(f.message));
    }
    return {};
}

}  // namespace morvane::xml
