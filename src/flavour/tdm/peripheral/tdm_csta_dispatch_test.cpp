/*
 * Drives made-up event images through CSTAEvent into a TdmCstaDispatch and checks who received
 * each event and what was traced. The dispatch sits between two recording doubles: the TDM
 * handlers it calls, and the common handlers it wraps for events without a TDM form. The fixture
 * installs the dispatch before a test and removes it afterwards, while its Dispatch helper builds
 * the image, fills private data and body, and sends it. Logs and displayed output pile up within a
 * test, so the table loops empty them before each event. Flags, handler pointers and registrations
 * changed by a test are put back at its end.
 */
#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "events/dispatch/csta_event_body.h"
#include "flavour/tdm/peripheral/acd_private_data_images.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call_test_support.h"

namespace tdm_csta_dispatch_test_local {

using call_test::CallModelTest;

// The handlers the TDM dispatch wraps: each event they get, by handler name.
struct RecordingCommon : CstaEventHandlers {
    // Appended to and never emptied here. An empty log is evidence too: it shows that the dispatch
    // kept the event to itself.
    std::vector<std::string> log;
    void Handle(CstaEventContext& event) override { log.push_back(event.handler); }
};

// The TDM handlers: "handler clientType interpretation record" for call events, the others by kind; the
// working values of the last call event.
struct RecordingTdmHandlers : TdmCstaHandlers {
    std::vector<std::string> log;
    // A copy, not a pointer: the dispatch reuses its kept event, so a pointer would show the
    // values of whichever event came later.
    AcdWorkingValues last;
    void CallEvent(TdmCstaEvent& event, CstaEventHandlers&) override {
        // A null record must become "none" before it is joined, since building a string from a
        // null pointer is undefined. An event read in full gives "CSTAEstablishedEvent ct1 ATT
        // ATTPrivate".
        log.push_back(std::string(event.context->handler) + " ct" + std::to_string(event.clientType) + " " +
                      AcdInterpretationName(event.interpretation) + " " +
                      (event.values.record != nullptr ? event.values.record : "none"));
        last = event.values;
    }
    void EventReport(CstaEventContext& event, CstaEventHandlers&) override {
        log.push_back(std::string("report ") + event.handler);
    }
    void Confirmation(CstaEventContext& event, CstaEventHandlers&) override {
        log.push_back(std::string("confirmation ") + event.handler);
    }
    void ClearAllActiveCalls(Peripheral& peripheral, int32_t cause, CstaEventContext&,
                             CstaEventHandlers&) override {
        log.push_back("clear all " + std::to_string(peripheral.GetPeripheralID()) + " cause " +
                      std::to_string(cause));
    }
};

// Peripheral ids equal their client types here, so a case's peripheral number also says which row
// of the client-type table applies. Id 77 is left unknown on purpose. Id 5, which many cases use,
// is not added here and has to come from the base fixture.
class TdmCstaDispatchTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        AddPeripheral(1, 1);    // ATT
        AddPeripheral(2, 2);    // a client type no TDM row serves
        AddPeripheral(4, 4);    // Aspect
        AddPeripheral(28, 28);  // generic private data
        SetCstaEventHandlers(&dispatch);
        dispatch.SetHandlers(&tdm);
    }
    void TearDown() override {
        // The dispatch is a member of the fixture, so it must be uninstalled before the fixture
        // goes, or the installed pointer would outlive it.
        SetCstaEventHandlers(nullptr);
        CallModelTest::TearDown();
    }
    // An event of the class and type from the peripheral, a call event's primary connection call 11 at
    // 4001 in `state`, area 2 holding `area` (its header included) when given.
    void Dispatch(uint16_t eventClass, uint16_t eventType, uint16_t peripheralID, int32_t state,
                  const std::vector<uint8_t>* area) {
        // The image is reused by every call in a test. Without the clearing, body or private data
        // of the previous event would leak into the next one.
        std::memset(image.bytes, 0, sizeof image.bytes);
        image.SetHeader(peripheralID, eventClass, eventType);
        InitPrivateData(image.Area2());
        // The copy lands on an area already initialised as empty, so a null `area` means no
        // private data. The size is capped at the area's, and a shorter image leaves the rest as
        // InitPrivateData set it.
        if (area != nullptr)
            std::memcpy(image.Area2(), area->data(), std::min(area->size(), kPrivateArea2Size));
        // Without a layout `state` is silently ignored, so rows of other classes may pass anything
        // for it.
        const CSTAEventBodyLayout* layout = eventClass == 4 ? FindBodyLayout(eventType) : nullptr;
        if (layout != nullptr) {
            WriteBodyConnection(image, 0, Connection(11, "4001"));
            WriteBodyInt32(image, LocalConnectionInfoOffset(*layout), state);
            WriteBodyInt32(image, CauseOffset(*layout), -1);
        }
        // The cause of an all-calls-cleared event is the first value of its body. The 7 comes back
        // as "clear all 5 cause 7".
        if (eventClass == 4 && eventType == 155) WriteBodyInt32(image, 0, 7);
        CSTAEvent(image, image.Area2());
    }

    CSTAImage image;
    RecordingCommon common;
    // Declared after `common`, which it wraps by reference, so the wrapped handlers are built
    // first and destroyed last.
    TdmCstaDispatch dispatch{common};
    RecordingTdmHandlers tdm;
};

std::vector<uint8_t> GenericEstablished() {
    CSTAEstablishedEvent_PD data;
    // The values differ from the defaults, the line type too: 0 here against a default of 3, so a
    // field that was not read shows up.
    data.SetInt(CSTAEstablishedEvent_PD::kSG, 33);
    data.SetInt(CSTAEstablishedEvent_PD::kLine, 2);
    data.SetInt(CSTAEstablishedEvent_PD::kLineType, 0);
    data.SetInt(CSTAEstablishedEvent_PD::kSvc, 8);
    const uint8_t* area = data.Build();
    // The bytes are copied out because `data` ends with this function.
    return std::vector<uint8_t>(area, area + kPrivateArea2Size);
}

// One table over (class, type, client type): the TDM handler reached with the interpretation and record,
// or the trace that ends the event.
TEST_F(TdmCstaDispatchTest, EachClassTypeAndClientTypeReachesItsOutcome) {
    const std::vector<uint8_t> att = acd_images::ATTEstablished().bytes;
    // The skill group at offset 0 lies within the 100 bytes, yet the record as a whole does not
    // fit. The refusal must therefore leave no record at all, not a partly read one.
    const std::vector<uint8_t> attShort = acd_images::Area(100).Int(0, 0x02000015).bytes;
    const std::vector<uint8_t> aspectDelivered = acd_images::Area(472).Int(0, 61).Int(12, 62).bytes;
    const std::vector<uint8_t> generic = GenericEstablished();
    // A null handler name demands an empty log, while a null trace leaves the traces unchecked.
    // State picks or stops an event: held passes with 4 and is stopped with 3, queued passes with
    // 5 and is stopped with 2, and type 57 becomes the alerting form with 2 and the offered form
    // with 3. An unsupported client type has two outcomes: established, originated and offered
    // events trace it and still reach their handler as "reject", while call cleared, connection
    // cleared and route request end there.
    const struct {
        uint16_t eventClass, eventType, peripheral;
        int32_t state;
        const std::vector<uint8_t>* area;
        const char* tdmHandler;  // none: no TDM handler runs
        const char* trace;       // none: nothing particular is traced
        const char* commonHandler;
    } cases[] = {
        {4, 59, 1, 3, &att, "CSTAEstablishedEvent ct1 ATT ATTPrivate", nullptr, nullptr},
        {4, 59, 1, 3, &attShort, "CSTAEstablishedEvent ct1 ATT none",
         "CSTAEstablishedEvent - ATTPrivate private data refused: private data shorter than its record "
         "(length "
         "100, record needs 2172).",
         nullptr},
        {4, 59, 28, 3, &generic, "CSTAEstablishedEvent ct28 PD CSTAEstablishedEvent_PD", nullptr, nullptr},
        {4, 59, 2, 3, nullptr, "CSTAEstablishedEvent ct2 reject none",
         "CSTAEstablishedEvent - Invalid ClientType 2 specified", nullptr},
        {4, 63, 4, 3, nullptr, "CSTAOriginatedEvent ct4 reject none",
         "CSTAOriginatedEvent - Invalid ClientType 4 specified", nullptr},
        {4, 61, 1, 4, nullptr, "CSTAHeldEvent ct1 none none", nullptr, nullptr},
        {4, 61, 1, 3, nullptr, nullptr, "CSTAHeldEvent - Invalid localConnectionInfo 3 specified.", nullptr},
        {4, 64, 5, 5, nullptr, "CSTAQueuedEvent ct5 NT none", nullptr, nullptr},
        {4, 64, 5, 2, nullptr, nullptr, "CSTAQueuedEvent - Invalid localConnectionInfo 2 specified.",
         nullptr},
        {4, 65, 1, -1, nullptr, "CSTARetrieveEvent ct1 none none", nullptr, nullptr},
        {4, 57, 4, 2, &aspectDelivered, "CSTACallAlertingDevice ct4 Aspect AspectPrivate", nullptr, nullptr},
        {4, 57, 2, 2, nullptr, "CSTACallAlertingDevice ct2 none none", nullptr, nullptr},
        {4, 57, 2, 3, nullptr, "CSTACallOfferedDevice ct2 reject none",
         "CSTACallOfferedDevice - Invalid ClientType 2 specified", nullptr},
        {4, 55, 1, 3, nullptr, "CSTAConferencedEvent ct1 ATT none", nullptr, nullptr},
        {4, 60, 1, 3, nullptr, "CSTAFailedEvent ct1 none none", nullptr, nullptr},
        {4, 54, 2, 3, nullptr, nullptr, "ProcessCSTACallClearedEvent - Invalid ClientType 2 specified",
         nullptr},
        {4, 56, 4, 3, nullptr, nullptr, "CSTAConnectionClearedEvent - Invalid ClientType 4 specified",
         nullptr},
        {3, 83, 2, 0, nullptr, nullptr,
         "CSTARouteRequestEvent - Request from non-supported ClientType 2 (PID=2).", nullptr},
        {3, 83, 28, 0, nullptr, "CSTARouteRequestEvent ct28 PD none", nullptr, nullptr},
        {4, 67, 77, 3, nullptr, nullptr,
         "CSTATransferredEvent - Unable to find Peripheral for peripheralID 77.", nullptr},
        {4, 205, 5, 3, nullptr, nullptr, "CSTAUnsolicited: Invalid CSTAUnsolicited eventType specified 205.",
         nullptr},
        {4, 208, 5, 3, nullptr, nullptr, "CSTAUnsolicited: Invalid CSTAUnsolicited eventType specified 208.",
         nullptr},
        {5, 210, 5, 0, nullptr, nullptr,
         "CSTAConfirmation: Invalid CSTAConfirmation eventType specified 210.", nullptr},
        {5, 212, 5, 0, nullptr, nullptr,
         "CSTAConfirmation: Invalid CSTAConfirmation eventType specified 212.", nullptr},
        {5, 14, 5, 0, nullptr, "confirmation CSTAConsultationCallConfEvent", nullptr, nullptr},
        {6, 87, 5, 0, nullptr, "report CSTARouteEndEvent", nullptr, nullptr},
        {6, 93, 5, 0, nullptr, "report CSTAPrivateEvent", nullptr, nullptr},
        {4, 155, 5, 0, nullptr, "clear all 5 cause 7", nullptr, nullptr},
        {4, 158, 5, 0, nullptr, nullptr, nullptr, nullptr},
        {4, 96, 5, 0, nullptr, nullptr, nullptr, "CSTABackInServiceEvent"},
        {4, 72, 5, 0, nullptr, nullptr, "CSTALoggedOnEvent - Unsupported interface!", nullptr},
    };
    for (const auto& c : cases) {
        tdm.log.clear();
        common.log.clear();
        outputs.displayed.clear();
        Dispatch(c.eventClass, c.eventType, c.peripheral, c.state, c.area);
        // Names the failing row, for example "4/59 from 1".
        const std::string where = std::to_string(c.eventClass) + "/" + std::to_string(c.eventType) +
                                  " from " + std::to_string(c.peripheral);
        // The whole log is compared, so an event handled twice or by a further handler fails as
        // well.
        EXPECT_EQ(tdm.log, c.tdmHandler != nullptr ? std::vector<std::string>{c.tdmHandler}
                                                   : std::vector<std::string>{})
            << where;
        EXPECT_EQ(common.log, c.commonHandler != nullptr ? std::vector<std::string>{c.commonHandler}
                                                         : std::vector<std::string>{})
            << where;
        if (c.trace != nullptr) {
            EXPECT_TRUE(Traced(c.trace)) << where << ": " << c.trace;
        }
    }
}

TEST_F(TdmCstaDispatchTest, HandlersGetTheDecodedWorkingValues) {
    const std::vector<uint8_t> att = acd_images::ATTEstablished().bytes;
    Dispatch(4, 59, 1, 3, &att);
    // The skill group is the record's first value and the line handle the one at offset 4; the
    // next record sets only the latter, to 8.
    EXPECT_EQ(tdm.last.skillGroup, 0x02000015);
    EXPECT_EQ(tdm.last.lineHandle, 7);
    EXPECT_EQ(tdm.last.ani, "5551234");
    EXPECT_EQ(tdm.last.callReferenceID, "REF-0001");
    // The same record with its texts empty: none of the first event's texts is left.
    const std::vector<uint8_t> textless = acd_images::Area(2172).Int(4, 8).Connection(76, 78, "", 0).bytes;
    // Goes through the same kept event as the first. Empty texts must overwrite or reset what was
    // there, or "5551234" would still be seen.
    Dispatch(4, 59, 1, 3, &textless);
    EXPECT_EQ(tdm.last.lineHandle, 8);
    EXPECT_EQ(tdm.last.ani, "");
    EXPECT_EQ(tdm.last.callReferenceID, "");
    // The connection has a call id but no device, which shows that it was read and that its empty
    // device id is not merely a default left by a refused record.
    EXPECT_EQ(tdm.last.originalDestConn.callID, 78);
    EXPECT_EQ(tdm.last.originalDestConn.deviceID, "");

    const std::vector<uint8_t> generic = GenericEstablished();
    Dispatch(4, 59, 28, 3, &generic);
    EXPECT_EQ(tdm.last.skillGroup, 33);
    EXPECT_EQ(tdm.last.lineHandle, 2);
    EXPECT_EQ(tdm.last.lineType, 0);
    EXPECT_EQ(tdm.last.service, 8);

    // A rejected client type runs with the defaults whatever the data holds.
    Dispatch(4, 59, 2, 3, &att);
    // Client type 1 would have read 0x02000015 from these same bytes. The -1 and 3 are the
    // defaults, so the previous event's 33 and 0 are gone too.
    EXPECT_EQ(tdm.last.skillGroup, -1);
    EXPECT_EQ(tdm.last.lineType, 3);
    EXPECT_EQ(tdm.last.record, nullptr);
}

// A call event handled while another is (a handler that hands a made-up event to the dispatch) has
// values of its own: the outer event's values are as they were read when its handler goes on.
struct NestingTdmHandlers : TdmCstaHandlers {
    // Run once, by the first call event that finds it set.
    std::function<void()> nested;
    std::vector<std::string> seen;
    void CallEvent(TdmCstaEvent& event, CstaEventHandlers&) override {
        // Taken before the nested event runs, so that each entry pairs the values before and after
        // it.
        const std::string before = event.values.ani + "/" + std::to_string(event.values.skillGroup);
        if (nested) {
            // Must be taken out and cleared before it is called, because it re-enters this method
            // and would otherwise start itself again without end. The explicit null is needed: a
            // moved-from std::function is not guaranteed to be empty.
            std::function<void()> inner = std::move(nested);
            nested = nullptr;
            inner();
        }
        // Logged after the nested event has returned, so the inner event's entry comes before the
        // outer one's.
        seen.push_back(before + " " + event.values.ani + "/" + std::to_string(event.values.skillGroup) + " " +
                       (event.values.record != nullptr ? event.values.record : "none"));
    }
};

TEST_F(TdmCstaDispatchTest, ACallEventHandledWithinAnotherKeepsTheOuterValues) {
    NestingTdmHandlers nesting;
    dispatch.SetHandlers(&nesting);
    const std::vector<uint8_t> att = acd_images::ATTEstablished().bytes;
    const std::vector<uint8_t> generic = GenericEstablished();
    nesting.nested = [&] {
        // Dispatch rebuilds the fixture's single image, which the outer event is still being
        // handled from. It is saved and put back so that only the dispatch's own values are under
        // test.
        CSTAImage outer = image;
        Dispatch(4, 59, 28, 3, &generic);
        image = outer;
    };
    Dispatch(4, 59, 1, 3, &att);
    // Then an event of its own again: nothing of the earlier ones is left.
    Dispatch(4, 59, 28, 3, &generic);
    // `nesting` is local to this test, so the dispatch must stop pointing at it before it goes.
    dispatch.SetHandlers(&tdm);
    // Inner event first, then the outer, then the separate one. 33554453 is 0x02000015 in decimal,
    // and "/33" has nothing before the slash because the generic data gave no ani.
    EXPECT_EQ(nesting.seen, (std::vector<std::string>{"/33 /33 CSTAEstablishedEvent_PD",
                                                      "5551234/33554453 5551234/33554453 ATTPrivate",
                                                      "/33 /33 CSTAEstablishedEvent_PD"}));
}

// Without handlers of their own, the stand-ins trace that the event reached them and hand it on; a
// confirmation goes to the common confirmation forms without a trace.
TEST_F(TdmCstaDispatchTest, StandInsTraceAndHandTheEventToTheCommonHandlers) {
    // Null makes the dispatch fall back on its own TdmCstaHandlers object, whose base methods are
    // what is tested here.
    dispatch.SetHandlers(nullptr);
    const std::vector<uint8_t> att = acd_images::ATTEstablished().bytes;
    Dispatch(4, 59, 1, 3, &att);
    EXPECT_TRUE(
        Traced("CSTAEstablishedEvent - TDM handler reached (PID=1 ClientType=1 PrivateData=ATT "
               "Record=ATTPrivate)"));
    Dispatch(4, 155, 5, 0, nullptr);
    EXPECT_TRUE(Traced("Peripheral::ClearAllActiveCalls - TDM handler reached (PID=5 Cause=7)"));
    Dispatch(5, 24, 5, 0, nullptr);
    // The missing trace alone would also fit a lost event; the third entry of the common log below
    // shows that it was handed on.
    EXPECT_FALSE(Traced("CSTAMakeCallConfEvent - TDM handler reached"));
    EXPECT_EQ(common.log, (std::vector<std::string>{"CSTAEstablishedEvent", "CSTAAllCallsClearedEvent",
                                                    "CSTAMakeCallConfEvent"}));
}

// The agent greeting event is the TVL flavour's to relay: qvo-tdm drops it without a word, with the event
// trace on and from a peripheral it does not know as well, and with the stand-ins or handlers of its own.
TEST_F(TdmCstaDispatchTest, TheAgentGreetingEventIsIgnoredWithoutATrace) {
    info->PeekGlobalObject()->SetDisplayCSTACallEventMsg(1);
    // The casts give both list elements one type; a plain &tdm beside nullptr would not let the
    // list's type be deduced.
    for (TdmCstaHandlers* handlers :
         {static_cast<TdmCstaHandlers*>(&tdm), static_cast<TdmCstaHandlers*>(nullptr)}) {
        dispatch.SetHandlers(handlers);
        for (uint16_t peripheral : {5, 77}) {
            outputs.displayed.clear();
            Dispatch(4, 158, peripheral, 0, nullptr);
            EXPECT_TRUE(outputs.displayed.empty()) << "from " << peripheral;
        }
    }
    dispatch.SetHandlers(&tdm);
    EXPECT_TRUE(tdm.log.empty());
    EXPECT_TRUE(common.log.empty());
    // Another unsolicited event of the same unknown peripheral is traced as ever.
    Dispatch(4, 96, 77, 0, nullptr);
    EXPECT_TRUE(Traced("CSTABackInServiceEvent - Unable to find Peripheral for peripheralID 77."));
    info->PeekGlobalObject()->SetDisplayCSTACallEventMsg(0);
}

// The vendor route data of a route request is traced with the route messages, not with the call events.
TEST_F(TdmCstaDispatchTest, RouteDataIsTracedWithTheRouteMessages) {
    // The values at offsets 4 and 8 and the text at 12 come back in the trace as DevNum=3,
    // DevType=70 and DNIS=8001.
    const std::vector<uint8_t> route =
        acd_images::Area(2564).Int(0, 32).Int(4, 3).Int(8, 70).Text(12, "8001", 32).bytes;
    const char* line =
        "ATTPrivateRouteData: RouteData=(DevNum=3 DevType=70 DNIS=8001) RouteRequestType=TRANSFER";
    GlobalObject* flags = info->PeekGlobalObject();
    // The first row shows that the call-event flag alone does not bring the line out, the last
    // that it needs a flag at all.
    const struct {
        int32_t callEvents, routeMessages;
        bool traced;
    } cases[] = {{1, 0, false}, {0, 1, true}, {0, 0, false}};
    for (const auto& c : cases) {
        flags->SetDisplayCSTACallEventMsg(c.callEvents);
        flags->SetDisplayRouteMsg(c.routeMessages);
        // Without this the line traced by the second row would still be found in the third.
        outputs.displayed.clear();
        Dispatch(3, 83, 1, 0, &route);
        EXPECT_EQ(Traced(line), c.traced) << c.callEvents << " " << c.routeMessages;
    }
    flags->SetDisplayCSTACallEventMsg(0);
    flags->SetDisplayRouteMsg(0);
}

// Registered handler functions take their events from the stand-ins; the others stay with the stand-ins.
std::vector<std::string> g_Registered;

TEST_F(TdmCstaDispatchTest, RegisteredHandlersTakeTheirEvents) {
    dispatch.SetHandlers(nullptr);
    // The registered handlers are plain function pointers, so the lambdas can capture nothing and
    // must write to a log outside the test. It outlives the test and is therefore emptied first.
    g_Registered.clear();
    SetTdmCallEventHandler(AcdEventKind::kEstablished, [](TdmCstaEvent& event, CstaEventHandlers&) {
        g_Registered.push_back(std::string("call ") + (event.values.record ? event.values.record : "none"));
    });
    // Registered by event type because call information has no kind of its own; the lambda reads
    // only the context and leaves `event.kind` alone.
    SetTdmUnreadCallEventHandler(68, [](TdmCstaEvent& event, CstaEventHandlers&) {
        g_Registered.push_back(std::string("unread ") + event.context->handler);
    });
    SetTdmConfirmationHandler(24, [](CstaEventContext& event, CstaEventHandlers&) {
        g_Registered.push_back(std::string("confirmation ") + event.handler);
    });
    SetTdmClearAllActiveCallsHandler(
        [](Peripheral& peripheral, int32_t cause, CstaEventContext&, CstaEventHandlers&) {
            g_Registered.push_back("clear " + std::to_string(peripheral.GetPeripheralID()) + " " +
                                   std::to_string(cause));
        });
    const std::vector<uint8_t> att = acd_images::ATTEstablished().bytes;
    Dispatch(4, 59, 1, 3, &att);
    Dispatch(4, 68, 1, 0, nullptr);
    Dispatch(5, 24, 5, 0, nullptr);
    Dispatch(4, 155, 5, 0, nullptr);
    Dispatch(4, 56, 1, 0, nullptr);  // no registration: the stand-in
    SetTdmCallEventHandler(AcdEventKind::kEstablished, nullptr);
    SetTdmUnreadCallEventHandler(68, nullptr);
    SetTdmConfirmationHandler(24, nullptr);
    SetTdmClearAllActiveCallsHandler(nullptr);
    EXPECT_EQ(g_Registered, (std::vector<std::string>{"call ATTPrivate", "unread CSTACallInformationEvent",
                                                      "confirmation CSTAMakeCallConfEvent", "clear 5 7"}));
    // The one entry is the connection cleared event. The registered functions ignore the common
    // handlers passed to them, so an event they take goes no further.
    EXPECT_EQ(common.log.size(), 1u);
}

}  // namespace tdm_csta_dispatch_test_local
