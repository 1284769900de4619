// The agent side of the call events: the agents of the stations a call event names (found by extension
// in the peripheral's agent tables), the silent-monitor mark of a supervisor's line, and the supervisor
// requests (emergency and assist) counted in the agents' skill groups. Main thread only.
#pragma once

#include <cstdint>

class Agent;
class Call;
class ConnectionIDObj;
class Peripheral;
struct CSTAConnectionRecord;
struct CSTAExtendedDevice;

// Skill-group elements (AgentSkillGroup::AddToElement) of the supervisor calls.
inline constexpr int32_t kElementSupervisorAssistCalls = 40;
inline constexpr int32_t kElementSupervisorMonitorCalls = 67;
inline constexpr int32_t kElementEmergencyAssistCalls = 71;

// Causes of a supervisor request.
inline constexpr int32_t kCauseSupervisorAssist = 43;
inline constexpr int32_t kCauseEmergencyCall = 44;
inline constexpr int32_t kCauseSupervisorBargeIn = 48;
// The causes whose established calls the agents' skill groups count (CSTASupervisorCallEstablished).
inline bool IsCountedSupervisorCause(int32_t cause) {
    return cause == kCauseSupervisorAssist || cause == kCauseEmergencyCall ||
           cause == kCauseSupervisorBargeIn;
}

// The extension of a station device as CSTAExtensionFromDevice gives it, kept in place: empty for a device
// that is no station or whose instrument part is 16 characters or longer.
class StationExtension {
  public:
    explicit StationExtension(const CSTAExtendedDevice& device);
    // The same of the 72-byte extended device record at `record` of an event body, read in place (a
    // handler that needs nothing else of the device does not copy it).
    explicit StationExtension(const uint8_t* record);
    bool Empty() const { return m_Text[0] == '\0'; }
    const char* Text() const { return m_Text; }
    // The text, or none when it is empty (as the call's setters take an extension).
    const char* TextOrNull() const { return Empty() ? nullptr : m_Text; }

  private:
    // A plain instrument that fits is the whole id → whether the id was one.
    bool TakePlainInstrument(const char* deviceID);
    // The parted and the long forms take the full split.
    void TakeSplitInstrument(const CSTAExtendedDevice& device);

    char m_Text[16];
};

// The extensions below are C texts; none and an empty text both stand for no extension.

// The agent of a station extension on the peripheral; none for an empty extension or an unknown one.
Agent* CSTAAgentOfExtension(Peripheral& peripheral, const char* extension);

// A supervisor's silent-monitor line (line type 9): that line of the extension's agent gets the silent
// monitor status (2 when a call alerts there, 1 when the supervisor's device goes off hook) → whether a
// line was marked.
bool CSTAMarkSilentMonitorLine(Peripheral& peripheral, const char* extension, int32_t line, int32_t lineType,
                               int32_t status = 2);

// Adds `delta` to an element of the agent's skill group on that line (the line's skill group) → whether
// a membership took it.
bool CSTAAddToLineSkillGroup(Agent& agent, int32_t line, int32_t element, int32_t delta);

// A delivered call with a supervisor cause (43 assist, 44 emergency): the call's source agent asks for
// its supervisor (flag set, Zelvo update queued, real-time and state records sent) and its skill group on
// the call's source line counts the request.
void CSTASupervisorRequestDelivered(Peripheral& peripheral, Call& call, int32_t cause);

// An established supervisor call: causes 43 and 44 count at the answering agent's line skill group; a
// barge-in (48) counts a monitor call for both parties and the pending request (emergency before assist),
// whose flags are then cleared.
void CSTASupervisorCallEstablished(Peripheral& peripheral, Call& call, int32_t cause,
                                   const char* answeringExtension, int32_t line);

// Call::ProcessSupervisorIntercept, the agent side of a supervisor's intercept (peripheral call type 24)
// on a conference controller: the party of the intercepted device counts an intercept (element 68) at the
// agent of its call's destination extension on that call's destination line; in a three-party conference
// every conference call (type 15) whose source is the intercepted device becomes an intercept call and
// counts the same way. Nothing for another type or a call that is no controller.
void CSTAProcessSupervisorIntercept(Peripheral& peripheral, Call& controller, int32_t type,
                                    const CSTAConnectionRecord& intercepted);

// One agent state trace record for the agent at the extension (skill-group peripheral number, event code,
// reason, state) with the call's id and keys (-1 without a call) → false when no agent is at the extension.
bool CSTASendAgentStateTraceByExtension(Peripheral& peripheral, const char* extension, int32_t skillGroup,
                                        int32_t eventCode, int32_t reason, int32_t state, const Call* call);
// The same for an agent already looked up (none: false).
bool CSTASendAgentStateTrace(Peripheral& peripheral, Agent* agent, int32_t skillGroup, int32_t eventCode,
                             int32_t reason, int32_t state, const Call* call);

// The agent at the extension is on a reservation call in that skill group of the voice MRD (its
// membership's talking mode is reserve).
bool CSTAIsOnReservationCall(Peripheral& peripheral, const char* extension, int32_t skillGroup);
// The same for an agent already looked up (none: false).
bool CSTAIsAgentOnReservationCall(const Agent* agent, int32_t skillGroup);

// A connection dropped at a supervisor's silent-monitor line: the releasing device's agent (the instrument
// part of its id, before the first '.'; empty from 16 characters) has a line holding the dropped
// connection; when that line is a silent-monitor line (type 9) its status becomes 0 and the instrument
// releases the shadow CTI connection of the call's destination → whether a line was released.
bool CSTAReleaseSilentMonitorLine(Peripheral& peripheral, const CSTAExtendedDevice& releasing,
                                  const CSTAConnectionRecord& dropped,
                                  const CSTAConnectionRecord& destination);
// The same with the call's destination connection object (read only when a line is released).
bool CSTAReleaseSilentMonitorLine(Peripheral& peripheral, const CSTAExtendedDevice& releasing,
                                  const CSTAConnectionRecord& dropped, const ConnectionIDObj& destination);
// The same with the releasing device's 72-byte wire record of an event body, read in place.
bool CSTAReleaseSilentMonitorLine(Peripheral& peripheral, const uint8_t* releasing,
                                  const CSTAConnectionRecord& dropped, const ConnectionIDObj& destination);
