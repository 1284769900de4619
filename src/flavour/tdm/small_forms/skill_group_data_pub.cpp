/*
 * Builds the skill group event from two WZU elements and hands it to the QEX controller when there
 * is something to send. PublishSkillGroupData makes a new event for each call, Populate gathers
 * the ids, the elements and the current time, and Fill chooses the figures by setting each value
 * against its compare value. The compare values are only read here, not updated.
 */
#include "flavour/tdm/small_forms/skill_group_data_pub.h"

#include <memory>

#include "controller/variables/variable.h"
#include "kqwide/qex_controller/qex_controller.h"
#include "model/agent/state/agent_state_common.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/skill_group_wzu_data.h"
#include "zelvo/qex/qex_time.h"

namespace QEX {

template <class Concrete>
PayloadFieldList AbstractSkillGroupDataPub::BuildFieldList(const std::string& name) {
    PayloadFieldList list(name);
    // The tests compare the JSON text as a whole, and its members come in the order of these
    // calls.
    list.AddFieldAs<Concrete>("dateTime", &AbstractSkillGroupDataPub::GetDateTime);
    list.AddFieldAs<Concrete>("skillGroupSkillTargetID",
                              &AbstractSkillGroupDataPub::GetSkillGroupSkillTargetID);
    list.AddFieldAs<Concrete>("localTasksQueueNow", &AbstractSkillGroupDataPub::GetLocalTasksQueueNow);
    list.AddFieldAs<Concrete>("localLongestTaskQ", &AbstractSkillGroupDataPub::GetLocalLongestTaskQ);
    return list;
}

const PayloadFieldList& SkillGroupDataPub::GetFieldList() const {
    static const PayloadFieldList list = BuildFieldList<SkillGroupDataPub>("SkillGroupData");
    return list;
}

bool AbstractSkillGroupDataPub::Fill(int32_t skillTargetID, int32_t baseSkillTargetID,
                                     LongVariable& callsQueuedNow, LongVariable& longestCallQ, bool force,
                                     int64_t nowMs) {
    if (baseSkillTargetID > 0 && baseSkillTargetID != skillTargetID) return false;
    SetDateTime(nowMs);
    SetSkillGroupSkillTargetID(skillTargetID);
    // Get traces an invalid element and reads it as it is.
    const int32_t queued = callsQueuedNow.Get();
    bool queuedSet = false;
    if (force || queued != callsQueuedNow.GetCompare()) {
        SetLocalTasksQueueNow(queued);
        queuedSet = true;
    }
    const int32_t longest = longestCallQ.Get();
    // An unchanged longest call does not stop the event: it still goes out when the queue figure
    // was set above.
    if (!force && longest == longestCallQ.GetCompare()) return queuedSet;
    // Turns a waiting time in seconds into a start time in milliseconds: 42 at 1700000000000 gives
    // 1699999958000, and a value below 1 gives 0. The cast comes before the multiplication because
    // seconds times 1000 can exceed 32 bits.
    SetLocalLongestTaskQ(longest < 1 ? 0 : nowMs - static_cast<int64_t>(longest) * 1000);
    return true;
}

bool AbstractSkillGroupDataPub::Populate(AgentGroupPerform& group, bool force) {
    SkillGroupWZUData* data = group.GetSkillGroupWZUData();
    if (data == nullptr) return false;
    return Fill(group.GetSkillTargetID(), group.GetBaseSkillTargetID(),
                (*data)[SkillGroupWZUData::kCallsQueuedNow], (*data)[SkillGroupWZUData::kLongestCallQ], force,
                FileTimeToMs(agent_state_common::Now()));
}

}  // namespace QEX

namespace tdm_small_forms {

bool PublishSkillGroupData(AgentGroupPerform& group, bool force) {
    auto event = std::make_shared<QEX::SkillGroupDataPub>();
    if (!event->Populate(group, force)) return false;
    QEXController::Instance().Publish(std::move(event));
    return true;
}

}  // namespace tdm_small_forms
