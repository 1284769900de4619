/*
 * Builds the status text in two steps: ReadStatusFacts copies what it needs out of the model into
 * plain values, and AppendStatusText turns those values and the process table into fixed-width
 * lines. The split lets the layout be checked without a model. One form flag travels with the
 * facts and decides whether the time offset line or the third peripheral flag appears. Every time
 * goes through FormatStatusTime, so a zero time reads "--" throughout.
 */
#include "operations/admin/status_text.h"

#include <cstdarg>
#include <cstdio>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "operations/admin/process_status.h"
#include "operations/kq_link/kq_link.h"
#include "platform/clock.h"

namespace status_text {

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000ull;

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte buffer, so one call adds at most 511 characters and a longer line is
// cut. vsnprintf returns the length it wanted, not the length it wrote, hence the comparison
// before the append. A formatting error adds nothing.
void Append(std::string& text, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        text.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

// The age in tenths of `unit` seconds, cut, as "%d.%d <name>".
std::string Tenths(uint64_t seconds, uint64_t unit, const char* name) {
    // Multiplying before dividing keeps the one decimal in whole numbers: 200 seconds in minutes
    // gives 2000 / 60 = 33, printed as 3.3.
    const uint64_t tenths = seconds * 10 / unit;
    char text[64];
    std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10), name);
    return text;
}

// Sides are numbered 1 and 2; any other value, such as 0 for no active side, gives '?'.
char SideLetter(int32_t activeSide) {
    return activeSide == 1 ? 'A' : activeSide == 2 ? 'B' : '?';
}

}  // namespace

std::string FormatStatusTime(uint64_t time, uint64_t now, bool withAge) {
    if (time == 0) return "--";
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(time, &cal)) return "Invalid";
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d", cal.month, cal.day, cal.hour, cal.minute,
                  cal.second);
    std::string result = text;
    if (!withAge) return result;
    // Both times are unsigned, so the smaller is taken from the larger; the sign is put back as
    // "+" at the end.
    const uint64_t distance = time > now ? time - now : now - time;
    // Adding half a second rounds to the nearest second before the unit is chosen. An age of 120.5
    // seconds becomes 121 and is therefore shown in minutes.
    const uint64_t age = (distance + kUnitsPerSecond / 2) / kUnitsPerSecond;
    std::string ageText;
    if (age > 120) {
        if (age <= 7200)
            ageText = Tenths(age, 60, "min");
        else if (age > 172800)
            ageText = Tenths(age, 86400, "day");
        else
            ageText = Tenths(age, 3600, "hr");
    } else {
        ageText = std::to_string(age) + " sec";
    }
    return result + " (" + (time > now ? "+" : "") + ageText + ")";
}

// Anything that cannot be read keeps its default from StatusFacts, so the text can still be built
// while the model is only partly there.
StatusFacts ReadStatusFacts(GlobalInformation& info, bool tvlForm) {
    StatusFacts facts;
    facts.version = GetQVOVersionText();
    facts.releaseDate = GetQVOReleaseDate();
    facts.tvlForm = tvlForm;
    // The clock values need the global object. Without it they stay 0 and print as "--".
    if (info.PeekGlobalObject() != nullptr) {
        facts.now = info.GetCurrentTime();
        facts.localTime = info.GetLocalTime();
        facts.centralControllerOffset = info.GetCentralControllerOffset();
        facts.startTime = info.GetQVOStartTime();
        facts.syncTime = info.GetQVOSyncTime();
        facts.syncFrom = info.GetQVOSyncFrom();
    }
    // The KQ agent and the peripherals hang on the control block; without it the agent counts as
    // absent on both sides and the peripheral list stays empty, which drops that section.
    QVOCtrlBlock* block = info.PeekQVOCtrlBlock();
    if (block != nullptr) {
        const KQLink::AgentPresence agent = KQLink(*block, info).GetAgentPresence();
        facts.kqAgentState = block->GetKQAgentState();
        facts.kqAgentPresentA = agent.presentA;
        facts.kqAgentPresentB = agent.presentB;
        facts.kqAgentStateTime = agent.stateTime;
        facts.kqAgentPresentTimeA = agent.presentTimeA;
        facts.kqAgentPresentTimeB = agent.presentTimeB;
        facts.routerATime = block->GetRouterAConnectionTime();
        facts.routerBTime = block->GetRouterBConnectionTime();
        facts.routerA = agent.routerA;
        facts.routerB = agent.routerB;
        for (int32_t i = 0; i < block->GetNumPeripherals(); ++i) {
            auto* peripheral = dynamic_cast<Peripheral*>(block->GetPeripheral(i));
            // A slot that is empty or holds an object of another class has none of the values
            // below, so it gets no line.
            if (peripheral == nullptr) continue;
            StatusFacts::Row row;
            row.id = peripheral->GetPeripheralID();
            row.activeSide = peripheral->GetActiveSide();
            row.state = peripheral->GetStateName();
            row.pdActive = GetPeripheralDataService().IsPDServiceActive(*peripheral);
            row.rcActive = (peripheral->RCState().m_RCServiceStatus & kRCActive) != 0;
            row.gracefulShutdown = GetCallListServices().RoutingClientSupportsGracefulShutdown(*peripheral);
            row.stateInitTime = peripheral->GetStateInitTime();
            row.lastHeard = peripheral->GetLastQTFNotification();
            facts.peripherals.push_back(row);
        }
    }
    // The CTI servers come from a list of their own and are read even when there is no control
    // block. Their service flags stay false because the text does not show them.
    for (CTICtrlBlock* cti : CTICtrlBlock::GetCTICtrlBlockList()) {
        StatusFacts::Row row;
        row.id = cti->GetCTINumber();
        row.activeSide = cti->GetActiveSide();
        row.state = cti->GetStateName();
        row.stateInitTime = cti->GetStateInitTime();
        row.lastHeard = cti->GetLastCTINotification();
        facts.ctiServers.push_back(row);
    }
    return facts;
}

void AppendStatusText(std::string& text, const StatusFacts& facts,
                      const std::vector<ProcessStatusEntry*>& entries) {
    const uint64_t now = facts.now;
    // Ages are measured against the time stored in the facts and not a fresh clock reading, so all
    // lines of one text agree with each other.
    auto aged = [now](uint64_t time) { return FormatStatusTime(time, now, true); };
    const QVOReleaseDate& date = facts.releaseDate;
    Append(text, "QVO Version: %s\n", facts.version.c_str());
    // The year is cut to two digits, which suits a year counted from 1900 as well: 126 prints as
    // 26.
    Append(text, "Release Date:   %02d/%02d/%02d %02d:%02d:%02d\n\n", date.m_Month, date.m_Day,
           date.m_Year % 100, date.m_Hour, date.m_Minute, date.m_Second);
    Append(text, "Current Time:   %s\n", FormatStatusTime(now, now, false).c_str());
    Append(text, "Local Time:     %s\n", aged(facts.localTime).c_str());
    if (facts.tvlForm) {
        // The offset is stored unsigned but may be negative, so it is cast to signed before the
        // division. 10,000 units make one millisecond.
        Append(text, "Central Controller Time Offset:     %lld ms\n",
               static_cast<long long>(static_cast<int64_t>(facts.centralControllerOffset) / 10000));
    }
    Append(text, "QVO Up:      %s\n", aged(facts.startTime).c_str());
    const char* syncSides = "";
    if (facts.syncTime != 0)
        syncSides = facts.syncFrom == 'A' ? " (A->B)" : facts.syncFrom == 'B' ? " (B->A)" : " (?->?";
    Append(text, "QVO Sync:    %s%s\n", aged(facts.syncTime).c_str(), syncSides);
    text += "\n";
    text += "Process              LastStateChange             LastHeartBeat\n";
    // Side A's entries come first, then side B's; within a side the order of the table is kept.
    for (int side = 1; side >= 0; --side) {
        for (const ProcessStatusEntry* entry : entries) {
            if ((entry->m_SideA != 0) != (side == 1)) continue;
            // A process with a good heartbeat shows OK even when its own OK flag is off, as after
            // a heartbeat with no in-service report. The text can thus say OK where GetProcessOK
            // returns 0.
            const bool ok = entry->m_ProcessOK || (entry->m_LastHeartbeat != 0 && entry->m_HeartbeatOK);
            // '-' means no heartbeat was ever received, 'H' that it is in time, and a blank that
            // it was lost.
            const char heartbeat = entry->m_LastHeartbeat == 0 ? '-' : entry->m_HeartbeatOK ? 'H' : ' ';
            Append(text, "%c %-6s       %2s %c%c %-28s%s\n", side == 1 ? 'A' : 'B',
                   entry->m_ProcessName.c_str(), ok ? "OK" : "  ", entry->m_XRBInService ? 'M' : ' ',
                   heartbeat, aged(entry->m_LastStateChange).c_str(), aged(entry->m_LastHeartbeat).c_str());
        }
    }
    text += "\n";
    text +=
        "KQAgent     LastStateChangeTime         ConnectATime                Status       ConnectBTime       "
        " "
        "        Status\n";
    for (int side = 1; side >= 0; --side) {
        const bool present = side == 1 ? facts.kqAgentPresentA != 0 : facts.kqAgentPresentB != 0;
        if (!present) continue;
        const int32_t activeState = side == 1 ? 1 : 2;
        const int32_t idleState = side == 1 ? 3 : 4;
        const bool onSide = facts.kqAgentState == activeState || facts.kqAgentState == idleState;
        const bool active = facts.kqAgentState == activeState;
        // The router connection times and states are kept once, for the active agent, so only the
        // active side can show them. The other side shows its own presence time and the words IDLE
        // AGENT instead.
        if (active) {
            Append(text, "%-7s %c%c%c %-28s%-28s%-12s%-28s%-12s\n", side == 1 ? "SideA" : "SideB", 'P',
                   onSide ? 'I' : '-', 'A', aged(facts.kqAgentStateTime).c_str(),
                   aged(facts.routerATime).c_str(), facts.routerA ? "CONNECTED" : "DISCONNECTED",
                   aged(facts.routerBTime).c_str(), facts.routerB ? "CONNECTED" : "DISCONNECTED");
        } else {
            const uint64_t presentTime = side == 1 ? facts.kqAgentPresentTimeA : facts.kqAgentPresentTimeB;
            Append(text, "%-7s %c%c%c %-28s%-28s%-12s%-28s%-12s\n", side == 1 ? "SideA" : "SideB", 'P',
                   onSide ? 'I' : '-', '-', aged(presentTime).c_str(), "", "IDLE AGENT", "", "IDLE AGENT");
        }
    }
    // An empty list leaves out the heading as well. The lambda reads the form flag and the current
    // time from the enclosing function.
    auto rows = [&](const std::vector<StatusFacts::Row>& list, const char* heading) {
        if (list.empty()) return;
        text += "\n";
        text += heading;
        for (const StatusFacts::Row& row : list) {
            if (!facts.tvlForm) {
                // qvo-tdm: a third flag, the routing client's graceful shutdown.
                Append(text, "  %-10d   %c   %-11.11s %c%c%c   %-28s %-28s\n", row.id,
                       SideLetter(row.activeSide), row.state.c_str(), row.pdActive ? 'P' : '-',
                       row.rcActive ? 'R' : '-', row.gracefulShutdown ? 'G' : '-',
                       aged(row.stateInitTime).c_str(), aged(row.lastHeard).c_str());
                continue;
            }
            // The state name is cut to 11 characters and also padded to 11, so a long name cannot
            // push the time columns to the right.
            Append(text, "  %-10d   %c   %-11.11s %c%c   %-28s %-28s\n", row.id, SideLetter(row.activeSide),
                   row.state.c_str(), row.pdActive ? 'P' : '-', row.rcActive ? 'R' : '-',
                   aged(row.stateInitTime).c_str(), aged(row.lastHeard).c_str());
        }
    };
    rows(facts.peripherals,
         "PeripheralID  Side   State            LastStateChange            LastHeardFrom\n");
    // A CTI server line shows two blanks where a peripheral shows its services.
    if (!facts.ctiServers.empty()) {
        text += "\n";
        text += "CTIServerNo   Side   State            LastStateChange            LastHeardFrom\n";
        for (const StatusFacts::Row& row : facts.ctiServers) {
            Append(text, "  %-10d   %c   %-11.11s %c%c   %-28s %-28s\n", row.id, SideLetter(row.activeSide),
                   row.state.c_str(), ' ', ' ', aged(row.stateInitTime).c_str(), aged(row.lastHeard).c_str());
        }
    }
}

// Requires the global information to exist, since it is dereferenced without a test. The facts are
// read first and the table is then passed as it stands; heartbeats are not checked here.
void ProcessStatusText(std::string& text, bool tvlForm) {
    AppendStatusText(text, ReadStatusFacts(*GetGlobalInformation(), tvlForm), process_status::Entries());
}

}  // namespace status_text
