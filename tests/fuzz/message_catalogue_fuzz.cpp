// Fuzz target for the message catalogue files the event display reads at start-up (the texts of other
// products' events) and for the insertion of an event's arguments into a text: the input is written as a
// catalogue file and read as a message catalogue and as a category catalogue; every text either table took
// is then formatted with three arguments, as is the input itself. A file that does not read must leave the
// texts before its bad line in the table, and every formatted text must end (the sanitizers see the rest).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/message_table.h"
#include "scratch_dir.h"

namespace {

std::string g_dir;
std::string g_file;

const char* const kArgs[] = {"first", "%2", "%%third%n"};

// Formats the text of every number a line of the input starts with, as the display would for an event of
// that id (or category).
void FormatAll(const platform::MessageTable& table, const std::string& text, bool categories) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const uint32_t id = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 0));
        const char* found = categories ? table.FindCategory(static_cast<uint16_t>(id)) : table.Find(id);
        if (found != nullptr) platform::FormatMessageText(found, kArgs, 3);
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = fuzz_support::ScratchDir("catalogue-fuzz");
    g_file = g_dir + "/messages.cat";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The input as a text of its own (it may hold NULs: the text ends at the first).
    platform::FormatMessageText(text.c_str(), kArgs, 3);
    platform::FormatMessageText(text.c_str(), nullptr, 0);
    std::FILE* file = std::fopen(g_file.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    for (bool categories : {false, true}) {
        platform::MessageTable table;
        int error = 0;
        const bool read = platform::LoadMessageCatalogue(g_file, categories, &table, &error);
        if (!read && error != EINVAL) {
            std::fprintf(stderr, "catalogue refused with error %d\n", error);
            std::abort();
        }
        FormatAll(table, text, categories);
    }
    return 0;
}
