// The five commands of the interpreter itself, offered to every process: quit, echo, help, read_file
// and error_stop.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/command/arg.h"
#include "foundation/command/command.h"
#include "foundation/command/reader.h"

namespace {

// Width of the name part in a help line: "quit, q " has 8 characters and gets 12 more blanks; a
// longer name part pushes its description to the right.
constexpr size_t kHelpNameColumn = 20;

class QuitCommand : public Command {
  public:
    void Execute() override { GetReader()->Quit(); }
};

// A message is printed and ends the command there, with both echo settings left alone. Without
// one, both settings are passed on: plain echo turns command echo on and time off.
class EchoCommand : public Command {
  public:
    void DefineArgs() override {
        AddSwitch(nullptr, "off", &m_Off);
        AddSwitch(nullptr, "on", &m_On);
        AddSwitch(nullptr, "time", &m_Time);
        AddSwitch("message", "message", &m_Message);
        // The base adds /help and /?; calling it after the command's own switches makes the usage
        // text list them last.
        Command::DefineArgs();
    }
    void Execute() override {
        if (m_Message.IsSet()) {
            GetReader()->PrintText(m_Message.Value().c_str());
            return;
        }
        SetEchoCommands(!m_Off.Value());
        // "/notime" counts as given, as the switch was written.
        SetEchoTime(m_Time.IsSet());
    }

  private:
    ArgBOOL m_Off;
    ArgBOOL m_On;
    ArgBOOL m_Time;
    ArgString m_Message;
};

class HelpCommand : public Command {
  public:
    void Execute() override {
        const char* processName = GetReader()->GetProcessName();
        std::vector<std::string> lines;
        for (const CommandRecord* record = FirstCommandRecord(); record != nullptr; record = record->m_Next) {
            if (!CommandPassesProcessFilter(*record, processName)) {
                continue;
            }
            std::string line = record->m_Name;
            // A command registered with its own name as alias, such as echo, shows that name once.
            if (record->m_Alias != record->m_Name) {
                line += ", " + record->m_Alias;
            }
            line += ' ';
            if (line.size() < kHelpNameColumn) {
                line.append(kHelpNameColumn - line.size(), ' ');
            }
            lines.push_back(line + record->m_Description);
        }
        // The registry order follows static initialisation, so the lines are sorted to give a
        // stable list.
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines) {
            GetReader()->PrintText(line.c_str());
        }
    }
};

class ReadFileCommand : public Command {
  public:
    // A given repeat count must lie in 1 to 100000000; without the switch the default of 1
    // applies. The required flag makes the usage text show InputFile without brackets, as in
    // "read_file InputFile [/repeat RepeatCount]".
    ReadFileCommand() : m_RepeatCount(1, 100000000) {
        m_InputFile.SetRequired();
        m_RepeatCount.SetDefault(1);
    }
    void DefineArgs() override {
        AddPositional("InputFile", &m_InputFile);
        AddSwitch("RepeatCount", "repeat", &m_RepeatCount);
        Command::DefineArgs();
    }
    void Execute() override {
        GetReader()->PushInputFileRepeated(m_InputFile.Value().c_str(), m_RepeatCount.Value());
    }

  private:
    ArgString m_InputFile;
    ArgNumber m_RepeatCount;
};

class ErrorStopCommand : public Command {
  public:
    void DefineArgs() override {
        AddSwitch(nullptr, "off", &m_Off);
        AddSwitch(nullptr, "on", &m_On);
        Command::DefineArgs();
    }
    // Stopping on errors is turned on unless /off is set, so the command without switches turns it
    // on too.
    void Execute() override { GetReader()->SetStopOnError(!m_Off.Value()); }

  private:
    ArgBOOL m_Off;
    ArgBOOL m_On;
};

}  // namespace

// The "[*]" is cut off by the CommandRecord constructor and makes the command pass the process
// filter with whatever process name, or none.
QVO_REGISTER_COMMAND(QuitCommand, "[*]quit", "q", "Ends the program.");
QVO_REGISTER_COMMAND(EchoCommand, "[*]echo", "echo", "Controls echoing of command lines");
QVO_REGISTER_COMMAND(HelpCommand, "[*]help", "?", "Displays this help.");
QVO_REGISTER_COMMAND(ReadFileCommand, "[*]read_file", "read", "Directs command input to another input file");
QVO_REGISTER_COMMAND(ErrorStopCommand, "[*]error_stop", "error_stop",
                     "Controls setting of stop on error flag.");

// Referenced by the Reader so that the linker keeps these registrations with every program that
// runs commands.
int BuiltinCommandsAnchor() {
    return 1;
}
