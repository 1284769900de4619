#include "foundation/transfer/state_file_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/transfer/state_file_secrets.h"
#include "foundation/transfer/transfer_builder.h"
#include "foundation/transfer/transfer_builder_test_model.h"
#include "platform/machine/temp_dir.h"

// A small model of its own: a 20-byte raw member, a reference, a text, a flag, a time and a secret.
class DumpSample : public StdObject {
    DECLARE_STD_CLASS(DumpSample)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override {
        StdObject::DefineFields(version, 0);
        if (version <= 0) return;
        STD_FIELD(m_Number, FT_LONG);
        STD_FIELD(m_Raw, FT_OPAQUE);
        STD_FIELD(m_Other, FT_OBJECT_REF);
        STD_FIELD(m_Name, FT_STD_STRING);
        STD_FIELD(m_On, FT_BOOL);
        STD_FIELD(m_Time, FT_TIME);
        STD_FIELD(m_Password, FT_STD_STRING);
        (void)withStatics;
    }
    int32_t m_Number = 0;
    uint8_t m_Raw[20] = {};
    DumpSample* m_Other = nullptr;
    std::string m_Name;
    int32_t m_On = 0;
    uint64_t m_Time = 0;
    std::string m_Password;
};
IMPLEMENT_STD_CLASS(DumpSample, StdObject)

// Members of the type codes without a field of their own in this system: 24 (not assigned) and 25 (a
// string handle).
class DumpHandleSample : public StdObject {
    DECLARE_STD_CLASS(DumpHandleSample)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override {
        StdObject::DefineFields(version, 0);
        AddField(&m_Unassigned, 24, 4, "m_Unassigned");
        AddField(&m_Handle, 25, 4, "m_Handle");
        AddField(&m_None, 25, 4, "m_None");
        (void)withStatics;
    }
    uint32_t m_Unassigned = 7;
    uint32_t m_Handle = 0x00010008;  // pool 1, offset 8
    uint32_t m_None = 0xFFFFFFFF;
};
IMPLEMENT_STD_CLASS(DumpHandleSample, StdObject)

namespace state_file_dump_test_local {

class StateFileDumpTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        transfer::SetSecretMember("DumpSample", "m_Password");
        first = new DumpSample();
        second = new DumpSample();
        first->m_Number = 7;
        for (int i = 0; i < 20; ++i) first->m_Raw[i] = static_cast<uint8_t>(i + 1);
        first->m_Other = second;
        first->m_Name = "first";
        first->m_On = 1;
        first->m_Time = 133485840000000000ull;  // 01/01/24 12:00:00.0
        first->m_Password = "hunter2";
        second->m_Number = -1;
        second->m_Name = "second";
        first->Register();
        second->Register();
    }
    void TearDown() override {
        DestroyRegisteredObjects();
        LnqTest::TearDown();
    }
    // Builds the state into a file and loads it back.
    void BuildAndLoad(TransferBuilder* loaded) {
        const std::string path = dir.Path() + "/state.sod";
        TransferBuilder builder;
        ASSERT_EQ(builder.SetStateFile(path.c_str()), 1);
        ASSERT_EQ(builder.BuildState(1), 1);
        ASSERT_EQ(loaded->LoadFile(path.c_str()), 1);
    }
    platform::TempDir dir;
    DumpSample* first = nullptr;
    DumpSample* second = nullptr;
};

TEST_F(StateFileDumpTest, ObjectsOfASmallModelMatchTheirGoldenText) {
    TransferBuilder loaded;
    ASSERT_NO_FATAL_FAILURE(BuildAndLoad(&loaded));
    const int number = DumpSample::StaticClassInfo().classNumber;
    transfer::StateFileDump dump(loaded.GetQueue());
    std::string text;
    ASSERT_TRUE(dump.Dump(&text, false, number, first->objectID));
    const std::string n = std::to_string(number);
    const std::string golden =
        "DumpSample (" + n + ":" + std::to_string(first->objectID) +
        ")\n"
        "  objectID:                             (" +
        n + ":" + std::to_string(first->objectID) +
        ")\n"
        "  m_Number:                             7 (0x00000007)\n"
        "  m_Raw:                                01020304 05060708 090A0B0C 0D0E0F10 ..(4 more)\n"
        "  m_Other:                              ->DumpSample (" +
        n + ":" + std::to_string(second->objectID) +
        ")\n"
        "  m_Name:                               \"first\"\n"
        "  m_On:                                 TRUE\n"
        "  m_Time:                               0x01DA3CAA 0BBEA000 01/01/24 12:00:00.0\n"
        "  m_Password:                           <masked>\n"
        "\n";
    EXPECT_EQ(text, golden);

    text.clear();
    ASSERT_TRUE(dump.Dump(&text, false, number, second->objectID));
    EXPECT_NE(text.find("  m_Other:                              ->NULL\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  m_Number:                             -1 (0xFFFFFFFF)\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST_F(StateFileDumpTest, ClassTableAndFieldDefinitions) {
    TransferBuilder loaded;
    ASSERT_NO_FATAL_FAILURE(BuildAndLoad(&loaded));
    std::string text;
    ASSERT_TRUE(transfer::StateFileDump(loaded.GetQueue()).Dump(&text, true));
    const int number = DumpSample::StaticClassInfo().classNumber;
    char row[128];
    std::snprintf(row, sizeof row, "%4d   %8d  ", number, 2);
    EXPECT_NE(text.find(row), std::string::npos) << text.substr(0, 2000);
    const std::string fields = "Field Definitions for class DumpSample (" + std::to_string(number) +
                               ").\n"
                               "Offset Type Size   Variable Name\n";
    ASSERT_NE(text.find(fields), std::string::npos);
    EXPECT_NE(text.find("    0   20     m_Raw\n", text.find(fields)), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST_F(StateFileDumpTest, RecordListingAndItsLayout) {
    TransferBuilder loaded;
    ASSERT_NO_FATAL_FAILURE(BuildAndLoad(&loaded));
    const std::string listing = transfer::StateFileDump(loaded.GetQueue()).ListRecords();
    // The start record: 16 payload bytes, type 3, then a blank line.
    ASSERT_GT(listing.size(), 80u);
    EXPECT_EQ(listing.substr(0, 20), "    1 00000010 0003 ");
    EXPECT_EQ(listing.substr(24, 2), "  ");
    // 16 payload bytes: 24 bytes a line would hold them all, grouped by 4.
    const std::string first = listing.substr(26, listing.find('\n') - 26);
    EXPECT_EQ(first.size(), 16u * 2 + 3) << first;
    EXPECT_EQ(listing.substr(listing.find('\n') + 1, 1), "\n");
}

TEST_F(StateFileDumpTest, MaskingBlanksSecretsInTheRecordsAndDumpFilesAreForTheirUserOnly) {
    TransferBuilder builder;
    ASSERT_EQ(builder.BuildState(1), 1);
    transfer::RecordQueue copy;
    for (size_t i = 0; i < builder.GetQueue().Count(); ++i)
        copy.Append(builder.GetQueue().Record(i), builder.GetQueue().RecordLength(i));
    EXPECT_EQ(transfer::MaskSecretMembers(copy), 2);  // both objects' passwords
    std::string bytes;
    for (size_t i = 0; i < copy.Count(); ++i)
        bytes.append(reinterpret_cast<const char*>(copy.Record(i)), copy.RecordLength(i));
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
    EXPECT_NE(bytes.find("*******"), std::string::npos);

    const std::string path = dir.Path() + "/dump.txt";
    ASSERT_TRUE(transfer::WriteDumpFile(path, "text\n"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StateFileDumpTest, ASequenceWithoutItsStartRecordOrOfAnotherFormatIsRefused) {
    transfer::RecordQueue queue;
    std::string text;
    EXPECT_FALSE(transfer::StateFileDump(queue).Dump(&text, true));
    uint8_t start[transfer::kStartRecordSize] = {};
    transfer::EncodeRecordHeader(start, {transfer::kStartPayloadSize, transfer::kStartRecord, 1});
    transfer::StartRecordPayload payload;
    payload.formatVersion = 3;
    transfer::EncodeStartPayload(start + transfer::kRecordHeaderSize, payload);
    queue.Append(start, sizeof start);
    text.clear();
    EXPECT_FALSE(transfer::StateFileDump(queue).Dump(&text, true));
    EXPECT_EQ(text, "Transfer builder version is 3, should be 2.\n");
    // An object record cut short: reported in the text, never read past.
    const uint8_t object[] = {4, 0, 0, 0, transfer::kObjectRecord, 0, 1, 0, 1, 2};
    payload.formatVersion = 2;
    transfer::EncodeStartPayload(queue.MutableRecord(0) + transfer::kRecordHeaderSize, payload);
    queue.Append(object, sizeof object);
    text.clear();
    EXPECT_TRUE(transfer::StateFileDump(queue).Dump(&text, false));
}

std::string g_Printed;

TEST_F(StateFileDumpTest, LiveDumpsMaskSecretsAndFindObjectsByClassAndInstance) {
    SetStdObjectDumpOutput([](const char* text) { g_Printed += text; });
    g_Printed.clear();
    TransferBuilder builder;
    const int number = DumpSample::StaticClassInfo().classNumber;
    EXPECT_EQ(builder.DumpObjects(number, 1, 1, 1), 1);
    EXPECT_NE(g_Printed.find("DumpSample (" + std::to_string(number) + ":1)"), std::string::npos)
        << g_Printed;
    EXPECT_NE(g_Printed.find("<masked>"), std::string::npos) << g_Printed;
    EXPECT_EQ(g_Printed.find("hunter2"), std::string::npos);
    g_Printed.clear();
    EXPECT_EQ(builder.DumpObjects(number, 3, 1, 1), 0);
    EXPECT_EQ(g_Printed, std::to_string(number) + ":3 not found\n");
    SetStdObjectDumpOutput(nullptr);
}

// A live object prints on the same columns as its state-file record, its object id with its class number
// and its times with their calendar text.
TEST_F(StateFileDumpTest, ALiveObjectMatchesItsGoldenText) {
    const int number = DumpSample::StaticClassInfo().classNumber;
    second->objectID = 2;
    SetStdObjectDumpOutput([](const char* text) { g_Printed += text; });
    g_Printed.clear();
    TransferBuilder builder;
    EXPECT_EQ(builder.DumpObjects(number, 1, 1, 0), 1);
    SetStdObjectDumpOutput(nullptr);
    const std::string n = std::to_string(number);
    const std::string golden =
        "DumpSample (" + n +
        ":1)\n"
        "  objectID:                             (" +
        n +
        ":1)\n"
        "  m_Number:                             7 (0x00000007)\n"
        "  m_Raw:                                01020304 05060708 090A0B0C 0D0E0F10 ..(4 more)\n"
        "  m_Other:                              ->DumpSample (" +
        n +
        ":2)\n"
        "  m_Name:                               \"first\"\n"
        "  m_On:                                 TRUE\n"
        "  m_Time:                               0x01DA3CAA 0BBEA000 01/01/24 12:00:00.0\n"
        "  m_Password:                           <masked>\n"
        "\n";
    EXPECT_EQ(g_Printed, golden);
}

// A string handle resolves through a string pool; this process keeps none, so a live dump prints every
// handle as <invalid>, and a type code without a printed form stays "Unhandled".
TEST_F(StateFileDumpTest, ALiveDumpPrintsAStringHandleAsInvalid) {
    auto* holder = new DumpHandleSample();
    holder->Register();
    SetStdObjectDumpOutput([](const char* text) { g_Printed += text; });
    g_Printed.clear();
    TransferBuilder builder;
    EXPECT_EQ(builder.DumpObject(holder, 1, 1, 0, 0), 1);
    SetStdObjectDumpOutput(nullptr);
    EXPECT_NE(g_Printed.find("!!! Unhandled field: 24\n"), std::string::npos) << g_Printed;
    EXPECT_NE(g_Printed.find("  m_Handle:                             <invalid>\n"), std::string::npos)
        << g_Printed;
    EXPECT_NE(g_Printed.find("  m_None:                               <invalid>\n"), std::string::npos)
        << g_Printed;
    EXPECT_EQ(g_Printed.find("Unhandled field: 25"), std::string::npos) << g_Printed;
}

}  // namespace state_file_dump_test_local

namespace state_file_dump_test_local {

std::string QueueBytes(const transfer::RecordQueue& queue) {
    std::string bytes;
    for (size_t i = 0; i < queue.Count(); ++i)
        bytes.append(reinterpret_cast<const char*>(queue.Record(i)), queue.RecordLength(i));
    return bytes;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A state file never holds a secret member in the clear; loaded on the same installation it gives back the
// exact records, elsewhere (another key) or with a damaged sealed record the secret stays blank.
TEST_F(StateFileDumpTest, SecretsAreSealedInStateFilesAndRestoredOnLoad) {
    transfer::SetStateSecretsKeyFile(dir.Path() + "/installation.key");
    TransferBuilder builder;
    ASSERT_EQ(builder.BuildState(1), 1);
    const std::string original = QueueBytes(builder.GetQueue());
    ASSERT_NE(original.find("hunter2"), std::string::npos);
    const std::string path = dir.Path() + "/QVOXferData.dat";
    ASSERT_EQ(builder.WriteStateFile(path.c_str()), 1);
    const std::string file = FileText(path);
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
    EXPECT_NE(file.find("first"), std::string::npos);  // only the secret is hidden

    TransferBuilder loaded;
    ASSERT_EQ(loaded.LoadFile(path.c_str()), 1);
    EXPECT_EQ(QueueBytes(loaded.GetQueue()), original);

    // A flipped bit in the sealed bytes (the file's last byte), then another installation's key.
    std::string damaged = file;
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    const std::string damagedPath = dir.Path() + "/damaged.dat";
    std::ofstream(damagedPath, std::ios::binary) << damaged;
    for (const std::string& key : {dir.Path() + "/installation.key", dir.Path() + "/other.key"}) {
        transfer::SetStateSecretsKeyFile(key);
        TransferBuilder blank;
        ASSERT_EQ(blank.LoadFile((key == dir.Path() + "/other.key" ? path : damagedPath).c_str()), 1) << key;
        const std::string bytes = QueueBytes(blank.GetQueue());
        EXPECT_EQ(bytes.find("hunter2"), std::string::npos) << key;
        EXPECT_NE(bytes.find("*******"), std::string::npos) << key;
        EXPECT_EQ(bytes.size(), original.size()) << key;
    }
    transfer::SetStateSecretsKeyFile("");
}

}  // namespace state_file_dump_test_local

// A secret member that is an array of strings (raw bytes each), beside one that is not and a number after
// them: the array's strings must be sealed, and a blanked array must still read as the same strings.
class HeldSample : public StdObject {
    DECLARE_STD_CLASS(HeldSample)
  public:
    HeldSample() { s_Last = this; }
    void DefineFields(int16_t version, int32_t withStatics) override {
        StdObject::DefineFields(version, 0);
        if (version <= 0) return;
        STD_FIELD(m_Held, FT_STRING_ARRAY);
        STD_FIELD(m_Tags, FT_STRING_ARRAY);
        STD_FIELD(m_After, FT_LONG);
        (void)withStatics;
    }
    std::vector<std::string> m_Held;
    std::vector<std::string> m_Tags;
    int32_t m_After = 0;
    static inline HeldSample* s_Last = nullptr;
};
IMPLEMENT_STD_CLASS(HeldSample, StdObject)

namespace state_file_dump_test_local {

class HeldSecretsTest : public StateFileDumpTest {
  protected:
    void SetUp() override {
        StateFileDumpTest::SetUp();
        transfer::SetSecretMember("HeldSample", "m_Held");
        transfer::SetStateSecretsKeyFile(dir.Path() + "/installation.key");
        auto* held = new HeldSample();
        held->m_Held = {std::string("\x07\x00\x00\x00pw=open-sesame", 18), "", "second-secret"};
        held->m_Tags = {"tag-one"};
        held->m_After = 0x5A5A;
        held->Register();
    }
    void TearDown() override {
        transfer::SetStateSecretsKeyFile("");
        StateFileDumpTest::TearDown();
    }
    // The bytes with every secret text blanked as a refused restore leaves them.
    static std::string Blanked(std::string bytes) {
        for (const std::string& secret : {std::string("\x07\x00\x00\x00pw=open-sesame", 18),
                                          std::string("second-secret"), std::string("hunter2")}) {
            for (size_t at = bytes.find(secret); at != std::string::npos; at = bytes.find(secret))
                bytes.replace(at, secret.size(), std::string(secret.size(), '*'));
        }
        return bytes;
    }
};

// A state file holds no string of a secret array in the clear; the same installation gets the records back
// byte for byte, another key (or none) gets each string as '*' of its length: the state then fails its
// checksum, and where a mismatch is accepted it still builds, every other member whole.
TEST_F(HeldSecretsTest, SecretStringArraysAreSealedInStateFilesAndRestoredWhole) {
    TransferBuilder builder;
    ASSERT_EQ(builder.BuildState(1), 1);
    const std::string original = QueueBytes(builder.GetQueue());
    ASSERT_NE(original.find("open-sesame"), std::string::npos);
    const std::string path = dir.Path() + "/QVOXferData.dat";
    ASSERT_EQ(builder.WriteStateFile(path.c_str()), 1);
    const std::string file = FileText(path);
    EXPECT_EQ(file.find("open-sesame"), std::string::npos);
    EXPECT_EQ(file.find("second-secret"), std::string::npos);
    EXPECT_NE(file.find("tag-one"), std::string::npos);  // the array that is not secret stays as it is

    TransferBuilder loaded;
    ASSERT_EQ(loaded.LoadFile(path.c_str()), 1);
    EXPECT_EQ(QueueBytes(loaded.GetQueue()), original);

    // Another installation's key, then a key that cannot be made (the file written with no sealed record).
    transfer::SetStateSecretsKeyFile(dir.Path() + "/other.key");
    TransferBuilder other;
    ASSERT_EQ(other.LoadFile(path.c_str()), 1);
    EXPECT_EQ(QueueBytes(other.GetQueue()), Blanked(original));
    transfer::SetStateSecretsKeyFile(dir.Path() + "/missing/dir/installation.key");
    const std::string unsealed = dir.Path() + "/unsealed.dat";
    ASSERT_EQ(builder.WriteStateFile(unsealed.c_str()), 1);
    EXPECT_EQ(FileText(unsealed).find("open-sesame"), std::string::npos);
    TransferBuilder unkeyed;
    ASSERT_EQ(unkeyed.LoadFile(unsealed.c_str()), 1);
    EXPECT_EQ(QueueBytes(unkeyed.GetQueue()), Blanked(original));

    DestroyRegisteredObjects();
    HeldSample::s_Last = nullptr;
    EXPECT_EQ(other.BuildObjects(1), 0);
    DestroyRegisteredObjects();
    HeldSample::s_Last = nullptr;
    unkeyed.SetContinueOnChecksumFail(1);
    ASSERT_EQ(unkeyed.BuildObjects(1), 1);
    ASSERT_NE(HeldSample::s_Last, nullptr);
    EXPECT_EQ(HeldSample::s_Last->m_Held,
              (std::vector<std::string>{std::string(18, '*'), "", "*************"}));
    EXPECT_EQ(HeldSample::s_Last->m_Tags, std::vector<std::string>{"tag-one"});
    EXPECT_EQ(HeldSample::s_Last->m_After, 0x5A5A);
}

// The checksum-mismatch copy and the text dumps of a state never show a secret array's strings.
TEST_F(HeldSecretsTest, MaskingAndDumpsHideSecretStringArrays) {
    TransferBuilder builder;
    ASSERT_EQ(builder.BuildState(1), 1);
    transfer::RecordQueue copy;
    for (size_t i = 0; i < builder.GetQueue().Count(); ++i)
        copy.Append(builder.GetQueue().Record(i), builder.GetQueue().RecordLength(i));
    const std::string original = QueueBytes(copy);
    EXPECT_EQ(transfer::MaskSecretMembers(copy), 3);  // two passwords and the array
    EXPECT_EQ(QueueBytes(copy), Blanked(original));

    std::string text;
    ASSERT_TRUE(transfer::StateFileDump(builder.GetQueue()).Dump(&text, true));
    EXPECT_NE(text.find("  m_Held:                               <masked>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"tag-one\""), std::string::npos);
    EXPECT_EQ(text.find("open-sesame"), std::string::npos);
    EXPECT_EQ(text.find("second-secret"), std::string::npos);

    g_Printed.clear();
    SetStdObjectDumpOutput([](const char* line) { g_Printed += line; });
    TransferBuilder live;
    EXPECT_EQ(live.DumpObjects(HeldSample::StaticClassInfo().classNumber, 1, 1, 1), 1);
    SetStdObjectDumpOutput(nullptr);
    EXPECT_NE(g_Printed.find("<masked>"), std::string::npos) << g_Printed;
    EXPECT_EQ(g_Printed.find("open-sesame"), std::string::npos) << g_Printed;
    EXPECT_EQ(g_Printed.find("second-secret"), std::string::npos) << g_Printed;
}

}  // namespace state_file_dump_test_local
