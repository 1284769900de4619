/*
 * Checks the way of pass-through records from the QTF's body to the central controller, directly
 * or through the file and its replay. The test thread plays the main thread, while the replay runs
 * on a real second thread that posts into a recording sink. Nothing comes back from there until
 * DeliverReplayed hands it to PassThru, so a test decides what happens while messages are on their
 * way. A replay therefore has to be followed in order: wait for the posted count, deliver, then
 * wait for the thread to end.
 */
#include "reporting/pd/pass_thru.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/test_peripheral_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "reporting/pd/pass_thru_file.h"

namespace pass_thru_test_local {

using peripheral_test::RecordingOutput;

// 1 June 2026, 10:00 in 100 ns units since 1601.
constexpr uint64_t kNow = 134'249'112'000'000'000ull;
constexpr int32_t kPeripheral = 5000;
constexpr uint8_t kOwnHandle = 20;

// Changing the flag does not tell PassThru anything. Tests that take the service down call Reset
// as well, and Activate raises the flag and then starts the replay.
struct SwitchedPDService : PeripheralDataService {
    bool active = false;
    bool IsPDServiceActive(Peripheral&) override { return active; }
};

// The replay thread's messages, kept for the test to hand back as the synchronized input would.
struct RecordingReplaySink : pass_thru::ReplaySink {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> posted;
    void SendToSelf(const uint8_t* body, uint32_t length) override {
        // The replay thread posts here while the test thread counts or takes the messages, hence
        // the lock.
        std::lock_guard<std::mutex> guard(lock);
        posted.emplace_back(body, body + length);
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return posted.size();
    }
};

// The QTF's message body after the peripheral id: the count, then {i16 type, i16 length, data} each.
struct QtfBody {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4, 0);
    int32_t count = 0;
    // Rewrites the count after each record, so the body is complete at any point of a chain and a
    // test can still overwrite the count afterwards. The data counts up from `fill`: length 2 from
    // 0xA0 gives A0 A1, and values past 255 wrap to 0.
    QtfBody& Record(int16_t type, int16_t length, uint8_t fill) {
        uint8_t head[4];
        platform::StoreU16(head, static_cast<uint16_t>(type));
        platform::StoreU16(head + 2, static_cast<uint16_t>(length));
        bytes.insert(bytes.end(), head, head + 4);
        // With length 32,767 the counter stops at exactly the largest int16_t, so it does not
        // overflow.
        for (int16_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(fill + i));
        platform::StoreU32(bytes.data(), static_cast<uint32_t>(++count));
        return *this;
    }
};

// A file that cannot be opened gives an empty vector, so the tests assert the size before they
// index into it.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path) {
    return std::ifstream(path).good();
}

template <typename Condition>
bool WaitUntil(Condition condition) {
    // 500 steps of 10 ms give the other thread about five seconds. A condition that holds ends the
    // wait at once, so the limit costs time only when a test fails.
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class PassThruTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        // Set before PathOf is called below, because the path is built from the runtime directory.
        // Otherwise `path` would not name the file in this test's temporary folder.
        platform::SetRuntimeDir(dir.Path());
        GetGlobalInformation()->CreateGlobalObject();
        GetGlobalInformation()->CreateQVOCtrlBlock();
        GetGlobalInformation()->GetGlobalObject()->SetCurrentTime(kNow, 0);
        controller_test::UsePeripheralMaker([](int32_t id, const char* name, int32_t clientType) {
            return static_cast<PeripheralBase*>(new Peripheral(id, name, clientType));
        });
        GetGlobalInformation()->GetQVOCB()->AddPeripheral(kPeripheral, "PR1", 13);
        SetPeripheralDataService(&pd);
        pass_thru::SetReplaySink(&replay);
        // No pauses: the defaults would hold up every replay for two seconds before its first
        // record and five more after each full message, longer than WaitUntil waits.
        pass_thru::SetReplayPacing(0, 0);
        path = pass_thru_file::PathOf(kPeripheral);
    }
    void TearDown() override {
        if (PassThru* object = PassThru::Find(kPeripheral)) {
            // The replay thread posts into `replay`, a member of this fixture, so it should have
            // ended before the sink and the model go. Clearing pdActive tells it that the service
            // is down, and the copied shared pointer keeps the state alive during the wait.
            auto state = object->GetReplayState();
            state->pdActive.store(false);
            WaitUntil([&] {
                std::lock_guard<std::mutex> guard(state->lock);
                return !state->running;
            });
        }
        PassThru::DestroyAll();
        pass_thru::SetReplaySink(nullptr);
        // Sink and pauses belong to the process and not to the fixture, so the defaults are put
        // back for whatever test runs next.
        pass_thru::SetReplayPacing(2000, 5000);
        controller_test::DestroyModel(GetGlobalInformation());
        RemovePeripheralMaker();
        PeripheralFixture::TearDown();
    }
    void Update(const QtfBody& body) { PassThru::Update(kPeripheral, body.bytes.data(), body.bytes.size()); }
    // The PD service comes up: forwarding on, and the file's replay (an object made now starts them itself).
    void Activate() {
        // Raised first, because Create asks the service and starts the replay only when it is
        // active. With an object already there, Create would add a second one for the same id, so
        // StartReplay is used instead.
        pd.active = true;
        if (PassThru::Find(kPeripheral) != nullptr)
            PassThru::StartReplay(kPeripheral);
        else
            PassThru::Create(kPeripheral);
    }
    // Hands every posted replay message back as the synchronized input does, in order.
    void DeliverReplayed() {
        std::vector<std::vector<uint8_t>> posted;
        {
            // The messages are swapped out under the lock and handled without it, so the replay
            // thread can post more in the meantime. Those stay in the sink for the next call, and
            // the count starts again from 0.
            std::lock_guard<std::mutex> guard(replay.lock);
            posted.swap(replay.posted);
        }
        for (const auto& body : posted)
            PassThru::SyncSendMissingPassThruRecords(kOwnHandle, kOwnHandle, body.data(), body.size());
    }
    bool ReplayEnded() {
        PassThru* object = PassThru::Find(kPeripheral);
        if (object == nullptr) return true;
        std::lock_guard<std::mutex> guard(object->GetReplayState()->lock);
        return !object->GetReplayState()->running;
    }
    // The pass-through messages sent to the central controller.
    std::vector<std::vector<uint8_t>> Sent() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& m : output.sent)
            if (m.type == pass_thru::kTableUpdatePassThruInd) out.push_back(m.body);
        return out;
    }
    // Records of a pass-through message as "type:length:first byte".
    static std::vector<std::string> Records(const std::vector<uint8_t>& body) {
        std::vector<std::string> out;
        size_t at = 4;
        // A record takes 8 bytes besides its data, so one at 4 with 2 data bytes puts the next at
        // 14. The size check keeps a count that is too high from reading a head past the end.
        for (int i = 0; i < platform::LoadU16(body.data() + 2) && at + 8 <= body.size(); ++i) {
            const int length = platform::LoadU16(body.data() + at + 6);
            out.push_back(std::to_string(platform::LoadU16(body.data() + at + 4)) + ":" +
                          std::to_string(length) + ":" + std::to_string(body[at + 8]));
            at += 8 + static_cast<size_t>(length);
        }
        return out;
    }
    // The records of every message sent, in order.
    std::vector<std::string> SentRecords() const {
        std::vector<std::string> records;
        for (const auto& body : Sent())
            for (const std::string& r : Records(body)) records.push_back(r);
        return records;
    }

    platform::TempDir dir;
    SwitchedPDService pd;
    RecordingReplaySink replay;
    std::string path;
};

// ---- the QTF's message ----

struct RecordingReporter : pass_thru::QtfRecordReporter {
    std::vector<std::string> refusals;
    void Refused(int32_t index, int32_t type, int32_t length, const char* reason) override {
        refusals.push_back(std::to_string(index) + " " + std::to_string(type) + " " + std::to_string(length) +
                           " " + reason);
    }
};

TEST(PassThruQtfRecords, RecordsAreTakenUpToTheFirstThatIsNotValid) {
    struct Case {
        const char* name;
        QtfBody body;
        int32_t taken;
        const char* refusal;  // start of the refusal, or null
    };
    QtfBody claimsTooMany;
    claimsTooMany.Record(1, 4, 0);
    // The body has 12 bytes, 4 for the count and 8 for its one record, so it cannot hold 1,000.
    // The count is refused as a whole, with index -1, and even the valid first record is not
    // taken.
    platform::StoreU32(claimsTooMany.bytes.data(), 1000);
    QtfBody cutShort;
    cutShort.Record(1, 4, 0).Record(2, 8, 0);
    // Leaves 21 of 24 bytes. The second record's data starts at 16 and needs 8 bytes, but only 5
    // are there, so the first record is taken and the second refused.
    cutShort.bytes.resize(cutShort.bytes.size() - 3);
    QtfBody negative;
    platform::StoreU32(negative.bytes.data(), 0xFFFFFFFF);
    const Case cases[] = {
        {"two valid records", QtfBody().Record(1, 4, 0).Record(32767, 1, 9), 2, nullptr},
        {"the second record's type is 0", QtfBody().Record(1, 4, 0).Record(0, 4, 0).Record(3, 4, 0), 1,
         "1 0 4 "},
        {"a length of 0", QtfBody().Record(7, 0, 0), 0, "0 7 0 "},
        {"a negative type", QtfBody().Record(-5, 2, 0), 0, "0 -5 2 "},
        {"the longest record that fits a message", QtfBody().Record(1, pass_thru::kMaxRecordData, 0), 1,
         nullptr},
        {"one byte longer", QtfBody().Record(1, pass_thru::kMaxRecordData + 1, 0), 0, "0 1 3977 "},
        {"a record of 32,767 bytes", QtfBody().Record(2, 32767, 0), 0, "0 2 32767 "},
        {"a count the body cannot hold", claimsTooMany, 0, "-1 0 0 record count"},
        {"a negative count", negative, 0, "-1 0 0 record count"},
        {"data past the end", cutShort, 1, "1 2 8 record data past"},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        std::vector<int32_t> types;
        const int32_t taken =
            pass_thru::ReadQtfRecords(c.body.bytes.data(), c.body.bytes.data() + c.body.bytes.size(),
                                      &reporter, [&](const pass_thru::QtfRecord& r) {
                                          types.push_back(r.type);
                                          return true;
                                      });
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(types.size(), static_cast<size_t>(c.taken)) << c.name;
        if (c.refusal == nullptr) {
            EXPECT_TRUE(reporter.refusals.empty()) << c.name;
        } else {
            ASSERT_EQ(reporter.refusals.size(), 1u) << c.name;
            // Searching from position 0 only and finding the text there means that the refusal
            // starts with it; the wording that follows is left open.
            EXPECT_EQ(reporter.refusals[0].rfind(c.refusal, 0), 0u) << c.name << ": " << reporter.refusals[0];
        }
    }
    RecordingReporter reporter;
    // Shorter than the count itself, so there is nothing to read, yet the refusal must still be
    // reported once.
    const uint8_t three[3] = {};
    EXPECT_EQ(pass_thru::ReadQtfRecords(three, three + 3, &reporter,
                                        [](const pass_thru::QtfRecord&) { return true; }),
              0);
    EXPECT_EQ(reporter.refusals.size(), 1u);
}

// ---- stored while the service is down ----

TEST_F(PassThruTest, RecordsArrivingWhileTheServiceIsDownAreStoredInTheFileLayout) {
    // No object and no active service: the records go straight to the file. It should hold 24
    // header bytes, 16 + 2 for the first record and 16 + 1 for the second, 59 in all.
    Update(QtfBody().Record(3, 2, 0xA0).Record(4, 1, 0xB0));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(path, dir.Path() + "/passthru/000000050000.ppt");
    const std::vector<uint8_t> file = FileBytes(path);
    std::vector<uint8_t> expected = {1, 1, 0, 0, 0, 0, 0, 0};  // version 257, date-time 0
    expected.insert(expected.end(), 16, 0);                    // both times 0
    for (const auto& [type, data] :
         {std::pair<uint8_t, std::vector<uint8_t>>{3, {0xA0, 0xA1}}, {4, {0xB0}}}) {
        uint8_t time[8];
        platform::StoreU32(time, static_cast<uint32_t>(kNow));
        platform::StoreU32(time + 4, static_cast<uint32_t>(kNow >> 32));
        expected.insert(expected.end(), time, time + 8);
        expected.insert(expected.end(),
                        {type, 0, static_cast<uint8_t>(data.size()), 0, 0xF5, 0xF5, 0xF5, 0xF5});
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_EQ(file, expected);
}

TEST_F(PassThruTest, ARecordTooLongForAMessageIsRefusedAndNeverStored) {
    Update(QtfBody().Record(1, 2, 0).Record(2, pass_thru::kMaxRecordData + 1, 0).Record(3, 2, 0));
    const std::vector<uint8_t> file = FileBytes(path);
    // 24 + 16 + 2 = 42 bytes, the first record alone. The third is valid but is lost as well,
    // because reading ends at the refused second one.
    EXPECT_EQ(file.size(), pass_thru_file::kHeaderSize + pass_thru_file::kRecordHeadSize + 2);
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), kEventPassThruInvalidRecord), ids.end());
}

TEST_F(PassThruTest, AFileOfAForeignVersionIsWrittenAfreshForUpdateAndIgnoredForReading) {
    ::mkdir(pass_thru_file::Directory().c_str(), 0700);
    // Long enough for a full header, so the file is rejected for its version, read as 0x11111111,
    // and not for being short.
    std::vector<uint8_t> foreign(40, 0x11);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(foreign.data()), 40);
    PassThruFile reading(kPeripheral);
    EXPECT_FALSE(reading.Open(PassThruFile::kRead));
    Activate();  // nothing to replay
    EXPECT_TRUE(WaitUntil([&] { return ReplayEnded(); }));
    EXPECT_EQ(replay.Count(), 0u);
    // The object stays in the table with its forwarding off, so the next record takes the way to
    // the file.
    PassThru::Reset(kPeripheral);
    pd.active = false;
    Update(QtfBody().Record(9, 1, 0x33));
    const std::vector<uint8_t> file = FileBytes(path);
    // 24 + 16 + 1 = 41 bytes show that the file was started afresh; appending to the old 40 would
    // have made 57.
    ASSERT_EQ(file.size(), pass_thru_file::kHeaderSize + pass_thru_file::kRecordHeadSize + 1);
    EXPECT_EQ(platform::LoadU32(file.data()), 257u);
    EXPECT_EQ(file.back(), 0x33);
}

// ---- forwarded while it is up ----

TEST_F(PassThruTest, RecordsAreForwardedInOneMessageUntilItsFlush) {
    Activate();
    EXPECT_TRUE(PassThru::Find(kPeripheral)->IsEnabled());
    Update(QtfBody().Record(3, 2, 0xA0));
    Update(QtfBody().Record(4, 1, 0xB0));
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(PassThru::Find(kPeripheral)->GetTimer().IsPending());
    PassThru::FlushAll();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Peripheral 5000, two records {length + 4, 0xA5A5, type, length, data}.
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x88, 0x13, 2, 0, 6,    0,    0xA5, 0xA5, 3, 0, 2,   0,
                                             0xA0, 0xA1, 5, 0, 0xA5, 0xA5, 4,    0,    1, 0, 0xB0}));
    EXPECT_FALSE(PassThru::Find(kPeripheral)->GetTimer().IsPending());
    EXPECT_FALSE(Exists(path));
}

TEST_F(PassThruTest, ARecordThatDoesNotFitTheOpenMessageStartsTheNext) {
    Activate();
    // The first record fills 4 + 8 + 2000 = 2012 bytes, and a second would make 4020, more than
    // 3988. The third is the longest allowed and fills an empty message exactly: 4 + 8 + 3976 =
    // 3988.
    Update(QtfBody().Record(1, 2000, 0).Record(2, 2000, 0).Record(3, pass_thru::kMaxRecordData, 0));
    PassThru::FlushAll();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Records(sent[0]), std::vector<std::string>{"1:2000:0"});
    EXPECT_EQ(Records(sent[1]), std::vector<std::string>{"2:2000:0"});
    EXPECT_EQ(Records(sent[2]), std::vector<std::string>{"3:3976:0"});
    EXPECT_EQ(sent[2].size(), static_cast<size_t>(pass_thru::kMessageBytes));
}

TEST_F(PassThruTest, RecordsOfAMessageOpenWhenTheServiceWentAwayGoToTheFile) {
    Activate();
    Update(QtfBody().Record(5, 3, 0x40));
    // The record is already in the open message when forwarding goes off. The later flush must
    // therefore save it to the file, as sending is no longer possible and dropping it would lose
    // it.
    PassThru::Reset(kPeripheral);
    pd.active = false;
    PassThru::FlushAll();
    EXPECT_TRUE(Sent().empty());
    const std::vector<uint8_t> file = FileBytes(path);
    ASSERT_EQ(file.size(), pass_thru_file::kHeaderSize + pass_thru_file::kRecordHeadSize + 3);
    EXPECT_EQ(file[pass_thru_file::kHeaderSize + 8], 5);
}

// ---- replayed when it comes back ----

TEST_F(PassThruTest, StoredRecordsAreReplayedInOrderAndTheFileDeletedAfterwards) {
    // Three separate updates must append to one file. On replay, two records make 4 + 2 * 1508 =
    // 3020 bytes and a third would make 4528, so the last one needs a second message.
    for (uint8_t i = 0; i < 3; ++i) Update(QtfBody().Record(static_cast<int16_t>(10 + i), 1500, i));
    ASSERT_TRUE(Exists(path));
    Activate();
    // 1,500-byte records: two to a message.
    ASSERT_TRUE(WaitUntil([&] { return replay.Count() == 2; }));
    // Delivery comes before the wait for the end, because the thread deletes the file only once
    // its posted messages have been handled.
    DeliverReplayed();
    ASSERT_TRUE(WaitUntil([&] { return ReplayEnded(); }));
    EXPECT_FALSE(Exists(path));
    PassThru::FlushAll();
    EXPECT_EQ(SentRecords(), (std::vector<std::string>{"10:1500:0", "11:1500:1", "12:1500:2"}));
}

TEST_F(PassThruTest, AReplayWhoseMessageCameWhileTheServiceWasDownKeepsTheFile) {
    Update(QtfBody().Record(1, 4, 0));
    Activate();
    ASSERT_TRUE(WaitUntil([&] { return replay.Count() == 1; }));
    // The message is already posted when the service goes down, so the replay has read the whole
    // file but its record reaches nobody. Deleting the file now would lose it.
    PassThru::Reset(kPeripheral);
    pd.active = false;
    DeliverReplayed();  // dropped: the service is down
    ASSERT_TRUE(WaitUntil([&] { return ReplayEnded(); }));
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(Sent().empty());
    // The next activation sends them again from the start.
    Activate();
    // Delivery emptied the sink before, so this message comes from the second replay and not from
    // the first.
    ASSERT_TRUE(WaitUntil([&] { return replay.Count() == 1; }));
    DeliverReplayed();
    ASSERT_TRUE(WaitUntil([&] { return ReplayEnded(); }));
    EXPECT_FALSE(Exists(path));
    PassThru::FlushAll();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Records(Sent()[0]), std::vector<std::string>{"1:4:0"});
}

TEST_F(PassThruTest, AReturnOfTheServiceDuringAReplaySendsOnlyWhatWasStoredSince) {
    Update(QtfBody().Record(1, 4, 0x10));
    Activate();
    ASSERT_TRUE(WaitUntil([&] { return replay.Count() == 1; }));
    // Down and up again while the first record's message is on its way: the second record waits in the file.
    PassThru::Reset(kPeripheral);
    pd.active = false;
    Update(QtfBody().Record(2, 4, 0x20));
    // The first replay still waits for its message to be handled, so this activation finds it
    // running and can only ask it to go on.
    Activate();
    DeliverReplayed();
    // The running replay goes on with what was stored since (no second thread, nothing sent twice).
    ASSERT_TRUE(WaitUntil([&] { return replay.Count() == 1; }));
    DeliverReplayed();
    ASSERT_TRUE(WaitUntil([&] { return ReplayEnded(); }));
    EXPECT_FALSE(Exists(path));
    PassThru::FlushAll();
    // The first bytes are printed in decimal: 0x10 is 16 and 0x20 is 32. One entry each shows that
    // the first record was not replayed again.
    EXPECT_EQ(SentRecords(), (std::vector<std::string>{"1:4:16", "2:4:32"}));
}

TEST_F(PassThruTest, AStoredRecordLongerThanTheReplayBufferStopsTheReplayAndKeepsTheFile) {
    Update(QtfBody().Record(1, 4, 0));
    {
        // A record whose length field says 65,535 bytes.
        PassThruFile file(kPeripheral);
        // Written through the file class, since Update refuses data over 3,976 bytes. 65,535 is
        // the most WriteNextRecord accepts and lies above the replay's buffer of 32,767. The block
        // closes the file before the replay opens it.
        ASSERT_TRUE(file.Open(PassThruFile::kUpdate));
        std::vector<uint8_t> big(65535, 1);
        ASSERT_TRUE(file.WriteNextRecord(2, 65535, big.data(), kNow));
    }
    Activate();
    // The valid record in front of the long one is still posted. The file stays all the same,
    // because the replay did not get to its end.
    ASSERT_TRUE(WaitUntil([&] { return replay.Count() == 1; }));
    DeliverReplayed();
    ASSERT_TRUE(WaitUntil([&] { return ReplayEnded(); }));
    EXPECT_TRUE(Exists(path));
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0xA1088002u), ids.end());
}

TEST_F(PassThruTest, AReplayedMessageOfThePartnerSideIsLeftToIt) {
    Activate();
    std::vector<uint8_t> message(64);
    WZUMsg builder;
    builder.InitPassThruMsg(kWZUPDRevision, kPeripheral, message.data(),
                            static_cast<uint32_t>(message.size()));
    const uint8_t data[2] = {7, 8};
    builder.AddPassThruRecord(6, 2, data);
    // The same bytes are handed in twice, and only the source handle differs: 21 is another
    // process and is ignored, while 20 is the process's own and is forwarded.
    PassThru::SyncSendMissingPassThruRecords(kOwnHandle + 1, kOwnHandle, message.data(),
                                             builder.GetMsgLength());
    PassThru::FlushAll();
    EXPECT_TRUE(Sent().empty());
    PassThru::SyncSendMissingPassThruRecords(kOwnHandle, kOwnHandle, message.data(), builder.GetMsgLength());
    PassThru::FlushAll();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Records(Sent()[0]), std::vector<std::string>{"6:2:7"});
}

TEST_F(PassThruTest, TheFlushTimerSendsTheOpenMessage) {
    Activate();
    Update(QtfBody().Record(3, 2, 0xA0));
    // FlushAll is not called here, so the message can leave only through the timer that this tick
    // runs.
    Tick(env.now + 2 * 10'000'000ull);
    EXPECT_EQ(Sent().size(), 1u);
}

}  // namespace pass_thru_test_local
