#include "reporting/streams/record_streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_record_streams.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/device_target/dummy_termination_records.h"
#include "model/peripheral/device_target/pre_call_adapter.h"
#include "model/peripheral/device_target/pre_routed_call_peripherals.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/services/peripheral_timer_handlers.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"
#include "reporting/streams/dummy_tcd.h"
#include "reporting/streams/record_stream_providers.h"

namespace record_streams_test_local {

using namespace peripheral_test;
using namespace record_streams;

// 2 June 2026, 22:00 in 100 ns units since 1601.
constexpr uint64_t kNow = 134'249'112'000'000'000ull;

struct SwitchedPDService : PeripheralDataService {
    bool active = true;
    bool IsPDServiceActive(Peripheral&) override { return active; }
};

class RecordStreamsTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        services.UnregisterReporting();  // the streams' own timer handlers instead of the recorder's
        platform::SetRuntimeDir(dir.Path());
        GetGlobalInformation()->CreateGlobalObject();
        block = std::make_unique<QVOCtrlBlock>();
        GetGlobalInformation()->GetGlobalObject()->SetCurrentTime(kNow, 0);
        SetPeripheralDataService(&pd);
        InstallRecordStreams();
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 30);
        DiskIO::Process().Start();
    }
    void TearDown() override {
        DiskIO::Process().Stop();
        peripheral.reset();
        RecordStreams::Process().Clear();
        for (int32_t kind : {8, 13, 14, 15, 16}) GetPeripheralTimerHandlers().Remove(kind);
        SetTCDStream(nullptr);
        SetAgentSGLogoutStream(nullptr);
        SetAgentStateTraceRecords(nullptr);
        SetPeripheralAgentRecords(nullptr);
        SetDummyTerminationRecords(nullptr);
        SetPreRoutedCallPeripherals(nullptr);
        block.reset();
        GetGlobalInformation()->DestroyGlobalObject();
        PeripheralFixture::TearDown();
    }
    // A record of `length` bytes whose first word is `mark` (the other bytes the mark's low byte), appended
    // to the stream.
    bool Append(Stream stream, int32_t length, int32_t mark) {
        return RecordStreams::Process().Append(*peripheral, stream, length, true, [&](uint8_t* at) {
            std::memset(at, mark & 0xFF, static_cast<size_t>(length));
            platform::StoreU32(at, static_cast<uint32_t>(mark));
            return length;
        });
    }
    // The messages of `type` sent to the central controller.
    std::vector<RecordingOutput::Message> Sent(uint8_t type) const {
        std::vector<RecordingOutput::Message> out;
        for (const auto& m : output.sent)
            if (m.type == type) out.push_back(m);
        return out;
    }
    static uint32_t CountOf(const RecordingOutput::Message& m) {
        return platform::LoadU32(m.body.data() + 4);
    }
    // The records of the stream's history file of the day (each with its length), and their keys.
    std::vector<std::vector<uint8_t>> Stored(int32_t table, std::vector<uint32_t>* keys = nullptr) {
        DiskIO::Process().Stop();
        DiskIO::Process().Start();
        std::vector<std::vector<uint8_t>> out;
        HistFile file;
        uint32_t day = 0;
        if (!file.SetTable(table, 5000) || !CurrentLocalDosDateTime(&day) || !file.Open(day, HistFile::kRead))
            return out;
        uint8_t buffer[4096];
        for (;;) {
            hist::TableInfo info{};
            hist::TableOf(table, &info);
            int32_t length = info.recordLength > 0 ? info.recordLength : static_cast<int32_t>(sizeof buffer);
            uint32_t key = 0;
            if (!file.ReadNextRecord(buffer, &length, &key)) break;
            out.emplace_back(buffer, buffer + length);
            if (keys != nullptr) keys->push_back(key);
        }
        return out;
    }

    platform::TempDir dir{"qvo-record-streams"};
    std::unique_ptr<QVOCtrlBlock> block;
    SwitchedPDService pd;
    std::unique_ptr<Peripheral> peripheral;
};

// The limit of records per message: a TCD limit of 1 sends each record at once; a limit above 5 is kept at
// 5; each message carries the peripheral id and its record count in its header.
TEST_F(RecordStreamsTest, AStreamSendsItsMessageWhenItHoldsItsLimit) {
    const struct {
        int32_t setting;
        size_t messages;  // after seven records
        uint32_t perMessage;
    } cases[] = {{1, 7, 1}, {9, 1, 5}, {5, 1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        output.sent.clear();
        block->SetMaxNumTCDBuffered(c.setting);
        for (int32_t i = 0; i < 7; ++i) ASSERT_TRUE(Append(kTCD, 300, 100 + i));
        const auto sent = Sent(17);
        ASSERT_EQ(sent.size(), c.messages);
        EXPECT_EQ(platform::LoadU16(sent[0].body.data()), 5000);
        EXPECT_EQ(CountOf(sent[0]), c.perMessage);
        EXPECT_EQ(sent[0].body.size(), 8 + 300 * c.perMessage);
        EXPECT_EQ(platform::LoadU32(sent[0].body.data() + 8), 100u);
        RecordStreams::Process().Flush(*peripheral, kTCD);
    }
}

// The flush timer sends what the stream holds after its time-out; a flush of an idle stream sends nothing.
TEST_F(RecordStreamsTest, TheFlushTimerSendsAStreamThatHoldsRecords) {
    block->SetAgentSGLogoutFlushTimeout(2);
    ASSERT_TRUE(Append(kAgentSGLogout, 24, 7));
    ASSERT_TRUE(Append(kAgentSGLogout, 24, 8));
    EXPECT_NE(peripheral->GetTimer(PeripheralTimer::kFlushAgentSGLogout)->IsPending(), 0);
    Tick(env.now + kSecond);
    EXPECT_TRUE(Sent(31).empty());
    Tick(env.now + 2 * kSecond);
    const auto sent = Sent(31);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(CountOf(sent[0]), 2u);
    EXPECT_EQ(platform::LoadU32(sent[0].body.data() + 32), 8u);
    EXPECT_EQ(peripheral->GetTimer(PeripheralTimer::kFlushAgentSGLogout)->IsPending(), 0);
    RecordStreams::Process().FlushAll(*peripheral);
    EXPECT_EQ(output.sent.size(), 1u);
}

// A record that does not fit sends the full message first and continues in a new one with the same header
// and a count of its own; a record that cannot fit an empty message is refused.
TEST_F(RecordStreamsTest, ARecordThatDoesNotFitContinuesInANewMessage) {
    for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(Append(kAgentEventDetail, 1000, i));
    ASSERT_EQ(Sent(48).size(), 1u);
    EXPECT_EQ(CountOf(Sent(48)[0]), 3u);
    RecordStreams::Process().Flush(*peripheral, kAgentEventDetail);
    const auto sent = Sent(48);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(CountOf(sent[1]), 1u);
    EXPECT_EQ(platform::LoadU16(sent[1].body.data()), 5000);
    EXPECT_EQ(platform::LoadU32(sent[1].body.data() + 8), 3u);
    EXPECT_FALSE(Append(kAgentEventDetail, kMessageRoom, 9));
    RecordStreams::Process().Flush(*peripheral, kAgentEventDetail);
    EXPECT_EQ(Sent(48).size(), 2u);
}

// A message is its header {u16 peripheral id, 2 bytes 0, u32 count} and exactly the bytes its records
// wrote, back to back: the message that follows in the same buffer carries nothing of the one before, and a
// record shorter than its reservation keeps its written length.
TEST_F(RecordStreamsTest, AMessageIsItsHeaderThenExactlyTheBytesItsRecordsWrote) {
    block->SetMaxNumAgentSkillGroupLogoutBuffered(2);
    auto record = [](uint8_t first, int32_t length) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(first + i);
        return bytes;
    };
    auto append = [&](const std::vector<uint8_t>& bytes, int32_t reserved) {
        return RecordStreams::Process().Append(*peripheral, kAgentSGLogout, reserved, false,
                                               [&](uint8_t* at) {
                                                   std::memcpy(at, bytes.data(), bytes.size());
                                                   return static_cast<int32_t>(bytes.size());
                                               });
    };
    const auto a = record(0x10, 24), b = record(0x40, 24), c = record(0x80, 12);
    ASSERT_TRUE(append(a, 24));
    ASSERT_TRUE(append(b, 24));
    ASSERT_TRUE(append(c, 24));
    RecordStreams::Process().Flush(*peripheral, kAgentSGLogout);
    const auto sent = Sent(31);
    ASSERT_EQ(sent.size(), 2u);
    std::vector<uint8_t> first = {0x88, 0x13, 0, 0, 2, 0, 0, 0};
    first.insert(first.end(), a.begin(), a.end());
    first.insert(first.end(), b.begin(), b.end());
    EXPECT_EQ(sent[0].body, first);
    std::vector<uint8_t> second = {0x88, 0x13, 0, 0, 1, 0, 0, 0};
    second.insert(second.end(), c.begin(), c.end());
    EXPECT_EQ(sent[1].body, second);
}

// A record whose written length does not add up is given back: neither sent nor counted.
TEST_F(RecordStreamsTest, ARecordThatDoesNotAddUpIsDropped) {
    ASSERT_TRUE(Append(kAgentLogout, 40, 1));
    EXPECT_FALSE(
        RecordStreams::Process().Append(*peripheral, kAgentLogout, 40, true, [](uint8_t*) { return 36; }));
    ASSERT_TRUE(Append(kAgentLogout, 40, 3));
    RecordStreams::Process().Flush(*peripheral, kAgentLogout);
    const auto sent = Sent(30);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(CountOf(sent[0]), 2u);
    EXPECT_EQ(sent[0].body.size(), 8u + 80u);
    EXPECT_EQ(platform::LoadU32(sent[0].body.data() + 48), 3u);
}

// A record whose writer finds its length as it writes: the length it asks is reserved, a shorter record
// keeps what it wrote, and one that asks for nothing or writes past its length is given back; in a message
// or, with the PD service down, in the history file.
TEST_F(RecordStreamsTest, AWriterThatSizesItsRecordIsReservedWhatItAsks) {
    struct Case {
        int32_t asked;
        int32_t written;
        bool kept;
    };
    const Case cases[] = {{40, 40, true}, {40, 36, true}, {0, 0, false}, {40, 44, false}, {40, 0, false}};
    block->SetMaxNumTCDBuffered(5);
    block->SetEnableTCDHistFile(1);
    for (const bool sending : {true, false}) {
        pd.active = sending;
        std::vector<uint8_t> expected;
        int32_t mark = sending ? 0x10 : 0x60;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << sending << " " << c.asked << " " << c.written);
            ++mark;
            const bool appended =
                RecordStreams::Process().AppendSized(*peripheral, kTCD, false, [&](auto& reserve) -> int32_t {
                    uint8_t* at = reserve(c.asked);
                    if (at == nullptr) return 0;
                    std::memset(at, mark, static_cast<size_t>(std::min(c.asked, c.written)));
                    return c.written;
                });
            EXPECT_EQ(appended, c.kept);
            if (c.kept)
                expected.insert(expected.end(), static_cast<size_t>(c.written), static_cast<uint8_t>(mark));
        }
        if (sending) {
            RecordStreams::Process().Flush(*peripheral, kTCD);
            const auto sent = Sent(17);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(CountOf(sent[0]), 2u);
            EXPECT_EQ(std::vector<uint8_t>(sent[0].body.begin() + 8, sent[0].body.end()), expected);
        } else {
            std::vector<uint8_t> stored;
            for (const auto& record : Stored(hist::kTCD))
                stored.insert(stored.end(), record.begin(), record.end());
            EXPECT_EQ(stored, expected);
        }
    }
}

// While the PD service is down the records go to the stream's history file, a TCD only with
// EnableTCDHistFile; nothing is sent.
TEST_F(RecordStreamsTest, WithThePDServiceDownRecordsGoToTheHistoryFiles) {
    pd.active = false;
    block->SetEnableTCDHistFile(0);
    ASSERT_TRUE(Append(kTCD, 300, 1));
    EXPECT_TRUE(Stored(hist::kTCD).empty());
    block->SetEnableTCDHistFile(1);
    ASSERT_TRUE(Append(kTCD, 300, 2));
    ASSERT_TRUE(Append(kAgentStateTrace, 56, 3));
    const auto tcd = Stored(hist::kTCD);
    ASSERT_EQ(tcd.size(), 1u);
    EXPECT_EQ(tcd[0].size(), 300u);
    EXPECT_EQ(platform::LoadU32(tcd[0].data()), 2u);
    const auto traces = Stored(hist::kAGENTSTATE);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(platform::LoadU32(traces[0].data()), 3u);
    RecordStreams::Process().FlushAll(*peripheral);
    EXPECT_TRUE(output.sent.empty());
}

// Stored records carry the controller's clock, the one the interval tables and the missing-data requests
// go by, never the local clock (here an hour behind it): a TCD the current time, an agent record the central
// controller's current half hour (which may still be the last one just after the boundary), or before the
// first time change the half hour of the current time.
TEST_F(RecordStreamsTest, StoredRecordsAreKeyedByTheControllersClock) {
    pd.active = false;
    block->SetEnableTCDHistFile(1);
    GetGlobalInformation()->GetGlobalObject()->SetCurrentTime(kNow, 60);
    uint32_t now = 0;  // the current time, on the hour
    ASSERT_TRUE(DosDateTimeOfTime(kNow, &now));
    const uint32_t halfHourBefore = AddMinutesToPackedTime(now, -30);
    ASSERT_TRUE(Append(kTCD, 300, 1));
    ASSERT_TRUE(Append(kAgentStateTrace, 56, 2));
    block->SetHHDateTime(static_cast<int32_t>(halfHourBefore));
    ASSERT_TRUE(Append(kAgentStateTrace, 56, 3));
    ASSERT_TRUE(Append(kAgentSGLogout, 24, 4));
    std::vector<uint32_t> keys;
    ASSERT_EQ(Stored(hist::kTCD, &keys).size(), 1u);
    EXPECT_EQ(keys[0], now);
    keys.clear();
    ASSERT_EQ(Stored(hist::kAGENTSTATE, &keys).size(), 2u);
    EXPECT_EQ(keys[0], now);
    EXPECT_EQ(keys[1], halfHourBefore);
    keys.clear();
    ASSERT_EQ(Stored(hist::kAGENTSGLOGOUT, &keys).size(), 1u);
    EXPECT_EQ(keys[0], halfHourBefore);
}

// The agent logout record: 32 fixed bytes, then the extension and the remote number as floating strings
// (an agent with neither takes 32 + 4 + 4 bytes).
TEST(AgentLogoutRecord, FixedPartThenTwoFloatingStrings) {
    PeripheralAgentRecords::AgentLogout logout;
    logout.agentSkillTargetID = 5101;
    logout.logoutTime = 0x0123456789ABCDEFull;
    logout.loginDuration = 600;
    logout.reasonCode = 7;
    logout.networkTargetID = 9001;
    logout.mrdID = 1;
    logout.phoneType = 2;
    EXPECT_EQ(AgentLogoutSize("", ""), 40);
    std::vector<uint8_t> record(static_cast<size_t>(AgentLogoutSize("4001", "55512")), 0xEE);
    ASSERT_EQ(record.size(), 32u + 8u + 8u);
    EXPECT_EQ(WriteAgentLogout(record.data(), logout, "4001", "55512"), 48);
    const std::vector<uint8_t> golden = {
        0xED, 0x13, 0x00, 0x00, 0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x58, 0x02, 0x00, 0x00,
        0x07, 0x00, 0x00, 0x00, 0x29, 0x23, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        0x04, 0x00, '4',  '0',  '0',  '1',  0x00, 0x00, 0x05, 0x00, '5',  '5',  '5',  '1',  '2',  0x00};
    EXPECT_EQ(record, golden);
}

// The agent state trace record: 14 words in their order, the time high half first.
TEST(AgentStateTraceRecord, FourteenWordsInOrder) {
    AgentStateTraceFields f;
    f.agentSkillTargetID = 5101;
    f.skillGroupSkillTargetID = 6001;
    f.dateTime = 0x0000000200000003ull;
    f.event = 4;
    f.reason = 5;
    f.wzuState = 6;
    f.kwvCallKey = 7;
    f.peripheralCallKey = 8;
    f.direction = 1;
    f.mrdID = 1;
    f.routerCallKeyDay = 150000;
    f.routerCallKey = 11;
    f.routerCallKeySequence = 12;
    uint8_t record[kAgentStateTraceSize] = {};
    WriteAgentStateTrace(record, f);
    const int32_t words[] = {5101, 6001, 2, 3, 4, 5, 6, 7, 8, 1, 1, 150000, 11, 12};
    for (size_t i = 0; i < std::size(words); ++i)
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(record + 4 * i)), words[i]) << i;
}

// A pre-routed call as the router left it: every field the dummy record takes set.
void FillPreRoutedCall(QVOPreRoutedCall& call) {
    call.SetRouterCallKey(150001, 4242, 6);
    call.SetRouteID(3001);
    call.SetDelayQTime(12);
    call.SetDialedNumber("8000");
    char vars[kNumPeripheralVariables][kPeripheralVariableSlot] = {};
    std::snprintf(vars[0], sizeof vars[0], "pv1");
    std::snprintf(vars[9], sizeof vars[9], "pv10");
    call.SetPeripheralVariables(vars);
    call.SetANI("5551234");
    call.SetCED("77");
    call.SetAgentPeripheralNumber("1001");
    call.SetSCTCallGUID("GUID");
    call.SetSCTLocationParamPKID("PK");
    call.SetSCTLocationParamName("LOC");
    const uint8_t ecc[] = {1, 2, 3, 4, 5};
    call.SetExpandedCallContextData(sizeof ecc, ecc);
    call.SetECCPayloadID(9);
    call.SetAgentSkillTargetID(5001);
    call.SetSkillGroupSkillTargetID(6001);
    call.SetServiceSkillTargetID(7001);
    call.SetRoutedServiceSkillTargetID(7002);
    call.SetSkillGroupDelayQTime(4);
    call.SetCallTypeID(33);
    call.SetInvokeID(44);
    call.SetMRDomainID(1);
    call.SetCallQueuedByRouter(1);
}

// The dummy TCD of a pre-routed call, byte by byte: the fixed part with the router's data and the values
// of a call that never was, then the 24 strings, the expanded call context and two empty strings.
TEST(DummyTCDRecord, GoldenBytes) {
    QVOPreRoutedCall call(88);
    FillPreRoutedCall(call);
    DummyTCDInputs inputs;
    inputs.networkTargetID = 88;
    inputs.kind = 1;
    inputs.peripheralClientType = 30;
    inputs.kwvCallKey = 515;
    inputs.now = 0x0000000A0000000Bull;
    // 280 fixed; strings: "8000" 8, "pv1" 8, eight empty 32, "pv10" 8, two empty 8, "5551234" 12, empty 4,
    // "77" 8, empty 4, "1001" 8, two empty 8, "GUID" 8, "PK" 8, "LOC" 8, empty 4; ECC 12; two empty 8.
    const int32_t size = DummyTCDSize(call);
    ASSERT_EQ(size, 280 + 8 + 8 + 32 + 8 + 8 + 12 + 4 + 8 + 4 + 8 + 8 + 8 + 8 + 8 + 4 + 12 + 8);
    std::vector<uint8_t> record(static_cast<size_t>(size), 0xEE);
    ASSERT_EQ(WriteDummyTCD(record.data(), call, inputs), size);

    std::vector<uint8_t> golden(280, 0);
    auto word = [&golden](size_t at, int32_t value) { platform::StoreU32(golden.data() + at, value); };
    word(0, 150001);
    word(4, 4242);
    word(8, -1);
    golden[12] = 2;  // peripheral call type of a peripheral that is not an IP one
    golden[13] = 1;
    golden[14] = 'N';
    golden[15] = 'N';
    word(20, 12);  // duration: the router's queue time
    word(52, -1);
    word(56, -1);
    word(60, 3001);
    word(64, 88);
    word(68, -1);
    word(72, -1);
    word(76, 515);
    word(80, -1);
    word(84, -1);
    word(88, 5001);
    word(92, 6001);
    word(96, 7001);
    word(108, -1);
    word(112, -1);
    word(116, 2);  // kind 1
    word(120, 7);  // sequence number + 1
    word(124, 0xA);
    word(128, 0xB);
    word(132, 33);
    word(136, 44);
    golden[140] = 'N';
    golden[141] = 1;
    golden[142] = ' ';
    golden[143] = 'N';
    word(144, -1);
    word(148, 1);
    word(156, -1);
    word(160, 12);
    word(164, 6001);
    word(168, 7002);
    word(172, 5001);
    word(176, 4);
    word(192, 9);
    for (size_t at = 260; at < 280; at += 4) word(at, -1);
    auto text = [&golden](const std::string& value) {
        const size_t at = golden.size();
        golden.resize(at + ((value.size() + 6) & ~size_t{3}), 0);
        platform::StoreU16(golden.data() + at, static_cast<uint16_t>(value.size()));
        std::copy(value.begin(), value.end(), golden.begin() + static_cast<long>(at) + 2);
    };
    text("8000");
    text("pv1");
    for (int i = 0; i < 8; ++i) text("");
    text("pv10");
    for (const char* value : {"", "", "5551234", "", "77", "", "1001", "", "", "GUID", "PK", "LOC", ""})
        text(value);
    for (uint8_t b : {5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}) golden.push_back(b);
    text("");
    text("");
    EXPECT_EQ(record, golden);
}

// The call disposition flag by the caller's kind; an IP peripheral's dummy record is of call type 1.
TEST(DummyTCDRecord, KindAndClientTypeChooseTheFlagAndTheCallType) {
    EXPECT_EQ(DummyCallDispositionFlag(1), 2);
    EXPECT_EQ(DummyCallDispositionFlag(9), 4);
    EXPECT_EQ(DummyCallDispositionFlag(-1), 7);
    QVOPreRoutedCall call(88);
    std::vector<uint8_t> record(static_cast<size_t>(DummyTCDSize(call)));
    for (const auto& [clientType, callType] : {std::pair{51, 1}, {52, 1}, {54, 1}, {30, 2}, {13, 2}}) {
        DummyTCDInputs inputs;
        inputs.peripheralClientType = clientType;
        WriteDummyTCD(record.data(), call, inputs);
        EXPECT_EQ(record[12], callType) << clientType;
    }
}

// The pre-routed call paths of the controller and of the device-target abort hand the dummy record to the
// record streams, which send it on the TCD stream (PD 17) like a call's record.
TEST_F(RecordStreamsTest, APreRoutedCallsDummyRecordGoesOnTheTCDStream) {
    block->SetMaxNumTCDBuffered(1);
    InstallPreRoutedCallPeripherals();
    // The device-target road holds the call through its adapter, which goes with the call's release.
    QVOPreRoutedCall& call = *new QVOPreRoutedCall(88);
    FillPreRoutedCall(call);
    GetPreRoutedCallPeripherals().SendDummyTerminationCallDetail(*peripheral, call, 88, 9);
    PreCallAdapter& adapter = PreCallAdapter::Of(call);
    GetDeviceTargetPreCalls().SendDummyTerminationCallDetail(*peripheral, adapter, 89, 1);
    const auto sent = Sent(17);
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& message : sent) {
        EXPECT_EQ(CountOf(message), 1u);
        EXPECT_EQ(message.body.size(), 8u + static_cast<size_t>(DummyTCDSize(call)));
        EXPECT_EQ(platform::LoadU32(message.body.data() + 8), 150001u);
    }
    EXPECT_EQ(platform::LoadU32(sent[0].body.data() + 8 + 64), 88u);
    EXPECT_EQ(platform::LoadU32(sent[0].body.data() + 8 + 116), 4u);
    EXPECT_EQ(platform::LoadU32(sent[1].body.data() + 8 + 64), 89u);
    EXPECT_EQ(platform::LoadU32(sent[1].body.data() + 8 + 116), 2u);
    adapter.ReleaseToPool();
    EXPECT_EQ(PreCallAdapter::Find(call), nullptr);
}

// A multichannel task's record is the task's own, built into the TCD stream's space; without the task
// model nothing is built and nothing sent.
TEST_F(RecordStreamsTest, ATasksRecordIsBuiltByTheTaskIntoTheTCDStream) {
    struct Builder : TaskTerminationRecords {
        const TaskObj* task = nullptr;
        int32_t BuildTerminationRecordMsg(TaskObj& t, uint8_t* at, int32_t length, int32_t value) override {
            task = &t;
            platform::StoreU32(at, static_cast<uint32_t>(value));
            return length - 4;
        }
    } builder;
    block->SetMaxNumTCDBuffered(1);
    int marker = 0;
    TaskObj& task = reinterpret_cast<TaskObj&>(marker);  // only its address is used
    SendTaskTerminationCallDetail(*peripheral, task, 300, 21);
    EXPECT_TRUE(Sent(17).empty());
    SetTaskTerminationRecords(&builder);
    SendTaskTerminationCallDetail(*peripheral, task, 300, 21);
    SetTaskTerminationRecords(nullptr);
    EXPECT_EQ(builder.task, &task);
    const auto sent = Sent(17);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.size(), 8u + 296u);
    EXPECT_EQ(platform::LoadU32(sent[0].body.data() + 8), 21u);
}

}  // namespace record_streams_test_local

namespace record_streams_test_local {

// The agent record streams' traces: a traced agent's skill-group logout is traced whether or not agent
// reporting is on; a state trace and an agent event detail are traced only while the PD service is active.
class AgentRecordTracesTest : public RecordStreamsTest {
  protected:
    void SetUp() override {
        RecordStreamsTest::SetUp();
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 2;
        row.PDServicePeripheralID = 5000;
        row.ClientType = 30;
        row.AgentReporting = 1;
        row.SendAgentEventDetail = 1;
        peripheral->SetConfiguration(row);
        agent = new Agent("1001", peripheral.get());
        agent->SetSkillTargetID(9001);
        agent->SetTracing(true);
    }
    void TearDown() override {
        agent->SetPeripheral(nullptr);
        DestroyObject(agent);
        RecordStreamsTest::TearDown();
    }
    Agent* agent = nullptr;
};

TEST_F(AgentRecordTracesTest, ASkillGroupLogoutIsTracedWithItsFields) {
    AgentSkillGroup* membership = agent->AddSkillGroup(7012, 1, 12, true);
    ASSERT_NE(membership, nullptr);
    const auto record = agent_sg_logout::Build(9001, 7012, kNow, 95, 4);
    GetAgentSGLogoutStream().SendAgentSGLogout(*peripheral, *agent, *membership, record);
    const std::string text =
        "SendAgentSGLogout:: AgentSTID=9001 () SkillGroupSkillTargetID=7012\n\t\t\tDuration=95 "
        "Reason=4 DateTime=" +
        FormatFileTimeText(kNow) + " AgentReporting=YES";
    EXPECT_TRUE(Traced(text));
    agent->SetTracing(false);
    GetAgentSGLogoutStream().SendAgentSGLogout(*peripheral, *agent, *membership, record);
    EXPECT_EQ(TraceCount("SendAgentSGLogout::"), 1);
}

TEST_F(AgentRecordTracesTest, AStateTraceIsTracedOnlyWhileThePDServiceIsActive) {
    AgentStateTraceRecord record;
    record.eventCode = 1;
    record.reason = 7;
    record.state = agent_state::READY;
    record.mrdID = 1;
    record.lineRouterCallKey = 11;
    record.callID = 12;
    record.routerCallKeyDay = 13;
    record.routerCallKey = 14;
    record.routerCallKeySequence = 15;
    GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, *agent, record);
    EXPECT_EQ(
        TraceCount("SendAgentStateTrace:: AgentSTID=9001 () MRDomainID=1  SkillGroupSkillTargetID=-1\n\t\t\t"
                   "EventName="),
        1);
    EXPECT_EQ(TraceCount(") Reason=7 AgentState="), 1);
    EXPECT_EQ(TraceCount(" KWVCallKey=11 PeripheralCallKey=12\n          Day=13  RouterCallKey=14  "
                         "RouterCallKeySeqNum=15\n\t\t\tDateTime="),
              1);
    pd.active = false;
    GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, *agent, record);
    EXPECT_EQ(TraceCount("SendAgentStateTrace::"), 1);
}

TEST_F(AgentRecordTracesTest, AnAgentEventDetailIsTracedFromItsRecord) {
    GetPeripheralAgentRecords().SendAgentEventDetail(*peripheral, *agent, 1, 3, 21, 40, kNow);
    EXPECT_EQ(TraceCount("SendAgentEventDetail: AGSTID=9001 () Ext() MRDomainID=1 Event="), 1);
    EXPECT_EQ(TraceCount("(3) Duration=40 Reason=21 PeripheralCallKey=-1 RouterCallKey(-1, -1) RCKSeq=-1 "
                         "TaskIndex=-1 AgentState="),
              1);
    EXPECT_EQ(TraceCount("LoginDateTime=" + FormatFileTimeText(kNow) + " EventTime="), 1);
    // The record carries the agent's session id once the agent has one.
    agent->GetMRDListEntry(1)->SetLoginTime(kNow);
    agent->NoteLogin(*agent->GetMRDListEntry(1));
    ASSERT_FALSE(agent->GetSessionID().empty());
    GetPeripheralAgentRecords().SendAgentEventDetail(*peripheral, *agent, 1, 3, 21, 40, kNow);
    EXPECT_EQ(TraceCount("SessionId=" + agent->GetSessionID() + " WrapupData="), 1);
    EXPECT_EQ(TraceCount("SendAgentEventDetail:"), 2);
    pd.active = false;
    GetPeripheralAgentRecords().SendAgentEventDetail(*peripheral, *agent, 1, 3, 21, 40, kNow);
    EXPECT_EQ(TraceCount("SendAgentEventDetail:"), 2);
    agent->SetTracing(false);
    pd.active = true;
    GetPeripheralAgentRecords().SendAgentEventDetail(*peripheral, *agent, 1, 3, 21, 40, kNow);
    EXPECT_EQ(TraceCount("SendAgentEventDetail:"), 2);
}

}  // namespace record_streams_test_local
