#include "foundation/command/reader.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/command/arg.h"
#include "foundation/command/command.h"
#include "platform/clock.h"
#include "platform/stop_signal.h"

extern char** environ;

// Defined with the built-in commands; referencing it keeps their registrations linked.
int BuiltinCommandsAnchor();

namespace {

std::atomic<int> g_EchoCommands{0};
std::atomic<int> g_EchoTime{0};
std::atomic<int> g_CommandHasRun{0};

constexpr size_t kMaxEnvironmentName = 255;
constexpr int kStopOnErrorExitCode = 1;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsNumberKind(const Arg* arg) {
    return arg->Type() == ARG_NUMBER || arg->Type() == ARG_NUMBER_ARRAY;
}

// An unquoted, non-empty word that begins with "/" or "-".
bool LooksLikeSwitch(const std::string& word, int quoted) {
    return !quoted && !word.empty() && (word[0] == '/' || word[0] == '-');
}

}  // namespace

int GetEchoCommands() {
    return g_EchoCommands.load();
}
void SetEchoCommands(int on) {
    g_EchoCommands = on ? 1 : 0;
}
int GetEchoTime() {
    return g_EchoTime.load();
}
void SetEchoTime(int on) {
    g_EchoTime = on ? 1 : 0;
}
int CommandHasRun() {
    return g_CommandHasRun.load();
}
void SetCommandHasRun(int on) {
    g_CommandHasRun = on ? 1 : 0;
}

std::string ExpandEnvironment(const char* line) {
    std::string out;
    auto fits = [&out](size_t length) { return out.size() + length <= Reader::kMaxLine; };
    const char* p = line;
    while (*p != '\0') {
        if (*p != '%') {
            const char* percent = std::strchr(p, '%');
            size_t length = percent != nullptr ? static_cast<size_t>(percent - p) : std::strlen(p);
            if (!fits(length)) {
                break;
            }
            out.append(p, length);
            p += length;
            continue;
        }
        if (p[1] == '%') {
            if (!fits(1)) {
                break;
            }
            out += '%';
            p += 2;
            continue;
        }
        const char* close = std::strchr(p + 1, '%');
        if (close == nullptr) {
            size_t length = std::strlen(p);
            if (fits(length)) {
                out.append(p, length);
            }
            break;
        }
        size_t nameLength = static_cast<size_t>(close - (p + 1));
        const char* value = nullptr;
        if (nameLength <= kMaxEnvironmentName) {
            value = std::getenv(std::string(p + 1, nameLength).c_str());
        }
        // An unset variable stays as written, percent signs included.
        std::string piece = value != nullptr ? std::string(value) : std::string(p, nameLength + 2);
        if (!fits(piece.size())) {
            break;
        }
        out += piece;
        p = close + 1;
    }
    return out;
}

Reader::Reader() {
    static const int builtinCommandsLinked = BuiltinCommandsAnchor();
    (void)builtinCommandsLinked;
}

Reader::~Reader() {
    CloseCurrentInput();
    while (!m_InputStack.empty()) {
        m_Input = m_InputStack.back();
        m_InputStack.pop_back();
        CloseCurrentInput();
    }
}

void Reader::Write(const std::string& text) {
    if (m_Output != nullptr) {
        m_Output->append(text);
        return;
    }
    std::fputs(text.c_str(), m_Out);
    std::fflush(m_Out);
}

void Reader::WriteConsole(const std::string& text) {
    std::fputs(text.c_str(), m_Out);
    std::fflush(m_Out);
}

void Reader::PrintText(const char* text) {
    WriteConsole(std::string(text) + "\n");
}

void Reader::SetLine(const char* line) {
    std::strncpy(m_Line, line, kMaxLine);
    m_Line[kMaxLine] = '\0';
}

void Reader::ReportError(const char* format, ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);

    std::string text;
    if (!m_CommandName.empty()) {
        text += m_CommandName + ": ";
    }
    if (m_CurrentArg != nullptr) {
        text += "Error for " +
                (m_CurrentArg->m_Switch.empty() ? m_CurrentArg->m_Name : m_CurrentArg->m_Switch) + ": ";
    }
    text += message;
    text += "\n";
    Write(text);
    StopOnError();
}

void Reader::StopOnError() {
    if (!m_StopOnError) {
        return;
    }
    CloseNestedInputs();
    if (m_Input.m_File != stdin) {
        std::fflush(nullptr);
        std::exit(kStopOnErrorExitCode);
    }
}

void Reader::CloseCurrentInput() {
    if (m_Input.m_File != nullptr && m_Input.m_Owned) {
        std::fclose(m_Input.m_File);
    }
    m_Input = InputFile{};
}

void Reader::CloseNestedInputs() {
    while (!m_InputStack.empty()) {
        CloseCurrentInput();
        m_Input = m_InputStack.back();
        m_InputStack.pop_back();
    }
    if (m_Input.m_Owned) {
        CloseCurrentInput();
    }
}

int Reader::PushInputFile(const char* path) {
    return PushInputFileRepeated(path, 1);
}

int Reader::PushInputFileRepeated(const char* path, int32_t count) {
    if (count < 1) {
        return 1;
    }
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        WriteConsole(std::string("Unable to open ") + path + ".\n");
        StopOnError();
        return 0;
    }
    if (m_Input.m_File != nullptr) {
        m_InputStack.push_back(m_Input);
    }
    m_Input = InputFile{file, path, count - 1, 1};
    return 1;
}

// At the end of the current input: reads a repeated file again, or goes back to the previous input.
// Returns 0 when no input is left.
int Reader::EndOfCurrentInput() {
    while (m_Input.m_Repeats > 0) {
        --m_Input.m_Repeats;
        FILE* again = std::fopen(m_Input.m_Path.c_str(), "r");
        if (again != nullptr) {
            std::fclose(m_Input.m_File);
            m_Input.m_File = again;
            return 1;
        }
        WriteConsole("Unable to open " + m_Input.m_Path + ".\n");
        StopOnError();
        if (m_Input.m_File == nullptr) {
            return 0;
        }
        // A file that can no longer be opened is not tried again for each of its remaining readings.
        m_Input.m_Repeats = 0;
    }
    CloseCurrentInput();
    if (m_InputStack.empty()) {
        return 0;
    }
    m_Input = m_InputStack.back();
    m_InputStack.pop_back();
    return 1;
}

void Reader::ReadInput(const char* prompt, FILE* file, const char* processName) {
    if (prompt != nullptr) {
        SetPrompt(prompt);
    }
    if (processName != nullptr) {
        SetProcessName(processName);
    }
    if (file != nullptr && file != m_Input.m_File) {
        if (m_Input.m_File != nullptr) {
            m_InputStack.push_back(m_Input);
        }
        m_Input = InputFile{file, "", 0, 0};
    }
    while (!m_Quit && m_Input.m_File != nullptr) {
        m_CurrentArg = nullptr;
        m_CommandName.clear();
        FILE* input = m_Input.m_File;
        if (input == stdin && !m_Prompt.empty()) {
            WriteConsole(m_Prompt);
        }
        char buffer[kMaxLine];  // at most 1022 characters and the NUL
        if (std::fgets(buffer, sizeof(buffer), input) == nullptr) {
            if (std::ferror(input)) {
                char text[64];
                std::snprintf(text, sizeof(text), "Error reading Input File - FERROR[%d]\n",
                              std::ferror(input));
                Write(text);
                return;
            }
            if (!EndOfCurrentInput()) {
                SetLine("quit");
                ProcessLine();
                return;
            }
            continue;
        }
        SetLine(ExpandEnvironment(buffer).c_str());
        if (input != stdin && GetEchoCommands()) {
            std::string echo;
            if (GetEchoTime()) {
                char stamp[16];
                platform::CalendarTime utc;
                if (platform::FileTimeToCalendar(platform::FileTimeNow(), &utc)) {
                    std::snprintf(stamp, sizeof(stamp), "%.2d:%.2d:%.2d ", utc.hour, utc.minute, utc.second);
                    echo = stamp;
                }
            }
            Write(echo + m_Prompt + m_Line);
        }
        ProcessLine();
    }
}

int Reader::RunMain(Command* command, int argc, const char* const* argv) {
    m_Words.clear();
    m_Quoted.clear();
    m_Words.emplace_back(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    m_Quoted.push_back(0);
    for (int i = 1; i < argc; ++i) {
        m_Words.emplace_back(argv[i]);
        m_Quoted.push_back(0);
    }
    command->SetReader(this);
    m_CommandName = command->Name();
    command->DefineArgs();
    m_ArgvWords = 1;
    int parsedArgs = ParseArgs(command);
    m_ArgvWords = 0;
    if (!parsedArgs) {
        m_CommandName.clear();
        m_CurrentArg = nullptr;
        return 0;
    }
    int help = command->IsHelp();
    if (help) {
        command->Usage(m_Output);
    } else {
        SetCommandHasRun(1);
        command->Execute();
    }
    m_CommandName.clear();
    m_CurrentArg = nullptr;
    // After the process's command has run, the console takes further command lines.
    if (!help && m_Input.m_File == nullptr) {
        m_Input = InputFile{stdin, "", 0, 0};
    }
    ReadInput(nullptr, nullptr, nullptr);
    return 1;
}

void Reader::ExecuteLine(const char* line, RemoteLNQSession* session, std::string* output) {
    std::string* savedOutput = m_Output;
    RemoteLNQSession* savedSession = m_Session;
    m_Output = output;
    m_Session = session;
    m_CurrentArg = nullptr;
    m_CommandName.clear();
    if (std::strlen(line) > kMaxLine) {
        ReportError("Line too long.");
    } else {
        SetLine(line);
        ProcessLine();
        ReadInput(nullptr, nullptr, nullptr);
    }
    m_Output = savedOutput;
    m_Session = savedSession;
}

int Reader::Tokenize() {
    enum { kBetween, kWord, kQuoted, kEscape } state = kBetween;
    m_Words.clear();
    m_Quoted.clear();
    std::string word;
    for (const char* p = m_Line;; ++p) {
        char c = *p;
        switch (state) {
            case kBetween:
                if (c == '\0') {
                    return 1;
                }
                if (m_Words.empty() && c == '#') {
                    return 1;
                }
                if (m_Words.empty() && c == '!') {
                    ShellEscape(p + 1);
                    return 1;
                }
                if (IsBlank(c)) {
                    break;
                }
                word.clear();
                if (c == '"') {
                    state = kQuoted;
                } else {
                    word += c;
                    state = kWord;
                }
                break;
            case kWord:
                if (c == '\0' || IsBlank(c)) {
                    m_Words.push_back(word);
                    m_Quoted.push_back(0);
                    state = kBetween;
                    if (c == '\0') {
                        return 1;
                    }
                    break;
                }
                word += c;
                break;
            case kQuoted:
                if (c == '\0') {
                    m_Words.clear();
                    m_Quoted.clear();
                    ReportError("Unmatched quotes.");
                    return 0;
                }
                if (c == '"') {
                    m_Words.push_back(word);
                    m_Quoted.push_back(1);
                    state = kBetween;
                } else if (c == '\\') {
                    state = kEscape;
                } else {
                    word += c;
                }
                break;
            case kEscape:
                if (c == '\\' || c == '"') {
                    word += c;
                    state = kQuoted;
                    break;
                }
                m_Words.clear();
                m_Quoted.clear();
                if (c == '\0') {
                    ReportError("Unmatched quotes.");
                } else {
                    ReportError("Invalid escape character: \\%c", c);
                }
                return 0;
        }
    }
}

void Reader::ShellEscape(const char* rest) {
    // A line run for a monitor connection (and every line of a file it had read) never starts a shell.
    if (!m_ShellEscapeAllowed || m_Session != nullptr) {
        ReportError("Shell commands are not allowed from this input.");
        return;
    }
    std::string command(rest);
    if (!command.empty() && command.back() == '\n') {
        command.pop_back();
    }
    std::fflush(nullptr);
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char* argv[] = {shell, option, command.data(), nullptr};
    pid_t child = 0;
    // The shell starts with the stop signals this process keeps for its own thread unblocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    platform::UnblockStopSignals(&attributes);
    const int spawned = posix_spawn(&child, shell, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        Write("Error from CreateProcess.\n");
        StopOnError();
        return;
    }
    int status = 0;
    pid_t done = -1;
    do {
        done = waitpid(child, &status, 0);
    } while (done == -1 && errno == EINTR);
    if (done != child) {
        Write("Error from WaitForSingleObject.\n");
        StopOnError();
    }
}

int Reader::ProcessLine() {
    m_CurrentArg = nullptr;
    m_CommandName.clear();
    if (!Tokenize() || m_Words.empty()) {
        return 0;
    }
    std::string name = m_Words[0];
    std::string processName = m_ProcessName;
    if (name[0] == '[' && name.compare(0, 3, "[*]") != 0) {
        size_t close = name.find(']');
        if (close != std::string::npos) {
            processName = name.substr(1, close - 1);
            name = name.substr(close + 1);
        }
    }
    const CommandRecord* record =
        FindCommand(name.c_str(), processName.empty() ? nullptr : processName.c_str());
    if (record == nullptr) {
        ReportError("Command not found: %s", name.c_str());
        return 0;
    }
    m_CommandName = record->m_Name;
    void* memory = ::operator new(record->m_ObjectSize);
    Command* command = record->m_Factory(memory);
    command->SetRecord(record);
    command->SetReader(this);
    command->DefineArgs();
    int parsed = ParseArgs(command);
    if (parsed) {
        if (command->IsHelp()) {
            command->Usage(m_Output);
        } else {
            SetCommandHasRun(1);
            command->Execute();
        }
    }
    record->m_Destroy(command);
    // The current argument pointed into the command just destroyed.
    m_CurrentArg = nullptr;
    m_CommandName.clear();
    return parsed;
}

const CommandArgEntry* Reader::FindSwitch(const std::string& word, Command* command, int* boolValue) const {
    // "/x", "-x" and "--x" name the same switch.
    std::string text = "/" + word.substr(word.compare(0, 2, "--") == 0 ? 2 : 1);
    for (const CommandArgEntry& entry : command->GetSwitches()) {
        if (entry.m_Switch == text) {
            *boolValue = 1;
            return &entry;
        }
    }
    for (const CommandArgEntry& entry : command->GetSwitches()) {
        if (entry.m_Arg->Type() == ARG_BOOL && text == "/no" + entry.m_Switch.substr(1)) {
            *boolValue = 0;
            return &entry;
        }
    }
    return nullptr;
}

// Stores the word at *index and, for an array, the words after it until one ends the list; *index
// is left on the first word not taken.
int Reader::ApplyValue(const CommandArgEntry& entry, Command* command, size_t* index) {
    Arg* arg = entry.m_Arg;
    if (!arg->SetValue(m_Words[*index].c_str())) {
        return 0;
    }
    ++*index;
    if (!arg->IsArray()) {
        return 1;
    }
    for (; *index < m_Words.size(); ++*index) {
        const std::string& word = m_Words[*index];
        if (LooksLikeSwitch(word, m_Quoted[*index])) {
            int ignored = 0;
            if (word[0] == '/' || FindSwitch(word, command, &ignored) != nullptr ||
                arg->Type() != ARG_NUMBER_ARRAY) {
                return 1;
            }
        }
        if (!arg->SetValue(word.c_str())) {
            return 0;
        }
    }
    return 1;
}

int Reader::ParseArgs(Command* command) {
    const std::vector<CommandArgEntry>& positionals = command->GetPositionals();
    m_NextPositional = 0;
    size_t index = 1;
    while (index < m_Words.size()) {
        const std::string& word = m_Words[index];
        m_CurrentArg = nullptr;
        if (LooksLikeSwitch(word, m_Quoted[index])) {
            int boolValue = 1;
            const CommandArgEntry* entry = FindSwitch(word, command, &boolValue);
            if (entry != nullptr) {
                m_CurrentArg = entry;
                ++index;
                if (entry->m_Arg->Type() == ARG_BOOL) {
                    static_cast<ArgBOOL*>(entry->m_Arg)->SetBool(boolValue);
                    continue;
                }
                if (index >= m_Words.size()) {
                    ReportError("Argument missing.");
                    return 0;
                }
                if (!ApplyValue(*entry, command, &index)) {
                    return 0;
                }
                continue;
            }
            bool nextIsPositional = m_NextPositional < positionals.size();
            bool negativeNumber =
                word[0] == '-' && nextIsPositional && IsNumberKind(positionals[m_NextPositional].m_Arg);
            // The program's own argv cannot quote a word: there a word that begins with "/" and names no
            // switch is a path ("/tmp", "/opt/qvo") and fills the next positional while that one takes text.
            bool argvPath = m_ArgvWords && word[0] == '/' && nextIsPositional &&
                            !IsNumberKind(positionals[m_NextPositional].m_Arg);
            if (!negativeNumber && !argvPath) {
                ReportError("Invalid control argument: %s", word.c_str());
                return 0;
            }
        }
        if (m_NextPositional >= positionals.size()) {
            ReportError("Too many arguments: %s", word.c_str());
            return 0;
        }
        const CommandArgEntry& entry = positionals[m_NextPositional];
        m_CurrentArg = &entry;
        if (!ApplyValue(entry, command, &index)) {
            return 0;
        }
        if (!(entry.m_Arg->IsArray() && m_NextPositional + 1 == positionals.size())) {
            ++m_NextPositional;
        }
    }
    m_CurrentArg = nullptr;
    command->SetArgCount(static_cast<int>(m_Words.size()) - 1);
    if (command->IsHelp()) {
        return 1;
    }
    for (const auto* list : {&positionals, &command->GetSwitches()}) {
        for (const CommandArgEntry& entry : *list) {
            if (entry.m_Arg->IsRequired() && !entry.m_Arg->IsSet()) {
                m_CurrentArg = &entry;
                ReportError("Missing argument.");
                return 0;
            }
        }
    }
    m_CurrentArg = nullptr;
    std::string error;
    if (!command->Validate(error)) {
        if (!error.empty()) {
            ReportError("%s", error.c_str());
        }
        return 0;
    }
    return 1;
}
