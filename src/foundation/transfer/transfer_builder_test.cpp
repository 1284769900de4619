#include "foundation/transfer/transfer_builder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder_test_model.h"
#include "platform/machine/temp_dir.h"

namespace transfer_builder_test_local {

using Records = transfer_test::StateRecords;
using transfer_test::CopyRecords;

std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

uint16_t TypeOf(const std::vector<uint8_t>& record) {
    return platform::LoadU16(record.data() + 4);
}

class TransferBuilderTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        ASSERT_FALSE(tempDir.Path().empty());
        dir = tempDir.Path();
        baseline = LiveObjectCount();
    }
    void TearDown() override {
        DestroyRegisteredObjects();
        LnqTest::TearDown();
    }

    // Builds the test model, its records and its rendering, then destroys it.
    Records BuildAndForget(int nodes, std::string* rendering, uint32_t* checksum) {
        BuildTransferTestModel(nodes);
        TransferBuilder sender;
        EXPECT_EQ(sender.BuildState(1), 1);
        *checksum = sender.GetTotalChecksum();
        *rendering = RenderRegisteredModel();
        Records records = CopyRecords(sender.GetQueue());
        DestroyRegisteredObjects();
        EXPECT_EQ(LiveObjectCount(), baseline);
        return records;
    }

    int Receive(const Records& records, TransferBuilder* receiver) {
        return transfer_test::ReceiveStateRecords(receiver, records);
    }

    platform::TempDir tempDir{"qvo-transfer"};
    std::string dir;
    int32_t baseline = 0;
};

TEST(TransferRecordTest, ChecksumAddsWordsThenASigned16BitPairThenASignedByte) {
    const uint8_t sevenBytes[] = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF};
    EXPECT_EQ(transfer::RecordChecksum(sevenBytes, sizeof(sevenBytes)), 1u + 2u - 1u);
    const uint8_t sixBytes[] = {0x10, 0x00, 0x00, 0x80, 0xFE, 0xFF};
    EXPECT_EQ(transfer::RecordChecksum(sixBytes, sizeof(sixBytes)), 0x80000010u - 2u);
    const uint8_t fiveBytes[] = {0x00, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(transfer::RecordChecksum(fiveBytes, sizeof(fiveBytes)), static_cast<uint32_t>(-128));
}

// Every length up to a few steps of the word loop, over bytes that carry into every position.
TEST(TransferRecordTest, ChecksumOfAnyLengthIsTheWordByWordSum) {
    std::vector<uint8_t> bytes(80);
    uint32_t seed = 0x9E3779B9u;
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24) | 0x80;
    }
    for (size_t length = 0; length <= bytes.size(); ++length) {
        uint32_t sum = 0;
        size_t i = 0;
        for (; i + 4 <= length; i += 4) {
            sum += static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
                   static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
        }
        if (length - i >= 2) {
            sum += static_cast<uint32_t>(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
            i += 2;
        }
        if (length - i == 1) sum += static_cast<uint32_t>(static_cast<int8_t>(bytes[i]));
        EXPECT_EQ(transfer::RecordChecksum(bytes.data(), length), sum) << "length " << length;
    }
}

TEST(TransferRecordTest, StartRecordLayout) {
    uint8_t payload[transfer::kStartPayloadSize];
    transfer::StartRecordPayload start;
    start.objectCount = 3;
    start.byteCount = 0x01020304;
    start.buildVersion = 1;
    transfer::EncodeStartPayload(payload, start);
    const uint8_t expected[] = {3, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1, 1, 0, 2, 0};
    EXPECT_EQ(std::memcmp(payload, expected, sizeof(expected)), 0);
}

TEST_F(TransferBuilderTest, ModelRoundTripsThroughRecordsWithTheSameChecksumAndGraph) {
    LNQ::SetEnabled(1);
    LNQ::ReportEventI2S1(0xA108805D, 0, 0, 1, 2, "Route");
    LNQ::ReportEventI1(0x6108008F, 0, 0, 9);
    LNQ::ReportEventI1(0x6108008F, 0, 0, 9);
    std::string before;
    uint32_t checksum = 0;
    Records records = BuildAndForget(7, &before, &checksum);
    EXPECT_NE(before.find("LNQEntry#2 id=1627914383"), std::string::npos);

    TransferBuilder receiver;
    ASSERT_EQ(Receive(records, &receiver), 1);
    EXPECT_EQ(RenderRegisteredModel(), before);
    EXPECT_EQ(TransferTestNode::s_Root->m_TransferCompleteCalls, 1);
    // The rebuilt model serialises to the checksum that was sent.
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
    // The embedded array referenced from another node resolves to that node's own member.
    TransferTestNode* root = TransferTestNode::s_Root;
    EXPECT_EQ(root->m_Children.GetAt(2), &root->m_Next->m_Values);
    EXPECT_EQ(root->m_Members.count, 6);
    EXPECT_EQ(LNQ::GetTable()->GetCount(), 2);
}

// A static member refers to an object whose class no member of any received object refers to: it is
// found all the same.
TEST_F(TransferBuilderTest, AStaticReferenceToAClassNoMemberNamesResolves) {
    auto* node = new TransferTestNode();
    node->Register();
    node->m_Value = 17;
    TransferTestNode::s_Root = node;
    Records records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    const std::string before = RenderRegisteredModel();
    DestroyRegisteredObjects();
    ASSERT_EQ(TransferTestNode::s_Root, nullptr);
    TransferBuilder receiver;
    ASSERT_EQ(Receive(records, &receiver), 1);
    ASSERT_NE(TransferTestNode::s_Root, nullptr);
    EXPECT_EQ(TransferTestNode::s_Root->m_Value, 17);
    EXPECT_EQ(RenderRegisteredModel(), before);
}

TEST_F(TransferBuilderTest, StateFileRoundTripsAndItsSizeIsTheStartRecordsByteCount) {
    BuildTransferTestModel(5);
    const std::string path = dir + "/state.trb";
    TransferBuilder sender;
    ASSERT_EQ(sender.SetStateFile(path.c_str()), 1);
    ASSERT_EQ(sender.BuildState(1), 1);
    const std::string before = RenderRegisteredModel();
    const uint32_t checksum = sender.GetChecksum();
    DestroyRegisteredObjects();

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    TransferBuilder loader;
    ASSERT_EQ(loader.LoadFile(path.c_str()), 1);
    const uint8_t* start = loader.GetQueue().Record(0);
    EXPECT_EQ(TypeOf(std::vector<uint8_t>(start, start + 24)), transfer::kStartRecord);
    EXPECT_EQ(transfer::DecodeStartPayload(start + 8).byteCount, static_cast<uint32_t>(info.st_size));
    EXPECT_EQ(transfer::DecodeStartPayload(start + 8).objectCount, 5u);
    EXPECT_EQ(loader.GetChecksum(), checksum);
    const std::string copy = dir + "/copy.trb";
    ASSERT_EQ(loader.WriteStateFile(copy.c_str()), 1);
    EXPECT_EQ(ReadFile(copy), ReadFile(path));
    ASSERT_EQ(loader.BuildObjects(1), 1);
    EXPECT_EQ(RenderRegisteredModel(), before);

    // Records handed out in file mode are the file's records.
    TransferBuilder rereader;
    ASSERT_EQ(rereader.SetStateFile(path.c_str()), 1);
    const uint8_t* record = nullptr;
    uint32_t length = 0;
    int count = 0;
    for (int ok = rereader.GetFirstRecord(&record, &length); ok && record;
         ok = rereader.GetNextRecord(&record, &length)) {
        ++count;
    }
    EXPECT_GT(count, 5);
}

// Reading a state file back hands out its records exactly, and a record that runs past the end of the
// file (a file cut short, or a length that says more than the file holds) ends the reading with its trace.
TEST_F(TransferBuilderTest, AStateFileReadBackGivesItsRecordsAndStopsAtOneRunningPastItsEnd) {
    BuildTransferTestModel(40);
    const std::string path = dir + "/state.trb";
    {
        TransferBuilder sender;
        ASSERT_EQ(sender.SetStateFile(path.c_str()), 1);
        ASSERT_EQ(sender.BuildState(1), 1);
    }
    const std::string bytes = ReadFile(path);
    // → the records read, concatenated, and the result of the last call.
    auto readBack = [&](const std::string& file, int* result) {
        TransferBuilder reader;
        EXPECT_EQ(reader.SetStateFile(file.c_str()), 1);
        std::string read;
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        int ok = reader.GetFirstRecord(&record, &length);
        for (; ok && record != nullptr; ok = reader.GetNextRecord(&record, &length))
            read.append(reinterpret_cast<const char*>(record), length);
        *result = ok;
        return read;
    };
    int result = 0;
    EXPECT_EQ(readBack(path, &result), bytes);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(Traced("Wrong length reading header from"));

    auto write = [&](const std::string& name, const std::string& content) {
        std::FILE* file = std::fopen(name.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    };
    // The offset of the last record (the checksum record, 12 bytes).
    const size_t last = bytes.size() - 12;
    const std::string cut = dir + "/cut.trb";
    write(cut, bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(readBack(cut, &result), bytes.substr(0, last));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Traced("Wrong length reading header from"));

    std::string longer = bytes;
    longer[last] = static_cast<char>(longer[last] + 1);  // its payload length one more than the file holds
    const std::string overlong = dir + "/overlong.trb";
    write(overlong, longer);
    EXPECT_EQ(readBack(overlong, &result), bytes.substr(0, last));
    EXPECT_EQ(result, 0);
}

TEST_F(TransferBuilderTest, ATemporaryStateFileGoesWithItsBuilderUnlessKept) {
    BuildTransferTestModel(3);
    ::setenv("TMPDIR", dir.c_str(), 1);
    std::string name;
    {
        TransferBuilder builder;
        ASSERT_EQ(builder.SetStateFile(nullptr), 1);
        ASSERT_EQ(builder.BuildState(1), 1);
        name = builder.GetStateFileName();
        EXPECT_EQ(name.rfind(dir + "/trb", 0), 0u);
        EXPECT_FALSE(ReadFile(name).empty());
    }
    EXPECT_TRUE(ReadFile(name).empty());
    {
        TransferBuilder builder;
        builder.SetPreserveStateFiles(1);
        ASSERT_EQ(builder.SetStateFile(nullptr), 1);
        ASSERT_EQ(builder.BuildState(1), 1);
        name = builder.GetStateFileName();
    }
    EXPECT_FALSE(ReadFile(name).empty());
    ::unsetenv("TMPDIR");
}

// A process that ends while its temporary state file is still in use (a send under way on a worker thread)
// does not leave it behind; a file kept on purpose stays. In a child, as the exit path ends the process.
TEST_F(TransferBuilderTest, AProcessEndingWhileItsStateFileIsInUseRemovesItUnlessKept) {
    BuildTransferTestModel(3);
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", dir.c_str(), 1);
            auto* inUse = new TransferBuilder;
            auto* kept = new TransferBuilder;
            kept->SetPreserveStateFiles(1);
            if (inUse->SetStateFile(nullptr) != 1 || inUse->BuildState(1) != 1) std::_Exit(2);
            if (kept->SetStateFile(nullptr) != 1 || kept->BuildState(1) != 1) std::_Exit(3);
            LNQExitProcess(0);
        },
        testing::ExitedWithCode(0), "");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(ReadFile(left[0]).empty());
}

TEST_F(TransferBuilderTest, TwoBuildsOfAnUnchangedModelAgree) {
    BuildTransferTestModel(6);
    TransferBuilder first;
    ASSERT_EQ(first.BuildState(1), 1);
    const std::string numbered = RenderRegisteredModel();
    Records firstRecords = CopyRecords(first.GetQueue());
    TransferBuilder second;
    ASSERT_EQ(second.BuildState(1), 1);
    EXPECT_EQ(first.GetTotalChecksum(), second.GetTotalChecksum());
    EXPECT_EQ(RenderRegisteredModel(), numbered);
    EXPECT_EQ(CopyRecords(second.GetQueue()), firstRecords);
    TransferBuilder counting;
    EXPECT_EQ(counting.ComputeChecksum(1), first.GetTotalChecksum());
    EXPECT_TRUE(counting.GetQueue().Empty());
}

// A checksum build asked for its records keeps a copy of what it checksummed: the records a state build
// sends, but for the start record, whose counts a checksum build leaves at 0. Nothing goes to its queue.
TEST_F(TransferBuilderTest, AChecksumBuildKeepsACopyOfTheRecordsItChecksummed) {
    BuildTransferTestModel(6);
    TransferBuilder sent;
    ASSERT_EQ(sent.BuildState(1), 1);
    const Records built = CopyRecords(sent.GetQueue());
    transfer::RecordQueue copy;
    TransferBuilder counting;
    EXPECT_EQ(counting.ComputeChecksum(1, &copy), sent.GetTotalChecksum());
    EXPECT_TRUE(counting.GetQueue().Empty());
    const Records kept = CopyRecords(copy);
    ASSERT_EQ(kept.size(), built.size());
    EXPECT_EQ(TypeOf(kept.front()), transfer::kStartRecord);
    for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i], built[i]) << "record " << i;
}

TEST_F(TransferBuilderTest, ModelWithoutObjectsStillYieldsEveryRecordKind) {
    TransferBuilder builder;
    ASSERT_EQ(builder.BuildState(1), 1);
    Records records = CopyRecords(builder.GetQueue());
    const size_t classes = GetClassInfoList().size();
    size_t statics = 0;
    for (ClassInfo* info : GetClassInfoList()) statics += info->statics.entries.empty() ? 0 : 1;
    ASSERT_EQ(records.size(), 1 + classes + statics + classes + 1);
    EXPECT_EQ(TypeOf(records.front()), transfer::kStartRecord);
    EXPECT_EQ(TypeOf(records[1]), transfer::kClassRecord);
    EXPECT_EQ(TypeOf(records[1 + classes]), statics ? transfer::kStaticRecord : transfer::kClassFieldRecord);
    EXPECT_EQ(TypeOf(records.back()), transfer::kChecksumRecord);
    EXPECT_EQ(transfer::DecodeStartPayload(records.front().data() + 8).objectCount, 0u);
}

TEST_F(TransferBuilderTest, AReferenceToAnObjectThatIsNotLiveIsWrittenAsNull) {
    // Never dereferenced: the builder checks references against the live objects' addresses. Besides an
    // address far from every object, addresses among the live objects that are none of them.
    for (const uintptr_t shift : {uintptr_t{0}, uintptr_t{8}, uintptr_t{4}}) {
        SCOPED_TRACE(shift);
        outputs.displayed.clear();
        auto nodes = BuildTransferTestModel(3);
        const uintptr_t bad = shift == 0 ? uintptr_t{0x1000} : reinterpret_cast<uintptr_t>(nodes[2]) + shift;
        nodes[1]->m_Next = reinterpret_cast<TransferTestNode*>(bad);
        TransferBuilder builder;
        ASSERT_EQ(builder.BuildState(1), 1);
        EXPECT_TRUE(
            Traced("Bad pointer in StdObject. m_Next in a TransferTestNode points to invalid object."));
        nodes[1]->m_Next = nullptr;
        Records records = CopyRecords(builder.GetQueue());
        DestroyRegisteredObjects();
        TransferBuilder receiver;
        ASSERT_EQ(Receive(records, &receiver), 1);
        int nulls = 0;
        ObjectList* list = GetObjectList();
        for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
            if (object->IsRegistered() && static_cast<TransferTestNode*>(object)->m_Next == nullptr) ++nulls;
        }
        EXPECT_EQ(nulls, 1);
        DestroyRegisteredObjects();
    }
}

struct Corruption {
    const char* name;
    void (*apply)(Records* records);
    const char* text;
};

std::vector<uint8_t>* FirstOfType(Records* records, uint16_t type) {
    for (auto& record : *records) {
        if (TypeOf(record) == type) return &record;
    }
    return nullptr;
}

std::vector<uint8_t>* ClassRecordOf(Records* records, const char* name) {
    for (auto& record : *records) {
        if (TypeOf(record) == transfer::kClassRecord &&
            std::strcmp(reinterpret_cast<char*>(record.data() + 8), name) == 0) {
            return &record;
        }
    }
    return nullptr;
}

// The length word of the first object record's C string `text`.
uint8_t* NameLengthOf(Records* records, const char* text) {
    const size_t n = std::strlen(text);
    for (auto& record : *records) {
        if (TypeOf(record) != transfer::kObjectRecord) continue;
        auto it = std::search(record.begin(), record.end(), text, text + n);
        if (it != record.end()) return &*(it - 4);
    }
    return nullptr;
}

// The first object record of the class named `name`.
std::vector<uint8_t>* ObjectRecordOf(Records* records, const char* name) {
    const uint16_t number = platform::LoadU16(ClassRecordOf(records, name)->data() + 6);
    for (auto& record : *records) {
        if (TypeOf(record) == transfer::kObjectRecord && platform::LoadU16(record.data() + 6) == number)
            return &record;
    }
    return nullptr;
}

// Writes the checksum of the records before it into the checksum record (the last one), so that a state
// changed on purpose is judged by what it holds.
void Resum(Records* records) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < records->size(); ++i)
        sum += transfer::RecordChecksum((*records)[i].data(), (*records)[i].size());
    platform::StoreU32(records->back().data() + 8, sum);
}

const Corruption kCorruptions[] = {
    {"header announces more than the record holds",
     [](Records* r) {
         auto* rec = FirstOfType(r, transfer::kObjectRecord);
         platform::StoreU32(rec->data(), platform::LoadU32(rec->data()) + 1);
     },
     "payload bytes"},
    {"object record one byte short",
     [](Records* r) {
         auto* rec = FirstOfType(r, transfer::kObjectRecord);
         rec->pop_back();
         platform::StoreU32(rec->data(), static_cast<uint32_t>(rec->size() - 8));
     },
     "wrong length"},
    {"object record one byte long",
     [](Records* r) {
         auto* rec = FirstOfType(r, transfer::kObjectRecord);
         rec->push_back(0);
         platform::StoreU32(rec->data(), static_cast<uint32_t>(rec->size() - 8));
     },
     "wrong length"},
    {"string length beyond the record",
     [](Records* r) {
         for (auto& rec : *r) {
             if (TypeOf(rec) != transfer::kObjectRecord) continue;
             auto it = std::search(rec.begin(), rec.end(), std::begin("label-1"), std::end("label-1") - 1);
             if (it == rec.end()) continue;
             platform::StoreU32(&*(it - 4), 0x7FFFFFFF);
             return;
         }
     },
     "announces a string of 2147483647 bytes"},
    {"C string length beyond the record",
     [](Records* r) { platform::StoreU32(NameLengthOf(r, "name0"), 0x7FFFFFF0); },
     "m_Name announces a string of 2147483632 bytes"},
    {"C string length below none",
     [](Records* r) { platform::StoreU32(NameLengthOf(r, "name0"), 0xFFFFFFFE); },
     "m_Name announces a string of -2 bytes"},
    {"unknown class", [](Records* r) { (*ClassRecordOf(r, "TransferTestNode"))[8] = 'X'; },
     "Data for undefined class number"},
    {"embedded array of a class the receiver does not know",
     [](Records* r) { (*ClassRecordOf(r, "StdObjectArray"))[8] = 'X'; },
     "embedded m_Children of a TransferTestNode is sent as class number"},
    {"array element of a class the receiver does not know",
     [](Records* r) { (*ClassRecordOf(r, "StdLongArray"))[8] = 'X'; },
     "TransferTestNode::m_Children.m_pData refers to undefined class number"},
    {"class number out of range",
     [](Records* r) { platform::StoreU16(FirstOfType(r, transfer::kObjectRecord)->data() + 6, 999); },
     "Data for out of range class number of 999 received."},
    {"duplicate class record", [](Records* r) { r->insert(r->begin() + 2, (*r)[1]); },
     "Duplicate class number"},
    {"wrong format version", [](Records* r) { platform::StoreU16((*r)[0].data() + 8 + 14, 3); },
     "Transfer builder version is 3, should be 2."},
    {"bad checksum",
     [](Records* r) {
         auto& last = r->back();
         platform::StoreU32(last.data() + 8, platform::LoadU32(last.data() + 8) ^ 1);
     },
     "do not add up to the received checksum"},
    {"value changed in transit", [](Records* r) { (*FirstOfType(r, transfer::kObjectRecord))[12] ^= 0x40; },
     "do not add up to the received checksum"},
    {"missing checksum record", [](Records* r) { r->pop_back(); }, "ended before its checksum record"},
    {"object record received twice",
     [](Records* r) {
         auto* rec = ObjectRecordOf(r, "TransferTestNode");
         r->insert(r->begin() + (rec - r->data()) + 1, *rec);
         Resum(r);
     },
     "received twice."},
    {"reference to an instance that never arrives",
     [](Records* r) {
         // m_Next of a node, after its instance number and m_Value: a node that is not in the state
         uint8_t* next = ObjectRecordOf(r, "TransferTestNode")->data() + 8 + 4 + 4;
         platform::StoreU16(next, platform::LoadU16(ClassRecordOf(r, "TransferTestNode")->data() + 6));
         platform::StoreU32(next + 2, 4000);
         Resum(r);
     },
     "a reference to instance 4000 of class number"},
};

TEST_F(TransferBuilderTest, CorruptedStatesAreRefusedAndLeaveNothingBuilt) {
    std::string before;
    uint32_t checksum = 0;
    const Records good = BuildAndForget(4, &before, &checksum);
    std::vector<int16_t> numbers;
    for (ClassInfo* info : GetClassInfoList()) numbers.push_back(info->classNumber);

    for (const Corruption& corruption : kCorruptions) {
        SCOPED_TRACE(corruption.name);
        Records records = good;
        corruption.apply(&records);
        outputs.displayed.clear();
        TransferBuilder receiver;
        EXPECT_EQ(Receive(records, &receiver), 0);
        EXPECT_TRUE(Traced(corruption.text));
        EXPECT_EQ(LiveObjectCount(), baseline);
        EXPECT_EQ(TransferTestNode::s_Counter, 0);  // statics untouched
        std::vector<int16_t> after;
        for (ClassInfo* info : GetClassInfoList()) after.push_back(info->classNumber);
        EXPECT_EQ(after, numbers);
    }
}

// Two objects of one class and one instance number are refused wherever the number lies: near the
// objects received so far, far beyond them, or far beyond at its first arrival and near them at the second
// (the same number again right after, or after another number has come near it).
TEST_F(TransferBuilderTest, AnInstanceNumberReceivedTwiceIsRefusedWhereverItLies) {
    for (int i = 0; i < 3; ++i) (new TransferTestOwner())->Register();
    Records good;
    ASSERT_EQ(transfer_test::BuildStateRecords(&good), 1);
    DestroyRegisteredObjects();
    std::vector<size_t> owners;
    const uint16_t ownerClass = platform::LoadU16(ClassRecordOf(&good, "TransferTestOwner")->data() + 6);
    for (size_t i = 0; i < good.size(); ++i) {
        if (TypeOf(good[i]) == transfer::kObjectRecord && platform::LoadU16(good[i].data() + 6) == ownerClass)
            owners.push_back(i);
    }
    ASSERT_EQ(owners.size(), 3u);
    std::vector<uint32_t> numbers = {1, 2, 3, 100, 1u << 20, 1u << 30};
    for (uint32_t n = 4080; n <= 4120; ++n) numbers.push_back(n);
    for (const uint32_t n : numbers) {
        // the three owners' instance numbers: the same one twice in a row, or with another one between
        for (const std::vector<uint32_t>& instances :
             {std::vector<uint32_t>{n, n, n + 7}, std::vector<uint32_t>{n, n + 1, n}}) {
            SCOPED_TRACE(testing::Message() << instances[0] << " " << instances[1] << " " << instances[2]);
            Records records = good;
            for (size_t k = 0; k < 3; ++k)
                platform::StoreU32(records[owners[k]].data() + transfer::kRecordHeaderSize, instances[k]);
            Resum(&records);
            outputs.displayed.clear();
            TransferBuilder receiver;
            EXPECT_EQ(Receive(records, &receiver), 0);
            EXPECT_TRUE(Traced("of class number " + std::to_string(ownerClass) + " received twice."));
            EXPECT_EQ(LiveObjectCount(), baseline);
        }
    }
}

TEST_F(TransferBuilderTest, CountAboveCapacityIsRefused) {
    auto nodes = BuildTransferTestModel(3);
    StdObjectArray& children = nodes[0]->m_Children;
    children.SetSize(8);
    children.m_nMaxSize = 2;  // the sender's own inconsistency: 8 elements announced for room of 2
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(1), 1);
    children.m_nMaxSize = 8;
    Records records = CopyRecords(sender.GetQueue());
    DestroyRegisteredObjects();
    TransferBuilder receiver;
    EXPECT_EQ(Receive(records, &receiver), 0);
    EXPECT_TRUE(Traced("m_Children.m_pData holds 8 elements, above its capacity 2."));
    EXPECT_EQ(LiveObjectCount(), baseline);
}

TEST_F(TransferBuilderTest, ACapacityAboveTheLimitIsRefusedBeforeAnythingIsAllocated) {
    auto nodes = BuildTransferTestModel(3);
    StdObjectArray& children = nodes[0]->m_Children;
    const int32_t capacity = children.m_nMaxSize;
    children.m_nMaxSize = (1 << 24) + 1;
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(1), 1);
    children.m_nMaxSize = capacity;
    Records records = CopyRecords(sender.GetQueue());
    DestroyRegisteredObjects();
    TransferBuilder receiver;
    EXPECT_EQ(Receive(records, &receiver), 0);
    EXPECT_TRUE(Traced("TransferTestNode::m_Children.m_nMaxSize holds the value 16777217."));
    EXPECT_EQ(LiveObjectCount(), baseline);
}

// An object record cut short at any byte (its header telling the shorter length) is refused, whether the
// cut falls inside a plain run, a reference, a count, a string or a block, and nothing of it stays; nothing
// is read beyond the cut (the sanitizer build sees it).
TEST_F(TransferBuilderTest, AnObjectRecordCutShortAnywhereIsRefused) {
    std::string before;
    uint32_t checksum = 0;
    const Records good = BuildAndForget(4, &before, &checksum);
    size_t first = 0;
    while (first < good.size() && TypeOf(good[first]) != transfer::kObjectRecord) ++first;
    ASSERT_LT(first, good.size());
    const size_t payload = good[first].size() - transfer::kRecordHeaderSize;
    for (size_t cut = 0; cut < payload; ++cut) {
        SCOPED_TRACE(cut);
        Records records = good;
        // A block of exactly the cut length, so that a read past its end is one past the allocation.
        const auto length = static_cast<std::ptrdiff_t>(transfer::kRecordHeaderSize + cut);
        records[first] = std::vector<uint8_t>(good[first].begin(), good[first].begin() + length);
        platform::StoreU32(records[first].data(), static_cast<uint32_t>(cut));
        TransferBuilder receiver;
        EXPECT_EQ(Receive(records, &receiver), 0);
        EXPECT_EQ(LiveObjectCount(), baseline);
    }
}

// An owner that destroys the elements of its arrays, refused at any byte of its record (a count read, its
// block not) or after its references were resolved (the rebuilt model does not match), is destroyed
// without touching what it never received and without destroying its elements twice.
TEST_F(TransferBuilderTest, AnOwnerOfArraysRefusedHalfDecodedOrAfterItsFixUpsIsDestroyedSafely) {
    auto* owner = new TransferTestOwner();
    owner->Register();
    for (int i = 0; i < 3; ++i) {
        auto* node = new TransferTestNode();
        node->Register();
        owner->m_Owned.Add(node);
        owner->m_Numbers.Add(i + 1);
    }
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(1), 1);
    const Records good = CopyRecords(sender.GetQueue());
    DestroyObject(owner);  // and the nodes it owns
    ASSERT_EQ(LiveObjectCount(), baseline);

    // The owner's record is the longest object record (its arrays are embedded in it).
    size_t ownerRecord = good.size();
    for (size_t i = 0; i < good.size(); ++i) {
        if (TypeOf(good[i]) != transfer::kObjectRecord) continue;
        if (ownerRecord == good.size() || good[i].size() > good[ownerRecord].size()) ownerRecord = i;
    }
    ASSERT_LT(ownerRecord, good.size());
    const size_t payload = good[ownerRecord].size() - transfer::kRecordHeaderSize;
    for (size_t cut = 0; cut < payload; ++cut) {
        SCOPED_TRACE(cut);
        Records records = good;
        const auto length = static_cast<std::ptrdiff_t>(transfer::kRecordHeaderSize + cut);
        records[ownerRecord] =
            std::vector<uint8_t>(good[ownerRecord].begin(), good[ownerRecord].begin() + length);
        platform::StoreU32(records[ownerRecord].data(), static_cast<uint32_t>(cut));
        TransferBuilder receiver;
        EXPECT_EQ(Receive(records, &receiver), 0);
        EXPECT_EQ(LiveObjectCount(), baseline);
    }

    TransferTestNode::s_ChangeOnTransferComplete = true;
    TransferBuilder receiver;
    EXPECT_EQ(Receive(good, &receiver), 0);
    EXPECT_TRUE(Traced("(FAILED)"));
    EXPECT_EQ(LiveObjectCount(), baseline);
}

TEST_F(TransferBuilderTest, ABlockTooLargeToAllocateIsRefused) {
    auto nodes = BuildTransferTestModel(3);
    StdLongArray& values = nodes[1]->m_Values;
    const int32_t size = values.m_nSize, maxSize = values.m_nMaxSize, elementSize = values.m_nElementSize;
    // An empty block that announces room for 2^24 elements of 2^16 bytes: nothing to read, 1 TiB to allocate.
    values.m_nSize = 0;
    values.m_nMaxSize = 1 << 24;
    values.m_nElementSize = 1 << 16;
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(1), 1);
    values.m_nSize = size;
    values.m_nMaxSize = maxSize;
    values.m_nElementSize = elementSize;
    Records records = CopyRecords(sender.GetQueue());
    DestroyRegisteredObjects();
    TransferBuilder receiver;
    EXPECT_EQ(Receive(records, &receiver), 0);
    EXPECT_TRUE(Traced("m_Values.m_pData asks for a block of 16777216 elements of 65536 bytes."));
    EXPECT_EQ(LiveObjectCount(), baseline);
}

// An array of 32-bit values received with one byte per element would get a block a quarter of the size
// its elements are read and written in.
TEST_F(TransferBuilderTest, ATypedBlockWithAnotherElementSizeThanItsClassIsRefused) {
    auto nodes = BuildTransferTestModel(3);
    StdLongArray& values = nodes[1]->m_Values;
    ASSERT_GT(values.m_nSize, 0);
    const int32_t elementSize = values.m_nElementSize;
    values.m_nElementSize = 1;
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(1), 1);
    values.m_nElementSize = elementSize;
    Records records = CopyRecords(sender.GetQueue());
    DestroyRegisteredObjects();
    TransferBuilder receiver;
    EXPECT_EQ(Receive(records, &receiver), 0);
    EXPECT_TRUE(Traced("m_Values.m_pData has an element size of 1 instead of 4."));
    EXPECT_EQ(LiveObjectCount(), baseline);
}

TEST_F(TransferBuilderTest, AListWhoseLinkDoesNotFitItsOwnerIsRefused) {
    auto nodes = BuildTransferTestModel(3);
    const int32_t linkOffset = nodes[0]->m_Members.linkOffset;
    nodes[0]->m_Members.linkOffset = 4;  // would make later list operations write into the wrong place
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(1), 1);
    nodes[0]->m_Members.linkOffset = linkOffset;
    Records records = CopyRecords(sender.GetQueue());
    DestroyRegisteredObjects();
    TransferBuilder receiver;
    EXPECT_EQ(Receive(records, &receiver), 0);
    EXPECT_TRUE(Traced("m_Members has link offset 4 and count 2."));
    EXPECT_EQ(LiveObjectCount(), baseline);
}

TEST_F(TransferBuilderTest, AListThatIsNotOneChainOfItsCountIsRefused) {
    const struct {
        const char* name;
        void (*spoil)(ObjectList* list);
    } cases[] = {
        {"count above the chain", [](ObjectList* list) { list->count += 3; }},
        {"count below the chain", [](ObjectList* list) { list->count -= 1; }},
        {"last element loops back to the first",
         [](ObjectList* list) { list->LinkOf(list->last).next = list->first; }},
        {"a broken back link", [](ObjectList* list) { list->LinkOf(list->last).previous = list->last; }},
        {"an empty list with a count", [](ObjectList* list) { list->first = list->last = nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto nodes = BuildTransferTestModel(4);
        ObjectList& list = nodes[0]->m_Members;
        const ObjectList saved = list;
        const ObjectLink savedLink = list.LinkOf(list.last);
        c.spoil(&list);
        TransferBuilder sender;
        ASSERT_EQ(sender.BuildState(1), 1);
        list = saved;
        list.LinkOf(list.last) = savedLink;
        Records records = CopyRecords(sender.GetQueue());
        DestroyRegisteredObjects();
        outputs.displayed.clear();
        TransferBuilder receiver;
        EXPECT_EQ(Receive(records, &receiver), 0);
        EXPECT_TRUE(
            Traced("TransferBuilder: list m_Members of a TransferTestNode does not fit its elements."));
        EXPECT_EQ(LiveObjectCount(), baseline);
    }
}

TEST_F(TransferBuilderTest, TransferCompleteVerificationRunsClassByClass) {
    std::string before;
    uint32_t checksum = 0;
    Records records = BuildAndForget(3, &before, &checksum);
    TransferBuilder receiver;
    receiver.SetVerifyTransferComplete(1);
    ASSERT_EQ(Receive(records, &receiver), 1);
    EXPECT_TRUE(Traced("TransferBuilder: executing TransferComplete(1) : TransferTestNode"));
    EXPECT_TRUE(Traced("TransferBuilder: chk after TransferComplete(1) : TransferTestNode (count=3)"));
    EXPECT_FALSE(Traced("CHECKSUM MISMATCH"));
    EXPECT_TRUE(Traced("TransferBuilder: checksum match:"));
}

TEST_F(TransferBuilderTest, AModelThatDiffersAfterTransferCompleteFailsTheReceive) {
    std::string before;
    uint32_t checksum = 0;
    Records records = BuildAndForget(3, &before, &checksum);
    TransferTestNode::s_ChangeOnTransferComplete = true;
    const std::string dump = dir + "/failed.trb";
    {
        TransferBuilder receiver;
        receiver.SetPreserveStateFiles(1);
        receiver.SetDumpFile(dump.c_str());
        EXPECT_EQ(Receive(records, &receiver), 0);
    }
    EXPECT_TRUE(Traced("(FAILED)"));
    EXPECT_TRUE(Traced("TransferBuilder: (on checksum fail): state dump to file: " + dump));
    struct stat info {};
    EXPECT_EQ(::stat(dump.c_str(), &info), 0);
    // Nothing of the failed receive stays: its objects are gone and the statics are as before.
    EXPECT_EQ(LiveObjectCount(), baseline);
    EXPECT_EQ(TransferTestNode::s_Root, nullptr);
    EXPECT_EQ(TransferTestNode::s_Title, "");
    DestroyRegisteredObjects();

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TransferTestNode::s_ChangeOnTransferComplete = true;
    EXPECT_EXIT(
        {
            static lnq_test::StderrOutputs out;
            LNQSetOutputs(&out);
            LNQInitialize("HZX\\kq1", "/tmp", "qvo", 3, 'A', 0, nullptr);
            // The process ends through the exit path, without destructors: its handler removes the
            // directory this process's fixture made.
            LNQAddExitHandler(
                [](void* path) {
                    std::error_code ignored;
                    std::filesystem::remove_all(*static_cast<const std::string*>(path), ignored);
                },
                const_cast<std::string*>(&tempDir.Path()), 0, 0);
            TransferBuilder receiver;
            receiver.SetExitOnChecksumFail(1);
            Receive(records, &receiver);
        },
        testing::ExitedWithCode(100002 & 0xFF), "EVENT 0xE101C003 TransferBuilder: checksum : expected=");
}

// The model is judged by its checksum after TransferComplete; the checksum taken before is only traced.
TEST_F(TransferBuilderTest,
       AStateThatDoesNotMatchTheReceivingModelIsRefusedAfterTransferCompleteAndRolledBack) {
    std::string before;
    uint32_t checksum = 0;
    const Records records = BuildAndForget(4, &before, &checksum);
    // The receiving side already holds an object of its own and statics of its own, so the rebuilt model
    // cannot serialise to the sender's checksum.
    auto* local = new TransferTestNode();
    local->Register();
    local->SetName("local");
    local->m_Values.Add(5);
    TransferTestNode::s_Counter = 5;
    TransferTestNode::s_Title = "local title";
    TransferTestNode::s_Root = local;
    TransferBuilder numbering;  // instance numbers as any build gives them
    numbering.ComputeChecksum(1);
    const std::string localModel = RenderRegisteredModel();
    const int32_t localCount = LiveObjectCount();

    TransferBuilder receiver;
    EXPECT_EQ(Receive(records, &receiver), 0);
    EXPECT_TRUE(Traced("TransferBuilder: assessed  checksum = "));
    EXPECT_TRUE(Traced("(FAILED)"));
    EXPECT_TRUE(Traced("TransferBuilder: calculating state transfer final checksum"));
    EXPECT_EQ(LiveObjectCount(), localCount);
    EXPECT_EQ(numbering.ComputeChecksum(1), TransferBuilder().ComputeChecksum(1));
    EXPECT_EQ(RenderRegisteredModel(), localModel);  // the statics and the local object unchanged
    EXPECT_EQ(local->m_TransferCompleteCalls, 0);
    EXPECT_EQ(receiver.PutRecord(records[0].data(), static_cast<uint32_t>(records[0].size())), 0);

    // With the debug setting the same state is taken all the same.
    DestroyRegisteredObjects();
    local = new TransferTestNode();
    local->Register();
    TransferBuilder lenient;
    lenient.SetContinueOnChecksumFail(1);
    EXPECT_EQ(Receive(records, &lenient), 1);
    EXPECT_EQ(LiveObjectCount(), localCount + 4 * 3);  // a node and its two embedded arrays each
}

// The model that fails its checksum before TransferComplete goes to a new file of a unique name in the
// temporary directory: a file already standing there under the plain name is left as it is.
TEST_F(TransferBuilderTest, TheDumpBeforeTransferCompleteGoesToANewFileOfItsOwn) {
    std::string before;
    uint32_t checksum = 0;
    Records records = BuildAndForget(3, &before, &checksum);
    platform::StoreU32(records.back().data() + 8, checksum + 1);
    const std::string planted = dir + "/trb.BeforeTransferComplete";
    std::FILE* file = std::fopen(planted.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("someone else's", file);
    std::fclose(file);
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    TransferBuilder receiver;
    receiver.SetContinueOnChecksumFail(1);
    receiver.SetVerifyTransferComplete(1);
    EXPECT_EQ(Receive(records, &receiver), 1);
    if (saved != nullptr)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(ReadFile(planted) == "someone else's");  // left as it was, not overwritten
    std::vector<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != "trb.BeforeTransferComplete" && name.rfind("trb", 0) == 0 && name.size() > 23 &&
            name.compare(name.size() - 23, 23, ".BeforeTransferComplete") == 0)
            dumps.push_back(entry.path().string());
    }
    ASSERT_EQ(dumps.size(), 1u);
    TransferBuilder loader;
    EXPECT_EQ(loader.LoadFile(dumps[0].c_str()), 1);
}

TEST_F(TransferBuilderTest, AReceiveAbandonedBeforeItsEndLeavesNothing) {
    std::string before;
    uint32_t checksum = 0;
    const Records records = BuildAndForget(4, &before, &checksum);
    {
        TransferBuilder receiver;
        receiver.SetVersion(1);
        for (size_t i = 0; i + 1 < records.size(); ++i)
            ASSERT_EQ(receiver.PutRecord(records[i].data(), static_cast<uint32_t>(records[i].size())), 1);
        EXPECT_GT(LiveObjectCount(), baseline);
    }
    EXPECT_EQ(LiveObjectCount(), baseline);
    EXPECT_EQ(TransferTestNode::s_Root, nullptr);
}

TEST_F(TransferBuilderTest, ContinueAnywayIsOnlyAnExplicitDebugSetting) {
    std::string before;
    uint32_t checksum = 0;
    Records records = BuildAndForget(3, &before, &checksum);
    auto& last = records.back();
    platform::StoreU32(last.data() + 8, checksum + 1);
    TransferBuilder receiver;
    receiver.SetContinueOnChecksumFail(1);
    EXPECT_EQ(Receive(records, &receiver), 1);
    EXPECT_EQ(RenderRegisteredModel(), before);
}

TEST_F(TransferBuilderTest, ACorruptStateFileIsNotLoaded) {
    const std::string path = dir + "/short.trb";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const uint8_t header[] = {0xFF, 0xFF, 0x00, 0x00, 3, 0, 1, 0, 0, 0};
    std::fwrite(header, 1, sizeof(header), file);
    std::fclose(file);
    TransferBuilder loader;
    EXPECT_EQ(loader.LoadFile(path.c_str()), 0);
    EXPECT_TRUE(Traced("Wrong length reading header from"));
    EXPECT_TRUE(loader.GetQueue().Empty());
}

TEST_F(TransferBuilderTest, DumpPrintsEveryMemberByItsTypeCode) {
    auto nodes = BuildTransferTestModel(3);
    std::string text;
    SetStdObjectDumpOutput([&text](const char* line) { text += line; });
    TransferBuilder dumper;
    ASSERT_EQ(nodes[0]->objectID, 0u);
    EXPECT_EQ(dumper.DumpObject(nodes[0], 1, 1, 0, 0), 1);
    SetStdObjectDumpOutput(nullptr);
    EXPECT_NE(nodes[0]->objectID, 0u);  // numbered by the dump
    for (const char* expected :
         {"TransferTestNode (", "m_Value:", "-3 (0xFFFFFFFD)", "m_Next:", "->TransferTestNode (",
          "\"label-0\"", "\"name0\"", "Array of 3 strings.", "m_Flag:", "FALSE",
          "m_Children:", "StdObjectArray (", "Array of 3 elements.", "[1]", "m_Link:", "UNQUEUED",
          "head->TransferTestNode", "count=2"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find("m_Children.m_nSize"), std::string::npos);  // embedded members print once, nested
}

// A reporter that keeps the reasons: a refusal can be read without the LNQ outputs.
class RecordingReporter : public TransferReporter {
  public:
    void Refused(const char* reason) override { reasons.emplace_back(reason); }
    std::vector<std::string> reasons;
};

TEST_F(TransferBuilderTest, ARefusalReachesTheReceiversReporter) {
    std::string before;
    uint32_t checksum = 0;
    Records records = BuildAndForget(3, &before, &checksum);
    platform::StoreU16(records[0].data() + 8 + 14, 3);
    RecordingReporter reporter;
    TransferBuilder receiver;
    receiver.SetReporter(&reporter);
    EXPECT_EQ(Receive(records, &receiver), 0);
    EXPECT_EQ(reporter.reasons, std::vector<std::string>{"Transfer builder version is 3, should be 2."});
}

// Sent with a different build version than the receiving side describes its members with, a state whose
// rebuilt model does not match is refused; the statics go back to their values although the member tables
// were rebuilt for the other version in between.
TEST_F(TransferBuilderTest, ARefusedReceiveOfAnotherVersionRestoresTheStatics) {
    BuildTransferTestModel(3);
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(2), 1);
    Records records = CopyRecords(sender.GetQueue());
    DestroyRegisteredObjects();
    auto* local = new TransferTestNode();
    local->Register();
    TransferTestNode::s_Counter = 5;
    TransferTestNode::s_Title = std::string(100, 'L');  // a heap string: restored from a copy
    TransferTestNode::s_Root = local;
    TransferBuilder receiver;
    EXPECT_EQ(Receive(records, &receiver), 0);  // described as version 1, judged as version 2
    EXPECT_EQ(TransferTestNode::s_Counter, 5);
    EXPECT_EQ(TransferTestNode::s_Title, std::string(100, 'L'));
    EXPECT_EQ(TransferTestNode::s_Root, local);
}

TEST_F(TransferBuilderTest, AReferenceToAnObjectOfAnotherClassIsRefused) {
    auto nodes = BuildTransferTestModel(3);
    // m_Next is a TransferTestNode*; the sender's stray pointer names an embedded array instead.
    nodes[1]->m_Next = reinterpret_cast<TransferTestNode*>(&nodes[2]->m_Values);
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(1), 1);
    nodes[1]->m_Next = nodes[2];
    Records records = CopyRecords(sender.GetQueue());
    DestroyRegisteredObjects();
    TransferBuilder receiver;
    EXPECT_EQ(Receive(records, &receiver), 0);
    EXPECT_TRUE(Traced("TransferTestNode::m_Next refers to a StdLongArray, not a TransferTestNode."));
    EXPECT_EQ(LiveObjectCount(), baseline);
}

TEST_F(TransferBuilderTest, AStateWithTwoObjectsOfASingletonClassIsRefused) {
    BuildTransferTestModel(3);
    TransferTestService::Install(1);
    TransferTestService::Install(2);
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(1), 1);
    Records records = CopyRecords(sender.GetQueue());
    DestroyRegisteredObjects();
    TransferBuilder receiver;
    EXPECT_EQ(Receive(records, &receiver), 0);
    EXPECT_TRUE(Traced("TransferBuilder: the state carries a second TransferTestService."));
    EXPECT_EQ(LiveObjectCount(), baseline);
    EXPECT_EQ(TransferTestService::s_Installed, nullptr);
}

// The classes a receiving process starts from must be in the state, the first object of each in their
// order; a state without one (or with them the other way round) is refused before any TransferComplete,
// whatever its checksum says, and leaves nothing behind.
TEST_F(TransferBuilderTest, AStateWithoutTheRequiredClassesInTheirOrderIsRefused) {
    struct Case {
        const char* name;
        bool serviceFirst;  // the service registered before the nodes
        bool withService;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"nodes, then the service", false, true, nullptr},
        {"no service", false, false, "TransferBuilder: the state holds no TransferTestService."},
        {"the service first", true, true,
         "TransferBuilder: the state's TransferTestService comes before its TransferTestNode."},
    };
    SetRequiredTransferClasses(
        {&TransferTestNode::StaticClassInfo(), &TransferTestService::StaticClassInfo()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.serviceFirst) TransferTestService::Install(4);
        BuildTransferTestModel(3);
        if (c.withService && !c.serviceFirst) TransferTestService::Install(4);
        TransferBuilder sender;
        ASSERT_EQ(sender.BuildState(1), 1);
        Records records = CopyRecords(sender.GetQueue());
        DestroyRegisteredObjects();
        TransferBuilder receiver;
        EXPECT_EQ(Receive(records, &receiver), c.refusal == nullptr ? 1 : 0);
        if (c.refusal != nullptr) {
            EXPECT_TRUE(Traced(c.refusal));
            EXPECT_EQ(TransferTestService::s_Installed, nullptr);  // no TransferComplete ran
            EXPECT_EQ(LiveObjectCount(), baseline);
        }
        DestroyRegisteredObjects();
    }
    SetRequiredTransferClasses({});
}

// A state file or a queue of no records builds no model: the load and the build fail.
TEST_F(TransferBuilderTest, AnEmptyStateIsNotLoadedOrBuilt) {
    const std::string path = dir + "/empty.trb";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    TransferBuilder loader;
    EXPECT_EQ(loader.LoadFile(path.c_str()), 0);
    EXPECT_TRUE(Traced("No records in "));
    EXPECT_EQ(loader.BuildObjects(1), 0);
    EXPECT_EQ(LiveObjectCount(), baseline);
}

// A received singleton that takes over from the receiving side's own in TransferComplete makes the model
// match only after TransferComplete: the receive is accepted. When the model still differs afterwards, the
// receive is refused and the older singleton takes its role back.
TEST_F(TransferBuilderTest, ASingletonReplacedInTransferCompleteIsJudgedAfterIt) {
    BuildTransferTestModel(3);
    TransferTestService::Install(7);
    TransferBuilder sender;
    ASSERT_EQ(sender.BuildState(1), 1);
    const std::string sent = RenderRegisteredModel();
    Records records = CopyRecords(sender.GetQueue());
    DestroyRegisteredObjects();

    TransferTestService* own = TransferTestService::Install(1);
    TransferTestNode::s_ChangeOnTransferComplete = true;
    {
        TransferBuilder receiver;
        EXPECT_EQ(Receive(records, &receiver), 0);
    }
    EXPECT_EQ(TransferTestService::s_Installed, own);
    EXPECT_EQ(LiveObjectCount(), baseline + 1);
    TransferTestNode::s_ChangeOnTransferComplete = false;

    TransferBuilder receiver;
    ASSERT_EQ(Receive(records, &receiver), 1);
    EXPECT_TRUE(Traced("TransferBuilder: assessed  checksum = "));
    ASSERT_NE(TransferTestService::s_Installed, nullptr);
    EXPECT_EQ(TransferTestService::s_Installed->m_Value, 7);
    EXPECT_EQ(LiveObjectCount(), baseline + 1 + 3 * 3);  // the own service is gone
    EXPECT_EQ(RenderRegisteredModel(), sent);
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), platform::LoadU32(records.back().data() + 8));
}

}  // namespace transfer_builder_test_local
