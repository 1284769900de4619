/*
 * Keeps agent target rules and the extension ranges that belong to them, filled either from
 * configuration records or by a state transfer. A rule holds its ranges in buckets chosen by range
 * ID and destroys them when it is destroyed. During a transfer, a completed rule files itself with
 * its peripheral's agents, while completed ranges wait in one shared list. A pass at the end of
 * the receive empties that list and adds each range to the rule found by its peripheral ID and
 * rule ID, so the rules must be filed by then.
 */
#include "model/peripheral_agents/agent_target_rule.h"

#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/transfer_passes.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

IMPLEMENT_STD_CLASS(AgentTargetRuleRange, StdObject)
IMPLEMENT_STD_CLASS(AgentTargetRule, StdObject)

namespace {

int32_t RangeBucket(int32_t id) {
    return BucketTable::BucketOf(id, AgentTargetRule::kBuckets);
}

// The ranges of the receive in progress, linked once every received object completed.
std::vector<AgentTargetRuleRange*>& ReceivedRanges() {
    static std::vector<AgentTargetRuleRange*> ranges;
    return ranges;
}

// Returns null when there is no control block or the peripheral is unknown, so callers must check
// the result.
PeripheralAgents* AgentsOfPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    PeripheralBase* peripheral = block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    return peripheral != nullptr ? PeripheralAgents::Of(*peripheral) : nullptr;
}

}  // namespace

// ---- ranges ----

void AgentTargetRuleRange::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    (void)withStatics;
    // With a version of zero or less, just the base class fields are described.
    if (version <= 0) return;
    STD_FIELD(m_AgentTargetRuleID, FT_LONG);
    STD_FIELD(m_AgentTargetRuleRangeID, FT_LONG);
    STD_FIELD(m_LowExtension, FT_STD_STRING);
    STD_FIELD(m_HighExtension, FT_STD_STRING);
    STD_FIELD(m_PeripheralID, FT_LONG);
}

void AgentTargetRuleRange::SetConfiguration(const config_rows::AgentTargetRuleRangeCFGData& record) {
    m_PeripheralID = record.PeripheralID;
    m_AgentTargetRuleID = record.AgentTargetRuleID;
    m_AgentTargetRuleRangeID = record.AgentTargetRuleRangeID;
    m_LowExtension = record.LowExtension;
    m_HighExtension = record.HighExtension;
}

void AgentTargetRuleRange::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Link.Reset();
    // Its rule may complete after it: the range waits for the end of the receive.
    ReceivedRanges().push_back(this);
    // Each completed range requests the same pass. If it ran again, it would find the list empty
    // and do nothing.
    RunAfterTransferCompletion(&LinkReceivedTargetRuleRanges);
}

void LinkReceivedTargetRuleRanges(int accepted) {
    std::vector<AgentTargetRuleRange*> ranges;
    // The swap comes before the accepted check so that a refused receive also clears the list and
    // leaves no pointers for the next one.
    ranges.swap(ReceivedRanges());
    if (!accepted) return;
    for (AgentTargetRuleRange* range : ranges) {
        PeripheralAgents* agents = AgentsOfPeripheral(range->GetPeripheralID());
        AgentTargetRule* rule =
            agents != nullptr ? agents->FindAgentTargetRule(range->GetAgentTargetRuleID()) : nullptr;
        if (rule == nullptr) {
            LNQTraceMessage(
                "AgentTargetRuleRange::TransferComplete - AgentTargetRuleRange %d has no AgentTargetRule "
                "%d on PID:%d after the state transfer.",
                range->GetAgentTargetRuleRangeID(), range->GetAgentTargetRuleID(), range->GetPeripheralID());
            continue;
        }
        rule->AddRange(range);
    }
}

// ---- rules ----

AgentTargetRule::AgentTargetRule() {
    m_Ranges.assign(kBuckets, ObjectList{});
    // The buckets chain ranges through their own m_Link, so the offset must be set before a range
    // is added.
    for (ObjectList& bucket : m_Ranges) bucket.linkOffset = MemberOffsetOf(&AgentTargetRuleRange::m_Link);
}

AgentTargetRule::~AgentTargetRule() {
    RemoveAllRanges();
}

void AgentTargetRule::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    (void)withStatics;
    if (version <= 0) return;
    STD_FIELD(m_AgentTargetRuleID, FT_LONG);
    STD_FIELD(m_PeripheralID, FT_LONG);
}

void AgentTargetRule::SetConfiguration(const config_rows::AgentTargetRuleCFGData& record) {
    m_AgentTargetRuleID = record.AgentTargetRuleID;
    m_PeripheralID = record.PeripheralID;
}

void AgentTargetRule::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Link.Reset();
    // Empties the buckets without destroying anything and keeps linkOffset, which AddRange still
    // needs when the ranges are linked later.
    for (ObjectList& bucket : m_Ranges) {
        bucket.first = bucket.last = nullptr;
        bucket.count = 0;
    }
    if (PeripheralAgents* agents = AgentsOfPeripheral(m_PeripheralID)) agents->FileAgentTargetRule(*this);
}

// The rule takes ownership. The range needs its final ID first, since that picks the bucket, and
// must not be in another list, because its link is reset without unlinking. Duplicate IDs are not
// rejected; FindRange returns the one added first.
void AgentTargetRule::AddRange(AgentTargetRuleRange* range) {
    if (range == nullptr) return;
    range->m_Link.Reset();
    m_Ranges[static_cast<size_t>(RangeBucket(range->GetAgentTargetRuleRangeID()))].AddTail(range);
}

AgentTargetRuleRange* AgentTargetRule::FindRange(int32_t rangeID) const {
    const ObjectList& bucket = m_Ranges[static_cast<size_t>(RangeBucket(rangeID))];
    for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e)) {
        auto* range = static_cast<AgentTargetRuleRange*>(e);
        if (range->GetAgentTargetRuleRangeID() == rangeID) return range;
    }
    return nullptr;
}

void AgentTargetRule::RemoveRange(int32_t rangeID) {
    AgentTargetRuleRange* range = FindRange(rangeID);
    if (range == nullptr) return;
    // Unlinking comes first, or the bucket would still point at a destroyed range.
    m_Ranges[static_cast<size_t>(RangeBucket(rangeID))].Unlink(range);
    DestroyObject(range);
}

void AgentTargetRule::RemoveAllRanges() {
    for (ObjectList& bucket : m_Ranges) {
        while (StdObjectBase* range = bucket.RemoveHead()) DestroyObject(range);
    }
}

// The order follows the buckets, then insertion within each, not the range IDs. The rule still
// owns the ranges, so the pointers are good just until they are removed.
std::vector<AgentTargetRuleRange*> AgentTargetRule::ListRanges() const {
    std::vector<AgentTargetRuleRange*> ranges;
    for (const ObjectList& bucket : m_Ranges)
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
            ranges.push_back(static_cast<AgentTargetRuleRange*>(e));
    return ranges;
}
