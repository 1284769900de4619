/*
 * Exercises the peripheral's routing service from its configuration to the router's answers, with
 * fakes in place of the links, the held invocations and the CTI side. A test sets the fake link's
 * state, drives RCService, RouteRequests or BuildNewCall directly, then reads what the fakes
 * recorded: message bodies as raw bytes, events, timers and failures. The service and the route
 * requests share one RoutingClient, so a route request succeeds once the service has been
 * configured and then activated, in that order. NEW_CALL bodies are compared byte by byte with
 * bodies written from literal offsets, so an error in the field table cannot hide behind itself.
 * No timer fires and no real time passes: tests repeat the timer call themselves and move the
 * clock by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "model/peripheral/routing/new_call_request.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/routing/route_requests.h"
#include "model/peripheral/routing/routing_client_test_support.h"
#include "platform/byte_order.h"

namespace routing_test_local {

// One message as it left the service. The body is a copy, so it outlives the message object, which
// the fakes see just as a reference during the send.
struct Sent {
    int32_t type;
    std::vector<uint8_t> body;
};

// Takes exactly the fixed-length part of the message. Bytes carried beyond GetFixedLength() would
// not show up in a comparison made with this copy.
std::vector<uint8_t> BodyOf(const vxrt::VXRTBaseMSG& msg) {
    return std::vector<uint8_t>(msg.GetBody(), msg.GetBody() + msg.GetFixedLength());
}

// The offsets at which two bodies differ (empty: equal), so that a failure names the fields.
std::vector<size_t> Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<size_t> at;
    // Runs to the longer of the two lengths, so a body that is too short or too long reports each
    // surplus offset as a difference and does not pass on a matching prefix.
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(i);
    return at;
}

// Reads four bytes with the same helper family that writes the golden bodies, and returns them
// signed so that a field set to -1 compares directly. There is no bounds check: offset + 4 must
// lie within the body, which is why tests assert a body's size or rely on its fixed length.
int32_t Word(const std::vector<uint8_t>& body, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(body.data() + offset));
}

// Plays the peripheral around the service: the plain fields are the answers it gives, the vectors
// and counters are what it was asked to do. The defaults describe a peripheral whose start request
// goes out once a routing client id is set, so a test of a refusal changes just the condition it
// is about.
class FakeLink : public RCServiceLink {
  public:
    int32_t peripheralID = 5000;
    int32_t clientType = 30;
    int32_t kqClientType = 0;
    int32_t physicalControllerID = 7;
    int32_t qtfState = 3;
    bool configureTimer = false;
    uint16_t revision = kRCRevision;
    // Milliseconds, moved by the tests themselves. This is separate from the fixed clock of the
    // routing client, so advancing it affects the active time the service measures and not the
    // client's time.
    int64_t now = 100000;
    // The answer of SendRCConfigRecord. False stands for a record that could not be encoded.
    bool recordEncodes = true;
    bool congested = false;
    std::vector<Sent> toRouter;
    std::vector<Sent> toQTF;
    std::vector<RCConfigRecord> records;
    std::vector<int32_t> scheduled;
    int cancels = 0;
    std::vector<int32_t> statusEvents;
    int maintenanceChecks = 0;
    bool tvlForm = true;
    std::vector<std::pair<int32_t, int32_t>> routeEnds;
    struct Event {
        uint32_t id;
        int32_t i1, i2;
        std::string text;
        // Lets a test compare the whole event list in one expectation, which checks order, count
        // and all four fields together.
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;

    int32_t PeripheralID() const override { return peripheralID; }
    int32_t ClientType() const override { return clientType; }
    int32_t KQClientType() const override { return kqClientType; }
    int32_t PhysicalControllerID() const override { return physicalControllerID; }
    int32_t QTFState() const override { return qtfState; }
    bool ConfigureTimerRunning() const override { return configureTimer; }
    uint16_t RCRevisionInUse() const override { return revision; }
    int64_t NowMs() const override { return now; }
    void SendToRouter(const vxrt::VXRTBaseMSG& msg) override {
        toRouter.push_back({msg.GetType(), BodyOf(msg)});
    }
    void SendVXRTToQTF(const vxrt::VXRTBaseMSG& msg) override {
        toQTF.push_back({msg.GetType(), BodyOf(msg)});
    }
    bool SendRCConfigRecord(const RCConfigRecord& record) override {
        // Recorded before the answer is given, so a record reported as not encodable still counts
        // in records.
        records.push_back(record);
        return recordEncodes;
    }
    void ScheduleStartRCTimer(int32_t seconds) override { scheduled.push_back(seconds); }
    void CancelStartRCTimer() override { ++cancels; }
    void SendKQStatusEvent(int32_t code) override { statusEvents.push_back(code); }
    void CheckMaintenanceModeCompletion() override { ++maintenanceChecks; }
    bool TVLForm() const override { return tvlForm; }
    void RaiseEvent(uint32_t id, int32_t i1, int32_t i2, const char* text) override {
        // A null text is stored as an empty string, because constructing a std::string from a null
        // pointer is undefined. Expected events therefore write "" for both cases.
        events.push_back({id, i1, i2, text ? text : ""});
    }
    bool CheckCongestion(uint16_t) override { return congested; }
    bool traceNCT = false;
    bool TraceNCT() const override { return traceNCT; }
    bool traceSimplified = false;
    bool TraceSimplified() const override { return traceSimplified; }
    void SendRouteEnd(int32_t xref, int32_t error) override { routeEnds.emplace_back(xref, error); }
};

// Holds the pending CTI requests by invoke id. A std::map keeps its nodes in place, so a pointer
// from Find stays valid while other ids are added or removed, and ends with the Remove of its own
// id. Removing an id that is not held does nothing.
class FakeInvocations : public RoutedInvocations {
  public:
    std::map<int32_t, RoutedInvocation> held;
    RoutedInvocation* Find(int32_t id) override {
        auto it = held.find(id);
        return it == held.end() ? nullptr : &it->second;
    }
    void Remove(int32_t id) override { held.erase(id); }
};

// Records what the CTI client and its QTF would be told. Each kind of answer has its own list, so
// a test can require that a label was reissued and that no digits were sent, or the other way
// round.
class FakeCti : public RoutingCtiLink {
  public:
    bool takeBack = false;
    std::vector<std::pair<int32_t, int32_t>> failures;  // invoke id, error
    std::vector<std::string> reissued;
    std::vector<std::string> dtmf;
    std::vector<std::string> confirmations;
    int callUpdates = 0;
    // Written by both ReissueWithLabel and UpdateCallFromRouter, so it holds the variables of
    // whichever came last. A request that leads to just one of the two is still covered.
    std::array<std::string, 10> lastVariables;

    void SendUniversalFailureConf(const RoutedInvocation& inv, int32_t error) override {
        failures.emplace_back(inv.qvoInvokeID, error);
    }
    void ReissueWithLabel(const RoutedInvocation&, const std::string& label,
                          const std::array<std::string, 10>& pv, const std::vector<uint8_t>&) override {
        reissued.push_back(label);
        lastVariables = pv;
    }
    void SendDTMF(const RoutedInvocation&, const std::string& digits, bool dtmfd) override {
        // The flag is folded into the text: digits 123 sent with dtmfd set are recorded as
        // "D:123", and without it as "123".
        dtmf.push_back(std::string(dtmfd ? "D:" : "") + digits);
    }
    void UpdateCallFromRouter(int32_t, int32_t, int32_t, const std::array<std::string, 10>& pv,
                              const std::vector<uint8_t>&) override {
        ++callUpdates;
        lastVariables = pv;
    }
    void ConfirmNetwork(const RoutedInvocation&, const char* name) override {
        confirmations.emplace_back(name);
    }
    bool QTFSupportsTakeBack() const override { return takeBack; }
};

// The member order is the construction order and matters. The service keeps working on link and
// client, the requests on all the others, so each must be declared after what it is given.
// Destruction runs in reverse, so the clock is taken away after the client is gone.
class RoutingTest : public ::testing::Test {
  protected:
    FakeLink link;
    routing_client_test::FixedRoutingClock clock;
    RoutingClient client;
    RCService service{link, client};
    FakeInvocations invocations;
    FakeCti cti;
    RouteRequests requests{service, link, client, invocations, cti};

    // The QTF state is 0 while the configuration is applied and 3 afterwards. With state 3 in
    // place first, applying the row would itself send a start request, and tests that count
    // messages to the router would begin at one. The configuration event is dropped for the same
    // reason.
    void Configure(int32_t rcid = 44) {
        link.qtfState = 0;
        service.ConfigureRCService(1, rcid, nullptr);
        RCTableRow row;
        row.routingClientID = rcid;
        service.ConfigureRCTables(row);
        link.qtfState = 3;
        link.events.clear();
    }
    // Clears the activation event, so a test sees just its own. The other recorders are left as
    // they are: cancels, statusEvents and maintenanceChecks already carry the activation's
    // entries.
    void Activate() {
        Configure();
        service.ActivateRCService();
        link.events.clear();
    }
};

// ---- the service

TEST_F(RoutingTest, StartRequestsRepeatEveryFourSecondsUntilRoutingIsEnabled) {
    Configure();
    // The fake records the scheduled delay and never calls back, so each further pass stands for
    // an expiry of the timer that the pass before it set.
    for (int expiry = 0; expiry < 3; ++expiry)
        service.StartRCRequestTimer();  // first call, then two expiries
    ASSERT_EQ(link.toRouter.size(), 3u);
    for (const Sent& sent : link.toRouter) {
        EXPECT_EQ(sent.type, vxrt::BEGIN_RC_REQ);
        EXPECT_EQ(Word(sent.body, 0), 44);  // RCID
        EXPECT_EQ(Word(sent.body, 4), 7);   // the KQ's physical controller id
    }
    // Every request sets the next expiry, the first one included, so three requests leave three
    // delays of 4 seconds.
    EXPECT_EQ(link.scheduled, (std::vector<int32_t>{4, 4, 4}));

    // The result tells a change from a repeat: 0 when the service became active, 1 when it already
    // was.
    EXPECT_EQ(service.ActivateRCService(), 0);
    EXPECT_TRUE(service.IsRCServiceActive());
    EXPECT_TRUE(client.IsActive());
    EXPECT_EQ(service.m_RCServiceStatus, kRCActive);
    EXPECT_EQ(link.events, (std::vector<FakeLink::Event>{{RCService::kEventRCActivated, 44, 5000, ""}}));
    EXPECT_EQ(link.statusEvents, (std::vector<int32_t>{3}));  // call-manager peripheral with its QTF active

    // The timer's late expiry sends nothing; routing enabled again cancels the timer and changes nothing.
    service.StartRCRequestTimer();
    // Taken after the first activation, so the difference below belongs to the second activation
    // alone, however many cancels came earlier.
    const int cancels = link.cancels;
    EXPECT_EQ(service.ActivateRCService(), 1);
    EXPECT_EQ(link.cancels, cancels + 1);
    // Three messages, one event and one maintenance check are the totals from before the late
    // expiry and the repeated activation. Both therefore passed without a message, an event or a
    // second check.
    EXPECT_EQ(link.toRouter.size(), 3u);
    EXPECT_EQ(link.events.size(), 1u);
    EXPECT_EQ(link.maintenanceChecks, 1);
}

// The TDM form: a client type 51 peripheral's activation raises the activation event but no KQ status
// event, and ends no maintenance mode; a second activation while active only cancels the start timer.
TEST_F(RoutingTest, TheTdmActivationSendsNoKQStatusEvent) {
    // Uses its own link, client and service because the fixture's peripheral is of type 30. The
    // routing client id is written straight into the service, which skips the configuration and
    // its event, so the activation event is the first in the list.
    FakeLink l;
    l.clientType = 51;
    l.tvlForm = false;
    RoutingClient rc;
    RCService s(l, rc);
    s.m_RCServiceRoutingClientID = 44;
    EXPECT_EQ(s.ActivateRCService(), 0);
    EXPECT_EQ(l.events, (std::vector<FakeLink::Event>{{RCService::kEventRCActivated, 44, 5000, ""}}));
    EXPECT_TRUE(l.statusEvents.empty());
    EXPECT_EQ(l.maintenanceChecks, 0);
    const int cancels = l.cancels;
    EXPECT_EQ(s.ActivateRCService(), 1);
    EXPECT_EQ(l.cancels, cancels + 1);
    EXPECT_EQ(l.events.size(), 1u);
}

// Takes a service that would send a start request and spoils one condition per row. Link, client
// and service are new for each row, so one row's setting cannot make the next one pass.
TEST_F(RoutingTest, NoStartRequestWhenTheServiceCannotStart) {
    struct Case {
        const char* what;
        // A plain function pointer suffices because the lambdas capture nothing: they reach the
        // link and the service through their parameters.
        void (*set)(FakeLink&, RCService&);
    } cases[] = {
        {"not configured", [](FakeLink&, RCService& s) { s.m_RCServiceRoutingClientID = kNoRoutingClient; }},
        {"other revision", [](FakeLink& l, RCService&) { l.revision = 0x1260; }},
        {"configuration timer", [](FakeLink& l, RCService&) { l.configureTimer = true; }},
        {"QTF not active", [](FakeLink& l, RCService&) { l.qtfState = 2; }},
        {"IVR in a simplified deployment",
         [](FakeLink& l, RCService&) {
             // Both types are needed for this case: the peripheral is of type 13 and the KQ client
             // type says that another peripheral carries its routing.
             l.kqClientType = 54;
             l.clientType = 13;
         }},
    };
    for (const Case& c : cases) {
        FakeLink fresh;
        RoutingClient rc;
        RCService s(fresh, rc);
        s.m_RCServiceRoutingClientID = 44;
        c.set(fresh, s);
        s.StartRCRequestTimer();
        EXPECT_TRUE(fresh.toRouter.empty()) << c.what;
        // Not scheduling matters as much as not sending. The refused call leaves no timer behind,
        // so a later start has to come from another call of StartRCRequestTimer.
        EXPECT_TRUE(fresh.scheduled.empty()) << c.what;
    }
}

// An IVR whose routing its call-manager peripheral carries (KQ client type 51 or 54) sends no start
// request; simplified tracing says so.
class StartRequestTraceTest : public lnq_test::LnqTest {};

TEST_F(StartRequestTraceTest, AnIVRsIgnoredStartRequestIsTracedUnderSimplifiedTracing) {
    constexpr const char* kText =
        "Peripheral::StartRCRequestTimer - !INFORM! - Ignoring RC Timer Request for IVR PID:5000";
    // The request is ignored in both passes. Just the trace depends on the flag, so the first pass
    // expects no new line and the second expects one.
    for (bool simplified : {false, true}) {
        FakeLink fresh;
        fresh.kqClientType = 51;
        fresh.clientType = 13;
        fresh.traceSimplified = simplified;
        RoutingClient rc;
        RCService s(fresh, rc);
        s.m_RCServiceRoutingClientID = 44;
        // The count is taken before the call and subtracted afterwards, so lines traced earlier
        // with the same text do not disturb the result.
        const int before = TraceCount(kText);
        s.StartRCRequestTimer();
        EXPECT_TRUE(fresh.toRouter.empty());
        EXPECT_EQ(TraceCount(kText) - before, simplified ? 1 : 0);
    }
}

// The first argument of ConfigureRCService is 3 for an update and 1 for an add. An update to no
// routing client ends an active service, while the same id in an add leaves no event at all.
TEST_F(RoutingTest, UpdateToNoRoutingClientDeactivatesAndAccumulatesActiveTime) {
    Activate();
    link.now += 2499;  // rounds to 2 seconds
    service.ConfigureRCService(3, kNoRoutingClient, nullptr);
    // The order and the ids matter. The configuration event comes first and names no client as
    // 0xFFFF. The deactivation event follows and still names 44, the client that was active,
    // although the service's own id is kNoRoutingClient by the time the call returns.
    EXPECT_EQ(link.events,
              (std::vector<FakeLink::Event>{{RCService::kEventRCConfigured, 0xFFFF, 5000, "UPDATED"},
                                            {RCService::kEventRCDeactivated, 44, 5000, ""}}));
    EXPECT_EQ(service.m_RCServiceRoutingClientID, kNoRoutingClient);
    EXPECT_FALSE(service.IsRCServiceActive());
    EXPECT_FALSE(client.IsActive());
    // Active time is added in whole seconds, rounded to the nearest: 2499 ms gives 2, and the next
    // test's 2500 ms gives 3. The activation time goes back to 0 because no active period is
    // running any more.
    EXPECT_EQ(service.m_ActiveRoutingClientTimeHalf, 2);
    EXPECT_EQ(service.m_RCServiceActivatedTime, 0);

    // An add with no routing client reports nothing.
    link.events.clear();
    service.ConfigureRCService(1, kNoRoutingClient, nullptr);
    EXPECT_TRUE(link.events.empty());
}

// The restart bit depends on two things: the client type and the QVO activation flag. Type 30 gets
// it without the flag and loses it with the flag, type 47 gets it without the flag, and type 13
// does not get it even though its flag is off.
TEST_F(RoutingTest, DeactivationMarksTheRestartBySideOnlyWithoutQvoActivation) {
    struct Case {
        int32_t clientType;
        bool qvoActivate;
        uint32_t restartBit;
        size_t toQTF;
    } cases[] = {{30, false, kRCRestartBySide, 0},
                 {30, true, 0, 0},
                 {47, false, kRCRestartBySide, 1},
                 {13, false, 0, 0}};
    for (const Case& c : cases) {
        FakeLink l;
        l.clientType = c.clientType;
        RoutingClient rc;
        RCService s(l, rc);
        s.m_RCServiceRoutingClientID = 44;
        s.m_RCServiceQVOActivate = c.qvoActivate;
        s.ActivateRCService();
        l.now += 2500;
        // 1 means this call ended the active period, 0 that there was none to end. The active time
        // is checked after both calls, so 3 seconds also shows that the second call added nothing.
        EXPECT_EQ(s.DeactivateRCService(), 1);
        EXPECT_EQ(s.DeactivateRCService(), 0);
        // Masked with the bit under test, so other status bits may be set without affecting the
        // check.
        EXPECT_EQ(s.m_RCServiceStatus & kRCRestartBySide, c.restartBit) << c.clientType;
        EXPECT_EQ(s.m_ActiveRoutingClientTimeHalf, 3);
        // A media-routing peripheral's QTF hears routing enabled, then routing disabled (reason 0).
        if (c.clientType == 47) {
            ASSERT_EQ(l.toQTF.size(), 2u);
            EXPECT_EQ(l.toQTF[0].type, vxrt::ROUTING_ENABLED_EVENT);
            EXPECT_EQ(l.toQTF[1].type, vxrt::ROUTING_DISABLED_EVENT);
            EXPECT_EQ(Word(l.toQTF[1].body, 8), 0);
        } else {
            EXPECT_TRUE(l.toQTF.empty());
        }
    }
}

// Follows one row through three outcomes: applied and passed to the QTF, refused for a foreign id,
// and applied with or without a start request. The service has to know its routing client id
// first, because the row is matched against it.
TEST_F(RoutingTest, RoutingClientRowIsAppliedSentToTheQtfOrRefused) {
    service.ConfigureRCService(1, 44, nullptr);
    // In state 1 the row goes to the QTF as a record but no start request follows. The router list
    // is still empty further down, which shows it.
    link.qtfState = 1;
    // The values differ so that each can be followed: 10 is the timeout threshold in the record,
    // 30 becomes the client's timeout limit, the 2 is the default media routing domain and "5000"
    // the default label.
    RCTableRow row{44, 10, 20, 30, 2, 1, "rc1", "cfg=1", "5000"};
    ASSERT_TRUE(service.ConfigureRCTables(row));
    ASSERT_EQ(link.records.size(), 1u);
    EXPECT_EQ(link.records[0].routingClientID, 44);
    EXPECT_EQ(link.records[0].timeoutThreshold, 10);
    EXPECT_EQ(link.records[0].defaultMediaRoutingDomain, 2);
    EXPECT_EQ(link.records[0].configString, "cfg=1");
    EXPECT_EQ(client.m_TimeoutLimit, 30);
    EXPECT_EQ(client.GetDefaultLabel(), "5000");
    EXPECT_EQ(service.m_RCServiceName, "rc1");

    // Another routing client id: refused, nothing to the QTF.
    row.routingClientID = 45;
    EXPECT_FALSE(service.ConfigureRCTables(row));
    EXPECT_EQ(link.records.size(), 1u);

    // A record that cannot be encoded is not followed by a start request.
    row.routingClientID = 44;
    // With the QTF in state 3 a row may be followed by a start request, so the encoding result is
    // now what decides. The same row is applied twice: no request after the failed record, one
    // after the record that could be encoded.
    link.qtfState = 3;
    link.recordEncodes = false;
    service.ConfigureRCTables(row);
    EXPECT_TRUE(link.toRouter.empty());
    link.recordEncodes = true;
    service.ConfigureRCTables(row);
    EXPECT_EQ(link.toRouter.size(), 1u);
}

// The row arrives together with the update and not through ConfigureRCTables. The threshold of 10
// shows that the update applied it. The status is compared as a whole, so no bit besides
// kRCConfigured may be set.
TEST_F(RoutingTest, PendingRowIsAppliedOnAnUpdateOfAnInactiveService) {
    RCTableRow pending{61, 10, 20, 30, 0, 0, "", "", ""};
    link.qtfState = 0;
    service.ConfigureRCService(3, 61, &pending);
    EXPECT_EQ(service.m_RCServiceTimeoutThreshold, 10);
    EXPECT_EQ(link.events,
              (std::vector<FakeLink::Event>{{RCService::kEventRCConfigured, 61, 5000, "UPDATED"}}));
    EXPECT_EQ(service.m_RCServiceStatus, kRCConfigured);
}

// Events follow changes and not values. The first call turns two flags on and raises an event for
// each. The second repeats the first argument and clears the second, so a single PreCallOff event
// is added.
TEST_F(RoutingTest, RoutingClientControlReportsEachChangedFlag) {
    service.SetRCControl(1, 1, 1, 0);
    service.SetRCControl(1, 0, 1, 0);
    EXPECT_EQ(link.events, (std::vector<FakeLink::Event>{{RCService::kEventNotifyPreRoutedOn, 5000, 0, ""},
                                                         {RCService::kEventNotifyPreCallOn, 5000, 0, ""},
                                                         {RCService::kEventNotifyPreCallOff, 5000, 0, ""}}));
    // The last argument is a revision that is kept or dropped: 0x1261 is stored as given, while
    // 0x1250 leaves 0. The call between the two puts the third argument back to 1, so the last
    // call makes the same change to 0 as this one with a different revision.
    service.SetRCControl(1, 0, 0, 0x1261);
    EXPECT_FALSE(service.m_RCServiceQVOActivate);
    EXPECT_EQ(service.m_RCServiceQTFRevision, 0x1261);
    service.SetRCControl(1, 0, 1, 0);
    service.SetRCControl(1, 0, 0, 0x1250);
    EXPECT_EQ(service.m_RCServiceQTFRevision, 0);
}

// Gives each source meter a value that tells where it came from, then checks all 84 words of the
// report. The client's meters start at 1000, the two QTF ranges at 500 and 600, and the
// translation route counters are 901 and 902. A wrong value in a failure thus names the meter that
// was put there.
TEST_F(RoutingTest, CallMetersCarryTheMappedWords) {
    Activate();
    for (size_t i = 0; i < client.m_VXRTmeters.size(); ++i)
        client.m_VXRTmeters[i] = static_cast<uint32_t>(1000 + i);
    client.m_TranslationRouteAborted = 901;
    client.m_TranslationRouteTimedOut = 902;
    // 344 bytes is exactly the end of the second range: 264 + 20 * 4. The first range takes bytes
    // 220 to 251.
    std::vector<uint8_t> qtf(344);
    for (size_t i = 0; i < 8; ++i)
        platform::StoreU32(qtf.data() + 220 + 4 * i, static_cast<uint32_t>(500 + i));
    for (size_t i = 0; i < 20; ++i)
        platform::StoreU32(qtf.data() + 264 + 4 * i, static_cast<uint32_t>(600 + i));
    service.SendRCCallMeters(qtf);
    ASSERT_EQ(link.toRouter.size(), 1u);
    const Sent& sent = link.toRouter[0];
    EXPECT_EQ(sent.type, vxrt::VXRT_METERS);
    ASSERT_EQ(sent.body.size(), 336u);
    // The assignments below fill all 84 words. As an example, meter 40 has the value 1040 and goes
    // to word 36, which is byte 144 of the body. Meters 34 to 39 and 55 to 62 have no word of
    // their own here, so their values must not appear.
    std::vector<int32_t> expected(84, 0);
    expected[0] = 44;
    expected[1] = 7;
    for (int i = 0; i <= 16; ++i) expected[2 + i] = 1000 + i;
    for (int i = 17; i <= 33; ++i) expected[19 + i - 17] = 1000 + i;
    for (int i = 40; i <= 53; ++i) expected[36 + i - 40] = 1000 + i;
    expected[50] = 1054;
    for (int i = 0; i < 8; ++i) expected[51 + i] = 500 + i;
    expected[59] = 901;
    expected[60] = 902;
    for (int i = 63; i <= 65; ++i) expected[61 + i - 63] = 1000 + i;
    for (int i = 0; i < 20; ++i) expected[64 + i] = 600 + i;
    for (size_t w = 0; w < 84; ++w) EXPECT_EQ(Word(sent.body, 4 * w), expected[w]) << "word " << w;
    // The meter period ends with the report.
    EXPECT_EQ(client.GetVXRTMeters()[0], 0u);
    EXPECT_EQ(client.GetTranslationRouteAborted(), 0);

    // A short QTF block leaves the words it does not hold at 0.
    service.SendRCCallMeters(std::vector<uint8_t>(230, 0xFF));
    EXPECT_EQ(Word(link.toRouter[1].body, 4 * 52), -1);
    EXPECT_EQ(Word(link.toRouter[1].body, 4 * 53), 0);
    EXPECT_EQ(Word(link.toRouter[1].body, 4 * 64), 0);
}

// ---- NEW_CALL

// Writes a NEW_CALL body by the documented offsets, independently of the codec's field table.
struct Golden {
    // Starts as zeros, so a test writes down just the fields its form is expected to set. A field
    // the builder sets without being listed in the test is then reported as a difference.
    std::vector<uint8_t> body = std::vector<uint8_t>(3488, 0);
    // These four words are not zero in a fresh body. The forms that leave them alone must still
    // show these values, so they belong to the starting point of each golden body.
    Golden() {
        I32(32, 1);     // MRDomainID
        I32(3124, -1);  // PstnTrkGrp channel
        I32(3384, -1);
        I32(3428, -1);  // QueueType
    }
    void I32(size_t at, int32_t v) { platform::StoreU32(body.data() + at, static_cast<uint32_t>(v)); }
    void I16(size_t at, int32_t v) { platform::StoreU16(body.data() + at, static_cast<uint16_t>(v)); }
    // Copies the characters without a terminator and relies on the zeros already there. The text
    // is not bounded, so it must be shorter than its field or it would run into the next one.
    void Txt(size_t at, const std::string& s) { std::memcpy(body.data() + at, s.data(), s.size()); }
};

// One request with a value in nearly every field, shared by the forms. Fields that a form must
// leave out are filled here too, which is what lets a golden body prove that they were left out.
// The form is not set: each test chooses it, and with it often the operation.
NewCallRequest SampleRequest() {
    NewCallRequest r;
    r.routingClientID = 44;
    r.physicalControllerID = 7;
    r.crossReferenceID = 0x1234;
    r.callID = 88;
    r.rtrDate = 150000;
    r.rtrCID = 3210;
    r.sequenceNumber = 3;
    r.calledParty = "5551000";
    r.callingParty = "4085550199";
    r.ced = "77";
    r.jvnCalledParty = "8001";
    r.priority = -2;
    // Has a bit above the low 15, so masking shows: unmasked it is printed as 98307, and with
    // 0x7fff as 3.
    r.deviceNumber = 0x18003;
    r.deviceType = 70;
    r.preferredAgent = 501;
    r.routeRequestValue = 9;
    r.routeRequestText = "rq";
    // The first and the last variable are set, so both ends of the array are checked: with 41
    // bytes per entry they lie at 452 and 452 + 9 * 41 = 821.
    r.pv[0] = "pv-one";
    r.pv[9] = "pv-ten";
    // Every field of the two call id sets with a value of its own whose bytes differ: a field written at
    // another offset, in another byte order or in place of its neighbour shows in the golden body.
    r.jvnCallID = {3,          0x0A0B,     {0x0C0D, 0x0E0F},        0x10111213, 0x14151617, 0x18191A1B,
                   0x00020002, 0x1C1D1E1F, {0x20212223, 0x24252627}};
    r.kqCallID = {7,          0x2829,     {0x2A2B, 0x2C2D},        0x1234, 0x30313233, 0x34353637,
                  0x38393A3B, 0x3C3D3E3F, {0x40414243, 0x44454647}};
    r.callGUID = "GUID1";
    r.pkid = "PK";
    r.locationName = "loc";
    r.sipHeader = "sip";
    r.ccaiConfigParam = "cc";
    r.origRCCallID = {7, 44, 0x99};
    r.operation = kOpConsultCall;
    r.operationFlags = kCoopDrop;
    r.operationType = kOpRona;
    return r;
}

// The new-call form for the router. The sample also carries a JVN called party, two call id sets,
// cooperation flags, location data and a SIP header. None of them is listed below, so the
// comparison fails if this form writes one.
TEST(NewCallTest, RouteNewCallFormMatchesItsGoldenBody) {
    NewCallRequest r = SampleRequest();
    r.form = NewCallForm::Route;
    r.operation = kOpClassic;
    auto msg = BuildNewCall(r);
    Golden g;
    g.I32(0, 44);
    g.I32(4, 7);
    g.I32(8, 0x1234);
    g.I32(16, 44);
    g.I32(20, 150000);
    g.I32(24, 3210);
    g.I32(28, 3);
    g.I32(36, 1);  // LegacyPreCallMsgEnabled
    g.Txt(116, "5551000");
    g.Txt(157, "4085550199");
    g.Txt(198, "77");
    g.body[239] = 1;  // MsgOrigin
    g.body[240] = 6;  // RouteDevType
    // The device number as decimal text. The request keeps its default client type here, and the
    // number is not masked.
    g.Txt(241, "98307");
    g.I32(300, -2);
    g.I32(304, 1);  // OrigType of device type 70
    g.I32(316, 1);
    g.Txt(452, "pv-one");
    g.Txt(452 + 9 * 41, "pv-ten");
    g.I32(2868, 501);
    g.I32(2872, 88);
    g.Txt(2876, "GUID1");
    g.I32(3384, 9);
    g.Txt(3388, "rq");
    g.Txt(3436, "cc");
    g.I16(3478, kOpRona);
    g.I16(3480, 7);
    g.I16(3482, 44);
    g.I32(3484, 0x99);
    EXPECT_EQ(msg->GetType(), vxrt::NEW_CALL);
    EXPECT_EQ(Differences(BodyOf(*msg), g.body), std::vector<size_t>{});
}

// The transfer form carries what the new-call form leaves out: both call id sets, the operation
// and its flags, the JVN called party and the location and SIP texts. In turn it drops the
// preferred agent and the route request value, so the word at 3384 keeps its initial -1.
TEST(NewCallTest, TdmRouteTransferFormMatchesItsGoldenBody) {
    NewCallRequest r = SampleRequest();
    r.form = NewCallForm::RouteTransfer;
    r.clientType = 13;  // an IVR peripheral: the Originator is masked with 0x7fff
    r.tvlFlavour = false;
    auto msg = BuildNewCall(r);
    Golden g;
    g.I32(0, 44);
    g.I32(4, 7);
    g.I32(8, 0x1234);
    g.I32(16, 44);
    g.I32(20, 150000);
    g.I32(24, 3210);
    g.I32(28, 3);
    // The two call id sets: PCID, RCID, the two remote words, DID, RemDID, Grp, Data, RtrData, CCID.
    const struct {
        size_t at;
        CallIdSet set;
    } sets[] = {{40, r.jvnCallID}, {76, r.kqCallID}};
    // Both sets have the same layout of 36 bytes: four 16-bit values, then seven words from offset
    // 8. The first runs from 40 to 75, the second from 76 to 111, and the operation code follows
    // at 112.
    for (const auto& [at, set] : sets) {
        g.I16(at, set.pcid);
        g.I16(at + 2, set.rcid);
        g.I16(at + 4, set.remote[0]);
        g.I16(at + 6, set.remote[1]);
        const int32_t words[] = {set.did,     set.remDid,  set.grp,    set.data,
                                 set.rtrData, set.ccid[0], set.ccid[1]};
        for (size_t i = 0; i < std::size(words); ++i) g.I32(at + 8 + 4 * i, words[i]);
    }
    g.I16(112, kOpConsultCall);
    g.I16(114, kCoopDrop);
    g.Txt(116, "5551000");
    g.Txt(157, "4085550199");
    g.Txt(198, "77");
    g.body[239] = 1;
    g.body[240] = 2;
    g.Txt(241, "3");  // 0x18003 & 0x7fff
    g.Txt(254, "8001");
    g.I32(300, -2);
    g.I32(304, 1);
    g.I32(316, 1);
    g.Txt(452, "pv-one");
    g.Txt(452 + 9 * 41, "pv-ten");
    g.I32(2872, 88);
    g.Txt(2876, "GUID1");
    g.Txt(2909, "PK");
    g.Txt(3038, "loc");
    g.Txt(3128, "sip");
    // The TDM flavour leaves CCAIConfigParam (3436), OpType (3478) and OrigRCCallID (3480) unset.
    EXPECT_EQ(Differences(BodyOf(*msg), g.body), std::vector<size_t>{});
}

// The same request as in the first golden test with the TVL flavour switched off. The difference
// between the two golden bodies is thus exactly what that flavour adds to this form.
TEST(NewCallTest, TdmRouteNewCallFormLeavesTheTvlFieldsUnset) {
    NewCallRequest r = SampleRequest();
    r.form = NewCallForm::Route;
    r.operation = kOpClassic;
    r.tvlFlavour = false;
    auto msg = BuildNewCall(r);
    Golden g;
    g.I32(0, 44);
    g.I32(4, 7);
    g.I32(8, 0x1234);
    g.I32(16, 44);
    g.I32(20, 150000);
    g.I32(24, 3210);
    g.I32(28, 3);
    g.I32(36, 1);  // LegacyPreCallMsgEnabled
    g.Txt(116, "5551000");
    g.Txt(157, "4085550199");
    g.Txt(198, "77");
    g.body[239] = 1;  // MsgOrigin
    g.body[240] = 6;  // RouteDevType
    g.Txt(241, "98307");
    g.I32(300, -2);
    g.I32(304, 1);  // OrigType of device type 70
    g.I32(316, 1);
    g.Txt(452, "pv-one");
    g.Txt(452 + 9 * 41, "pv-ten");
    g.I32(2868, 501);
    g.I32(2872, 88);
    // CallGUID (2876), CCAIConfigParam (3436), OpType (3478) and OrigRCCallID (3480..3487) stay as the
    // constructor left them.
    g.I32(3384, 9);
    g.Txt(3388, "rq");
    EXPECT_EQ(Differences(BodyOf(*msg), g.body), std::vector<size_t>{});
    // The trace has to agree with the body. A field that the flavour does not send must not be
    // printed either, which is checked for the transfer form and then for the new-call form.
    r.form = NewCallForm::RouteTransfer;
    r.operation = kOpBlindTransfer;
    EXPECT_EQ(NewCallTraceText(r).find("CCAIConfigParam"), std::string::npos) << NewCallTraceText(r);
    r.form = NewCallForm::Route;
    const std::string trace = NewCallTraceText(r);
    EXPECT_EQ(trace.find("OpType"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" ECCSize=0 PrefAG=501"), std::string::npos) << trace;
    // "PrefAG=501" is ten characters long, so this requires the line to end there, with no call
    // GUID or operation type after it.
    EXPECT_EQ(trace.substr(trace.size() - 10), "PrefAG=501") << trace;
}

TEST(NewCallTest, CtiFormsTakeTheirFixedValuesAndBoundTheirTexts) {
    NewCallRequest r = SampleRequest();
    r.form = NewCallForm::CTI;
    r.uui = "user data";
    // Twenty characters more than the field holds. The called party sits at 116 and the calling
    // party at 157, so there is room for 40 characters and the terminator.
    r.calledParty = std::string(60, '9');
    auto msg = BuildNewCall(r);
    const std::vector<uint8_t> body = BodyOf(*msg);
    // The sample has a router call key of 150000 and 3210 and sequence number 3. This form
    // replaces them with -1, -1 and 1, so the values must not come from the request.
    EXPECT_EQ(Word(body, 20), -1);
    EXPECT_EQ(Word(body, 24), -1);
    EXPECT_EQ(Word(body, 28), 1);
    EXPECT_EQ(Word(body, 36), 0);
    EXPECT_EQ(body[240], 6);
    EXPECT_EQ(body[241], 0);  // no Originator
    EXPECT_EQ(Word(body, 304), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + 320)), "user data");
    EXPECT_EQ(Word(body, 2868), 0);
    EXPECT_EQ(Word(body, 3384), -1);
    EXPECT_EQ(body[2876], 0);
    EXPECT_EQ(platform::LoadU16(body.data() + 3478), 0);
    EXPECT_EQ(Word(body, 3484), 0);
    // 40 characters and a NUL; the next field untouched by the overflow.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + 116)), std::string(40, '9'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + 157)), "4085550199");

    // The same request with just the form changed. It now keeps the router date of the request and
    // takes route device type 2, the operation and the JVN called party.
    r.form = NewCallForm::CTITransfer;
    const std::vector<uint8_t> transfer = BodyOf(*BuildNewCall(r));
    EXPECT_EQ(Word(transfer, 20), 150000);
    EXPECT_EQ(transfer[240], 2);
    EXPECT_EQ(platform::LoadU16(transfer.data() + 112), kOpConsultCall);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(transfer.data() + 254)), "8001");
    EXPECT_EQ(transfer[2909], 0);  // no location parameters in the CTI forms
}

// Unknown codes yield a text and not an empty name, and the one for operations includes the
// number, so a trace line stays readable for a code without a name.
TEST(NewCallTest, NamesOfOperationsAndCooperationFlags) {
    EXPECT_EQ(OperationCodeName(5), "CONSULT_RONA");
    EXPECT_EQ(OperationCodeName(3), "INVALID OPCODE <3>");
    EXPECT_EQ(CoopFlagName(0), "COOP_NONE");
    EXPECT_EQ(CoopFlagName(3), "COOP_DROP");
    EXPECT_EQ(CoopFlagName(2), "INVALID_COOP_FLAG");
    CallIdSet set;
    // The Data word is judged by its two halves and both have to qualify. A low half of 1 fails
    // with a high half of 2, a high half of 1 fails with a low half of 2, and 3 with 2 passes.
    set.data = 0x00020001;
    EXPECT_FALSE(NetworkSupportsConsult(set));
    set.data = 0x00010002;
    EXPECT_FALSE(NetworkSupportsConsult(set));
    set.data = 0x00030002;
    EXPECT_TRUE(NetworkSupportsConsult(set));
}

// ---- route requests of the QTF

TEST_F(RoutingTest, QtfRouteRequestChoosesItsForm) {
    // Two codes leave in each message and can differ: the operation code says what is asked of the
    // router, the operation type what the request was. The third row shows it: a consultation (2)
    // the network cannot take leaves with code 0 and type 2. For alerting calls the type comes
    // from the consult type, not from the requested operation.
    struct Case {
        uint16_t requested;
        bool validKey;
        int32_t nctData;
        bool alerting;
        int32_t consultType;
        uint8_t routeDevType;
        uint16_t opCode;
        uint16_t opType;
    } cases[] = {
        {0, false, 0, false, 0, 6, 0, 0},             // classic new call
        {0, true, 0, false, 0, 2, 1, 0},              // a call with a router call key: blind transfer
        {2, false, 0x00010002, false, 0, 6, 0, 2},    // consult without network support: classic
        {2, false, 0x00020002, false, 0, 2, 2, 2},    // consult with network support
        {1, true, 0, true, 2, 2, 1, kOpConsultRona},  // alerting consult call
        {1, true, 0, true, 0, 2, 1, kOpRona},         // alerting
        {3, true, 0x00020002, false, 0, 6, 0, 3},     // operation 3: new-call form
    };
    Activate();
    int32_t xref = 100;
    for (const Case& c : cases) {
        link.toRouter.clear();
        RouteRequestInput input;
        input.request = SampleRequest();
        // A new id for each row, because the client keeps the routed calls of the earlier rows and
        // refuses an id it already holds.
        input.request.crossReferenceID = ++xref;
        input.request.jvnCallID.data = c.nctData;
        input.requestedOperation = c.requested;
        input.validRouterCallKey = c.validKey;
        input.alerting = c.alerting;
        input.consultType = c.consultType;
        ASSERT_TRUE(requests.RequestRoutingServices(input)) << c.requested;
        ASSERT_EQ(link.toRouter.size(), 1u);
        const std::vector<uint8_t>& body = link.toRouter[0].body;
        EXPECT_EQ(Word(body, 8), xref);
        EXPECT_EQ(body[240], c.routeDevType) << "case " << xref;
        EXPECT_EQ(platform::LoadU16(body.data() + 112), c.opCode) << "case " << xref;
        EXPECT_EQ(platform::LoadU16(body.data() + 3478), c.opType) << "case " << xref;
        // The sample holds a router date in every row. Without a valid router call key it must not
        // be passed on, so the word is -1.
        EXPECT_EQ(Word(body, 20), c.validKey ? 150000 : -1) << "case " << xref;
    }
}

// A consultation the network cannot take leaves as a classic new call; with NCT tracing on, the change is
// traced, for a QTF's route request and for a CTI client's alike.
class RoutingTraceTest : public lnq_test::LnqTest {
  protected:
    FakeLink link;
    routing_client_test::FixedRoutingClock clock;
    RoutingClient client;
    RCService service{link, client};
    FakeInvocations invocations;
    FakeCti cti;
    RouteRequests requests{service, link, client, invocations, cti};

    void SetUp() override {
        // The override replaces the base version, so it has to be called explicitly, and before
        // the service does anything that could be traced.
        LnqTest::SetUp();
        // State 0 during the configuration and 3 before the activation, as in Configure of the
        // other fixture.
        link.qtfState = 0;
        service.ConfigureRCService(1, 44, nullptr);
        RCTableRow row;
        row.routingClientID = 44;
        service.ConfigureRCTables(row);
        link.qtfState = 3;
        service.ActivateRCService();
    }
};

TEST_F(RoutingTraceTest, ConsultWithoutNetworkSupportIsTracedWhenNCTTracingIsOn) {
    constexpr const char* kText = "NCT not supported : RC_OP_CONSULT_CALL turned to RC_OP_CLASSIC";
    struct Case {
        bool traceNCT;
        int32_t nctData;  // network capability of the request
        int expected;
    } cases[] = {
        {true, 0x00010002, 1},   // no network consult: traced
        {false, 0x00010002, 0},  // tracing off: silent
        {true, 0x00020002, 0},   // the network takes the consult: nothing to say
    };
    int32_t xref = 300;
    for (const Case& c : cases) {
        link.traceNCT = c.traceNCT;
        const int before = TraceCount(kText);
        RouteRequestInput input;
        input.request = SampleRequest();
        input.request.crossReferenceID = ++xref;
        input.request.jvnCallID.data = c.nctData;
        input.requestedOperation = kOpConsultCall;
        ASSERT_TRUE(requests.RequestRoutingServices(input));
        EXPECT_EQ(TraceCount(kText) - before, c.expected) << "QTF case " << xref;

        // A CTI request is looked up by its invoke id and fails without a held invocation, so one
        // is entered first. Adding the row's cross-reference id makes the invoke id differ per
        // row.
        invocations.held[0x70 + xref] = {0x70 + xref, 3, kCstaConsultationCall, 88};
        // Hides the fixture's FakeCti of the same name inside this loop. The route requests hold
        // the fixture's object and go on using it.
        CTIRouteInput cti;
        cti.request = SampleRequest();
        cti.request.jvnCallID.data = c.nctData;
        cti.requestType = kCstaConsultationCall;
        cti.qvoInvokeID = 0x70 + xref;
        cti.requestedOperation = kOpConsultCall;
        // A fresh starting count, so the line the QTF request may just have traced is not counted
        // for the CTI request.
        const int beforeCTI = TraceCount(kText);
        ASSERT_TRUE(requests.CTIRouteRequest(cti));
        EXPECT_EQ(TraceCount(kText) - beforeCTI, c.expected) << "CTI case " << xref;
    }
}

TEST_F(RoutingTest, QtfRouteRequestRefusedOrCongestedSendsNoNewCall) {
    RouteRequestInput input;
    input.request = SampleRequest();
    // Inactive routing client: route end with 1008.
    EXPECT_FALSE(requests.RequestRoutingServices(input));
    EXPECT_EQ(link.routeEnds, (std::vector<std::pair<int32_t, int32_t>>{{0x1234, 1008}}));
    Activate();
    EXPECT_TRUE(requests.RequestRoutingServices(input));
    // The same cross-reference id again: refused.
    EXPECT_FALSE(requests.RequestRoutingServices(input));
    // One route end from the inactive client and one from the repeated id. The accepted request
    // between them adds none.
    EXPECT_EQ(link.routeEnds.size(), 2u);
    input.request.crossReferenceID = 0x1235;
    link.congested = true;
    EXPECT_FALSE(requests.RequestRoutingServices(input));
    // Just the accepted request reached the router: the repeated id and the congested request sent
    // nothing. Congestion gets a new id here, so the refusal cannot be due to a duplicate.
    EXPECT_EQ(link.toRouter.size(), 1u);
}

// ---- CTI route requests and the router's answers

TEST_F(RoutingTest, CtiRouteRequestFailuresReachTheClientAsUniversalFailures) {
    CTIRouteInput input;
    input.request = SampleRequest();
    input.requestType = kCstaConsultationCall;
    input.qvoInvokeID = 0x70;
    EXPECT_FALSE(requests.CTIRouteRequest(input));  // no invocation: error 0
    invocations.held[0x70] = {0x70, 3, kCstaConsultationCall, 88};
    EXPECT_FALSE(requests.CTIRouteRequest(input));  // service inactive: 1008, invocation removed
    EXPECT_TRUE(invocations.held.empty());
    Activate();
    // The next CTI cross-reference id already held.
    ASSERT_NE(client.AddRoutedCall(static_cast<int32_t>(0xC1000001u), nullptr, 1, true), nullptr);
    // Entered again because the failure before removed it. Without it the request would end with
    // error 0 and not reach the id check.
    invocations.held[0x70] = {0x70, 3, kCstaConsultationCall, 88};
    EXPECT_FALSE(requests.CTIRouteRequest(input));
    EXPECT_EQ(cti.failures, (std::vector<std::pair<int32_t, int32_t>>{{0x70, 0}, {0x70, 1008}, {0x70, 17}}));
    EXPECT_TRUE(link.toRouter.empty());
}

TEST_F(RoutingTest, CtiRouteRequestSendsTheCtiForms) {
    Activate();
    struct Case {
        int32_t requestType;
        uint16_t requested;
        int32_t nctData;
        uint8_t routeDevType;
        uint16_t opCode;
    } cases[] = {{kCstaConsultationCall, 2, 0x00020002, 2, 2},
                 {kCstaConsultationCall, 2, 0x00010001, 6, 0},
                 {kCstaTransferCall, 1, 0, 2, 1},
                 {kCstaMakeCall, 0, 0, 6, 0}};
    int32_t invoke = 0x100;
    for (const Case& c : cases) {
        link.toRouter.clear();
        ++invoke;
        invocations.held[invoke] = {invoke, 3, c.requestType, 88};
        CTIRouteInput input;
        input.request = SampleRequest();
        input.request.jvnCallID.data = c.nctData;
        input.qvoInvokeID = invoke;
        input.requestType = c.requestType;
        input.requestedOperation = c.requested;
        ASSERT_TRUE(requests.CTIRouteRequest(input));
        ASSERT_EQ(link.toRouter.size(), 1u);
        const std::vector<uint8_t>& body = link.toRouter[0].body;
        // CTI requests get an id of their own: the sample's 0x1234 is replaced by one whose top
        // byte is 0xC1. The rest counts up per request, so just the top byte is compared.
        EXPECT_EQ(static_cast<uint32_t>(Word(body, 8)) & 0xFF000000u, 0xC1000000u);
        EXPECT_EQ(body[240], c.routeDevType) << c.requestType;
        EXPECT_EQ(platform::LoadU16(body.data() + 112), c.opCode) << c.requestType;
        EXPECT_EQ(Word(body, 2872), 88);
    }
    EXPECT_TRUE(cti.failures.empty());
}

// A CTI transfer form of a request that carries a call's network data: its KQ call id takes the node's
// physical controller id, the routing client id and the CTI cross-reference id the request is registered
// under (its Data word), by which the router's later messages about the dialogue find it.
TEST_F(RoutingTest, CtiTransferFormsKQCallIDCarriesTheCrossReferenceID) {
    Activate();
    invocations.held[0x180] = {0x180, 3, kCstaTransferCall, 88};
    CTIRouteInput input;
    input.request = SampleRequest();
    input.request.kqCallID.did = 88;
    // Tells the request that the KQ call id stands for a real call. The sample's set is filled
    // with other values, so most of the words checked below can be right just by being replaced.
    input.networkData = true;
    input.qvoInvokeID = 0x180;
    input.requestType = kCstaTransferCall;
    input.requestedOperation = kOpBlindTransfer;
    ASSERT_TRUE(requests.CTIRouteRequest(input));
    ASSERT_EQ(link.toRouter.size(), 1u);
    const std::vector<uint8_t>& body = link.toRouter[0].body;
    EXPECT_EQ(platform::LoadU16(body.data() + 76), static_cast<uint16_t>(link.physicalControllerID));
    EXPECT_EQ(platform::LoadU16(body.data() + 78), static_cast<uint16_t>(Word(body, 0)));  // RCID
    // The DID is the call's own and is kept, while the words around it are overwritten. The
    // offsets are those of the set at 76: DID at 8, Grp at 16, Data at 20.
    EXPECT_EQ(Word(body, 76 + 8), 88);
    EXPECT_EQ(Word(body, 76 + 16), Word(body, 0));
    EXPECT_EQ(Word(body, 76 + 20), Word(body, 8));  // the CTI cross-reference id
}

// Builds the router's answer with one label, in position 0, and one variable in position 2. The
// date differs by one from the sample request's 150000, so finding 150001 in an invocation shows
// that it was taken from the answer. The caller owns the message.
std::unique_ptr<vxrt::VXRTMSGConnect> MakeConnect(int32_t error, int32_t labelType,
                                                  const std::string& label) {
    auto connect = std::make_unique<vxrt::VXRTMSGConnect>();
    connect->SetInt(vxrt::connect::ErrorCode, error);
    connect->SetInt(vxrt::connect::LabelType, labelType, 0);
    connect->SetText(vxrt::connect::Label, label, 0);
    connect->SetInt(vxrt::connect::RtrDate, 150001);
    connect->SetInt(vxrt::connect::RtrCID, 77);
    connect->SetText(vxrt::connect::PV, "routed", 2);
    return connect;
}

TEST_F(RoutingTest, RouterConnectAnswersTheCtiRequest) {
    // The request type, the router's error, the label type and the label's text decide together. A
    // router error is reported as 1000 plus its value, 5 giving 1005, and leaves the call alone.
    // Label types 3, 4 and 5 fail with 31, 33 and 34. A consultation or transfer updates the call
    // even then, a make call does not.
    struct Case {
        int32_t requestType;
        int32_t error;
        int32_t labelType;
        const char* label;
        bool takeBack;
        int result;
        const char* reissued;  // null: none
        const char* dtmf;      // null: none
        int callUpdates;
    } cases[] = {
        {kCstaConsultationCall, 0, 0, "6001", false, 0, "6001", nullptr, 1},
        {kCstaConsultationCall, 5, 0, "6001", false, 1005, nullptr, nullptr, 0},
        {kCstaConsultationCall, 0, 4, "6001", false, 33, nullptr, nullptr, 1},  // fails, the call updated
        {kCstaTransferCall, 0, 5, "6001", false, 34, nullptr, nullptr, 1},
        {kCstaMakeCall, 0, 3, "6001", false, 31, nullptr, nullptr, 0},
        {kCstaConsultationCall, 0, 1, "dtmfd123", false, 0, nullptr, "D:123", 1},
        {kCstaTransferCall, 0, 2, "DTMF45", false, 0, nullptr, "45", 1},
        {kCstaTransferCall, 0, 2, "DTMF45", true, 0, "DTMF45", nullptr, 1},
        {kCstaMakeCall, 0, 0, "DTMF45", false, 0, "DTMF45", nullptr, 0},
    };
    int32_t invoke = 0x200;
    for (const Case& c : cases) {
        // New fakes and a new RouteRequests for each row, so that the lists hold the answers to
        // one request. The fixture's service is never activated here: answering a pending request
        // does not depend on it.
        FakeCti answers;
        answers.takeBack = c.takeBack;
        FakeInvocations held;
        RouteRequests route(service, link, client, held, answers);
        ++invoke;
        held.held[invoke] = {invoke, 3, c.requestType, 88};
        auto connect = MakeConnect(c.error, c.labelType, c.label);
        EXPECT_EQ(route.CTIRouteResponse(*connect, invoke), c.result) << c.label << " " << c.labelType;
        EXPECT_EQ(answers.reissued,
                  c.reissued ? std::vector<std::string>{c.reissued} : std::vector<std::string>{});
        EXPECT_EQ(answers.dtmf, c.dtmf ? std::vector<std::string>{c.dtmf} : std::vector<std::string>{});
        EXPECT_EQ(answers.callUpdates, c.callUpdates) << c.label << " " << c.labelType;
        if (c.result != 0) {
            EXPECT_EQ(answers.failures, (std::vector<std::pair<int32_t, int32_t>>{{invoke, c.result}}));
            // A failure ends the request, so its invocation must be gone. A later answer for the
            // same invoke id would then find nothing.
            EXPECT_TRUE(held.held.empty());
        } else {
            EXPECT_TRUE(answers.failures.empty());
            ASSERT_EQ(held.held.size(), 1u);  // pending until the QTF confirms
            EXPECT_EQ(held.held[invoke].rtrDate, 150001);
            // In the make call row no call update takes place, so the variables can just have come
            // with the reissued label. In the digit rows it is the reverse.
            EXPECT_EQ(answers.lastVariables[2], "routed");
        }
    }
    // An invoke id that is not held gives the character code 'F' as the result, which sets it
    // apart from 0 and from the error numbers.
    EXPECT_EQ(requests.CTIRouteResponse(*MakeConnect(0, 0, "1"), 0x999), 'F');
}

TEST_F(RoutingTest, RouterFailuresAndNetworkConfirmations) {
    invocations.held[1] = {1, 3, kCstaConsultationCall, 88};
    // The router's error is moved up by 1000, so 12 becomes 1012. The result is the same whether
    // or not an invocation was found, so it does not tell the caller that a failure was sent.
    EXPECT_EQ(requests.FailCTIRouteRequest(12, 1), 1012);
    EXPECT_EQ(requests.FailCTIRouteRequest(12, 1), 1012);  // no invocation left: nothing more sent
    EXPECT_EQ(cti.failures, (std::vector<std::pair<int32_t, int32_t>>{{1, 1012}}));

    invocations.held[2] = {2, 3, kCstaConsultationCall, 88};
    invocations.held[3] = {3, 3, kCstaTransferCall, 88};
    invocations.held[4] = {4, 3, kCstaTransferCall, 88};
    invocations.held[5] = {5, 3, kCstaMakeCall, 88};
    EXPECT_EQ(requests.ConfirmNetworkConsult(0, 2), 0);
    EXPECT_EQ(requests.ConfirmNetworkTransfer(0, 3), 0);
    // The result is the router's error as it came, 9, while the failure sent to the client carries
    // 1009. Unlike FailCTIRouteRequest, the caller gets the number without the 1000.
    EXPECT_EQ(requests.ConfirmNetworkTransfer(9, 4), 9);
    EXPECT_EQ(requests.ConfirmNetworkTransfer(0, 5), 0);  // another type: left alone
    EXPECT_EQ(requests.ConfirmNetworkTransfer(0, 6), 'F');
    EXPECT_EQ(cti.confirmations, (std::vector<std::string>{"CSTAConsultationCallConfEvent(NETWORK-CONSULT)",
                                                           "CSTATransferCallConfEvent(NETWORK)"}));
    EXPECT_EQ(cti.failures.back(), (std::pair<int32_t, int32_t>{4, 1009}));
    // Invocation 5 is the one left. Those confirmed (2 and 3) and those failed (1 and 4) were
    // removed, and the make call stays because a transfer confirmation does not apply to it.
    EXPECT_EQ(invocations.held.size(), 1u);
}

}  // namespace routing_test_local

namespace routing_test_local {

TEST(NewCallTraceTest, TraceLinesOfTheForms) {
    NewCallRequest r = SampleRequest();
    r.form = NewCallForm::Route;
    r.operation = kOpClassic;
    r.dnis = "800";
    // The line shows what the form sends and not what the request holds. The sample has
    // cooperation flags, a JVN called party and both call id sets, yet they print as COOP_NONE,
    // empty and N/A. The cross-reference id is decimal: 0x1234 is 4660.
    EXPECT_EQ(
        NewCallTraceText(r),
        "KWV_NEW_CALL_REQ: PID=7 RCID=44 CID=88 XRefID=4660 DN=5551000 ANI=4085550199 CED=77 RouteDevType=6 "
        "Orig=98307 Pri=-2 RtrCallKey=(150000-3210) Seq#=3 Op=CLASSIC OpFlags=COOP_NONE JVNCalledParty#= "
        "JVNCallID={N/A} KQCallID={N/A} RouteData=(DevNum=98307 DevType=70 DNIS=800) ECCSize=0 PrefAG=501 "
        "CallGUID=GUID1 CCAIConfigParam=cc, OpType=RONA OrigRCCallID={PCID=7,RCID=44,DID=0x99}");
    r.form = NewCallForm::CTITransfer;
    r.operation = kOpConsultCall;
    // Here the call id sets are printed, with mixed number bases: DID, RemDID and CCID in hex, the
    // others in decimal. So 0x0A0B appears as RCID=2571 and Data 0x00020002 as 131074. The
    // originator stays empty, as it does in the body.
    EXPECT_EQ(
        NewCallTraceText(r),
        "CTI_KWV_NEW_CALL_REQ(TRANSFER): PID=7 RCID=44 CID=88 XRefID=4660 DN=5551000 ANI=4085550199 CED=77 "
        "RouteDevType=2 Orig= Pri=-2 RCK=(150000-3210) Seq#=3 ECCSize=0 Op=CONSULT OpFlags=COOP_DROP "
        "JVNCalledParty#=8001 JVNCallID={PCID=3,RCID=2571,Remote=3085,3599,DID=0x10111213,RemDID=0x14151617,"
        "Grp=404298267,Data=131074,RtrData=471670303,CCID=x20212223/x24252627} KQCallID={PCID=7,RCID=10281,"
        "Remote=10795,11309,DID=0x1234,RemDID=0x30313233,Grp=875902519,Data=943274555,RtrData=1010646591,"
        "CCID=x40414243/x44454647}");
    // The call variables have a line of their own that starts with the same form name and ids, so
    // the two lines can be matched. Empty variables are printed too, which keeps the numbering
    // visible.
    EXPECT_EQ(NewCallVariablesTraceText(r),
              "CTI_KWV_NEW_CALL_REQ(TRANSFER): PID=7 RCID=44 CID=88 XRefID=4660 PV1=pv-one PV2= PV3= PV4= "
              "PV5= PV6= "
              "PV7= PV8= PV9= PV10=pv-ten");
}

// The route form ends with the originating routing-client call id as the short call id printer shows it:
// none for a PCID of 0, the halves signed and the DID in hex otherwise.
TEST(NewCallTraceTest, TheOriginatingCallIdIsAShortCallId) {
    NewCallRequest r = SampleRequest();
    r.form = NewCallForm::Route;
    // The first row has a routing client id and a DID, yet prints as N/A: the PCID alone decides.
    // The second shows that a DID of -1 is printed as its unsigned bits.
    const std::pair<ShortCallIdSet, const char*> cases[] = {
        {{0, 44, 0x99}, "OpType=RONA OrigRCCallID={N/A}"},
        {{-2, 3, -1}, "OpType=RONA OrigRCCallID={PCID=-2,RCID=3,DID=0xffffffff}"},
        {{5000, -32768, 0x7FFFFFFF}, "OpType=RONA OrigRCCallID={PCID=5000,RCID=-32768,DID=0x7fffffff}"}};
    for (const auto& [id, ending] : cases) {
        r.origRCCallID = id;
        const std::string text = NewCallTraceText(r);
        const std::string tail(ending);
        // Guards the subtraction in the next line: with a text shorter than the expected ending,
        // the unsigned difference would wrap and substr would throw.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
}

}  // namespace routing_test_local

namespace routing_test_local {

// ECC bindata that cannot be loaded: the NEW_CALL still goes, without any of those bytes.
TEST(NewCallTest, UnloadableECCIsLeftOutWhole) {
    // The field takes the 2000 bytes from 868 to 2867. 2001 bytes are one too many, while 16 bytes
    // would fit and are refused for their content.
    for (size_t size : {size_t{2001}, size_t{16}}) {
        NewCallRequest r = SampleRequest();
        r.ecc.assign(size, 0xEE);  // too long, or not a valid image
        auto msg = BuildNewCall(r);
        const std::vector<uint8_t> body = BodyOf(*msg);
        EXPECT_EQ(Word(body, 864), 0) << size;
        // Neither a cut-off copy nor a partial one may remain. The filler byte 0xEE makes a single
        // leaked byte countable, and the length at 864 must be 0 so that a reader expects none.
        EXPECT_EQ(std::count(body.begin() + 868, body.begin() + 2868, 0xEE), 0) << size;
        // The call id that follows the block is still in place, so leaving out the ECC neither
        // moved nor stopped the rest of the message.
        EXPECT_EQ(Word(body, 2872), 88) << size;
    }
}

}  // namespace routing_test_local
