/*
 * Runs the registry configuration against a registry store in a temporary directory, so each test
 * decides which values exist under the instance's key. The fixture creates the key, its helpers
 * write text values, and Read gets the store's root in place of HKEY_LOCAL_MACHINE. Outcomes are
 * checked on two sides: what the getters answer and what was traced.
 */
#include "zelvo/qex/qex_configuration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "foundation/lnq/lnq_test_support.h"
#include "platform/machine/temp_dir.h"

namespace qex_configuration_test_local {

using QEX::RegistryConfiguration;

// Must equal the path that Read builds around kBase; change one without the other and Read looks
// for a key that was never created.
constexpr const char* kKey = "SOFTWARE\\Velmora Systems, Inc.\\HZX\\inst\\KQ1A\\QEX\\CurrentVersion";
constexpr const char* kBase = "HZX\\inst\\KQ1A";

class QexConfigurationTest : public lnq_test::LnqTest {
  protected:
    // The store has to exist before the key, which is created below its root.
    void SetUp() override {
        LnqTest::SetUp();
        store = std::make_unique<platform::RegistryStore>(dir.File("registry.reg"));
        ASSERT_TRUE(key.Create(kKey, platform::kKeyAllAccess, store->Root()));
    }
    // Takes things down in reverse: the key is closed while its store still exists, and the base
    // fixture goes last.
    void TearDown() override {
        key.Close();
        store.reset();
        LnqTest::TearDown();
    }
    void Text(const char* name, const char* text) {
        // The size counts the terminating zero, so "40100" is stored as 6 bytes.
        ASSERT_TRUE(key.SetValue(name, REG_SZ, static_cast<uint32_t>(std::strlen(text) + 1), text));
    }
    // Writes the three values without which Read returns false. The ports differ from the defaults
    // 40034 and 40035, so a getter that answers 40100 proves the value was read.
    void Required() {
        Text("ListeningAddress", "127.0.0.1");
        Text("ListeningPort", "40100");
        Text("WUJListeningPort", "40101");
    }

    platform::TempDir dir{"qvo-qexcfg"};
    std::unique_ptr<platform::RegistryStore> store;
    RegistryKey key;
};

TEST_F(QexConfigurationTest, OnlyTheRequiredValuesGiveEveryDefault) {
    Required();
    RegistryConfiguration c;
    ASSERT_TRUE(c.Read(kBase, store->Root()));
    EXPECT_EQ(c.GetListeningAddress(), "127.0.0.1");
    EXPECT_EQ(c.GetListeningPort(), 40100);
    EXPECT_EQ(c.GetWUJListeningPort(), 40101);
    EXPECT_EQ(c.GetHeartbeatInterval(), 1000);
    EXPECT_EQ(c.GetHeartbeatCount(), 5);
    EXPECT_EQ(c.GetOutputQueueLimit(), 500000u);
    EXPECT_EQ(c.GetMinQueueSize(), 60000u);
    EXPECT_EQ(c.GetCriticalOverflowDeleteCount(), 5u);
    EXPECT_EQ(c.GetWarningMemoryThresholdMB(), 0u);
    EXPECT_EQ(c.GetWarningMemoryThresholdAbateOffsetMB(), 0u);
    EXPECT_EQ(c.GetCriticalMemoryThresholdMB(), 1900u);
    EXPECT_EQ(c.GetCriticalMemoryThresholdAbateOffsetMB(), 50u);
    EXPECT_EQ(c.GetDSCP(), 10);
    EXPECT_EQ(c.GetWUJResponseTimeout(), 10000u);
    EXPECT_EQ(c.GetWUJHeartbeatInterval(), 1000u);
    EXPECT_EQ(c.GetWUJMaxHeartbeatCount(), 5);
    EXPECT_EQ(c.GetRegistryBase(), kBase);
    EXPECT_TRUE(c.IsEnabled());
    // Absent optional values are not reported, unlike absent required ones.
    EXPECT_FALSE(Traced("Couldn't read"));
}

TEST_F(QexConfigurationTest, DwordValuesOverTheDefaultsAndTextDwordsAreIgnored) {
    Required();
    ASSERT_TRUE(key.SetDWORD("HeartbeatInterval", 250));
    ASSERT_TRUE(key.SetDWORD("OutputQueueLimit", 1234));
    // A stored 0 is a value like any other and must replace the default of 10.
    ASSERT_TRUE(key.SetDWORD("DSCP", 0));
    ASSERT_TRUE(key.SetDWORD("HeartbeatCount", 0x10003));  // a 16-bit getter keeps the low 16 bits
    Text("MinQueueSize", "3");                             // text where a DWORD belongs: ignored
    RegistryConfiguration c;
    ASSERT_TRUE(c.Read(kBase, store->Root()));
    EXPECT_EQ(c.GetHeartbeatInterval(), 250);
    EXPECT_EQ(c.GetHeartbeatCount(), 3);
    EXPECT_EQ(c.GetOutputQueueLimit(), 1234u);
    EXPECT_EQ(c.GetDSCP(), 0);
    EXPECT_EQ(c.GetMinQueueSize(), 60000u);
    EXPECT_EQ(TraceCount("Couldn't read"), 0);
}

// A missing or unusable required value: Read is false and the trace names the value.
TEST_F(QexConfigurationTest, RequiredValuesTable) {
    // A null pointer leaves that value out of the key. The traced text starts with a backslash and
    // is matched right after the key path, so a trace about WUJListeningPort cannot pass for one
    // about ListeningPort.
    struct Case {
        const char* address;
        const char* port;
        const char* wujPort;
        const char* traced;
    };
    // Besides absent values, the rows hold port texts that are above 65535, zero, without digits,
    // far too large, or negative.
    const Case cases[] = {
        {"localhost", "40100", nullptr, "\\WUJListeningPort"},
        {nullptr, "40100", "40101", "\\ListeningAddress"},
        {"localhost", "70000", "40101", "\\ListeningPort"},
        {"localhost", "0", "40101", "\\ListeningPort"},
        {"localhost", "port", "40101", "\\ListeningPort"},
        {"localhost", "99999999999", "40101", "\\ListeningPort"},
        {"localhost", "40100", "-1", "\\WUJListeningPort"},
    };
    for (const Case& c : cases) {
        // The key is deleted and made anew for each row; otherwise a value from the row before
        // would fill in for one this row leaves out.
        key.Close();
        ASSERT_EQ(platform::DeleteRegistryKey(store->Root(), kKey), 0u);
        ASSERT_TRUE(key.Create(kKey, platform::kKeyAllAccess, store->Root()));
        if (c.address) Text("ListeningAddress", c.address);
        if (c.port) Text("ListeningPort", c.port);
        if (c.wujPort) Text("WUJListeningPort", c.wujPort);
        // Drops the earlier rows' traces, so a match below comes from this row.
        outputs.displayed.clear();
        RegistryConfiguration config;
        EXPECT_FALSE(config.Read(kBase, store->Root())) << c.traced;
        EXPECT_TRUE(Traced(std::string("Couldn't read registry value ") + kKey + c.traced)) << c.traced;
        EXPECT_FALSE(QEX::CreateRegistryConfiguration(kBase, store->Root())) << c.traced;
    }
}

TEST_F(QexConfigurationTest, BadBaseOrKey) {
    RegistryConfiguration c;
    EXPECT_FALSE(c.Read("", store->Root()));
    EXPECT_TRUE(Traced("Invalid base registry key value. Failed to initialize QEX configuration."));
    // 300 characters overflow the 260-character path buffer, so Read refuses the base before it
    // opens anything.
    EXPECT_FALSE(c.Read(std::string(300, 'x').c_str(), store->Root()));
    // This base is well formed but has no key, so the open itself fails, with code 2, the Windows
    // code for not found.
    EXPECT_FALSE(c.Read("HZX\\other", store->Root()));
    EXPECT_TRUE(Traced("RegOpenKeyEx returned error code 2 for key"));
}

// Needs no fixture, since the defaults involve no registry. The second port is derived from the
// first: 40034 + 1 = 40035.
TEST(QexBaseConfiguration, Defaults) {
    QEX::BaseConfiguration c;
    EXPECT_EQ(c.GetListeningPort(), 40034);
    EXPECT_EQ(c.GetWUJListeningPort(), 40035);
    EXPECT_EQ(c.GetListeningAddress(), "localhost");
    EXPECT_EQ(c.GetRegistryBase(), "HZX\\instance\\node");
    c.SetEnabled(false);
    EXPECT_FALSE(c.IsEnabled());
}

}  // namespace qex_configuration_test_local
