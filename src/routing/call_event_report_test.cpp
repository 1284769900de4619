#include "routing/call_event_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/routing/routing_client.h"
#include "platform/byte_order.h"
#include "routing/peripheral_routing.h"

namespace call_event_report_test_local {

// Peripheral 5000 with routing client 44 on a node whose physical controller id is 7; the router's wire
// forms are kept.
class CallEventReportTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        SetVXRTRouterSink([this](int32_t type, const std::vector<uint8_t>& wire) {
            types.push_back(type);
            wires.push_back(wire);
        });
        env.settings.PhysicalControllerID = 7;
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 13);
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = 44;
        peripheral->ConfigureRCService(row);
    }
    void TearDown() override {
        SetVXRTRouterSink(nullptr);
        peripheral.reset();
        PeripheralFixture::TearDown();
    }
    // The report as the router reads it back.
    std::unique_ptr<vxrt::VXRTBaseMSG> Received(size_t i) {
        internal.assign(vxrt::kInternalBufferSize, 0);
        platform::StoreU16(internal.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
        EXPECT_TRUE(vxrt::DecodeWZUMsg(wires[i].data(), wires[i].size(), internal.data(), internal.size()));
        return vxrt::WrapVXRTMessage(internal.data(), internal.size());
    }

    std::unique_ptr<Peripheral> peripheral;
    std::vector<int32_t> types;
    std::vector<std::vector<uint8_t>> wires;
    std::vector<uint8_t> internal;
};

// One report per call: the dialogue's values, label index 0, the event (0 goes out as 6), cause 0; the
// routing client counts each report and, for the events 1 to 6, the event.
TEST_F(CallEventReportTest, TheReportCarriesTheDialogueAndTheEventAndIsCounted) {
    struct Case {
        int32_t did, second, event, ends;
        int32_t sentEvent;
    };
    const std::vector<Case> cases = {{1001, -1, 0, 1, 6}, {1002, 3, 8, 0, 8}, {1003, -1, 2, 0, 2}};
    for (const Case& c : cases) SendCallEventReport(*peripheral, c.did, c.second, c.event, c.ends);
    ASSERT_EQ(types, (std::vector<int32_t>{9, 9, 9}));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<vxrt::VXRTBaseMSG> msg = Received(i);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->GetType(), 9);
        EXPECT_EQ(msg->GetRoutingClientID(), 44);
        EXPECT_EQ(msg->GetFixedLength(), 32);
        const uint8_t* body = msg->GetBody();
        // Peripheral (physical controller) id, dialogue id and its second value, then the report's words.
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(body + 4)), 7);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(body + 8)), cases[i].did);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(body + 12)), cases[i].second);
        EXPECT_EQ(msg->GetInt(vxrt::call_event_report::LabelIndex), 0);
        EXPECT_EQ(msg->GetInt(vxrt::call_event_report::Event), cases[i].sentEvent);
        EXPECT_EQ(msg->GetInt(vxrt::call_event_report::DialogEnds), cases[i].ends);
        EXPECT_EQ(msg->GetInt(vxrt::call_event_report::Cause), 0);
    }
    const VXRTMeterWords& meters = peripheral->RoutingClientOf().GetVXRTMeters();
    EXPECT_EQ(meters[5], 3u);
    EXPECT_EQ(meters[48 + 6], 1u);
    EXPECT_EQ(meters[48 + 2], 1u);
}

// A message to the router is traced in full under the routing-client messages' flag (or the default
// flag), with its peripheral variables when their flag asks for them; the message trace flag of the
// intake alone traces nothing of it.
TEST_F(CallEventReportTest, AMessageToTheRouterIsTracedUnderTheRoutingClientFlag) {
    GlobalInformation& info = *GetGlobalInformation();
    const bool made = info.PeekGlobalObject() == nullptr;
    if (made) info.CreateGlobalObject();
    GlobalObject& flags = *info.PeekGlobalObject();
    struct Case {
        const char* name;
        int32_t rc, dflt, vxrt, variables;
        int shown, withValue;
    } cases[] = {
        {"routing-client flag", 1, 0, 0, 0, 1, 0},
        {"with its variables", 1, 0, 0, 1, 1, 1},
        {"default flag", 0, 1, 0, 0, 1, 0},
        {"message flag alone", 0, 0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flags.SetTraceRCMessages(c.rc);
        flags.SetTraceDefault(c.dflt);
        flags.SetTraceVXRTMessages(c.vxrt);
        flags.SetTracePeriphVars(c.variables);
        std::vector<uint8_t> buffer(vxrt::kInternalBufferSize, 0);
        platform::StoreU32(buffer.data() + vxrt::kHeaderType, static_cast<uint32_t>(vxrt::CONNECT));
        platform::StoreU16(buffer.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
        std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::WrapVXRTMessage(buffer.data(), buffer.size());
        ASSERT_NE(msg, nullptr);
        msg->SetText(vxrt::connect::PV, "pv-sent-here", 4);
        const int shown = TraceCount("SendVXRTMessage: "), withValue = TraceCount("pv-sent-here");
        SendVXRTMessage(*msg);
        EXPECT_EQ(TraceCount("SendVXRTMessage: ") - shown, c.shown);
        EXPECT_EQ(TraceCount("pv-sent-here") - withValue, c.withValue);
    }
    EXPECT_EQ(types.size(), std::size(cases));
    flags.SetTraceRCMessages(0);
    flags.SetTraceDefault(0);
    flags.SetTraceVXRTMessages(0);
    flags.SetTracePeriphVars(0);
    if (made) info.DestroyGlobalObject();
}

}  // namespace call_event_report_test_local
