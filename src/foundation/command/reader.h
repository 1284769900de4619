// Reader: the command interpreter. It splits a line into words, finds the command in the registry,
// creates a fresh command object, gives the words to its arguments, validates and runs it. One Reader
// runs the process's own command line (RunMain) and then the console; the monitor pipe makes one per
// request line (ExecuteLine). A Reader is used by one thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Arg;
class Command;
class RemoteLNQSession;
struct CommandArgEntry;

class Reader {
  public:
    // The longest line the reader holds, without its terminating NUL.
    static constexpr size_t kMaxLine = 1023;

    Reader();
    // Closes every input file the reader opened.
    virtual ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens a file ("r") as the current input and keeps the previous input on the stack. Returns 1, or
    // 0 after "Unable to open %s.\n" and the stop-on-error rule.
    virtual int PushInputFile(const char* path);
    // Writes the text and a newline to the console (the output stream), also while an output capture
    // is set: print-text output (echo /message, the help list, the version line, "Unable to open ...")
    // is meant for the person at the console, not for the monitor client whose request is captured.
    virtual void PrintText(const char* text);

    // Runs the command that the caller made with the program's argv (argv[0] is the program). Returns
    // 1 when the command line was parsed and the command (or its usage) ran, 0 after a failed parse or
    // validation (already reported). As argv words cannot be quoted, a word that begins with "/" and
    // names no switch fills the next positional there when that one takes text (so "/tmp" is a path).
    // After Execute the console (standard input) is read for further command lines, unless an input
    // file is current, until quit or its end.
    int RunMain(Command* command, int argc, const char* const* argv);
    // Runs one line with its interpreter output (not print-text output) appended to *output (when
    // given) and session as the commands' context, then any input file the line pushed (read_file). A
    // line longer than kMaxLine characters is refused with an error and nothing runs.
    void ExecuteLine(const char* line, RemoteLNQSession* session, std::string* output);
    // Reads lines from file (the current input when null) and runs them until quit or the end of the
    // input. prompt and processName replace the reader's when given.
    void ReadInput(const char* prompt, FILE* file, const char* processName);
    // Tokenises and runs the current line. Returns 1 when a command ran (or nothing was to run).
    int ProcessLine();
    // Parses the words after the command name into the command's arguments. 1 parsed, 0 reported error.
    int ParseArgs(Command* command);

    // Reports an error, prefixed with "%s: " (the command) and "Error for %s: " (the argument) when
    // known, then applies the stop-on-error rule.
    void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // With the stop-on-error flag: closes the nested input files and, when the input is then not the
    // standard input, ends the process with exit code 1.
    void StopOnError();
    // Runs the rest of a "!" line with /bin/sh -c and waits for it. Refused when shell escapes are off
    // and while a monitor connection's line runs (ExecuteLine with a session).
    void ShellEscape(const char* rest);

    // Words of the current line after Tokenize; for each, whether it was quoted.
    int Tokenize();
    const std::vector<std::string>& GetWords() const { return m_Words; }
    const std::vector<int>& GetQuoted() const { return m_Quoted; }

    void SetLine(const char* line);
    const char* GetLine() const { return m_Line; }
    void Quit() { m_Quit = 1; }
    int IsQuit() const { return m_Quit; }
    void ClearQuit() { m_Quit = 0; }
    void SetStopOnError(int on) { m_StopOnError = on ? 1 : 0; }
    int GetStopOnError() const { return m_StopOnError; }
    void SetPrompt(const char* prompt) { m_Prompt = prompt ? prompt : ""; }
    const char* GetProcessName() const { return m_ProcessName.c_str(); }
    void SetProcessName(const char* name) { m_ProcessName = name ? name : ""; }
    RemoteLNQSession* GetSessionContext() const { return m_Session; }
    // "!" lines start a shell only while this is on (the default: console and script input) and no
    // monitor connection runs the line. Readers of the monitor pipe switch it off as well.
    void SetShellEscapeAllowed(int allowed) { m_ShellEscapeAllowed = allowed ? 1 : 0; }
    int IsShellEscapeAllowed() const { return m_ShellEscapeAllowed; }
    // The console: where print-text output always goes and interpreter output goes when no output
    // capture is set (standard output by default).
    void SetOutputStream(FILE* stream) { m_Out = stream ? stream : stdout; }
    // Writes interpreter output (errors, usage lines, echoed lines) to the output capture when one is
    // set, else to the output stream.
    void Write(const std::string& text);
    // Writes text to the output stream whatever is captured.
    void WriteConsole(const std::string& text);
    // Pushes path count times (it is read count times), keeping one open file at a time.
    int PushInputFileRepeated(const char* path, int32_t count);

  private:
    struct InputFile {
        FILE* m_File = nullptr;
        std::string m_Path;
        int32_t m_Repeats = 0;  // further readings after this one
        int m_Owned = 0;        // opened by the reader (closed by it)
    };

    const CommandArgEntry* FindSwitch(const std::string& word, Command* command, int* boolValue) const;
    int ApplyValue(const CommandArgEntry& entry, Command* command, size_t* index);
    int EndOfCurrentInput();
    void CloseNestedInputs();
    void CloseCurrentInput();

    std::string m_Prompt;
    std::string m_ProcessName;
    char m_Line[kMaxLine + 1] = {};
    std::vector<std::string> m_Words;
    std::vector<int> m_Quoted;
    const CommandArgEntry* m_CurrentArg = nullptr;
    std::string m_CommandName;
    size_t m_NextPositional = 0;
    int m_Quit = 0;
    std::vector<InputFile> m_InputStack;  // previous inputs, innermost last
    InputFile m_Input;                    // current input (m_File null: none)
    int m_StopOnError = 0;
    std::string* m_Output = nullptr;
    RemoteLNQSession* m_Session = nullptr;
    int m_ShellEscapeAllowed = 1;
    int m_ArgvWords = 0;  // the words being parsed come from the program's argv
    FILE* m_Out = stdout;
};

// Process-wide interpreter flags (any thread).
int GetEchoCommands();
void SetEchoCommands(int on);
int GetEchoTime();
void SetEchoTime(int on);
// Set before the first Execute of any command; the first usage text shows the version only until then.
int CommandHasRun();
void SetCommandHasRun(int on);

// Copies line into out (at most kMaxLine characters), replacing %NAME% by the value of the environment
// variable NAME; "%%" gives "%"; an unset variable, a name over 255 characters or a lone "%" stays as
// written. Stops before the first piece that does not fit.
std::string ExpandEnvironment(const char* line);
