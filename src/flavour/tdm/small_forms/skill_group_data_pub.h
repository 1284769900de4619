// The Zelvo event "SkillGroupData" of qvo-tdm: the call-queuing figures of one skill group (calls queued
// now and the start of the longest queued call), published with each real-time send of the skill group
// and, in full, once per agent snapshot request. Priority sub-groups are never published: their figures
// reach Zelvo through their base group. Main thread only; a queued payload is not changed any more.
#pragma once

#include <cstdint>
#include <string>

#include "zelvo/payload/payload_fields.h"

class AgentGroupPerform;
class LongVariable;

namespace QEX {

class AbstractSkillGroupDataPub : public EventInterface {
  public:
    int64_t GetDateTime() const { return dateTime_; }
    void SetDateTime(int64_t v) { dateTime_ = v; }
    int32_t GetSkillGroupSkillTargetID() const { return skillGroupSkillTargetID_; }
    void SetSkillGroupSkillTargetID(int32_t v) { skillGroupSkillTargetID_ = v == -1 ? 0 : v; }
    const OptionalField<int64_t>& GetLocalTasksQueueNow() const { return localTasksQueueNow_; }
    void SetLocalTasksQueueNow(int64_t v) { localTasksQueueNow_.Set(v < 0 ? 0 : v); }
    const OptionalField<int64_t>& GetLocalLongestTaskQ() const { return localLongestTaskQ_; }
    void SetLocalLongestTaskQ(int64_t v) { localLongestTaskQ_.Set(v); }

    // Fills the payload from the skill group at the current model time → true when it is to be published.
    bool Populate(AgentGroupPerform& group, bool force);

    // The same from the skill group's ids and its two WZU elements, at `nowMs` (milliseconds since 1970):
    // false for a priority sub-group (a base skill target id above 0 that is not its own); without force a
    // figure whose value equals the one last sent is left out, and nothing is published when both are.
    bool Fill(int32_t skillTargetID, int32_t baseSkillTargetID, LongVariable& callsQueuedNow,
              LongVariable& longestCallQ, bool force, int64_t nowMs);

  protected:
    template <class Concrete>
    static PayloadFieldList BuildFieldList(const std::string& name);

  private:
    int64_t dateTime_ = 0;
    int32_t skillGroupSkillTargetID_ = 0;
    OptionalField<int64_t> localTasksQueueNow_;
    OptionalField<int64_t> localLongestTaskQ_;
};

class SkillGroupDataPub : public AbstractSkillGroupDataPub {
  public:
    const PayloadFieldList& GetFieldList() const override;
};

}  // namespace QEX

namespace tdm_small_forms {

// Publishes the skill group's figures to Zelvo: forced for a snapshot request (the snapshot step sends a
// skill group once per request id), unforced for a real-time send. → whether an event was queued.
bool PublishSkillGroupData(AgentGroupPerform& group, bool force);

}  // namespace tdm_small_forms
