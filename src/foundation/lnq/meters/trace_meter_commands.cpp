// The console commands of the trace meters: list_trace_meters (ltm) lists groups or elements with their
// five counts and can reset them; control_trace_meters (ctm) switches recording on and off.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "foundation/command/arg.h"
#include "foundation/command/command.h"
#include "foundation/command/reader.h"
#include "foundation/lnq/meters/trace_meter.h"
#include "platform/clock.h"

namespace {

// The lock is released for a moment when it has been held longer than this.
constexpr uint32_t kYieldAfterMs = 100;
// The elapsed time above which the listing reports it without /stats.
constexpr uint32_t kReportElapsedAboveMs = 1000;

// Formats into a string of exactly the needed size, so a long group text or path is not cut by a
// fixed buffer. The attribute makes the compiler check the arguments against the format.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up the argument list it is given, so it works on a copy and the
    // writing pass below still has the original.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // vsnprintf answers a negative length on a format error; the text is then empty instead of
    // being sized by a huge converted number.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed includes the terminating zero, which lands on the terminator the string
    // already keeps behind its last character.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// The C run-time's local calendar text of a time (24 characters, no line end), or "NEVER" for 0.
std::string TimeText(int64_t seconds) {
    if (seconds == 0) {
        return "NEVER";
    }
    time_t value = static_cast<time_t>(seconds);
    char buffer[64] = {};
    if (ctime_r(&value, buffer) == nullptr) {
        return "NEVER";
    }
    std::string text = buffer;
    // ctime_r ends its text with a line end. It is removed here because the row formats add their
    // own.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Lists groups, or elements once /key is given. The rows are gathered under the meter lock and
// written after it is released, so slow output does not hold up threads that are counting.
class ListTraceMeters : public Command {
  public:
    void DefineArgs() override {
        AddSwitch("Description", "desc", &m_Desc);
        AddSwitch("Key", "key", &m_Key);
        AddSwitch(nullptr, "lastreset", &m_LastReset);
        AddSwitch(nullptr, "reset", &m_Reset);
        AddSwitch(nullptr, "trace", &m_Trace);
        AddSwitch(nullptr, "nozero", &m_NoZero);
        AddSwitch(nullptr, "file", &m_File);
        AddSwitch(nullptr, "path", &m_Path);
        AddSwitch(nullptr, "stats", &m_Stats);
        Command::DefineArgs();
    }
    int Validate(std::string& /*errorText*/) override { return 1; }
    void Execute() override;

  private:
    // Releases the lock for a moment when it has been held longer than the yield time.
    void Yield() {
        // Unsigned subtraction keeps the held time right even when the tick counter wraps around
        // between the two readings.
        uint32_t held = platform::TickCount() - m_TakenAt;
        if (held > kYieldAfterMs) {
            m_Elapsed += held;
            // The caller's group and element pointers survive this gap because neither is
            // destroyed while the process runs. Counts may change meanwhile, so no count read
            // before a yield may be used after it.
            TraceMeterUnlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            TraceMeterLock();
            m_TakenAt = platform::TickCount();
        }
    }
    void AddCounts(const TraceMeterCounts& counts) {
        for (int i = 0; i < kTraceMeterCounts; ++i) {
            m_Sums[i] += counts.m_Count[i];
        }
    }
    void Put(const std::string& text) {
        GetReader()->Write(text);
        if (m_Trace.Value()) {
            // The text goes through "%s" because group and element texts may contain percent
            // signs.
            LNQTraceMessage("%s", text.c_str());
        }
    }

    ArgString m_Desc;
    ArgString m_Key;
    ArgBOOL m_LastReset;
    ArgBOOL m_Reset;
    ArgBOOL m_Trace;
    ArgBOOL m_NoZero;
    ArgBOOL m_File;
    ArgBOOL m_Path;
    ArgBOOL m_Stats;
    // Tick at which the lock was last obtained. m_Elapsed adds up only the stretches during which
    // it was held, without the sleeps and the waits to get it back.
    uint32_t m_TakenAt = 0;
    uint32_t m_Elapsed = 0;
    int32_t m_Sums[kTraceMeterCounts] = {0, 0, 0, 0, 0};
};

void ListTraceMeters::Execute() {
    if (!TraceMeterRecordingOn()) {
        Put("Error: Not a valid cmd for this process\n");
        return;
    }
    std::vector<std::string> lines;
    // This piece, the next word and the separator have no line ends between them and join into one
    // heading, which reads "LastUpdate" or "LastReset" at its right end.
    lines.push_back(
        "\nLine# Description                                   Key               5 Min.  30 Min.   Today    "
        "Total   GTotal Last");
    lines.push_back(m_LastReset.Value() ? "Reset" : "Update");
    lines.push_back("\n----- ----------------------------                  ----------  \n");
    // An empty pattern matches everything, so leaving out /desc lists all groups.
    const char* descPattern = m_Desc.IsSet() ? m_Desc.Value().c_str() : "";
    const char* keyPattern = m_Key.Value().c_str();
    TraceMeterLock();
    m_TakenAt = platform::TickCount();
    for (TraceMeterHeader* header = TraceMeterFirstGroup(); header != nullptr;
         header = TraceMeterNextGroup(header)) {
        Yield();
        if (!TraceMeterMatch(header->m_Group.c_str(), descPattern)) {
            continue;
        }
        if (m_Key.IsSet()) {
            for (TraceMeterElement* element = header->m_First; element != nullptr;
                 element = element->m_Next) {
                if (!TraceMeterMatch(element->m_Text.c_str(), keyPattern)) {
                    continue;
                }
                // Counts are rolled only when touched, so an idle element still holds old figures.
                // Without this step a count from yesterday would show as today's.
                TraceMeterRoll(element->m_Counts);
                const TraceMeterCounts& counts = element->m_Counts;
                // Index 4 is the grand total, which a reset keeps. An element that was counted and
                // later reset therefore still appears under /nozero.
                if (m_NoZero.Value() && counts.m_Count[4] == 0) {
                    continue;
                }
                int64_t when = m_LastReset.Value() ? counts.m_LastReset : counts.m_LastUpdate;
                // Number, group and key take 5 + 1 + 46 + 15 = 67 characters, the same as 5 + 1 +
                // 61 in the group row, so the count columns of both listings line up as long as
                // the texts fit their fields.
                lines.push_back(Line("%-5d %-46s%-15s %8d %8d %8d %8d %8d %s\n", header->m_Line,
                                     header->m_Group.c_str(), element->m_Text.c_str(), counts.m_Count[0],
                                     counts.m_Count[1], counts.m_Count[2], counts.m_Count[3],
                                     counts.m_Count[4], TimeText(when).c_str()));
                AddCounts(counts);
                if (m_Reset.Value()) {
                    // Added once per listed element, and nothing is reset in this mode.
                    lines.push_back("\n/reset not allowed when 'key' specified.");
                }
                Yield();
            }
            continue;
        }
        TraceMeterRoll(header->m_Counts);
        const TraceMeterCounts& counts = header->m_Counts;
        if (m_NoZero.Value() && counts.m_Count[4] == 0) {
            continue;
        }
        int64_t when = m_LastReset.Value() ? counts.m_LastReset : counts.m_LastUpdate;
        lines.push_back(Line("%-5d %-61s %8d %8d %8d %8d %8d %s\n", header->m_Line, header->m_Group.c_str(),
                             counts.m_Count[0], counts.m_Count[1], counts.m_Count[2], counts.m_Count[3],
                             counts.m_Count[4], TimeText(when).c_str()));
        AddCounts(counts);
        if (m_Path.Value()) {
            // /path wins when /file is given as well.
            lines.push_back(Line("    PATH=%s\n", header->m_FullPath.c_str()));
        } else if (m_File.Value()) {
            lines.push_back(Line("    FILE=%s\n", header->m_FileName.c_str()));
        }
        if (m_Reset.Value()) {
            // Comes after the row and the sums are taken, so the listing shows the counts as they
            // were before the reset. The group's elements are reset with it.
            TraceMeterResetGroup(header);
        }
    }
    m_Elapsed += platform::TickCount() - m_TakenAt;
    TraceMeterUnlock();
    // The dashes end under the last count column: 67 characters, a space, then five fields of 8
    // with four spaces between them make 112.
    lines.push_back(std::string(112, '-') + "\n");
    lines.push_back(
        Line("                                                                    %8d %8d %8d %8d %8d\n",
             m_Sums[0], m_Sums[1], m_Sums[2], m_Sums[3], m_Sums[4]));
    if (m_Stats.Value() || m_Elapsed > kReportElapsedAboveMs) {
        lines.push_back(Line("Milliseconds to Process Request: %d\n", static_cast<int>(m_Elapsed)));
    }
    for (const std::string& line : lines) {
        Put(line);
    }
}

// Switches recording. With neither switch it changes nothing, and on success it writes nothing to
// the reader.
class ControlTraceMeters : public Command {
  public:
    void DefineArgs() override {
        AddSwitch(nullptr, "enable", &m_Enable);
        AddSwitch(nullptr, "disable", &m_Disable);
        AddSwitch(nullptr, "trace", &m_Trace);
        Command::DefineArgs();
    }
    int Validate(std::string& /*errorText*/) override { return 1; }
    void Execute() override {
        // Checked before either call, so contradictory switches leave the recording state as it
        // was.
        if (m_Enable.Value() && m_Disable.Value()) {
            Put("Can't specify /enable and /disable.\n");
            return;
        }
        if (m_Enable.Value()) {
            TraceMeterEnable();
        } else if (m_Disable.Value()) {
            TraceMeterDisable();
        }
    }

  private:
    void Put(const std::string& text) {
        GetReader()->Write(text);
        if (m_Trace.Value()) {
            LNQTraceMessage("%s", text.c_str());
        }
    }

    ArgBOOL m_Enable;
    ArgBOOL m_Disable;
    ArgBOOL m_Trace;
};

}  // namespace

// Registration happens during static initialization, so the commands exist only in programs that
// link this object file.
QVO_REGISTER_COMMAND(ListTraceMeters, "[*]list_trace_meters", "ltm", "List trace meters currently defined.");
QVO_REGISTER_COMMAND(ControlTraceMeters, "[*]control_trace_meters", "ctm", "Control trace meters.");

// Gives other code a symbol to refer to: when this object sits in a static library, such a
// reference makes the linker include it, and the registrations above with it.
int TraceMeterCommandsAnchor() {
    return 1;
}
