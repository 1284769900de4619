// Fuzz target for the readers of the QTF's private call records: the input is an area 2's data (its used
// length is the input's length, at most the area's data), read by each record reader in turn; every field
// must be read within the used length whatever the counts and texts say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "events/private/csta_private_records.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

namespace {

struct Quiet : PrivateRecordReporter {
    void Refused(int32_t, const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t area[kPrivateArea2Size];
    static CallDequeueRecord dequeue;
    std::memset(area, 0xA5, sizeof area);
    const size_t used = std::min(size, kPrivateArea2DataMax);
    std::memcpy(PrivateDataAt(area, 0), data, used);
    platform::StoreU16(area + kPrivateDataLengthOffset, static_cast<uint16_t>(used));
    Quiet quiet;
    int32_t type = 0;
    ReadPrivateType(area, &type);
    ReadCallDequeueRecord(area, &dequeue, quiet);
    NewTransactionRecord transaction;
    ReadNewTransactionRecord(area, &transaction, quiet);
    CallPartyUpdateRecord party;
    ReadCallPartyUpdateRecord(area, &party, quiet);
    ReassignCallIDRecord reassign;
    ReadReassignCallIDRecord(area, &reassign, quiet);
    return 0;
}
