// Message table: the texts of event message ids, kept in the tree in place of message resource libraries.
// Each of the 16 product numbers (top four bits of a facility) may have a table; product 0 and 1 share the
// built-in table of this system, to which every subsystem adds the texts of its own events at start-up.
// Other products' texts come from message catalogue files (LoadMessageCatalogue) or an installed table.
// Texts carry insertion places %1 to %99 for an event's arguments ("%%" is a percent sign, "%n" a line end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace platform {

struct MessageText {
    uint32_t id;       // full message id (severity, customer bit, facility, code)
    const char* text;  // static storage; not copied
};

class MessageTable {
  public:
    // Adds or replaces texts; they must outlive the table.
    void Add(const MessageText* texts, size_t count);
    // The text of an id, or null.
    const char* Find(uint32_t id) const;
    // Category texts by category number (see CategoryOfMessage).
    void AddCategory(uint16_t category, const char* text);
    const char* FindCategory(uint16_t category) const;
    // As Add and AddCategory, keeping a copy of the text in the table.
    void AddOwned(uint32_t id, std::string text);
    void AddOwnedCategory(uint16_t category, std::string text);

  private:
    mutable std::mutex mu_;
    std::deque<std::string> owned_;  // texts copied in; a deque keeps their addresses
    std::map<uint32_t, const char*> texts_;
    std::map<uint16_t, const char*> categories_;
};

// The table of a product number (0 to 15), or null when that product has none (as a library that cannot be
// loaded). Product 0 and 1 answer the built-in table unless switched off for a test.
MessageTable* MessageTableOfProduct(int product);
// Installs (or, with null, removes) the table of a product number 2 to 15; not owned.
void SetMessageTableOfProduct(int product, MessageTable* table);
// Makes product 0 and 1 answer no table (as a missing library) while off; for tests.
void SetBuiltInMessageTableAvailable(bool available);
// The built-in table (product 0 and 1).
MessageTable& BuiltInMessageTable();

// Reads a message catalogue file, the stand-in of a message (or category) resource library: one text per
// line as "<number>=<text>" (the number decimal or 0x hex; a message id, or with `categories` a category
// number, the severity texts being 0xF000 + severity); blank lines and lines starting with '#' or ';' are
// skipped; the text runs to the line end and keeps its insertion places. True when the file was read whole;
// false with *error = errno (ENOENT, EACCES, ...) or EINVAL for a line that does not read, the table then
// holding the texts before that line.
bool LoadMessageCatalogue(const std::string& path, bool categories, MessageTable* table, int* error);

// Texts of the four severities, message ids 0xF000 + severity in the category table of every product.
inline constexpr uint32_t kSeverityTextBase = 0xF000;

// Inserts args into a message text: %1..%99 take args[0..] ("" past count), "%%" a percent sign, "%n" a line
// end, "%r" a carriage return, "%t" a tab, "%0" ends the text; an insertion may carry a printf form
// "%1!d!", which is ignored (the argument is already text).
std::string FormatMessageText(const char* text, const char* const* args, int count);

}  // namespace platform
