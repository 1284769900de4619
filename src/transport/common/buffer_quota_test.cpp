// The machine-wide buffer quota: settings and their clamps, the total, the table's byte layout, the
// expand/shrink/raise rules, and two processes sharing one table (a killed process's record reclaimed).
#include "transport/common/buffer_quota.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_trace.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"
#include "transport/common/gjv_test_child.h"

namespace buffer_quota_test_local {

using platform::LoadU16;
using platform::LoadU32;

constexpr const char* kBase = "Test\\Node";

// The defaults lie within the bounds that MBufLimitSettings lists, so a test that keeps them sees
// its values come back unchanged. A test overrides just the fields its case is about.
struct QuotaValues {
    uint32_t pctOfRam = 1, minTotal = 128, records = 32, shrink = 50;
    uint32_t increment = 0x100000, initial = 0x1000000, maxPct = 70;
};

// Writes the quota's registry values into the store of `dir`.
void WriteSettings(platform::RegistryStore* store, const QuotaValues& v) {
    // Must run before the first Manager() or child process of a test, because the manager reads
    // its settings in its constructor and a missing key ends the process.
    RegistryKey key;
    // ASSERT_TRUE returns from this helper alone; the calling test carries on after a failure
    // here.
    ASSERT_TRUE(key.Create(MBufLimitMgr::kSettingsKey, platform::kKeyAllAccess, store->Root()));
    key.SetDWORD("TotalLimitInPctOfRAM", v.pctOfRam);
    key.SetDWORD("MinTotalLimit", v.minTotal);
    key.SetDWORD("MBufLimitTblRecs", v.records);
    key.SetDWORD("ShrinkThresInUsagePct", v.shrink);
    const std::pair<const char*, uint32_t> perProcess[] = {{"Increment\\Process", v.increment},
                                                           {"Initial\\Process", v.initial},
                                                           {"MaxInPctOfTotalLimit\\Process", v.maxPct}};
    // These three settings are subkeys, and the value named "Other" in them serves the client
    // names the tests use, from "KQ1A" to "OURS0".
    for (const auto& [sub, value] : perProcess) {
        RegistryKey subKey;
        ASSERT_TRUE(subKey.Create(sub, platform::kKeyAllAccess, key));
        subKey.SetDWORD("Other", value);
    }
    // The instance number and system id hold for every client of kBase, while the handle sits
    // under the client's own name. KQ1A therefore gets 7, and a name without a key falls back to
    // 255.
    RegistryKey instance, system, client;
    ASSERT_TRUE(instance.Create("SOFTWARE\\Velmora Systems, Inc.\\Test\\CurrentVersion",
                                platform::kKeyAllAccess, store->Root()));
    instance.SetDWORD("InstanceNumber", 3);
    ASSERT_TRUE(system.Create("SOFTWARE\\Velmora Systems, Inc.\\Test\\Node\\VKT\\CurrentVersion",
                              platform::kKeyAllAccess, store->Root()));
    system.SetDWORD("SystemID", 5);
    ASSERT_TRUE(
        client.Create("SOFTWARE\\Velmora Systems, Inc.\\Test\\Node\\XRB\\CurrentVersion\\Clients\\KQ1A",
                      platform::kKeyAllAccess, store->Root()));
    client.SetDWORD("Handle", 7);
}

// Gives a test its own directory, registry store and memory size, so that the "machine-wide" table
// is shared just by the managers and child processes of that test. Managers have to be gone before
// TearDown resets the runtime directory, which holds because the tests keep them in local
// variables.
class BufferQuotaTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        platform::SetRuntimeDir(dir_.Path());
        store_ = std::make_unique<platform::RegistryStore>(dir_.File("registry.reg"));
        // One percent of 1 MiB is about 10 KB, far below the smallest permitted minimum of 128 MB.
        // The total therefore depends on MinTotalLimit and not on the memory of the machine that
        // runs the test.
        MBufLimitMgr::SetPhysicalMemoryForTest(1 << 20);  // the total is MinTotalLimit: 128 MB
    }
    void TearDown() override {
        // A process ended by a death test leaves the table behind; this machine's directory goes with the
        // test.
        platform::SharedMemory::Unlink(mbuf_table::kTableName);
        // The memory size and the runtime directory are state of the whole process, so they are
        // put back for the tests that follow.
        MBufLimitMgr::SetPhysicalMemoryForTest(0);
        platform::SetRuntimeDir("");
    }
    // Each call registers a further record, even within one process, and the record lasts as long
    // as the returned manager. The string is needed just for the call, as the callers pass
    // temporaries.
    std::unique_ptr<MBufLimitMgr> Manager(const char* client) {
        return std::make_unique<MBufLimitMgr>(kBase, client, store_->Root());
    }
    // The table as another process sees it.
    std::vector<uint8_t> Table() {
        // Returns a copy, not a view: a test has to call Table() again after an operation to see
        // its effect. An empty vector means the table could not be opened.
        platform::SharedMemory table;
        if (table.Open(mbuf_table::kTableName, mbuf_table::kHeaderBytes) != platform::SharedMemoryResult::kOk)
            return {};
        return std::vector<uint8_t>(table.Data(), table.Data() + table.Size());
    }
    bool TableExists() {
        platform::SharedMemory table;
        return table.Open(mbuf_table::kTableName, 0) == platform::SharedMemoryResult::kOk;
    }

    platform::TempDir dir_{"qvo_quota"};
    std::unique_ptr<platform::RegistryStore> store_;
};

// The division comes before the multiplication, and the expected values show the truncation: 3 GiB
// / 100 is 32212254, times 100 is 3221225400, which is 72 bytes short of 3 GiB. At 150 percent the
// product is 4831838100, above 0xFFFFFFFF, so it is clamped.
TEST(BufferQuotaTotalTest, PercentOfMemoryMinimumAndClamp) {
    struct Case {
        uint64_t physical;
        uint32_t pct, minMb, total;
    } cases[] = {
        {1ull << 30, 1, 128, 128u << 20},  // the minimum wins
        {64ull << 30, 1, 128, static_cast<uint32_t>((64ull << 30) / 100)},
        {64ull << 30, 200, 1024, 0xFFFFFFFFu},  // 128 GiB is held at 32 bits
        {3ull << 30, 100, 128, static_cast<uint32_t>((3ull << 30) / 100 * 100)},
        {3ull << 30, 150, 128, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(MBufLimitMgr::TotalQuota(c.physical, c.pct, c.minMb), c.total);
}

TEST_F(BufferQuotaTest, SettingsOutsideTheirBoundsAreClamped) {
    QuotaValues values;
    // Each value lies just or far outside its range, some below and some above, so both ends of
    // the clamping are exercised: 0 percent becomes 1, and 5000 MB becomes 1024.
    values.pctOfRam = 0;
    values.minTotal = 5000;
    values.records = 1;
    values.shrink = 101;
    values.increment = 1;
    values.initial = 0x2000000;
    values.maxPct = 90;
    WriteSettings(store_.get(), values);
    auto manager = Manager("KQ1A");
    const MBufLimitSettings& s = manager->Settings();
    EXPECT_EQ(s.totalLimitInPctOfRam, 1u);
    EXPECT_EQ(s.minTotalLimitMb, 1024u);
    EXPECT_EQ(s.tableRecords, 32u);
    EXPECT_EQ(s.shrinkThresholdPct, 100u);
    EXPECT_EQ(s.increment, 0x20000u);
    EXPECT_EQ(s.initial, 0x1000000u);
    EXPECT_EQ(s.maxPctOfTotal, 70u);
    EXPECT_EQ(s.instanceNumber, 3u);
    EXPECT_EQ(s.systemId, 5u);
    EXPECT_EQ(s.clientHandle, 7u);
    // Registers beside the first manager, which is still alive, and deregisters at the end of this
    // statement.
    EXPECT_EQ(Manager("OTHERCLIENT")->Settings().clientHandle, 255u);  // no client key
}

TEST_F(BufferQuotaTest, RegistrationWritesTheTableLayout) {
    WriteSettings(store_.get(), QuotaValues{});
    {
        // Both managers live in this inner block so that their destructors have run before the
        // check that the table is gone.
        auto first = Manager("KQ1A");
        auto second = Manager("ABCDEFGHIJKLMNOP");
        std::vector<uint8_t> t = Table();
        // Has to hold before the fixed offsets below are read, since Table() returns an empty
        // vector on failure.
        ASSERT_EQ(t.size(), mbuf_table::TableBytes(32));
        uint32_t total = 128u << 20;
        EXPECT_EQ(LoadU32(&t[0]), total);
        // Registration takes the initial quota out of the unassigned bytes at once: 128 MB less
        // twice 16 MB leaves 96 MB.
        EXPECT_EQ(LoadU32(&t[4]), total - 2 * 0x1000000u);
        EXPECT_EQ(LoadU32(&t[8]), 32u);
        EXPECT_EQ(LoadU16(&t[12]), 3u);  // first free
        EXPECT_EQ(LoadU16(&t[14]), 2u);  // first used: the newest at the head
        // Record 2 starts at 16 + 48 = 64. The offsets below are written as plain numbers so that
        // a change to the mbuf_table constants cannot silently move the layout that other
        // processes rely on.
        const uint8_t* r = &t[mbuf_table::RecordOffset(2)];
        EXPECT_EQ(r[0], 3);
        EXPECT_EQ(r[1], 5);
        EXPECT_EQ(r[2], 255);
        EXPECT_STREQ(reinterpret_cast<const char*>(r + 3), "ABCDEFGHIJKL");  // cut to 12 characters
        // Divided first here too: 134217728 / 100 = 1342177, times 70 = 93952390.
        EXPECT_EQ(LoadU32(r + 16), total / 100 * 70);
        EXPECT_EQ(LoadU32(r + 20), 0x1000000u);
        EXPECT_EQ(LoadU32(r + 24), 0x1000000u);
        EXPECT_EQ(LoadU32(r + 28), 0x100000u);
        EXPECT_EQ(LoadU16(r + 40), 2u);
        // The used list is linked both ways: record 2 is the head with no predecessor and points
        // to 1, and record 1 points back to 2.
        EXPECT_EQ(LoadU16(r + 42), 0u);
        EXPECT_EQ(LoadU16(r + 44), 1u);
        EXPECT_EQ(LoadU16(&t[mbuf_table::RecordOffset(1) + 42]), 2u);
        EXPECT_EQ(second->RecordIndex(), 2u);
        // The liveness name has to use the cut name, because that is what another process can read
        // from the record. In the file name the backslash and the "@" appear as underscores.
        struct stat info {};
        EXPECT_EQ(stat(dir_.File("locks/Global_ABCDEFGHIJKL_2.lock").c_str(), &info), 0);  // the cut name
    }
    EXPECT_FALSE(TableExists());  // the last record out removes the table
}

TEST_F(BufferQuotaTest, ExpandShrinkAndRaiseRules) {
    QuotaValues values;
    values.increment = 0x20000;
    values.initial = 0x20000;
    values.maxPct = 1;  // maximum = max(initial, 1 % of 128 MB) = 0x147AE0 bytes
    WriteSettings(store_.get(), values);
    auto m = Manager("KQ1A");
    // Equals the percentage maximum of 1342177 bytes, which exceeds the initial 0x20000 and so
    // becomes the record's maximum.
    uint32_t maximum = (128u << 20) / 100;
    // The steps build on one another: each starts from the current quota the step before left, so
    // their order matters. A request is rounded up to whole increments before it is held against
    // the maximum. In the last step 1211105 bytes become ten increments, 0x140000, and the new
    // current of 1441792 fits only because the raise lifted the maximum from 1342177 to 1473249.
    struct Step {
        const char* what;
        char op;  // e expand, s shrink, r raise
        uint32_t bytes, result, currentAfter;
    } steps[] = {
        {"one byte is one increment", 'e', 1, 0x20000, 0x40000},
        {"rounded up", 'e', 0x20001, 0x40000, 0x80000},
        {"shrink below an increment takes nothing", 's', 0x1FFFF, 0, 0x80000},
        {"shrink rounds down", 's', 0x3FFFF, 0x20000, 0x60000},
        {"shrink stops at the initial quota", 's', 0x1000000, 0x40000, 0x20000},
        {"nothing to shrink", 's', 0x20000, 0, 0x20000},
        {"beyond the maximum grants nothing", 'e', maximum, 0, 0x20000},
        {"raise by the larger of increment and bytes", 'r', 0x10, 0, 0x20000},
        {"then it fits", 'e', maximum - 0x20000, 0x140000, 0x160000},
    };
    for (const Step& step : steps) {
        uint32_t before =
            LoadU32(&Table()[mbuf_table::RecordOffset(m->RecordIndex()) + mbuf_table::kCurrent]);
        uint32_t result = 0;
        if (step.op == 'e') result = m->Expand(step.bytes);
        if (step.op == 's') result = m->Shrink(step.bytes);
        if (step.op == 'r') m->RaiseMaximum(step.bytes);
        EXPECT_EQ(result, step.result) << step.what;
        std::vector<uint8_t> t = Table();
        uint32_t current = LoadU32(&t[mbuf_table::RecordOffset(m->RecordIndex()) + mbuf_table::kCurrent]);
        if (step.currentAfter != 0)
            EXPECT_EQ(current, step.currentAfter) << step.what;
        else
            EXPECT_EQ(current, before + step.result) << step.what;
        EXPECT_EQ(LoadU32(&t[4]) + current, 128u << 20) << step.what;  // one record: all bytes accounted
    }
    std::vector<uint8_t> t = Table();
    EXPECT_EQ(LoadU32(&t[mbuf_table::RecordOffset(m->RecordIndex()) + mbuf_table::kMaximum]),
              maximum + 0x20000);
    // Only calls that changed the quota are counted: three of the four expansions and two of the
    // four shrinks.
    EXPECT_EQ(LoadU32(&t[mbuf_table::RecordOffset(m->RecordIndex()) + mbuf_table::kExpansions]), 3u);
    EXPECT_EQ(LoadU32(&t[mbuf_table::RecordOffset(m->RecordIndex()) + mbuf_table::kShrinks]), 2u);
}

// Runs in a child process, which opens the same registry file and table through the runtime
// directory. It never returns, so the manager's destructor does not run and killing the child
// leaves its record behind. The file is touched after the constructor, so its presence means the
// record exists; pause() is looped because a handled signal ends it.
int RegisterRole(const std::string& args) {
    platform::RegistryStore store(platform::RuntimePath("registry.reg"));
    MBufLimitMgr manager(kBase, args.c_str(), store.Root());
    gjv_test::TouchFile(platform::RuntimePath("registered-" + args));
    for (;;) pause();
}
gjv_test::RoleRegistrar registerRole("quota-register", RegisterRole);

TEST_F(BufferQuotaTest, TwoProcessesShareTheTableAndAKilledProcessLosesItsRecord) {
    WriteSettings(store_.get(), QuotaValues{});  // 128 MB total: 8 records of 16 MB
    std::vector<std::unique_ptr<MBufLimitMgr>> ours;
    ours.push_back(Manager("OURS0"));
    pid_t a = gjv_test::StartChild("quota-register", dir_.Path(), "CHILDA");
    pid_t b = gjv_test::StartChild("quota-register", dir_.Path(), "CHILDB");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // A child killed before it had registered would leave nothing to reclaim, so both are awaited
    // first.
    ASSERT_TRUE(gjv_test::WaitForFile(dir_.File("registered-CHILDA")));
    ASSERT_TRUE(gjv_test::WaitForFile(dir_.File("registered-CHILDB")));
    // OURS0 and the two children hold three of the eight shares; these five take the rest.
    for (int i = 1; i < 6; ++i) ours.push_back(Manager(("OURS" + std::to_string(i)).c_str()));
    std::vector<uint8_t> t = Table();
    EXPECT_EQ(LoadU32(&t[4]), 0u);  // every byte given out, 2 records belong to the children

    // A registration short of memory reclaims the record of the killed child.
    gjv_test::KillChild(a);
    // Nothing is unassigned, so the 16 MB have to come from CHILDA's record and are handed out
    // again at once, which leaves zero.
    ours.push_back(Manager("OURS6"));
    t = Table();
    EXPECT_EQ(LoadU32(&t[4]), 0u);
    EXPECT_EQ(ours[0]->Expand(1), 0u);  // the live child keeps its record

    // An expansion short of memory reclaims the other.
    gjv_test::KillChild(b);
    // One byte is rounded up to the 1 MB increment. CHILDB's 16 MB come back, 1 MB is granted and
    // 15 MB stay unassigned.
    EXPECT_EQ(ours[0]->Expand(1), 0x100000u);
    t = Table();
    EXPECT_EQ(LoadU32(&t[4]), 0x1000000u - 0x100000u);
    uint32_t used = 0;
    // Follows the next links from the newest record until index 0; the seven are OURS0 to OURS6.
    for (uint32_t i = LoadU16(&t[14]); i != 0; i = LoadU16(&t[mbuf_table::RecordOffset(i) + 44])) ++used;
    EXPECT_EQ(used, 7u);
    ours.clear();
    EXPECT_FALSE(TableExists());
}

TEST_F(BufferQuotaTest, MissingSettingsAndAFullTableEndTheProcess) {
    // The statement runs in a process of its own, so the test itself survives. An exit status
    // carries just eight bits, hence the mask.
    EXPECT_EXIT(Manager("KQ1A"), testing::ExitedWithCode(static_cast<int>(kLnqFailExitCode & 0xFF)), "");
    QuotaValues values;
    values.records = 32;
    WriteSettings(store_.get(), values);
    EXPECT_EXIT(
        {
            std::vector<std::unique_ptr<MBufLimitMgr>> all;
            for (int i = 0; i < 9; ++i) all.push_back(Manager(("P" + std::to_string(i)).c_str()));
        },
        testing::ExitedWithCode(static_cast<int>(kLnqFailExitCode & 0xFF)), "");
}

// The pool over the real quota: its first limit is the initial quota and growth comes from the table.
TEST_F(BufferQuotaTest, PoolDrawsFromTheTable) {
    QuotaValues values;
    values.initial = 0x20000;
    values.increment = 0x20000;
    WriteSettings(store_.get(), values);
    BufferPool pool(std::make_unique<MBufLimitMgr>(kBase, "KQ1A", store_->Root()), nullptr);
    EXPECT_EQ(pool.CurrentLimit(), 0x20000u);
    // 0x30000 bytes exceed the first limit of 0x20000, so the pool has to obtain one more
    // increment from the table.
    PoolBuffer* big = pool.Allocate(0x30000, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool.CurrentLimit(), 0x40000u);
    pool.Free(big);
    EXPECT_EQ(pool.CurrentLimit(), 0x20000u);
    // Read while the pool, which owns the manager, is still alive. The increment has gone back to
    // the table, so just the initial quota is missing from the total.
    std::vector<uint8_t> t = Table();
    EXPECT_EQ(LoadU32(&t[4]), (128u << 20) - 0x20000u);
}

}  // namespace buffer_quota_test_local

QVO_GJV_CHILD_RUNNER()
