// The Zelvo payloads of one agent's parts: its state in one media routing domain (AgentStateMRD for state
// events, only the members whose change bits are set; AgentSnapshotMRD for snapshots, every member plus
// four date-times) and its membership in one skill group (AgentSkillGroupState: the changed members;
// AgentSkillGroupSnapshot: every member). They are elements of the agent payloads' "agentMRD" and
// "agentSkillGroup" arrays and are never published alone. Population reads the agent model and consumes
// the entry's or membership's change bits. Built on the main thread, then read only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelvo/payload/payload_fields.h"

class Agent;
class AgentSkillGroup;
class MRDListEntry;

namespace QEX {

// The Zelvo text of an agent state code ("LOGIN" ... "NOT_ACTIVE"), empty for a code without a name.
const std::string& BuildAgentStateTextTable(int32_t state);

// One counter of the day in an MRD element: its JSON name, its change bit, and where its value comes from
// (the today statistics record, or the four non-ACD values).
struct AgentMRDCounter {
    const char* name;
    int bit;
    bool nonAcd;
    int index;
};
inline constexpr int kAgentMRDCounters = 39;
extern const AgentMRDCounter kAgentMRDCounterTable[kAgentMRDCounters];

class AbstractAgentMRD : public EventInterface {
  public:
    int32_t GetMRDDomainID() const { return mrdDomainID_; }
    void SetMRDDomainID(int32_t v) { mrdDomainID_ = v == -1 ? 0 : v; }
    const OptionalField<std::string>& GetState() const { return state_; }
    void SetState(const std::string& v) { state_.Set(v); }
    const OptionalField<int32_t>& GetAvailableInMRD() const { return availableInMRD_; }
    void SetAvailableInMRD(int32_t v) { availableInMRD_.Set(v); }
    uint64_t GetDateTimeLastStateChange() const { return dateTimeLastStateChange_; }
    void SetDateTimeLastStateChange(uint64_t v) { dateTimeLastStateChange_ = v; }
    uint64_t GetDateTimeLastModeChange() const { return dateTimeLastModeChange_; }
    void SetDateTimeLastModeChange(uint64_t v) { dateTimeLastModeChange_ = v; }
    uint64_t GetDateTimeLogin() const { return dateTimeLogin_; }
    void SetDateTimeLogin(uint64_t v) { dateTimeLogin_ = v; }
    uint64_t GetDateTimeLastLevelChange() const { return dateTimeLastLevelChange_; }
    void SetDateTimeLastLevelChange(uint64_t v) { dateTimeLastLevelChange_ = v; }
    const OptionalField<std::string>& GetAddress() const { return address_; }
    void SetAddress(const std::string& v) { address_.Set(v); }
    const OptionalField<int32_t>& GetMaxTask() const { return maxTask_; }
    void SetMaxTask(int32_t v) { maxTask_.Set(v); }
    const OptionalField<int32_t>& GetNetworkTargetID() const { return networkTargetID_; }
    void SetNetworkTargetID(int32_t v) { networkTargetID_.Set(v == -1 ? 0 : v); }
    const OptionalField<bool>& GetOnHold() const { return onHold_; }
    void SetOnHold(bool v) { onHold_.Set(v); }
    const OptionalField<int32_t>& GetDeviceType() const { return deviceType_; }
    void SetDeviceType(int32_t v) { deviceType_.Set(v); }
    const OptionalField<int32_t>& GetReasonCode() const { return reasonCode_; }
    void SetReasonCode(int32_t v) { reasonCode_.Set(v); }
    const OptionalField<std::string>& GetRemoteAddress() const { return remoteAddress_; }
    void SetRemoteAddress(const std::string& v) { remoteAddress_.Set(v); }
    const OptionalField<bool>& GetRoutable() const { return routable_; }
    void SetRoutable(bool v) { routable_.Set(v); }
    const OptionalField<int32_t>& GetCallsInProgress() const { return callsInProgress_; }
    void SetCallsInProgress(int32_t v) { callsInProgress_.Set(v); }
    const OptionalField<int32_t>& GetDestination() const { return destination_; }
    void SetDestination(int32_t v) { destination_.Set(v); }
    const OptionalField<int32_t>& GetDirection() const { return direction_; }
    void SetDirection(int32_t v) { direction_.Set(v); }
    const OptionalField<int32_t>& GetRequestedSupervisorAssist() const { return requestedSupervisorAssist_; }
    void SetRequestedSupervisorAssist(int32_t v) { requestedSupervisorAssist_.Set(v); }
    const OptionalField<int32_t>& GetSkillGroupSkillTargetID() const { return skillGroupSkillTargetID_; }
    void SetSkillGroupSkillTargetID(int32_t v) { skillGroupSkillTargetID_.Set(v == -1 ? 0 : v); }
    const OptionalField<int32_t>& GetPrecisionQueueID() const { return precisionQueueID_; }
    void SetPrecisionQueueID(int32_t v) { precisionQueueID_.Set(v == -1 ? 0 : v); }
    const OptionalField<int32_t>& GetCampaignID() const { return campaignID_; }
    void SetCampaignID(int32_t v) { campaignID_.Set(v == -1 ? 0 : v); }
    const OptionalField<int32_t>& GetQueryRuleID() const { return queryRuleID_; }
    void SetQueryRuleID(int32_t v) { queryRuleID_.Set(v == -1 ? 0 : v); }
    const OptionalField<std::string>& GetCustomerPhoneNumber() const { return customerPhoneNumber_; }
    void SetCustomerPhoneNumber(const std::string& v) { customerPhoneNumber_.Set(v); }
    const OptionalField<std::string>& GetCustomerAccountNumber() const { return customerAccountNumber_; }
    void SetCustomerAccountNumber(const std::string& v) { customerAccountNumber_.Set(v); }
    // The counters of the day, by their row of kAgentMRDCounterTable.
    template <int N>
    const OptionalField<uint64_t>& GetCounter() const {
        return counters_[N];
    }
    void SetCounter(int row, uint64_t v) { counters_[row].Set(v); }

    // Fills the element from the agent's entry: every member when full, else the members whose change bits
    // are set (the voice members for MRD 1 only); the entry's change bits are cleared.
    void Populate(Agent& agent, MRDListEntry& entry, bool full);
    // Every member, then the four date-times.
    void PopulateSnapshot(Agent& agent, MRDListEntry& entry);

  protected:
    // Members 1 to 60 in JSON order, under the name "AbstractAgentMRD", bound for the concrete class (whose
    // payloads the writers then recognise without a run-time cast).
    template <class Concrete>
    static PayloadFieldList BuildFieldList();

  private:
    int32_t mrdDomainID_ = 0;
    OptionalField<std::string> state_;
    OptionalField<int32_t> availableInMRD_;
    uint64_t dateTimeLastStateChange_ = 0;
    uint64_t dateTimeLastModeChange_ = 0;
    uint64_t dateTimeLogin_ = 0;
    uint64_t dateTimeLastLevelChange_ = 0;
    OptionalField<std::string> address_;
    OptionalField<int32_t> maxTask_;
    OptionalField<int32_t> networkTargetID_;
    OptionalField<bool> onHold_;
    OptionalField<int32_t> deviceType_;
    OptionalField<int32_t> reasonCode_;
    OptionalField<std::string> remoteAddress_;
    OptionalField<bool> routable_;
    OptionalField<int32_t> callsInProgress_;
    OptionalField<int32_t> destination_;
    OptionalField<int32_t> direction_;
    OptionalField<int32_t> requestedSupervisorAssist_;
    OptionalField<int32_t> skillGroupSkillTargetID_;
    OptionalField<int32_t> precisionQueueID_;
    OptionalField<int32_t> campaignID_;
    OptionalField<int32_t> queryRuleID_;
    OptionalField<std::string> customerPhoneNumber_;
    OptionalField<std::string> customerAccountNumber_;
    OptionalField<uint64_t> counters_[kAgentMRDCounters];
};

class AgentStateMRD : public AbstractAgentMRD {
  public:
    const PayloadFieldList& GetFieldList() const override;
};

class AgentSnapshotMRD : public AbstractAgentMRD {
  public:
    const PayloadFieldList& GetFieldList() const override;
};

class AbstractAgentSkillGroup : public EventInterface {
  public:
    int32_t GetMRDDomainID() const { return mrdDomainID_; }
    void SetMRDDomainID(int32_t v) { mrdDomainID_ = v == -1 ? 0 : v; }
    const OptionalField<std::string>& GetState() const { return state_; }
    void SetState(const std::string& v) { state_.Set(v); }
    const OptionalField<uint64_t>& GetDateTimeLastStateChange() const { return dateTimeLastStateChange_; }
    void SetDateTimeLastStateChange(uint64_t v) { dateTimeLastStateChange_.Set(v); }
    const OptionalField<uint64_t>& GetDateTimeLogin() const { return dateTimeLogin_; }
    void SetDateTimeLogin(uint64_t v) { dateTimeLogin_.Set(v); }
    const OptionalField<int32_t>& GetReasonCode() const { return reasonCode_; }
    void SetReasonCode(int32_t v) { reasonCode_.Set(v); }
    const OptionalField<int32_t>& GetCallsInProgress() const { return callsInProgress_; }
    void SetCallsInProgress(int32_t v) { callsInProgress_.Set(v); }
    int32_t GetSkillGroupSkillTargetID() const { return skillGroupSkillTargetID_; }
    void SetSkillGroupSkillTargetID(int32_t v) { skillGroupSkillTargetID_ = v == -1 ? 0 : v; }
    const OptionalField<int32_t>& GetPrecisionQueueID() const { return precisionQueueID_; }
    void SetPrecisionQueueID(int32_t v) { precisionQueueID_.Set(v == -1 ? 0 : v); }
    // The value as given, -1 included (a program that has no precision queues writes -1).
    void SetPrecisionQueueIDAsGiven(int32_t v) { precisionQueueID_.Set(v); }
    const OptionalField<std::vector<int32_t>>& GetAttributeIds() const { return attributeIds_; }
    void SetAttributeIds(const std::vector<int32_t>& v) { attributeIds_.Set(v); }

    // The identifying members always, the others whose change bits are set; the membership's change bits
    // are cleared → whether an optional member was set (false for no membership or one without agent).
    virtual bool Populate(Agent* agent, AgentSkillGroup* membership);

  protected:
    template <class Concrete>
    static PayloadFieldList BuildFieldList();

  private:
    int32_t mrdDomainID_ = 0;
    OptionalField<std::string> state_;
    OptionalField<uint64_t> dateTimeLastStateChange_;
    OptionalField<uint64_t> dateTimeLogin_;
    OptionalField<int32_t> reasonCode_;
    OptionalField<int32_t> callsInProgress_;
    int32_t skillGroupSkillTargetID_ = 0;
    OptionalField<int32_t> precisionQueueID_;
    OptionalField<std::vector<int32_t>> attributeIds_;
};

class AgentSkillGroupState : public AbstractAgentSkillGroup {
  public:
    const PayloadFieldList& GetFieldList() const override;
};

class AgentSkillGroupSnapshot : public AbstractAgentSkillGroup {
  public:
    const PayloadFieldList& GetFieldList() const override;
    // The base population, then the two date-times → true.
    bool Populate(Agent* agent, AgentSkillGroup* membership) override;
};

}  // namespace QEX
