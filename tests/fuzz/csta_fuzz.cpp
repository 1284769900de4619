// Fuzz target for the readers of CSTA bytes from a QTF: the first byte picks the reader, the rest is the
// input. Reader 0 takes the body of a CSTA_EVENT message (peripheral id and CSTA record) and prints and
// frames the image it read; readers 1 to 19 take a private-data area of one event class, whose first two
// input bytes are the area's used length (not checked here) and the rest its data; reader 20 takes a
// confirmation: the next byte picks its class, the rest is a CSTA record whose image (class and type set
// to the confirmation's, unless the byte's top bit keeps them) is read and printed by that class.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"

namespace {

// Traces are formatted (their printers run) but go nowhere.
struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

template <class T>
void ReadPrivateData(const uint8_t* area) {
    T pd(area);
    if (pd.IsValid()) {
        // what was read can be written again
        pd.Build();
    }
}

using PrivateDataReader = void (*)(const uint8_t*);
const PrivateDataReader kReaders[] = {
    ReadPrivateData<CSTACallClearedEvent_PD>, ReadPrivateData<CSTACallInformationEvent_PD>,
    ReadPrivateData<CSTAConferencedEvent_PD>, ReadPrivateData<CSTAConnectionClearedEvent_PD>,
    ReadPrivateData<CSTADeliveredEvent_PD>,   ReadPrivateData<CSTADivertedEvent_PD>,
    ReadPrivateData<CSTAEstablishedEvent_PD>, ReadPrivateData<CSTAFailedEvent_PD>,
    ReadPrivateData<CSTAHeldEvent_PD>,        ReadPrivateData<CSTANetworkReachedEvent_PD>,
    ReadPrivateData<CSTAOriginatedEvent_PD>,  ReadPrivateData<CSTAQueuedEvent_PD>,
    ReadPrivateData<CSTARecordingEvent_PD>,   ReadPrivateData<CSTARecordingTargetInfoEvent_PD>,
    ReadPrivateData<CSTARetrievedEvent_PD>,   ReadPrivateData<CSTARouteRequest_PD>,
    ReadPrivateData<CSTARouteSelect_PD>,      ReadPrivateData<CSTAServiceInitiatedEvent_PD>,
    ReadPrivateData<CSTATransferredEvent_PD>,
};
constexpr size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];

void ReadEventBody(const uint8_t* data, size_t size) {
    // the exact bytes, so that a read past the end is seen
    std::vector<uint8_t> body(data, data + size);
    static CSTAImage image;
    int32_t peripheral = 0;
    if (!ReadCSTAEventBody(body.data(), body.data() + body.size(), &peripheral, &image, nullptr)) return;
    static uint8_t out[4012];
    FrameCSTAImage(peripheral, image, image.Area2(), out, sizeof out);
    TPCSTAMsg msg(0);
    msg.LoadFrameRecord(body.data() + 4, body.data() + body.size(), nullptr);
    msg.PrivateDataDump();
}

void WriteSeed(const std::string& directory, const std::string& name, uint8_t which, const uint8_t* data,
               size_t size) {
    std::FILE* file = std::fopen((directory + "/" + name).c_str(), "wb");
    if (file == nullptr) return;
    std::fputc(which, file);
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

// Seeds: a framed event image with both areas, and the record of every private-data class with a
// CorrData and an ECC block where it has them.
template <class T>
void WritePrivateDataSeed(const std::string& directory, uint8_t which) {
    T pd;
    pd.SetText(T::kCorrData, "corr-data");
    const uint8_t ecc[6] = {1, 2, 3, 4, 5, 6};
    pd.SetECC(6, ecc);
    const uint8_t* area = pd.Build();
    WriteSeed(directory, "private-" + std::to_string(which), which, area + kPrivateDataLengthOffset,
              2 + PrivateDataLength(area));
}

void WriteSeeds(const std::string& directory) {
    TPCSTAMsg msg(0x1234, 7);
    msg.Image().SetHeader(5, kCSTAClassEvent, 57);
    msg.Image().SetInvokeIDs(0x1234, 7);
    const uint8_t area1[12] = {2, 0, 34, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    AppendPrivateData(msg.Area1(), area1, sizeof area1, kPrivateArea1Size);
    CSTADeliveredEvent_PD delivered;
    delivered.SetText(CSTADeliveredEvent_PD::kANI, "5551234");
    const uint8_t* pd = delivered.Build();
    AppendPrivateData(msg.Area2(), PrivateDataAt(pd, 0), PrivateDataLength(pd), kPrivateArea2Size);
    uint8_t body[4012];
    const int32_t size = FrameCSTAImage(5000, msg.Image(), msg.Area2(), body, sizeof body);
    if (size > 0) WriteSeed(directory, "event-body", 0, body, static_cast<size_t>(size));
    uint8_t which = 1;
    WritePrivateDataSeed<CSTACallClearedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTACallInformationEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTAConferencedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTAConnectionClearedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTADeliveredEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTADivertedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTAEstablishedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTAFailedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTAHeldEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTANetworkReachedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTAOriginatedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTAQueuedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTARecordingEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTARecordingTargetInfoEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTARetrievedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTARouteRequest_PD>(directory, which++);
    WritePrivateDataSeed<CSTARouteSelect_PD>(directory, which++);
    WritePrivateDataSeed<CSTAServiceInitiatedEvent_PD>(directory, which++);
    WritePrivateDataSeed<CSTATransferredEvent_PD>(directory, which++);
}

constexpr uint8_t kConfirmationReader = 20;

void ReadConfirmationImage(const uint8_t* data, size_t size) {
    if (size < 1) return;
    size_t count = 0;
    const ConfirmationSpec* const* specs = AllConfirmationSpecs(&count);
    const ConfirmationSpec& spec = *specs[(data[0] & 0x7F) % count];
    std::vector<uint8_t> record(data + 1, data + size);
    static CSTAImage image;
    if (!ReadCSTARecord(record.data(), record.data() + record.size(), &image, nullptr)) return;
    if ((data[0] & 0x80) == 0) image.SetHeader(image.PeripheralID(), kCSTAClassConfirmation, spec.eventType);
    auto confirmation = ReadConfirmation(image.PeripheralID(), image, image.Area2());
    if (confirmation != nullptr && confirmation->Constructed()) confirmation->Print("fuzz", 1);
}

void WriteConfirmationSeed(const std::string& directory, const std::string& name, TPCSTAConfEventMsg& msg) {
    size_t count = 0;
    const ConfirmationSpec* const* specs = AllConfirmationSpecs(&count);
    uint8_t which = 0;
    while (which < count && specs[which] != &msg.Spec()) ++which;
    // a record as a QTF frames it: every fixed-part byte a confirmation may use
    msg.Image().SetHeader(5, kCSTAClassRequest, msg.Spec().eventType);
    uint8_t body[4012];
    const int32_t size = FrameCSTAImage(5000, msg.Image(), msg.Area2(), body, sizeof body);
    if (size <= 4) return;
    std::vector<uint8_t> seed = {which};
    seed.insert(seed.end(), body + 4, body + size);
    WriteSeed(directory, name, kConfirmationReader, seed.data(), seed.size());
}

void WriteConfirmationSeeds(const std::string& directory) {
    TPCSTAConferenceCallConfEventMsg conference(5, 0x42, 0);
    conference.SetNewCall(7, "4001", 0);
    uint8_t connection[kConfConnectionRecordSize] = {};
    for (int i = 0; i < 3; ++i) conference.AddConnection(connection);
    WriteConfirmationSeed(directory, "conf-conference", conference);
    TPCSTASnapshotDeviceConfEventMsg snapshot(5, 0x43, 0);
    uint8_t states[8] = {3, 0, 0, 0, 4, 0, 0, 0};
    uint8_t entry[kSnapshotDeviceEntrySize] = {};
    entry[72] = 2;
    snapshot.SetDevices(1, entry, states, sizeof states);
    WriteConfirmationSeed(directory, "conf-snapshot-device", snapshot);
    TPCSTASnapshotCallConfEventMsg calls(5, 0x44, 0);
    uint8_t callEntry[kSnapshotCallEntrySize] = {};
    calls.SetCalls(1, callEntry);
    WriteConfirmationSeed(directory, "conf-snapshot-call", calls);
    TPCSTAQueryFwdConfEventMsg forwarding(5, 0x45, 0);
    uint8_t list[kForwardingListSize] = {3, 0};
    forwarding.SetForwarding(list);
    WriteConfirmationSeed(directory, "conf-query-fwd", forwarding);
    TPCSTAQueryDeviceInfoConfEventMsg info(5, 0x46, 0);
    info.SetRecordInt(QueryDeviceInfoPrivateData::kNumLines, 2);
    WriteConfirmationSeed(directory, "conf-device-info", info);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static SilentOutputs outputs;
    LNQSetOutputs(&outputs);
    if (const char* directory = std::getenv("CSTA_FUZZ_WRITE_SEEDS")) {
        WriteSeeds(directory);
        WriteConfirmationSeeds(directory);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t which = data[0];
    ++data;
    --size;
    if (which == 0) {
        ReadEventBody(data, size);
        return 0;
    }
    if (which == kConfirmationReader) {
        ReadConfirmationImage(data, size);
        return 0;
    }
    if (which <= kReaderCount && size >= 2) {
        static uint8_t area[kPrivateArea2Size];
        std::memset(area, 0, sizeof area);
        std::memcpy(area + kPrivateDataLengthOffset, data, 2);
        std::memcpy(PrivateDataAt(area, 0), data + 2, std::min(size - 2, kPrivateArea2DataMax));
        kReaders[which - 1](area);
    }
    return 0;
}
