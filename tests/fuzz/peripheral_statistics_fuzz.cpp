// Fuzz target for a peripheral's statistics fed the QTF's peripheral records and restored interval
// records: the input is a sequence of 272-byte records (a short tail is handed over too and must be
// refused), each applied to the peripheral-wide and the voice object as the QTF's updates are, then read
// back as a 108-byte interval record. After each, both objects write a full-table real-time row and the
// voice object its interval record. Whatever the bytes: nothing crashes, the ring keeps its five slots and
// the service level stays within 0..1000.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controller/global_information.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"
#include "statistics/peripheral/peripheral_perform.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The objects live within one input: they are gone before the GlobalObject is.
void Run(const uint8_t* data, size_t size) {
    PeripheralPerform::Facts facts;
    facts.peripheralID = 5000;
    facts.clientType = 1;
    facts.enableACDTime = true;
    PeripheralPerform global(facts, PeripheralPerform::kNumPerfBuckets, 40, PeripheralPerform::kGlobalMRD);
    PeripheralPerform voice(facts, PeripheralPerform::kNumPerfBuckets, 40, PeripheralPerform::kVoiceMRD);
    voice.ActivatePDService();
    size_t at = 0;
    while (at < size) {
        const size_t rest = size - at;
        const size_t length =
            rest < PeripheralPerform::kConfigRecordSize ? rest : PeripheralPerform::kConfigRecordSize;
        global.SetTable(data + at, length);
        voice.SetTable(data + at, length);
        voice.GetWZUData()->RestoreFromIntervalRecord(data + at, length);
        for (PeripheralPerform* perform : {&global, &voice}) {
            uint8_t buffer[kWZUMsgBufferLength] = {};
            WZUMsg message;
            if (message.InitTableUpdateMsg(kWZUPDRevision, PeripheralPerform::kFullTableMessage, 7, 1, 5,
                                           wzu::PERIPHERAL_CONFIG_TABLE, buffer, kWZUMsgBufferLength) == 1)
                perform->ConstructWZURTDelta(message, PeripheralPerform::kFullTableMessage, true, 30);
            Check(perform->ring.GetNumSlots() == PeripheralPerform::kNumPerfBuckets);
        }
        uint8_t record[peripheral_records::kIntervalRecordSize];
        voice.ConstructWZUIntervalRecord(*voice.GetWZUData(), record, 30, 40, true);
        const auto level =
            static_cast<int32_t>(platform::LoadU32(record + peripheral_records::kServiceLevel));
        Check(level >= 0 && level <= 1000);
        at += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GlobalInformation* info = GetGlobalInformation();
    info->CreateGlobalObject();
    Run(data, size);
    info->DestroyGlobalObject();
    return 0;
}