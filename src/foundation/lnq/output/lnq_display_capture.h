// Test helper: what the LNQ outputs print on the console, captured in memory instead of the standard
// output. Install with LnqSetConsoleWriter(&CaptureConsole); read and clear under its mutex.
#pragma once

#include <mutex>
#include <string>

struct LnqCapturedConsole {
    std::mutex mutex;
    std::string text;
};

inline LnqCapturedConsole& CapturedConsole() {
    static LnqCapturedConsole console;
    return console;
}

// Shorthands for the parts of CapturedConsole().
inline std::mutex& g_consoleMutex = CapturedConsole().mutex;
inline std::string& g_console = CapturedConsole().text;

// A console writer (see LnqSetConsoleWriter) that appends to CapturedConsole().
inline void CaptureConsole(const char* text) {
    std::lock_guard<std::mutex> lock(CapturedConsole().mutex);
    CapturedConsole().text += text;
}
