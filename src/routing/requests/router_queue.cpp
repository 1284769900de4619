/*
 * Applies a calls-queued message to the router queue figures of a peripheral's skill groups.
 * ProcessSkillGroupCallsQueuedInd finds the peripheral from the first two bytes, then passes the
 * whole record to ProcessRouterCallsInQueue together with a SkillGroupQueueTargets, through which
 * counts and start times reach the statistics. That object lives only for the one message and
 * holds a reference to the peripheral, so it must not be kept.
 */
#include "routing/requests/router_queue.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/router_notifications.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;

// The skill groups of the peripheral by skill target id. The count and the longest call are handed to the
// statistics in the order that gives the indication's rule: an entry whose count falls to 0 after a positive
// one still starts its longest call at now minus its waiting seconds.
class SkillGroupQueueTargets : public RouterQueueTargets {
  public:
    SkillGroupQueueTargets(PeripheralBase& peripheral, int64_t now) : m_Peripheral(peripheral), m_Now(now) {}
    bool Find(int32_t skillTargetID, int32_t& previousCount) override {
        AgentGroupPerform* group = Group(skillTargetID);
        if (group == nullptr) return false;
        previousCount = group->GetRouterCallsInQueue();
        return true;
    }
    void Store(int32_t skillTargetID, int32_t count, int64_t oldestStart) override {
        AgentGroupPerform* group = Group(skillTargetID);
        if (group == nullptr) return;
        // A start of 0 means there is no start time. Without this branch the whole of now, turned
        // into seconds, would be stored as the longest wait.
        if (oldestStart == 0) {
            group->SetRouterCallsInQueue(count, 0);
            group->SetLongestRouterCallInQueue(0);
            return;
        }
        // Whole seconds, the fraction cut off: a start 125000000 ticks before now gives 12.
        const auto seconds = static_cast<int32_t>((m_Now - oldestStart) / kTicksPerSecond);
        if (count > 0) {
            group->SetRouterCallsInQueue(count, 0);
            group->SetLongestRouterCallInQueue(seconds);
        } else {
            group->SetLongestRouterCallInQueue(seconds);  // while the previous count still stands
            group->SetRouterCallsInQueue(count, 0);
        }
    }

  private:
    AgentGroupPerform* Group(int32_t skillTargetID) {
        return GetPeripheralAgentTables().FindAgentGroupPerformBySkillTargetID(m_Peripheral, skillTargetID);
    }
    PeripheralBase& m_Peripheral;
    int64_t m_Now;
};

const platform::MessageText kQueueTexts[] = {
    {kEventPDMessageNoPeripheral, "Peripheral data message for peripheral %1, which is not configured: %2."},
};

}  // namespace

bool ProcessSkillGroupCallsQueuedInd(const uint8_t* record, size_t length) {
    // The static's initializer runs on the first call only, so the text is added once and is in
    // the table before the event below can be raised.
    static const bool texts = [] {
        platform::BuiltInMessageTable().Add(kQueueTexts, sizeof kQueueTexts / sizeof kQueueTexts[0]);
        return true;
    }();
    (void)texts;
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    // The length is checked before the two-byte id is loaded. A message too short for it returns
    // true like a processed one; false is kept for a peripheral that is not found.
    if (record == nullptr || length < 2) {
        LNQTraceMessage("ProcessRouterCallsInQueue: message of %d bytes without a peripheral id: dropped",
                        static_cast<int32_t>(length));
        return true;
    }
    // The id is signed: 0xFFFF becomes -1, not 65535.
    const int32_t pid = static_cast<int16_t>(platform::LoadU16(record));
    PeripheralBase* peripheral = block != nullptr ? block->FindPeripheral(pid) : nullptr;
    if (peripheral == nullptr) {
        LNQEventI1S1(kEventPDMessageNoPeripheral, 0, 0, pid, "ProcessRouterCallsInQueue Message");
        return false;
    }
    // One clock reading serves both the targets and the processing, so waits are measured from the
    // same instant.
    const auto now = static_cast<int64_t>(info->GetCurrentTime());
    SkillGroupQueueTargets targets(*peripheral, now);
    ProcessRouterCallsInQueue(record, length, now, targets, (LNQGetTraceMask() & 0x2) != 0);
    return true;
}
