/*
 * Tracks the agents whose READY report is being held back, keeping list membership and the agent's
 * pending status bit in step. Add looks for an existing record first, so an agent has at most one.
 * Cancelling, expiry and clearing the list all go through Remove, which unlinks the record, clears
 * the bit and deletes the record. The caller passes in the time; no clock is read here.
 */
#include "flavour/tdm/agent/available_state_delay.h"

#include "foundation/lnq/lnq_trace.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"

IMPLEMENT_STD_CLASS(AvailableStateDelayRecord, StdObject)

void AvailableStateDelayRecord::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_RecordLink, FT_OBJECT_LINK);
    STD_FIELD(m_TimeofBirth, FT_TIME);
    STD_FIELD(m_Agent, FT_OBJECT_REF);
}

uint32_t AvailableStateDelayRecord::GetAgeMilliseconds(uint64_t now) const {
    // Without this test the unsigned subtraction would wrap to a huge age and the record would
    // expire at once.
    if (now <= m_TimeofBirth) return 0;
    // 10000 units of 100 ns make a millisecond, rounded down: 24,999 units give 2.
    const uint64_t milliseconds = (now - m_TimeofBirth) / 10000u;
    return milliseconds > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(milliseconds);
}

namespace available_state_delay {
namespace {

void SetPendingBit(Agent* agent, bool on) {
    MRDListEntry* voice = agent != nullptr ? agent->GetMRDListEntry(kVoiceMRD) : nullptr;
    if (voice == nullptr) return;
    const int32_t status = voice->GetPermanentStatus();
    // Other status bits are kept: 0x03 becomes 0x13 and then 0x03 again.
    voice->SetPermanentStatus(on ? (status | kPendingStatusBit) : (status & ~kPendingStatusBit));
}

}  // namespace

void InitList(ObjectList& list) {
    list.linkOffset = MemberOffsetOf(&AvailableStateDelayRecord::m_RecordLink);
}

AvailableStateDelayRecord* Find(const ObjectList& list, const Agent& agent) {
    for (StdObjectBase* o = list.first; o != nullptr; o = list.Next(o)) {
        auto* record = static_cast<AvailableStateDelayRecord*>(o);
        if (record->GetAgent() == &agent) return record;
    }
    return nullptr;
}

AvailableStateDelayRecord* Add(ObjectList& list, Agent& agent, uint64_t now) {
    // A repeated READY keeps the first birth time, so it doesn't restart the delay.
    if (AvailableStateDelayRecord* pending = Find(list, agent)) return pending;
    if (list.linkOffset < 0) InitList(list);
    auto* record = new AvailableStateDelayRecord(&agent, now);
    record->Register();
    // Adding at the tail keeps the oldest first, which lets ProcessExpired stop at the first young
    // record.
    list.AddTail(record);
    SetPendingBit(&agent, true);
    LNQTraceMessage("  - Pending Agent State (Available) Update ADDED for AgentSTID=%d Periph#=%s",
                    agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str());
    return record;
}

uint32_t Remove(ObjectList& list, AvailableStateDelayRecord& record, uint64_t now) {
    // Age and agent are taken first because the record is gone after DestroyObject; callers must
    // not use their reference afterwards.
    const uint32_t age = record.GetAgeMilliseconds(now);
    Agent* agent = record.GetAgent();
    list.Unlink(&record);
    SetPendingBit(agent, false);
    if (agent != nullptr)
        LNQTraceMessage(
            "  - Pending Agent State (Available) Update REMOVED for AgentSTID=%d Periph#=%s Duration=%dms",
            agent->GetSkillTargetID(), agent->GetPeripheralNumber().c_str(), static_cast<int>(age));
    DestroyObject(&record);
    return age;
}

bool Cancel(ObjectList& list, const Agent& agent, uint64_t now) {
    AvailableStateDelayRecord* record = Find(list, agent);
    if (record == nullptr) return false;
    Remove(list, *record, now);
    return true;
}

void RemoveAll(ObjectList& list, uint64_t now) {
    while (!list.IsEmpty()) Remove(list, *static_cast<AvailableStateDelayRecord*>(list.first), now);
}

}  // namespace available_state_delay
