/*
 * Exercises PeripheralPerform without a Peripheral: the identity, client type and service-level
 * rule come from a Facts value, so each test picks the behaviour it needs. Most tests change
 * elements, feed a QTF record or close intervals, then check the ring buckets and the interval
 * data or decode the messages and records built from them. The fixture installs recorders for the
 * status events and the CTI server time, which hold what the object reported or asked. The
 * active-time statics are process-wide, so a test that sets them must put them back to 0.
 */
#include "statistics/peripheral/peripheral_perform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "controller/global_information.h"
#include "controller/time/time_helpers.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"
#include "statistics/perf/perf_test_support.h"
#include "statistics/peripheral/cti_server_time.h"

namespace peripheral_perform_test_local {

using perf_test::PerfTest;
using Ring = PerfBucketRing<RTPeripheral>;

// Keeps the events in arrival order, so a test can compare the whole list and notice an extra or
// repeated report as well as a missing one. Nothing clears the list within a test except the test
// itself.
struct RecordingStatus : PeripheralStatusEvents {
    std::vector<std::pair<int32_t, int32_t>> events;  // (code, peripheral id)
    void KQStatusEvent(int32_t code, int32_t peripheralID) override {
        events.emplace_back(code, peripheralID);
    }
};

// CTI server clients connected for `seconds` of every interval; records what it was asked.
struct FixedCtiServerTime : CtiServerTime {
    // The arguments of one query. The clear flag tells an interval close, which restarts the
    // clients' count, from a temporary write, which must let it run on.
    struct Asked {
        uint64_t intervalStart;
        int32_t minutes;
        bool clear;
    };
    int32_t seconds = 0;
    std::vector<Asked> asked;
    // Returns the preset seconds as they are, even above the interval's length, so a limit of 1800
    // seen in a record must come from the object that asked.
    int32_t ConnectedSecondsInInterval(uint64_t intervalStart, int32_t minutes, bool clear) override {
        asked.push_back({intervalStart, minutes, clear});
        return seconds;
    }
};

// Both recorders are members of the fixture and are installed by address, so they may stay
// installed only while the fixture lives; TearDown takes them out before the members are
// destroyed.
class PeripheralPerformTest : public PerfTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        SetPeripheralStatusEvents(&status);
        SetCtiServerTime(&cti);
    }
    void TearDown() override {
        // Undoes SetUp in reverse order. Passing null removes the recorders, so that a later test
        // does not report into a destroyed fixture.
        SetCtiServerTime(nullptr);
        SetPeripheralStatusEvents(nullptr);
        PerfTest::TearDown();
    }
    static PeripheralPerform::Facts Facts(int32_t clientType = 1) {
        PeripheralPerform::Facts facts;
        // Delta expects this same 5000 as the record number of each element it keeps, and the
        // status events and the service-level trace are compared with it too.
        facts.peripheralID = 5000;
        facts.clientType = clientType;
        facts.serviceLevelType = 1;
        return facts;
    }
    // Writes one 32-bit word in the byte order of platform::StoreU32 at a byte offset. There is no
    // range check: at + 4 must not exceed the record's size.
    static void Put(std::vector<uint8_t>& record, size_t at, int32_t value) {
        platform::StoreU32(record.data() + at, static_cast<uint32_t>(value));
    }
    // A QTF peripheral record with every field -1 (nothing reported).
    static std::vector<uint8_t> EmptyRecord() {
        // Four bytes of 0xFF read as the signed word -1, so a test stores only the fields it wants
        // reported.
        return std::vector<uint8_t>(PeripheralPerform::kConfigRecordSize, 0xFF);
    }
    // Looks through the ids reported so far, so a test that asks about a later step must first
    // clear outputs.displayed.
    bool EventRaised(uint32_t id) const {
        const std::vector<uint32_t> ids = ReportedIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // The (element, value) pairs one delta of the object writes, in order; strings give their length.
    static std::vector<std::pair<int, int32_t>> Delta(PeripheralPerform& perform, int32_t type,
                                                      bool configFlag, int32_t minutes = 30) {
        uint8_t buffer[kWZUMsgBufferLength] = {};
        WZUMsg message;
        EXPECT_EQ(message.InitTableUpdateMsg(kWZUPDRevision, type, 7, 1, 5, wzu::PERIPHERAL_CONFIG_TABLE,
                                             buffer, kWZUMsgBufferLength),
                  1);
        // Building the message uses up the pending changes: a second Delta call straight
        // afterwards returns only what changed in between. The tests rely on this, and the order
        // of their Delta calls therefore matters.
        perform.ConstructWZURTDelta(message, type, configFlag, minutes);
        message.QuickAddEndOfTable(wzu::PERIPHERAL_CONFIG_TABLE);
        std::vector<std::pair<int, int32_t>> sent;
        WZUMsg reader;
        if (reader.Open(kWZUPDRevision, buffer, message.GetMsgLength(), type) != type) return sent;
        int table = 0;
        int32_t record = 0;
        WZUElement element;
        while (reader.ReadNextUpdateElement(&table, &record, &element) == 1) {
            // Ids outside 2 to 38 are passed over before the record number is checked, so only
            // elements in the range of the object's own columns must carry the peripheral id.
            if (element.id < 2 || element.id > 38) continue;
            EXPECT_EQ(record, 5000);
            sent.emplace_back(element.id, element.valueType == 3 ? element.length : element.value);
        }
        return sent;
    }
    // Drops the values where a test cares only about which elements go out and in what order.
    static std::vector<int> Ids(const std::vector<std::pair<int, int32_t>>& sent) {
        std::vector<int> ids;
        for (const auto& [id, value] : sent) ids.push_back(id);
        return ids;
    }

    RecordingStatus status;
    FixedCtiServerTime cti;
};

// The bucket's counters by client type (the MRD matters for 6, 9, 48 and 24), and the first event of a
// counter that was never set is kept.
TEST_F(PeripheralPerformTest, BucketCountersByClientTypeAndFirstEventKept) {
    // The expected values stand in the order of RTPeripheral::Counter. Client type 24 shows the
    // effect of the MRD: on MRD 1 its first counter stays -1 (not kept), on MRD 2 all four start
    // at 0.
    const struct {
        int32_t clientType;
        int32_t mrd;
        int32_t expected[4];
    } cases[] = {
        {1, 1, {0, 0, 0, 0}},     {13, 1, {0, 0, 0, 0}}, {24, 1, {-1, 0, 0, 0}},    {24, 2, {0, 0, 0, 0}},
        {6, 1, {-1, -1, -1, -1}}, {48, 3, {0, 0, 0, 0}}, {15, 1, {-1, -1, -1, -1}}, {99, 1, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        RTPeripheral bucket;
        bucket.Initialize(c.clientType, c.mrd, false);
        for (int32_t i = 0; i < RTPeripheral::kCounterCount; ++i)
            EXPECT_EQ(bucket.Get(static_cast<RTPeripheral::Counter>(i)), c.expected[i])
                << c.clientType << "/" << i;
    }
    EXPECT_TRUE(Traced("RTPeripheral::Initialize - Invalid client type specified 99."));
    RTPeripheral unset;
    // A plain sum would give -1 + 3 = 2 and lose a call; the unset -1 has to count as 0 for the
    // first addition.
    EXPECT_EQ(unset.Add(RTPeripheral::kCallsOfferedToday, 3), 3);
    EXPECT_EQ(unset.Get(RTPeripheral::kCallsOfferedToday), 3) << "-1 + 3 keeps the three calls";
    EXPECT_EQ(unset.m_Status, RTPeripheral::kModified | RTPeripheral::kDeltaPending);
}

// A new object: slots 0 and 4 share an initialised bucket, slots 1-3 one left at -1; a read through
// GetElement makes the current slot private and marks it.
TEST_F(PeripheralPerformTest, NewRingAndReadMakesSlotPrivate) {
    PeripheralPerform perform(Facts(), 5, 20, 1);
    Ring& ring = perform.ring;
    RTPeripheral* first = ring.GetBucket(0);
    EXPECT_EQ(ring.GetBucket(4), first);
    // Two references, one from slot 0 and one from slot 4. The count is what tells the ring that a
    // bucket is shared and must be copied before one slot changes it.
    EXPECT_EQ(first->m_NumReferenced, 2);
    EXPECT_EQ(first->Get(RTPeripheral::kCallsOfferedToday), 0);
    RTPeripheral* shared = ring.GetBucket(1);
    EXPECT_EQ(ring.GetBucket(2), shared);
    EXPECT_EQ(ring.GetBucket(3), shared);
    EXPECT_EQ(shared->Get(RTPeripheral::kCallsOfferedToday), -1);
    EXPECT_EQ(first->GetAbsoluteHalfHour(), 20);

    // Even this read asks for a bucket that may be written, so it copies the shared one and marks
    // the copy. The value is still 0 because the copy takes over the counters.
    EXPECT_EQ(perform.GetElement(PeripheralPerform::kCallsOfferedToday), 0);
    RTPeripheral* now = ring.GetBucket(0);
    EXPECT_NE(now, first);
    // One reference means slot 0 has the new bucket to itself; slot 4 no longer sees what is
    // counted in slot 0.
    EXPECT_EQ(now->m_NumReferenced, 1);
    EXPECT_EQ(now->m_Status, RTPeripheral::kModified | RTPeripheral::kDeltaPending);
}

// The element interface: adds, sets, reads; invalid types are traced; a supplied element (client type
// 13: mode and status on the voice and peripheral-wide objects) is neither added nor set.
TEST_F(PeripheralPerformTest, ElementInterface) {
    PeripheralPerform perform(Facts(), 5, 20, 1);
    EXPECT_EQ(perform.AddToElement(PeripheralPerform::kCallsInProgress, 2), 2);
    EXPECT_EQ(perform.AddToElement(PeripheralPerform::kCallsOfferedToday, 4), 4);
    EXPECT_EQ(perform.GetElement(PeripheralPerform::kCallsOfferedToday), 4);
    perform.SetElement(PeripheralPerform::kServiceLevelCallsToday, 7);
    // The second value is lower than the first: 5 after 7 leaves 7, since a today counter does not
    // go down through SetElement.
    perform.SetElement(PeripheralPerform::kServiceLevelCallsToday, 5);
    EXPECT_EQ(perform.GetElement(PeripheralPerform::kServiceLevelCallsToday), 7) << "set only raises";
    // Setting the agents also raises the interval's maximum, which goes into the interval record,
    // so the two must be kept together.
    perform.SetElement(PeripheralPerform::kAgentsLoggedOn, 9);
    EXPECT_EQ(perform.GetWZUData()->m_MaxNumberLoggedOnAgents, 9);
    // 2 - 3 = -1: the call returns 0 and traces the violation, but the element itself keeps the
    // -1, as the read below shows.
    EXPECT_EQ(perform.AddToElement(PeripheralPerform::kCallsInProgress, -3), 0);
    EXPECT_TRUE(Traced("PeripheralPerform::AddToCallsInProgress - CallsInProgress violation!"));
    EXPECT_EQ(perform.GetElement(PeripheralPerform::kCallsInProgress), -1) << "the negative value stays";
    // 9 lies just above the last element type and 0 just below the first. An invalid add returns
    // 0, an invalid read -1.
    EXPECT_EQ(perform.AddToElement(9, 1), 0);
    EXPECT_EQ(perform.GetElement(0), -1);
    EXPECT_TRUE(Traced("PeripheralPerform::AddToElement - Invalid elementType specified 9"));
    EXPECT_TRUE(Traced("PeripheralPerform::GetElement - Invalid elementType specified 0"));

    PeripheralPerform vru(Facts(13), 5, 20, 1);
    // Client type 13 on MRD 1 gets its status from the QTF, so this set is ignored and the status
    // stays at its unset -1.
    vru.SetElement(PeripheralPerform::kStatus, 5);
    EXPECT_EQ(vru.GetElement(PeripheralPerform::kStatus), -1);
    EXPECT_EQ(vru.AddToElement(PeripheralPerform::kPeripheralMode, 1), 1) << "the mark is returned";
    // Same client type, but on MRD 4, where the QTF supplies nothing: the status set here is kept.
    PeripheralPerform other(Facts(13), 5, 20, 4);
    other.SetElement(PeripheralPerform::kStatus, 5);
    EXPECT_EQ(other.GetElement(PeripheralPerform::kStatus), 5) << "only MRD 1 and -1 are supplied";
}

// Ports: the first port taken of an unset count is kept; a give-back at 0 is refused and traced.
TEST_F(PeripheralPerformTest, PortsInUse) {
    PeripheralPerform perform(Facts(1), 5, 20, -1);
    EXPECT_EQ(perform.GetWZUData()->m_VRUPortsUsed.GetLong(), -1);
    // From the unset -1 the first port gives 1, not -1 + 1 = 0; otherwise the count would stay one
    // too low for as long as ports are in use.
    EXPECT_EQ(perform.IncrementVRUPorts(), 1);
    EXPECT_EQ(perform.IncrementVRUPorts(), 2);
    perform.DecrementVRUPorts();
    EXPECT_EQ(perform.GetWZUData()->m_VRUPortsUsed.GetLong(), 1);
    // For client type 13 the call-control count starts at 0 instead of -1, so the give-back below
    // meets a real zero. The count stays 0 and the next port taken makes it 1, not 0.
    PeripheralPerform vru(Facts(13), 5, 20, -1);
    EXPECT_EQ(vru.GetWZUData()->m_CallControlPortsUsed.GetLong(), 0);
    vru.DecrementCallControlPorts();
    EXPECT_EQ(vru.GetWZUData()->m_CallControlPortsUsed.GetLong(), 0);
    EXPECT_TRUE(Traced("PeripheralPerform::DecrementCallControlPorts - CallControlPortsUsed violation!"));
    EXPECT_EQ(vru.IncrementCallControlPorts(), 1);
}

// The QTF's record lands at its offsets; the first record raises the half-hour object's counters; the
// mode change raises its event and reports the peripheral online, the same mode again nothing.
TEST_F(PeripheralPerformTest, SetTableOffsetsAndModeEvents) {
    PeripheralPerform::Facts facts = Facts(1);
    facts.enableACDTime = true;
    PeripheralPerform global(facts, 5, 20, -1);
    // The starting mode matters: because a new peripheral-wide object is offline, the mode 1 in
    // the record below is a change and raises the event.
    EXPECT_EQ(global.GetPeripheralMode(), PeripheralPerform::PROCESSOR_OFFLINE);
    std::vector<uint8_t> record = EmptyRecord();
    Put(record, 28, PeripheralPerform::PRIMARY_PROCESSOR);
    const uint32_t dateTime = perf_test::At(15, 10, 0);
    Put(record, 32, static_cast<int32_t>(dateTime));
    // The four text fields are 32 bytes each, at 40, 72, 104 and 136. The copies include the
    // terminator; the bytes after it stay 0xFF and must not reach the stored text.
    std::memcpy(record.data() + 40, "proto-1\0", 8);
    std::memcpy(record.data() + 72, "schema-2\0", 9);
    std::memcpy(record.data() + 104, "link-3\0", 7);
    std::memset(record.data() + 136, 'v', 32);  // no terminator: 31 characters are taken
    // The word at 168, the peripheral's time, is left at -1, so this record reports none. The
    // words from 172 on are the time zone, the status, the calls in progress and the agents logged
    // on.
    Put(record, 172, 120);
    Put(record, 176, 3);
    Put(record, 180, 6);
    Put(record, 184, 8);
    // The four today counters fill the words 188 to 200 with 10 to 13, in the order of
    // RTPeripheral::Counter, which the check loop below depends on.
    for (int32_t i = 0; i < 4; ++i) Put(record, 188 + 4 * static_cast<size_t>(i), 10 + i);
    Put(record, 204, 700);
    // The last of the sixteen words starts at 208 + 4 * 15 = 268 and ends at 272, exactly
    // kConfigRecordSize.
    for (int32_t i = 0; i < 16; ++i) Put(record, 208 + 4 * static_cast<size_t>(i), 100 + i);
    global.SetTable(record.data(), record.size());

    // A reference into the object, not a copy: the check after the later change to offline reads
    // the new status through it.
    PeripheralWZUData& data = *global.GetWZUData();
    EXPECT_EQ(data.m_PeripheralMode.GetLong(), 1);
    EXPECT_EQ(data.m_DateTime.GetLong(), static_cast<int32_t>(dateTime));
    EXPECT_STREQ(data.m_ProtocolVersion.GetChar(), "proto-1");
    EXPECT_STREQ(data.m_SchemaVersion.GetChar(), "schema-2");
    EXPECT_STREQ(data.m_DataLinkVersion.GetChar(), "link-3");
    EXPECT_EQ(std::string(data.m_PeripheralVersion.GetChar()), std::string(31, 'v'));
    EXPECT_EQ(data.m_PeripheralTimeZone.GetLong(), 120);
    EXPECT_EQ(data.m_Status.GetLong(), 3);
    EXPECT_EQ(data.m_CallsInProgress.GetLong(), 6);
    EXPECT_EQ(data.m_AgentsLoggedOn.GetLong(), 8);
    EXPECT_EQ(data.m_ServiceLevelHalf.GetLong(), -2) << "not kept for the client type";
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(data.m_PeripheralData[i].GetLong(), 100 + i) << i;
    // The first record gives the half-hour bucket the same counts as the current one, so calls the
    // peripheral had counted before are not left as a difference between the two.
    for (int32_t i = 0; i < 4; ++i) {
        const auto counter = static_cast<RTPeripheral::Counter>(i);
        EXPECT_EQ(global.ring.GetCurrentBucket(Ring::kRead)->Get(counter), 10 + i) << i;
        EXPECT_EQ(global.ring.GetCurrentHHBucket()->Get(counter), 10 + i) << "first record " << i;
    }
    EXPECT_EQ(global.ring.GetFirstBucket(), 0);
    EXPECT_TRUE(EventRaised(PeripheralPerform::kEventPeripheralMode));
    // Exactly one event, code 3 (online) for peripheral 5000; creating the object has added none
    // to the list.
    EXPECT_EQ(status.events, (std::vector<std::pair<int32_t, int32_t>>{{3, 5000}}));

    // Both records are emptied, so the checks below see only what the repeated mode causes.
    outputs.displayed.clear();
    status.events.clear();
    global.SetPeripheralMode(PeripheralPerform::PRIMARY_PROCESSOR);
    EXPECT_FALSE(EventRaised(PeripheralPerform::kEventPeripheralMode));
    EXPECT_TRUE(status.events.empty());
    global.SetPeripheralMode(PeripheralPerform::PROCESSOR_OFFLINE);
    // Going offline also overwrites the status: the 3 taken from the record becomes 64.
    EXPECT_EQ(data.m_Status.GetLong(), PeripheralPerform::kOfflineStatus);
    EXPECT_EQ(status.events, (std::vector<std::pair<int32_t, int32_t>>{{4, 5000}}));

    // An IP peripheral whose routing-client service is down reports nothing going online.
    PeripheralPerform ip(Facts(51), 5, 20, -1);
    // Drops the offline event that the other object has just reported.
    status.events.clear();
    // Facts leaves rcServiceActive false, and for client type 51 that alone holds back the online
    // event, although the mode does change from offline to primary.
    ip.SetPeripheralMode(PeripheralPerform::PRIMARY_PROCESSOR);
    EXPECT_TRUE(status.events.empty());
}

// The peripheral time moves the offset only when it differs by more than 2 seconds (packed times count
// in 2-second steps).
TEST_F(PeripheralPerformTest, PeripheralTimeOffsetThreshold) {
    PeripheralPerform global(Facts(1), 5, 20, -1);
    const uint32_t base = perf_test::At(15, 10, 0);
    std::vector<uint8_t> record = EmptyRecord();
    Put(record, 168, static_cast<int32_t>(base));
    global.SetTable(record.data(), record.size());
    // The expected offset is worked out with the same helper from the same packed time, so the
    // test needs no fixed difference between the clock and base.
    const int32_t offset = GetSecondsUntil(base);
    EXPECT_EQ(global.GetWZUData()->m_PeripheralTimeOffset.GetLong(), offset);
    // One packed step is 2 seconds. The limit is "more than 2", so a difference of exactly 2
    // leaves the stored offset alone.
    Put(record, 168, static_cast<int32_t>(base + 1));  // 2 seconds later
    global.SetTable(record.data(), record.size());
    EXPECT_EQ(global.GetWZUData()->m_PeripheralTimeOffset.GetLong(), offset);
    // The comparison is with the stored offset, not with the previous record: this time is only 2
    // seconds after the last one but 4 after base, so the offset moves by the full 4.
    Put(record, 168, static_cast<int32_t>(base + 2));  // 4 seconds later
    global.SetTable(record.data(), record.size());
    EXPECT_EQ(global.GetWZUData()->m_PeripheralTimeOffset.GetLong(), offset + 4);
    // 100 bytes is less than the required 272; the record is dropped as a whole instead of being
    // read as far as it goes.
    std::vector<uint8_t> shortRecord(100, 0);
    global.SetTable(shortRecord.data(), shortRecord.size());
    EXPECT_TRUE(Traced("PeripheralPerform::SetTable - peripheral record of 100 bytes dropped"));
}

// Only the sixteen data words exist: index 16 and a negative index are traced and change nothing.
TEST_F(PeripheralPerformTest, PeripheralDataIndexes) {
    PeripheralPerform global(Facts(1), 5, 20, -1);
    // 15 is the highest valid index, the last of the sixteen words.
    global.SetPeripheralData(15, 42);
    EXPECT_EQ(global.GetWZUData()->m_PeripheralData[15].GetLong(), 42);
    global.SetPeripheralData(16, 1);
    global.SetPeripheralData(-1, 1);
    EXPECT_EQ(TraceCount("PeripheralPerform::SetPeripheralData - index violation!"), 2);
    global.SetHistReportInterval(20);
    // The later value replaces the earlier one even though it is lower, unlike the today counters,
    // which only rise when set.
    global.SetHistReportInterval(15);
    EXPECT_EQ(global.GetWZUData()->m_histReportInterval.GetLong(), 15);
}

// Table 10: a full table writes every element of the object whatever its period; a delta writes what
// changed, and in slot 3 none of the elements of period 5 (14-17).
TEST_F(PeripheralPerformTest, Table10DeltasFullAndSlot3) {
    PeripheralPerform global(Facts(1), 5, 20, -1);
    global.SetDateTime(static_cast<int32_t>(perf_test::At(15, 10, 0)));
    global.GetWZUData()->m_PeripheralVersion.Set("v1");
    // The peripheral-wide object takes the PD service state from configFlag, so false alone keeps
    // even a full table empty.
    EXPECT_TRUE(Delta(global, PeripheralPerform::kFullTableMessage, false).empty())
        << "the PD service is down";
    // Element 34, the MRD id, leads the list, and 37 and 38 go out before 35 and 36; the
    // comparison is by position. Elements 11 to 17 are missing because they belong to the per-MRD
    // objects.
    std::vector<int> expected = {34, 2, 4, 5, 6, 7, 8, 9, 10};
    for (int e = 18; e <= 33; ++e) expected.push_back(e);
    for (int e : {37, 38, 35, 36}) expected.push_back(e);
    auto sent = Delta(global, PeripheralPerform::kFullTableMessage, true);
    EXPECT_EQ(Ids(sent), expected);
    // The full table has also taken the change marks away, so the delta that follows has nothing
    // to send.
    EXPECT_TRUE(Delta(global, PeripheralPerform::kDeltaMessage, true).empty()) << "nothing changed since";
    // One changed value gives two elements: 34 with the MRD id -1, so the receiver knows the
    // object, then 37 with the new port count.
    global.IncrementVRUPorts();
    EXPECT_EQ(Delta(global, PeripheralPerform::kDeltaMessage, true),
              (std::vector<std::pair<int, int32_t>>{{34, -1}, {37, 1}}));

    PeripheralPerform voice(Facts(1), 5, 20, 1);
    EXPECT_TRUE(Delta(voice, PeripheralPerform::kFullTableMessage, false).empty())
        << "its PD service is down";
    // A per-MRD object goes by its own PD service, not by configFlag: the flag stays false below
    // and the table is sent all the same.
    voice.ActivatePDService();
    sent = Delta(voice, PeripheralPerform::kFullTableMessage, false);
    EXPECT_EQ(Ids(sent), (std::vector<int>{34, 11, 12, 13, 14, 15, 16, 17}));
    // The object starts in slot 0 and sending depends on the slot, so three steps bring it to slot
    // 3, where elements of period 5 are not due.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(voice.SelectNextBucket(), 1);
    ASSERT_EQ(voice.ring.GetCurrentPerfBucket(), 3);
    for (int32_t type = PeripheralPerform::kCallsOfferedToday;
         type <= PeripheralPerform::kServiceLevelCallsToday; ++type)
        voice.AddToElement(type, 2);
    voice.AddToElement(PeripheralPerform::kCallsInProgress, 1);
    // All four today counters were raised by 2, yet only calls offered today (13) goes out, with
    // the calls in progress (11). The others keep their change marks.
    sent = Delta(voice, PeripheralPerform::kDeltaMessage, false);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int32_t>>{{34, 1}, {11, 1}, {13, 2}}))
        << "14-17 wait for slot 5";
    ASSERT_EQ(voice.SelectNextBucket(), 1);
    EXPECT_TRUE(Delta(voice, PeripheralPerform::kDeltaMessage, false).empty())
        << "slot 4: the changed elements are not due yet, so no record names the MRD alone";
    // The fifth step wraps from slot 4 to slot 0, where period 5 is due. The changes made in slot
    // 3 have waited through slot 4 and go out now.
    ASSERT_EQ(voice.SelectNextBucket(), 1);
    ASSERT_EQ(voice.ring.GetCurrentPerfBucket(), 0);
    sent = Delta(voice, PeripheralPerform::kDeltaMessage, false);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int32_t>>{{34, 1}, {14, 2}, {15, 2}, {16, 2}}))
        << "the service level stays -2 and unchanged";
}

// The service level of the record's counts.
TEST_F(PeripheralPerformTest, ServiceLevel) {
    using peripheral_records::ComputeServiceLevel;
    // With no calls offered the divisor is 0; the result is 0 and no division takes place.
    EXPECT_EQ(ComputeServiceLevel(0, 0, 0, 1, 5000), 0);
    // The level is in thousandths. Type 1 leaves the abandoned calls out: 6 / (10 - 2) = 750. Type
    // 2 counts them against the level: 6 / 10 = 600. Type 3 counts them as answered: (6 + 2) / 10
    // = 800.
    EXPECT_EQ(ComputeServiceLevel(10, 2, 6, 1, 5000), 750);
    EXPECT_EQ(ComputeServiceLevel(10, 2, 6, 2, 5000), 600);
    EXPECT_EQ(ComputeServiceLevel(10, 2, 6, 3, 5000), 800);
    // 12 answered of 10 offered would be 1200; the level is held at 1000.
    EXPECT_EQ(ComputeServiceLevel(10, 0, 12, 2, 5000), 1000);
    // Type 4 is not defined: the level is 0 and the trace checked below names the type and the
    // peripheral.
    EXPECT_EQ(ComputeServiceLevel(10, 0, 5, 4, 5000), 0);
    EXPECT_EQ(ComputeServiceLevel(5, -1, -1, 1, 5000), 0) << "unset counts give no level, not a negative one";
    // INT32_MIN - INT32_MAX does not fit in 32 bits, and neither does INT32_MAX times 1000 in the
    // next case, so the calculation needs a wider type.
    EXPECT_EQ(ComputeServiceLevel(INT32_MIN, INT32_MAX, 3, 1, 5000), 0) << "no overflow";
    EXPECT_EQ(ComputeServiceLevel(INT32_MAX, 0, INT32_MAX, 3, 5000), 1000);
    EXPECT_TRUE(
        Traced("PeripheralPerform::ComputeServiceLevel - Invalid serviceLevelType 4 specified for Peripheral "
               "5000."));
}

// The 108-byte record, byte by byte, and the samples restarting after it.
TEST_F(PeripheralPerformTest, GoldenIntervalRecord) {
    // An MRD other than voice and service-level type 3, so that every word of the record differs.
    PeripheralPerform::Facts facts = Facts(1);
    facts.serviceLevelType = 3;
    PeripheralPerform chat(facts, 5, 20, 6);
    PeripheralWZUData& data = *chat.GetWZUData();
    data.m_CallsOfferedHalf.SetValue(10);
    data.m_ServiceLevelCallsOfferedHalf.SetValue(8);
    data.m_ServiceLevelAbandsHalf.SetValue(2);
    data.m_ServiceLevelCallsHalf.SetValue(3);
    // The order is PD service, routing client, QTF, CTI server, the order of the record's words at
    // 36, 40, 44 and 48. Four different values show up any swap.
    data.SetActiveTimes(1700, 1750, 1800, 900);
    data.m_MaxCallsInProgress = 4;
    data.m_NumCallsInProgressSamples = 600;
    data.m_TotalCallsInProgressSamples = 1200;
    data.m_MaxNumberLoggedOnAgents = 7;
    data.m_AgentsLoggedOn.SetValue(5);
    uint8_t record[peripheral_records::kIntervalRecordSize];
    // Filled with a value that none of the words should have, so a word the builder fails to write
    // is noticed, even where 0 is expected.
    std::memset(record, 0xAB, sizeof record);
    // The interval length 30 goes to offset 12 and the half hour 21 to offset 8, the reverse of
    // the argument order. The last argument asks for the samples to restart.
    EXPECT_EQ(chat.ConstructWZUIntervalRecord(data, record, 30, 21, true), 1);
    // The service level of type 3 counts the abandoned calls as answered: (3 + 2) / 8.
    const int32_t golden[27] = {0, 0, 21, 30, 10, 8, 2, 3, 625, 1700, 1750, 1800, 900, 0,
                                0, 0, 0,  0,  0,  0, 0, 6, 3,   4,    600,  1200, 7};
    // 27 words of 4 bytes make the 108 bytes. The tail from offset 84 is the MRD 6, the
    // service-level type 3, the most calls in progress, the samples and their total, and the most
    // agents.
    for (size_t i = 0; i < 27; ++i)
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(record + 4 * i)), golden[i]) << "offset " << 4 * i;
    EXPECT_EQ(data.m_MaxCallsInProgress, 0);
    EXPECT_EQ(data.m_NumCallsInProgressSamples, 0);
    EXPECT_EQ(data.m_TotalCallsInProgressSamples, 0);
    // The agents' maximum restarts at the 5 still logged on, not at 0: they are already there when
    // the next interval begins.
    EXPECT_EQ(data.m_MaxNumberLoggedOnAgents, 5);

    PeripheralWZUData restored;
    ASSERT_EQ(restored.RestoreFromIntervalRecord(record, sizeof record), 1);
    EXPECT_EQ(restored.m_CallsOfferedHalf.GetLong(), 10);
    EXPECT_EQ(restored.m_ActiveCTIServerTimeHalf.GetLong(), 900);
    // The 7 comes from the record; the source object has already gone back to 5. One byte less
    // than 108 and the restore returns 0.
    EXPECT_EQ(restored.m_MaxNumberLoggedOnAgents, 7);
    EXPECT_EQ(restored.RestoreFromIntervalRecord(record, 107), 0);
}

// The add rule: unset Half counts take the other's values (0 included); set ones add positive values;
// snapshots are copied only with the copy flag.
TEST_F(PeripheralPerformTest, AddRule) {
    PeripheralWZUData into;
    PeripheralWZUData from;
    from.m_CallsOfferedHalf.SetValue(0);
    from.m_CallsInProgress.SetValue(4);
    // The target is unset, so the 0 replaces the -1, and a known zero stays distinct from no
    // value. Without the copy flag the calls in progress remain -1.
    into.Add(from, 0);
    EXPECT_EQ(into.m_CallsOfferedHalf.GetLong(), 0);
    EXPECT_EQ(into.m_CallsInProgress.GetLong(), -1);
    from.m_CallsOfferedHalf.SetValue(5);
    // Two additions of 5 to the 0 give 10, whereas the calls in progress are a snapshot: copied
    // twice they are 4, not 8.
    into.Add(from, 1);
    into.Add(from, 1);
    EXPECT_EQ(into.m_CallsOfferedHalf.GetLong(), 10);
    EXPECT_EQ(into.m_CallsInProgress.GetLong(), 4);
}

// The interval close of the voice object: the first boundary only learns its index; then the Half
// counts, the QTF and routing-client seconds of the statics, the PD seconds (the finished ones plus the
// running activation, at most the interval) and the CTI seconds; a non-voice object's active times
// become -1.
TEST_F(PeripheralPerformTest, VoiceActiveTimeClose) {
    // With the half-hour index -1 the object does not know which interval it is in, so its first
    // boundary cannot close one.
    PeripheralPerform voice(Facts(1), 5, -1, 1);
    PeripheralPerform chat(Facts(1), 5, -1, 5);
    PeripheralPerform::IntervalTimes times;
    voice.AddToElement(PeripheralPerform::kCallsOfferedToday, 3);
    voice.SelectNextHHBucket(20, 20, perf_test::At(15, 10, 0), 30, times);
    EXPECT_EQ(voice.ring.GetCurrentHHBucketIndex(), 20);
    EXPECT_EQ(voice.GetWZUData()->m_CallsOfferedHalf.GetLong(), -1) << "nothing computed";
    EXPECT_EQ(voice.GetWZUData()->m_ActivePeripheralTimeHalf.GetLong(), 0);

    GlobalInformation* info = GetGlobalInformation();
    const uint64_t start = 134'100'000'000'000'000ull;
    info->SetCurrentTime(start, info->GetZoneDelta());
    voice.ActivatePDService();
    // These times count 10,000,000 units to the second, so the service has run for 100 seconds
    // when it is deactivated.
    info->SetCurrentTime(start + 100 * 10'000'000ull, info->GetZoneDelta());
    EXPECT_EQ(voice.DeactivatePDService(), 1);
    EXPECT_EQ(voice.GetActivePeripheralDataTimeHalf(), 100);
    voice.ActivatePDService();
    voice.AddToElement(PeripheralPerform::kCallsOfferedToday, 2);
    // Normally set by the peripheral before its objects close. Being static, they would carry over
    // into other tests, hence the reset at the end.
    PeripheralPerform::m_ActivePeripheralTimeToHalf = 1800;
    PeripheralPerform::m_RCServiceActivatedTime = 1500;
    cti.seconds = 600;
    cti.asked.clear();
    // Base is at second 150 and now at second 400; the service was activated again at second 100.
    // The running part counts from the later of the two, 400 - 150 = 250, and the 100 finished
    // seconds are added to it.
    times.baseIntervalTime = start + 150 * 10'000'000ull;
    times.now = start + 400 * 10'000'000ull;
    voice.SelectNextHHBucket(21, 21, perf_test::At(15, 10, 30), 30, times);
    // The CTI seconds of the closing interval, from its base time, whose count starts again.
    ASSERT_EQ(cti.asked.size(), 1u);
    EXPECT_EQ(cti.asked[0].intervalStart, times.baseIntervalTime);
    EXPECT_EQ(cti.asked[0].minutes, 30);
    EXPECT_TRUE(cti.asked[0].clear);
    PeripheralWZUData& data = *voice.GetWZUData();
    EXPECT_EQ(data.m_CallsOfferedHalf.GetLong(), 5) << "the calls since the object was made";
    EXPECT_EQ(data.m_ActivePeripheralTimeHalf.GetLong(), 1800);
    EXPECT_EQ(data.m_ActiveRoutingClientTimeHalf.GetLong(), 1500);
    EXPECT_EQ(data.m_ActiveCTIServerTimeHalf.GetLong(), 600);
    EXPECT_EQ(data.m_ActivePeripheralDataTimeHalf.GetLong(), 100 + 250)
        << "from the later of activation and base";
    // The close has moved the finished seconds into the interval data, so they must start at 0 or
    // they would be counted again in the next interval.
    EXPECT_EQ(voice.GetActivePeripheralDataTimeHalf(), 0);
    // The service is still running and base is unchanged: 4000 - 150 = 3850 seconds, cut to 30 *
    // 60 = 1800.
    times.now = start + 4000 * 10'000'000ull;
    voice.SelectNextHHBucket(22, 22, perf_test::At(15, 11, 0), 30, times);
    EXPECT_EQ(data.m_ActivePeripheralDataTimeHalf.GetLong(), 1800) << "held to the interval";

    cti.asked.clear();
    chat.SelectNextHHBucket(20, 20, perf_test::At(15, 10, 0), 30, times);
    // The first close only taught the chat object its index; this one really closes an interval,
    // and it still must not ask for the CTI seconds, as that would clear the voice object's count.
    chat.SelectNextHHBucket(21, 21, perf_test::At(15, 10, 30), 30, times);
    EXPECT_TRUE(cti.asked.empty()) << "only the voice object takes the CTI seconds";
    EXPECT_EQ(chat.GetWZUData()->m_ActivePeripheralTimeHalf.GetLong(), -1);
    uint8_t record[peripheral_records::kIntervalRecordSize];
    chat.ConstructWZUIntervalRecord(*chat.GetWZUData(), record, 30, 21, true);
    for (size_t at : {36u, 40u, 44u, 48u})
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(record + at)), -1) << at;
    PeripheralPerform::m_ActivePeripheralTimeToHalf = 0;
    PeripheralPerform::m_RCServiceActivatedTime = 0;
}

using perf_test::RecordingTempFile;

// Reads the word as signed, so -1 compares directly. The offset is not checked against the
// record's size.
int32_t WordAt(const std::vector<uint8_t>& record, size_t at) {
    return static_cast<int32_t>(platform::LoadU32(record.data() + at));
}

// The temporary write queues the current interval's record with the active times of the interval so far
// (the file started afresh), then the daily record (appended) with the daily range in hours and minutes in
// its ReportingHalfHour and ReportingInterval words, its active times 0 without the flag. The daily record
// read back restores the same range and counts; the interval record restores the active times only with
// the recovery flag.
TEST_F(PeripheralPerformTest, TemporaryRecordsAndTheirRestore) {
    calendar.midnight = perf_test::At(15, 0, 0);
    PeripheralPerform voice(Facts(1), 5, -1, 1);
    PeripheralPerform::IntervalTimes close;
    // The first close only learns the index, the second closes with 3 calls and starts the daily
    // range at 10:30, the third adds 2 and moves its end to 11:00. The daily count is therefore 5.
    voice.SelectNextHHBucket(20, 20, perf_test::At(15, 10, 0), 30, close);
    voice.AddToElement(PeripheralPerform::kCallsOfferedToday, 3);
    voice.SelectNextHHBucket(21, 21, perf_test::At(15, 10, 30), 30, close);
    voice.AddToElement(PeripheralPerform::kCallsOfferedToday, 2);
    voice.SelectNextHHBucket(22, 22, perf_test::At(15, 11, 0), 30, close);
    ASSERT_EQ(voice.interval.GetDailyStartTime(), static_cast<int32_t>(perf_test::At(15, 10, 30)));
    ASSERT_EQ(voice.interval.GetDailyCurrentTime(), static_cast<int32_t>(perf_test::At(15, 11, 0)));

    PeripheralPerform::TempTimes times;
    // The interval still running, which ends the range of neither daily time: the current record
    // is filed under 11:30, the daily one under its own start.
    times.intervalDateTime = static_cast<int32_t>(perf_test::At(15, 11, 30));
    times.qtfSeconds = 600;
    times.routingClientSeconds = 300;
    times.baseIntervalTime = 134'100'000'000'000'000ull;
    cti.seconds = 120;
    cti.asked.clear();
    RecordingTempFile file;
    EXPECT_EQ(voice.WriteTempFile(file, 1, 23, 30, times), 1);
    ASSERT_EQ(file.queued.size(), 2u);
    const std::vector<uint8_t>& current = file.queued[0].record;
    ASSERT_EQ(current.size(), peripheral_records::kIntervalRecordSize);
    EXPECT_EQ(file.queued[0].dateTime, times.intervalDateTime);
    EXPECT_EQ(file.queued[0].mode, 1);
    EXPECT_EQ(WordAt(current, 8), 23);
    EXPECT_EQ(WordAt(current, 12), 30);
    EXPECT_EQ(WordAt(current, 36), 0) << "no PD service";
    EXPECT_EQ(WordAt(current, 40), 300);
    EXPECT_EQ(WordAt(current, 44), 600);
    EXPECT_EQ(WordAt(current, 48), 120);
    // The CTI seconds of the interval so far: the clients' count goes on.
    ASSERT_FALSE(cti.asked.empty());
    EXPECT_EQ(cti.asked[0].intervalStart, times.baseIntervalTime);
    EXPECT_EQ(cti.asked[0].minutes, 30);
    EXPECT_FALSE(cti.asked[0].clear);
    const std::vector<uint8_t>& daily = file.queued[1].record;
    // Filed under the start of the daily range. The record holds only the length, 11:00 - 10:30 =
    // 0 hours 30 minutes, so a restore needs this date-time to rebuild the range.
    EXPECT_EQ(file.queued[1].dateTime, static_cast<int32_t>(perf_test::At(15, 10, 30)));
    EXPECT_EQ(file.queued[1].mode, 2);
    EXPECT_EQ(WordAt(daily, 8), 0) << "hours";
    EXPECT_EQ(WordAt(daily, 12), 30) << "minutes";
    EXPECT_EQ(WordAt(daily, 16), 5) << "the day's calls offered";

    // More CTI seconds than the interval holds (clients' seconds are summed) are held to the interval.
    cti.seconds = 2500;
    RecordingTempFile held;
    voice.WriteTempFile(held, 1, 23, 30, times);
    // 30 minutes hold 1800 seconds, so 700 of the 2500 are cut off.
    EXPECT_EQ(WordAt(held.queued[0].record, 48), 1800);

    RecordingTempFile withoutFlag;
    voice.WriteTempFile(withoutFlag, 0, 23, 30, times);
    for (size_t at : {36u, 40u, 44u, 48u}) EXPECT_EQ(WordAt(withoutFlag.queued[1].record, at), 0) << at;

    PeripheralPerform restored(Facts(1), 5, -1, 1);
    // The start passed in must be the one the record was filed under: 10:30 plus the record's 0
    // hours 30 minutes gives back the end at 11:00.
    EXPECT_EQ(restored.RestoreDailyData(perf_test::At(15, 10, 30), daily.data(), daily.size(), true), 1);
    EXPECT_EQ(restored.interval.GetDailyStartTime(), static_cast<int32_t>(perf_test::At(15, 10, 30)));
    EXPECT_EQ(restored.interval.GetDailyCurrentTime(), static_cast<int32_t>(perf_test::At(15, 11, 0)));
    EXPECT_EQ(restored.interval.GetDailyData()->m_CallsOfferedHalf.GetLong(), 5);

    // The same record is restored twice. Without the recovery flag its 300 routing-client seconds
    // are left out and the time is 0; with the flag they are taken.
    EXPECT_EQ(restored.RestoreTmpData(times.intervalDateTime, current.data(), current.size(), false), 1);
    EXPECT_EQ(restored.interval.GetRestoreData()->m_ActiveRoutingClientTimeHalf.GetLong(), 0);
    EXPECT_EQ(restored.RestoreTmpData(times.intervalDateTime, current.data(), current.size(), true), 1);
    EXPECT_EQ(restored.interval.GetRestoreData()->m_ActiveRoutingClientTimeHalf.GetLong(), 300);
    EXPECT_EQ(restored.interval.GetRestoreDateTime(), times.intervalDateTime);
}

// A transferred object without its peripheral is traced and not filed.
TEST_F(PeripheralPerformTest, TransferCompleteWithoutPeripheral) {
    // The default constructor leaves the object without a peripheral and with the MRD id -1, the
    // state a transfer would have to fill in before the object can be filed.
    PeripheralPerform perform;
    perform.TransferComplete(1);
    EXPECT_TRUE(Traced("PeripheralPerform::TransferComplete - MRDID -1 has no peripheral: not filed."));
}

}  // namespace peripheral_perform_test_local
