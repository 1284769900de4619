/*
 * Checks a peripheral and its timers against a clock the tests move by hand, with the calls made
 * by expiring timers recorded in a log. The first tests cover timer dispatch and restart, the
 * configuration row, call rejection and correlation ids on peripherals that live on the stack. The
 * transfer tests share one path: register the timer service and a heap peripheral, give it
 * recognisable state, build the records and their checksum, destroy the model, receive the
 * records, then compare the members and the recomputed checksum. The records have to be built
 * before anything is torn down, and the global object list is where the received peripheral is
 * found again.
 */
#include "model/peripheral/peripheral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_config_record.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "model/peripheral/calls/test_call.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/peripheral_timer.h"

namespace peripheral_test_local {

using namespace peripheral_test;

// The timer writes its name into a buffer of the caller's, with the size passed along; returning a
// std::string copies the text before the local buffer goes.
std::string NameOf(Timer* timer) {
    char name[128];
    timer->WriteName(name, sizeof name);
    return name;
}

// Walks the global object list and compares class names by content, not by pointer. The tests use
// the count to prove that timers go with their peripheral and that a received model brings exactly
// its own set.
int CountObjectsOf(const char* className) {
    int count = 0;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (std::string(object->GetClassName()) == className) ++count;
    }
    return count;
}

// Adds the switch from the sending to the receiving side to the common fixture, so that a transfer
// test states just what it sets and what it expects back.
class PeripheralTest : public PeripheralFixture {
  protected:
    // The peripheral goes with its timers, and the records rebuild the model as a standby side receives it:
    // the rebuilt peripheral, or none when the records are refused.
    static Peripheral* ReceiveInsteadOf(Peripheral* peripheral, const transfer_test::StateRecords& records) {
        // The peripheral is emptied while it is still whole, and destroyed after that; this is the
        // step that ends calls still filed with it. The caller's pointer, and any reference into
        // the peripheral, is dead from here on.
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        // The timer service is part of the records as well, so the local one goes before they are
        // received.
        DeleteTimers();
        // A result other than 1 means the records were refused; null is returned and the caller's
        // ASSERT_NE stops the test before it uses the pointer.
        if (transfer_test::ReceiveStateRecords(records) != 1) return nullptr;
        Peripheral* standby = nullptr;
        ObjectList* all = GetObjectList();
        for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
            // The received peripheral is a new object at an address nobody here knows, so it is
            // looked up by class name. With several in the list the last would win; these tests
            // transfer one.
            if (std::string(object->GetClassName()) == "Peripheral")
                standby = static_cast<Peripheral*>(object);
        }
        return standby;
    }
};

// One row for each kind from 1 to 21. Name and dispatch are independent: kinds 9, 15, 16 and 21
// print as Unknown and still call their operation, while kind 18 has a name and calls nothing.
TEST_F(PeripheralTest, TimerNamesAndExpiryDispatchByKind) {
    struct Case {
        int32_t kind;
        const char* name;
        const char* operation;   // what the expiry calls; null: nothing
        uint32_t restartPeriod;  // 0: stays stopped
    };
    // Kinds 12 and 19 take their restart period from these two settings. The values 5 and 7 differ
    // from the 3 s and 1 s of the other restarting kinds, so a period taken from the wrong place
    // shows in the row.
    env.settings.RTAgentDataFlushTimeout = 5;
    env.settings.AgentAttributeSGATimeout = 7;
    const Case cases[] = {
        {1, "StartPDTimer", "StartPDRequestTimer(0)", 0},
        {2, "StartRCTimer", "StartRCRequestTimer", 0},
        {3, "AgentGroupRTTimer", "SendSkillGroupRTDeltas", 3},
        {4, "TrunkGroupRTTimer", "SendTrunkGroupRTDeltas", 3},
        {5, "ServiceRTTimer", "SendServiceRTDeltas", 3},
        {6, "RouteRTTimer", "SendRouteRTDeltas", 3},
        {7, "InactiveTimer", "InactiveTimeout", 0},
        {8, "FlushTerminationCallDetail", "FlushTerminationCallDetail", 0},
        {9, "Unknown", "ActivatePDService(1)", 0},
        {10, "PeripheralRTTimer", "SendPeripheralRTTables", 3},
        {11, "TrunkStateTimer", "UpdateTrunkGroupStates", 1},
        {12, "AgentStateRT", "FlushAgentStates", 5},
        {13, "FlushAgentLogout", "FlushAgentLogoutRecords", 0},
        {14, "FlushAgentSGLogout", "FlushAgentSkillGroupLogoutRecords", 0},
        {15, "Unknown", "FlushAgentStateTraceRecords", 0},
        {16, "Unknown", "FlushAgentEventDetailRecords", 0},
        {17, "QTFDLYHalfHour", "DelayedHalfHour", 0},
        {18, "QTFIntervalTimer", nullptr, 0},
        {19, "AgentAttributeSGATimer", "ProcessQueuedAgentAttributeSGAssignment", 7},
        {20, "QexSnapshotTimer", "ProcessQexSnapshot", 0},
        {21, "Unknown", "MonitorMediaLoginRequests", 1},
    };
    Peripheral peripheral(5000, "PR1", 30);
    peripheral.GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();  // its own runs stay out of the log
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A separate timer of the kind, not the peripheral's own, so that kinds 7 and 9, which the
        // constructor does not create, can be run the same way.
        PeripheralTimer timer(&peripheral, c.kind);
        EXPECT_EQ(NameOf(&timer), std::string("PeripheralTimer(5000) - ") + c.name);
        services.log.clear();
        timer.StartSeconds(1);
        Tick(env.now + kSecond);
        // The whole log is compared, so a second call or a call of another operation fails the
        // row, and a kind without an operation must leave the log empty.
        EXPECT_EQ(services.log,
                  c.operation ? std::vector<std::string>{c.operation} : std::vector<std::string>{});
        EXPECT_EQ(timer.IsPending(), c.restartPeriod != 0 ? 1 : 0);
        EXPECT_EQ(timer.IsScheduled() != 0, c.restartPeriod != 0);
        if (c.restartPeriod != 0) {
            // Restarted on the next whole multiple of the period.
            EXPECT_EQ(timer.GetTimeScheduled() % (c.restartPeriod * kSecond), 0u);
            // Together with the next check this pins the restart to one slot: strictly after the
            // present time and no more than a period away. An expiry exactly on a boundary
            // therefore goes to the following one, not to the same instant.
            EXPECT_GT(timer.GetTimeScheduled(), env.now);
            EXPECT_LE(timer.GetTimeScheduled(), env.now + c.restartPeriod * kSecond);
        }
        // Stops the kinds that restarted themselves before the timer leaves its scope and the next
        // row moves the clock on.
        timer.Cancel();
    }
    // Any other kind is unknown: its expiry raises the event with the kind and does nothing.
    PeripheralTimer stray(&peripheral, 22);
    EXPECT_EQ(NameOf(&stray), "PeripheralTimer(5000) - Unknown");
    services.log.clear();
    stray.Execute();
    EXPECT_TRUE(services.log.empty());
}

TEST_F(PeripheralTest, RealTimeRestartLandsOnTheNextThreeSecondBoundary) {
    Peripheral peripheral(5000, "PR1", 30);
    PeripheralTimer* timer = peripheral.GetTimer(PeripheralTimer::kAgentGroupRT);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->IsScheduled(), 0);
    timer->StartSeconds(1);
    // The expiry is handled at 10:00:01.2. Adding the period to that would give 10:00:04.2; the
    // restart takes the next multiple of 3 s instead, 10:00:03, so a late expiry does not shift
    // the later ones.
    Tick(timer_test::At(10, 0, 1) + 2 * kSecond / 10);  // 10:00:01.2
    EXPECT_EQ(timer->GetTimeScheduled(), timer_test::At(10, 0, 3));
    EXPECT_EQ(timer->IsPending(), 1);
    // Cancelling a timer that is not scheduled only clears the pending mark.
    PeripheralTimer* idle = peripheral.GetTimer(PeripheralTimer::kFlushAgentLogout);
    idle->Cancel();
    EXPECT_EQ(idle->IsPending(), 0);
    EXPECT_EQ(idle->IsScheduled(), 0);
    // The snapshot timer runs again with the same period while there is more to send.
    services.moreSnapshot = true;
    // The trigger schedules the snapshot timer itself. While the services report more to send, the
    // expiry one second later schedules it again; once they report nothing more, the next expiry
    // leaves it stopped.
    peripheral.TriggerQexSnapshot("req-1");
    PeripheralTimer* snapshot = peripheral.GetTimer(PeripheralTimer::kQexSnapshot);
    Tick(env.now + 1 * kSecond);
    EXPECT_EQ(snapshot->IsScheduled(), 1);
    services.moreSnapshot = false;
    Tick(env.now + 1 * kSecond);
    EXPECT_EQ(snapshot->IsScheduled(), 0);
}

TEST_F(PeripheralTest, ConstructorCreatesItsTimersAndTheFactoryNone) {
    {
        Peripheral peripheral(5000, "PR1", 30);
        // Kinds 7 and 9 are created on demand, so the constructor leaves 21 - 2 = 19 timers, the
        // number counted below and again after a transfer.
        for (int32_t kind = 1; kind <= 21; ++kind) {
            SCOPED_TRACE(kind);
            EXPECT_EQ(peripheral.GetTimer(kind) != nullptr, kind != 7 && kind != 9);
        }
        // The media login request timer is the one found running right after construction, which
        // is why other tests cancel it before they look at the log.
        EXPECT_EQ(peripheral.GetTimer(21)->IsScheduled(), 1);
        EXPECT_EQ(peripheral.GetTimer(21)->IsPending(), 1);
        EXPECT_EQ(peripheral.GetTimer(3)->IsScheduled(), 0);
        EXPECT_EQ(peripheral.GetStateInitTime(), env.now + 10 * kSecond);
        EXPECT_EQ(peripheral.GetState(), QTF_NULL);
        EXPECT_EQ(CountObjectsOf("PeripheralTimer"), 19);
    }
    // The timers belong to the peripheral: leaving the scope destroys it and no timer stays behind
    // in the object list.
    EXPECT_EQ(CountObjectsOf("PeripheralTimer"), 0);
    // The default constructor makes the blank object with ID -1 and no timers. A received
    // peripheral gets its timers from the records, so timers created here would come on top of
    // those.
    Peripheral empty;
    EXPECT_EQ(empty.GetPeripheralID(), -1);
    for (int32_t kind = 1; kind <= 21; ++kind) EXPECT_EQ(empty.GetTimer(kind), nullptr);
}

// The letters after the switch fill the map from bit 12 upwards: Y or y sets the bit, N or n
// leaves it clear, and the first other character ends the map. YNY gives bits 12 and 14, that is
// 0x5000.
TEST_F(PeripheralTest, CTIVariableMapParsing) {
    struct Case {
        const char* text;
        int32_t map;
        const char* stored;
        bool malformed;
    };
    // The stored text is the input with the switch and its letters cut out and the spaces on both
    // sides kept, hence the double space in the first row. A switch without an equals sign counts
    // as malformed: the map is 0 and the text stays whole.
    const Case cases[] = {
        {"word /CTI = YNY word2", (1 << 12) | (1 << 14), "word  word2", false},
        {"-CTI=nnY", 1 << 14, "", false},
        {"/CTI=yX rest", 1 << 12, "X rest", false},
        {"no map here", 0, "no map here", false},
        {"/cti=Y", 0, "/cti=Y", false},  // case as written
        {"a /CTI Y", 0, "a /CTI Y", true},
        {"a /CTI", 0, "a /CTI", true},
        // At most 20 letters: bits 12 to 31; the rest stays in the text.
        {"/CTI=YYYYYYYYYYYYYYYYYYYYYY", static_cast<int32_t>(0xFFFFF000u), "YY", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string stored, letters;
        bool malformed = false;
        EXPECT_EQ(Peripheral::ParseCTIVariableMap(c.text, &stored, &letters, &malformed), c.map);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(malformed, c.malformed);
    }
}

TEST_F(PeripheralTest, SetConfigurationTakesTheRowAndTheMap) {
    Peripheral peripheral(5000, "PR1", 30);
    config_rows_kq::PeripheralConfigRecord row;
    row.Operation = 1;
    // In this field 0xFFFF says that the row names no PD service, and the operation then decides
    // what happens: an addition (1) is ignored, an update (3) deactivates the service.
    row.PDServicePeripheralID = 0xFFFF;
    row.ClientType = 13;
    peripheral.SetConfiguration(row);
    EXPECT_EQ(peripheral.GetClientType(), 30);  // an addition without PD service changes nothing
    row.PDServicePeripheralID = 12;
    row.VRUType = 10;
    // N falls on bit 12 and Y on bit 13, so the map expected below is 1 << 13 and the text left
    // over is x and y with both spaces between them.
    row.PDServiceVariableConfig = "x /CTI=NY y";
    row.PDServiceCFGString = "cfg";
    peripheral.SetConfiguration(row);
    EXPECT_EQ(peripheral.GetClientType(), 13);
    EXPECT_EQ(peripheral.GetVRUType(), 10);
    EXPECT_EQ(peripheral.GetCTIVariableMap(), 1 << 13);
    EXPECT_EQ(peripheral.GetPDServiceVariableConfig(), "x  y");
    EXPECT_EQ(peripheral.GetPDServiceCFGString(), "cfg");
    // A malformed map does not leave the previous one in force: the bit set by the row before is
    // cleared to 0 and the event tells of the bad text.
    row.PDServiceVariableConfig = "/CTI Y";
    peripheral.SetConfiguration(row);
    EXPECT_EQ(peripheral.GetCTIVariableMap(), 0);
    EXPECT_EQ(events.back(), Peripheral::kEventBadCTIMap);
    // An update without PD service deactivates it and takes nothing else.
    row.Operation = 3;
    row.PDServicePeripheralID = 0xFFFF;
    row.ClientType = 30;
    peripheral.SetConfiguration(row);
    EXPECT_EQ(peripheral.GetClientType(), 13);
    EXPECT_EQ(services.log.back(), "DeactivatePDService");
}

TEST_F(PeripheralTest, CongestionRejectsEvenlyAndOnlyEligibleRequests) {
    Peripheral peripheral(5000, "PR1", 30);
    peripheral.SetCallRejectionPercentage(2, 30);
    // The expected 4, 7 and 10 are what a running sum of 30 per request gives when reaching 100
    // rejects and takes 100 off: 30, 60, 90, 120 rejects the fourth and leaves 20; 50, 80, 110 the
    // seventh and leaves 10; 40, 70, 100 the tenth.
    std::vector<int> rejected;
    for (int i = 1; i <= 10; ++i) {
        if (peripheral.CheckCongestion(true, true, false, 0, 1)) rejected.push_back(i);
    }
    EXPECT_EQ(rejected, (std::vector<int>{4, 7, 10}));
    struct Case {
        bool on, hasCall, consultation;
        int32_t exempt, operation;
    };
    // Each row differs in one value from the eligible request (true, true, false, 0, 1): checking
    // off, no call, a consultation, an exemption, and operations 2 and 3.
    const Case notEligible[] = {{false, true, false, 0, 1}, {true, false, false, 0, 1},
                                {true, true, true, 0, 1},   {true, true, false, 1, 1},
                                {true, true, false, 0, 2},  {true, true, false, 0, 3}};
    // At 100 percent an eligible request is rejected at once, so a false below can come only from
    // the eligibility rules. The eligible request after the loop confirms that the percentage is
    // in force.
    peripheral.SetCallRejectionPercentage(0, 100);
    for (const Case& c : notEligible) {
        EXPECT_FALSE(peripheral.CheckCongestion(c.on, c.hasCall, c.consultation, c.exempt, c.operation));
    }
    EXPECT_TRUE(peripheral.CheckCongestion(true, true, false, 0, 1));
    // Service numbers at the edge: 255 can be set and read back, 256 is answered as not supported,
    // and 0 stays unsupported although its neighbour 1 is set.
    peripheral.SetThirdPartyServiceSupported(255, true);
    peripheral.SetThirdPartyServiceSupported(1, true);
    EXPECT_TRUE(peripheral.IsThirdPartyServiceSupported(255));
    EXPECT_TRUE(peripheral.IsThirdPartyServiceSupported(1));
    EXPECT_FALSE(peripheral.IsThirdPartyServiceSupported(0));
    EXPECT_FALSE(peripheral.IsThirdPartyServiceSupported(256));
}

// An id that is not filed is an ordinary case: the lookup answers null and the removal does
// nothing, so callers need not check first.
TEST_F(PeripheralTest, CorrelationLookupsDoNotInsert) {
    Peripheral peripheral(5000, "PR1", 30);
    Peripheral call;  // any model object stands for the call
    EXPECT_EQ(peripheral.GetCorrelatedCall("absent"), nullptr);
    peripheral.SetCorrelatedCall(&call, "c1");
    EXPECT_EQ(peripheral.GetCorrelatedCall("c1"), &call);
    peripheral.RemoveCorrelationID("c1");
    peripheral.RemoveCorrelationID("absent");
    EXPECT_EQ(peripheral.GetCorrelatedCall("c1"), nullptr);
}

// The ids stay in byte order with their calls beside them, whatever order they come in; filing an id
// again moves it to the new call; removing a call takes every id it was filed under.
TEST_F(PeripheralTest, CorrelationEntriesKeepTheirOrderAndCalls) {
    Peripheral peripheral(5000, "PR1", 30);
    Peripheral one, two;  // model objects standing for calls
    for (const char* id : {"m", "b", "z", "a"}) peripheral.SetCorrelatedCall(&one, id);
    peripheral.SetCorrelatedCall(&two, "b");
    EXPECT_EQ(peripheral.GetCorrelationIDs(), (std::vector<std::string>{"a", "b", "m", "z"}));
    EXPECT_EQ(peripheral.GetNumCorrelatedCalls(), 4);
    EXPECT_EQ(peripheral.GetCorrelatedCall("b"), &two);
    EXPECT_EQ(peripheral.GetCorrelatedCall("z"), &one);
    // Filing b again left four entries, with a, m and z still under the first call. Removing that
    // call takes those three and must spare b, which now belongs to the second.
    peripheral.RemoveCorrelatedCall(&one);
    EXPECT_EQ(peripheral.GetCorrelationIDs(), std::vector<std::string>{"b"});
    EXPECT_EQ(peripheral.GetCorrelatedCall("b"), &two);
    EXPECT_EQ(peripheral.GetCorrelatedCall("a"), nullptr);
}

TEST_F(PeripheralTest, StateTransferCarriesThePeripheralAndItsTimers) {
    RegisterTimers();  // the timer service travels with the model
    auto* peripheral = new Peripheral(5000, "PR1", 30);
    peripheral->Register();
    config_rows_kq::PeripheralConfigRecord row;
    row.Operation = 1;
    row.PDServicePeripheralID = 7;
    row.ClientType = 30;
    row.PDServiceVariableConfig = "a /CTI=Y";
    peripheral->SetConfiguration(row);
    peripheral->ConfigurationComplete();
    peripheral->SetThirdPartyServiceSupported(9, true);
    // A running timer is part of the state: the standby side must find it pending as well.
    peripheral->GetTimer(PeripheralTimer::kAgentGroupRT)->StartSeconds(3);
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    // Records and checksum are taken from the same untouched model. Any change between here and
    // the teardown would be missing from the standby side.
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    DeleteTimers();
    // With no timer left at this point, the 19 counted after the reception must have come from the
    // records.
    ASSERT_EQ(CountObjectsOf("PeripheralTimer"), 0);

    const int received = transfer_test::ReceiveStateRecords(records);
    if (received != 1) {
        // Prints the displayed events before the assertion below ends the test; the refusal would
        // otherwise show as a bare number without its reason.
        for (const auto& record : outputs.displayed)
            std::fprintf(stderr, "%s\n", LnqPlainEventText(record.data()).c_str());
    }
    ASSERT_EQ(received, 1);
    Peripheral* standby = nullptr;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (std::string(object->GetClassName()) == "Peripheral") standby = static_cast<Peripheral*>(object);
    }
    ASSERT_NE(standby, nullptr);
    EXPECT_EQ(standby->GetPeripheralID(), 5000);
    EXPECT_EQ(standby->GetName(), "PR1");
    EXPECT_EQ(standby->GetConfigured(), 1);
    EXPECT_EQ(standby->GetCTIVariableMap(), 1 << 12);
    EXPECT_TRUE(standby->IsThirdPartyServiceSupported(9));
    EXPECT_EQ(CountObjectsOf("PeripheralTimer"), 19);
    ASSERT_NE(standby->GetTimer(PeripheralTimer::kAgentGroupRT), nullptr);
    // The timer's link to its peripheral has to be set to the new object; the address it held on
    // the sending side means nothing here.
    EXPECT_EQ(standby->GetTimer(PeripheralTimer::kAgentGroupRT)->GetPeripheral(), standby);
    EXPECT_EQ(standby->GetTimer(PeripheralTimer::kAgentGroupRT)->IsPending(), 1);
    EXPECT_EQ(NameOf(standby->GetTimer(PeripheralTimer::kAgentGroupRT)),
              "PeripheralTimer(5000) - AgentGroupRTTimer");
    TransferBuilder again;
    // The checksum over the received model must equal the sender's. This covers members that the
    // checks above do not name.
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
    standby->RemoveAllObjects();
    DestroyObject(standby);
}

// qvo-tdm's peripheral registers a member list of its own: the routing client's graceful-shutdown support
// after the default media routing domain, the pending available-state updates, the VRU type and the half
// hour before the snapshot members (its snapshot timer is kind 19), the ACD-time switch; none of the
// agent-attribute, media-login, snapshot-size or analyzer members. Its own members travel.
TEST_F(PeripheralTest, TheTdmMemberListCarriesItsOwnMembers) {
    // The timer kinds and the member list are class-wide settings, so they are switched before the
    // peripheral is constructed. The destructor puts them back even when an ASSERT leaves the test
    // early; later tests would otherwise run with the wrong list.
    struct Flavour {
        Flavour() {
            PeripheralTimer::SetTVLKinds(false);
            Peripheral::SetTDMMembers(true, 0);
        }
        ~Flavour() {
            PeripheralTimer::SetTVLKinds(true);
            Peripheral::SetTDMMembers(false, -1);
        }
    } tdm;
    RegisterTimers();
    auto* peripheral = new Peripheral(5000, "PR1", 12);
    peripheral->Register();
    // Builds the member list now, so that its names can be read and compared before any transfer
    // takes place.
    peripheral->MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : peripheral->GetClassInfo()->members.entries)
        names.push_back(member.name);
    // Gives a member's position in the list, or the list's size when the name is not there. A
    // position equal to the size thus means absent, and a smaller one present.
    auto at = [&names](const char* name) {
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const int end = static_cast<int>(names.size());
    for (const char* absent : {"m_currentSnapshotSize", "m_AnalyzerIntegrated", "m_AgentAttributeSGATimer",
                               "m_MediaLoginRequestTimer"})
        EXPECT_EQ(at(absent), end) << absent;
    EXPECT_EQ(at("m_RCSupportsGracefulShutdown"), at("m_RCDefaultMediaRoutingDomain") + 1);
    EXPECT_EQ(at("m_PendingAgentStateUpdateList"), at("m_ThirdPartyServicesSupported") + 1);
    const char* const tail[] = {"m_CallRejectionPercentage",
                                "m_RejectionAccumulator",
                                "m_MaxPeripheralAgentQueuePair",
                                "m_MaxConcurrentAgentLimit",
                                "m_VRUType",
                                "m_PeriphHalfHour",
                                "m_SnapshotTimer",
                                "m_currentSnapshotRequestID",
                                "m_qexSnapshotPeriod"};
    // The tail members must follow one another without a gap, so a member inserted, dropped or
    // moved among them fails at the name where the run breaks.
    for (size_t i = 1; i < std::size(tail); ++i) EXPECT_EQ(at(tail[i]), at(tail[i - 1]) + 1) << tail[i];
    EXPECT_LT(at("m_EnableACDTime"), end);

    peripheral->SetRCSupportsGracefulShutdown(true);
    peripheral->SetEnableACDTime(1);
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    Peripheral* standby = ReceiveInsteadOf(peripheral, records);
    ASSERT_NE(standby, nullptr);
    EXPECT_TRUE(standby->RCSupportsGracefulShutdown());
    EXPECT_EQ(standby->GetEnableACDTime(), 1);
    EXPECT_TRUE(standby->PendingAgentStateUpdates().IsEmpty());
    // Kinds 1 to 19 but the on-demand 7 and 9; the snapshot timer is kind 19.
    EXPECT_EQ(CountObjectsOf("PeripheralTimer"), 17);
    ASSERT_NE(standby->GetTimer(19), nullptr);
    EXPECT_EQ(NameOf(standby->GetTimer(19)), "PeripheralTimer(5000) - QexSnapshotTimer");
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
    standby->RemoveAllObjects();
    DestroyObject(standby);
}

// The routing-client service's state goes with the peripheral: a standby side that takes the model keeps
// the service active with its configuration and active time.
TEST_F(PeripheralTest, StateTransferCarriesTheRoutingClientService) {
    RegisterTimers();
    auto* peripheral = new Peripheral(5000, "PR1", 13);
    peripheral->Register();
    RCServiceState& rc = peripheral->RCState();
    rc.m_RCServiceStatus = kRCActive | kRCRestartBySide;
    rc.m_RCServiceRoutingClientID = 44;
    // Wider than 32 bits, so a time cut to its low word on the way would not compare equal.
    rc.m_RCServiceActivatedTime = 0x123456789AB;
    rc.m_ActiveRoutingClientTimeHalf = 17;
    rc.m_RCServiceTimeoutThreshold = 6;
    rc.m_RCServiceName = "RC44";
    rc.m_RCServiceCFGString = "cfg=1";
    rc.m_RCServiceQVOActivate = false;
    rc.m_RCServiceQTFRevision = 0x1261;
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    // The reference rc points into the peripheral destroyed by this call; from here on the state
    // is read from the standby object.
    Peripheral* standby = ReceiveInsteadOf(peripheral, records);
    ASSERT_NE(standby, nullptr);
    const RCServiceState& got = standby->RCState();
    EXPECT_EQ(got.m_RCServiceStatus, kRCActive | kRCRestartBySide);
    EXPECT_EQ(got.m_RCServiceRoutingClientID, 44);
    EXPECT_EQ(got.m_RCServiceActivatedTime, 0x123456789AB);
    EXPECT_EQ(got.m_ActiveRoutingClientTimeHalf, 17);
    EXPECT_EQ(got.m_RCServiceTimeoutThreshold, 6);
    EXPECT_EQ(got.m_RCServiceName, "RC44");
    EXPECT_EQ(got.m_RCServiceCFGString, "cfg=1");
    EXPECT_FALSE(got.m_RCServiceQVOActivate);
    EXPECT_EQ(got.m_RCServiceQTFRevision, 0x1261);
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
    standby->RemoveAllObjects();
    DestroyObject(standby);
}

// The real-time cadence goes with the peripheral: each table's pass counter and temporary-file selector
// word arrive as sent, so the standby side takes its temporary snapshots on the same passes, in the same
// backup files, as the side it took the model from.
TEST_F(PeripheralTest, StateTransferCarriesTheRealTimePassCountersAndSelectors) {
    RegisterTimers();
    auto* peripheral = new Peripheral(5000, "PR1", 30);
    peripheral->Register();
    // (table, passes, selector): a distinct value in every word; tables 1 and 23 keep a selector only.
    struct Row {
        int32_t table, passes, selector;
    };
    // A pass count of -1 marks a table without a pass counter. The others count up from 11, so two
    // counters exchanged in the transfer would be noticed.
    const Row rows[] = {{1, -1, 1}, {2, 11, 1},  {4, 12, 0},  {6, 13, 1},
                        {8, 14, 0}, {10, 15, 1}, {13, 16, 1}, {23, -1, 1}};
    for (const Row& row : rows) {
        if (row.passes >= 0) *peripheral->RTPassCounter(row.table) = row.passes;
        *peripheral->TempFileSelector(row.table) = row.selector;
    }
    // Tables outside the rows have neither word, and both accessors answer null; a caller has to
    // check before it writes through the pointer.
    for (int32_t other : {0, 3, 5, 24}) {
        EXPECT_EQ(peripheral->RTPassCounter(other), nullptr) << other;
        EXPECT_EQ(peripheral->TempFileSelector(other), nullptr) << other;
    }
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    // A pass more on one side changes the checksum, so the sides' comparison sees it.
    ++*peripheral->RTPassCounter(10);
    {
        TransferBuilder differs;
        EXPECT_NE(differs.ComputeChecksum(1), checksum);
    }
    // The records were built before the extra pass, so table 10 must arrive with 15, not 16, and
    // the checksum must match the one taken then.
    Peripheral* standby = ReceiveInsteadOf(peripheral, records);
    ASSERT_NE(standby, nullptr);
    for (const Row& row : rows) {
        if (row.passes >= 0) {
            ASSERT_NE(standby->RTPassCounter(row.table), nullptr) << row.table;
            EXPECT_EQ(*standby->RTPassCounter(row.table), row.passes) << row.table;
        } else {
            EXPECT_EQ(standby->RTPassCounter(row.table), nullptr) << row.table;
        }
        EXPECT_EQ(*standby->TempFileSelector(row.table), row.selector) << row.table;
    }
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
    standby->RemoveAllObjects();
    DestroyObject(standby);
}

// The routing client's pending route requests, its meters and its CTI cross-reference counter go with the
// peripheral: after a switch-over the router's answer still finds its request, and CTI ids go on from the
// same count.
TEST_F(PeripheralTest, StateTransferCarriesThePendingRouteRequests) {
    RegisterTimers();
    auto* peripheral = new Peripheral(5000, "PR1", 13);
    peripheral->Register();
    RoutingClient& routing = peripheral->RoutingClientOf();
    const RoutedConnection connection{77, "5001", 1};
    RoutedCallObj* first = routing.AddRoutedCall(901, &connection, -1, true);
    ASSERT_NE(first, nullptr);
    first->SetTRPeripheralTargetID(6001);
    first->SetRouterCallKey(150001, 42);
    // A second request without a connection and with a cross-reference ID in the CTI range. The ID
    // exceeds the largest positive int32_t, hence the cast, and is negative when held as a signed
    // number.
    ASSERT_NE(routing.AddRoutedCall(static_cast<int32_t>(0xC1000005u), nullptr, -1, true), nullptr);
    routing.m_CTICrossReferenceID = 5;
    routing.SetTimeouts(4000, 2000, 9);
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    // A request more or less changes the checksum, so the duplex sides' comparison sees a difference.
    routing.RemoveRoutedCallByCrossReferenceID(901, kRemovalAll);
    {
        TransferBuilder differs;
        EXPECT_NE(differs.ComputeChecksum(1), checksum);
    }
    Peripheral* standby = ReceiveInsteadOf(peripheral, records);
    ASSERT_NE(standby, nullptr);
    RoutingClient* got = standby->GetRoutingClient();
    ASSERT_NE(got, nullptr);
    // Both requests are expected although 901 was removed on the sending side, because that
    // removal came after the records were built.
    EXPECT_EQ(got->GetNumRoutesPending(), 2);
    const RoutedCallObj* held = got->FindRoutedCall(901);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetCallID(), 77);
    EXPECT_EQ(held->GetConnection().deviceID, "5001");
    EXPECT_EQ(held->GetTRPeripheralTargetID(), 6001);
    EXPECT_EQ(held->GetRouterCallKey(), (RouterCallKey{150001, 42}));
    // The requests keep the order in which they were added: the one after 901 is the CTI request.
    EXPECT_EQ(got->NextRoutedCall(held)->GetCrossReferenceID(), static_cast<int32_t>(0xC1000005u));
    EXPECT_EQ(got->m_TimeoutThreshold, 4000);
    // The counter moves on before it is used: 5 becomes 6, and 0xC1000000 plus 6 is the ID, so it
    // does not repeat the pending 0xC1000005.
    EXPECT_EQ(got->NextCTICrossReferenceID(), static_cast<int32_t>(0xC1000006u));
    // Drawing the ID above moved the counter to 6. It goes back to 5, the value in the records, or
    // the checksum below would differ.
    got->m_CTICrossReferenceID = 5;
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
    standby->RemoveAllObjects();
    DestroyObject(standby);
}

// The call tables' counters, the dead-call monitor's place and the generator of network consult call IDs
// travel with the peripheral, so the standby side draws the same IDs; the calls file themselves again.
TEST_F(PeripheralTest, StateTransferCarriesTheCallBookkeeping) {
    RegisterTimers();
    auto* peripheral = new Peripheral(5000, "PR1", 30);
    peripheral->Register();
    calls_test::TestCall call(12, &peripheral->Calls());
    peripheral->Calls().AddActiveCall(&call);
    // One ID is drawn before the transfer so that the generator is no longer at its start; a
    // standby side that began afresh would not pass for one that took the state over.
    peripheral->Calls().GetNewNCTCallID(0);
    peripheral->Calls().SetNextMonitorDeadCallHashIndex(33);
    peripheral->SyncTable(8, 1);
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    // Drawn after the records were built, this is the ID the standby side has to produce as its
    // own next one.
    const int32_t next = peripheral->Calls().GetNewNCTCallID(0);
    // The teardown is written out here so that the call's log can be read in between: removing the
    // objects ends the call that is still active.
    peripheral->RemoveAllObjects();
    EXPECT_EQ(call.log, std::vector<std::string>{"EndCall(1,1)"});
    DestroyObject(peripheral);
    DeleteTimers();

    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    Peripheral* standby = nullptr;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (std::string(object->GetClassName()) == "Peripheral") standby = static_cast<Peripheral*>(object);
    }
    ASSERT_NE(standby, nullptr);
    // The counter arrives as sent, although no call object has been filed on this side yet.
    EXPECT_EQ(standby->Calls().GetNumCalls(), 1);
    EXPECT_EQ(standby->Calls().GetNextMonitorDeadCallHashIndex(), 33);
    EXPECT_EQ(standby->GetTrunkGroupTableFlags(), 1);
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
    // This comes after the checksum on purpose, since drawing an ID advances the generator and
    // with it the state the checksum covers.
    EXPECT_EQ(standby->Calls().GetNewNCTCallID(0), next);
    // A new call object with the old ID stands for the received call. Refiling makes it findable
    // under 12 again.
    calls_test::TestCall refiled(12, &standby->Calls());
    refiled.active = true;
    standby->Calls().Refile(refiled);
    EXPECT_EQ(standby->Calls().FindCall(12), &refiled);
    // The refiled call lives on the stack and is still filed here, so the peripheral lets go of it
    // while it exists.
    standby->RemoveAllObjects();
    DestroyObject(standby);
}

}  // namespace peripheral_test_local
