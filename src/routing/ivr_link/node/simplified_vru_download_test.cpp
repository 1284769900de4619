#include "routing/ivr_link/node/simplified_vru_download.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/qtf_config/qtf_config_entries.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "messages/central/vxrt/vxrt_layout.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/node/call_manager_install.h"
#include "routing/ivr_link/rc_start_halt.h"
#include "routing/peripheral_routing.h"
#include "routing/route_interface/call_model_route_calls.h"
#include "routing/route_interface/route_interface_install.h"

namespace simplified_vru_download_test_local {

using namespace peripheral_test;

struct CallManager : Peripheral {
    CallManager(int32_t id, int32_t routingClientID) : Peripheral(id, "PR1", 51) {
        m_RCServiceRoutingClientID = routingClientID;
    }
};

// Each source writes one trunk entry that names the kind and the source peripheral, so the order of kinds and
// call managers shows in the messages.
ConfigKindSource Marker(int32_t kind) {
    return [kind](Peripheral& of, ConfigKindWriter& writer) {
        return writer.Append(qtf_config::TrunkEntry{kind, of.GetPeripheralID(), -1});
    };
}

class SimplifiedVRUDownloadTest : public PeripheralFixture {
  protected:
    // (kind, entry count, first entry's first two words) of every configuration message.
    struct Seen {
        int32_t pid, kind, count, word0, word1;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> Download(Peripheral& ivr) {
        sink.sent.clear();
        RoutingClientConfig own;
        own.m_RCServiceTimeoutThreshold = 30;
        own.m_RCServiceCFGString = "ivr";
        EXPECT_TRUE(ConfigureSimplifiedVRU(ivr, sink, own, Marker));
        std::vector<Seen> seen;
        for (const SentMessage& m : sink.sent) {
            const int32_t count = m.Word(12);
            seen.push_back(
                {m.Word(0), m.Word(8), count, count > 0 ? m.Word(16) : 0, count > 0 ? m.Word(20) : 0});
        }
        return seen;
    }
    IVRLinks links;
};

TEST_F(SimplifiedVRUDownloadTest, AnUnlinkedIVRGetsTheControllerKindsAndTheEndOnly) {
    Peripheral ivr(5001, "SIMPLIFIED_WBXR_VRU", 13);
    EXPECT_EQ(Download(ivr),
              (std::vector<Seen>{{5001, 17, 1, 17, 5001}, {5001, 22, 1, 22, 5001}, {5001, 0, 0, 0, 0}}));
}

TEST_F(SimplifiedVRUDownloadTest, EachCallManagerGivesItsTablesAndOnlyTheFirstRoutingClientIsAnnounced) {
    Peripheral ivr(5001, "SIMPLIFIED_WBXR_VRU", 13);
    CallManager first(5000, 12);
    CallManager second(5002, 14);
    links.Link(first, ivr);
    links.Link(second, ivr);
    const std::vector<Seen> seen = Download(ivr);
    const std::vector<Seen> expected = {{5001, 17, 1, 17, 5001},
                                        {5001, 22, 1, 22, 5001},
                                        // the first call manager: services (none configured), trunk groups,
                                        // trunks, kind 7, DNs, targets, monitors
                                        {5001, 6, 0, 0, 0},
                                        {5001, 9, 1, 9, 5000},
                                        {5001, 4, 1, 4, 5000},
                                        {5001, 7, 1, 12, 30},
                                        {5001, 10, 1, 10, 5000},
                                        {5001, 8, 1, 8, 5000},
                                        {5001, 11, 1, 11, 5000},
                                        // the second: no second kind 7
                                        {5001, 6, 0, 0, 0},
                                        {5001, 9, 1, 9, 5002},
                                        {5001, 4, 1, 4, 5002},
                                        {5001, 10, 1, 10, 5002},
                                        {5001, 8, 1, 8, 5002},
                                        {5001, 11, 1, 11, 5002},
                                        {5001, 0, 0, 0, 0}};
    EXPECT_EQ(seen, expected);
}

// Each call manager done is traced only under the simplified trace of a node of KQ client type 51 or 52.
TEST_F(SimplifiedVRUDownloadTest, EachCallManagerDoneIsTracedUnderTheSimplifiedTraceOnly) {
    GlobalInformation* info = GetGlobalInformation();
    info->CreateGlobalObject();
    const int32_t kqType = info->GetClientType();
    Peripheral ivr(5001, "SIMPLIFIED_WBXR_VRU", 13);
    CallManager cm(5002, 14);
    links.Link(cm, ivr);
    const std::string done = "ConfigureSimplifiedVRU(IVRPID=5001): CONFIGURED WLK PID=5002";
    const struct {
        int32_t kqType;
        int32_t traceSimplified;
        int written;
    } cases[] = {{51, 0, 0}, {51, 1, 1}, {52, 1, 1}, {54, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "KQ " << c.kqType << " flag " << c.traceSimplified);
        info->SetClientType(c.kqType);
        info->PeekGlobalObject()->SetTraceSimplified(c.traceSimplified);
        const int before = TraceCount(done);
        Download(ivr);
        EXPECT_EQ(TraceCount(done) - before, c.written);
    }
    info->SetClientType(kqType);
    info->DestroyGlobalObject();
}

TEST_F(SimplifiedVRUDownloadTest, ACallManagerWithoutRoutingClientLeavesKind7ToTheNext) {
    Peripheral ivr(5001, "SIMPLIFIED_WBXR_VRU", 13);
    CallManager without(5000, 0xFFFF);
    CallManager with(5002, 14);
    links.Link(without, ivr);
    links.Link(with, ivr);
    int kind7 = 0;
    for (const Seen& s : Download(ivr)) {
        if (s.kind == 7) {
            ++kind7;
            EXPECT_EQ(s.word0, 14);
        }
    }
    EXPECT_EQ(kind7, 1);
}

TEST_F(SimplifiedVRUDownloadTest, AFailedEntryEndsTheDownloadWithoutEndMessage) {
    Peripheral ivr(5001, "SIMPLIFIED_WBXR_VRU", 13);
    CallManager cm(5000, 12);
    links.Link(cm, ivr);
    RoutingClientConfig own;
    auto failing = [](int32_t kind) -> ConfigKindSource {
        if (kind != 10) return Marker(kind);
        return [](Peripheral&, ConfigKindWriter&) { return false; };
    };
    sink.sent.clear();
    EXPECT_FALSE(ConfigureSimplifiedVRU(ivr, sink, own, failing));
    ASSERT_FALSE(sink.sent.empty());
    EXPECT_EQ(sink.sent.back().Word(8), 7);  // nothing after the kind before the failure
    EXPECT_TRUE(
        Traced("Peripheral::ConfigureSimplifiedVRU - DialedNumberConfigEntry VString encoding failed!"));
}

}  // namespace simplified_vru_download_test_local

namespace simplified_vru_download_test_local {

// The routing-client state of the call managers, as the routing services report it.
struct ActiveServices : PeripheralRoutingServices {
    std::set<const Peripheral*> active;
    bool IsRCServiceActive(Peripheral& p) override { return active.count(&p) != 0; }
};

class RCStartHaltTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        SetPeripheralRoutingServices(&routing);
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        ivr = std::make_unique<Peripheral>(5001, "SIMPLIFIED_WBXR_VRU", 13);
        ASSERT_TRUE(ivr->SetQTFCtrlBlock(qtf.get()));
        ivr->GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
    }
    void TearDown() override {
        ivr.reset();
        qtf.reset();
        // The IVR went without the routing services installed: its routing must not outlive it (a later
        // peripheral 5001 made at the same address would take it, with its destroyed routing client).
        ForgetAllRoutings();
        SetPeripheralRoutingServices(&services);
        PeripheralFixture::TearDown();
    }
    // The VXRT messages sent to the IVR's QTF: {VXRT type, State word of a BEGIN_RC_RESP}.
    std::vector<std::pair<int32_t, int32_t>> Relayed() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const SentMessage& m : sink.sent) {
            if (m.type == qtf_requests::QTF_VXRT_MESSAGE) out.emplace_back(m.Word(4), m.Word(12 + 8));
        }
        return out;
    }
    ActiveServices routing;
    std::unique_ptr<QTFCtrlBlock> qtf;
    std::unique_ptr<Peripheral> ivr;
    IVRLinks links;
};

TEST_F(RCStartHaltTest, TheIVRsStartIsAnsweredFromItsCallManagers) {
    CallManager inactive(5000, 12);
    CallManager active(5002, 14);
    // No call manager: inactive; inactive ones only: inactive, and the IVR's service stays inactive.
    EXPECT_EQ(ProcessVXRTBeginRCReqFromIVR(*ivr, 12, 7, 1000), kRCStateInactive);
    links.Link(inactive, *ivr);
    EXPECT_EQ(ProcessVXRTBeginRCReqFromIVR(*ivr, 12, 7, 1000), kRCStateInactive);
    EXPECT_FALSE(RoutingOf(*ivr).Service().IsRCServiceActive());
    links.Link(active, *ivr);
    routing.active.insert(&active);
    EXPECT_EQ(ProcessVXRTBeginRCReqFromIVR(*ivr, 12, 7, 1000), kRCStateActive);
    EXPECT_TRUE(RoutingOf(*ivr).Service().IsRCServiceActive());
    EXPECT_EQ(RoutingOf(*ivr).Service().m_RCServiceActivatedTime, 1000);
    EXPECT_TRUE(RoutingOf(*ivr).Client().IsActive());
    const auto answers = Relayed();
    EXPECT_EQ(answers, (std::vector<std::pair<int32_t, int32_t>>{{vxrt::BEGIN_RC_RESP, kRCStateInactive},
                                                                 {vxrt::BEGIN_RC_RESP, kRCStateInactive},
                                                                 {vxrt::BEGIN_RC_RESP, kRCStateActive}}));
    EXPECT_TRUE(Traced("NO Agent Peripheral Sending VXRTMSGBeginRCResp State:RC_STATE_INACTIVE"));
    EXPECT_TRUE(Traced("Sending VXRTMSGBeginRCResp PID=7 State=RC_STATE_ACTIVE"));

    sink.sent.clear();
    EXPECT_EQ(ProcessVXRTHaltRCReqToIVR(active, 14, 7), 1);
    ASSERT_EQ(Relayed().size(), 1u);
    EXPECT_EQ(Relayed()[0].first, vxrt::HALT_RC_REQ);
}

// The running node's route interface of a peripheral: its ids, no CTI server, answers to its QTF.
TEST_F(RCStartHaltTest, TheNodesRouteInterfaceAnswersThroughThePeripheralsQTF) {
    CallModelRouteCalls noCalls(*ivr);
    HBFOContext context = MakeHBFOContext(*ivr, noCalls);
    EXPECT_EQ(context.peripheralID, 5001);
    EXPECT_FALSE(context.rcServiceActive);
    EXPECT_TRUE(context.ctiClients().empty());
    sink.sent.clear();
    ASSERT_NE(context.client.AddRoutedCall(77, nullptr, 9, true), nullptr);
    ProcessHBFORouteEndEvent(context, 77, 9, 31);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].type, qtf_requests::QTF_CSTA_EVENT);
    EXPECT_EQ(context.client.GetNumRoutesPending(), 0);
    HBFORouteSelect select;
    select.label = "7001";
    ProcessHBFORouteSelectEvent(context, 78, 9, select);
    EXPECT_EQ(sink.sent.size(), 2u);
}

// A call manager's routing-client row reaches its IVRs whose service is inactive: one kind-7 entry each,
// with the call manager's routing client id, once the IVR's QTF is past QTF_NULL.
TEST_F(RCStartHaltTest, ARoutingClientRowReachesTheInactiveIVRs) {
    CallManager cm(5000, 12);
    links.Link(cm, *ivr);
    RCTableRow row;
    row.timeoutThreshold = 20;
    row.configString = "cfg";
    sink.sent.clear();
    EXPECT_EQ(ConfigureSimplifiedVRURCService(cm, row, 12), 0);  // QTF_NULL: kept for the download
    EXPECT_EQ(RoutingOf(*ivr).Service().m_RCServiceTimeoutThreshold, 20);
    ivr->SetStateValue(3);
    EXPECT_EQ(ConfigureSimplifiedVRURCService(cm, row, 12), 1);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].Word(0), 5001);
    EXPECT_EQ(sink.sent[0].Word(8), 7);
    EXPECT_EQ(sink.sent[0].Word(16), 12);
    // Without the simplified trace of a linked node the entry sent is not traced.
    EXPECT_FALSE(Traced("ConfigureSimplifiedVRURCService(IVRPID=5001): CONFIGURED WLK RC=12"));
    RoutingOf(*ivr).Service().m_RCServiceStatus |= 0x1;  // active: left alone
    EXPECT_EQ(ConfigureSimplifiedVRURCService(cm, row, 12), 0);
}

// The call end finds an IVR's call managers through the links: the first one while linked, none after.
TEST_F(RCStartHaltTest, TheCallEndFindsTheIVRsFirstCallManager) {
    InstallIVRCallManagers();
    CallManager first(5000, 12);
    CallManager second(5002, 14);
    EXPECT_EQ(GetIVRCallManagers().FirstCallManager(*ivr), nullptr);
    links.Link(second, *ivr);
    links.Link(first, *ivr);
    EXPECT_EQ(GetIVRCallManagers().FirstCallManager(*ivr), &second);
    links.Unlink(second, 0);
    EXPECT_EQ(GetIVRCallManagers().FirstCallManager(*ivr), &first);
    links.Unlink(first, 0);
    EXPECT_EQ(GetIVRCallManagers().FirstCallManager(*ivr), nullptr);
    SetIVRCallManagers(nullptr);
}

}  // namespace simplified_vru_download_test_local
