/*
 * Turns the router's queue message into stored figures per skill group, and maps a login result to
 * a response code. The message length and count are checked before the first entry is used, so a
 * refused message leaves the targets untouched. Each entry then goes through Find, whose previous
 * count helps to decide the start time given to Store.
 */
#include "model/peripheral/routing/router_notifications.h"

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kEntrySize = 12;
constexpr int64_t kTicksPerSecond = 10000000;

}  // namespace

CallsInQueueResult ProcessRouterCallsInQueue(const uint8_t* message, size_t length, int64_t now,
                                             RouterQueueTargets& targets, bool traceUnknown) {
    if (message == nullptr || length < kHeaderSize) {
        LNQTraceMessage("Peripheral::ProcessRouterCallsInQueue - message of %zu bytes is too short", length);
        return CallsInQueueResult::kTooShort;
    }
    const int32_t peripheralID = static_cast<int16_t>(platform::LoadU16(message));
    const auto count = static_cast<int32_t>(platform::LoadU32(message + 4));
    // Dividing the length keeps a huge count from overflowing a product: 32 bytes hold (32 - 8) /
    // 12 = 2 entries, so a count of 3 is refused. Surplus bytes are accepted.
    if (count < 0 || static_cast<size_t>(count) > (length - kHeaderSize) / kEntrySize) {
        LNQTraceMessage(
            "Peripheral::ProcessRouterCallsInQueue - Peripheral %d: %d entries do not fit in %zu bytes",
            peripheralID, count, length);
        return CallsInQueueResult::kBadCount;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = message + kHeaderSize + kEntrySize * static_cast<size_t>(i);
        const auto skillTargetID = static_cast<int32_t>(platform::LoadU32(entry));
        const auto queued = static_cast<int32_t>(platform::LoadU32(entry + 4));
        const auto waited = static_cast<int32_t>(platform::LoadU32(entry + 8));
        int32_t previous = 0;
        if (!targets.Find(skillTargetID, previous)) {
            if (traceUnknown)
                LNQTraceMessage(
                    "Peripheral::ProcessRouterCallsInQueue - Peripheral %d SkillGroupTargetID %d is not "
                    "configured.",
                    peripheralID, skillTargetID);
            continue;
        }
        // A queue that has just emptied still gets a time once; the next 0 finds a previous count
        // of 0 and stores 0.
        const bool timed = queued > 0 || (queued == 0 && previous > 0);
        // Widened first, as a wait of 215 s already exceeds a signed 32-bit value in 100-ns units.
        targets.Store(skillTargetID, queued,
                      timed ? now - static_cast<int64_t>(waited) * kTicksPerSecond : 0);
    }
    return CallsInQueueResult::kApplied;
}

int32_t AgentAttributeLoginResponseCode(int32_t routerResult) {
    // Upper bits are ignored: 0x1001F gives 31 and so 4.
    switch (routerResult & 0xFFFF) {
        case 30:
            return 3;
        case 31:
            return 4;
        case 32:
            return 5;
        default:
            return 1;
    }
}
