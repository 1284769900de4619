// The skill group's statistics object (`AgentGroupPerform`) as an agent's memberships use it. The provider
// is the skill-group statistics (statistics/skill_group), which the program installs at start-up; the
// class is only declared here. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class AgentGroupPerform;
class AgentSkillGroup;

// The times of a membership at its logout, by index.
struct MembershipLogoutTimes {
    enum : int {
        kLoggedOn = 0,
        kAvailable,
        kNotReady,
        kWorkReady,
        kWorkNotReady,
        kReserved,
        kHold,
        kTalkIn,
        kTalkOut,
        kTalkOther,
        kTalkAutoOut,
        kTalkPreview,
        kTalkReserve,
        kInterrupted,
        kBusyOther,
        kCount
    };
    int32_t values[kCount] = {};
};

// The skill group's statistics object as a membership uses it.
class AgentGroupStatistics {
  public:
    virtual ~AgentGroupStatistics() = default;
    // Adds delta to one skill-group statistics element.
    virtual void AddToElement(AgentGroupPerform& /*group*/, int32_t /*element*/, int32_t /*delta*/) {}
    virtual int32_t GetPeripheralNumber(const AgentGroupPerform& /*group*/) { return -1; }
    virtual int32_t GetSkillTargetID(const AgentGroupPerform& /*group*/) { return -1; }
    virtual int32_t GetMRDomainID(const AgentGroupPerform& /*group*/) { return -1; }
    // The skill target id of the skill group's base skill group (the configuration's; -1 none).
    virtual int32_t GetBaseSkillTargetID(const AgentGroupPerform& /*group*/) { return -1; }
    // The precision-queue id of the skill group (0 when it is not a precision queue's).
    virtual int32_t GetPQID(const AgentGroupPerform& /*group*/) { return 0; }
    // The skill group's tracing flag.
    virtual int32_t IsTraced(const AgentGroupPerform& /*group*/) { return 0; }
    // The number of calls in the skill group's call queue.
    virtual int32_t QueuedCallCount(const AgentGroupPerform& /*group*/) { return 0; }
    // Unlinks a membership from the skill group's list of logged-on memberships (its count - 1).
    virtual void UnlinkActiveMember(AgentGroupPerform& /*group*/, AgentSkillGroup& /*membership*/) {}
    // Appends a membership to the skill group's list of logged-on memberships (its count + 1).
    virtual void AppendActiveMember(AgentGroupPerform& /*group*/, AgentSkillGroup& /*membership*/) {}
    // Whether the skill group is the default entry of its MRD.
    virtual int32_t IsDefaultEntry(const AgentGroupPerform& /*group*/) { return 0; }
    // A membership logs out: the skill group takes its times at logout (seconds and milliseconds) and its
    // login time into its buckets and unlinks it from its logged-on memberships.
    virtual void TakeLogoutTimes(AgentGroupPerform& /*group*/, AgentSkillGroup& /*membership*/,
                                 uint64_t /*loginTime*/, const MembershipLogoutTimes& /*seconds*/,
                                 const MembershipLogoutTimes& /*milliseconds*/) {}
    // A real-time skill-group record of the QTF (its 376-byte image, read in place) applied to the skill
    // group's buckets, without a base.
    virtual void ApplyRTAgentGroup(AgentGroupPerform& /*group*/, const uint8_t* /*record*/) {}
};

QVO_SEAM(AgentGroupStatistics)
