// The lookup shapes shared by the trace-name functions: sparse {code, text} pairs searched in order, and runs
// of consecutive codes held as text arrays. Only the name sources include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace texts_detail {

struct CodeName {
    int32_t code;
    const char* text;
};

// A run of consecutive codes from `first`.
struct TextRun {
    int32_t first;
    const char* const* texts;
    size_t count;
};

#define QVO_TEXT_RUN(first, texts)                     \
    texts_detail::TextRun {                            \
        first, texts, sizeof(texts) / sizeof(texts[0]) \
    }

template <size_t N>
const char* Find(const CodeName (&table)[N], int32_t code, const char* other) {
    for (const CodeName& entry : table) {
        if (entry.code == code) return entry.text;
    }
    return other;
}

template <size_t N>
const char* FindInRuns(const TextRun (&runs)[N], int32_t code, const char* other) {
    for (const TextRun& run : runs) {
        int64_t offset = static_cast<int64_t>(code) - run.first;
        if (offset >= 0 && offset < static_cast<int64_t>(run.count)) return run.texts[offset];
    }
    return other;
}

// Formats a code no table holds into `text` (the caller's own buffer, cut to fit).
template <size_t N>
const char* FormatCode(char (&text)[N], const char* format, int32_t code) {
    if (std::snprintf(text, N, format, code) < 0) text[0] = '\0';
    return text;
}

}  // namespace texts_detail
