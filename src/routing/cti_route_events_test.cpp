#include "routing/cti_route_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_test_fixture.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "routing/peripheral_routing.h"

namespace cti_route_events_test_local {

using config_rows_test::Row;
using cti_test::CtiTest;
using cti_test::kCtiHandle;

// What the route interface of the peripherals was handed.
struct Recorded : CtiRouteInterface {
    int32_t registerAnswer = 0;
    std::vector<std::string> calls;
    std::vector<uint8_t> selectRecord;
    int32_t PermissibleForApplicationControl(Peripheral& p, const std::string& dn, uint32_t value) override {
        calls.push_back("register " + std::to_string(p.GetPeripheralID()) + " " + dn + " " +
                        std::to_string(value));
        return registerAnswer;
    }
    CtiRoutedConnection RoutedConnection(Peripheral&, int32_t callID) override { return {callID, "5001", 1}; }
    void ProcessRouteSelect(Peripheral& p, int32_t xref, int32_t callID,
                            std::span<const uint8_t> record) override {
        calls.push_back("select " + std::to_string(p.GetPeripheralID()) + " " + std::to_string(xref) + " " +
                        std::to_string(callID));
        selectRecord.assign(record.begin(), record.end());
    }
    void ProcessRouteEnd(Peripheral& p, int32_t xref, int32_t callID, int32_t status) override {
        calls.push_back("end " + std::to_string(p.GetPeripheralID()) + " " + std::to_string(xref) + " " +
                        std::to_string(callID) + " " + std::to_string(status));
    }
};

// A call-manager peripheral 5000 and an IVR peripheral 5001 on a simplified KQ (client type 51), CTI
// server 1.
class CtiRouteEventsTest : public CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        SetQtfLinkEnvironment(&env);
        // The routing objects of the peripherals go with them.
        InstallPeripheralRouting();
        RemovePeripheralMaker();
        RegisterPeripheralMaker([](int32_t id, const char* name, int32_t clientType) -> PeripheralBase* {
            return new Peripheral(id, name, clientType);
        });
        manager = dynamic_cast<Peripheral*>(block->AddPeripheral(5000, "PR1", 51));
        ivr = dynamic_cast<Peripheral*>(block->AddPeripheral(5001, "PR2", 13));
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(ivr, nullptr);
        info->SetClientType(51);
        cti = MakeBlock();
        SetCtiRouteInterface(&recorded);
    }
    void TearDown() override {
        SetCtiRouteInterface(nullptr);
        CtiTest::TearDown();
        SetPeripheralRoutingServices(nullptr);
        SetQtfLinkEnvironment(nullptr);
    }
    void Deliver(uint8_t type, const Row& row) {
        XrbHeader header;
        header.messageClass = 17;
        header.messageType = type;
        header.source = kCtiHandle;
        header.bodyLength = static_cast<uint16_t>(row.bytes.size());
        const uint8_t* body = row.bytes.data();
        if (type == kHBFORouteRegisterEvent) {
            cti_route_events::ProcessHBFORouteRegisterEvent(*cti, header, body, row.bytes.size());
        } else if (type == kHBFORouteSelectEventType) {
            cti_route_events::ProcessHBFORouteSelectEvent(*cti, header, body, row.bytes.size());
        } else {
            cti_route_events::ProcessHBFORouteEndEvent(*cti, header, body, row.bytes.size());
        }
    }
    // A route request of `peripheral` pending in its routing client (call 12), offered to applications or
    // not.
    static void Pending(Peripheral& peripheral, int32_t xref, bool offered) {
        RoutingClient& client = RoutingOf(peripheral).Client();
        RoutedCallObj* routed = client.AddRoutedCall(xref, nullptr, 12, true);
        ASSERT_NE(routed, nullptr);
        if (offered) routed->SetCTICrossReferenceID(xref);
    }
    bool Traced(const std::string& text) const {
        for (const std::string& t : traces)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    peripheral_test::TestEnvironment env;
    Recorded recorded;
    Peripheral* manager = nullptr;
    Peripheral* ivr = nullptr;
    CTICtrlBlock* cti = nullptr;
};

// The register of a dialed number is answered with the route interface's cause, or 6 for a peripheral that
// is not there (an IVR served through its call manager counts as not there); the answer is {CTI number,
// invoke id, 0, u16 cause, u16 0}.
TEST_F(CtiRouteEventsTest, RouteRegisterIsAnsweredWithTheCause) {
    struct Case {
        int32_t pid;
        int32_t answer;  // of the route interface
        int32_t cause;
        const char* call;  // what the route interface was asked, "" for nothing
    };
    for (const Case& c : {Case{5000, 0, 0, "register 5000 5550 7"}, Case{5000, 5, 5, "register 5000 5550 7"},
                          Case{7777, 0, 6, ""}, Case{5001, 0, 6, ""}}) {
        recorded.calls.clear();
        sent.clear();
        recorded.registerAnswer = c.answer;
        // CTI number, invoke id, a word not read, the peripheral, u16 value 7, u16 not read, the dialed
        // number.
        Deliver(kHBFORouteRegisterEvent,
                Row().I32(1).I32(0x51).I32(-1).I32(c.pid).U16(7).U16(0xFFFF).Str("5550"));
        EXPECT_EQ(recorded.calls,
                  std::string(c.call).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
            << c.pid;
        ASSERT_EQ(sent.size(), 1u) << c.pid;
        EXPECT_EQ(sent[0].handle, kCtiHandle);
        EXPECT_EQ(sent[0].type, kHBFORouteRegisterReply);
        EXPECT_EQ(sent[0].words, (std::vector<int32_t>{1, 0x51, 0, c.cause})) << c.pid;
    }
}

// A register cut short, or whose dialed number runs past the body, is traced and dropped: no answer.
TEST_F(CtiRouteEventsTest, MalformedRegisterIsDropped) {
    const Row whole = Row().I32(1).I32(0x51).I32(0).I32(5000).U16(1).U16(0).Str("5550");
    for (size_t cut : {size_t{0}, size_t{4}, size_t{21}, whole.bytes.size() - 5}) {
        Row part = whole;
        part.bytes.resize(cut);
        Deliver(kHBFORouteRegisterEvent, part);
    }
    Row overlong = Row().I32(1).I32(0x51).I32(0).I32(5000).U16(1).U16(0).U16(400);
    Deliver(kHBFORouteRegisterEvent, overlong);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(recorded.calls.empty());
    EXPECT_TRUE(Traced("HBFO_ROUTE_REGISTER_EVENT of 21 bytes is shorter than its 22 bytes: dropped"));
    EXPECT_TRUE(Traced("with a dialed number of 400 characters"));
}

// Answers find only requests that were offered to applications; a route select for one that is no longer
// pending is answered with a route end of status 78; a route end for one that is not pending does nothing.
TEST_F(CtiRouteEventsTest, AnswersFindOnlyRequestsOfferedToApplications) {
    Pending(*manager, 77, true);
    Pending(*manager, 78, false);  // waits for the router
    Pending(*ivr, 79, true);       // an IVR served through its call manager takes no route events

    Deliver(kHBFORouteSelectEventType, Row().I32(1).I32(0x61).I32(77).I32(1).I32(30));
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"select 5000 77 12"}));
    // The route interface reads the select from the invoke id on.
    EXPECT_EQ(recorded.selectRecord, (Row().I32(0x61).I32(77).I32(1).I32(30).bytes));
    EXPECT_TRUE(sent.empty());

    for (int32_t xref : {78, 79}) {
        recorded.calls.clear();
        sent.clear();
        Deliver(kHBFORouteSelectEventType, Row().I32(1).I32(0x62).I32(xref));
        EXPECT_TRUE(recorded.calls.empty()) << xref;
        ASSERT_EQ(sent.size(), 1u) << xref;
        EXPECT_EQ(sent[0].type, kHBFORouteEndEventType);
        ASSERT_EQ(sent[0].words.size(), 4u);
        EXPECT_EQ(sent[0].words[0], 1);
        EXPECT_EQ(sent[0].words[2], xref);
        EXPECT_EQ(sent[0].words[3], 78);
    }

    // Route end: the u16 status reaches the route interface; none pending: nothing.
    recorded.calls.clear();
    sent.clear();
    Deliver(kHBFORouteEndEventType, Row().I32(1).I32(0x63).I32(77).U16(1008).U16(0xFFFF));
    Deliver(kHBFORouteEndEventType, Row().I32(1).I32(0x64).I32(78).U16(1008).U16(0));
    Deliver(kHBFORouteEndEventType, Row().I32(1).I32(0x65).I32(77));  // cut short
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"end 5000 77 12 1008"}));
    EXPECT_TRUE(sent.empty());
}

}  // namespace cti_route_events_test_local
