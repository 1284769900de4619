// Fuzz target for the ACD private data of TDM CSTA events: the first byte picks the event (modulo the
// events of the client-type table), the second the sending peripheral's client type; the rest is the
// private-data area (header and vendor data) exactly as received, so a read past its end is seen. The
// record the table chooses is read, and the values it gave are formatted as the trace would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "flavour/tdm/delivery/delivered_images.h"
#include "flavour/tdm/peripheral/acd_private_data.h"
#include "flavour/tdm/peripheral/acd_private_data_images.h"

namespace {

struct Ignore : CSTAReadReporter {
    void Refused(uint32_t, const char*) override {}
};

void WriteSeed(const std::string& directory, const char* name, AcdEventKind event, uint8_t clientType,
               const acd_images::Area& area) {
    std::ofstream out(directory + "/" + name, std::ios::binary);
    const uint8_t head[2] = {static_cast<uint8_t>(event), clientType};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(reinterpret_cast<const char*>(area.bytes.data()),
              static_cast<std::streamsize>(area.bytes.size()));
}

void WriteSeeds(const std::string& directory) {
    WriteSeed(directory, "att_established", AcdEventKind::kEstablished, 1, acd_images::ATTEstablished());
    WriteSeed(directory, "aspect_service_initiated", AcdEventKind::kServiceInitiated, 4,
              acd_images::AspectServiceInitiated());
    WriteSeed(directory, "mr_established", AcdEventKind::kEstablished, 47, acd_images::MREstablished());
    WriteSeed(directory, "vru_call_cleared", AcdEventKind::kCallCleared, 13, acd_images::VRUCallCleared());
    WriteSeed(directory, "meridian_route_request", AcdEventKind::kRouteRequest, 5,
              acd_images::NTRouteRequest());
    WriteSeed(directory, "att_established_short", AcdEventKind::kEstablished, 12, acd_images::Area(100));
    delivered_images::ATTDelivered delivered;
    delivered.userToUser = "hello";
    delivered.lineHandle = 1;
    delivered.lineType = 0;
    delivered.ani = "4085550111";
    delivered.dnis = "8005550100";
    delivered.trunkGroupNumber = 5;
    delivered.trunkNumber = 7;
    delivered.multipleAlert = 1;
    delivered.callerEnteredDigits = "1234";
    delivered.callReferenceID = "REF-0301";
    WriteSeed(directory, "att_delivered", AcdEventKind::kDeliveredOffered, 12,
              delivered_images::Area(delivered));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* directory = std::getenv("TDM_PRIVATE_DATA_FUZZ_WRITE_SEEDS")) WriteSeeds(directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto event = static_cast<AcdEventKind>(data[0] % kAcdEventKindCount);
    const AcdInterpretation chosen = AcdPrivateDataChoice(event, data[1]);
    if (!IsAcdVendorRecord(chosen)) return 0;
    const std::vector<uint8_t> area(data + 2, data + size);
    AcdWorkingValues values;
    Ignore ignore;
    if (!ReadAcdPrivateData(chosen, event, area.data(), area.size(), &values, &ignore)) return 0;
    volatile size_t length = FormatAcdWorkingValues(chosen, event, values).size();
    length = length + FormatAcdVariables(values).size();
    if (values.eccSize > 0) {
        // The context lies within the bytes received.
        if (values.eccData < area.data() || values.eccData + values.eccSize > area.data() + area.size())
            std::abort();
    }
    return 0;
}
