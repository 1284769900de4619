#include "controller/qtf_storage/qtf_persistent_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "controller/model_test_support.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"

namespace qtf_persistent_storage_test_local {

using Bytes = std::vector<uint8_t>;

// The QTF of the test: whether it has an XRB handle, and the answers it got.
class RecordingLink : public QtfStorageLink {
  public:
    bool HasXRBHandle(PeripheralBase&) override { return linked; }
    void SendResponse(PeripheralBase& p, const uint8_t* body, size_t length) override {
        peripherals.push_back(p.GetPeripheralID());
        answers.emplace_back(body, body + length);
    }
    bool linked = true;
    std::vector<int32_t> peripherals;
    std::vector<Bytes> answers;
};

// Bytes of a block: a pattern that differs per seed and position.
Bytes Block(int32_t size, uint8_t seed) {
    Bytes bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

struct Answer {
    int32_t peripheralID, handle, length;
    Bytes data;
};

Answer Decode(const Bytes& body) {
    Answer answer{};
    EXPECT_GE(body.size(), qtf_storage::kResponseHeader);
    if (body.size() < qtf_storage::kResponseHeader) return answer;
    answer.peripheralID = static_cast<int32_t>(platform::LoadU32(body.data()));
    answer.handle = static_cast<int32_t>(platform::LoadU32(body.data() + 4));
    answer.length = static_cast<int32_t>(platform::LoadU32(body.data() + 8));
    answer.data.assign(body.begin() + qtf_storage::kResponseHeader, body.end());
    EXPECT_EQ(answer.data.size(), static_cast<size_t>(answer.length));
    return answer;
}

class QtfStorageTest : public controller_test::ModelTest {
  protected:
    static constexpr int32_t kIP = 5000;     // client type 30
    static constexpr int32_t kOther = 6000;  // client type 13

    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        ASSERT_NE(block->AddPeripheral(kIP, "PR1", 30), nullptr);
        ASSERT_NE(block->AddPeripheral(kOther, "PR2", 13), nullptr);
        SetQtfStorageLink(&link);
        qtf_storage::SetEventHook(
            [this](uint32_t id, const std::string& inserts) { events.emplace_back(id, inserts); });
    }
    void TearDown() override {
        DestroyAllPersistentStorage();
        qtf_storage::SetEventHook(nullptr);
        qtf_storage::SetTVLFlavour(true);
        SetQtfStorageLink(nullptr);
        ModelTest::TearDown();
    }
    void Add(int32_t peripheralID, int32_t handle, const Bytes& data) {
        AddPersistentData(peripheralID, handle, static_cast<int32_t>(data.size()), data.data());
    }
    std::vector<int32_t> AnswerLengths() const {
        std::vector<int32_t> lengths;
        for (const Bytes& body : link.answers) lengths.push_back(Decode(body).length);
        return lengths;
    }

    RecordingLink link;
    std::vector<std::pair<uint32_t, std::string>> events;
};

TEST_F(QtfStorageTest, AddReplaceAndRemoveKeepTheCounts) {
    Add(kOther, 7, Block(100, 1));
    Add(kOther, 7 + 257, Block(10, 2));  // same bucket
    Add(kOther, 7, Block(300, 3));       // replaced
    QTFPersistentStorage* storage = FindStorage(kOther);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->GetNumEntries(), 2);
    EXPECT_EQ(storage->GetStorageBytes(), 310);
    ASSERT_NE(storage->FindEntry(7), nullptr);
    EXPECT_EQ(Bytes(storage->FindEntry(7)->GetData(), storage->FindEntry(7)->GetData() + 300), Block(300, 3));
    EXPECT_EQ(storage->FindEntry(7)->GetData()[300], 0) << "zero-filled behind the size";
    RemovePersistentData(kOther, 7);
    EXPECT_EQ(storage->GetNumEntries(), 1);
    EXPECT_EQ(storage->GetStorageBytes(), 10);
    EXPECT_EQ(storage->FindEntry(7), nullptr);
    EXPECT_NE(storage->FindEntry(7 + 257), nullptr);
    using E = std::pair<uint32_t, std::string>;
    EXPECT_EQ(events, (std::vector<E>{{qtf_storage::kEventEntryAdded, "6000,1,100,7,100"},
                                      {qtf_storage::kEventEntryAdded, "6000,2,110,264,10"},
                                      {qtf_storage::kEventEntryReplaced, "6000,2,310,7,300"},
                                      {qtf_storage::kEventEntryRemoved, "6000,1,10,7,300"}}));
}

TEST_F(QtfStorageTest, ABlockAboveTheMaximumIsCutAndItsRemovalRestoresTheBytes) {
    Add(kOther, 1, Block(20, 1));
    Add(kOther, 2, Block(5000, 2));
    EXPECT_TRUE(
        Traced("QTFPersistentStorageEntry::SetStorage - size of 5000 bytes exceeds maximum of 4012, data "
               "truncated"));
    QTFPersistentStorage* storage = FindStorage(kOther);
    EXPECT_EQ(storage->FindEntry(2)->GetSize(), 4012);
    EXPECT_EQ(storage->GetStorageBytes(), 20 + 4012);
    RemovePersistentData(kOther, 2);
    EXPECT_EQ(storage->GetStorageBytes(), 20);
}

// Which events a request raises, by peripheral kind and the setting "ReportPersistentStorageUpdates".
TEST_F(QtfStorageTest, EventsFollowThePeripheralKindAndTheReportingSetting) {
    struct Case {
        int32_t peripheral;
        int32_t report;
        std::vector<uint32_t> ids;
    };
    const uint32_t kAdd = qtf_storage::kEventEntryAdded, kReplace = qtf_storage::kEventEntryReplaced,
                   kRemove = qtf_storage::kEventEntryRemoved, kMissing = qtf_storage::kEventHandleNotStored;
    const Case cases[] = {
        {kOther, 1, {kAdd, kReplace, kRemove, kMissing, kMissing}},
        {kOther, 0, {kAdd, kRemove, kMissing, kMissing}},
        {kIP, 1, {kAdd, kReplace, kRemove, kMissing, kMissing}},
        {kIP, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.peripheral) + " report " + std::to_string(c.report));
        block->SetReportPersistentStorageUpdates(c.report);
        events.clear();
        Add(c.peripheral, 9, Block(4, 1));
        Add(c.peripheral, 9, Block(8, 1));
        RemovePersistentData(c.peripheral, 9);
        RemovePersistentData(c.peripheral, 9);
        GetPersistentData(c.peripheral, 9);
        std::vector<uint32_t> ids;
        for (const auto& event : events) ids.push_back(event.first);
        EXPECT_EQ(ids, c.ids);
    }
    events.clear();
    for (const char* op : {"ADD", "REMOVE", "GET"}) {
        if (std::string(op) == "ADD") Add(4242, 1, Block(4, 1));
        if (std::string(op) == "REMOVE") RemovePersistentData(4242, 1);
        if (std::string(op) == "GET") GetPersistentData(4242, 1);
    }
    using E = std::pair<uint32_t, std::string>;
    EXPECT_EQ(events, (std::vector<E>{{qtf_storage::kEventUnknownPeripheral, "4242,1,ADD"},
                                      {qtf_storage::kEventUnknownPeripheral, "4242,1,REMOVE"},
                                      {qtf_storage::kEventUnknownPeripheral, "4242,1,GET"}}));
    EXPECT_EQ(FindStorage(4242), nullptr);
}

// With duplicate suppression on, a request repeated within the window is reported once; another operation
// or another handle is another event.
TEST_F(QtfStorageTest, RepeatedRefusedRequestsAreReportedOnceWithinTheSuppressionWindow) {
    qtf_storage::SetEventHook(nullptr);
    info->SetCurrentTime(kStart, 0);
    LNQ::SetEnabled(1);
    for (int i = 0; i < 3; ++i) Add(4242, 1, Block(4, 1));
    GetPersistentData(4242, 1);
    for (int i = 0; i < 3; ++i) RemovePersistentData(kOther, 77);
    RemovePersistentData(kOther, 78);
    const std::vector<uint32_t> ids = ReportedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), qtf_storage::kEventUnknownPeripheral), 2);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), qtf_storage::kEventHandleNotStored), 2);
}

TEST_F(QtfStorageTest, AGetAnswersTheBlockOrNothingStoredAndOnlyToALinkedQtf) {
    Add(kOther, 11, Block(1234, 5));
    GetPersistentData(kOther, 11);
    GetPersistentData(kOther, 12);
    ASSERT_EQ(link.answers.size(), 2u);
    const Answer stored = Decode(link.answers[0]);
    EXPECT_EQ(stored.peripheralID, kOther);
    EXPECT_EQ(stored.handle, 11);
    EXPECT_EQ(stored.data, Block(1234, 5));
    EXPECT_EQ(link.answers[1], (Bytes{0x70, 0x17, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}));
    // Handle 300 is an ordinary handle for a peripheral that is not of an IP type.
    Add(kOther, qtf_storage::kAllBlocksHandle, Block(3, 1));
    GetPersistentData(kOther, qtf_storage::kAllBlocksHandle);
    ASSERT_EQ(link.answers.size(), 3u);
    EXPECT_EQ(Decode(link.answers[2]).data, Block(3, 1));
    link.linked = false;
    GetPersistentData(kOther, 11);
    GetPersistentData(kOther, 12);
    EXPECT_EQ(link.answers.size(), 3u);
}

// A block above 4000 bytes (only a direct add or a received state holds one: a QTF's add carries at
// most 4000) is answered in several messages of at most 4000 bytes.
TEST_F(QtfStorageTest, AnOrdinaryGetOfABlockAbove4000BytesComesInPieces) {
    Add(kOther, 3, Block(4012, 9));
    GetPersistentData(kOther, 3);
    EXPECT_EQ(AnswerLengths(), (std::vector<int32_t>{4000, 12}));
    Bytes joined;
    for (const Bytes& body : link.answers) {
        const Answer a = Decode(body);
        EXPECT_EQ(a.handle, 3);
        joined.insert(joined.end(), a.data.begin(), a.data.end());
    }
    EXPECT_EQ(joined, Block(4012, 9));
}

// The all-blocks get of an IP peripheral: the data of every block in bucket order, in messages of at most
// 4000 bytes (a block above 4000 cut over two), never an empty one.
TEST_F(QtfStorageTest, TheAllBlocksGetChunksTheConcatenatedDataAt4000Bytes) {
    struct Case {
        std::vector<int32_t> sizes;  // handles 1, 2, ... in bucket order
        std::vector<int32_t> messages;
    };
    const Case cases[] = {
        {{1500, 1500, 1500}, {3000, 1500}},
        {{}, {}},
        {{0, 0}, {}},
        {{4000}, {4000}},
        {{4000, 1}, {4000, 1}},
        {{2000, 2000}, {4000}},
        {{4012}, {4000, 12}},
        {{1000, 4012, 100}, {1000, 4000, 112}},
        {{0, 700, 0, 3300, 5}, {4000, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sizes));
        DestroyAllPersistentStorage();
        link.answers.clear();
        Bytes all;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const Bytes data = Block(c.sizes[i], static_cast<uint8_t>(i + 1));
            Add(kIP, static_cast<int32_t>(i + 1), data);
            all.insert(all.end(), data.begin(), data.begin() + std::min<size_t>(data.size(), 4012));
        }
        GetPersistentData(kIP, qtf_storage::kAllBlocksHandle);
        EXPECT_EQ(AnswerLengths(), c.messages);
        Bytes joined;
        for (const Bytes& body : link.answers) {
            const Answer a = Decode(body);
            EXPECT_EQ(a.peripheralID, kIP);
            EXPECT_EQ(a.handle, qtf_storage::kAllBlocksHandle);
            joined.insert(joined.end(), a.data.begin(), a.data.end());
        }
        EXPECT_EQ(joined, all);
    }
    // No storage at all: nothing. A QTF without a handle: nothing.
    link.answers.clear();
    GetPersistentData(kOther + 1, qtf_storage::kAllBlocksHandle);
    link.linked = false;
    GetPersistentData(kIP, qtf_storage::kAllBlocksHandle);
    EXPECT_TRUE(link.answers.empty());
}

TEST_F(QtfStorageTest, EachMessageOfAnAllBlocksAnswerIsReportedInTheTVLFlavourOnly) {
    Add(kIP, 1, Block(3000, 1));
    Add(kIP, 2, Block(3000, 2));
    for (bool tvl : {true, false}) {
        qtf_storage::SetTVLFlavour(tvl);
        events.clear();
        GetPersistentData(kIP, qtf_storage::kAllBlocksHandle);
        using E = std::pair<uint32_t, std::string>;
        const std::vector<E> each = {{qtf_storage::kEventHandleNotStored, "5000,300,GET"},
                                     {qtf_storage::kEventHandleNotStored, "5000,300,GET"}};
        EXPECT_EQ(events, tvl ? each : std::vector<E>{});
    }
}

// Storages and entries travel with the state: the rebuilt model has the sent checksum, every entry is in its
// storage once, the counts are the sent ones (not counted again as the entries file themselves), and the
// all-blocks answer comes in the same order.
TEST_F(QtfStorageTest, StoredBlocksRoundTripWithoutCountingTwice) {
    Add(kIP, 1, Block(1500, 1));
    Add(kIP, 258, Block(1500, 2));  // same bucket as 1, after it
    Add(kIP, 2, Block(1500, 3));
    Add(kOther, 1, Block(4012, 4));
    GetPersistentData(kIP, qtf_storage::kAllBlocksHandle);
    const std::vector<Bytes> sentAnswers = link.answers;
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    DestroyAllPersistentStorage();
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    QTFPersistentStorage* ip = FindStorage(kIP);
    QTFPersistentStorage* other = FindStorage(kOther);
    ASSERT_NE(ip, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ip->GetNumEntries(), 3);
    EXPECT_EQ(ip->GetStorageBytes(), 4500);
    EXPECT_EQ(ip->Entries().size(), 3u);
    EXPECT_EQ(other->GetNumEntries(), 1);
    EXPECT_EQ(other->GetStorageBytes(), 4012);
    EXPECT_EQ(Bytes(other->FindEntry(1)->GetData(), other->FindEntry(1)->GetData() + 4012), Block(4012, 4));
    link.answers.clear();
    GetPersistentData(kIP, qtf_storage::kAllBlocksHandle);
    EXPECT_EQ(link.answers, sentAnswers);
    // The received storage goes on as the sent one would.
    RemovePersistentData(kIP, 258);
    EXPECT_EQ(ip->GetNumEntries(), 2);
    EXPECT_EQ(ip->GetStorageBytes(), 3000);
}

// A received state refused after its entries filed themselves (here: an entry whose storage did not come
// with it makes the rebuilt model differ from the sent one) is taken apart without following the cleared
// links of its buckets, and the storages of the receiving side are as before.
TEST_F(QtfStorageTest, ARefusedStateWithFiledEntriesIsTakenApartSafely) {
    Add(kOther, 1, Block(10, 1));
    Add(kOther, 258, Block(10, 2));
    Add(kOther, 2, Block(10, 3));
    auto* stray = new QTFPersistentStorageEntry(5);
    stray->SetStorage(4, Block(4, 4).data());
    stray->SetPeripheralID(7777);
    stray->Register();
    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    DestroyAllPersistentStorage();
    controller_test::DestroyModel(info);
    EXPECT_NE(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_TRUE(Traced("received state refused"));
    EXPECT_EQ(FindStorage(kOther), nullptr);
    EXPECT_EQ(FindStorage(7777), nullptr);
}

}  // namespace qtf_persistent_storage_test_local
