// AgentModel: what the application paths and the KVQ session initialisation ask of the agent model (media
// routing domains, agents, their MRD entries and skill-group memberships). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

class KVQTaskInitMsg;

// The durations and ids of one KVQ task initialisation (seconds).
struct TaskInitFields {
    int32_t mrdID = -1;
    int32_t agentID = -1;
    int32_t skillGroupID = -1;
    int32_t offerDuration = 0;
    int32_t beginDuration = 0;
    int32_t interruptDuration = 0;
    int32_t pauseDuration = 0;
    int32_t wrapupDuration = 0;
    int64_t Total() const {
        return static_cast<int64_t>(offerDuration) + beginDuration + interruptDuration + pauseDuration +
               wrapupDuration;
    }
};

// The four durations an agent initialisation gives (seconds).
struct AgentInitDurations {
    int32_t logon = 0;
    int32_t routable = 0;
    int32_t available = 0;
    int32_t notReady = 0;
};

// An agent's MRD entry as the replay sees it.
enum class MRDEntryState { kNone, kMustBeInitialized, kReady };

class AgentModel {
  public:
    virtual ~AgentModel() = default;
    // The MRD's task life (seconds; -1 take its media class's) and its media class's task life → false when
    // there is no such MRD; *classTaskLife stays -1 when the class does not exist.
    virtual bool FindMRDTaskLife(int32_t /*mrdID*/, int32_t* /*taskLife*/, int32_t* /*classTaskLife*/) {
        return false;
    }
    virtual bool AgentExists(int32_t /*agentID*/) { return false; }
    // The accounting steps of a closed agent: the unaccounted time of the interval as NOT_ACTIVE, its due
    // tasks ended (disposition 51), its states reported again.
    virtual void AccountClosedAgent(int32_t /*agentID*/, int32_t /*appPathID*/) {}
    // Restores the initialisation durations into the agent's MRD entry (and marks it initialised when
    // `setInitialized`) → false when the agent has no entry for the MRD.
    virtual bool RestoreInitDurations(int32_t /*agentID*/, int32_t /*mrdID*/, const AgentInitDurations& /*d*/,
                                      bool /*setInitialized*/) {
        return false;
    }
    virtual MRDEntryState GetMRDEntryState(int32_t /*agentID*/, int32_t /*mrdID*/) {
        return MRDEntryState::kNone;
    }
    virtual bool HasSkillGroupInMRD(int32_t /*agentID*/, int32_t /*mrdID*/, int32_t /*skillGroupID*/) {
        return false;
    }
    // The skill groups of the agent's MRD entry with no task in progress, in membership order.
    virtual std::vector<int32_t> IdleSkillGroups(int32_t /*agentID*/, int32_t /*mrdID*/) { return {}; }
    // Books `seconds` (> 0) in an agent state for the skill group (state, then the same state with 0).
    virtual void BookState(int32_t /*agentID*/, int32_t /*mrdID*/, int32_t /*skillGroupID*/,
                           int32_t /*state*/, int32_t /*seconds*/) {}
    // Sets the skill group's current state again with duration 0.
    virtual void RefreshState(int32_t /*agentID*/, int32_t /*mrdID*/, int32_t /*skillGroupID*/) {}
    // The fields of a stored task initialisation → false when it cannot be read.
    virtual bool ReadTaskInit(const KVQTaskInitMsg& /*message*/, TaskInitFields* /*fields*/) { return false; }
    // The KVQ task-initialisation processing of a buffered task initialisation with the path's down cause.
    virtual void ProcessTaskInit(const KVQTaskInitMsg& /*message*/, int32_t /*downCause*/) {}
};
// The programs install the agent model's agents, MRD entries and memberships as the provider
// (app_paths::InstallAgentModel); it takes the MRDs' task lives from the control block's media routing
// domains and media classes, reads a stored task initialisation's record and hands it to the KVQ
// task-initialisation processing (TaskInitProcessing); a closed agent's accounting ends its due tasks and
// reports its states again, and an initialisation's durations restore the entry's session times (tests
// install doubles).
QVO_SEAM(AgentModel)
