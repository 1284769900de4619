// AgentLine and AgentInstrument: an agent's telephone, an instrument with up to eleven lines (handles 0 to
// 10). A line follows one call leg at the agent's device: its line type and line state, the CSTA
// connection of the call on it and the connection CTI clients know, the call's skill group, service and
// router call key, and the ring, talk, hold and wrap-up time of the current call; every state change
// closes the old state's time. A line that goes idle ends its call through the agent and loses its type.
// The instrument is an entry of its peripheral's instrument table, keyed by its instrument name. Owned by
// the Agent; main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/report_base.h"
#include "foundation/object/std_object.h"

class Agent;
class Call;

// Line states and line types.
namespace line_state {
inline constexpr int32_t LS_RINGING = 0;
inline constexpr int32_t LS_TALKING = 1;
inline constexpr int32_t LS_HOLD = 2;
inline constexpr int32_t LS_IDLE = 3;
inline constexpr int32_t LS_WRAP = 4;
inline constexpr int32_t LS_UNKNOWN = 5;
}  // namespace line_state
namespace line_type {
inline constexpr int32_t LT_INBOUND_ACD = 0;
inline constexpr int32_t LT_OUTBOUND_ACD = 1;
inline constexpr int32_t LT_INSIDE = 2;
inline constexpr int32_t LT_UNKNOWN = 3;
inline constexpr int32_t LT_SUPERVISOR = 4;
inline constexpr int32_t LT_MESSAGE = 5;
inline constexpr int32_t LT_HELP = 6;
inline constexpr int32_t LT_OUTBOUND = 7;
inline constexpr int32_t LT_DID = 8;
inline constexpr int32_t LT_SILENT_MONITOR = 9;
inline constexpr int32_t LT_NON_ACD_IN = 10;
inline constexpr int32_t LT_NON_ACD_OUT = 11;
}  // namespace line_type

inline bool IsValidLineState(int32_t state) {
    return state >= 0 && state <= 5;
}

// The CSTA connection of a call at a device (call id -1: none; device id of up to 64 characters; device id
// type 0 static, 1 dynamic). It stands in for the call model's connection identifier until the two meet.
class AgentConnectionID : public StdObject {
    DECLARE_STD_CLASS(AgentConnectionID)
  public:
    AgentConnectionID() = default;
    AgentConnectionID(int32_t callID, const std::string& deviceID, int32_t deviceIDType)
        : m_CallID(callID), m_DeviceID(deviceID), m_DeviceIDType(deviceIDType) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    void Set(const AgentConnectionID& other) {
        m_CallID = other.m_CallID;
        m_DeviceID = other.m_DeviceID;
        m_DeviceIDType = other.m_DeviceIDType;
    }
    void Clear() {
        m_CallID = -1;
        m_DeviceID.clear();
        m_DeviceIDType = 0;
    }
    bool Equals(const AgentConnectionID& other) const {
        return m_CallID == other.m_CallID && m_DeviceID == other.m_DeviceID &&
               m_DeviceIDType == other.m_DeviceIDType;
    }

    int32_t m_CallID = -1;
    std::string m_DeviceID;
    int32_t m_DeviceIDType = 0;
};

class AgentLine : public StdObject, public ConfigReport {
    DECLARE_STD_CLASS(AgentLine)
  public:
    static constexpr int32_t kMaxHandle = 10;

    AgentLine() = default;
    // A handle above 10 is traced and leaves the line without agent and with handle -1.
    AgentLine(Agent* agent, int32_t handle);
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Closes the old state's time and moves to the new state `secondsAgo` seconds before now.
    void UpdateState(int32_t newState, int32_t secondsAgo);
    void SetState(int32_t newState, int32_t secondsAgo);
    int32_t SetStateAndSkillGroup(int32_t newState, int32_t secondsAgo, int32_t skillGroup);
    // The agent completes the line's call; the line's call data is cleared.
    void TerminateCall();
    void RemoveCallReference(bool terminate, bool reset, bool accountWrapup);
    void TransferLineResources(AgentLine* source, const AgentConnectionID& connection, int32_t skillGroup,
                               int32_t service);
    void SetCallData(const AgentConnectionID& connection, int32_t skillGroup, bool shadow,
                     bool setCTIConnection, bool callReceived, int32_t service, const int32_t* routerCallKey);
    // Stores on the line's call the time at which wrap-up began.
    void SetCallWrapupStart(uint64_t time);
    int32_t GetDurationCurrentState() const;
    void ReplaceCallID(int32_t oldID, int32_t newID);
    bool ReleaseShadowCTIConnection(const AgentConnectionID& connection);
    bool HasConnection(const AgentConnectionID& connection) const {
        return (m_Connection.m_CallID != -1 && m_Connection.Equals(connection)) ||
               (m_CTIConnection.m_CallID != -1 && m_CTIConnection.Equals(connection));
    }
    bool HasCTIConnection(const AgentConnectionID& connection) const {
        return m_CTIConnection.m_CallID != -1 && m_CTIConnection.Equals(connection);
    }
    void Dump(std::string& text) const;

    Agent* GetAgent() const { return m_Agent; }
    int32_t GetLineType() const { return m_LineType; }
    void SetLineType(int32_t type) { m_LineType = type; }
    int32_t GetLineCallType() const { return m_LineCallType; }
    void SetLineCallType(int32_t type) { m_LineCallType = type; }
    int32_t GetLineHandle() const { return m_LineHandle; }
    int32_t GetLineState() const { return m_LineState; }
    int32_t GetSkillGroupPeripheralNumber() const { return m_SkillGroupPeripheralNumber; }
    int32_t GetServiceSkillTargetID() const { return m_ServiceSkillTargetID; }
    const AgentConnectionID& GetConnection() const { return m_Connection; }
    const AgentConnectionID& GetCTIConnection() const { return m_CTIConnection; }
    bool IsCTIConnectionShadow() const { return m_CTIConnectionIsShadow != 0; }
    bool IsCallReceivedOnLine() const { return m_CallReceivedOnLine != 0; }
    bool HasCall() const { return m_Connection.m_CallID != -1; }
    uint64_t GetLineStateInitTime() const { return m_LineStateInitTime; }
    uint64_t GetTalkTime() const { return m_TalkTime; }
    uint64_t GetWrapupTime() const { return m_WrapupTime; }
    uint64_t GetRingTime() const { return m_RingTime; }
    uint64_t GetHoldTime() const { return m_HoldTime; }
    int32_t GetRouterCallKeyDay() const { return m_RouterCallKey[0]; }
    int32_t GetRouterCallKey() const { return m_RouterCallKey[1]; }
    int32_t GetSilentMonitorStatus() const { return m_SilentMonitorStatus; }
    void SetSilentMonitorStatus(int32_t status) { m_SilentMonitorStatus = status; }
    bool IsModified() const { return (m_Status & 1) != 0; }
    void ClearModified() { m_Status &= ~1; }

  private:
    void MarkChanged() { m_Status |= 3; }
    bool Displayed() const;
    void TraceTerminate(int32_t oldState, int32_t newState) const;

    Agent* m_Agent = nullptr;
    int32_t m_LineType = line_type::LT_UNKNOWN;
    int32_t m_LineCallType = -1;
    int32_t m_LineHandle = -1;
    int32_t m_LineState = line_state::LS_UNKNOWN;
    int32_t m_SkillGroupPeripheralNumber = -1;
    int32_t m_ServiceSkillTargetID = -1;
    int32_t m_SilentMonitorStatus = 0;
    AgentConnectionID m_Connection;
    AgentConnectionID m_CTIConnection;
    int32_t m_RouterCallKey[2] = {-1, -1};
    int32_t m_CTIConnectionIsShadow = 0;
    int32_t m_CallReceivedOnLine = 0;
    uint64_t m_LineStateInitTime = 0;
    uint64_t m_TalkTime = 0;
    uint64_t m_WrapupTime = 0;
    uint64_t m_RingTime = 0;
    uint64_t m_HoldTime = 0;
};

class AgentInstrument : public StdObject {
    DECLARE_STD_CLASS(AgentInstrument)
  public:
    static constexpr int32_t kLineCount = 11;

    AgentInstrument();
    AgentInstrument(Agent* agent, int32_t instrumentType);
    ~AgentInstrument() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Enters the instrument into its peripheral's instrument table again (with a name and an agent).
    void TransferComplete(int16_t version) override;

    int DefineLineType(int32_t handle, int32_t lineType);
    AgentLine* GetLine(int32_t handle, int32_t lineType);
    AgentLine* GetLineByIndex(int32_t handle) const;
    void SetCallData(const AgentConnectionID& connection, int32_t handle, int32_t lineType,
                     int32_t skillGroup, bool shadow, bool setCTIConnection, bool callReceived,
                     int32_t service, const int32_t* routerCallKey, int32_t lineCallType);
    AgentLine* UpdateLine(int32_t handle, int32_t lineType, int32_t state, int32_t secondsAgo,
                          int32_t skillGroup);
    // Line records of an agent state table update: five 32-bit values each (handle, line type, line state,
    // seconds in that state, skill group number).
    void UpdateInstruments(int32_t count, const int32_t* records);
    void SetLinesState(int32_t state, int32_t skillGroup);
    void TransferLineResources(const AgentConnectionID& consult, const AgentConnectionID& connection,
                               int32_t skillGroup, int32_t handle, int32_t lineType, int32_t service);
    void RemoveCallReferences(bool terminate);
    void RemoveCallReference(const AgentConnectionID& connection, bool terminate);
    void ReplaceCallID(int32_t oldID, int32_t newID);
    AgentLine* FindLineByConnection(const AgentConnectionID& connection) const;
    AgentLine* FindLineByCTIConnection(const AgentConnectionID& connection) const;
    AgentLine* FindLineByState(int32_t state) const;
    bool ReleaseShadowCTIConnection(const AgentConnectionID& connection);
    // 0 without an active call of the connection, 1 its destination connection, 2 its source connection.
    int32_t GetConnectionRole(const AgentConnectionID& connection) const;
    // Every line hands its failover data to the agent (SaveAgentFailoverDataForLine), in handle order.
    void SaveAgentFailoverData();
    void SaveAgentFailoverDataForLine(const AgentLine& line);
    // Of the calls the agent originated on its lines, the one dialed to `digits`; of several, the first
    // whose destination has no call id, else none.
    Call* FindCallByDialedNumber(const std::string& digits) const;
    // Leaves the instrument table, takes the new name (none: no name) and, with an agent, enters the table
    // under the text hash of the name.
    void SetInstrumentString(const char* text);
    const char* GetInstrumentString() const { return m_InstrumentString; }
    int32_t GetTableIndex() const { return m_TableIndex; }
    int LineModified(int32_t handle) const;
    bool AnyLineModified() const;
    void ClearLinesModified();
    void DeleteLines();
    void Dump(std::string& text) const;

    Agent* GetAgent() const { return m_Agent; }
    int32_t GetLinesUsed() const { return m_LinesUsed; }
    int32_t GetCurrentLineHandle() const { return m_CurrentLineHandle; }
    void SetCurrentLineHandle(int32_t handle) { m_CurrentLineHandle = handle; }

    ObjectLink m_TableLink;  // in the peripheral's instrument table

  private:
    void HashOut();
    void HashIn();
    bool RedefinesLineTypes() const;

    int32_t m_InstrumentType = 0;
    int32_t m_CurrentLineHandle = -1;
    int32_t m_LinesUsed = 0;
    char* m_InstrumentString = nullptr;
    int32_t m_TableIndex = -1;
    Agent* m_Agent = nullptr;
    StdArray<AgentLine> m_Line;
};
