// The fixture of the routing client's tests on a live peripheral: peripheral 5000 (an IVR, client type 13)
// with routing client 44, its QTF active on handle 11, the wire forms the router would receive recorded,
// and the helpers that play the QTF's route request and the router's CONNECT.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/third_party/tp_services.h"
#include "events/third_party/tp_invocations.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "platform/byte_order.h"
#include "routing/peripheral_routing.h"
#include "routing/route_answers.h"
#include "transport/xrb/xrb_message.h"

namespace routing_test_fixture {

struct Wire {
    int32_t type;
    std::vector<uint8_t> bytes;
};

// The CTI clients' requests as the control block keeps them, reached as the program reaches them, for one
// test. The block made its map with itself: the map's kind is installed wherever the map is linked, so
// nothing is installed here but the road to it, given back with the object (InstallTPServices installs
// its road once per process, and a fixture's tear-down would leave later tests without it).
class ControlBlockInvocations : public TPInvocationMap {
  public:
    explicit ControlBlockInvocations(QVOCtrlBlock& block) : m_Block(block) { SetTPInvocationMap(this); }
    ~ControlBlockInvocations() override { Uninstall(); }
    void Uninstall() { SetTPInvocationMap(nullptr); }
    TPServices* Services() const { return m_Block.GetTPServices(); }
    TPInvocation* FindInvocationByQVOInvokeID(int32_t invokeID) override {
        return Services() != nullptr ? Services()->FindInvocationByQVOInvokeID(invokeID) : nullptr;
    }
    void RemoveInvocation(int32_t invokeID) override {
        if (Services() != nullptr) Services()->RemoveInvocation(invokeID);
    }

  private:
    QVOCtrlBlock& m_Block;
};

// The internal form of a wire message of the router.
inline std::vector<uint8_t> Decode(const std::vector<uint8_t>& wire) {
    std::vector<uint8_t> internal(vxrt::kInternalBufferSize, 0);
    platform::StoreU16(internal.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
    EXPECT_TRUE(vxrt::DecodeWZUMsg(wire.data(), wire.size(), internal.data(), internal.size()));
    return internal;
}

// Peripheral 5000 (an IVR) with routing client 44, its QTF active on handle 11.
class RoutingTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        InstallPeripheralRouting();
        SetVXRTRouterSink([this](int32_t type, const std::vector<uint8_t>& wire) {
            router.push_back({type, wire});
        });
        env.settings.PhysicalControllerID = 7;
        block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        ASSERT_NO_FATAL_FAILURE(MakePeripheral(13));
    }
    // Peripheral 5000 of the client type, with routing client 44 and its QTF active (replaces the one made).
    void MakePeripheral(int32_t clientType) {
        peripheral.reset();
        peripheral = std::make_unique<Peripheral>(5000, "PR1", clientType);
        peripheral->GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = 44;
        peripheral->ConfigureRCService(row);
        peripheral->SetStateValue(3);
    }
    void TearDown() override {
        SetVXRTRouterSink(nullptr);
        peripheral.reset();
        block.reset();
        ForgetAllRoutings();
        PeripheralFixture::TearDown();
    }
    PeripheralRouting& Routing() { return RoutingOf(*peripheral); }
    size_t Count(int32_t type) const {
        size_t n = 0;
        for (const Wire& w : router) n += w.type == type ? 1 : 0;
        return n;
    }
    void EnableRouting() {
        vxrt::VXRTMSGBeginRCResp enabled;
        enabled.SetRoutingClientAndPeripheralID(44, 7);
        enabled.SetInt(vxrt::begin_rc_resp::State, 1);
        Routing().RouterMessage(enabled);
    }
    // The QTF's route request: register request 3, cross-reference xref, routing device "8005550100".
    void RouteRequest(int32_t xref, const std::string& calling = "4085550111",
                      const std::string& route = "8005550100", const uint8_t* area2 = nullptr) {
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = xref;
        event.currentRoute = route;
        event.callingDevice = calling;
        event.routedCallID = 12;
        event.priority = 1;
        WriteRouteRequestEvent(image, event);
        InitPrivateData(image.Area2());
        Routing().RouteRequest(image, area2 != nullptr ? area2 : image.Area2());
    }
    void Connect(int32_t did, const std::string& label, int32_t labelType, int32_t error) {
        vxrt::VXRTMSGConnect connect;
        connect.SetRoutingClientAndPeripheralID(44, 7);
        connect.SetDialogID(did, 0);
        connect.SetInt(vxrt::connect::ErrorCode, error);
        connect.SetInt(vxrt::connect::RtrDate, 150001);
        connect.SetInt(vxrt::connect::RtrCID, 77);
        connect.SetInt(vxrt::connect::LabelType, labelType, 0);
        connect.SetText(vxrt::connect::Label, label, 0);
        connect.SetText(vxrt::connect::PV, "pv-one", 0);
        Routing().RouterMessage(connect);
    }
    // The CSTA images the QTF received (QTF_CSTA_EVENT bodies).
    std::vector<std::vector<uint8_t>> CstaToQtf() const {
        std::vector<std::vector<uint8_t>> out;
        for (const peripheral_test::SentMessage& m : sink.sent)
            if (m.type == qtf_requests::QTF_CSTA_EVENT) out.push_back(m.body);
        return out;
    }

    std::unique_ptr<QTFCtrlBlock> block;
    std::unique_ptr<Peripheral> peripheral;
    std::vector<Wire> router;
};

// A router message as the class-136 intake receives it: the 8-byte sub-header, then the wire form.
inline void Receive(const vxrt::VXRTBaseMSG& msg, int32_t vtime = -1) {
    std::vector<uint8_t> body(8 + vxrt::kInternalBufferSize, 0);
    body[2] = 1;
    const size_t length = vxrt::EncodeWZUMsg(msg, body.data() + 8, body.size() - 8);
    ASSERT_GT(length, 0u);
    XrbHeader header;
    header.vtime = vtime;
    header.messageClass = 136;
    header.messageType = static_cast<uint8_t>(msg.GetType());
    header.bodyLength = static_cast<uint16_t>(8 + length);
    ProcessVXRTMsgs(header, body.data());
}

}  // namespace routing_test_fixture
