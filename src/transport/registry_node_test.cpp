/*
 * Pins down the record byte layout and checks how a branch mirror answers reads, posts and scans.
 * No test here starts the worker loop, so a posted command is processed inside the call that posts
 * it and its effect can be checked on the next line. Outgoing messages land in a recording sink
 * that the base fixture installs. The node fixture adds a private store and opens the same branch
 * twice: through the node, and through a plain key that plays another program changing or reading
 * the registry.
 */
#include "transport/registry_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"
#include "transport/pipe_test_support.h"

namespace registry_node_test_local {

using transport_test::RecordingSink;

// Takes int so that characters and numbers such as 0xFF can stand in one list; each is cut to one
// byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

class RegistryRecordTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        SetXRBSendSink(&sink);
    }
    // The sink is a member of the fixture, so it is unhooked before the fixture is destroyed; a
    // later send would otherwise reach a dead object.
    void TearDown() override {
        SetXRBSendSink(nullptr);
        LnqTest::TearDown();
    }
    RecordingSink sink;
};

TEST_F(RegistryRecordTest, GoldenRecords) {
    RegOutputMsg out(6, 7, 1);
    // Stored low byte first, so this is the number 0x01020304.
    const uint8_t dword[4] = {0x04, 0x03, 0x02, 0x01};
    out.AddRecord("Sub01", "Name", REG_DWORD, 4, dword);
    out.AddRecord("Sub01", "Name", REG_SZ, 3, reinterpret_cast<const uint8_t*>("abc"));
    // Size 1 takes only the first byte of dword, which is the final 4 in the expected bytes. The
    // empty subkey still costs 4 bytes: (0 + 6) & ~3 = 4.
    out.AddRecord("", "x", REG_BINARY, 1, dword);
    // Needed for anything to arrive: the three records (26 + 26 + 15 = 67 bytes) fit in one body,
    // and the destructor does not send what is left.
    out.Flush();
    ASSERT_EQ(sink.SentCount(), 1u);
    transport_test::SentMessage sent = sink.Sent()[0];
    EXPECT_EQ(sent.call, "input");
    EXPECT_EQ(sent.messageClass, 6);
    EXPECT_EQ(sent.messageType, 7);
    std::vector<uint8_t> expected = Bytes({5, 0, 'S', 'u', 'b', '0', '1', 0,  // subkey: 8 bytes
                                           4, 0, 'N', 'a', 'm', 'e', 0,   0,  // name: 8 bytes
                                           4, 0, 0,   0,   4,   0,            // REG_DWORD, size 4
                                           4, 3, 2,   1});                    // 26 bytes in all
    // The size field says 3 although four bytes follow, because the terminator is not counted.
    // This record starts at offset 26, which shows that records are not aligned to 4.
    const std::vector<uint8_t> text =
        Bytes({5,   0, 'S', 'u', 'b', '0', '1', 0, 4, 0,   'N', 'a', 'm',
               'e', 0, 0,   1,   0,   0,   0,   3, 0, 'a', 'b', 'c', 0});  // REG_SZ "abc": 26 bytes
    const std::vector<uint8_t> empty = Bytes({0, 0, 0, 0,                  // empty subkey: 4 bytes
                                              1, 0, 'x', 0,                // name "x": 4 bytes
                                              3, 0, 0, 0, 1, 0, 4});
    expected.insert(expected.end(), text.begin(), text.end());
    expected.insert(expected.end(), empty.begin(), empty.end());
    EXPECT_EQ(sent.body, expected);

    // Read back: the same three records, then the end.
    RegInputMsg in(sent.body.data(), sent.body.size());
    RegistryRecord record;
    ASSERT_EQ(in.NextRecord(&record), 1);
    EXPECT_EQ(record.subkey, "Sub01");
    EXPECT_EQ(record.name, "Name");
    EXPECT_EQ(record.type, REG_DWORD);
    EXPECT_EQ(record.data, Bytes({4, 3, 2, 1}));
    ASSERT_EQ(in.NextRecord(&record), 1);
    EXPECT_EQ(std::string(record.data.begin(), record.data.end()), "abc");
    ASSERT_EQ(in.NextRecord(&record), 1);
    EXPECT_EQ(record.subkey, "");
    EXPECT_EQ(in.NextRecord(&record), 0);
    // NextRecord gives 0 both at the end and on a bad record; only the empty refusal tells that
    // the message was read completely.
    EXPECT_EQ(in.GetRefusal(), "");
}

// Each case is cut or wrong at one later point of the record. A subkey length of 40 needs (40 + 6)
// & ~3 = 44 bytes where 4 are left. The REG_SZ case has its 2 text bytes but lacks the terminator,
// so 3 are needed. The last case has all its bytes and fails only on the size rule for REG_DWORD.
TEST_F(RegistryRecordTest, MalformedRecordsAreRefusedWithinTheMessage) {
    const std::vector<uint8_t> good = Bytes({1, 0, 'k', 0, 1, 0, 'n', 0, 4, 0, 0, 0, 4, 0, 9, 0, 0, 0});
    struct Case {
        std::vector<uint8_t> bytes;
        const char* refusal;
    } cases[] = {
        {Bytes({7}), "subkey runs past the message"},
        {Bytes({40, 0, 'k', 0}), "subkey runs past the message"},
        {Bytes({1, 0, 'k', 0, 9, 0, 'n'}), "name runs past the message"},
        {Bytes({1, 0, 'k', 0, 1, 0, 'n', 0, 4, 0, 0}), "type and size run past the message"},
        {Bytes({1, 0, 'k', 0, 1, 0, 'n', 0, 3, 0, 0, 0, 0xFF, 0xFF, 1, 2}), "data runs past the message"},
        {Bytes({1, 0, 'k', 0, 1, 0, 'n', 0, 1, 0, 0, 0, 2, 0, 'a', 'b'}), "data runs past the message"},
        {Bytes({1, 0, 'k', 0, 1, 0, 'n', 0, 4, 0, 0, 0, 2, 0, 1, 2}), "REG_DWORD record whose size is not 4"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> message = good;  // one good record, then the bad one, then a good one again
        message.insert(message.end(), c.bytes.begin(), c.bytes.end());
        RegInputMsg in(message.data(), message.size());
        RegistryRecord record;
        EXPECT_EQ(in.NextRecord(&record), 1);
        EXPECT_EQ(in.NextRecord(&record), 0);
        EXPECT_EQ(in.GetRefusal(), c.refusal);
        // A refusal is final: asking again must not resume somewhere inside the bad record.
        EXPECT_EQ(in.NextRecord(&record), 0);
    }
}

TEST_F(RegistryRecordTest, ARecordThatDoesNotFitGoesInTheNextMessage) {
    RegOutputMsg out(6, 7, 9);
    std::vector<uint8_t> data(1000, 'd');
    // Each record: 8 + 8 + 6 + 1000 = 1022 bytes; three fit in 4012, the fourth starts a second message.
    for (int i = 0; i < 4; ++i) out.AddRecord("Sub01", "Name", REG_BINARY, 1000, data.data());
    // No Flush was called yet: the fourth AddRecord sent the first three itself, since 3 * 1022 +
    // 1022 = 4088 exceeds 4012.
    EXPECT_EQ(sink.SentCount(), 1u);
    // The record would take 8 + 8 + 6 + 4000 = 4022 bytes, 10 more than an empty body holds, so
    // flushing first could not help. The fourth record must still go out alone and intact.
    std::vector<uint8_t> big(4000, 'b');
    out.AddRecord("Sub01", "Name", REG_BINARY, 4000, big.data());  // longer than a body: dropped
    out.Flush();
    auto sent = sink.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].call, "output");
    EXPECT_EQ(sent[0].destination, 9);
    EXPECT_EQ(sent[0].body.size(), 3u * 1022);
    EXPECT_EQ(sent[1].body.size(), 1022u);
}

// The mirror of a branch of a private registry store.
class RegistryNodeTest : public RegistryRecordTest {
  protected:
    void SetUp() override {
        RegistryRecordTest::SetUp();
        store = std::make_unique<platform::RegistryStore>(dir.File("registry.reg"));
        // Goes first because it creates the path in the new store; branch then opens that existing
        // key.
        ASSERT_EQ(node.OpenRoot("SOFTWARE\\Test\\Branch", 0x2001F, store->Root()), 1);
        ASSERT_EQ(branch.Open("SOFTWARE\\Test\\Branch", platform::kKeyAllAccess, store->Root()), 1);
    }
    // The node and the key let go of the branch before the store they point into is destroyed.
    // Without a worker, Stop has closed the root key by the time it returns.
    void TearDown() override {
        node.Stop();
        branch.Close();
        store.reset();
        RegistryRecordTest::TearDown();
    }
    // Reads past the mirror, directly from the store. The path is relative to the branch, and
    // 0xFFFFFFFF comes back when the key cannot be opened.
    uint32_t ReadDWORD(const char* path, const char* name) {
        RegistryKey key;
        uint32_t value = 0xFFFFFFFF;
        if (key.Open(path, platform::kKeyRead, branch) == 0) return value;
        key.GetDWORD(name, &value);
        return value;
    }
    // Not a passive read: GetValue adds a missing value with its zero default and writes it to the
    // registry, so use it only where that is wanted.
    uint32_t MirrorDWORD(const char* subkey, const char* name) {
        uint32_t size = 0;
        std::vector<uint8_t> data;
        EXPECT_EQ(node.GetValue(subkey, name, REG_DWORD, &size, &data), 1);
        return data.size() == 4 ? platform::LoadU32(data.data()) : 0xFFFFFFFF;
    }

    // Members are destroyed in reverse order, so the keys go before the store and the directory
    // goes last. Keep this order when adding members.
    platform::TempDir dir{"qvo-regnode"};
    std::unique_ptr<platform::RegistryStore> store;
    RegistryNode node;
    RegistryKey branch;
};

TEST_F(RegistryNodeTest, AMissingValueIsCreatedWithAZeroDefault) {
    EXPECT_EQ(MirrorDWORD("Sub", "Count"), 0u);
    EXPECT_EQ(ReadDWORD("Sub", "Count"), 0u);
    // Starts at 7 so that the 0 expected below must have been written by GetValue.
    uint32_t size = 7;
    std::vector<uint8_t> data;
    ASSERT_EQ(node.GetValue("sub", "Label", REG_SZ, &size, &data), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, Bytes({0}));
    // Another type than the one the mirror holds: 0.
    EXPECT_EQ(node.GetValue("SUB", "count", REG_SZ, &size, &data), 0);
}

TEST_F(RegistryNodeTest, AScanSendsOnlyWhatDiffersFromTheMirror) {
    RegistryKey sub;
    ASSERT_EQ(sub.Create("Sub", platform::kKeyAllAccess, branch), 1);
    for (const char* name : {"A", "B", "C"}) ASSERT_EQ(sub.SetDWORD(name, 1), 1);
    // The size given here counts the terminator (6 characters + 1), unlike the size field of a
    // record.
    ASSERT_EQ(sub.SetValue("SQLLogin", REG_SZ, 7, "secret"), 1);
    // The new key enters the mirror with the tree; its values with a reload.
    ASSERT_EQ(node.OpenRoot("SOFTWARE\\Test\\Branch", 0x2001F, store->Root()), 1);
    // Takes the present values into the mirror as the baseline; without it the first scan would
    // not start from equal sides.
    node.RequestReload();
    node.SetOutput(6, 7, 1, "");
    node.ScanAndSend();  // nothing changed since the reload
    EXPECT_EQ(sink.SentCount(), 0u);

    ASSERT_EQ(sub.SetDWORD("B", 2), 1);
    ASSERT_EQ(sub.SetValue("SQLLogin", REG_SZ, 6, "other"), 1);  // a protected value never goes out
    // Only B differs and may be sent: 8 (subkey) + 4 (name) + 6 (type and size) + 4 (data) = 22
    // bytes. A and C equal the mirror, and SQLLogin differs but is protected.
    node.ScanAndSend();
    ASSERT_EQ(sink.SentCount(), 1u);
    const std::vector<uint8_t> expected =
        Bytes({3, 0, 'S', 'u', 'b', 0, 0, 0, 1, 0, 'B', 0, 4, 0, 0, 0, 4, 0, 2, 0, 0, 0});
    EXPECT_EQ(sink.Sent()[0].body, expected);

    // A change that restores the mirror's value sends nothing.
    ASSERT_EQ(sub.SetDWORD("C", 5), 1);
    ASSERT_EQ(sub.SetDWORD("C", 1), 1);
    node.ScanAndSend();
    // The count staying at 1 also shows that B, sent by the scan before, is not sent a second
    // time.
    EXPECT_EQ(sink.SentCount(), 1u);
}

TEST_F(RegistryNodeTest, PostedValuesReachTheRegistryOnlyWhenTheyDiffer) {
    const uint8_t seven[4] = {7, 0, 0, 0};
    // Neither New nor Deep exists yet; applying the record has to create the whole path.
    node.Post(std::make_unique<RegInputMsg>("New\\Deep", "Level", REG_DWORD, 4, seven));
    EXPECT_EQ(ReadDWORD("New\\Deep", "Level"), 7u);
    EXPECT_EQ(MirrorDWORD("new\\deep", "LEVEL"), 7u);
    node.Post(std::make_unique<RegInputMsg>("New\\Deep", "SQLLogin", REG_SZ, 1, "x"));
    uint32_t type = 0, size = 0;
    RegistryKey deep;
    ASSERT_EQ(deep.Open("New\\Deep", platform::kKeyRead, branch), 1);
    // The key itself opened because the Level record created it, so the 0 here is about the value
    // alone. The null buffer asks only for type and size.
    EXPECT_EQ(deep.QueryValue("SQLLogin", &type, &size, nullptr), 0);  // never written from a message
}

TEST_F(RegistryNodeTest, StopWithoutAWorkerClearsTheMirrorAtOnce) {
    // Puts Top into the mirror first, with the empty subkey naming the branch itself. The 0 after
    // Stop therefore shows that a value which was there is gone and is not created again.
    EXPECT_EQ(MirrorDWORD("", "Top"), 0u);
    node.Stop();
    uint32_t size = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(node.GetValue("", "Top", REG_DWORD, &size, &data), 0);  // the root key is closed
    EXPECT_EQ(node.IsWorkerRunning(), 0);
}

}  // namespace registry_node_test_local
