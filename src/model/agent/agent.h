// Agent: one agent of a peripheral: its identity on the switch and in the central controller's
// configuration, one MRDListEntry per media routing domain (each owning the agent's skill-group memberships
// of that MRD), its instrument with the lines of its phone set, its CTI client status and its interrupt
// bookkeeping. The peripheral files it in its tables by peripheral number, by skill target id and by
// extension, the controller in its agent table by skill target id; the indices are kept here. Owned by its
// peripheral's agent tables; main thread only.
//
// Hash rules: a text hashes to the sum of (character & 0x1F) modulo 521 (none: 0); a skill target id to
// its unsigned value modulo 521 (peripheral) and 2039 (controller); an index is -1 while its key is unset.
// The passwords travel with the state but never appear in a dump, and are wiped when freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/report_base.h"
#include "foundation/object/std_object.h"

class AgentConfig;
class AgentConnectionID;
class AgentGroupPerform;
class AgentInstrument;
class AgentLine;
class AgentSkillGroup;
class MRDListEntry;
class PeripheralBase;

// One call leg the agent hands to the other QTF side in maintenance mode: the agent, the connection of the
// call at its device, the skill group, line and line type, and the agent's role in the call (1 destination,
// 2 source, 0 other). Kept in the agent's failover list, which is not transferred.
struct AgentFailoverData {
    int32_t agentSkillTargetID = -1;
    std::string peripheralNumber;
    int32_t callID = -1;
    std::string deviceID;  // at most 64 characters
    int32_t deviceIDType = 0;
    int32_t skillGroup = -1;
    int32_t lineHandle = -1;
    int32_t lineType = -1;
    int32_t role = 0;
    PeripheralBase* peripheral = nullptr;
};

class Agent : public StdObject, public PerfObject, public ConfigReport {
    DECLARE_STD_CLASS(Agent)
  public:
    static constexpr int32_t kPeripheralBuckets = 521;
    static constexpr int32_t kGlobalBuckets = 2039;
    // Zelvo change bits of the voice entry that the agent's setters raise.
    static constexpr int kBitExtension = 2;
    static constexpr int kBitNetworkTarget = 4;
    static constexpr int kBitPhoneType = 6;
    static constexpr int kBitRemotePhone = 8;
    static constexpr int kBitDestinationType = 11;
    static constexpr int kBitSupervisorAssist = 13;

    // The factory's form: every member at its initial value.
    Agent();
    // An agent of `peripheral` with that peripheral number (configured when the text is not empty), its
    // voice entry and its instrument.
    Agent(const char* peripheralNumber, PeripheralBase* peripheral);
    ~Agent() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // qvo-tdm's member list (process-wide, chosen before any agent is made or received; the class's member
    // table is built again): no migration, services, alerting call, CTI instance, default skill group,
    // attributes, single sign-on, session, terminal or verification members; the interrupt invoke counter
    // under its TDM name; the skill target id before a temporary agent was configured, last. The agent's
    // MRD entries (MRDListEntry) follow the same switch.
    static void SetTDMMembers(bool tdm);
    static bool HasTDMMembers();
    // Files the agent again in the peripheral's and the controller's tables (and the extension table when it
    // has an extension); without a peripheral it is traced and stays out.
    void TransferComplete(int16_t version) override;

    static int32_t TextHash(const char* text);
    static int32_t NextAgentInvokeID() { return s_NextAgentInvokeID++; }
    // The invoke id the next request will take (the counter unchanged).
    static int32_t PeekNextAgentInvokeID() { return s_NextAgentInvokeID; }

    // ---- identity ----
    int32_t GetSkillTargetID() const { return m_SkillTargetID; }
    void SetSkillTargetID(int32_t id);
    std::string GetPeripheralNumber() const {
        return m_PeripheralNumber != nullptr ? m_PeripheralNumber : "";
    }
    // Ignored for none or an empty text.
    void SetPeripheralNumber(const char* text);
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    void SetPeripheral(PeripheralBase* peripheral) { m_Peripheral = peripheral; }
    AgentInstrument* GetInstrument() const { return m_Instrument; }
    bool IsConfigured() const { return m_Configured != 0; }
    void SetConfigured(bool on) { m_Configured = on ? 1 : 0; }
    const std::string& GetExtension() const { return m_ExtensionString; }
    const std::string& GetLastLoggedInExtension() const { return m_LastLoggedInExtension; }
    // 0 when the extension is unchanged; otherwise takes it (logging out of the voice MRD an agent of the
    // peripheral that held it), renames the instrument (device text, else the extension) and returns 1.
    // None (null) clears the extension, remembering it as the last logged-in one, and the instrument's lines.
    int SetExtensionNumber(const char* extension, const char* device);
    int32_t GetNetworkTargetID() const { return m_NetworkTargetID; }
    // Leaves the device target held (aborting its pending pre-call) and takes the new one when it is
    // known and free; every change of the id marks the voice entry.
    void SetNetworkTargetID(int32_t networkTargetID);
    // The device target the agent held is going away: the id is cleared without looking it up.
    void ForgetNetworkTarget();
    int32_t GetPhoneType() const { return m_PhoneType; }
    void SetPhoneType(int32_t type);
    const std::string& GetRemotePhoneNumber() const { return m_RemotePhoneNumber; }
    void SetRemotePhoneNumber(const char* number);
    bool GetSupervisorAssistFlag() const { return m_SupervisorAssistFlag != 0; }
    void SetSupervisorAssistFlag(bool on);
    int32_t GetDestinationType() const { return m_DestinationType; }
    // A call of this peripheral call type starts (true) or ends (false).
    void UpdateDestinationType(int32_t callType, bool starts);
    // Returns whether the on-hold status changed (0 to positive or back).
    bool SetLinesOnHold(int32_t count);
    int32_t GetLinesOnHold() const { return m_LinesOnHold; }
    void SetPasswords(const std::string& password, const std::string& enc2Password);
    const std::string& GetPassword() const { return m_Password; }
    const std::string& GetEnc2Password() const { return m_Enc2Password; }
    void ClearGhostCallInTheHouse() { m_GhostCallInTheHouse = 0; }
    void SetGhostCallInTheHouse() { m_GhostCallInTheHouse = 1; }
    bool HasGhostCallInTheHouse() const { return m_GhostCallInTheHouse != 0; }
    void SetTracing(bool on) { m_Tracing = on ? 1 : 0; }
    int32_t GetTracing() const { return m_Tracing; }
    // The agent's own tracing, else the membership's skill group tracing.
    bool IsTracing(const AgentSkillGroup* membership) const;
    bool IsTraced() const { return IsTracing(nullptr); }
    const std::string& GetSessionID() const { return m_SessionID; }
    // An MRD entry logged in: the session id is set when empty.
    void NoteLogin(const MRDListEntry& entry);
    // Clears the session id when every entry is LOGOUT or UNKNOWN.
    void ClearSessionIDIfAllLoggedOut();
    int32_t GetCurrentLine() const { return m_CurrentLine; }
    void SetCurrentLine(int32_t line) { m_CurrentLine = line; }
    // The voice MRD was logged out as a whole: the instrument is replaced by a fresh, registered one (the old
    // one leaves the peripheral's instrument table), and the current and previous line, the lines on hold,
    // the destination type, the supervisor assist flag and the sent mode and task limit are reset.
    void ResetVoiceAfterLogout();
    // Whether the voice MRD's routable mode and task limit were written since the last state update.
    bool HasSentModeAndTaskLimit() const { return m_SentModeAndTaskLimit != 0; }
    void SetSentModeAndTaskLimit(bool on) { m_SentModeAndTaskLimit = on ? 1 : 0; }
    int32_t GetAlertingCallID() const { return m_AlertingCallID; }
    void SetAlertingCallID(int32_t callID) { m_AlertingCallID = callID; }

    // ---- reporting ----
    int32_t GetAgentTeamID() const { return m_AgentTeamID; }
    // The team's member list links its agents through this link; the team sets the id with it.
    void SetAgentTeamID(int32_t teamID) { m_AgentTeamID = teamID; }
    ObjectLink& GetAgentTeamLinks() { return m_AgentTeamLinks; }
    static int32_t AgentTeamLinkOffset() { return MemberOffsetOf(&Agent::m_AgentTeamLinks); }
    int32_t GetCTIClientStatus() const { return m_CTIClientStatus; }
    void SetCTIClientStatus(int32_t status) { m_CTIClientStatus = status; }
    void SetCTISignature(const std::string& text) { m_CTISignature = text; }
    void SetCTIUniqueInstanceID(const std::string& text) { m_CTIUniqueInstanceID = text; }
    const std::string& GetCTISignature() const { return m_CTISignature; }
    const std::string& GetCTIUniqueInstanceID() const { return m_CTIUniqueInstanceID; }
    std::string GetTerminalName() const { return m_TerminalName != nullptr ? m_TerminalName : ""; }
    // The terminal name of the QTF's device data (none or empty: none).
    void SetTerminalName(const char* text);
    int32_t GetInterruptingInvokeID() const { return m_InterruptingInvokeID; }
    void SetInterruptingInvokeID(int32_t id) { m_InterruptingInvokeID = id; }
    int32_t GetInterruptingMRDomainID() const { return m_InterruptingMRDomainID; }
    void SetInterruptingMRDomainID(int32_t mrdID) { m_InterruptingMRDomainID = mrdID; }
    bool IsWorkingOnNonInterruptibleTask() const { return m_WorkingOnNonInterruptibleTask != 0; }
    void SetWorkingOnNonInterruptibleTask(bool on) { m_WorkingOnNonInterruptibleTask = on ? 1 : 0; }
    void ClearWorkingOnRogueNonInterruptibleTask() { m_WorkingOnRogueNonInterruptibleTask = 0; }
    bool IsWorkingOnRogueNonInterruptibleTask() const { return m_WorkingOnRogueNonInterruptibleTask != 0; }
    void SetWorkingOnRogueNonInterruptibleTask() { m_WorkingOnRogueNonInterruptibleTask = 1; }
    // The invoke id of the request whose call the agent is working on, -1 when none.
    int32_t GetActiveCallInvokeID() const { return m_ActiveCallInvokeID; }
    void SetActiveCallInvokeID(int32_t id) { m_ActiveCallInvokeID = id; }
    bool HasSentTempNotRoutableForInterruptingDomain() const {
        return m_SentTempNotRoutableForInterruptingDomain != 0;
    }
    void SetSentTempNotRoutableForInterruptingDomain(bool on) {
        m_SentTempNotRoutableForInterruptingDomain = on ? 1 : 0;
    }
    int16_t GetSSOEnabled() const { return m_SSOEnabled; }
    // The configuration forbids the agent's logins.
    bool IsLoginDisabled() const { return m_LoginDisabled != 0; }
    void SetLoginDisabled(bool on) { m_LoginDisabled = on ? 1 : 0; }
    // The agent has attributes (its multichannel logins need the central controller's agreement).
    bool HasAttributes() const { return m_HasAttributes != 0; }
    void SetHasAttributes(bool on) { m_HasAttributes = on ? 1 : 0; }
    const std::string& GetCurrentSnapshotRequestID() const { return m_currentSnapshotRequestID; }
    void SetCurrentSnapshotRequestID(const std::string& id) { m_currentSnapshotRequestID = id; }
    int32_t GetPreviousCurrentLine() const { return m_PreviousCurrentLine; }
    void SetPreviousCurrentLine(int32_t line) { m_PreviousCurrentLine = line; }
    // The agent's state was handed to the other QTF side (maintenance mode).
    bool IsMigrated() const { return m_AgentMigrated != 0; }
    void SetMigrated(bool on) { m_AgentMigrated = on ? 1 : 0; }
    // The skill target id a temporary agent had before it became the configured one (0: none).
    int32_t GetOldSkillTargetID() const { return m_OldSkillTargetID; }
    void SetOldSkillTargetID(int32_t id) { m_OldSkillTargetID = id; }
    // Configuration change marks for the agent's next Zelvo state event (qvo-tdm), kept in the voice MRD
    // entry's change set, whose bits 20 and above name no member of an MRD element there: 20, the agent is
    // not configured; 21, its skill target id changed from a temporary to the configured one (the old id
    // is m_OldSkillTargetID). The state event's payload clears a mark it reports. Without a voice entry
    // there is nothing to mark.
    static constexpr int kZelvoMarkNotConfigured = 20;
    static constexpr int kZelvoMarkConfigured = 21;
    bool HasZelvoConfigMark(int mark) const;
    void SetZelvoConfigMark(int mark, bool on);

    // ---- process performance counters ----
    // Which of the four per-agent counters (ready, not ready, work ready, work not ready) count this
    // agent, so that it counts at most once in each whatever its memberships. Not transferred: a side
    // that takes the model over starts its counters afresh.
    enum PerfCount : uint8_t {
        kCountedReady = 1,
        kCountedNotReady = 2,
        kCountedWorkReady = 4,
        kCountedWorkNotReady = 8,
        // qvo-tdm counts each agent once in the talking and hold counters too.
        kCountedTalking = 16,
        kCountedHold = 32
    };
    bool IsPerfCounted(uint8_t kind) const { return (m_PerfCounted & kind) != 0; }
    void SetPerfCounted(uint8_t kind, bool on) {
        m_PerfCounted = on ? uint8_t(m_PerfCounted | kind) : uint8_t(m_PerfCounted & ~kind);
    }

    // ---- failover data (maintenance mode) ----
    void AddFailoverData(AgentFailoverData record) { m_FailoverData.push_back(std::move(record)); }
    // Empties the failover list → its records in list order.
    std::vector<AgentFailoverData> TakeFailoverData() { return std::exchange(m_FailoverData, {}); }

    // ---- lines ----
    // A line of the agent entered wrap-up: the call of an ACD, outbound or DID line is cleared as a whole.
    void WrapupLine(const AgentConnectionID& connection, int32_t lineType);
    AgentLine* FindLineByConnection(const AgentConnectionID& connection) const;
    bool HasLineWithConnection(const AgentConnectionID& connection) const {
        return FindLineByConnection(connection) != nullptr;
    }
    // The skill-group peripheral number of a line, -1 without instrument or line.
    int32_t GetLineSkillGroupPeripheralNumber(int32_t handle) const;
    void AssignNewCallID(int32_t oldID, int32_t newID);
    void RemoveCallReference(const AgentConnectionID& connection, bool terminate);
    // The line of a CTI connection (by connection, else by its call id): handle, line type and the line's CTI
    // connection; -1 and LT_UNKNOWN when none.
    int32_t GetLineInfoByCTIConnection(const AgentConnectionID& connection, int32_t* lineType,
                                       AgentConnectionID* ctiConnection) const;

    // ---- hash indices ----
    int32_t GetPeripheralNumberIndex() const { return m_PeripheralNumberIndex; }
    int32_t GetSkillTargetIDIndex() const { return m_SkillTargetIDIndex; }
    int32_t GetGlobalSkillTargetIDIndex() const { return m_GlobalSkillTargetIDIndex; }
    int32_t GetExtensionIndex() const { return m_ExtensionIndex; }
    ObjectLink m_PeripheralNumberLink;
    ObjectLink m_SkillTargetIDLink;
    ObjectLink m_ExtensionLink;
    ObjectLink m_GlobalSkillTargetIDLink;

    // ---- MRD entries ----
    MRDListEntry* GetMRDListEntry(int32_t mrdID) const;
    MRDListEntry* FindMRDListEntry(int32_t mrdID) const { return GetMRDListEntry(mrdID); }
    MRDListEntry* GetMRDListEntryByIndex(int32_t slot) const;
    int32_t GetNumMRDListEntries() const { return m_MRDList.GetSize(); }
    // A new entry in the first empty slot, else appended → its slot.
    int32_t AddMRDListEntry(int32_t mrdID);
    MRDListEntry* GetOrAddMRDListEntry(int32_t mrdID);
    // The slot of the entry for the MRD; without one a new entry is made and filed → its slot, -1 when none
    // can be made.
    int32_t FindOrCreateMRDListEntry(int32_t mrdID);
    void DeleteMRDListEntry(int32_t mrdID);
    // Empties a slot without deleting its entry (valid slots only).
    void ClearMRDListSlot(int32_t slot);
    // Takes another agent's entry (already cleared from its slot) into the first empty slot; its
    // memberships now belong to this agent.
    void AdoptMRDListEntry(MRDListEntry* entry);
    int32_t GetNumSkillGroups() const;

    // ---- memberships ----
    AgentSkillGroup* FindSkillGroup(int32_t skillTargetID, int32_t mrdID) const;
    AgentSkillGroup* FindSkillGroupInMRD(int32_t skillTargetID, const MRDListEntry* entry) const;
    AgentSkillGroup* FindSkillGroupByPeripheralNumberInMRD(int32_t number, const MRDListEntry* entry) const;
    AgentSkillGroup* FindSkillGroupByPeripheralNumber(int32_t number) const;
    // The first active membership's skill-group peripheral number in an MRD, -1 when none.
    int32_t GetFirstActiveSkillGroupNumber(int32_t mrdID) const;
    // True when the MRD has no active membership (also without an entry for it).
    bool HasNoActiveSkillGroup(int32_t mrdID) const;
    // The skill target id (-1) and state (LOGOUT) of the membership with that number in an entry.
    int32_t GetSkillGroupSkillTargetIDByNumber(int32_t number, const MRDListEntry* entry) const;
    int32_t GetSkillGroupStateByNumber(int32_t number, const MRDListEntry* entry) const;
    AgentSkillGroup* AddSkillGroup(int32_t skillTargetID, int32_t mrdID, int32_t peripheralNumber,
                                   bool configured);
    void RemoveSkillGroup(MRDListEntry* entry, int32_t skillTargetID, int32_t peripheralNumber);

    // ---- configuration (agent_configuration.cpp) ----
    // Applies the central controller's record: refused (traced) when its skill target id is another
    // agent's; else the configured members are copied, the memberships the record no longer lists are
    // cleaned up (marked for removal; in a logged-in multichannel MRD logged out, or with tasks marked
    // unconfigured), the listed ones assigned (and logged in where a multichannel MRD is logged in).
    // configured: the central controller configured the agent.
    void SetConfiguration(const AgentConfig& record, bool configured);
    // Every membership loses its configured flag; voice memberships are marked for removal, and so are
    // the non-voice ones `record` does not list (none: every one), which in a logged-in MRD are logged out
    // or, with tasks in progress, marked unconfigured. Sets *sent when the agent's record was written.
    void CleanupSkillGroups(const AgentConfig* record, bool* sent);
    // The agent's configuration as a record of update type 3 (no skill groups).
    std::unique_ptr<AgentConfig> BuildAgentConfig() const;
    // The day boundary: inactive memberships marked for removal are removed, the others start a new day.
    void RemoveUnconfiguredSkillGroups();
    // Whether the peripheral number begins with N and V (either case).
    bool IsNVPeripheralNumber() const;
    int32_t GetAgentDeskSettingsID() const { return m_AgentDeskSettingsID; }
    const std::string& GetConfigParam() const { return m_ConfigParam; }
    int32_t GetAgentTraceMode() const { return m_AgentTraceMode; }
    int32_t GetTempAgent() const { return m_TempAgent; }
    int32_t GetLoginDisabled() const { return m_LoginDisabled; }
    int32_t GetSupervisor() const { return m_Supervisor; }
    int32_t GetUserDeletable() const { return m_UserDeletable; }
    int32_t GetDepartmentID() const { return m_DepartmentID; }
    int32_t GetDefaultSkillGroupSkillTargetID() const { return m_DefaultSkillGroupSkillTargetID; }
    int16_t GetVerificationStatus() const { return m_VerificationStatus; }
    std::string GetEnterpriseName() const { return m_EnterpriseName != nullptr ? m_EnterpriseName : ""; }
    std::string GetFirstName() const { return m_FirstName != nullptr ? m_FirstName : ""; }
    std::string GetLastName() const { return m_LastName != nullptr ? m_LastName : ""; }
    std::string GetLoginName() const { return m_LoginName != nullptr ? m_LoginName : ""; }
    std::string GetDescription() const { return m_Description != nullptr ? m_Description : ""; }
    std::vector<int32_t> GetAgentServices() const;

  private:
    // Finds or adds the membership of a configured skill group → whether a login into it is needed.
    bool AssignConfiguredSkillGroup(AgentGroupPerform& group, bool configured, int32_t pqID,
                                    const int32_t* attributeIDs);
    void ComputeHashIndices();
    void ResetLinks();
    MRDListEntry* VoiceEntry() const;
    void MarkVoice(int bit) const;

    int32_t m_SentModeAndTaskLimit = 0;
    int32_t m_WorkingOnNonInterruptibleTask = 0;
    int32_t m_WorkingOnRogueNonInterruptibleTask = 0;
    int32_t m_SentTempNotRoutableForInterruptingDomain = 0;
    int32_t m_InterruptingMRDomainID = -1;
    int32_t m_InterruptingInvokeID = -1;
    int32_t m_SkillTargetID = -1;
    int32_t m_NetworkTargetID = -1;
    char* m_PeripheralNumber = nullptr;
    int32_t m_AgentDeskSettingsID = -1;
    int32_t m_AgentTeamID = -1;
    std::string m_ExtensionString;
    std::string m_LastLoggedInExtension;
    std::string m_Password;
    std::string m_Enc2Password;
    int32_t m_AgentTraceMode = 0;
    int32_t m_TempAgent = 0;
    int32_t m_LoginDisabled = 0;
    int32_t m_DefaultSkillGroupSkillTargetID = -1;
    int32_t m_DepartmentID = -1;
    int32_t m_PhoneType = 0;
    std::string m_RemotePhoneNumber;
    std::string m_ConfigParam;
    StdArray<MRDListEntry> m_MRDList;
    int32_t m_CurrentLine = -1;
    int32_t m_PeripheralNumberIndex = -1;
    int32_t m_SkillTargetIDIndex = -1;
    int32_t m_GlobalSkillTargetIDIndex = -1;
    int32_t m_ExtensionIndex = -1;
    PeripheralBase* m_Peripheral = nullptr;
    AgentInstrument* m_Instrument = nullptr;
    int32_t m_Tracing = 0;
    int32_t m_CTIClientStatus = 0;
    std::string m_CTISignature;
    std::string m_CTIUniqueInstanceID;
    int32_t m_SupervisorAssistFlag = 0;
    int32_t m_LinesOnHold = 0;
    int32_t m_Supervisor = 0;
    int32_t m_DestinationType = 0;
    char* m_EnterpriseName = nullptr;
    char* m_FirstName = nullptr;
    char* m_LastName = nullptr;
    char* m_LoginName = nullptr;
    char* m_Description = nullptr;
    char* m_TerminalName = nullptr;
    int32_t m_UserDeletable = 1;
    int32_t m_ActiveCallInvokeID = -1;
    int16_t m_SSOEnabled = 0;
    int16_t m_VerificationStatus = 0;
    int32_t m_GhostCallInTheHouse = 0;
    std::string m_currentSnapshotRequestID;
    int32_t m_PreviousCurrentLine = -1;
    uint8_t m_HasAttributes = 0;
    std::string m_SessionID;
    ObjectLink m_AgentTeamLinks;
    int32_t m_AlertingCallID = -1;
    uint8_t m_AgentMigrated = 0;
    StdLongArray m_AgentServices;
    int32_t m_OldSkillTargetID = 0;                 // a member of qvo-tdm's list only
    uint8_t m_PerfCounted = 0;                      // not transferred
    std::vector<AgentFailoverData> m_FailoverData;  // not transferred

    static int32_t s_NextAgentInvokeID;
};

// Installs the agent model as the device targets' agent provider (the program does so at start-up).
void InstallAgentTargets();
