/*
 * Turns event records and status codes into text and prints that text through a replaceable
 * console writer. The product bits of a message id pick a slot in g_products, LoadProductTable
 * fills the slot on first use, and TextOf merges the table's text with the record's first five
 * arguments. The slots are shared state under the LNQ lock: LnqMessageTextOfRecord takes no lock
 * itself, so LNQDisplayEvent and LNQFormatMessage hold it around the call and work on a copied
 * string afterwards. Status codes take a separate path, which asks the platform for the product 1
 * table directly and bypasses the slots.
 */
#include "foundation/lnq/output/lnq_display.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/registry/registry_key.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/machine/runtime_dir.h"
#include "platform/message_table.h"

namespace {

// Flushes after each text, so a line does not stay in the stdio buffer if the process ends
// abruptly.
void StdoutWriter(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Atomic, so the writer can be replaced while other threads print; a call that has already loaded
// the old writer still finishes with it.
std::atomic<LnqConsoleWriter> g_console{&StdoutWriter};

// Per product: whether a table was looked up, and whether its missing-library lines were printed. Tables
// of products 2 to 15 read from catalogue files are owned here until unloaded.
struct ProductState {
    bool loaded = false;
    bool reportedMissing = false;
    // Points either to a table the platform handed out or to the one in owned; clearing the slot
    // frees memory only in the second case.
    platform::MessageTable* table = nullptr;
    std::unique_ptr<platform::MessageTable> owned;
};
std::array<ProductState, 16> g_products;  // guarded by the LNQ lock
// Warned-once flag of LNQPrintStatusText, separate from reportedMissing of product 1 because that
// path prints its own warning. Unloading the tables leaves it set.
bool g_statusLibraryReported = false;

constexpr uint32_t kNotFound = 2;  // the system error of a library (table) that is not there

// A catalogue named by a module value: absolute names as they are, others in the runtime directory.
std::string CataloguePath(const std::string& name) {
    // "/opt/a.cat" stays as it is, while "a.cat" goes through RuntimePath. The empty test comes
    // first because front() on an empty string is undefined.
    return !name.empty() && name.front() == '/' ? name : platform::RuntimePath(name);
}

// One module value ("MSGDLL", "CATDLL") of at most 259 characters; false with *error when not readable.
bool ReadModuleName(RegHandle key, const char* value, std::string* name, uint32_t* error) {
    if (!RegReadString(key, value, name)) {
        *error = platform::ThreadLastError();
        return false;
    }
    // A name that is too long is refused rather than cut, since a cut name could point to a
    // different file.
    if (name->size() > kLnqModuleNameMax) {
        *error = platform::kRegMoreData;
        return false;
    }
    return true;
}

// The table of a product 2 to 15 from the files its LNQ_MODULES key names: the message catalogue is
// required, the category catalogue read when named. Null with *error when it cannot be loaded.
std::unique_ptr<platform::MessageTable> LoadModuleTable(int product, uint32_t* error) {
    const std::string path = std::string(kLnqModulesKey) + "\\" + std::to_string(product);
    RegHandle key = nullptr;
    *error = platform::OpenRegistryKey(LnqSettingsRegistryRoot(), path.c_str(), platform::kKeyRead, &key);
    if (*error != platform::kRegOk) return nullptr;
    std::string messages, categories;
    const bool named = ReadModuleName(key, "MSGDLL", &messages, error);
    // A category name that cannot be read is no error for the caller: its code lands here and the
    // table is built from the messages alone.
    uint32_t ignored = 0;
    const bool categoriesNamed = named && ReadModuleName(key, "CATDLL", &categories, &ignored);
    // Closed before either result is examined, so the returns below cannot leak the key.
    platform::CloseRegistryKey(key);
    if (!named) return nullptr;
    auto table = std::make_unique<platform::MessageTable>();
    int err = 0;
    if (!platform::LoadMessageCatalogue(CataloguePath(messages), false, table.get(), &err)) {
        *error = static_cast<uint32_t>(err);
        return nullptr;
    }
    // Adds the category texts to the same table. The result is not checked, so a failure here
    // still returns the table with its messages.
    if (categoriesNamed) platform::LoadMessageCatalogue(CataloguePath(categories), true, table.get(), &err);
    return table;
}

// Looks the table of a product up once (LNQ lock held); null with *error when it cannot be loaded.
platform::MessageTable* LoadProductTable(int product, uint32_t* error) {
    // The index must be 0 to 15. LnqProductOfMessage guarantees that by its mask,
    // LnqMessageTableOfProduct by a range check, and LNQLoadMessageLibraries by its loop bounds.
    ProductState& state = g_products[static_cast<size_t>(product)];
    *error = 0;
    if (state.loaded) return state.table;
    // The platform's table wins over the registry: for products 2 to 15 the LNQ_MODULES key is
    // read only when the platform has none, and for 0 and 1 it is not read at all.
    state.table = platform::MessageTableOfProduct(product);  // built-in (0, 1) or installed (2 to 15)
    if (state.table == nullptr && product >= 2) {
        state.owned = LoadModuleTable(product, error);
        state.table = state.owned.get();
    } else if (state.table == nullptr) {
        *error = kNotFound;
    }
    // A failed lookup leaves loaded false, so the next call searches again and picks up a table
    // that has become available in the meantime.
    state.loaded = state.table != nullptr;
    return state.table;
}

// The table of a product; prints the two warning lines the first time it cannot be loaded.
platform::MessageTable* TableOfProduct(int product, uint32_t id, uint32_t* loadError) {
    uint32_t error = 0;
    platform::MessageTable* table = LoadProductTable(product, &error);
    if (loadError != nullptr) *loadError = error;
    if (table != nullptr) return table;
    ProductState& state = g_products[static_cast<size_t>(product)];
    // The lookup is repeated on each call while the table is missing, so this flag is what keeps
    // the warning from being printed for every record.
    if (!state.reportedMissing) {
        state.reportedMissing = true;
        LnqConsolePrintf("LNQ library: LoadLibrary failed.  GetLastError() returned %d\n",
                         static_cast<int>(error));
        LnqConsolePrintf(
            "Couldn't access Message resource file for Facility Code 0x%x. It may not be in your path or the "
            "registry path is invalid\n",
            (id >> 16) & 0xFFF);
    }
    return nullptr;
}

// The first five argument texts of a record, "<LNQ Arg Missing>" for missing ones.
void FiveArguments(const uint8_t* record, const char* args[kLnqMaxInsertions]) {
    LnqRecordTexts texts;
    LnqReadRecordTexts(record, &texts);
    for (int i = 0; i < kLnqMaxInsertions; ++i)
        args[i] = i < texts.argumentCount ? texts.arguments[i] : kLnqArgMissing;
}

// The text of an id with the arguments; ids without a text in their table read as the id and the arguments.
std::string TextOf(platform::MessageTable& table, uint32_t id, const char* const* args) {
    // An id without a text still yields a readable line: 0x05120034 with the arguments "a" and "b"
    // gives "Event 0x05120034: a b".
    if (const char* text = table.Find(id)) return platform::FormatMessageText(text, args, kLnqMaxInsertions);
    char head[32];
    std::snprintf(head, sizeof head, "Event 0x%08X:", id);
    std::string out = head;
    for (int i = 0; i < kLnqMaxInsertions; ++i) {
        // Compares addresses, not characters. FiveArguments stores this very pointer for a missing
        // argument, so a real argument with the same wording is not mistaken for one. Missing
        // arguments are all at the end, so the first one ends the list.
        if (args[i] == kLnqArgMissing) break;
        out += ' ';
        out += args[i];
    }
    return out;
}

}  // namespace

void LnqSetConsoleWriter(LnqConsoleWriter writer) {
    g_console.store(writer != nullptr ? writer : &StdoutWriter);
}

void LnqConsolePrintf(const char* format, ...) {
    // Longer texts are cut to 2047 characters; callers with a text of unknown length pass it to
    // the writer directly.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    g_console.load()(buffer);
}

int LnqProductOfMessage(uint32_t id) {
    // For id 0x05120034 the facility is 0x512 and the product is its top digit, 5. The mask keeps
    // the result within the bounds of g_products.
    return static_cast<int>((id >> 24) & 0x0F);
}

bool LnqMessageTextOfRecord(const uint8_t* record, std::string* out, uint32_t* loadError) {
    const uint32_t id = platform::LoadU32(record + lnq_record::kMessageId);
    // The caller must hold the LNQ lock here, because both the slot and the table's texts can be
    // dropped by an unload. When no table is found, *out is left unchanged.
    platform::MessageTable* table = TableOfProduct(LnqProductOfMessage(id), id, loadError);
    if (table == nullptr) return false;
    const char* args[kLnqMaxInsertions];
    FiveArguments(record, args);
    *out = TextOf(*table, id, args);
    return true;
}

void LNQDisplayEvent(const uint8_t* record, int withNames, int localTime) {
    if (!LNQCheckEvent(record)) return;
    // The lock covers only the table lookup and the formatting. The result is an own string, so
    // the printing below does not depend on the table staying loaded.
    LNQLock();
    std::string text;
    const bool haveText = LnqMessageTextOfRecord(record, &text);
    LNQUnlock();
    if (!haveText) return;

    std::string line = LnqConsoleLinePrefix(record, withNames, localTime);
    line += text;
    line += '\n';
    // Goes to the writer directly instead of through LnqConsolePrintf, so a long line is not cut.
    g_console.load()(line.c_str());
    const int32_t kind = record[lnq_record::kErrorKind];
    // An attached error gets a line of its own after the event line; kind 0 means the record
    // carries none.
    if (kind != 0) {
        LNQPrintStatusText(nullptr, kLnqUserDefaultLanguage, kind,
                           platform::LoadU32(record + lnq_record::kErrorCode));
    }
}

bool LNQFormatStatusCode(int32_t kind, uint32_t code, std::string* out) {
    out->clear();
    char buf[160];
    switch (kind) {
        case 0:
            return true;
        case 2:
            // The code is unsigned, so an errno value of -1 arrives as 4294967295, fails this test
            // and is reported by the fallback text, where the cast prints it as -1 again.
            if (code < 4096) {
                *out = std::strerror(static_cast<int>(code));
                // strerror answers unknown numbers with a text that starts this way, which is no
                // better than the fallback below, so it counts as not found.
                if (out->rfind("Unknown error", 0) != 0) return true;
            }
            std::snprintf(buf, sizeof buf, "Unknown C Runtime errno value: %d", static_cast<int>(code));
            *out = buf;
            return true;
        case 6:
            std::snprintf(buf, sizeof buf, "SS7 status code = %d", static_cast<int>(code));
            *out = buf;
            return true;
        default:
            break;
    }
    // The message table first, then the system's texts, then the table with the customer bit set.
    platform::MessageTable* table = platform::MessageTableOfProduct(1);
    if (table != nullptr) {
        if (const char* text = table->Find(code)) {
            *out = platform::FormatMessageText(text, nullptr, 0);
            return true;
        }
    }
    // Zero is left out because strerror would give its success text for it.
    if (code > 0 && code < 4096) {
        const char* text = std::strerror(static_cast<int>(code));
        if (std::strncmp(text, "Unknown error", 13) != 0) {
            *out = text;
            return true;
        }
    }
    if (table != nullptr) {
        // Code 5 is looked up here as 0x20000005. This comes last, so a plain table entry or a
        // system text for the same code wins.
        if (const char* text = table->Find(code | 0x20000000u)) {
            *out = platform::FormatMessageText(text, nullptr, 0);
            return true;
        }
    }
    std::snprintf(buf, sizeof buf,
                  "Unknown status code %d.  GetLastError() after FormatMessage() returned %d",
                  static_cast<int>(code), 317);
    *out = buf;
    return true;
}

void LNQPrintStatusText(FILE* stream, uint32_t, int32_t kind, uint32_t code) {
    // Tested before the kind is looked at, so without the product 1 table no status line is
    // printed, not even for C runtime errors whose text comes from strerror. The warning goes to
    // the console even when a stream is given.
    if (platform::MessageTableOfProduct(1) == nullptr) {
        if (!g_statusLibraryReported) {
            g_statusLibraryReported = true;
            LnqConsolePrintf("LNQ library: LoadLibrary failed.  GetLastError() returned %d\n", 2);
            LnqConsolePrintf("Couldn't access %s.  It may not be in your path.\n", "kwvmsgs.dll");
        }
        return;
    }
    std::string text;
    char line[1024];
    if (!LNQFormatStatusCode(kind, code, &text)) {
        std::snprintf(line, sizeof line, "  Failed to format status code %d type %d\n",
                      static_cast<int>(code), kind & 0xFF);
    } else {
        // Each format takes the code first and the text second; a new one must keep that order,
        // because a single snprintf below serves them all.
        const char* format = nullptr;
        switch (kind) {
            case 0:
                return;
            case 1:
                format = "  Last API Error [%d]: %s\n";
                break;
            case 2:
                format = "  Last C Runtime Error [%d]: %s\n";
                break;
            case 3:
                format = "  Last FWZ Error [%d]: %s\n";
                break;
            case 4:
                format = "  Last XRB Error [%d]: %s\n";
                break;
            case 6:
                format = "  Last OBZ Status [%d] %s\n";
                break;
            default:
                format = "  Last status code [%d]: %s\n";
                break;
        }
        std::snprintf(line, sizeof line, format, static_cast<int>(code), text.c_str());
    }
    if (stream != nullptr) {
        std::fputs(line, stream);
        return;
    }
    g_console.load()(line);
}

void LNQPrintLastApiError() {
    LNQPrintStatusText(nullptr, kLnqUserDefaultLanguage, 1, platform::ThreadLastError());
}

int LNQFormatMessage(const uint8_t* record, std::string* out, uint32_t, bool* failed) {
    if (failed != nullptr) *failed = false;
    if (!LNQCheckEvent(record)) return 0;
    LNQLock();
    std::string text;
    uint32_t loadError = 0;
    // loadError receives the reason from the lookup itself, so the message below does not depend
    // on a thread error that later calls may change.
    const bool haveText = LnqMessageTextOfRecord(record, &text, &loadError);
    LNQUnlock();
    if (!haveText) {
        char buf[260];
        std::snprintf(buf, sizeof buf,
                      "Internal LNQ Error. Could not load messages DLL.  GetLastError() returned %d\n",
                      static_cast<int>(loadError));
        *out = buf;
        if (failed != nullptr) *failed = true;
        return 1;
    }
    *out = text;
    return 1;
}

namespace {

// The category-table text `category` of the id's product (LNQ lock taken); 0 with an empty text when none.
int CategoryText(uint32_t id, uint16_t category, std::string* out) {
    LNQLock();
    uint32_t error = 0;
    // Uses LoadProductTable rather than TableOfProduct, so a missing table gives an empty text
    // without printing the warning lines.
    platform::MessageTable* table = LoadProductTable(LnqProductOfMessage(id), &error);
    const char* text = table != nullptr ? table->FindCategory(category) : nullptr;
    *out = text != nullptr ? text : "";
    LNQUnlock();
    // After the unlock the pointer is only compared with null, not read, since its table may be
    // gone by now.
    return text != nullptr ? 1 : 0;
}

}  // namespace

int LNQFormatCategory(uint32_t id, uint32_t, std::string* out) {
    // The category number is the low byte of the facility: 0x05120034 gives 0x12.
    return CategoryText(id, static_cast<uint16_t>((id >> 16) & 0xFF), out);
}

int LNQFormatSeverity(uint32_t id, uint32_t, std::string* out) {
    // The severity is the top two bits, 0 to 3: 0xC5120034 gives kSeverityTextBase + 3.
    return CategoryText(id, static_cast<uint16_t>(platform::kSeverityTextBase + (id >> 30)), out);
}

int LNQFormatStatus(int32_t kind, uint32_t code, uint32_t, std::string* out) {
    return LNQFormatStatusCode(kind, code, out) ? 1 : 0;
}

platform::MessageTable* LnqMessageTableOfProduct(int product) {
    if (product < 0 || product > 15) return nullptr;
    LNQLock();
    uint32_t error = 0;
    platform::MessageTable* table = LoadProductTable(product, &error);
    LNQUnlock();
    return table;
}

void LNQLoadMessageLibraries() {
    LNQLock();
    uint32_t error = 0;
    // Products without a table are passed over silently; their slots stay unloaded and are looked
    // up again on use.
    for (int product = 0; product < 16; ++product) LoadProductTable(product, &error);
    LNQUnlock();
}

void LnqUnloadMessageLibraries() {
    LNQLock();
    // The missing-table lines stay printed once for the life of the process.
    for (ProductState& state : g_products) {
        // table must be cleared together with owned, or it would point to freed memory. Pointers
        // handed out earlier by LnqMessageTableOfProduct end here too if their table was owned.
        state.loaded = false;
        state.table = nullptr;
        state.owned.reset();
    }
    LNQUnlock();
}

void LnqResetDisplayForTest() {
    LNQLock();
    for (ProductState& state : g_products) {
        state.loaded = state.reportedMissing = false;
        state.table = nullptr;
        state.owned.reset();
    }
    g_statusLibraryReported = false;
    LNQUnlock();
}
