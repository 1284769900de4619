/*
 * Turns a queued event into queue entries on the call it names. The event's state is checked
 * first, then whether the call is known, and only then is the queue device's id split into skill
 * group numbers, with one SetQueued call for each.
 */
#include "events/csta_queued.h"

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/call/call.h"
#include "model/call/data/connection_id.h"

namespace {

constexpr uint16_t kQueuedEventType = 64;
constexpr int32_t kStateQueued = 5;
constexpr int32_t kStateInitiate = 1;
constexpr uint32_t kCategoryFailure = 2;

}  // namespace

std::vector<int32_t> CSTAQueuedSkillGroups(const CSTAExtendedDevice& queue) {
    std::vector<int32_t> groups;
    if (queue.deviceIDStatus != kDeviceIDProvided || (queue.deviceIDType != 0 && queue.deviceIDType != 78))
        return groups;
    const std::string text(queue.deviceID);
    size_t at = 0;
    while (at < text.size()) {
        const size_t blank = text.find(' ', at);
        const size_t end = blank == std::string::npos ? text.size() : blank;
        // An empty piece between two blanks is skipped: "12  0x10" gives 12 and 16.
        if (end > at)
            groups.push_back(static_cast<int32_t>(ParseHexOrDecimal(text.substr(at, end - at).c_str())));
        // After the last number this lands one past the text's size, which ends the loop.
        at = end + 1;
    }
    return groups;
}

bool CSTAQueuedEvent(CstaEventContext& event) {
    const CSTAEventBodyLayout* layout = FindBodyLayout(kQueuedEventType);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(*layout));
    // This comes before the test for a known call, so a bad state is consumed here even when the
    // call is unknown.
    if (state != kStateQueued && state != kStateInitiate) {
        QVOTraceMessage(kCategoryFailure, "CSTAQueuedEvent - Invalid localConnectionInfo %d specified.",
                        state);
        return true;
    }
    if (event.call == nullptr) return false;
    const ConnectionIDRef connection(event.connection);
    const std::vector<int32_t> groups =
        CSTAQueuedSkillGroups(ReadBodyDevice(*event.image, PartOffset(*layout, 1)));
    if (groups.empty()) {
        // With no group named, the call is still marked queued, with -1 in place of a skill group
        // number.
        event.call->SetQueued(&connection, -1, 0, 0, 0);
        return true;
    }
    for (int32_t group : groups) event.call->SetQueued(&connection, group, 0, 0, 0);
    return true;
}
