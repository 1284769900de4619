// The command-line and console parser against arbitrary bytes: the first line is the process's own
// command line (words split at blanks, as argv gives them to QVOMain), every further line a console or
// monitor line. Besides never crashing, over-reading or hanging:
// - a console line that tokenises gives the same words again when each word is written back quoted;
// - a command line that QVOMain accepts has every required argument and a VKTSystemID of 0 to 255.
// Lines that would read files (read_file) are only tokenised, and shell escapes are refused, so the
// fuzzer never touches the file system or starts processes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controller/process/qvo_main.h"
#include "foundation/command/reader.h"

namespace {

constexpr size_t kMaxLines = 64;

// QVOMain without its start-up.
class ParsedQVOMain : public QVOMain {
  public:
    ParsedQVOMain() : QVOMain(nullptr) {}
    void Execute() override { m_Executed = 1; }
    int m_Executed = 0;
};

FILE* NullConsole() {
    static FILE* console = std::fopen("/dev/null", "w");
    return console;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < kMaxLines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

void CheckCommandLine(const std::string& line) {
    const std::vector<std::string> words = SplitWords(line);
    std::vector<const char*> argv = {"qvo-tvl"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    ParsedQVOMain command;
    Reader reader;
    reader.SetOutputStream(NullConsole());
    reader.SetShellEscapeAllowed(0);
    if (!reader.PushInputFile("/dev/null")) std::abort();  // the console after Execute: empty
    const int parsed = reader.RunMain(&command, static_cast<int>(argv.size()), argv.data());
    if (!parsed || command.IsHelp()) return;
    if (!command.m_Executed) std::abort();
    for (const CommandArgEntry& entry : command.GetPositionals()) {
        if (!entry.m_Arg->IsSet()) std::abort();
    }
    if (command.m_VKTSystemID.Value() < 0 || command.m_VKTSystemID.Value() > 255) std::abort();
    if (!command.m_KQHost.IsSet() || !command.m_ICtrlrID.IsSet()) std::abort();
}

std::string Quoted(const std::string& word) {
    std::string text = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

void CheckConsoleLine(Reader& reader, const std::string& line) {
    if (line.size() > Reader::kMaxLine) {
        std::string output;
        reader.ExecuteLine(line.c_str(), nullptr, &output);  // refused as too long
        return;
    }
    reader.SetStopOnError(0);
    reader.SetLine(line.c_str());
    if (!reader.Tokenize()) return;
    const std::vector<std::string> words = reader.GetWords();
    if (words.empty()) return;
    std::string again;
    for (const std::string& w : words) again += (again.empty() ? "" : " ") + Quoted(w);
    if (again.size() <= Reader::kMaxLine) {
        reader.SetLine(again.c_str());
        if (!reader.Tokenize() || reader.GetWords() != words) std::abort();
    }
    const std::string& name = words[0];
    if (name.find("read") != std::string::npos) return;  // would open files
    std::string output;
    reader.ExecuteLine(line.c_str(), nullptr, &output);
    reader.ClearQuit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> lines = SplitLines(std::string(reinterpret_cast<const char*>(data), size));
    if (lines.empty()) return 0;
    SetCommandHasRun(1);
    CheckCommandLine(lines[0]);
    Reader console;
    console.SetOutputStream(NullConsole());
    console.SetShellEscapeAllowed(0);
    for (size_t i = 1; i < lines.size(); ++i) CheckConsoleLine(console, lines[i]);
    return 0;
}
