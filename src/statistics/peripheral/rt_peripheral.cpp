/*
 * Keeps the four today counters of one bucket and marks the bucket when they change. The counters
 * are -1 after construction, and Initialize sets those that the client type keeps to 0. Add, Raise
 * and ClearTodayCounters then change them and set both status bits, while CopyCounters leaves the
 * status alone.
 */
#include "statistics/peripheral/rt_peripheral.h"

#include "foundation/ctrl_trace/ctrl_trace.h"

IMPLEMENT_STD_CLASS(RTPeripheral, StdObject)

namespace {

const char* const kCounterNames[RTPeripheral::kCounterCount] = {
    "m_CallsOfferedToday",
    "m_ServiceLevelCallsOfferedToday",
    "m_ServiceLevelCallsAbandonedToday",
    "m_ServiceLevelCallsToday",
};

}  // namespace

RTPeripheral::RTPeripheral(int32_t key) : m_RingKey(key) {
    m_Configured = 1;
}

void RTPeripheral::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_AbsoluteHalfHour, FT_LONG);
    for (int32_t i = 0; i < kCounterCount; ++i) AddField(&m_Counters[i], FT_LONG, 4, kCounterNames[i]);
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_NumReferenced, FT_LONG);
    STD_FIELD(m_LastMissingReportTime, FT_LONG);
    (void)withStatics;
}

void RTPeripheral::Initialize(int32_t clientType, int32_t mrDomainID, bool aspServ) {
    auto all = [this](bool withOffered) {
        for (int32_t i = withOffered ? 0 : 1; i < kCounterCount; ++i) m_Counters[i] = 0;
    };
    switch (clientType) {
        case 1:
        case 5:
        case 11:
        case 12:
        case 13:
        case 18:
        case 19:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 32:
        case 47:
        case 49:
        case 50:
        case 51:
        case 52:
        case 54:
        case 55:
            all(true);
            return;
        case 4:
            // Without aspServ, type 4 keeps the four counters in each domain; with it, the rule of
            // type 24 applies.
            if (!aspServ) {
                all(true);
                return;
            }
            [[fallthrough]];
        case 24:
            // In domain 1 the loop starts at index 1, so calls offered stays -1 while the three
            // service-level counters start at 0.
            all(mrDomainID != 1);
            return;
        case 6:
        case 9:
        case 48:
            // In domain 1 these client types keep none of the counters.
            if (mrDomainID != 1) all(true);
            return;
        case 15:
            return;
        default:
            QVOTraceMessage(FAIL_MESSAGE, "RTPeripheral::Initialize - Invalid client type specified %d.",
                            clientType);
            return;
    }
}

int32_t RTPeripheral::Add(Counter counter, int32_t amount) {
    if (amount == 0) return amount;
    int32_t& value = m_Counters[counter];
    // The mark -1 must not enter the sum: adding 3 to -1 gives 3, not 2. An amount of 0 has
    // already returned, so it neither sets the counter nor marks the bucket.
    const int32_t from = value == -1 ? 0 : value;
    value = static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(amount));
    m_Status |= kModified | kDeltaPending;
    return amount;
}

void RTPeripheral::Raise(Counter counter, int32_t value) {
    int32_t& current = m_Counters[counter];
    // An equal value returns too, so the bucket is not marked without a change. Raising an unset
    // counter to 0 works, as 0 is above -1.
    if (value == -1 || value <= current) return;
    current = value;
    m_Status |= kModified | kDeltaPending;
}

void RTPeripheral::ClearTodayCounters() {
    for (int32_t& value : m_Counters)
        if (value != -1) value = 0;
    m_Status |= kModified | kDeltaPending;
}

// The status bits and the ring key stay those of this bucket.
void RTPeripheral::CopyCounters(const RTPeripheral& source) {
    m_AbsoluteHalfHour = source.m_AbsoluteHalfHour;
    for (int32_t i = 0; i < kCounterCount; ++i) m_Counters[i] = source.m_Counters[i];
}
