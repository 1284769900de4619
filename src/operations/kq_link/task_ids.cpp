/*
 * Keeps waiting tasks and task ids matched. Requests for a block go out through the link messages
 * and start the timer; the answer fills the control block's id list and at once serves the waiting
 * tasks in order, while the timer's expiry refuses them instead. The timer's pending flag is the
 * shared state that holds back a second request, so both ways out clear it.
 */
#include "operations/kq_link/task_ids.h"

#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "operations/kq_link/link_messages.h"
#include "operations/kq_link/task_requests.h"
#include "platform/byte_order.h"

QVO_SEAM_DEFINE(TaskRequests)

namespace {

constexpr uint8_t kGetRouterCallKeyReq = 27;
// A block of task ids may not be larger than this; a larger count from the central controller is cut.
constexpr uint32_t kMaxTaskIDBlock = 100000;

}  // namespace

void TaskIDs::RequestBlockOfTaskIDs(int32_t count) {
    QVOTimer* timer = m_Block.GetTimer(kTimerGetBlockOfTaskIDs);
    if (timer != nullptr && timer->IsPending()) return;
    // The header is 12 bytes of three 32-bit values: 1, the physical controller id and the count,
    // at offsets 0, 4 and 8.
    std::vector<uint8_t> header(12);
    platform::StoreU32(header.data(), 1);
    platform::StoreU32(header.data() + 4, static_cast<uint32_t>(m_Block.GetPhysicalControllerID()));
    platform::StoreU32(header.data() + 8, static_cast<uint32_t>(count));
    GetLinkMessages().SendIC(kGetRouterCallKeyReq, 1, header);
    GlobalObject* global = m_Info.PeekGlobalObject();
    if (global != nullptr && global->GetTraceTaskEvents())
        LNQTraceMessage("GET_BLOCK_OF_TASK_IDS_REQ issued to router");
    if (timer != nullptr) timer->Start(kTaskIDRequestSeconds);
}

bool TaskIDs::TakeTaskID(int32_t* day, int32_t* routerCallKey, int32_t* sequence) {
    // The list is checked before an id is taken, so a new block is asked for while ids are left:
    // when 500 ids came into an empty list the threshold is 250, and the 251st take sends the
    // request.
    if (m_Block.GetNumTaskIDs() <= m_Block.m_TaskIDListThreshold) RequestBlockOfTaskIDs(kTaskIDBlockSize);
    auto* entry = static_cast<TaskIDListEntry*>(m_Block.GetTaskIDList().RemoveHead());
    if (entry == nullptr) return false;
    *day = entry->m_TaskDay;
    *routerCallKey = entry->m_TaskRouterCallKey;
    *sequence = entry->m_TaskSequenceNum;
    // RemoveHead took the entry off the list, so it is destroyed here once its values are copied
    // out.
    DestroyObject(entry);
    return true;
}

void TaskIDs::ProcessBlockOfTaskIDs(uint32_t count, uint32_t taskDay, uint32_t firstKey) {
    if (QVOTimer* timer = m_Block.GetTimer(kTimerGetBlockOfTaskIDs)) {
        timer->Cancel();
        timer->m_Pending = 0;
    }
    // The cut comes before the loop and the threshold, so a count of 250000 adds 100000 ids and
    // sets the threshold to 50000.
    if (count > kMaxTaskIDBlock) {
        LNQTraceMessage("GET_ROUTER_CALL_KEY_RESP of %u task ids: %u taken", count, kMaxTaskIDBlock);
        count = kMaxTaskIDBlock;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_Block.AddTaskID(static_cast<int32_t>(taskDay), static_cast<int32_t>(firstKey + i), 0);
    m_Block.m_TaskIDListThreshold = static_cast<int32_t>(count / 2);
    // Runs last, as it takes from the list just filled and compares with the new threshold.
    AssignTaskIDsToTasksThatNeedThem();
}

void TaskIDs::AssignTaskIDsToTasksThatNeedThem() {
    TaskRequests& tasks = GetTaskRequests();
    for (;;) {
        StdObjectBase* task = m_Block.TakeTaskWithNoID();
        if (task == nullptr) return;
        int32_t day = 0, key = 0, sequence = 0;
        if (!TakeTaskID(&day, &key, &sequence)) {
            // The task goes back to the head it was taken from, so waiting tasks keep their order
            // until the next block.
            m_Block.PrependTaskWithNoID(task);
            RequestBlockOfTaskIDs(kTaskIDBlockSize);
            return;
        }
        tasks.AssignTaskID(*task, day, key, sequence);
        const int32_t type = tasks.TypeOfRequestNeedingTaskID(*task);
        if (type == kOfferApplicationTask || type == kStartApplicationTask || type == kTaskInitialisation) {
            tasks.Answer(*task, type, true, 0);
        } else {
            QVOTraceMessage(FAIL_MULTICHANNEL,
                            "QVOCtrlBlock::AssignTaskIDsToTasksThatNeedThem - Internal error.  "
                            "TypeOfRequestNeedingTaskID = '%d'",
                            type);
        }
    }
}

void TaskIDs::HandleGetBlockOfTaskIDsTimeout() {
    TaskRequests& tasks = GetTaskRequests();
    if (QVOTimer* timer = m_Block.GetTimer(kTimerGetBlockOfTaskIDs)) timer->m_Pending = 0;
    // Every pass takes one task off and none is put back, so the loop ends with the list empty.
    while (StdObjectBase* task = m_Block.TakeTaskWithNoID()) {
        const int32_t type = tasks.TypeOfRequestNeedingTaskID(*task);
        if (type != kOfferApplicationTask && type != kStartApplicationTask && type != kTaskInitialisation) {
            QVOTraceMessage(FAIL_MULTICHANNEL,
                            "QVOCtrlBlock::HandleGetBlockOfTaskIDsTimeout - Internal error.  "
                            "TypeOfRequestNeedingTaskID = '%d'",
                            type);
            continue;
        }
        tasks.Answer(*task, type, false, kTaskIDRefused);
        if (!tasks.EndTaskWithoutID(*task)) {
            QVOTraceMessage(
                FAIL_MULTICHANNEL,
                "QVOCtrlBlock::HandleGetBlockOfTaskIDsTimeout - No agent found with agent skill target "
                "id '%d'",
                tasks.AgentSTID(*task));
        }
    }
}
