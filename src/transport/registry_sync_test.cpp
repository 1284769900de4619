#include "transport/registry_sync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"
#include "transport/pipe_test_support.h"
#include "transport/qvo_output.h"
#include "transport/registry_node.h"

namespace registry_sync_test_local {

using transport_test::WaitFor;

constexpr const char* kBranch = "SOFTWARE\\Test\\Sync";

class TestRegistry : public RegistrySync {
  public:
    explicit TestRegistry(RegHandle root) : m_root(root) {}
    std::string GetSubKeyName() override { return kBranch; }
    std::string GetPipePrefixName() override { return "HZX\\kq1"; }
    RegHandle GetRootKey() override { return m_root; }

  private:
    RegHandle m_root;
};

struct Call {
    std::string subkey;
    std::string name;
    std::string value;  // the number in decimal, or the text
    uintptr_t context;
};
std::vector<Call> g_calls;

void OnDWORD(const char* subkey, const char* name, uint32_t value, uintptr_t context) {
    g_calls.push_back(Call{subkey, name, std::to_string(value), context});
}
void OnText(const char* subkey, const char* name, const char* text, uintptr_t context) {
    g_calls.push_back(Call{subkey, name, text, context});
}

class RegistrySyncTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        g_calls.clear();
        platform::SetRuntimeDir(dir.Path());
        SetXRBSendSink(&sink);
        store = std::make_unique<platform::RegistryStore>(dir.File("registry.reg"));
        sync = std::make_unique<TestRegistry>(store->Root());
    }
    void TearDown() override {
        sync.reset();
        store.reset();
        SetXRBSendSink(nullptr);
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    // The value as the registry holds it: the number in decimal or the text; "" when missing.
    std::string Stored(const char* subkey, const char* name) {
        RegistryKey key;
        std::string path = std::string(kBranch) + "\\" + subkey;
        if (key.Open(path.c_str(), platform::kKeyRead, store->Root()) == 0) return "";
        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (key.QueryValue(name, &type, &data) == 0) return "";
        if (type == REG_DWORD && data.size() == 4) return std::to_string(platform::LoadU32(data.data()));
        return std::string(data.begin(), data.end() - (data.empty() ? 0 : 1));
    }
    bool WaitStored(const char* subkey, const char* name, const std::string& value) {
        return WaitFor([&] { return Stored(subkey, name) == value; });
    }

    platform::TempDir dir{"qvo-regsync"};
    transport_test::RecordingSink sink;
    std::unique_ptr<platform::RegistryStore> store;
    std::unique_ptr<TestRegistry> sync;
};

TEST_F(RegistrySyncTest, SubscribingCreatesMissingValuesAndCallsBackOnce) {
    ASSERT_EQ(sync->ConnectXRB(6, 7, 1, 1), 1);
    EXPECT_EQ(sync->GetDWORD("Sub", "Count", &OnDWORD, 1), 0u);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].value, "0");
    EXPECT_EQ(g_calls[0].context, 1u);
    EXPECT_TRUE(WaitStored("Sub", "Count", "0"));
    EXPECT_STREQ(sync->GetString("Sub", "Label", &OnText, 3), "");
    ASSERT_EQ(g_calls.size(), 2u);

    // The same value in another letter case: one subscription, the callback replaced, no call.
    EXPECT_EQ(sync->GetDWORD("SUB", "count", &OnDWORD, 2), 0u);
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(sync->GetSubscriptionCount(), 2);
    EXPECT_EQ(sync->SetDWORD("sub", "COUNT", 5), 1);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[2].value, "5");
    EXPECT_EQ(g_calls[2].context, 2u);
    EXPECT_TRUE(WaitStored("Sub", "Count", "5"));

    // Unsubscribed names are left alone.
    EXPECT_EQ(sync->SetDWORD("Sub", "Other", 9), 0);
    EXPECT_EQ(sync->SetString("Sub", "Label", nullptr), 0);
    EXPECT_EQ(Stored("Sub", "Other"), "");
    // A value of another type subscribes nothing.
    EXPECT_EQ(sync->GetString("Sub", "Count", &OnText, 0), nullptr);
    EXPECT_EQ(sync->GetSubscriptionCount(), 2);
}

TEST_F(RegistrySyncTest, ReceivedRecordsReachTheMirrorAndMatchingSubscriptions) {
    ASSERT_EQ(sync->ConnectXRB(6, 7, 1, 1), 1);
    sync->GetDWORD("Sub", "Count", &OnDWORD, 0);
    sync->GetString("Sub", "Label", &OnText, 0);
    RegistryValue* label = sync->FindValue("Sub", "Label");
    ASSERT_NE(label, nullptr);
    g_calls.clear();

    // A REG_SZ record for the DWORD subscription: stored by the mirror, not handed to the callback; a text
    // that grows replaces the data block; a value nobody subscribed is skipped.
    transport_test::RecordingSink local;
    SetXRBSendSink(&local);
    {
        RegOutputMsg out(6, 7, 1);
        out.AddRecord("Sub", "Count", REG_SZ, 2, reinterpret_cast<const uint8_t*>("hi"));
        out.AddRecord("sub", "label", REG_SZ, 10, reinterpret_cast<const uint8_t*>("abcdefghij"));
        out.AddRecord("Sub", "Nobody", REG_DWORD, 4, reinterpret_cast<const uint8_t*>("\x01\x00\x00\x00"));
        out.Flush();
    }
    SetXRBSendSink(&sink);
    ASSERT_EQ(local.SentCount(), 1u);
    const std::vector<uint8_t> body = local.Sent()[0].body;
    sync->ProcessMessage(body.data(), body.size());

    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].value, "abcdefghij");
    EXPECT_EQ(label->m_size, 10);
    EXPECT_EQ(label->m_dataSize, 11);
    EXPECT_EQ(label->m_dataMaxSize, 11);
    EXPECT_TRUE(WaitStored("Sub", "Count", "hi"));
    EXPECT_TRUE(WaitStored("Sub", "Label", "abcdefghij"));
    EXPECT_EQ(Stored("Sub", "Nobody"), "");
}

// Pipe mode end to end: another process changes a value in the store file; the mirror's worker sends it
// as class 6 type 7 into the process's input pipe; applying that message calls the subscriber once.
TEST_F(RegistrySyncTest, AnOutsideChangeReachesTheSubscriberThroughTheInputPipe) {
    transport_test::PipeCollector input("HZX\\kq1\\QVOInput");
    ASSERT_EQ(sync->ConnectPipe(6, 7, "QVOInput", 1), 1);
    EXPECT_EQ(sync->GetDWORD("Sub", "Count", &OnDWORD, 7), 0u);
    g_calls.clear();
    {
        // The other process: its own store object on the same file.
        platform::RegistryStore other(dir.File("registry.reg"));
        RegistryKey key;
        ASSERT_EQ(key.Open((std::string(kBranch) + "\\Sub").c_str(), platform::kKeyAllAccess, other.Root()),
                  1);
        ASSERT_EQ(key.SetDWORD("Count", 42), 1);
    }
    ASSERT_TRUE(input.WaitForMessages(1)) << "no registry message reached the input pipe";
    std::vector<uint8_t> message = input.Messages()[0];
    ASSERT_GT(message.size(), frame_header::kSize);
    EXPECT_EQ(platform::LoadU16(message.data()), 0x1000);
    EXPECT_EQ(platform::LoadU16(message.data() + frame_header::kBodyLength),
              message.size() - frame_header::kSize);
    EXPECT_EQ(message[frame_header::kClass], 6);
    EXPECT_EQ(message[frame_header::kType], 7);
    EXPECT_TRUE(g_calls.empty());  // nothing is applied where the change is found

    sync->ProcessMessage(message.data() + frame_header::kSize, message.size() - frame_header::kSize);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].subkey, "Sub");
    EXPECT_EQ(g_calls[0].value, "42");
    EXPECT_EQ(g_calls[0].context, 7u);
    EXPECT_EQ(input.Messages().size(), 1u);
}

TEST_F(RegistrySyncTest, TransferCompleteRenewsTheTransferredSubscriptions) {
    auto* value = new RegistryValue();
    value->m_type = REG_DWORD;
    value->m_subkey = static_cast<char*>(AllocateFieldBlock(4));
    std::memcpy(value->m_subkey, "Sub", 3);
    value->m_name = static_cast<char*>(AllocateFieldBlock(5));
    std::memcpy(value->m_name, "Mode", 4);
    value->m_tag = RegistryTag("Sub", "Mode");
    const uint8_t three[4] = {3, 0, 0, 0};
    value->SetData(three, 4);
    sync->m_valueQueue.AddTail(value);
    sync->m_mdsh = 1;
    sync->m_msgclass = 6;
    sync->m_msgtype = 7;
    sync->TransferComplete(1);
    EXPECT_EQ(sync->FindValue("SUB", "MODE"), value);
    EXPECT_TRUE(WaitStored("Sub", "Mode", "3"));  // the registry takes the value that came with the state
    // The subclass subscribes again: the callback is set, not called.
    EXPECT_EQ(sync->GetDWORD("Sub", "Mode", &OnDWORD, 0), 3u);
    EXPECT_TRUE(g_calls.empty());
}

// A damaged state may announce sizes its blocks do not hold: the renewed subscription keeps only what the
// block holds, and neither the registry nor a later record reaches past it.
TEST_F(RegistrySyncTest, TransferCompleteKeepsOnlyWhatTheTransferredBlockHolds) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> block;  // as received, m_dataSize = its length
        int32_t announcedSize;       // m_size as received
        std::string stored;          // what the registry takes
        int32_t size;                // m_size afterwards
    };
    const std::vector<Case> cases = {
        {"Long", REG_SZ, {'a', 'b', 'c', 0}, 200, "abc", 3},
        {"Open", REG_SZ, {'a', 'b', 'c', 'd'}, 4, "abcd", 4},
        {"Short", REG_SZ, {0}, 3, "", 0},
        {"Empty", REG_SZ, {}, 5, "", 0},
        {"Word", REG_DWORD, {7}, 4, "7", 4},
    };
    std::vector<RegistryValue*> values;
    for (const Case& c : cases) {
        auto* value = new RegistryValue();
        value->m_type = static_cast<int32_t>(c.type);
        value->m_subkey = static_cast<char*>(AllocateFieldBlock(4));
        std::memcpy(value->m_subkey, "Sub", 3);
        value->m_name = static_cast<char*>(AllocateFieldBlock(std::strlen(c.name) + 1));
        std::memcpy(value->m_name, c.name, std::strlen(c.name));
        value->m_tag = RegistryTag("Sub", c.name);
        if (!c.block.empty()) {
            value->m_data = AllocateFieldBlock(c.block.size());
            std::memcpy(value->m_data, c.block.data(), c.block.size());
        }
        value->m_dataSize = value->m_dataMaxSize = static_cast<int32_t>(c.block.size());
        value->m_size = c.announcedSize;
        sync->m_valueQueue.AddTail(value);
        values.push_back(value);
    }
    sync->m_mdsh = 1;
    sync->m_msgclass = 6;
    sync->m_msgtype = 7;
    sync->TransferComplete(1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(WaitStored("Sub", cases[i].name, cases[i].stored)) << Stored("Sub", cases[i].name);
        EXPECT_EQ(values[i]->m_size, cases[i].size);
        const int32_t dataSize = cases[i].type == REG_DWORD ? 4 : cases[i].size + 1;
        EXPECT_EQ(values[i]->m_dataSize, dataSize);
        EXPECT_EQ(values[i]->m_dataMaxSize, dataSize);
        if (cases[i].type == REG_SZ) {
            EXPECT_EQ(std::string(values[i]->GetText()), cases[i].stored);
        }
    }
    // A text as long as the one announced replaces the short block rather than writing past it.
    EXPECT_EQ(sync->SetString("Sub", "Short", "xyz"), 1);
    EXPECT_EQ(std::string(values[2]->GetText()), "xyz");
    EXPECT_EQ(values[2]->m_dataSize, 4);
}

}  // namespace registry_sync_test_local
