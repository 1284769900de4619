// MRDAvailability: the peripheral's operations on an agent's media routing domain entries: the routing
// attributes (routable mode, max task limit, max beyond task limit, temporarily not routable), the task
// counts, the availability they give (element 47, skill-group elements 85 and 86), the interruption of the
// agent's other MRDs by work in a non-interruptible MRD and its end, and the skill-group states the
// entry's tasks give. Everything told to the central controller is written as elements of the agent's
// record in the peripheral's pending agent message; the caller has reserved room for the record.
//
// Most operations take a close flag: with it the last element written ends the agent's record, and when
// nothing is written the record is closed all the same; without it the record stays open for the caller.
// A view on one peripheral's agent tables, made where it is used; main thread only.
#pragma once

#include <cstdint>
#include <vector>

class Agent;
class AgentSkillGroup;
class MRDListEntry;
class PeripheralAgents;
class TaskRecord;

namespace mrd_events {
// Event codes of the agent state trace records of the multichannel paths.
inline constexpr int32_t kTaskEnded = 22;
inline constexpr int32_t kInterrupted = 23;
inline constexpr int32_t kInterruptDone = 24;
inline constexpr int32_t kInterruptUnaccepted = 25;
inline constexpr int32_t kMadeReady = 26;
inline constexpr int32_t kMadeNotReady = 27;
inline constexpr int32_t kPreCall = 30;
inline constexpr int32_t kPreCallTimeout = 31;
}  // namespace mrd_events

// Interrupt states of an MRD entry.
namespace interrupt_state {
inline constexpr int32_t kNoInterruptInProgress = 1;
inline constexpr int32_t kAdvisorySent = 2;
inline constexpr int32_t kAccepted = 3;
}  // namespace interrupt_state

class MRDAvailability {
  public:
    // Skill-group statistics elements of the availability counts.
    static constexpr int32_t kElementHZXAvailable = 85;
    static constexpr int32_t kElementApplicationAvailable = 86;

    explicit MRDAvailability(PeripheralAgents& agents) : m_Agents(agents) {}

    // ---- availability ----
    void ReportAvailabilityChange(Agent& agent, MRDListEntry& entry, int32_t oldStatus, int32_t newStatus,
                                  bool close);
    void ReportAvailabilityCountsForMRD(Agent& agent, MRDListEntry& entry, int32_t oldStatus,
                                        int32_t newStatus);
    void ReportSGAvailabilityCountsIfNecessary(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                                               int32_t oldStatus, int32_t newStatus);
    void ReportVoiceSGAvailabilityCounts(Agent& agent, MRDListEntry& entry, int32_t value);
    void AdjustVoiceSGAvailableCount(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                                     int32_t value);

    // ---- routing attributes ----
    void SetAgentRoutableInMRD(Agent& agent, MRDListEntry& entry, int32_t routable, bool close);
    void SetAgentMaxTaskLimitInMRD(Agent& agent, MRDListEntry& entry, int32_t limit, bool close);
    void SetAgentMaxBeyondTaskLimitInMRD(Agent& agent, MRDListEntry* entry, int32_t limit);
    void SetAgentTempNotRoutableInMRD(Agent& agent, MRDListEntry& entry, int32_t value, bool close);
    void SetAgentTempNotRoutableInOtherMRDs(Agent& agent, int32_t keptMRD, int32_t value, bool close);

    // ---- task counts (changes -1, 0 or +1; voice counts 0 or 1; other values leave a count alone) ----
    void UpdateMRDTaskCounts(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                             int32_t pendingChange, int32_t inProgressChange, bool close);
    void SetVoiceMRDTaskCounts(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                               int32_t pending, int32_t inProgress, bool close);
    void ReportMRDTaskCounts(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                             int32_t oldStatus, int32_t newStatus, bool close);
    void WriteSkillGroupCallsInProgress(Agent& agent, AgentSkillGroup* membership, bool close);
    // A membership whose count of tasks in progress changed: its skill group and count go into the agent's
    // pending record for the central controller (the record stays open).
    void ReportSkillGroupTaskCount(Agent& agent, AgentSkillGroup* membership) {
        WriteSkillGroupCallsInProgress(agent, membership, false);
    }
    void SendCallProgressIfNeeded(Agent& agent, AgentSkillGroup* membership);
    // The form used inside the completion of an agent's record, where the completion itself reports the
    // counts: a membership in READY or NOT_READY only has its tasks in progress cleared.
    static void ClearCallProgressIfNeeded(AgentSkillGroup* membership);
    // The completion of an agent's record whose voice state did not change, with skill-group priorities:
    // the call progress is cleared (second form) and a configured membership gets the MRD task record.
    void CompleteUnchangedVoiceTaskCounts(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership);

    // ---- interruptions ----
    void HandleAgentInterruptIfNeeded(MRDListEntry& entry, Agent& agent, bool close);
    void HandleAgentInterruptDoneIfNeeded(MRDListEntry& entry, Agent& agent, bool close);
    void SendInterruptAdvisories(Agent& agent, int32_t interruptingMRD);
    void SendInterruptDoneAdvisories(Agent& agent, int32_t interruptingMRD, bool close);
    void InterruptAgentInMRD(Agent& agent, MRDListEntry& entry);
    void ResumeAgentFromInterruptInMRD(Agent& agent, MRDListEntry& entry, int32_t eventCode, bool close);
    void RestoreInterruptedSkillGroupStates(Agent* agent, MRDListEntry* entry);

    // ---- skill-group states from tasks ----
    // → 1 when the membership's state was changed through the agent's state machine, else 0.
    int32_t UpdateSkillGroupStatesIfNecessary(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                                              TaskRecord& task, int32_t eventCode, bool close,
                                              int32_t duration);

    // The membership's state group of the agent record (9, 10, 11, 12, 14): nothing for a deleted or
    // inactive membership.
    void WriteAgentSkillGroupState(Agent& agent, AgentSkillGroup* membership, int32_t state, int32_t reason,
                                   int32_t duration, bool close);
    // Whether the MRD is configured and its work may not be interrupted.
    static bool IsNonInterruptibleMRD(int32_t mrdID, const MRDListEntry& entry);

  private:
    void Close(Agent& agent, bool close);
    void Trace(Agent& agent, int32_t skillGroupNumber, int32_t eventCode, int32_t reason, int32_t state,
               int32_t mrdID, int32_t day = -1, int32_t routerCallKey = -1, int32_t sequence = -1);
    int32_t PeripheralID() const;

    PeripheralAgents& m_Agents;
};

namespace mrd_availability {
// The entry's memberships in slot order (empty slots left out).
std::vector<AgentSkillGroup*> MembershipsOf(const MRDListEntry& entry);
// Installs the operations above as the voice MRD availability of the agent state updates.
void InstallVoiceMRDAvailability();
// The interrupts of agents' MRDs (AgentInterruptServices) over MRDAvailability and the MRD configuration.
void InstallAgentInterruptServices();
}  // namespace mrd_availability
