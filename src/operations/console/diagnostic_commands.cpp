// Commands for support staff: reset a peripheral's data through its out-of-service event, break into the
// debugger, end or fail the process, write a text into the trace, and set how many LNQ events the LNQ event
// pipe may send before it sheds load. Their texts name the user of the monitor connection that runs them.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "foundation/command/command.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_exit.h"
#include "operations/console/console_commands.h"
#include "operations/console/console_injection.h"
#include "operations/lnq_pipe/lnq_pipe_server.h"
#include "operations/monitor/monitor_server.h"

namespace {

constexpr uint32_t kDbgExitCode = 100003;
// This bound is inclusive and the recommended one is not: 100 brings a warning, 101 to 5000 do
// not, and 5001 does again.
constexpr int32_t kLowMaxMsgs = 100;
constexpr int32_t kRecommendedMaxMsgs = 5000;

// Guards g_End, which can be replaced while a command on another thread reads it.
std::mutex g_EndLock;
ConsoleProcessEnd g_End;

// Linux reports the tracing process in this status file, with 0 when there is none. The prefix
// "TracerPid:" is 10 characters long, and stoi skips the white space after it. If the file cannot
// be read, the answer is false.
bool DebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
    return false;
}

// Returns a copy so that the callback runs without the lock held; one that itself called
// SetConsoleProcessEnd would otherwise block on the mutex.
ConsoleProcessEnd CurrentEnd() {
    std::lock_guard<std::mutex> lock(g_EndLock);
    return g_End;
}

// A command can run without a session, so the debug texts need a name to fall back on.
std::string UserOf(const Command& command) {
    RemoteLNQSession* session = command.GetSessionContext();
    return session != nullptr ? session->GetUser() : "UNKNOWN_USER";
}

// Answers the connection that ran the command; alsoTrace puts the same text into the trace too.
void Say(const Command& command, const std::string& text, bool alsoTrace) {
    GetMonitorServer().Output(command.GetSessionContext(), text, alsoTrace);
}

// Announces the reset, builds the event and sends it. The peripheral number is not looked up here,
// so an unknown one is still announced and sent.
class QVOResetPeripheral : public Command {
  public:
    QVOResetPeripheral() {
        m_PeripheralID.SetRequired();
        m_Password.SetRequired();
    }
    // Words on the command line are assigned in the order of these calls: the peripheral first,
    // then the password.
    void DefineArgs() override {
        AddPositional("PeripheralID", &m_PeripheralID);
        AddPositional("Password", &m_Password);
        Command::DefineArgs();
    }
    // The right to reset comes from the connection (the monitor pipe admits only the process's own user,
    // as the console is the process's own): the password word is taken but never compared with a text of
    // the program, echoed or traced.
    void Execute() override {
        char text[96];
        std::snprintf(text, sizeof text, "QVOResetPeripheral::Execute - Resetting Peripheral %d.\n",
                      m_PeripheralID.Value());
        // Said before the send, so on a failure the operator sees this line followed by the error.
        Say(*this, text, false);
        const std::vector<uint8_t> image = BuildResetPeripheralEvent(m_PeripheralID.Value());
        if (!SendQVOCSTAMessage(image.data(), image.size()))
            Say(*this, "QVOResetPeripheral::Execute - The event could not be sent.\n", true);
    }

  private:
    ArgNumber m_PeripheralID;
    ArgString m_Password;
};

// Base of the commands that take one text. The text is optional here; a derived command that needs
// it marks it as required.
class TextCommand : public Command {
  public:
    void DefineArgs() override {
        AddPositional("String", &m_String);
        Command::DefineArgs();
    }

  protected:
    void TraceString() const {
        // Passed as an argument and not as the format, so a percent sign in the operator's text is
        // printed as it is.
        if (m_String.IsSet()) LNQTraceMessage("%s", m_String.Value().c_str());
    }
    ArgString m_String;
};

// A replacement callback takes precedence and skips the debugger check, which lets a test count
// the break without a debugger.
class LNQDebugBreakNow : public TextCommand {
  public:
    void Execute() override {
        LNQTraceMessage("Monitored process requested to enter DebugBreak from user %s.",
                        UserOf(*this).c_str());
        TraceString();
        const ConsoleProcessEnd end = CurrentEnd();
        if (end.debugBreak) return end.debugBreak();
        // Without a debugger the break would end the process: it is only traced.
        if (!DebuggerAttached()) {
            LNQTraceMessage("No debugger is attached: the process goes on.");
            return;
        }
        std::raise(SIGTRAP);
    }
};

// Both traces come before the end of the process, since nothing after the exit call would be
// written.
class LNQDebugExitNow : public TextCommand {
  public:
    void Execute() override {
        TraceString();
        LNQTraceMessage("Monitored process requested to Exit from user %s.", UserOf(*this).c_str());
        const ConsoleProcessEnd end = CurrentEnd();
        if (end.exit) return end.exit(kDbgExitCode);
        LNQExitProcess(kDbgExitCode);
    }
};

class LNQDebugFailNow : public TextCommand {
  public:
    void Execute() override {
        TraceString();
        // Built once, so the replacement callback and LNQFailMessage receive the same text.
        const std::string text = "Monitored process requested to FAIL from user " + UserOf(*this) + ".";
        const ConsoleProcessEnd end = CurrentEnd();
        if (end.fail) return end.fail(text.c_str());
        LNQFailMessage("%s", text.c_str());
    }
};

class LNQSendTraceMsg : public TextCommand {
  public:
    // Without a text this command would have nothing to do, so a missing one is refused before
    // Execute.
    LNQSendTraceMsg() { m_String.SetRequired(); }
    void Execute() override { TraceString(); }
};

// Sets the limit of the LNQ event pipe. Unusual values are accepted with a warning in front of the
// confirmation; only zero and negative ones are refused.
class LNQMonMaxMsgs : public Command {
  public:
    LNQMonMaxMsgs() { m_Max.SetRequired(); }
    void DefineArgs() override {
        AddPositional("MaxMsgs", &m_Max);
        Command::DefineArgs();
    }
    void Execute() override {
        const int32_t max = m_Max.Value();
        // Returns before the limit is touched, so the earlier value stays in force.
        if (max <= 0) {
            Say(*this, "Must specify a positive value \n", false);
            return;
        }
        const char* warning = "";
        if (max <= kLowMaxMsgs) {
            warning = "Warning: You have specified a low value.  Recommended value is 5000.\n";
        } else if (max > kRecommendedMaxMsgs) {
            warning =
                "Warning: You have specified a higher than recommended value of 5000.  Too many LNQ messages "
                "may impact your system.\n";
        }
        // Large enough for the longer warning together with the confirmation; snprintf would cut
        // anything beyond it.
        char text[320];
        std::snprintf(
            text, sizeof text,
            "%sMax number of LNQMON messages to be sent to the LNQMON clients is set to %d successfully.\n",
            warning, max);
        GetLnqPipeServer().SetMaxMsgs(max);
        Say(*this, text, true);
    }

  private:
    ArgNumber m_Max;
};

}  // namespace

// Replaces all three callbacks at once. A member left empty restores the process's own behaviour
// for that command, so passing {} resets everything.
void SetConsoleProcessEnd(const ConsoleProcessEnd& end) {
    std::lock_guard<std::mutex> lock(g_EndLock);
    g_End = end;
}

// The registrations take effect through static objects in this file, and no other code names the
// command classes. Each command has two names, and either can be typed.
QVO_REGISTER_COMMAND(QVOResetPeripheral, "[*]qvo_reset_peripheral", "qvo_reset_peripheral",
                     "Interface to reset peripheral for data validation testing");
QVO_REGISTER_COMMAND(LNQDebugBreakNow, "[*]dbg_break_now", "dbgbreaknow",
                     "Force a DebugBreak for monitored process.");
QVO_REGISTER_COMMAND(LNQDebugExitNow, "[*]dbg_exit_now", "dbgexitnow",
                     "Force a LNQExitProcess for monitored process.");
QVO_REGISTER_COMMAND(LNQDebugFailNow, "[*]dbg_fail_now", "dbgfailnow",
                     "Force a LNQFailMessage for monitored process.");
QVO_REGISTER_COMMAND(LNQSendTraceMsg, "[*]lnqtrace_msg", "lnqtrace_msg",
                     "Perform LNQTraceMessage with provided string.");
QVO_REGISTER_COMMAND(LNQMonMaxMsgs, "[*]set_lnqmon_max_msgs", "lnqmax",
                     "Set the max number of LNQ messages to be sent to LNQMON clients.");

// Empty on purpose: a call from another file makes the linker take in this object file, and with
// it the registrations above, which it could otherwise drop from a static library.
void LinkDiagnosticCommands() {}
