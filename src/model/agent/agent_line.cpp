/*
 * Tracks the calls on an agent's phone lines: which call each line holds, its state and type, and
 * how long it rang, talked, was held and wrapped up. Peripheral reports enter through the
 * instrument, which finds or creates the line for a handle and passes the change to it. The line
 * banks the time of the state it leaves, and when a call ends it tells the agent state machine
 * before it clears its own data. Peripheral, call and real-time services are reached through the
 * seams. The instrument owns its lines, while lines and instrument refer back to the agent through
 * a plain pointer.
 */
#include "model/agent/agent_line.h"

#include <algorithm>
#include <cstdio>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/texts/agent_names.h"
#include "messages/peripheral/texts/call_names.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_state_changes.h"
#include "model/agent/seams/agent_zelvo_updates.h"

IMPLEMENT_STD_CLASS(AgentConnectionID, StdObject)
IMPLEMENT_STD_CLASS(AgentLine, StdObject)
IMPLEMENT_STD_CLASS(AgentInstrument, StdObject)

namespace ls = line_state;
namespace lt = line_type;

namespace {

using agent_env::DisplayAgentChanges;
using agent_env::Now;

// The three helpers below accept a null agent, so that trace calls can name the agent and
// peripheral even on failure paths.
std::string NumberOf(const Agent* agent) {
    return agent != nullptr ? agent->GetPeripheralNumber() : std::string();
}

int32_t PeripheralIDOf(const Agent* agent) {
    return agent != nullptr && agent->GetPeripheral() != nullptr ? agent->GetPeripheral()->GetPeripheralID()
                                                                 : -1;
}

// Returns -1 without an agent or a peripheral, which matches none of the client types tested here,
// so such a line gets the general behaviour.
int32_t ClientTypeOf(const Agent* agent) {
    return agent != nullptr && agent->GetPeripheral() != nullptr ? agent->GetPeripheral()->GetClientType()
                                                                 : -1;
}

// Sums the low five bits of each character and reduces the sum to 0..520, which leaves -1 free to
// mean "not in the table". "1001" gives 17+16+16+17 = 66. ASCII letters hash alike in upper and
// lower case, and the order of characters does not count, so "1010" gives 66 too and a lookup must
// still compare the strings.
int32_t TextHash(const char* text) {
    if (text == nullptr) return 0;
    uint32_t sum = 0;
    for (const char* c = text; *c != '\0'; ++c)
        sum += static_cast<uint32_t>(static_cast<unsigned char>(*c) & 0x1F);
    return static_cast<int32_t>(sum % 521);
}

}  // namespace

// Version 0 or less registers nothing beyond the base fields; the same holds for the other two
// classes here.
void AgentConnectionID::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_CallID, FT_LONG);
    STD_FIELD(m_DeviceID, FT_STD_STRING);
    STD_FIELD(m_DeviceIDType, FT_LONG);
    (void)withStatics;
}

// ---- AgentLine ----

AgentLine::AgentLine(Agent* agent, int32_t handle) {
    // A handle out of range is traced, and the line then keeps its default members: neither the
    // agent nor the handle is taken over.
    if (handle > kMaxHandle || handle < 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "AgentInstrument::AgentLine - Invalid handle %d specified for agent %s on Peripheral %d.", handle,
            NumberOf(agent).c_str(), PeripheralIDOf(agent));
        return;
    }
    m_Agent = agent;
    m_LineHandle = handle;
}

void AgentLine::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Agent, FT_OBJECT_REF);
    STD_FIELD(m_LineType, FT_LONG);
    STD_FIELD(m_LineHandle, FT_LONG);
    STD_FIELD(m_LineState, FT_LONG);
    STD_FIELD(m_SkillGroupPeripheralNumber, FT_LONG);
    STD_FIELD(m_ServiceSkillTargetID, FT_LONG);
    AddField(&m_Connection, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_Connection)), "m_Connection");
    // The two 32-bit halves of the key go as one opaque block of 8 bytes.
    AddField(&m_RouterCallKey, FT_OPAQUE, 8, "m_RouterCallKey");
    AddField(&m_CTIConnection, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_CTIConnection)), "m_CTIConnection");
    STD_FIELD(m_CTIConnectionIsShadow, FT_BOOL);
    STD_FIELD(m_CallReceivedOnLine, FT_BOOL);
    STD_FIELD(m_LineStateInitTime, FT_TIME);
    STD_FIELD(m_TalkTime, FT_TIME);
    STD_FIELD(m_WrapupTime, FT_TIME);
    STD_FIELD(m_RingTime, FT_TIME);
    STD_FIELD(m_HoldTime, FT_TIME);
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_NumReferenced, FT_LONG);
    STD_FIELD(m_LineCallType, FT_LONG);
    STD_FIELD(m_SilentMonitorStatus, FT_LONG);
    (void)withStatics;
}

// A line is traced when the global switch is on or when tracing is on for this agent.
bool AgentLine::Displayed() const {
    return DisplayAgentChanges() || (m_Agent != nullptr && m_Agent->IsTracing(nullptr));
}

// Must run before TerminateCall, because it prints the connection and line type that the
// termination clears.
void AgentLine::TraceTerminate(int32_t oldState, int32_t newState) const {
    if (!Displayed()) return;
    const AgentInstrument* instrument = m_Agent != nullptr ? m_Agent->GetInstrument() : nullptr;
    const char* name = instrument != nullptr && instrument->GetInstrumentString() != nullptr
                           ? instrument->GetInstrumentString()
                           : "";
    LNQTraceMessage(
        "TerminateCall: Inst=%s Line[%d,%s]:%s->%s Conn=(CID=%d,DevID=%s,DevType=%s) AgentLineObj=0x%x", name,
        m_LineHandle, LineTypeAbbreviation(m_LineType), LineStateAbbreviation(oldState),
        LineStateAbbreviation(newState), m_Connection.m_CallID, m_Connection.m_DeviceID.c_str(),
        DeviceIDTypeName(m_Connection.m_DeviceIDType), objectID);
}

// Moves the line to newState as of secondsAgo seconds back. The order is fixed: first the elapsed
// time is added to the old state's total, then an ending call is terminated while the line still
// shows its old state, type and totals, and only then are the new state and its start time stored.
// A repeated report of the same state also banks the time so far and restarts the clock.
void AgentLine::UpdateState(int32_t newState, int32_t secondsAgo) {
    const uint64_t now = Now();
    // A negative age counts as 0, and an age that reaches back before time 0 gives 0 instead of
    // wrapping the unsigned subtraction.
    const uint64_t back = static_cast<uint64_t>(std::max(secondsAgo, 0)) * kTimeUnitsPerSecond;
    const uint64_t at = back < now ? now - back : 0;
    // If the old state began 20 seconds ago and secondsAgo is 5, it is credited with 15 seconds
    // and the new state starts 5 seconds back. When the old state has no start time, or started at
    // or after that moment, nothing is credited.
    const uint64_t elapsed =
        m_LineStateInitTime != 0 && m_LineStateInitTime < at ? at - m_LineStateInitTime : 0;
    int32_t oldState = m_LineState;
    switch (oldState) {
        case ls::LS_RINGING:
            m_RingTime += elapsed;
            break;
        case ls::LS_TALKING:
            m_TalkTime += elapsed;
            break;
        case ls::LS_HOLD:
            m_HoldTime += elapsed;
            break;
        case ls::LS_WRAP:
            m_WrapupTime += elapsed;
            break;
        case ls::LS_IDLE:
        case ls::LS_UNKNOWN:
            break;
        default:
            QVOTraceMessage(
                FAIL_AGENT,
                "AgentLine::UpdateState - Current LineState %d on line %d unknown for agent %s on "
                "Peripheral %d.",
                oldState, m_LineHandle, NumberOf(m_Agent).c_str(), PeripheralIDOf(m_Agent));
            // An unknown old state is taken as idle, so the branches below do not terminate a call
            // because of it.
            oldState = ls::LS_IDLE;
    }
    // Kept because the idle branch sets the type to LT_UNKNOWN, and the supervisor step at the end
    // still has to know what the line was.
    const int32_t typeBefore = m_LineType;
    if (newState > ls::LS_WRAP || newState < 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "AgentLine::UpdateState - New LineState %d on line %d unknown for agent %s on Peripheral %d.",
            newState, m_LineHandle, NumberOf(m_Agent).c_str(), PeripheralIDOf(m_Agent));
        newState = ls::LS_IDLE;
    } else if (newState == ls::LS_RINGING) {
        // Ringing on a line that was talking, on hold or in wrap-up means a new call, so the old
        // one is ended first. From idle or unknown there is nothing to end.
        if (oldState != ls::LS_RINGING && oldState != ls::LS_IDLE && oldState != ls::LS_UNKNOWN) {
            TraceTerminate(oldState, newState);
            TerminateCall();
        }
    } else if (newState == ls::LS_IDLE) {
        if (oldState != ls::LS_IDLE && oldState != ls::LS_UNKNOWN) {
            TraceTerminate(oldState, newState);
            TerminateCall();
        }
        // Comes after TerminateCall, which reads the type to decide whether the state machine is
        // told and whether the silent monitor status is reset.
        m_LineType = lt::LT_UNKNOWN;
    } else if (newState == ls::LS_WRAP) {
        // The connection stays on the line during wrap-up, so that the call can still be found
        // when its wrap-up time is accounted.
        if (m_Agent != nullptr) m_Agent->WrapupLine(m_Connection, m_LineType);
        SetCallWrapupStart(at);
    }
    m_LineState = newState;
    m_LineStateInitTime = at;
    // A supervisor line drives the agent's assist flag: going idle or unknown clears it, and any
    // other state sets it and sends a real-time update when there is a peripheral.
    if (typeBefore == lt::LT_SUPERVISOR && m_Agent != nullptr) {
        if (newState == ls::LS_IDLE || newState == ls::LS_UNKNOWN) {
            m_Agent->SetSupervisorAssistFlag(false);
        } else {
            m_Agent->SetSupervisorAssistFlag(true);
            if (m_Agent->GetPeripheral() != nullptr)
                GetAgentZelvoUpdates().SendTPARealTimeUpdate(*m_Agent->GetPeripheral(), *m_Agent);
        }
    }
}

// Marks the line changed only when the state value differs; a repeat that merely moves the start
// time leaves the mark alone.
void AgentLine::SetState(int32_t newState, int32_t secondsAgo) {
    const int32_t old = m_LineState;
    UpdateState(newState, secondsAgo);
    if (m_LineState != old) MarkChanged();
}

// Sets the state first and the skill group second, because ending a call resets the group to -1.
// The return value is the group passed in, which need not be the one stored.
int32_t AgentLine::SetStateAndSkillGroup(int32_t newState, int32_t secondsAgo, int32_t skillGroup) {
    SetState(newState, secondsAgo);
    // Two cases keep the stored group. An idle line whose group is already -1 does not take one:
    // after a call for group 101 ends, an idle report that still names 101 leaves -1. A report
    // without a group (-1) about an earlier moment does not erase the known group, while the same
    // report with secondsAgo 0 does.
    const bool keep = (m_SkillGroupPeripheralNumber == -1 && newState == ls::LS_IDLE) ||
                      (skillGroup == -1 && secondsAgo != 0);
    if (skillGroup != m_SkillGroupPeripheralNumber && !keep) {
        m_SkillGroupPeripheralNumber = skillGroup;
        MarkChanged();
    }
    return skillGroup;
}

// Ends the call for the agent and wipes the call data. The state machine gets the line before the
// wipe, since it is handed the line itself and would otherwise find empty totals and no
// connection. State, start time and line type are left to the caller.
void AgentLine::TerminateCall() {
    // An inbound ACD or DID line without a call has nothing to report, so the state machine is
    // skipped; lines of other types are reported even without a call.
    if (HasCall() || (m_LineType != lt::LT_INBOUND_ACD && m_LineType != lt::LT_DID)) {
        if (m_Agent != nullptr) {
            GetAgentStateMachine().TerminateCall(*m_Agent, *this);
            m_Agent->ClearGhostCallInTheHouse();
        } else if (DisplayAgentChanges()) {
            LNQTraceMessage("TerminateCall: Invalid Agent object referenced by AgentLineObj=0x%x", objectID);
        }
    }
    m_TalkTime = m_WrapupTime = m_RingTime = m_HoldTime = 0;
    m_ServiceSkillTargetID = -1;
    m_SkillGroupPeripheralNumber = -1;
    m_Connection.Clear();
    // A shadow CTI connection outlives the call on the line; it goes through
    // ReleaseShadowCTIConnection or when it is replaced.
    if (m_CTIConnectionIsShadow == 0) m_CTIConnection.Clear();
    m_CallReceivedOnLine = 0;
    m_RouterCallKey[0] = m_RouterCallKey[1] = -1;
    m_LineCallType = -1;
    if (m_LineType == lt::LT_SILENT_MONITOR) m_SilentMonitorStatus = 0;
}

// Detaches the call from the line. With terminate the call is ended in full; without it the state
// machine hears at most about the handled time of a line in wrap-up, and the line keeps its state
// and totals unless the reset below applies.
void AgentLine::RemoveCallReference(bool terminate, bool reset, bool accountWrapup) {
    if (Displayed()) {
        LNQTraceMessage(
            "RemoveCallReference: LineHandle=%d LineType=%s LineState=%s Conn=(CID=%d,DevID=%s,DevType=%s) "
            "AgentLineObj=0x%x",
            m_LineHandle, LineTypeName(m_LineType), LineStateName(m_LineState), m_Connection.m_CallID,
            m_Connection.m_DeviceID.c_str(), DeviceIDTypeName(m_Connection.m_DeviceIDType), objectID);
    }
    if (terminate) {
        TerminateCall();
    } else if (accountWrapup && m_LineState == ls::LS_WRAP && HasCall() && m_Agent != nullptr &&
               m_Agent->GetPeripheral() != nullptr) {
        AgentCalls& calls = GetAgentCalls();
        PeripheralBase& peripheral = *m_Agent->GetPeripheral();
        // A call in wrap-up has normally been cleared already, so the cleared calls are searched
        // first and the active ones only as a fallback.
        Call* call = calls.FindClearedCall(peripheral, m_Connection, m_Agent->GetPeripheralNumber());
        if (call == nullptr) call = calls.FindActiveCall(peripheral, m_Connection);
        if (call != nullptr) {
            const uint64_t now = Now();
            // The running wrap-up is measured from the start of the state, because UpdateState
            // adds it to m_WrapupTime only with the next state report.
            const uint64_t wrapup =
                m_LineStateInitTime != 0 && m_LineStateInitTime < now ? now - m_LineStateInitTime : 0;
            calls.SetWrapupTime(*call, wrapup);
            // Without a membership for the line's group the call still gets its wrap-up time, but
            // no group is credited.
            if (AgentSkillGroup* membership =
                    m_Agent->FindSkillGroupByPeripheralNumber(m_SkillGroupPeripheralNumber)) {
                const int32_t talk = TimeToClampedSeconds(m_TalkTime);
                const int32_t hold = TimeToClampedSeconds(m_HoldTime);
                // Passes talk, whole handle time and hold. With 60 seconds of talk, 10 of hold and
                // 15 of wrap-up these are 60, 85 and 10. The handle time is added up in time units
                // before it is converted, so fractions of a second are not lost part by part.
                GetAgentStateMachine().AccountHandledCall(
                    *m_Agent, *membership, *this, *call, talk,
                    TimeToClampedSeconds(m_TalkTime + wrapup + m_HoldTime), hold);
            }
        }
    }
    m_ServiceSkillTargetID = -1;
    m_Connection.Clear();
    if (m_CTIConnectionIsShadow == 0) m_CTIConnection.Clear();
    // For client type 50 the line is put back to blank here, without a state change report. Other
    // client types keep their state, type, totals and skill group.
    if (!terminate && reset && ClientTypeOf(m_Agent) == 50) {
        m_LineState = ls::LS_IDLE;
        m_LineType = lt::LT_UNKNOWN;
        m_LineHandle = -1;
        m_LineStateInitTime = 0;
        m_LineCallType = -1;
        m_TalkTime = m_WrapupTime = m_RingTime = m_HoldTime = 0;
        m_CTIConnectionIsShadow = m_CallReceivedOnLine = 0;
        m_SkillGroupPeripheralNumber = -1;
    }
    m_RouterCallKey[0] = m_RouterCallKey[1] = -1;
}

// Takes over the call of another line: this line gets the given connection together with the
// source's state, start time, totals and call type, but keeps its own handle and line type. The
// source is then detached without being terminated, since the call lives on here. A null source
// changes nothing.
void AgentLine::TransferLineResources(AgentLine* source, const AgentConnectionID& connection,
                                      int32_t skillGroup, int32_t service) {
    if (source == nullptr) return;
    const int32_t previousCallID = m_Connection.m_CallID;
    m_Connection.Set(connection);
    // If the CTI connection named the same call as the line did, it follows to the new connection;
    // this also holds when both ids were -1. Otherwise the source's CTI connection is taken over.
    // The old call id has to be saved before m_Connection is overwritten.
    if (previousCallID == m_CTIConnection.m_CallID) {
        m_CTIConnection.Set(connection);
    } else if (source != this) {
        m_CTIConnection.Set(source->m_CTIConnection);
    }
    // A group of -1, or the one this line already has, says nothing new, so the source's group is
    // used. A different group given by the caller wins.
    if (skillGroup == m_SkillGroupPeripheralNumber || skillGroup == -1)
        skillGroup = source->m_SkillGroupPeripheralNumber;
    m_SkillGroupPeripheralNumber = skillGroup;
    m_ServiceSkillTargetID = service;
    // With the line as its own source only the connection, group and service change; running the
    // block would make the line detach the call it has just been given.
    if (source != this) {
        m_LineState = source->m_LineState;
        m_LineStateInitTime = source->m_LineStateInitTime;
        m_TalkTime = source->m_TalkTime;
        m_WrapupTime = source->m_WrapupTime;
        m_RingTime = source->m_RingTime;
        m_HoldTime = source->m_HoldTime;
        m_LineCallType = source->m_LineCallType;
        m_RouterCallKey[0] = source->m_RouterCallKey[0];
        m_RouterCallKey[1] = source->m_RouterCallKey[1];
        m_CTIConnectionIsShadow = source->m_CTIConnectionIsShadow;
        m_CallReceivedOnLine = source->m_CallReceivedOnLine;
        // Has to come after the copies, because it clears the source's connection and router key
        // and, for client type 50, its state and totals as well.
        source->RemoveCallReference(false, true, false);
        if (Displayed()) {
            LNQTraceMessage(
                "TransferLineResources - LineHandle=%d LineType=%s LineState=%s "
                "Connection=(CallID=%d,DeviceID=%s "
                "DevType=%s)",
                m_LineHandle, LineTypeName(m_LineType), LineStateName(m_LineState), m_Connection.m_CallID,
                m_Connection.m_DeviceID.c_str(), DeviceIDTypeName(m_Connection.m_DeviceIDType));
        }
    }
    MarkChanged();
}

// Attaches a call to the line. The CTI connection is handled first and on its own, because a
// shadow call touches nothing else on the line.
void AgentLine::SetCallData(const AgentConnectionID& connection, int32_t skillGroup, bool shadow,
                            bool setCTIConnection, bool callReceived, int32_t service,
                            const int32_t* routerCallKey) {
    if (setCTIConnection) {
        m_CTIConnection.Set(connection);
        m_CTIConnectionIsShadow = shadow ? 1 : 0;
    }
    if (shadow) return;
    // A repeat with the same group and connection ends here, so the line is not marked changed and
    // its service, received flag and router key stay as they are.
    if (skillGroup == m_SkillGroupPeripheralNumber && connection.Equals(m_Connection)) return;
    // A different call replaces the present one. The line goes idle first, so that the old call is
    // terminated with its own connection and totals before they are overwritten.
    if (m_Connection.m_CallID != -1 && m_Connection.m_CallID != connection.m_CallID)
        UpdateState(ls::LS_IDLE, 0);
    m_Connection.Set(connection);
    // A group of -1 keeps the present group, just as a null router key below keeps the present
    // key.
    if (skillGroup != -1) m_SkillGroupPeripheralNumber = skillGroup;
    m_ServiceSkillTargetID = service;
    m_CallReceivedOnLine = callReceived ? 1 : 0;
    if (routerCallKey != nullptr) {
        m_RouterCallKey[0] = routerCallKey[0];
        m_RouterCallKey[1] = routerCallKey[1];
    }
    MarkChanged();
}

// Does nothing without an agent, a peripheral or a call, since the call is looked up by
// peripheral, connection and agent number.
void AgentLine::SetCallWrapupStart(uint64_t time) {
    if (m_Agent == nullptr || m_Agent->GetPeripheral() == nullptr || !HasCall()) return;
    GetAgentCalls().SetCallWrapupStart(*m_Agent->GetPeripheral(), m_Connection,
                                       m_Agent->GetPeripheralNumber(), time);
}

// Returns whole seconds, and 0 when the state has no start time or starts now or later, so the
// unsigned subtraction cannot wrap.
int32_t AgentLine::GetDurationCurrentState() const {
    const uint64_t now = Now();
    if (m_LineStateInitTime == 0 || m_LineStateInitTime >= now) return 0;
    return static_cast<int32_t>(TimeToSeconds(now - m_LineStateInitTime));
}

// The two connections are compared one by one, because the CTI connection may name another call
// than the line does. Device id and type are left as they are.
void AgentLine::ReplaceCallID(int32_t oldID, int32_t newID) {
    if (m_Connection.m_CallID == oldID) m_Connection.m_CallID = newID;
    if (m_CTIConnection.m_CallID == oldID) m_CTIConnection.m_CallID = newID;
}

// Clears the CTI connection only if it is a shadow and matches, and tells the caller whether it
// did. With the flag reset, a later connection is again cleared together with its call.
bool AgentLine::ReleaseShadowCTIConnection(const AgentConnectionID& connection) {
    if (m_CTIConnectionIsShadow == 0 || !m_CTIConnection.Equals(connection)) return false;
    m_CTIConnection.Clear();
    m_CTIConnectionIsShadow = 0;
    return true;
}

void AgentLine::Dump(std::string& text) const {
    // snprintf limits each piece to 255 characters and the terminator, so a long device id is
    // shortened instead of running past the buffer.
    char line[256];
    auto seconds = [](uint64_t t) { return static_cast<int32_t>(TimeToSeconds(t)); };
    std::snprintf(line, sizeof line, "          LineHandle=%d SkillGroupPeripheralNumber=%d\n", m_LineHandle,
                  m_SkillGroupPeripheralNumber);
    text += line;
    std::snprintf(line, sizeof line, "             LineType=%s LineState=%s DurCurrentState=%d\n",
                  LineTypeName(m_LineType), LineStateName(m_LineState), GetDurationCurrentState());
    text += line;
    std::snprintf(line, sizeof line, "          LineCallType=%s\n", PeripheralCallTypeName(m_LineCallType));
    text += line;
    std::snprintf(line, sizeof line, "             CallID=%d DeviceID=%s DeviceType=%s\n",
                  m_Connection.m_CallID, m_Connection.m_DeviceID.c_str(),
                  DeviceIDTypeName(m_Connection.m_DeviceIDType));
    text += line;
    std::snprintf(line, sizeof line, "             RouterCallKey=%d\\%d CallReceived=%s\n",
                  m_RouterCallKey[0], m_RouterCallKey[1], m_CallReceivedOnLine ? "TRUE" : "FALSE");
    text += line;
    std::snprintf(
        line, sizeof line, "             CTICallID=%d CTIDeviceID=%s CTIDeviceType=%s CTIIsShadow=%s\n",
        m_CTIConnection.m_CallID, m_CTIConnection.m_DeviceID.c_str(),
        DeviceIDTypeName(m_CTIConnection.m_DeviceIDType), m_CTIConnectionIsShadow ? "TRUE" : "FALSE");
    text += line;
    std::snprintf(line, sizeof line, "             RingTime=%d  TalkTime=%d WrapTime%d HoldTime=%d\n",
                  seconds(m_RingTime), seconds(m_TalkTime), seconds(m_WrapupTime), seconds(m_HoldTime));
    text += line;
}

// ---- AgentInstrument ----

AgentInstrument::AgentInstrument() {
    // Every slot starts as null. Lines are created by DefineLineType when a handle is first used,
    // so code that walks the slots has to skip the empty ones.
    m_Line.SetSize(kLineCount);
    for (int32_t i = 0; i < kLineCount; ++i) m_Line.SetAt(i, nullptr);
}

AgentInstrument::AgentInstrument(Agent* agent, int32_t instrumentType) : AgentInstrument() {
    m_Agent = agent;
    m_InstrumentType = instrumentType;
}

// HashOut comes first, while the string is still there for the table code. It also goes through
// m_Agent, so the agent must outlive its instrument as long as the instrument is in the table.
AgentInstrument::~AgentInstrument() {
    HashOut();
    FreeFieldBlock(m_InstrumentString);
    DeleteLines();
}

void AgentInstrument::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_InstrumentType, FT_LONG);
    STD_FIELD(m_CurrentLineHandle, FT_LONG);
    STD_FIELD(m_LinesUsed, FT_LONG);
    STD_FIELD(m_InstrumentString, FT_C_STRING);
    STD_FIELD(m_Agent, FT_OBJECT_REF);
    AddField(&m_Line, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_Line)), "m_Line");
    (void)withStatics;
}

// The table link and index are not among the transferred fields; they belong to the local table.
// They are reset directly, without a HashOut, and the instrument is then entered under the string
// it received.
void AgentInstrument::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_TableLink.Reset();
    m_TableIndex = -1;
    HashIn();
}

// Harmless when repeated: an index of -1 means the instrument is not in the table.
void AgentInstrument::HashOut() {
    if (m_TableIndex == -1) return;
    if (m_Agent != nullptr && m_Agent->GetPeripheral() != nullptr)
        GetPeripheralAgentTables().HashOutAgentInstrument(*m_Agent->GetPeripheral(), *this);
    m_TableIndex = -1;
}

// Needs both the string and the agent and otherwise does nothing. It does not look for an earlier
// entry, so a caller that changes the string has to call HashOut first.
void AgentInstrument::HashIn() {
    if (m_InstrumentString == nullptr || m_Agent == nullptr) return;
    // The index is set before the table call, which receives only the peripheral and the
    // instrument and so has to get the index from the instrument.
    m_TableIndex = TextHash(m_InstrumentString);
    if (m_Agent->GetPeripheral() != nullptr)
        GetPeripheralAgentTables().HashInAgentInstrument(*m_Agent->GetPeripheral(), *this);
}

// The old entry is removed while the old string and index still stand. A null text leaves the
// instrument without a string and out of the table.
void AgentInstrument::SetInstrumentString(const char* text) {
    HashOut();
    FreeFieldBlock(m_InstrumentString);
    m_InstrumentString = nullptr;
    if (text == nullptr) return;
    m_InstrumentString = CopyFieldText(text);
    HashIn();
}

// For these client types a report may change the type of a line that already has one; for others
// GetLine keeps the type and traces the difference.
bool AgentInstrument::RedefinesLineTypes() const {
    const int32_t clientType = ClientTypeOf(m_Agent);
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// Creates the line on first use or gives an existing one a new type, leaving its state and call
// alone. Returns 1 on success, and 0 without any change when the handle or the type is refused.
int AgentInstrument::DefineLineType(int32_t handle, int32_t lineType) {
    if (handle < 0 || handle > AgentLine::kMaxHandle) {
        QVOTraceMessage(
            FAIL_AGENT,
            "AgentInstrument::DefineLineType - Invalid handle %d specified for agent %s on Peripheral %d.",
            handle, NumberOf(m_Agent).c_str(), PeripheralIDOf(m_Agent));
        return 0;
    }
    // Types 0 to 9 are accepted except 3; anything else is traced and refused.
    switch (lineType) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
            break;
        default:
            QVOTraceMessage(
                FAIL_AGENT,
                "AgentInstrument::DefineLineType - Invalid lineType %d specified for line handle %d of "
                "agent %s on Peripheral %d.",
                lineType, handle, NumberOf(m_Agent).c_str(), PeripheralIDOf(m_Agent));
            return 0;
    }
    AgentLine* line = m_Line.GetAt(handle);
    if (line == nullptr) {
        line = new AgentLine(m_Agent, handle);
        line->Register();
        m_Line.SetAt(handle, line);
        // Counts the occupied slots; DeleteLines takes the count down again.
        ++m_LinesUsed;
    }
    line->SetLineType(lineType);
    return 1;
}

// The quiet lookup: an invalid handle or an empty slot gives null without a trace, so loops can
// use it freely.
AgentLine* AgentInstrument::GetLineByIndex(int32_t handle) const {
    if (handle < 0 || handle > AgentLine::kMaxHandle || handle >= m_Line.GetSize()) return nullptr;
    return m_Line.GetAt(handle);
}

// Returns the line for a report, creating or typing it when needed. A slot that is empty or holds
// a line of type LT_UNKNOWN, as a line has after going idle, takes the reported type. The result
// is null if the slot was empty and the handle or type was refused, so callers must check it.
AgentLine* AgentInstrument::GetLine(int32_t handle, int32_t lineType) {
    AgentLine* line = GetLineByIndex(handle);
    if (line != nullptr && line->GetLineType() != lt::LT_UNKNOWN) {
        if (line->GetLineType() == lineType) return line;
        if (RedefinesLineTypes()) {
            DefineLineType(handle, lineType);
        } else {
            // The mismatch is only traced; the caller gets the line with its old type, and the
            // update still goes ahead.
            QVOTraceMessage(
                FAIL_AGENT,
                "AgentInstrument::GetLine - Update line %d with different linetype (%d,%d) for agent %s "
                "on Peripheral %d.",
                handle, lineType, line->GetLineType(), NumberOf(m_Agent).c_str(), PeripheralIDOf(m_Agent));
        }
        return line;
    }
    DefineLineType(handle, lineType);
    return GetLineByIndex(handle);
}

// Checks the handle here for a trace of its own, then lets GetLine settle the type before the call
// data reach the line.
void AgentInstrument::SetCallData(const AgentConnectionID& connection, int32_t handle, int32_t lineType,
                                  int32_t skillGroup, bool shadow, bool setCTIConnection, bool callReceived,
                                  int32_t service, const int32_t* routerCallKey, int32_t lineCallType) {
    if (handle < 0 || handle > AgentLine::kMaxHandle) {
        QVOTraceMessage(
            FAIL_AGENT,
            "AgentInstrument::SetCallData - Invalid handle %d specified for agent %s on Peripheral %d.",
            handle, NumberOf(m_Agent).c_str(), PeripheralIDOf(m_Agent));
        return;
    }
    AgentLine* line = GetLine(handle, lineType);
    if (line == nullptr) return;
    line->SetCallData(connection, skillGroup, shadow, setCTIConnection, callReceived, service, routerCallKey);
    // Set after the line's own SetCallData, because ending a previous call there resets the call
    // type to -1. A value of -1 keeps what the line has.
    if (lineCallType != -1) line->SetLineCallType(lineCallType);
}

AgentLine* AgentInstrument::UpdateLine(int32_t handle, int32_t lineType, int32_t state, int32_t secondsAgo,
                                       int32_t skillGroup) {
    AgentLine* line = GetLine(handle, lineType);
    if (line == nullptr) return nullptr;
    line->SetStateAndSkillGroup(state, secondsAgo, skillGroup);
    return line;
}

// Reads a flat array with five numbers per record: handle, line type, state, seconds in that state
// and skill group. The caller must supply count * 5 values; record 1 starts at index 5.
void AgentInstrument::UpdateInstruments(int32_t count, const int32_t* records) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t* r = records + i * 5;
        if (m_Agent != nullptr && (DisplayAgentChanges() || m_Agent->IsTracing(nullptr)) &&
            Agent::HasTDMMembers()) {
            // qvo-tdm's form names the line's type and state in full.
            LNQTraceMessage(
                "UpdateInstruments: LineHandle=%d LineType=%s LineState=%s LineDur=%d SG=0x%x(%d) "
                "InstObj=0x%x",
                r[0], LineTypeName(r[1]), LineStateName(r[2]), r[3], r[4], r[4], objectID);
        } else if (m_Agent != nullptr && (DisplayAgentChanges() || m_Agent->IsTracing(nullptr))) {
            LNQTraceMessage(
                "UpdateInstruments: PID=%d AGSTID=%d Periph#=%s Ext=%s Line[%d,%s,%s] LineDur=%d SG=0x%x(%d) "
                "InstObj=0x%x",
                PeripheralIDOf(m_Agent), m_Agent->GetSkillTargetID(), m_Agent->GetPeripheralNumber().c_str(),
                m_Agent->GetExtension().c_str(), r[0], LineTypeAbbreviation(r[1]),
                LineStateAbbreviation(r[2]), r[3], r[4], r[4], objectID);
        }
        UpdateLine(r[0], r[1], r[2], r[3], r[4]);
    }
}

// Puts the lines of one skill group, or all lines for -1, into the state as of now.
void AgentInstrument::SetLinesState(int32_t state, int32_t skillGroup) {
    for (int32_t h = 0; h < kLineCount; ++h) {
        AgentLine* line = GetLineByIndex(h);
        if (line == nullptr) continue;
        if (skillGroup == -1 || line->GetSkillGroupPeripheralNumber() == skillGroup) {
            line->SetState(state, 0);
            continue;
        }
        const int32_t callType = line->GetLineCallType();
        // For clients that redefine line types, lines with these call types are idled even when
        // they belong to another skill group.
        const bool dialer = callType == 7 || callType == 17 || (callType >= 32 && callType <= 37);
        if (state == line_state::LS_IDLE && RedefinesLineTypes() && dialer) line->SetState(state, 0);
    }
}

// Moves the consult call's line data to the line of the given handle under the new connection. The
// order matters: first any other line holding the new connection is freed, then the talking mode
// is reworked from the old type, and only then does GetLine retype the line and the transfer
// itself run.
void AgentInstrument::TransferLineResources(const AgentConnectionID& consult,
                                            const AgentConnectionID& connection, int32_t skillGroup,
                                            int32_t handle, int32_t lineType, int32_t service) {
    AgentLine* source = FindLineByConnection(consult);
    AgentLine* holder = FindLineByConnection(connection);
    if (m_Agent != nullptr && (DisplayAgentChanges() || m_Agent->IsTracing(nullptr))) {
        LNQTraceMessage(
            "TransferLineResources: ConsultConn=(CID=%d,DevID=%s DevType=%s) NewConn=(CID=%d,DevID=%s "
            "DevType=%s) "
            "LineHandle=%d LineType=%s SG=0x%x(%d) SvcSTID=0x%x(%d) InstObj=0x%x",
            consult.m_CallID, consult.m_DeviceID.c_str(), DeviceIDTypeName(consult.m_DeviceIDType),
            connection.m_CallID, connection.m_DeviceID.c_str(), DeviceIDTypeName(connection.m_DeviceIDType),
            handle, LineTypeName(lineType), skillGroup, skillGroup, service, service, objectID);
    }
    // Idles another line that already holds the new connection, so that the call does not end up
    // on two lines. If the consult and the new call share one id, the holder may be the source
    // itself and has to keep its data.
    if (holder != nullptr && consult.m_CallID != connection.m_CallID && holder->GetLineHandle() != handle)
        UpdateLine(holder->GetLineHandle(), holder->GetLineType(), line_state::LS_IDLE, 0, -1);
    const AgentLine* present = GetLineByIndex(handle);
    // Has to be worked out before GetLine below, which overwrites the old type for these clients.
    const bool otherType = present != nullptr && present->GetLineType() != line_type::LT_UNKNOWN &&
                           present->GetLineType() != lineType && RedefinesLineTypes();
    const bool typed = lineType != line_type::LT_UNKNOWN && lineType != line_type::LT_NON_ACD_IN &&
                       lineType != line_type::LT_NON_ACD_OUT;
    // Client type 50 is reworked even when the type stays the same, or when the line does not
    // exist yet; the old type is then LT_UNKNOWN. Unknown and non-ACD types cause no rework.
    if ((otherType || ClientTypeOf(m_Agent) == 50) && typed && m_Agent != nullptr) {
        const int32_t oldType = present != nullptr ? present->GetLineType() : line_type::LT_UNKNOWN;
        GetAgentStateMachine().ReWorkTalkingMode(*m_Agent, handle, oldType, lineType);
        if (DisplayAgentChanges() || m_Agent->IsTracing(nullptr)) {
            if (present != nullptr) {
                LNQTraceMessage("ReWorkTalkingMode: LineHandle=%d OldLineType=%s NewLineType=%s InstObj=0x%x",
                                handle, LineTypeName(oldType), LineTypeName(lineType), objectID);
            } else {
                LNQTraceMessage("ReWorkTalkingMode: LineHandle=%d LineType=%s InstObj=0x%x", handle,
                                LineTypeName(lineType), objectID);
            }
        }
    }
    AgentLine* target = GetLine(handle, lineType);
    if (target == nullptr) return;
    // A target still in wrap-up is idled first, so that its previous call is terminated before the
    // source's totals replace its own.
    if (target->GetLineState() == line_state::LS_WRAP)
        UpdateLine(handle, target->GetLineType(), line_state::LS_IDLE, 0, -1);
    // The source may be null if no line holds the consult call; the target line then stays as
    // GetLine left it.
    target->TransferLineResources(source, connection, skillGroup, service);
}

// Unlike the single-call form below, this one lets lines in wrap-up account their handled call
// when they are not terminated.
void AgentInstrument::RemoveCallReferences(bool terminate) {
    for (int32_t h = 0; h < kLineCount; ++h)
        if (AgentLine* line = GetLineByIndex(h)) line->RemoveCallReference(terminate, false, true);
}

void AgentInstrument::RemoveCallReference(const AgentConnectionID& connection, bool terminate) {
    if (AgentLine* line = FindLineByConnection(connection))
        line->RemoveCallReference(terminate, false, false);
}

void AgentInstrument::ReplaceCallID(int32_t oldID, int32_t newID) {
    for (int32_t h = 0; h < kLineCount; ++h)
        if (AgentLine* line = GetLineByIndex(h)) line->ReplaceCallID(oldID, newID);
}

// The lowest matching handle wins. An id of -1 means no call and is turned away at once, so it
// cannot match a line that has no call.
AgentLine* AgentInstrument::FindLineByConnection(const AgentConnectionID& connection) const {
    if (connection.m_CallID == -1) return nullptr;
    for (int32_t h = 0; h < kLineCount; ++h) {
        AgentLine* line = GetLineByIndex(h);
        if (line != nullptr && line->HasConnection(connection)) return line;
    }
    return nullptr;
}

AgentLine* AgentInstrument::FindLineByCTIConnection(const AgentConnectionID& connection) const {
    for (int32_t h = 0; h < kLineCount; ++h) {
        AgentLine* line = GetLineByIndex(h);
        if (line != nullptr && line->HasCTIConnection(connection)) return line;
    }
    return nullptr;
}

// Finds the line with the lowest handle in that state, or null.
AgentLine* AgentInstrument::FindLineByState(int32_t state) const {
    for (int32_t h = 0; h < kLineCount; ++h) {
        AgentLine* line = GetLineByIndex(h);
        if (line != nullptr && line->GetLineState() == state) return line;
    }
    return nullptr;
}

// Writes a record for each existing line, whether or not it holds a call.
void AgentInstrument::SaveAgentFailoverData() {
    for (int32_t h = 0; h < kLineCount; ++h)
        if (const AgentLine* line = GetLineByIndex(h)) SaveAgentFailoverDataForLine(*line);
}

void AgentInstrument::SaveAgentFailoverDataForLine(const AgentLine& line) {
    if (m_Agent == nullptr) return;
    constexpr size_t kMaxDeviceID = 64;
    const AgentConnectionID& connection = line.GetConnection();
    AgentFailoverData record;
    record.agentSkillTargetID = m_Agent->GetSkillTargetID();
    record.peripheralNumber = m_Agent->GetPeripheralNumber();
    record.callID = connection.m_CallID;
    // The record takes at most the first 64 characters of the device id.
    record.deviceID = connection.m_DeviceID.substr(0, kMaxDeviceID);
    record.deviceIDType = connection.m_DeviceIDType;
    record.skillGroup = line.GetSkillGroupPeripheralNumber();
    record.lineHandle = line.GetLineHandle();
    record.lineType = line.GetLineType();
    record.role = GetConnectionRole(connection);
    record.peripheral = m_Agent->GetPeripheral();
    if (DisplayAgentChanges() || m_Agent->IsTracing(nullptr)) {
        LNQTraceMessage(
            "AgentInstrument::SaveAgentFailoverDataForLine - Creating FailoverData - Agent %ld, %s, CallID "
            "%ld, "
            "SG %ld, LT %ld, Dev %s, CT %ld",
            long(record.agentSkillTargetID), record.peripheralNumber.c_str(), long(record.callID),
            long(record.skillGroup), long(record.lineType), record.deviceID.c_str(), long(record.role));
    }
    // The record is moved into the agent, so the trace that reads it has to come before this call.
    m_Agent->AddFailoverData(std::move(record));
}

// Returns 0 without a peripheral or when the connection belongs to no active call.
int32_t AgentInstrument::GetConnectionRole(const AgentConnectionID& connection) const {
    PeripheralBase* peripheral = m_Agent != nullptr ? m_Agent->GetPeripheral() : nullptr;
    if (peripheral == nullptr) return 0;
    Call* call = GetAgentCalls().FindActiveCall(*peripheral, connection);
    return call != nullptr ? GetAgentCalls().GetConnectionRole(*call, connection) : 0;
}

// Looks for the call this agent placed to the given digits. One match is returned as it is. With
// several, the first one without a destination call id is chosen, and if each has one the result
// is null. With two lines that dialed 5551, one with destination 900 and one with -1, the second
// is returned.
Call* AgentInstrument::FindCallByDialedNumber(const std::string& digits) const {
    PeripheralBase* peripheral = m_Agent != nullptr ? m_Agent->GetPeripheral() : nullptr;
    if (peripheral == nullptr || digits.empty()) return nullptr;
    AgentCalls& calls = GetAgentCalls();
    Call* only = nullptr;
    Call* withoutDestination = nullptr;
    int found = 0;
    for (int32_t h = 0; h < kLineCount; ++h) {
        const AgentLine* line = GetLineByIndex(h);
        // Calls received on the line are skipped, since the agent did not dial them.
        if (line == nullptr || !line->HasCall() || line->IsCallReceivedOnLine()) continue;
        Call* call = calls.FindActiveCall(*peripheral, line->GetConnection());
        if (call == nullptr || calls.GetDigitsDialed(*call) != digits) continue;
        // Counts lines, not distinct calls: one call found on two lines counts as two matches and
        // falls under the rule for several.
        ++found;
        only = call;
        if (withoutDestination == nullptr && calls.GetDestinationCallID(*call) == -1)
            withoutDestination = call;
    }
    return found == 1 ? only : withoutDestination;
}

// The line is found by its own connection, and the line then checks that its CTI connection is a
// shadow of that same connection.
bool AgentInstrument::ReleaseShadowCTIConnection(const AgentConnectionID& connection) {
    AgentLine* line = FindLineByConnection(connection);
    return line != nullptr && line->ReleaseShadowCTIConnection(connection);
}

// Returns 1 for a changed line and 0 otherwise, including for an empty slot; only an invalid
// handle is traced.
int AgentInstrument::LineModified(int32_t handle) const {
    if (handle < 0 || handle > AgentLine::kMaxHandle) {
        QVOTraceMessage(
            FAIL_AGENT,
            "AgentInstrument::LineModified - Invalid handle %d specified for agent %s on Peripheral %d.",
            handle, NumberOf(m_Agent).c_str(), PeripheralIDOf(m_Agent));
        return 0;
    }
    const AgentLine* line = GetLineByIndex(handle);
    return line != nullptr && line->IsModified() ? 1 : 0;
}

bool AgentInstrument::AnyLineModified() const {
    for (int32_t h = 0; h < kLineCount; ++h)
        if (LineModified(h)) return true;
    return false;
}

void AgentInstrument::ClearLinesModified() {
    for (int32_t h = 0; h < kLineCount; ++h)
        if (AgentLine* line = GetLineByIndex(h)) line->ClearModified();
}

// Destroys the lines the instrument owns. Each slot is set back to null, so a second call finds
// nothing to destroy and the slot can take a new line.
void AgentInstrument::DeleteLines() {
    for (int32_t h = 0; h < m_Line.GetSize(); ++h) {
        AgentLine* line = m_Line.GetAt(h);
        if (line == nullptr) continue;
        DestroyObject(line);
        m_Line.SetAt(h, nullptr);
        --m_LinesUsed;
    }
}

void AgentInstrument::Dump(std::string& text) const {
    char line[256];
    text += "     INSTRUMENT DATA -- ";
    std::snprintf(line, sizeof line, "InstrumentString=%s  InstrumentType=%d\n",
                  m_InstrumentString != nullptr ? m_InstrumentString : "", m_InstrumentType);
    text += line;
    std::snprintf(line, sizeof line, "                        LinesUsed=%d CurrentLineHandle=%d\n\n",
                  m_LinesUsed, m_CurrentLineHandle);
    text += line;
    // Only existing lines are written, in handle order, so the number of line blocks can be
    // smaller than kLineCount.
    for (int32_t h = 0; h < kLineCount; ++h)
        if (const AgentLine* l = GetLineByIndex(h)) l->Dump(text);
}
