/*
 * Fills a trunk group's bucket from peripheral data and names the elements reported to the central
 * controller. Initialize decides from the client type whether counters get a starting value, and
 * SetFromTable then feeds a record's fields one by one through SetCounter. SetCounter also sets
 * the status bits that show a change, so a write that goes round it leaves the bucket looking
 * unchanged.
 */
#include "statistics/trunk_group/trunk_group_bucket.h"

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(TrunkGroup, NetworkTrunkGroup)
IMPLEMENT_STD_CLASS(TrunkGroupWZUData, NetworkTrunkGroupWZUData)

namespace {

// The position is the element number minus 1, so the order must follow the element numbers:
// element 1 is at index 0, element 4 at index 3.
const char* const kElementNames[kNtgElementCount] = {"TG_ALL_TRUNKS_BUSY_HALF",
                                                     "TG_TRUNKS_IN_SERVICE",
                                                     "TG_TRUNKS_IDLE",
                                                     "TG_ALL_TRUNKS_BUSY_NOW",
                                                     "TG_CALLS_IN_NOW",
                                                     "TG_CALLS_IN_HALF",
                                                     "TG_CALLS_OUT_NOW",
                                                     "TG_CALLS_OUT_HALF",
                                                     "TG_CALLS_ABAND_HALF",
                                                     "TG_IN_SERVICE_TIME_HALF",
                                                     "TG_IN_USE_INBOUND_TIME_HALF",
                                                     "TG_IN_USE_OUTBOUND_TIME_HALF"};

// A client type missing here and from the three quiet types in Initialize ends in the failure
// trace there.
bool KeepsCounters(int32_t clientType) {
    switch (clientType) {
        case 1:
        case 4:
        case 5:
        case 9:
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
        case 48:
        case 49:
        case 50:
        case 51:
        case 52:
        case 54:
        case 55:
            return true;
        default:
            return false;
    }
}

}  // namespace

void TrunkGroup::DefineFields(int16_t version, int32_t withStatics) {
    // The base class describes its fields first and always gets 0 for withStatics, whatever the
    // caller passed. The peripheral reference is added only for versions above 0.
    NetworkTrunkGroup::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    (void)withStatics;
}

void TrunkGroup::Initialize(int32_t clientType) {
    if (KeepsCounters(clientType)) {
        InitializeCounters(
            [clientType](int32_t element) { return TrunkGroupElementSupplied(clientType, element); });
        return;
    }
    if (clientType == 6 || clientType == 15 || clientType == 24) return;
    QVOTraceMessage(FAIL_MESSAGE, "TrunkGroup::Initialize - Invalid client type %d specified.", clientType);
}

void TrunkGroup::SetCounter(int32_t index, int32_t value) {
    int32_t& counter = Counter(index);
    // With 5 stored, an incoming -1 or 5 changes nothing and sets no bits, while 7 is stored and
    // sets both.
    if (value == -1 || value == counter) return;
    counter = value;
    m_Status |= kModified | kDeltaPending;
}

void TrunkGroup::SetFromTable(const uint8_t* record) {
    for (int32_t i = 0; i < kCounterCount; ++i) {
        // Index 0 reads offset 56 and index 5 reads 56 + 4 * 5 = 76. A field of 0xFFFFFFFF becomes
        // -1 in the cast, so SetCounter leaves that counter alone.
        const size_t offset = trunk_group_record::kFirstTodayCounter + 4 * static_cast<size_t>(i);
        SetCounter(i, static_cast<int32_t>(platform::LoadU32(record + offset)));
    }
}

const char* TrunkGroupWZUData::ElementName(int32_t element) {
    // Element numbers start at 1, so 0 and anything past the last element get an empty name
    // instead of a read outside the array.
    if (element < 1 || element > kNtgElementCount) return "";
    return kElementNames[element - 1];
}
