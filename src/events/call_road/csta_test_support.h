// Test doubles the CSTA event tests share (tests only): a call ending that records the calls it ends
// and then ends them as the real one does; the devices and the body of a two-call event with a connection
// list (conferenced, transferred).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/rows/central_rows.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_services.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/service_perform.h"

namespace csta_test {

// Configures service `skillTarget` with peripheral number `number` on `peripheral` (id 5) as a central
// service row does: a voice service without members → whether the row read.
inline bool AddService(Peripheral& peripheral, int32_t skillTarget, int32_t number) {
    config_rows_test::Row row;
    row.I32(skillTarget).I32(number).I32(0).I32(-1).U8(0).U8(0).U16(5).U16(0).I32(1).U8(0).U8(0);
    row.Str("").Str("").Str("").Str("").Str("");
    const uint8_t* cursor = row.bytes.data();
    config_rows::ServiceConfigRecord record;
    if (!config_rows::ServiceConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(), record,
                                                config_rows::DefaultRowReporter()))
        return false;
    ApplyServiceRow(peripheral.GetTables(), nullptr, peripheral, 5, record);
    return true;
}

// The CTI messages the call handlers send, as sent.
struct RecordingCtiOutput : CtiClientOutput {
    std::vector<std::vector<uint8_t>> messages;
    void SendToCTIClients(uint8_t, const uint8_t* records, size_t length) override {
        messages.emplace_back(records, records + length);
    }
};

// The CSTA call handlers on a call model with one CTI server and agents A77 at extension 4001 and B88 at
// 4002, sending to `output`; the test's termination targets stay installed for its length.
class TwoAgentCallHandlersTest : public call_test::CallModelTest {
  protected:
    void SetUpHandlers(TerminationTargets& targets) {
        SetCtiClientOutput(&output);
        SetTerminationTargets(&targets);
        InstallCstaCallHandlers();
        block->SetNumCTIServers(1);
        agents.agents["4001"] = CallAgentRef{"A77", ""};
        agents.agents["4002"] = CallAgentRef{"B88", ""};
    }
    void TearDown() override {
        SetCstaEventHandlers(nullptr);
        SetCtiClientOutput(nullptr);
        SetTerminationTargets(nullptr);
        output.messages.clear();
        call_test::CallModelTest::TearDown();
    }
    RecordingCtiOutput output;
};

struct RecordingEnding : CallEnding {
    std::vector<std::string> log;
    void EndCall(Call& call, int32_t failed, int32_t notify) override {
        log.push_back("end " + std::to_string(call.GetCallID()) + " " + std::to_string(failed) + " " +
                      std::to_string(notify));
        CallEnding::EndCall(call, failed, notify);
    }
    // A party left: logged with the cleared device, then the call ends as the default would end it.
    void ClearConnection(Call& call, const ConnectionIDObj& cleared, Call*) override {
        log.push_back("connection cleared " + std::to_string(call.GetCallID()) + " " + cleared.GetDeviceID());
        CallEnding::EndCall(call, 0, 1);
    }
};

// A device of an event's body, its id provided.
inline CSTAExtendedDevice Device(const char* id, int32_t type = 0) {
    CSTAExtendedDevice device;
    std::snprintf(device.deviceID, sizeof device.deviceID, "%s", id);
    device.deviceIDType = type;
    device.deviceIDStatus = kDeviceIDProvided;
    return device;
}

// The body of a two-call event of `eventType` with a connection list: the two calls and the two devices,
// the list appended to area 2 behind the private data already there, its count and offset (the list's own
// when given as kOwnList) and the local connection state. False when the list does not fit the area.
inline constexpr int32_t kOwnList = INT32_MIN;
inline bool WriteTwoCallListBody(CSTAImage& image, uint8_t eventType, const CSTAConnectionRecord& primary,
                                 const CSTAConnectionRecord& secondary, const char* firstDevice,
                                 const char* secondDevice, const std::vector<CSTAConnectionRecord>& list,
                                 int32_t state, int32_t listCount = kOwnList, int32_t listOffset = kOwnList) {
    uint8_t* area = image.Area2();
    const size_t offset = PrivateDataLength(area);
    for (const CSTAConnectionRecord& entry : list) {
        uint8_t bytes[kConnectionListEntrySize] = {};
        WriteConnectionRecord(entry, bytes);
        if (AppendPrivateData(area, bytes, sizeof bytes, kPrivateArea2Size) < 0) return false;
    }
    const CSTAEventBodyLayout& layout = *FindBodyLayout(eventType);
    WriteBodyConnection(image, PartOffset(layout, 0), primary);
    WriteBodyConnection(image, PartOffset(layout, 1), secondary);
    WriteBodyDevice(image, PartOffset(layout, 2), Device(firstDevice));
    WriteBodyDevice(image, PartOffset(layout, 3), Device(secondDevice));
    WriteBodyInt32(image, ListCountOffset(layout),
                   listCount != kOwnList ? listCount : static_cast<int32_t>(list.size()));
    WriteBodyInt32(image, ListCountOffset(layout) + 4,
                   listOffset != kOwnList ? listOffset : static_cast<int32_t>(offset));
    WriteBodyInt32(image, LocalConnectionInfoOffset(layout), state);
    return true;
}

}  // namespace csta_test
