/*
 * Keeps message texts by id and category texts by number in maps under a mutex, fills them from
 * code or from a catalogue file, and expands the insertion places of a text. A lookup goes from a
 * product number to a table, from the table to a text pointer, and from there through
 * FormatMessageText with the arguments. The maps hold only pointers, into the caller's storage or
 * into the table's own deque, from which nothing is removed here, so a found text stays readable
 * after the lock is released. The product slots and the built-in switch are atomics and need no
 * lock.
 */
#include "platform/message_table.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace platform {

void MessageTable::Add(const MessageText* texts, size_t count) {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < count; ++i) texts_[texts[i].id] = texts[i].text;
}

const char* MessageTable::Find(uint32_t id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = texts_.find(id);
    return it == texts_.end() ? nullptr : it->second;
}

void MessageTable::AddCategory(uint16_t category, const char* text) {
    std::lock_guard<std::mutex> lock(mu_);
    categories_[category] = text;
}

const char* MessageTable::FindCategory(uint16_t category) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = categories_.find(category);
    return it == categories_.end() ? nullptr : it->second;
}

// Replacing an id leaves the earlier string in owned_, so a pointer that Find handed out before
// still reads the old text; each repeated load therefore adds memory.
void MessageTable::AddOwned(uint32_t id, std::string text) {
    std::lock_guard<std::mutex> lock(mu_);
    owned_.push_back(std::move(text));
    // The pointer is taken after the move: a short string keeps its characters inside the object,
    // so the address from before would be a different one.
    texts_[id] = owned_.back().c_str();
}

void MessageTable::AddOwnedCategory(uint16_t category, std::string text) {
    std::lock_guard<std::mutex> lock(mu_);
    owned_.push_back(std::move(text));
    categories_[category] = owned_.back().c_str();
}

namespace {

// "<number>=<text>" → number and text; false when the number does not read or is too large.
bool ParseCatalogueLine(const std::string& line, uint32_t limit, uint32_t* number, std::string* text) {
    // The first '=' splits the line, so the text may hold more of them: "5=a=b" gives 5 and "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    const std::string digits = line.substr(0, eq);
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: "16" and "0x10" both give 16.
    const unsigned long long value = std::strtoull(digits.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the result, so the sign is refused separately. The
    // test of *end refuses trailing characters as in "12x", and errno reports a number too large
    // for the type.
    if (errno != 0 || end == digits.c_str() || *end != '\0' || digits.front() == '-' || value > limit)
        return false;
    *number = static_cast<uint32_t>(value);
    *text = line.substr(eq + 1);
    return true;
}

}  // namespace

bool LoadMessageCatalogue(const std::string& path, bool categories, MessageTable* table, int* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = errno != 0 ? errno : ENOENT;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // The binary stream keeps the CR of a CRLF ending. It is removed before the test for an
        // empty line, so a line of only CR counts as blank.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        uint32_t number = 0;
        std::string text;
        // The 16-bit limit for categories makes the cast to uint16_t below lossless.
        if (!ParseCatalogueLine(line, categories ? 0xFFFFu : 0xFFFFFFFFu, &number, &text)) {
            *error = EINVAL;
            return false;
        }
        if (categories) {
            table->AddOwnedCategory(static_cast<uint16_t>(number), std::move(text));
        } else {
            table->AddOwned(number, std::move(text));
        }
    }
    // getline ends the loop both at the end of the file and on a read error; bad() tells the two
    // apart.
    if (in.bad()) {
        *error = EIO;
        return false;
    }
    return true;
}

namespace {

std::atomic<bool> g_builtInAvailable{true};
// Slots 0 and 1 stay null: the setter ignores those numbers and the getter answers them from the
// built-in table.
std::array<std::atomic<MessageTable*>, 16> g_products{};

// Texts of the library's own events; every other subsystem adds its own with MessageTable::Add.
const MessageText kLibraryTexts[] = {
    {0x21010003, "%1%2%3%4%5"},
    {0xE101C003, "%1%2%3%4%5"},
    {0xE101C006, "%1%2%3%4%5"},
    {0x2101C004, "Formatting of a trace with message id %1 failed; format: %2"},
    {0x2101C005, "Formatting of a trace with message id %1 failed"},
    {0x61010002, "Process started."},
    {0x21010004, "LNQ log writer thread started."},
    {0xE101C007, "LNQ log writer is behind: an event waited %1 seconds; %2 events still queued."},
};

}  // namespace

MessageTable& BuiltInMessageTable() {
    // A local static is initialised once even when several threads come first together; the others
    // wait until the texts are in.
    static MessageTable* table = [] {
        auto* t = new MessageTable;  // never destroyed: events may be formatted during exit
        t->Add(kLibraryTexts, sizeof kLibraryTexts / sizeof kLibraryTexts[0]);
        t->AddCategory(static_cast<uint16_t>(kSeverityTextBase + 0), "Success");
        t->AddCategory(static_cast<uint16_t>(kSeverityTextBase + 1), "Information");
        t->AddCategory(static_cast<uint16_t>(kSeverityTextBase + 2), "Warning");
        t->AddCategory(static_cast<uint16_t>(kSeverityTextBase + 3), "Error");
        return t;
    }();
    return *table;
}

MessageTable* MessageTableOfProduct(int product) {
    if (product < 0 || product > 15) return nullptr;
    if (product <= 1) return g_builtInAvailable.load() ? &BuiltInMessageTable() : nullptr;
    return g_products[static_cast<size_t>(product)].load();
}

void SetMessageTableOfProduct(int product, MessageTable* table) {
    if (product < 2 || product > 15) return;
    g_products[static_cast<size_t>(product)].store(table);
}

void SetBuiltInMessageTableAvailable(bool available) {
    g_builtInAvailable.store(available);
}

// Copies the text and replaces each escape in one pass: "%1 of %2%%" with the arguments "3" and
// "7" gives "3 of 7%". Inserted arguments are not scanned again, so a '%' inside one stays as it
// is.
std::string FormatMessageText(const char* text, const char* const* args, int count) {
    std::string out;
    if (text == nullptr) return out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        char c = p[1];
        // A lone '%' at the end is kept. The loop must stop here, as moving on would step past the
        // NUL.
        if (c == '\0') {
            out.push_back('%');
            break;
        }
        ++p;
        if (c == '0') break;
        if (c == 'n') {
            out.push_back('\n');
            continue;
        }
        if (c == 'r') {
            out.push_back('\r');
            continue;
        }
        if (c == 't') {
            out.push_back('\t');
            continue;
        }
        if (c < '1' || c > '9') {
            out.push_back(c);  // "%%" and any other escaped character
            continue;
        }
        int index = c - '0';
        // A second digit belongs to the number, so "%12" is place 12. To follow place 1 with the
        // digit 2, the text can say "%1!s!2".
        if (p[1] >= '0' && p[1] <= '9') index = index * 10 + (*++p - '0');
        if (p[1] == '!') {
            const char* end = p + 2;
            while (*end != '\0' && *end != '!') ++end;
            // Without a closing '!' p stays on the last digit, and the '!' and what follows come
            // out as ordinary text.
            if (*end == '!') p = end;
        }
        if (index <= count && args != nullptr && args[index - 1] != nullptr) out += args[index - 1];
    }
    return out;
}

}  // namespace platform
