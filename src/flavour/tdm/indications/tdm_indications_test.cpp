// The QTF's private indications in qvo-tdm: what a QTF's own termination call detail adds to the skill
// group's and the service's statistics by disposition, the disposition flag of a record without a call, the
// call-parameter record and its wrap-up time, and the held-back created event of a new transaction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/qvo_ctrl_block.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/dispatch/csta_dispatcher.h"
#include "flavour/tdm/indications/tdm_party_indications.h"
#include "flavour/tdm/indications/tdm_private_indications.h"
#include "flavour/tdm/indications/tdm_tcd_statistics.h"
#include "flavour/tdm/peripheral/tdm_delayed_call_created.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call_test_support.h"
#include "model/call/conference_party.h"
#include "platform/byte_order.h"

namespace tdm_indications_test_local {

using namespace tdm_indications;
using D = TcdElementDelta;

struct Tcd {
    QtfTcdBytes bytes{};
    Tcd(uint8_t callType, uint8_t disposition, int32_t duration, int32_t talk, int32_t hold, int32_t work,
        int32_t ring = 0) {
        bytes[12] = callType;
        bytes[13] = disposition;
        Word(20, duration);
        Word(24, ring);
        Word(36, hold);
        Word(40, talk);
        Word(44, work);
    }
    void Word(size_t offset, int32_t value) {
        platform::StoreU32(bytes.data() + offset, static_cast<uint32_t>(value));
    }
};

// Peripheral thresholds of the cases: short answered calls below 30 s of talk, short abandons below 10 s.
TcdStatistics Of(const Tcd& tcd, bool withCall = true) {
    return TcdStatisticsOf(tcd.bytes, withCall, 30, 10);
}

// Disposition 13 with Duration 100, TalkTime 60, HoldTime 10, WorkTime 50: H = 120, D = |100 - 120| = 20.
TEST(TdmTcdStatisticsTest, AHandledCallAddsItsHandleTimeAndItsDelta) {
    const TcdStatistics s = Of(Tcd(1, 13, 100, 60, 10, 50));
    EXPECT_TRUE(s.counted);
    EXPECT_TRUE(s.dispositionHandled);
    EXPECT_EQ(s.skillGroup,
              (std::vector<D>{{43, 10}, {44, 1}, {21, 1}, {9, 120}, {10, 1}, {14, 1}, {11, 60}, {20, 20}}));
    EXPECT_EQ(s.service, (std::vector<D>{{59, 10}, {10, 60}, {9, 20}, {4, 1}, {11, 120}, {17, 1}}));
    EXPECT_EQ(s.serviceDisposition, 13);
    EXPECT_FALSE(s.peripheralCallsOffered);
}

TEST(TdmTcdStatisticsTest, EachDispositionAddsItsOwnElements) {
    const struct {
        const char* name;
        Tcd tcd;
        bool withCall;
        std::vector<D> skillGroup;
        std::vector<D> service;
        uint8_t disposition;
    } cases[] = {
        {"abandoned in the local queue, shorter than the wait: a short call",
         Tcd(1, 2, 5, 0, 0, 0),
         true,
         {{43, 0}},
         {{59, 0}, {10, 0}, {24, 1}, {26, 5}},
         7},
        {"abandoned in the local queue",
         Tcd(2, 2, 25, 0, 0, 0),
         true,
         {{43, 0}},
         {{59, 0}, {10, 0}, {5, 1}, {8, 25}},
         2},
        {"abandoned while ringing",
         Tcd(1, 3, 40, 0, 0, 0, 12),
         true,
         {{43, 0}, {31, 12}, {30, 1}},
         {{59, 0}, {10, 0}},
         3},
        {"the agent's terminal hung up: handled, and a short answered call",
         Tcd(1, 6, 20, 15, 0, 5),
         true,
         {{43, 0}, {32, 1}, {21, 1}, {9, 20}, {10, 1}, {14, 1}, {11, 15}, {20, 0}, {51, 1}},
         {{59, 0}, {10, 15}, {9, 0}, {4, 1}, {11, 20}, {17, 1}},
         6},
        {"short, without a call",
         Tcd(1, 7, 30, 0, 0, 0),
         false,
         {{43, 0}, {20, 30}, {21, 1}},
         {{59, 0}, {10, 0}, {2, 1}, {3, 1}, {9, 30}, {5, 1}, {8, 30}},
         7},
        {"ring no answer",
         Tcd(1, 19, 30, 0, 0, 0, 18),
         true,
         {{43, 0}, {50, 18}, {49, 1}},
         {{59, 0}, {10, 0}, {62, 1}},
         19},
        {"redirected", Tcd(1, 15, 30, 0, 4, 0), true, {{43, 4}, {44, 1}}, {{59, 4}, {10, 0}}, 15},
    };
    for (const auto& c : cases) {
        const TcdStatistics s = Of(c.tcd, c.withCall);
        EXPECT_EQ(s.skillGroup, c.skillGroup) << c.name;
        EXPECT_EQ(s.service, c.service) << c.name;
        EXPECT_EQ(s.serviceDisposition, c.disposition) << c.name;
        EXPECT_EQ(s.peripheralCallsOffered, !c.withCall) << c.name;
    }
}

TEST(TdmTcdStatisticsTest, OnlyAcdCallsCountAndAnUnknownDispositionAddsHoldAndTalkOnly) {
    const TcdStatistics other = Of(Tcd(3, 13, 100, 60, 10, 50), false);
    EXPECT_FALSE(other.counted);
    EXPECT_TRUE(other.skillGroup.empty());
    EXPECT_TRUE(other.service.empty());
    EXPECT_FALSE(other.peripheralCallsOffered);
    const TcdStatistics unknown = Of(Tcd(1, 42, 100, 60, 10, 50));
    EXPECT_FALSE(unknown.dispositionHandled);
    EXPECT_EQ(unknown.skillGroup, (std::vector<D>{{43, 10}, {44, 1}}));
    EXPECT_EQ(unknown.service, (std::vector<D>{{59, 10}, {10, 60}}));
}

// Times at the ends of their range neither wrap H nor D.
TEST(TdmTcdStatisticsTest, HandleTimeAndDeltaDoNotWrap) {
    const TcdStatistics s = Of(Tcd(1, 7, -2000000000, 2000000000, 0, 0));
    EXPECT_EQ(s.skillGroup, (std::vector<D>{{43, 0}, {20, INT32_MAX}, {21, 1}}));
}

TEST(TdmTcdStatisticsTest, ARecordWithoutACallTakesItsFlagFromItsDisposition) {
    const struct {
        int32_t disposition;
        int32_t flag;
    } cases[] = {{2, 2}, {3, 2}, {4, 2}, {6, 1}, {13, 1}, {14, 1}, {7, 3}, {19, 5}, {1, 4}, {15, 4}, {0, 4}};
    for (const auto& c : cases) EXPECT_EQ(DispositionFlagWithoutCall(c.disposition), c.flag) << c.disposition;
}

// A wrap-up time of 1000 s is 10,000,000,000 in 100 ns units: past what 32 bits hold.
TEST(TdmCallSetParameterTest, TheWrapupTimeIsComputedIn64Bits) {
    EXPECT_EQ(WrapupTimeOfSeconds(1000), 10000000000ull);
    EXPECT_EQ(WrapupTimeOfSeconds(1), 10000000ull);
    EXPECT_EQ(WrapupTimeOfSeconds(0), 0ull);
    EXPECT_EQ(WrapupTimeOfSeconds(-5), 0ull);
}

std::vector<uint8_t> CallSetParameterArea(size_t recordBytes) {
    std::vector<uint8_t> area(kPrivateArea2Size, 0);
    InitPrivateData(area.data());
    std::vector<uint8_t> data(4 + kCallSetParameterRecordSize, 0);
    platform::StoreU32(data.data(), 12);
    platform::StoreU32(data.data() + 4, 2);     // command
    platform::StoreU32(data.data() + 8, 31);    // call id
    std::memcpy(data.data() + 12, "4001", 4);   // device id
    std::memcpy(data.data() + 80, "2001", 4);   // agent extension
    platform::StoreU32(data.data() + 144, 45);  // wrap-up seconds
    data.resize(4 + recordBytes);
    AppendPrivateData(area.data(), data.data(), data.size(), kPrivateArea2Size);
    return area;
}

TEST(TdmCallSetParameterTest, TheRecordIsReadOnlyWhenItLiesWithinTheData) {
    CallSetParameterRecord record;
    const std::vector<uint8_t> whole = CallSetParameterArea(kCallSetParameterRecordSize);
    ASSERT_TRUE(ReadCallSetParameterRecord(whole.data(), &record));
    EXPECT_EQ(record.command, 2);
    EXPECT_EQ(record.connection.callID, 31);
    EXPECT_STREQ(record.connection.deviceID, "4001");
    EXPECT_EQ(record.agentExtension, "2001");
    EXPECT_EQ(record.wrapupSeconds, 45);
    const std::vector<uint8_t> cut =
        CallSetParameterArea(kCallSetParameterRecordSize - 4);  // the append rounds up to 4
    EXPECT_FALSE(ReadCallSetParameterRecord(cut.data(), &record));
    EXPECT_FALSE(ReadCallSetParameterRecord(nullptr, &record));
}

struct CtiEvents : CtiCallEvents {
    std::vector<std::string> sent;
    void SendCallCreated(Call&, int32_t) override { sent.push_back("created"); }
    void SendCallDataUpdate(Call&, int32_t, int32_t) override { sent.push_back("update"); }
};

class TdmDelayedCreatedTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetCtiCallEvents(&events);
    }
    void TearDown() override {
        SetCtiCallEvents(nullptr);
        CallModelTest::TearDown();
    }
    CtiEvents events;
};

// An ATT call whose created event a new transaction held back sends it with its next delivered event (then
// the data update) and only once; other client types and unmarked calls send the data update alone.
TEST_F(TdmDelayedCreatedTest, TheNextDeliveredEventSendsTheHeldBackCreatedEventOnce) {
    Call* call = NewActiveCall(21);
    call->SetCallCreatedDelayed();
    TdmNotifyCreatedOrUpdate(*call, false, 12, "CSTACallOfferedDevice");
    EXPECT_EQ(events.sent, (std::vector<std::string>{"created", "update"}));
    EXPECT_FALSE(call->IsCallCreatedDelayed());
    events.sent.clear();
    TdmNotifyCreatedOrUpdate(*call, false, 12, "CSTACallOfferedDevice");
    EXPECT_EQ(events.sent, std::vector<std::string>{"update"});

    Call* other = NewActiveCall(22);
    other->SetCallCreatedDelayed();
    events.sent.clear();
    TdmNotifyCreatedOrUpdate(*other, false, 4, "CSTACallOfferedDevice");
    EXPECT_EQ(events.sent, std::vector<std::string>{"update"});
    EXPECT_TRUE(other->IsCallCreatedDelayed());
    events.sent.clear();
    TdmNotifyCreatedOrUpdate(*other, true, 4, "CSTACallOfferedDevice");
    EXPECT_EQ(events.sent, std::vector<std::string>{"created"});
}

// The new transaction area of an ATT call 50: old and new connection (50 at "4001"), service 11, connection
// state 3 (connected).
std::vector<uint8_t> NewTransactionArea(int32_t oldCallID, int32_t newCallID) {
    std::vector<uint8_t> area(kPrivateArea2Size, 0);
    InitPrivateData(area.data());
    std::vector<uint8_t> data(4 + 172, 0);
    platform::StoreU32(data.data(), 9);
    platform::StoreU32(data.data() + 4, static_cast<uint32_t>(oldCallID));
    std::memcpy(data.data() + 8, "4001", 4);
    platform::StoreU32(data.data() + 76, static_cast<uint32_t>(newCallID));
    std::memcpy(data.data() + 80, "4001", 4);
    platform::StoreU32(data.data() + 148, 11);
    platform::StoreU32(data.data() + 152, 3);
    for (size_t offset : {156, 160, 164, 168}) platform::StoreU32(data.data() + offset, 0xFFFFFFFFu);
    AppendPrivateData(area.data(), data.data(), data.size(), kPrivateArea2Size);
    return area;
}

class TdmNewTransactionTest : public TdmDelayedCreatedTest {
  protected:
    void SetUp() override {
        TdmDelayedCreatedTest::SetUp();
        Call::SetTVLForm(false);
        att = AddPeripheral(12, 12);
        block->SetNumCTIServers(1);
    }
    void TearDown() override {
        block->SetNumCTIServers(0);
        Call::SetTVLForm(true);
        TdmDelayedCreatedTest::TearDown();
    }
    void NewTransaction(int32_t oldCallID, int32_t newCallID) {
        const std::vector<uint8_t> area = NewTransactionArea(oldCallID, newCallID);
        CstaEventContext event{};
        event.area2 = area.data();
        ProcessNewTransActionInd(event, *att);
    }
    Call* NewCallOf(int32_t callID) {
        std::vector<Call*> calls;
        for (const auto& bucket : att->Calls().ActiveCalls())
            for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next)
                if (auto* call = dynamic_cast<Call*>(at);
                    call != nullptr && call->GetCallID() == callID && !call->IsConferenceControllerCall())
                    return call;
        return nullptr;
    }
    Peripheral* att = nullptr;
};

// An ATT call whose old call is still held by a conference party holds its created event back until
// its next delivered event; the old call's end is told as a new transaction (hint 6). Without the party the
// created event goes at once.
TEST_F(TdmNewTransactionTest, ANewTransactionOfAConferencePartyDelaysTheCreatedEvent) {
    Call* controller = NewActiveCall(50, att);
    controller->SetConferenceControllerCall();
    Call* old = NewActiveCall(50, att);
    const CSTAConnectionRecord party = Connection(50, "4001");
    old->SetSourceConnection(&party, "4001", -1, -1, 3, 0, CS_CONNECT, 0);
    ASSERT_NE(controller->AddConferenceParty(party, old, 0), nullptr);

    NewTransaction(50, 50);
    Call* call = NewCallOf(50);
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->IsCallCreatedDelayed());
    EXPECT_EQ(old->GetCTITerminationHint(), 6);
    EXPECT_TRUE(events.sent.empty());
    TdmNotifyCreatedOrUpdate(*call, false, 12, "CSTACallOfferedDevice");
    EXPECT_EQ(events.sent, (std::vector<std::string>{"created", "update"}));
}

TEST_F(TdmNewTransactionTest, WithoutAConferencePartyTheCreatedEventGoesAtOnceAndUnequalIdsAreRefused) {
    NewTransaction(60, 61);
    EXPECT_EQ(NewCallOf(61), nullptr);
    EXPECT_TRUE(Traced(
        "ProcessNewTransActionInd - Invalid NEW_TRANSACTION_IND received - OldCall = 60 NewCall = 61"));
    NewTransaction(60, 60);
    Call* call = NewCallOf(60);
    ASSERT_NE(call, nullptr);
    EXPECT_FALSE(call->IsCallCreatedDelayed());
    EXPECT_EQ(events.sent, std::vector<std::string>{"created"});
}

// A private-data area holding private type `type` and the record bytes `record`.
std::vector<uint8_t> PrivateArea(int32_t type, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> area(kPrivateArea2Size, 0);
    InitPrivateData(area.data());
    std::vector<uint8_t> data(4, 0);
    platform::StoreU32(data.data(), static_cast<uint32_t>(type));
    data.insert(data.end(), record.begin(), record.end());
    AppendPrivateData(area.data(), data.data(), data.size(), kPrivateArea2Size);
    return area;
}

// The TDM call-party record: connection {call id, "4001" or `device`, type 0}, source flag, state, agent
// extension "2001", skill group 7, line handle 1, line type 0, then `reference` (the call reference id).
std::vector<uint8_t> PartyRecord(int32_t callID, int32_t source, int32_t state, const std::string& reference,
                                 const char* device = "4001") {
    std::vector<uint8_t> r(kTdmCallPartyUpdateRecordSize, 0);
    platform::StoreU32(r.data(), static_cast<uint32_t>(callID));
    std::memcpy(r.data() + 4, device, std::strlen(device));
    platform::StoreU32(r.data() + 72, static_cast<uint32_t>(source));
    platform::StoreU32(r.data() + 76, static_cast<uint32_t>(state));
    std::memcpy(r.data() + 80, "2001", 4);
    platform::StoreU32(r.data() + 144, 7);
    platform::StoreU32(r.data() + 148, 1);
    r.insert(r.end(), reference.begin(), reference.end());
    return r;
}

TEST(TdmPartyRecordsTest, TheCallPartyRecordIsReadByItsOffsetsAndItsReferenceIsOptional) {
    TdmCallPartyUpdateRecord record;
    std::vector<uint8_t> area = PrivateArea(13, PartyRecord(70, 1, 5, "REF-9"));
    ASSERT_TRUE(ReadTdmCallPartyUpdateRecord(area.data(), &record));
    const CallPartyUpdateRecord& r = record.party;
    EXPECT_EQ(r.connection.callID, 70);
    EXPECT_STREQ(r.connection.deviceID, "4001");
    EXPECT_EQ(r.sourceFlag, 1);
    EXPECT_EQ(r.state, 5);
    EXPECT_EQ(r.agentExtension, "2001");
    EXPECT_EQ(r.skillGroup, 7);
    EXPECT_EQ(r.lineHandle, 1);
    EXPECT_EQ(r.lineType, 0);
    EXPECT_EQ(r.coc.callID, -1);
    EXPECT_EQ(r.connectedParty.callID, -1);
    EXPECT_EQ(record.callReferenceID, "REF-9");
    // Without the reference; a reference that runs to the end of the data is cut there.
    area = PrivateArea(13, PartyRecord(70, 1, 5, ""));
    ASSERT_TRUE(ReadTdmCallPartyUpdateRecord(area.data(), &record));
    EXPECT_EQ(record.callReferenceID, "");
    area = PrivateArea(13, PartyRecord(70, 1, 5, std::string(kPrivateArea2DataMax - 4 - 156, 'R')));
    ASSERT_TRUE(ReadTdmCallPartyUpdateRecord(area.data(), &record));
    EXPECT_EQ(record.callReferenceID, std::string(kTdmCallReferenceIDSize, 'R'));
    // A record shorter than its fixed part is not read.
    std::vector<uint8_t> cut = PartyRecord(70, 1, 5, "");
    cut.resize(kTdmCallPartyUpdateRecordSize - 4);
    EXPECT_FALSE(ReadTdmCallPartyUpdateRecord(PrivateArea(13, cut).data(), &record));
}

TEST(TdmPartyRecordsTest, TheRTPNoticesAreReadByTheirOffsets) {
    std::vector<uint8_t> started(kRTPStartedRecordSize, 0);
    platform::StoreU32(started.data(), 16384);
    std::memcpy(started.data() + 4, "10.1.2.3", 8);
    for (size_t i = 0; i < 6; ++i)
        platform::StoreU32(started.data() + 68 + 4 * i, static_cast<uint32_t>(i + 1));
    platform::StoreU32(started.data() + 92, 44);
    std::memcpy(started.data() + 96, "4001", 4);
    RTPRecord r;
    ASSERT_TRUE(ReadRTPRecord(PrivateArea(22, started).data(), 22, &r));
    EXPECT_EQ(r.clientPort, 16384);
    EXPECT_EQ(r.clientAddress, "10.1.2.3");
    EXPECT_EQ(std::vector<int32_t>(
                  {r.direction, r.rtpType, r.bitRate, r.echoCancellation, r.packetSize, r.payloadType}),
              std::vector<int32_t>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.connection.callID, 44);
    EXPECT_STREQ(r.connection.deviceID, "4001");
    // The stop notice has its connection at 72; a start notice as short as a stop notice is not read.
    std::vector<uint8_t> stopped(kRTPStoppedRecordSize, 0);
    platform::StoreU32(stopped.data() + 72, 45);
    ASSERT_TRUE(ReadRTPRecord(PrivateArea(23, stopped).data(), 23, &r));
    EXPECT_EQ(r.connection.callID, 45);
    EXPECT_FALSE(ReadRTPRecord(PrivateArea(22, stopped).data(), 22, &r));
}

// A VRU's old call takes the router's call of the new transaction: the key only when both its words are
// set; the sequence number, call type id and digits each when given.
class TdmNewTransactionVRUTest : public call_test::CallModelTest {};

TEST_F(TdmNewTransactionVRUTest, TheOldCallTakesWhatTheRecordGives) {
    const struct {
        int32_t date, id, sequence, callType;
        const char* digits;
        RouterCallKey key;
        int32_t wantSequence, wantCallType;
        const char* wantDigits;
    } cases[] = {
        {150001, 77, 3, 12, "8000", {150001, 77}, 3, 12, "8000"},
        {-1, 77, -1, -1, "", {5, 6}, 2, 9, "5000"},
        {150001, -1, 4, -1, "", {5, 6}, 4, 9, "5000"},
    };
    int32_t callID = 90;
    for (const auto& c : cases) {
        Call& call = *NewActiveCall(callID++);
        call.SetRouterCallKey(RouterCallKey{5, 6}, 2);
        call.SetCallTypeID(9);
        call.SetDigitsDialed("5000", 0);
        NewTransactionRecord r;
        r.plqDate = c.date;
        r.plqNumber = c.id;
        r.plqSequence = c.sequence;
        r.callTypeID = c.callType;
        r.calledPartyNumber = c.digits;
        ApplyNewTransactionVRUData(call, r);
        EXPECT_EQ(call.GetRouterCallKey(), c.key) << c.date << " " << c.id;
        EXPECT_EQ(call.GetRouterCallKeySequenceNumber(), c.wantSequence);
        EXPECT_EQ(call.GetCallTypeID(), c.wantCallType);
        EXPECT_STREQ(call.GetDigitsDialed(), c.wantDigits);
    }
}

class TdmCallPartyUpdateTest : public TdmNewTransactionTest {
  protected:
    void Update(const std::vector<uint8_t>& record) {
        const std::vector<uint8_t> area = PrivateArea(13, record);
        static CSTAImage image{};
        image.SetHeader(12, 6, 93);
        CstaEventContext event{};
        event.image = &image;
        event.area2 = area.data();
        TdmCallPartyUpdateInd(event, *att);
    }
};

// An ATT call the QTF reports that the node does not know starts with both ends dropped; a queued party
// that is not the source makes its destination a blind connection and leaves the source dropped. The CTI
// clients hear the call created, and no data update.
TEST_F(TdmCallPartyUpdateTest, AnUnknownAttCallStartsWithDroppedEnds) {
    Update(PartyRecord(70, 0, CS_QUEUED, ""));
    Call* call = NewCallOf(70);
    ASSERT_NE(call, nullptr);
    EXPECT_STREQ(call->GetSourceConnection().GetDeviceID(), "DROPPED_CONNECTION");
    EXPECT_STREQ(call->GetDestinationConnection().GetDeviceID(), "BLIND_CONNECTION");
    EXPECT_EQ(events.sent, std::vector<std::string>{"created"});
}

// A party missing from a conference becomes a new party call of the controller with the record's call
// reference id.
TEST_F(TdmCallPartyUpdateTest, AMissingConferencePartyTakesTheCallReferenceID) {
    Call* controller = NewActiveCall(80, att);
    controller->SetConferenceControllerCall();
    Update(PartyRecord(80, 0, CS_CONNECT, "REF-9", "4002"));
    const ConferenceParty* party = controller->FindConferenceParty(Connection(80, "4002"));
    ASSERT_NE(party, nullptr);
    ASSERT_NE(party->GetCall(), nullptr);
    EXPECT_STREQ(party->GetCall()->GetSCTCallReferenceID(), "REF-9");
}

}  // namespace tdm_indications_test_local
