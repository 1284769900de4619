// The commands of the monitor pipe itself: help and terminate, the schedule of monitor requests and the
// registry browser of the connection. Each writes to the connection that runs it (or the trace).
#include "operations/monitor/monitor_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/command/command.h"
#include "foundation/command/reader.h"
#include "operations/monitor/monitor_schedule.h"
#include "operations/monitor/monitor_server.h"
#include "operations/monitor/registry_access.h"

namespace {

// The column at which descriptions start in the help list.
constexpr size_t kHelpColumn = 35;

// Sends text to the connection the command runs for; alsoTrace is passed for errors that should be
// found in the trace too.
void Say(Command& command, const std::string& text, bool alsoTrace = false) {
    GetMonitorServer().Output(command.GetSessionContext(), text, alsoTrace);
}

class MonitorHelp : public Command {
  public:
    void Execute() override {
        std::vector<std::string> lines;
        for (const CommandRecord* record = FirstCommandRecord(); record != nullptr; record = record->m_Next) {
            // Records without a name, or whose name starts with '+', are left out of the help.
            if (record->m_Name.empty() || record->m_Name[0] == '+') continue;
            std::string line = record->m_Name;
            if (record->m_Alias != record->m_Name) line += ", " + record->m_Alias;
            // The space goes in before the padding, so a name that fills or passes the column is
            // still separated from its description. A line of 20 characters becomes 21 and gets 14
            // more; one of 40 becomes 41 and gets none.
            line += ' ';
            if (line.size() < kHelpColumn) line.append(kHelpColumn - line.size(), ' ');
            lines.push_back(line + record->m_Description + "\n");
        }
        // Sorting the finished lines orders them by name, whatever order the record list has. The
        // comparison is by byte, so capitals come before small letters.
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines) Say(*this, line);
    }
};

class MonitorTerminate : public Command {
  public:
    void Execute() override {
        RemoteLNQSession* session = GetSessionContext();
        // Without a session there is no connection to answer, so the message is also sent to the
        // trace.
        if (session == nullptr) {
            GetMonitorServer().Output(nullptr, "Invalid RemoteLNQSession.\n", true);
            return;
        }
        // Only marks the session; nothing is closed here, so the command still returns normally on
        // its connection.
        session->SetTerminate();
    }
};

// Turns the arguments into one command line with a start, an end and a delay, and hands them to
// the scheduler. The command's name is checked now, but its options are first looked at when the
// line runs.
class MonitorSchedule : public Command {
  public:
    MonitorSchedule() { m_Command.SetRequired(); }
    void DefineArgs() override {
        AddPositional("Command", &m_Command);
        AddPositional("CommandOptions", &m_Options);
        AddSwitch("StartDateTime", "start", &m_Start);
        AddSwitch("EndDateTime", "end", &m_End);
        AddSwitch("Interval", "interval", &m_Interval);
        AddSwitch(nullptr, "notrace", &m_NoTrace);
        AddSwitch(nullptr, "detached", &m_Detached);
        Command::DefineArgs();
    }
    void Execute() override {
        const std::string& name = m_Command.Value();
        // A leading '/' means that a switch was given where the command name belongs.
        if (name.empty() || name[0] == '/' || !IsValidCommand(name.c_str())) {
            Say(*this, "MonitorSchedule:: Command " + name + " unknown\n", true);
            return;
        }
        std::string line = name;
        if (m_Options.IsSet()) line += " " + m_Options.Value();
        MonitorServer& server = GetMonitorServer();
        MonitorScheduler& scheduler = server.Scheduler();
        // Read once, so that the start and the delay derived from it agree.
        const int64_t now = scheduler.WallNow();
        // A missing start, or one in the past, becomes now, so the delay cannot be negative. With
        // now at 1000, a start of 1060 gives a delay of 60, and a start of 900 gives 1000 and a
        // delay of 0.
        const int64_t start = m_Start.IsSet() && m_Start.Value() >= now ? m_Start.Value() : now;
        const int64_t delay = start - now;
        // Without an end, a repeating request gets a fixed span after its start and a single one
        // ends where it starts.
        int64_t end = m_End.IsSet()
                          ? m_End.Value()
                          : (m_Interval.IsSet() ? start + MonitorScheduler::kRepeatSpanSeconds : start);
        // An end before the start is raised to the start. A request with a positive interval then
        // runs once, because Reschedule finds no time left.
        if (end < start) end = start;
        // The scheduler needs shared ownership of the session, which FindSession supplies for the
        // plain pointer. The delay is passed beside the start because the scheduler times runs on
        // its steady clock, while start and end are wall-clock seconds. Tracing is on unless
        // /notrace is given.
        scheduler.Add(server.FindSession(GetSessionContext()), line,
                      m_Interval.IsSet() ? m_Interval.Value() : 0, m_Detached.IsSet() && m_Detached.Value(),
                      !(m_NoTrace.IsSet() && m_NoTrace.Value()), start, end, delay);
    }

  private:
    ArgString m_Command;
    ArgString m_Options;
    ArgDateTime m_Start;
    ArgDateTime m_End;
    ArgNumber m_Interval;
    ArgBOOL m_NoTrace;
    ArgBOOL m_Detached;
};

class MonitorCancelSchedule : public Command {
  public:
    void DefineArgs() override {
        AddPositional("CommandID", &m_Id);
        AddSwitch(nullptr, "all", &m_All);
        Command::DefineArgs();
    }
    void Execute() override {
        MonitorScheduler& scheduler = GetMonitorServer().Scheduler();
        // An ID takes precedence over /all when both are given. Cancel treats -1 as every request,
        // so a CommandID of -1 has the same effect as /all.
        if (m_Id.IsSet()) {
            scheduler.Cancel(m_Id.Value());
        } else if (m_All.IsSet() && m_All.Value()) {
            scheduler.Cancel(-1);
        } else {
            Say(*this, "CommandID or /All required\n");
        }
    }

  private:
    ArgNumber m_Id;
    ArgBOOL m_All;
};

class MonitorListSchedule : public Command {
  public:
    void Execute() override { GetMonitorServer().Scheduler().List(GetSessionContext()); }
};

// ---- registry browser ----

// The base of the registry commands: they run only for a monitor connection, and end with an empty chunk.
class RegistryCommand : public Command {
  public:
    // The common frame for the registry commands: it finds the session's RegistryAccess, lets the
    // subclass's Run do the work and then sends the empty chunk. The chunk also follows the error
    // message, so both branches end alike on the connection.
    void Execute() override {
        RemoteLNQSession* session = GetSessionContext();
        if (session == nullptr) return;
        RegistryAccess* access = session->GetRegistryAccess();
        if (access == nullptr) {
            Say(*this, "Registry Access Object not found.\n");
        } else {
            Run(*access);
        }
        Say(*this, "");
    }
    // Receives the object that belongs to the session, so what one command changes in it is there
    // for the next command of that connection.
    virtual void Run(RegistryAccess& access) = 0;
};

// A registry command with one required text argument.
class RegistryCommand1 : public RegistryCommand {
  public:
    // Keeps the pointer and does not copy the name, so argName must outlive the command; the
    // subclasses pass string literals.
    explicit RegistryCommand1(const char* argName) : m_ArgName(argName) { m_Arg.SetRequired(); }
    void DefineArgs() override {
        AddPositional(m_ArgName, &m_Arg);
        Command::DefineArgs();
    }

  protected:
    const char* m_ArgName;
    ArgString m_Arg;
};

class RegPrintWorkingDirectory : public RegistryCommand {
    void Run(RegistryAccess& access) override { access.PrintWorkingDirectory(); }
};
class RegPopDirectory : public RegistryCommand {
    void Run(RegistryAccess& access) override { access.PopDirectory(true); }
};
class RegPushDirectory : public RegistryCommand1 {
  public:
    RegPushDirectory() : RegistryCommand1("RegistryDir") {}
    void Run(RegistryAccess& access) override {
        // The new directory is printed only when the push succeeded.
        if (!access.PushDirectory(m_Arg.Value())) return;
        access.PrintWorkingDirectory();
    }
};
class RegChangeDirectory : public RegistryCommand1 {
  public:
    RegChangeDirectory() : RegistryCommand1("RegistryDir") {}
    void Run(RegistryAccess& access) override { access.ChangeDirectory(m_Arg.Value()); }
};
class RegSelectSystem : public RegistryCommand1 {
  public:
    RegSelectSystem() : RegistryCommand1("System") {}
    void Run(RegistryAccess& access) override { access.SelectSystem(m_Arg.Value()); }
};
class RegSaveKeyToFile : public RegistryCommand1 {
  public:
    RegSaveKeyToFile() : RegistryCommand1("FileName") {}
    void Run(RegistryAccess& access) override { access.SaveRegKey(m_Arg.Value()); }
};
class RegRestoreKeyFromFile : public RegistryCommand1 {
  public:
    RegRestoreKeyFromFile() : RegistryCommand1("FileName") {}
    void Run(RegistryAccess& access) override { access.RegRestoreKey(m_Arg.Value()); }
};
class RegDeleteKeyName : public RegistryCommand1 {
  public:
    RegDeleteKeyName() : RegistryCommand1("KeyName") {}
    void Run(RegistryAccess& access) override { access.DeleteKeyName(m_Arg.Value()); }
};
class RegDeleteValueName : public RegistryCommand1 {
  public:
    RegDeleteValueName() : RegistryCommand1("ValueName") {}
    void Run(RegistryAccess& access) override { access.DeleteValueName(m_Arg.Value()); }
};
class RegSetValueName : public RegistryCommand {
  public:
    RegSetValueName() {
        m_Name.SetRequired();
        m_Data.SetRequired();
    }
    // ValueData is the second positional word, index 1 in the kSecretCommands entry that masks it
    // in traces and lists. A change of order here needs the same change there.
    void DefineArgs() override {
        AddPositional("ValueName", &m_Name);
        AddPositional("ValueData", &m_Data);
        Command::DefineArgs();
    }
    void Run(RegistryAccess& access) override { access.SetValueName(m_Name.Value(), m_Data.Value()); }

  private:
    ArgString m_Name;
    ArgString m_Data;
};
class RegAddValueName : public RegistryCommand {
  public:
    RegAddValueName() {
        m_Name.SetRequired();
        m_Type.SetRequired();
        m_Data.SetRequired();
    }
    // The type stands between name and data, so the data has index 2 in kSecretCommands, not 1 as
    // for reg_set.
    void DefineArgs() override {
        AddPositional("ValueName", &m_Name);
        AddPositional("ValueDataType", &m_Type);
        AddPositional("ValueData", &m_Data);
        Command::DefineArgs();
    }
    void Run(RegistryAccess& access) override {
        // The call takes the data before the type, the reverse of the order on the command line.
        access.AddValueName(m_Name.Value(), m_Data.Value(), m_Type.Value());
    }

  private:
    ArgString m_Name;
    ArgString m_Type;
    ArgString m_Data;
};
class RegSetDisplayMode : public RegistryCommand {
  public:
    void DefineArgs() override {
        AddSwitch(nullptr, "dec", &m_Dec);
        AddSwitch(nullptr, "hex", &m_Hex);
        Command::DefineArgs();
    }
    // For /dec just its presence is passed on, for /hex both its presence and its value.
    void Run(RegistryAccess& access) override {
        access.SetDisplayMode(m_Dec.IsSet() != 0, m_Hex.IsSet() != 0, m_Hex.Value() != 0);
    }

  private:
    ArgBOOL m_Dec;
    ArgBOOL m_Hex;
};
class RegDirectory : public RegistryCommand {
  public:
    void DefineArgs() override {
        AddPositional("RegistryDir", &m_Dir);
        Command::DefineArgs();
    }
    // With an argument, the directory is pushed, listed and popped again, so the connection's
    // working directory is the same afterwards. When the push fails there is no pop, which would
    // otherwise take away an entry that an earlier command pushed.
    void Run(RegistryAccess& access) override {
        if (!m_Dir.IsSet()) {
            access.Directory();
            return;
        }
        if (!access.PushDirectory(m_Dir.Value())) return;
        access.Directory();
        access.PopDirectory(false);
    }

  private:
    ArgString m_Dir;
};

}  // namespace

// Each command is registered with a name and an alias. Where its arguments must be masked, both
// spellings have to stand in kSecretCommands, as reg_set and regset do.
QVO_REGISTER_COMMAND(MonitorHelp, "[*]monitor_help", "mhelp", "Displays Monitor Server help.");
QVO_REGISTER_COMMAND(MonitorTerminate, "[*]monitor_terminate", "mterminate", "Terminate monitor session.");
QVO_REGISTER_COMMAND(MonitorSchedule, "[*]monitor_schedule", "schedule", "Schedule a monitor request.");
QVO_REGISTER_COMMAND(MonitorCancelSchedule, "[*]monitor_cancel_schedule", "cancel_schedule",
                     "Cancel scheduled monitor request.");
QVO_REGISTER_COMMAND(MonitorListSchedule, "[*]monitor_list_schedule", "list_schedule",
                     "List scheduled commands.");
QVO_REGISTER_COMMAND(RegPrintWorkingDirectory, "[*]reg_pwd", "regpwd",
                     "Print current working Registry Directory.");
QVO_REGISTER_COMMAND(RegPushDirectory, "[*]reg_push", "regpush", "Push current working Registry Directory.");
QVO_REGISTER_COMMAND(RegPopDirectory, "[*]reg_pop", "regpop", "Pop current working Registry Directory.");
QVO_REGISTER_COMMAND(RegSetValueName, "[*]reg_set", "regset",
                     "Set Registry Value in current working Registry Directory.");
QVO_REGISTER_COMMAND(
    RegSaveKeyToFile, "[*]reg_save", "regsave",
    "Save Registry Key from current registry directory onto disk file (restrictions apply).");
QVO_REGISTER_COMMAND(
    RegRestoreKeyFromFile, "[*]reg_restore", "regrestore",
    "Restore Registry Key into current registry directory from disk file (restrictions apply).");
QVO_REGISTER_COMMAND(RegAddValueName, "[*]reg_add", "regadd",
                     "Add Registry Value in current working Registry Directory.");
QVO_REGISTER_COMMAND(RegDeleteKeyName, "[*]reg_delete_key", "regdeletekey",
                     "Delete Registry KEY in current working Registry Directory.");
QVO_REGISTER_COMMAND(RegDeleteValueName, "[*]reg_delete_value", "regdeletevalue",
                     "Delete Registry Value in current working Registry Directory.");
QVO_REGISTER_COMMAND(RegSetDisplayMode, "[*]reg_display", "regdisplay",
                     "Set display mode for Registry Directory.");
QVO_REGISTER_COMMAND(RegChangeDirectory, "[*]reg_cd", "regcd", "Change current registry directory.");
QVO_REGISTER_COMMAND(RegSelectSystem, "[*]reg_select_system", "regselectsystem",
                     "Select system for registry access.");
QVO_REGISTER_COMMAND(RegDirectory, "[*]reg_dir", "regdir", "List current Registry directory.");

// Empty on purpose: a call to it makes the linker take in this object file, and the registrations
// above come with it.
void LinkMonitorCommands() {}
