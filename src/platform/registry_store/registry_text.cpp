/*
 * Converts a tree of registry keys to line-based text and back. For reading, ParseRegistryText
 * cuts the text into trimmed lines and hands them to ParseSection, which picks the current key, or
 * to ParseValueLine, which stores a value there; ParseState carries the current key and the listed
 * paths from line to line. A LineReader walks one line, and the first fault ends the parse with a
 * reason and the line number. For writing, FormatRegistryText walks the tree with AppendKey, and
 * AppendValue falls back to hex bytes where the readable form does not fit the data.
 */
#include "platform/registry_store/registry_text.h"

#include <cstdio>
#include <set>
#include <string_view>

#include "platform/byte_order.h"
#include "platform/registry_store/registry_store.h"

namespace platform {

namespace {

// ---- parsing ----

class LineReader {
  public:
    // The reader holds a view, not a copy, so the text behind it must outlive the reader.
    explicit LineReader(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    void SkipSpaces() {
        while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool Take(char c) {
        // Peek answers '\0' at the end too, so AtEnd is needed to tell a real NUL byte from the
        // end of the line.
        if (Peek() != c || AtEnd()) return false;
        ++pos_;
        return true;
    }
    bool TakeWord(std::string_view word) {
        // substr stops at the end of the text, so a word longer than the rest simply differs. On a
        // mismatch the position stays put, which lets ParseValueForm try one prefix after another.
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    // A quoted text with escapes; the reader stands on the opening quote.
    bool Quoted(std::string* out, std::string* error) {
        if (!Take('"')) {
            *error = "expected '\"'";
            return false;
        }
        out->clear();
        while (!AtEnd()) {
            char c = text_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            // A backslash as the last character has nothing to escape; this leaves the loop and
            // reports the text as unterminated.
            if (AtEnd()) break;
            char e = text_[pos_++];
            switch (e) {
                case '\\':
                    out->push_back('\\');
                    break;
                case '"':
                    out->push_back('"');
                    break;
                case 'n':
                    out->push_back('\n');
                    break;
                case 'r':
                    out->push_back('\r');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case 'x': {
                    // Exactly two digits: a hex digit after them is text of its own.
                    uint64_t v = 0;
                    // For \x41 this gives 4 * 16 + 1 = 65, the letter A. For \x4g it stops after
                    // one digit, below the minimum of two, and the escape is refused.
                    if (!HexDigits(2, 2, &v, /*followers_allowed=*/true)) {
                        *error = "bad \\x escape";
                        return false;
                    }
                    out->push_back(static_cast<char>(v));
                    break;
                }
                default:
                    *error = std::string("unknown escape \\") + e;
                    return false;
            }
        }
        *error = "unterminated quoted text";
        return false;
    }
    // Between min and max hex digits. Unless followers_allowed, a hex digit right after max digits is an
    // error (a number too long for its field), not the start of the next item.
    bool HexDigits(size_t min, size_t max, uint64_t* out, bool followers_allowed = false) {
        size_t n = 0;
        uint64_t v = 0;
        while (n < max && !AtEnd()) {
            int d = HexValue(text_[pos_]);
            if (d < 0) break;
            // No caller asks for more than 16 digits, so the value fits 64 bits without overflow.
            v = v * 16 + static_cast<uint64_t>(d);
            ++pos_;
            ++n;
        }
        if (n < min) return false;
        // Stopping short of max means a non-digit or the end came next, so a follower can exist
        // only when n equals max. With max 2, "012" reads 01, sees the 2 and fails. The position
        // has moved by then, so callers give up the whole line.
        if (!followers_allowed && n == max && !AtEnd() && HexValue(text_[pos_]) >= 0) return false;
        *out = v;
        return true;
    }

  private:
    static int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    std::string_view text_;
    size_t pos_ = 0;
};

// Bytes a quoted text writes as escapes.
bool IsControlByte(char c) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass for one below 0x20; the
    // cast keeps UTF-8 text out of the escapes.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// '\r' is dropped at the back, so lines ending in CRLF read like those ending in LF. The result is
// a view into the caller's text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Empty parts are skipped, so a leading, trailing or doubled backslash makes no difference. An
// empty path yields no parts, which ParseSection takes as the root.
bool SplitKeyPath(std::string_view path, std::vector<std::string>* parts, std::string* error) {
    parts->clear();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            if (const char* fault = RegistryKeyNameFault(part)) {
                *error = fault;
                return false;
            }
            parts->emplace_back(part);
        }
        // After the last part, end equals path.size(), so this step goes past the inclusive loop
        // bound and ends the loop: for "AB", start goes from 0 to 3.
        start = end + 1;
    }
    return true;
}

bool ParseHexBytes(LineReader& in, std::vector<uint8_t>* data, std::string* error) {
    data->clear();
    in.SkipSpaces();
    // No bytes at all is a valid value of length zero. Once a comma is taken, though, another byte
    // must follow, so "01," is an error.
    if (in.AtEnd()) return true;
    for (;;) {
        in.SkipSpaces();
        uint64_t v = 0;
        if (!in.HexDigits(1, 2, &v)) {
            *error = "bad hex byte";
            return false;
        }
        data->push_back(static_cast<uint8_t>(v));
        in.SkipSpaces();
        if (in.AtEnd()) return true;
        if (!in.Take(',')) {
            *error = "expected ',' between hex bytes";
            return false;
        }
    }
}

// The stored data includes the terminator: "ab" becomes 61 62 00 and an empty text a single 00.
// IsPlainText looks for this same shape when writing.
std::vector<uint8_t> TextData(const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

// The part after '=' of a value line.
bool ParseValueForm(LineReader& in, uint32_t* type, std::vector<uint8_t>* data, std::string* error) {
    std::string text;
    in.SkipSpaces();
    // Peek leaves the quote in place because Quoted must start on it; "sz:" is consumed first, and
    // both spellings then share one path.
    if (in.Peek() == '"' || in.TakeWord("sz:")) {
        if (!in.Quoted(&text, error)) return false;
        *type = REG_SZ;
        *data = TextData(text);
        return true;
    }
    if (in.TakeWord("expand_sz:")) {
        if (!in.Quoted(&text, error)) return false;
        *type = REG_EXPAND_SZ;
        *data = TextData(text);
        return true;
    }
    // Each text is stored with its own NUL and the list ends with one more: "a","b" becomes 61 00
    // 62 00 00, and an empty list a single 00.
    if (in.TakeWord("multi_sz:")) {
        *type = REG_MULTI_SZ;
        data->clear();
        in.SkipSpaces();
        while (!in.AtEnd()) {
            if (!in.Quoted(&text, error)) return false;
            data->insert(data->end(), text.begin(), text.end());
            data->push_back(0);
            in.SkipSpaces();
            if (in.AtEnd()) break;
            if (!in.Take(',')) {
                *error = "expected ',' between multi_sz texts";
                return false;
            }
            in.SkipSpaces();
        }
        data->push_back(0);
        return true;
    }
    if (in.TakeWord("dword:")) {
        uint64_t v = 0;
        // The result is not needed: the prefix is optional, and the position does not move when it
        // is absent.
        in.TakeWord("0x");
        if (!in.HexDigits(1, 8, &v)) {
            *error = "dword needs 1 to 8 hex digits";
            return false;
        }
        *type = REG_DWORD;
        data->resize(4);
        StoreU32(data->data(), static_cast<uint32_t>(v));
        return true;
    }
    if (in.TakeWord("qword:")) {
        uint64_t v = 0;
        in.TakeWord("0x");
        if (!in.HexDigits(1, 16, &v)) {
            *error = "qword needs 1 to 16 hex digits";
            return false;
        }
        *type = REG_QWORD;
        data->resize(8);
        StoreU64(data->data(), v);
        return true;
    }
    // The bytes are taken as given, with no check against the type, so hex(1):41 is a REG_SZ value
    // without a terminator.
    if (in.TakeWord("hex(")) {
        uint64_t v = 0;
        if (!in.HexDigits(1, 8, &v) || !in.Take(')') || !in.Take(':')) {
            *error = "hex(N): needs a hex type number";
            return false;
        }
        *type = static_cast<uint32_t>(v);
        return ParseHexBytes(in, data, error);
    }
    if (in.TakeWord("hex:")) {
        *type = REG_BINARY;
        return ParseHexBytes(in, data, error);
    }
    *error = "unknown value type";
    return false;
}

// Lives for one ParseRegistryText call. The nodes belong to the caller's tree, and the pointers
// stay valid because parsing adds nodes but removes none.
struct ParseState {
    RegistryNode* root = nullptr;
    // Null until the first key line, which is how ParseValueLine detects a value that stands
    // before any key.
    RegistryNode* current = nullptr;
    std::set<std::string> sections;  // folded full paths listed so far
};

bool ParseSection(std::string_view line, ParseState* st, std::string* error) {
    // A lone "[" fails here as well, so the line has at least two characters when 2 is subtracted
    // from its size below.
    if (line.back() != ']') {
        *error = "key line does not end with ']'";
        return false;
    }
    std::vector<std::string> parts;
    if (!SplitKeyPath(line.substr(1, line.size() - 2), &parts, error)) return false;
    std::string folded;
    RegistryNode* node = st->root;
    for (const std::string& part : parts) {
        folded += FoldRegistryName(part);
        folded += '\\';
        node = node->AddSubKey(part);
    }
    // Just the listed path is recorded, not the parents created on the way: [A\B] followed by [A]
    // is accepted, while [a\b] after [A\B] folds to the same "a\b\" and is refused.
    if (!st->sections.insert(folded).second) {
        *error = "key listed twice";
        return false;
    }
    st->current = node;
    return true;
}

bool ParseValueLine(std::string_view line, ParseState* st, std::string* error) {
    if (st->current == nullptr) {
        *error = "value outside a key";
        return false;
    }
    LineReader in(line);
    std::string name;
    // '@' leaves the name empty, and so does a pair of quotes with nothing between, so both
    // address the unnamed value.
    if (!in.Take('@')) {
        if (!in.Quoted(&name, error)) return false;
    }
    in.SkipSpaces();
    if (!in.Take('=')) {
        *error = "expected '=' after the value name";
        return false;
    }
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!ParseValueForm(in, &type, &data, error)) return false;
    in.SkipSpaces();
    // Comments are recognised at the start of a line, so a ';' after a value is an error here.
    if (!in.AtEnd()) {
        *error = "unexpected text after the value";
        return false;
    }
    // SetValue would replace the earlier value without notice, so a repeat has to be caught first.
    // Names that differ just in ASCII letter case count as the same.
    if (st->current->FindValue(name) != nullptr) {
        *error = "value named twice in one key";
        return false;
    }
    st->current->SetValue(name, type, std::move(data));
    return true;
}

// ---- writing ----

void AppendQuoted(const std::string& text, std::string* out) {
    out->push_back('"');
    for (char c : text) {
        // The cases with an escape of their own continue with the next character of the loop; the
        // rest break out of the switch to the control byte test.
        switch (c) {
            case '\\':
                *out += "\\\\";
                continue;
            case '"':
                *out += "\\\"";
                continue;
            case '\n':
                *out += "\\n";
                continue;
            case '\r':
                *out += "\\r";
                continue;
            case '\t':
                *out += "\\t";
                continue;
            default:
                break;
        }
        if (IsControlByte(c)) {
            char buf[8];
            // %02x pads to the two digits that Quoted requires; backslash, x, two digits and the
            // NUL take 5 of the 8 bytes.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
            *out += buf;
        } else {
            out->push_back(c);
        }
    }
    out->push_back('"');
}

// Bytes that read as UTF-8 text (so that the file stays readable; anything else is written as hex).
bool IsUtf8(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = p[i];
        size_t more = 0;
        // The lead byte tells how many continuation bytes follow. Stray continuation bytes, C0, C1
        // and F5 upwards match no branch and are refused.
        if (c < 0x80) {
            more = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
        } else {
            return false;
        }
        // Keeps the loop below inside the buffer: E2 82 AC has more = 2 and 0 + 2 < 3, so it goes
        // on, while E2 82 alone gives 2 >= 2 and is refused.
        if (more != 0 && i + more >= n) return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

// Data of one text with its terminator, no NUL inside, readable as UTF-8.
bool IsPlainText(const std::vector<uint8_t>& data) {
    // Empty data has no terminator, so it is written as hex with no bytes and stays distinct from
    // sz:"", whose data is a single 00.
    if (data.empty() || data.back() != 0) return false;
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == 0) return false;
    }
    return IsUtf8(data.data(), data.size() - 1);
}

// Texts of a multi-string whose bytes are exactly "t1\0t2\0...\0\0" (or "\0" alone) with no empty text.
bool SplitMultiText(const std::vector<uint8_t>& data, std::vector<std::string>* texts) {
    texts->clear();
    if (data.empty() || data.back() != 0) return false;
    if (data.size() == 1) return true;
    // The shortest list with a text is three bytes. Data of 00 00, a list holding one empty text,
    // is refused here and keeps its bytes in hex form.
    if (data.size() < 3 || data[data.size() - 2] != 0 || !IsUtf8(data.data(), data.size())) return false;
    std::string current;
    // The last byte, the list's own terminator, is not visited: for 61 00 62 00 00 the loop sees
    // four bytes and yields "a" and "b". On a false answer `texts` may be partly filled and must
    // be ignored.
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] != 0) {
            current.push_back(static_cast<char>(data[i]));
            continue;
        }
        if (current.empty()) return false;
        texts->push_back(current);
        current.clear();
    }
    return true;
}

void AppendHexBytes(const std::vector<uint8_t>& data, std::string* out) {
    // Exact room for a comma, two digits and the NUL.
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02x" : ",%02x", data[i]);
        *out += buf;
    }
}

// A readable form is chosen when the data has the shape the parser would rebuild from it. A
// REG_DWORD holding three bytes 01 02 03 becomes hex(4):01,02,03 instead, which keeps both type
// and bytes.
void AppendValue(const RegistryValue& v, std::string* out) {
    if (v.name.empty()) {
        out->push_back('@');
    } else {
        AppendQuoted(v.name, out);
    }
    out->push_back('=');
    char buf[40];
    std::vector<std::string> texts;
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && IsPlainText(v.data)) {
        *out += v.type == REG_SZ ? "sz:" : "expand_sz:";
        // Drops the terminator, which TextData adds again on reading.
        AppendQuoted(std::string(v.data.begin(), v.data.end() - 1), out);
    } else if (v.type == REG_MULTI_SZ && SplitMultiText(v.data, &texts)) {
        *out += "multi_sz:";
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i != 0) out->push_back(',');
            AppendQuoted(texts[i], out);
        }
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        std::snprintf(buf, sizeof buf, "dword:%08llx",
                      static_cast<unsigned long long>(LoadU32(v.data.data())));
        *out += buf;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
        std::snprintf(buf, sizeof buf, "qword:%016llx",
                      static_cast<unsigned long long>(LoadU64(v.data.data())));
        *out += buf;
    } else if (v.type == REG_BINARY) {
        *out += "hex:";
        AppendHexBytes(v.data, out);
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        *out += buf;
        AppendHexBytes(v.data, out);
    }
    out->push_back('\n');
}

void AppendKey(const RegistryNode& node, const std::string& path, bool is_root, std::string* out) {
    // The root exists without being listed, so "[]" appears only when it holds values. Other keys
    // are listed even when empty, or an empty key without subkeys would be lost on reading.
    if (!is_root || !node.values.empty()) {
        *out += "[" + path + "]\n";
        for (const RegistryValue& v : node.values) AppendValue(v, out);
        out->push_back('\n');
    }
    for (const auto& [folded, child] : node.subkeys) {
        // Paths use the names as first given, although the order follows the folded names. A child
        // of the root starts its path without a backslash.
        AppendKey(*child, is_root ? child->name : path + "\\" + child->name, false, out);
    }
}

}  // namespace

bool ParseRegistryText(const std::string& text, RegistryNode* root, std::string* error) {
    ParseState st;
    st.root = root;
    size_t start = 0;
    int line_no = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++line_no;
        std::string_view line = Trim(std::string_view(text).substr(start, end - start));
        // Must come before the continue below, or a blank or comment line would be read again
        // forever. Such lines still count in line_no.
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        std::string reason;
        bool ok = line.front() == '[' ? ParseSection(line, &st, &reason) : ParseValueLine(line, &st, &reason);
        if (!ok) {
            *error = "line " + std::to_string(line_no) + ": " + reason;
            return false;
        }
    }
    return true;
}

std::string FormatRegistryText(const RegistryNode& root) {
    // These lines start with ';' or are blank, so ParseRegistryText skips them when the text is
    // read back.
    std::string out =
        "; QVO registry: one [key path] line per key, then its values as \"name\"=type:value lines.\n"
        "; Types: sz:\"text\" expand_sz:\"text\" multi_sz:\"a\",\"b\" dword:0000002a qword:000000000000002a\n"
        ";        hex:01,02 (binary) hex(N):01,02 (type N). Texts escape \\\\ \\\" \\n \\r \\t \\xHH.\n\n";
    AppendKey(root, "", true, &out);
    return out;
}

}  // namespace platform
