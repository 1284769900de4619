/*
 * Exercises the registry settings from the stored value to the model member, with a temporary
 * registry store, a recording XRB sink and an observer that keeps each change event. A test
 * usually writes values into the store as an operator would, calls SetUpRegistry for the first
 * reading, and then changes settings through SetDWORD or a received message. It compares three
 * places that may differ on purpose: the member, the value the registry holds and the events
 * raised. Values to be seen by the first reading must be written before SetUpRegistry, and
 * Registry() may be used after it.
 */
#include "kqwide/registry/qvo_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/registry/registry_key.h"
#include "kqwide/registry/historical_recovery.h"
#include "kqwide/registry/missing_data_recovery.h"
#include "kqwide/registry/registry_values.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"
#include "transport/pipe_test_support.h"
#include "transport/qvo_output.h"

namespace qvo_registry_test_local {

// Has to equal GetSubKeyName for the registry base given in SetUp, or the helpers would write to
// keys that the registry does not follow.
constexpr const char* kRoot = "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\KQ\\CurrentVersion";
constexpr const char* kWZU = "QVO\\WZUData";

// One observed change event. Equality lets whole event lists be compared, and the stream operator
// lets a failed comparison print them readably.
struct Event {
    uint32_t id;
    std::string value;
    std::string name;
    bool operator==(const Event& o) const { return id == o.id && value == o.value && name == o.name; }
};
std::ostream& operator<<(std::ostream& out, const Event& e) {
    // The id is printed in hexadecimal, as the constants are written; std::dec restores the stream
    // for whatever is printed next.
    return out << std::hex << e.id << std::dec << " " << e.value << " " << e.name;
}

// Provides a model, a private store and the event list, but leaves the registry unconnected so
// that each test can prepare the store first.
class QVORegistryTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        SetXRBSendSink(&sink);
        // The store lives in a file of the temporary directory, so tests share no values with each
        // other or with the machine's registry.
        store = std::make_unique<platform::RegistryStore>(dir.File("registry.reg"));
        // Needed before Setup, because the base key and the subkey paths are built from it.
        info->SetRegBase("HZX\\kq1");
        info->SetVKTSystemID(5);
        info->SetXRBOut(1);
        // Installed before SetUpRegistry, so that the events of the first reading are recorded
        // too. The callback captures the fixture and therefore has to be removed in TearDown.
        registry_values::EventObserver() = [this](uint32_t id, const std::string& value,
                                                  const std::string& name) {
            events.push_back({id, value, name});
        };
        CreateModel();
    }
    void TearDown() override {
        // The registry goes first, while the store whose root it holds still exists. The observer,
        // the QTF blocks and the sink are then unhooked, since they point into the fixture, which
        // is destroyed after TearDown.
        QVORegistry::Destroy();
        registry_values::EventObserver() = nullptr;
        registry_values::SetQtfBlocks(nullptr);
        store.reset();
        SetXRBSendSink(nullptr);
        ModelTest::TearDown();
        platform::SetRuntimeDir("");
    }
    // Separate from SetUp, so that a test decides what the first reading finds. The store's root
    // is passed in place of the machine's registry.
    void SetUpRegistry() { QVORegistry::Setup(store->Root()); }
    // A value written by another process (the operator) into the store.
    void Write(const std::string& subkey, const char* name, uint32_t value) {
        RegistryKey key;
        const std::string path = std::string(kRoot) + "\\" + subkey;
        // Create also serves a key that exists already, so several values can be written below the
        // same subkey. A failed assertion here leaves the helper, not the calling test.
        ASSERT_EQ(key.Create(path.c_str(), platform::kKeyAllAccess, store->Root()), 1);
        ASSERT_EQ(key.SetDWORD(name, value), 1);
    }
    void WriteText(const std::string& subkey, const char* name, const std::string& text) {
        RegistryKey key;
        const std::string path = std::string(kRoot) + "\\" + subkey;
        ASSERT_EQ(key.Create(path.c_str(), platform::kKeyAllAccess, store->Root()), 1);
        // The size counts the terminating zero, which Stored takes off again when it reads the
        // text back.
        ASSERT_EQ(key.SetValue(name, REG_SZ, static_cast<uint32_t>(text.size() + 1),
                               reinterpret_cast<const uint8_t*>(text.c_str())),
                  1);
    }
    // The value as the store holds it (number in decimal or the text); "" when missing.
    std::string Stored(const std::string& subkey, const char* name) {
        RegistryKey key;
        const std::string path = std::string(kRoot) + "\\" + subkey;
        // Opens the key anew on each call, so the answer comes from the store and not from the
        // registry object's own copy of the value.
        if (key.Open(path.c_str(), platform::kKeyRead, store->Root()) == 0) return "";
        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (key.QueryValue(name, &type, &data) == 0) return "";
        if (type == REG_DWORD && data.size() == 4) return std::to_string(platform::LoadU32(data.data()));
        // Drops the last byte, the terminating zero of a text; the check for empty data keeps the
        // end iterator from moving before the beginning.
        return std::string(data.begin(), data.end() - (data.empty() ? 0 : 1));
    }
    // Polls the store, because a write-back may reach it later than the call that caused it
    // returns.
    bool WaitStored(const std::string& subkey, const char* name, const std::string& value) {
        return transport_test::WaitFor([&] { return Stored(subkey, name) == value; });
    }
    // Counts exact matches of name and value among the kEventValueApplied events. Events with
    // another id, such as kEventQtfGenericValue, are left out.
    int EventCount(const std::string& name, const std::string& value) const {
        int count = 0;
        for (const Event& e : events)
            if (e.id == QVORegistry::kEventValueApplied && e.name == name && e.value == value) ++count;
        return count;
    }
    QVORegistry& Registry() { return *QVORegistry::Instance(); }

    // Declared before the store, so the directory outlives the file in it even if the store is
    // still open at destruction.
    platform::TempDir dir{"qvo-registry"};
    transport_test::RecordingSink sink;
    std::unique_ptr<platform::RegistryStore> store;
    std::vector<Event> events;
};

// A fresh installation: every value is created with 0 and the process runs with the replacements, each
// written back, with its warnings and events.
TEST_F(QVORegistryTest, AFreshInstallationRunsWithTheReplacements) {
    SetUpRegistry();
    ASSERT_NE(QVORegistry::Instance(), nullptr);
    GlobalObject* global = info->GetGlobalObject();
    // The member column is a number taken while the table is built, so the table must follow
    // SetUpRegistry. It shows the state after the first reading and does not follow later changes.
    struct Row {
        const char* subkey;
        const char* name;
        int32_t member;
        const char* stored;  // what the registry holds afterwards
    };
    // The stored column differs from the member where a value is clamped without a write-back:
    // MaxNumTCDBuffered runs with 1 while the registry keeps 0. GenerationCounter differs for
    // another reason: generation 0 is taken, and 1 is stored for the next start.
    const Row rows[] = {
        {"QVO", "CaptureDataFileMaxBytes", block->GetCaptureDataFileMaxBytes(), "500000000"},
        {"QVO", "CaptureDataFileTotalMaxBytes", block->GetCaptureDataFileTotalMaxBytes(), "2000000000"},
        {"QVO", "DiskIOBufferSize", global->GetDiskIOBufferSize(), "262144"},
        {"QVO", "MethodForMatchingCalls", global->GetMethodForMatchingCalls(), "4369"},
        {"QVO", "GenerationCounter", block->GetGenerationCounter(), "1"},
        {"QVO", "CaptureMessages", block->GetCaptureMessages(), "0"},
        {"QVO", "CaptureOutput", block->GetCaptureOutput(), "0"},
        {kWZU, "PeripheralTmpFileFrequency", block->GetPeripheralTmpFileFrequency(), "10"},
        {kWZU, "AgentTmpFileFrequency", block->GetAgentTmpFileFrequency(), "10"},
        {kWZU, "RTTmpFileFrequency", block->GetRTTmpFileFrequency(), "20"},
        {kWZU, "DiskQueueThreshold", block->GetDiskQueueThreshold(), "60"},
        {kWZU, "MaxNumTCDBuffered", block->GetMaxNumTCDBuffered(), "0"},
        {kWZU, "MaxNumAgentLogoutBuffered", block->GetMaxNumAgentLogoutBuffered(), "0"},
        {kWZU, "MaxNumAgentSkillGroupLogoutBuffered", block->GetMaxNumAgentSkillGroupLogoutBuffered(), "0"},
        {kWZU, "MaxNumAgentStateTracesBuffered", block->GetMaxNumAgentEventDetailsBuffered(), "0"},
        {kWZU, "AgentStateTraceFlushTimeout", block->GetAgentEventDetailFlushTimeout(), "0"},
        {kWZU, "CTIAgentEventFlushTimeoutInMilliSeconds", block->GetCTIAgentEventFlushTimeout(), "0"},
        {kWZU, "RTAgentDataFlushTimeout", block->GetRTAgentDataFlushTimeout(), "0"},
        {kWZU, "AgentAttributeSGATimeout", block->GetAgentAttributeSGATimeout(), "0"},
    };
    // Runs parallel to the rows by index, so a row added or moved above needs its number at the
    // same place here.
    const int32_t expected[] = {500000000, 2000000000, 262144, 4369, 0,   0,  0, 10, 10, 20,
                                60,        1,          128,    128,  100, 30, 0, 1,  1};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        EXPECT_EQ(rows[i].member, expected[i]) << rows[i].name;
        EXPECT_TRUE(WaitStored(rows[i].subkey, rows[i].name, rows[i].stored))
            << rows[i].name << " holds " << Stored(rows[i].subkey, rows[i].name);
    }
    // The two state-trace settings each feed a second member. The table read the event-detail
    // members, and these lines check the state-trace ones.
    EXPECT_EQ(block->GetMaxNumAgentStateTracesBuffered(), 100);
    EXPECT_EQ(block->GetAgentStateTraceFlushTimeout(), 30);
    // The generation sits in the top bits of the call counter, so generation 0 leaves it at 0; a
    // test below shows generation 7.
    EXPECT_EQ(block->GetCallCounter(), 0);
    // The read-once values are not created; the date template is written.
    EXPECT_TRUE(WaitStored("QVO", "DateTimeForHistoricalDataRecovery", "MM/DD/YYYY/HH/MM"));

    for (const char* warning :
         {"WARNING - CaptureDataFileMaxBytes was 0 and now its set to default value ",
          "WARNING - CaptureDataFileTotalMaxBytes needs to be smaller than 2000000000",
          "QVORegistry::QVOMethodForMatchingCallsCallBack - Invalid value 0 specified.               Please",
          "WARNING - Setting the Skill Group Data backup frequency smaller than 10 is NOT allowed.",
          "WARNING - Setting the Agent Data backup frequency smaller than 20 is NOT allowed.",
          "!Setting CTIAgentEventFlushTimeoutInMilliSeconds to 0 disables agent-event buffering.",
          "! This may have an adverse effect on the network bandwith between CTI Server and QVO.",
          "QVOCtrlBlock::SetRTAgentDataFlushTimeout - Over-riding specified value 0 with 1.",
          "QVOCtrlBlock::SetAgentAttributeSGATimeout - Over-riding specified value 0 with 1.",
          "Capture was disabled at", "Output Capture was disabled at"}) {
        EXPECT_TRUE(Traced(warning)) << warning;
    }
    // A replacement written back is applied twice (the nested callback, then the outer one): two events.
    EXPECT_EQ(EventCount("QVO\\WZUData\\RTTmpFileFrequency", "20"), 2);
    EXPECT_EQ(EventCount("QVO\\WZUData\\DiskQueueThreshold", "60"), 2);
    // A clamp without a write-back has no nested callback, hence a single event. It carries the
    // clamped 1, not the 0 that was read.
    EXPECT_EQ(EventCount("QVO\\WZUData\\MaxNumTCDBuffered", "1"), 1);
    EXPECT_EQ(EventCount("GenerationCounter", "0"), 1);
    EXPECT_EQ(EventCount("GenerationCounter", "1"), 1);  // the write-back, ignored by the taken generation
    // This setting is reported as a word, not as a number.
    EXPECT_EQ(EventCount("ErrorsSuppressDuplicates", "FALSE"), 1);
    // No event: the settings whose rows say so, and a disk buffer size that did not change.
    EXPECT_EQ(EventCount("MethodForMatchRouteID", "0"), 0);
    EXPECT_EQ(EventCount("QVOOptionalPerfmonCounters", "0"), 0);
    EXPECT_EQ(EventCount("DiskIOBufferSize", "262144"), 0);
    EXPECT_EQ(EventCount("DateTimeForHistoricalDataRecovery", "MM/DD/YYYY/HH/MM"), 1);
    // The settings went in registration order: the first event is the first value of the key QVO.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().name, "ActivationPDDelayTime");
}

// Each value given later (as a change arrives) with what the member holds, what is written back ("" for
// nothing) and the trace it leaves ("" for none).
TEST_F(QVORegistryTest, ClampTable) {
    SetUpRegistry();
    // Lets a start-up replacement reach the store before the cases start changing the same
    // settings.
    ASSERT_TRUE(WaitStored(kWZU, "RTTmpFileFrequency", "20"));
    using Read = int32_t (*)(QVOCtrlBlock&);
    // One change and its outcome. The reader is a function called after the value is set, unlike
    // the fixed numbers of the table in the test above. The given value is unsigned like a
    // registry DWORD, so a negative setting is written as its bit pattern, 0xFFFFFFFF for -1.
    struct Case {
        const char* subkey;
        const char* name;
        uint32_t given;
        Read read;
        int32_t member;
        const char* writtenBack;
        const char* trace;
    };
    // These lambdas capture nothing, which is what allows them to be stored as plain function
    // pointers in the table.
    auto tcd = [](QVOCtrlBlock& b) { return b.GetMaxNumTCDBuffered(); };
    auto logout = [](QVOCtrlBlock& b) { return b.GetMaxNumAgentLogoutBuffered(); };
    auto flush = [](QVOCtrlBlock& b) { return b.GetAgentStateTraceFlushTimeout(); };
    auto rt = [](QVOCtrlBlock& b) { return b.GetRTAgentDataFlushTimeout(); };
    auto hh = [](QVOCtrlBlock& b) { return b.GetKQHHDelay(); };
    auto available = [](QVOCtrlBlock& b) { return b.GetAgentAvailableStateUpdateDelay(); };
    auto rtFile = [](QVOCtrlBlock& b) { return b.GetRTTmpFileFrequency(); };
    auto queue = [](QVOCtrlBlock& b) { return b.GetDiskQueueThreshold(); };
    auto sgFile = [](QVOCtrlBlock& b) { return b.GetSkillGroupTmpFileFrequency(); };
    auto capture = [](QVOCtrlBlock& b) { return b.GetCaptureDataFileMaxBytes(); };
    auto cti = [](QVOCtrlBlock& b) { return b.GetCTIAgentEventFlushTimeout(); };
    auto xrbTime = [](QVOCtrlBlock& b) { return b.GetGetXRBTimeFromCCFrequency(); };
    auto configure = [](QVOCtrlBlock& b) { return b.GetConfigureKQTimeout(); };
    auto sgLogout = [](QVOCtrlBlock& b) { return b.GetMaxNumAgentSkillGroupLogoutBuffered(); };
    auto traces = [](QVOCtrlBlock& b) { return b.GetMaxNumAgentStateTracesBuffered(); };
    // Reads the second member fed by MaxNumAgentStateTracesBuffered; cases for that name therefore
    // appear with two readers, and the flush timeout is handled alike.
    auto details = [](QVOCtrlBlock& b) { return b.GetMaxNumAgentEventDetailsBuffered(); };
    auto detailFlush = [](QVOCtrlBlock& b) { return b.GetAgentEventDetailFlushTimeout(); };
    // Some settings treat zero or a negative number differently from a merely bad one.
    // DiskQueueThreshold turns 0 into 60 but 5 into 10. MaxNumTCDBuffered turns 0xFFFFFFFF into 1
    // but 9 into 5, while MaxNumAgentLogoutBuffered gives 128 for 0, 200 and 0xFFFFFFFF alike.
    // KQHHDelay raises 100 to 500 without a write-back, yet writes 1200 back for 1500. 0xFFFFFFFB
    // is -5 as a signed number and gives the 300 second period.
    const Case cases[] = {
        {kWZU, "MaxNumTCDBuffered", 0, tcd, 1, "", ""},
        {kWZU, "MaxNumTCDBuffered", 9, tcd, 5, "", ""},
        {kWZU, "MaxNumTCDBuffered", 3, tcd, 3, "", ""},
        {kWZU, "MaxNumAgentLogoutBuffered", 0xFFFFFFFF, logout, 128, "", ""},
        {kWZU, "MaxNumAgentLogoutBuffered", 200, logout, 128, "", ""},
        {kWZU, "AgentStateTraceFlushTimeout", 0, flush, 30, "", ""},
        {kWZU, "AgentStateTraceFlushTimeout", 101, flush, 100, "", ""},
        {kWZU, "RTAgentDataFlushTimeout", 10, rt, 9, "",
         "QVOCtrlBlock::SetRTAgentDataFlushTimeout - Over-riding specified value 10 with 9."},
        {kWZU, "KQHHDelay", 100, hh, 500, "", ""},
        {kWZU, "KQHHDelay", 1500, hh, 1200, "1200",
         "WARNING - KQ Half Hour delay needs to be smaller than 1200 seconds to be enabled."},
        {kWZU, "AgentAvailableStateUpdateDelayInMilliSeconds", 500, available, 1000, "1000",
         "cannot be set less than 1000ms. Restoring it to 1000ms."},
        {kWZU, "AgentAvailableStateUpdateDelayInMilliSeconds", 0, available, 0, "", ""},
        {kWZU, "RTTmpFileFrequency", 5, rtFile, 20, "20", "smaller than 20 is NOT allowed."},
        {kWZU, "DiskQueueThreshold", 0, queue, 60, "60", ""},
        {kWZU, "DiskQueueThreshold", 5, queue, 10, "10",
         "WARNING - Setting the Agent Data backup frequency smaller than 10 is NOT allowed."},
        {kWZU, "SkillGroupTmpFileFrequency", 3, sgFile, 10, "10",
         "WARNING - Setting the Skill Group Data backup frequency smaller than 10 is NOT allowed."},
        {kWZU, "CTIAgentEventFlushTimeoutInMilliSeconds", 600, cti, 600, "",
         "Setting \"CTIAgentEventFlushTimeoutInMilliSeconds\" to 600 is not recommended."},
        {"QVO", "CaptureDataFileMaxBytes", 600000000, capture, 500000000, "500000000",
         "WARNING - CaptureDataFileMaxBytes was 0 and now its set to default value "},
        {"QVO", "GetXRBTimeFromCCFrequency", 0xFFFFFFFB, xrbTime, 300, "", ""},
        {"QVO", "GetXRBTimeFromCCFrequency", 60, xrbTime, 60, "",
         "QVOCtrlBlock::SetGetXRBTimeFromCCFrequency 60"},
        {"QVO", "ConfigureKQTimeout", 0, configure, 10, "", "ConfigureKQTimeout of 0 seconds runs no timer"},
        {"QVO", "ConfigureKQTimeout", 25, configure, 25, "", ""},
        // Every bound from both sides: the last value kept and the first one replaced.
        {kWZU, "MaxNumTCDBuffered", 1, tcd, 1, "", ""},
        {kWZU, "MaxNumTCDBuffered", 5, tcd, 5, "", ""},
        {kWZU, "MaxNumTCDBuffered", 6, tcd, 5, "", ""},
        {kWZU, "MaxNumTCDBuffered", 0xFFFFFFFF, tcd, 1, "", ""},
        {kWZU, "MaxNumAgentLogoutBuffered", 1, logout, 1, "", ""},
        {kWZU, "MaxNumAgentLogoutBuffered", 0, logout, 128, "", ""},
        {kWZU, "MaxNumAgentLogoutBuffered", 128, logout, 128, "", ""},
        {kWZU, "MaxNumAgentLogoutBuffered", 129, logout, 128, "", ""},
        {kWZU, "MaxNumAgentSkillGroupLogoutBuffered", 128, sgLogout, 128, "", ""},
        {kWZU, "MaxNumAgentSkillGroupLogoutBuffered", 129, sgLogout, 128, "", ""},
        {kWZU, "MaxNumAgentSkillGroupLogoutBuffered", 0, sgLogout, 128, "", ""},
        {kWZU, "MaxNumAgentStateTracesBuffered", 100, traces, 100, "", ""},
        {kWZU, "MaxNumAgentStateTracesBuffered", 101, traces, 100, "", ""},
        {kWZU, "MaxNumAgentStateTracesBuffered", 101, details, 100, "", ""},
        {kWZU, "MaxNumAgentStateTracesBuffered", 1, details, 1, "", ""},
        {kWZU, "MaxNumAgentStateTracesBuffered", 0, traces, 100, "", ""},
        {kWZU, "AgentStateTraceFlushTimeout", 1, flush, 1, "", ""},
        {kWZU, "AgentStateTraceFlushTimeout", 100, flush, 100, "", ""},
        {kWZU, "AgentStateTraceFlushTimeout", 100, detailFlush, 100, "", ""},
        {kWZU, "AgentStateTraceFlushTimeout", 101, detailFlush, 100, "", ""},
        {kWZU, "AgentStateTraceFlushTimeout", 0, detailFlush, 30, "", ""},
        {kWZU, "RTAgentDataFlushTimeout", 9, rt, 9, "", ""},
        {kWZU, "RTAgentDataFlushTimeout", 1, rt, 1, "", ""},
        {kWZU, "RTAgentDataFlushTimeout", 0, rt, 1, "",
         "QVOCtrlBlock::SetRTAgentDataFlushTimeout - Over-riding specified value 0 with 1."},
        {kWZU, "AgentAvailableStateUpdateDelayInMilliSeconds", 1, available, 1000, "1000", ""},
        {kWZU, "AgentAvailableStateUpdateDelayInMilliSeconds", 999, available, 1000, "1000", ""},
        {kWZU, "AgentAvailableStateUpdateDelayInMilliSeconds", 1000, available, 1000, "", ""},
        {kWZU, "RTTmpFileFrequency", 19, rtFile, 20, "20", ""},
        {kWZU, "RTTmpFileFrequency", 20, rtFile, 20, "", ""},
        {kWZU, "DiskQueueThreshold", 9, queue, 10, "10", ""},
        {kWZU, "DiskQueueThreshold", 10, queue, 10, "", ""},
        {kWZU, "DiskQueueThreshold", 1, queue, 10, "10", ""},
        {kWZU, "SkillGroupTmpFileFrequency", 9, sgFile, 10, "10", ""},
        {kWZU, "SkillGroupTmpFileFrequency", 10, sgFile, 10, "", ""},
        {"QVO", "CaptureDataFileMaxBytes", 500000000, capture, 500000000, "", ""},
        {"QVO", "CaptureDataFileMaxBytes", 500000001, capture, 500000000, "500000000", ""},
        {"QVO", "CaptureDataFileMaxBytes", 1, capture, 1, "", ""},
        {kWZU, "KQHHDelay", 1200, hh, 1200, "", ""},
        {kWZU, "KQHHDelay", 1201, hh, 1200, "1200", ""},
    };
    // The cases run in order on one registry, so each starts from the state the previous one left.
    // The traces are cleared each time, so a text left by an earlier case cannot satisfy a later
    // one.
    for (const Case& c : cases) {
        outputs.displayed.clear();
        ASSERT_EQ(Registry().SetDWORD(c.subkey, c.name, c.given), 1) << c.name;
        // Read straight after SetDWORD without waiting: the callback has run by the time the call
        // returns.
        EXPECT_EQ(c.read(*block), c.member) << c.name << " " << c.given;
        // An empty text has the terminating zero as its first character and stands for no
        // write-back.
        if (*c.writtenBack != 0) {
            // The subscribed value is compared at once, while the store is polled, since it may
            // follow later.
            EXPECT_EQ(Registry().FindValue(c.subkey, c.name)->GetDWORD(), std::stoul(c.writtenBack))
                << c.name << " " << c.given;
            EXPECT_TRUE(WaitStored(c.subkey, c.name, c.writtenBack)) << c.name;
        } else {
            // Without a write-back the registry keeps what was given even where the member was
            // clamped: after MaxNumTCDBuffered 9 it still holds 9 while the member is 5.
            EXPECT_EQ(Registry().FindValue(c.subkey, c.name)->GetDWORD(), c.given) << c.name;
        }
        if (*c.trace != 0) {
            EXPECT_TRUE(Traced(c.trace)) << c.name << " " << c.given;
        }
    }
}

// A new period of the XRB-time request is traced once and restarts a pending timer once.
TEST_F(QVORegistryTest, ANewXRBTimePeriodRestartsThePendingTimerOnce) {
    SetUpRegistry();
    QVOTimer* timer = block->GetTimer(kTimerGetXRBTime);
    ASSERT_NE(timer, nullptr);
    // The timer has to be pending beforehand, because the cancel-and-restart trace belongs to a
    // timer that is running.
    timer->Start(300);
    outputs.displayed.clear();
    Registry().SetDWORD("QVO", "GetXRBTimeFromCCFrequency", 60);
    EXPECT_EQ(block->GetGetXRBTimeFromCCFrequency(), 60);
    // Exactly one of each: applying the period twice would trace it twice and restart the timer a
    // second time.
    EXPECT_EQ(TraceCount("QVOCtrlBlock::SetGetXRBTimeFromCCFrequency 60"), 1);
    EXPECT_EQ(TraceCount("cancelling the old timer and starting a new one"), 1);
    // The old timer was cancelled, so a pending timer here shows that the new one was started.
    EXPECT_TRUE(timer->IsPending());
}

// The suppression window's minutes are unsigned: 0x80000000 is 2^31 minutes, not a negative window.
TEST_F(QVORegistryTest, TheSuppressionWindowTakesItsMinutesUnsigned) {
    SetUpRegistry();
    // The last two values have the top bit set and would be negative if taken as signed 32-bit
    // numbers.
    for (uint32_t minutes : {0u, 2u, 0x80000000u, 0xFFFFFFFFu}) {
        Registry().SetDWORD("QVO", "ConfigErrorsSuppressionMinutes", minutes);
        // The product is formed in 64 bits, so 0xFFFFFFFF minutes do not wrap. Zero minutes give
        // an interval of 0, and 2 give twice the default interval.
        EXPECT_EQ(LNQEntry::m_Interval, uint64_t{minutes} * LNQ::kDefaultInterval) << minutes;
    }
    // The interval is static and would carry over into later tests, so the settings are reset
    // here.
    LNQ::ResetSettings();
}

// Follows settings whose outcome depends on the value already in force: an unchanged result raises
// no event, and an invalid value may fall back to a default or leave the old value standing.
TEST_F(QVORegistryTest, TheMatchingMethodTheBufferSizeAndMeteringKeepWhatIsInForce) {
    SetUpRegistry();
    GlobalObject* global = info->GetGlobalObject();
    events.clear();
    Registry().SetDWORD("QVO", "MethodForMatchingCalls", 8738);
    EXPECT_EQ(global->GetMethodForMatchingCalls(), 8738);
    // An invalid method does not keep the 8738 in force: it falls back to 4369, which is also
    // written back.
    Registry().SetDWORD("QVO", "MethodForMatchingCalls", 1234);
    EXPECT_TRUE(Traced("Invalid value 1234 specified.\n               Please check"));
    EXPECT_EQ(global->GetMethodForMatchingCalls(), 4369);
    EXPECT_TRUE(WaitStored("QVO", "MethodForMatchingCalls", "4369"));
    events.clear();
    Registry().SetDWORD("QVO", "MethodForMatchingCalls", 4369);  // the method in force: no event
    EXPECT_EQ(EventCount("MethodForMatchingCalls", "4369"), 0);

    // 4095 is replaced by 262144, which is already in force from the first reading, so no event is
    // raised. 8192 is accepted as given and does raise one.
    Registry().SetDWORD("QVO", "DiskIOBufferSize", 4095);
    EXPECT_EQ(global->GetDiskIOBufferSize(), 262144);
    EXPECT_EQ(EventCount("DiskIOBufferSize", "262144"), 0);
    Registry().SetDWORD("QVO", "DiskIOBufferSize", 8192);
    EXPECT_EQ(global->GetDiskIOBufferSize(), 8192);
    EXPECT_EQ(EventCount("DiskIOBufferSize", "8192"), 1);

    Registry().SetDWORD("QVO", "XRBMessageClassMetering", 1);
    // A value other than 0 or 1 is ignored, so the 1 set just before stays in force; the 0 that
    // follows is accepted.
    Registry().SetDWORD("QVO", "XRBMessageClassMetering", 2);
    EXPECT_EQ(block->GetXRBMessageClassMetering(), 1);
    Registry().SetDWORD("QVO", "XRBMessageClassMetering", 0);
    EXPECT_EQ(block->GetXRBMessageClassMetering(), 0);

    // Capture switched on while running waits for the next start; switched off at once.
    Registry().SetDWORD("QVO", "CaptureMessages", 1);
    EXPECT_EQ(block->GetCaptureMessages(), 0);
    // The request is kept in a member of its own, apart from the one that says whether capture is
    // running.
    EXPECT_EQ(block->GetCaptureEnabledAfterQVOStartup(), 1);
    EXPECT_TRUE(Traced("  But waiting for QVO restart to take effect"));
}

TEST_F(QVORegistryTest, TheGenerationIsTakenOnceAndTheNextWrittenBack) {
    Write("QVO", "GenerationCounter", 7);
    SetUpRegistry();
    EXPECT_EQ(block->GetGenerationCounter(), 7);
    // Generation 7 shifted left by 28 bits is 0x70000000, the starting point of the call counter.
    EXPECT_EQ(static_cast<uint32_t>(block->GetCallCounter()), 0x70000000u);
    // The next generation after 7 is 0, so the counter wraps here instead of storing 8.
    EXPECT_TRUE(WaitStored("QVO", "GenerationCounter", "0"));
    // A later change is not taken up: the running process keeps the generation it started with.
    Registry().SetDWORD("QVO", "GenerationCounter", 3);
    EXPECT_EQ(block->GetGenerationCounter(), 7);
}

// A value the operator changes in the registry comes back as a class-6 type-7 message of the process's own
// input; applied from that message, once.
TEST_F(QVORegistryTest, AnOutsideChangeArrivesAsAClassSixMessageAndIsAppliedOnce) {
    SetUpRegistry();
    ASSERT_TRUE(WaitStored(kWZU, "RTTmpFileFrequency", "20"));
    // Counted before the outside write, so that messages sent during start-up are not mistaken for
    // the one awaited.
    const size_t before = sink.SentCount();
    Write(kWZU, "MaxNumTCDBuffered", 4);
    ASSERT_TRUE(transport_test::WaitFor([&] { return sink.SentCount() > before; }));
    const auto sent = sink.Sent();
    const auto& message = sent.back();
    EXPECT_EQ(message.messageClass, 6);
    EXPECT_EQ(message.messageType, 7);
    // Not applied where it was noticed.
    EXPECT_EQ(block->GetMaxNumTCDBuffered(), 1);
    events.clear();
    // Passes the recorded body to the entry point by hand, which plays the part of the message
    // coming back through the input.
    QVORegistry::ProcessRegistryMessage(message.body.data(), message.body.size());
    EXPECT_EQ(block->GetMaxNumTCDBuffered(), 4);
    EXPECT_EQ(
        events,
        (std::vector<Event>{{QVORegistry::kEventValueApplied, "4", "QVO\\WZUData\\MaxNumTCDBuffered"}}));
    // The same message again changes nothing more: the value is in force.
    QVORegistry::ProcessRegistryMessage(message.body.data(), message.body.size());
    // The second pass raises its event again, which makes two in all, while the member stays at 4.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(block->GetMaxNumTCDBuffered(), 4);
}

TEST_F(QVORegistryTest, SetupTwiceKeepsTheFirstInstance) {
    SetUpRegistry();
    QVORegistry* first = QVORegistry::Instance();
    // The second call returns before it creates anything, so the pointer taken above is still
    // valid for the comparison.
    SetUpRegistry();
    EXPECT_EQ(QVORegistry::Instance(), first);
    EXPECT_TRUE(Traced("QVORegistry::Setup - Registry already setup!"));
}

// The base key lies above KQ\CurrentVersion, where the Write helper cannot reach, so the key is
// created directly.
TEST_F(QVORegistryTest, ReadOnceValuesComeFromTheBaseKey) {
    {
        RegistryKey key;
        ASSERT_EQ(
            key.Create("SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1", platform::kKeyAllAccess, store->Root()),
            1);
        ASSERT_EQ(key.SetDWORD("DkmEnabled", 5), 1);
    }
    SetUpRegistry();
    EXPECT_EQ(block->GetDKMEnabled(), 1);
    // VRUServiceControlQueueReporting was not written; a missing read-once value leaves its member
    // alone.
    EXPECT_EQ(block->GetQueueReporting(), 0);
    // The event name is the full path, and its value is the 5 that was read, although the member
    // became 1.
    EXPECT_EQ(EventCount("SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\DkmEnabled", "5"), 1);
}

TEST_F(QVORegistryTest, ValuesTheProcessWritesTakeTheSamePath) {
    SetUpRegistry();
    const std::string lnq =
        "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\LNQ\\CurrentVersion\\Library\\Processes\\qvo";
    {
        RegistryKey key;
        ASSERT_EQ(key.Create(lnq.c_str(), platform::kKeyAllAccess, store->Root()), 1);
        ASSERT_EQ(key.SetDWORD("LNQTraceMask", 0x50), 1);
    }
    auto mask = [&] {
        RegistryKey key;
        uint32_t value = 0;
        // The suffix in 0u matters: the return type is deduced, so both returns must have the same
        // unsigned type.
        if (key.Open(lnq.c_str(), platform::kKeyRead, store->Root()) == 0) return 0u;
        RegReadDWORD(key.GetHandle(), "LNQTraceMask", &value);
        return value;
    };
    QVORegistry::SetLNQTraceMaskBits(0x3);
    // 0x50 | 0x3 is 0x53. The mask is read without polling, because it is written straight to the
    // key and not through the synchronisation.
    EXPECT_EQ(mask(), 0x53u);
    QVORegistry::SetLNQTraceMaskBits(0);  // clears bit 0x40
    EXPECT_EQ(mask(), 0x13u);
    // The observer receives numbers as decimal text, so 0x53 is looked up as "83" and 0x13 as
    // "19".
    EXPECT_EQ(EventCount("LNQTraceMask", std::to_string(0x53)), 1);
    EXPECT_EQ(EventCount("LNQTraceMask", std::to_string(0x13)), 1);

    // A debug-control word stored by the process is applied as a change would be.
    QVORegistry::SetQVOValue(0x00050000, "DebugControlFlags1");
    EXPECT_EQ(block->GetDebugControlFlags1(), 0x00050000);
    EXPECT_TRUE(WaitStored("QVO", "DebugControlFlags1", std::to_string(0x00050000)));
}

// ---- per-QTF values ----

class QtfValuesTest : public QVORegistryTest {
  protected:
    void SetUp() override {
        QVORegistryTest::SetUp();
        blocks.Add(std::make_unique<QTFCtrlBlock>(3, 3, "qtf3"));
        blocks.Add(std::make_unique<QTFCtrlBlock>(7, 7, "qtf7"));
        // Lets a block turn a PeripheralID into the peripheral object by asking the model's
        // control block.
        blocks.SetPeripheralFinder([this](int32_t id) { return block->FindPeripheral(id); });
        // Must come before SetUpRegistry, since the per-QTF callbacks of the first reading look
        // for their block. The base TearDown takes the pointer back before the blocks are
        // destroyed.
        registry_values::SetQtfBlocks(&blocks);
    }
    QTFCtrlBlocks blocks;
};

TEST_F(QtfValuesTest, ValuesLandInTheBlockOfTheirQtf) {
    // Added before the first reading, so that the ID 5000 can be resolved when the value is
    // applied.
    PeripheralBase* peripheral = block->AddPeripheral(5000, "acd", 0);
    ASSERT_NE(peripheral, nullptr);
    Write("QTFS\\qtf3\\GenericData", "PeripheralID", 5000);
    Write("QTFS\\qtf3\\GenericData", "ClientType", 5);
    Write("QVO\\CallControl\\qtf3", "HandleRNATimeInSeconds", 5);
    Write("QVO\\CallControl\\qtf3", "MaxConnectedTimeAllowedForCall", 200);
    // Chosen below the 200 of MaxConnectedTimeAllowedForCall, so that this setting is refused.
    Write("QVO\\CallControl\\qtf3", "MaxRouterCallKeyObjDuration", 100);
    Write("QVO\\CallControl\\qtf3", "DumpStateXfer", 1);
    // QTF 7: call-control values without a generic key are not followed.
    Write("QVO\\CallControl\\qtf7", "DumpStateXfer", 1);
    SetUpRegistry();

    QTFCtrlBlock* three = blocks.FindByQTFNumber(3);
    QTFCtrlBlock* seven = blocks.FindByQTFNumber(7);
    EXPECT_EQ(three->GetPeripheralID(), 5000);
    EXPECT_EQ(three->GetPeripheral(), peripheral);
    EXPECT_EQ(three->GetClientType(), 5);
    EXPECT_EQ(three->GetDumpStateXfer(), 1);
    EXPECT_EQ(three->GetMaxConnectedTimeAllowedForCall(), 200);
    // The stored 5 is raised to 10, and the replacement is written back to the store as well.
    EXPECT_EQ(three->GetHandleRNATime(), 10);
    EXPECT_EQ(three->GetRNATCDHoldOffTimeout(), 10);  // created with 0, written back as 10
    EXPECT_TRUE(WaitStored("QVO\\CallControl\\qtf3", "HandleRNATimeInSeconds", "10"));
    EXPECT_TRUE(WaitStored("QVO\\CallControl\\qtf3", "RNATCDHoldOffTimeoutInSeconds", "10"));
    // Refused: below the longest connected time; no event.
    EXPECT_EQ(three->GetMaxRouterCallKeyObjDuration(), 21600);
    EXPECT_TRUE(
        Traced("QVO_CCMaxRouterCallKeyObjDuration:: Ignore setting "
               "QVO\\CallControl\\qtf3\\MaxRouterCallKeyObjDuration with 100"));
    EXPECT_EQ(EventCount("QVO\\CallControl\\qtf3\\MaxRouterCallKeyObjDuration", "100"), 0);
    EXPECT_EQ(EventCount("QVO\\CallControl\\qtf3\\DumpStateXfer", "1"), 1);
    Registry().SetDWORD("QVO\\CallControl\\qtf3", "MaxRouterCallKeyObjDuration", 200);  // equal is allowed
    EXPECT_EQ(three->GetMaxRouterCallKeyObjDuration(), 200);

    // QTF 7 has a block, but without its GenericData key the subscription loop skips the number.
    // The stored DumpStateXfer of 1 is therefore not applied, and the registry knows no value by
    // that name.
    EXPECT_EQ(seven->GetDumpStateXfer(), 0);
    EXPECT_EQ(Registry().FindValue("QVO\\CallControl\\qtf7", "DumpStateXfer"), nullptr);
    EXPECT_EQ(Registry().FindValue("QTFS\\qtf7\\GenericData", "PeripheralID"), nullptr);
    // A followed value that is missing from the store is created with 0.
    EXPECT_EQ(Registry().FindValue("QTFS\\qtf3\\GenericData", "ParentPeripheralID")->GetDWORD(), 0u);
}

TEST_F(QtfValuesTest, AgentDataSyncTimeIsIgnoredForIvrClientTypesAndAValueOfAnUnknownQtfIsReported) {
    Write("QTFS\\qtf3\\GenericData", "ClientType", 15);
    Write("QVO\\CallControl\\qtf3", "AgentDataSyncTime", 30);
    Write("QTFS\\qtf9\\GenericData", "PeripheralID", 77);
    SetUpRegistry();
    // Client type 15 makes the block keep 0 although the store says 30; the event is raised with
    // 30 all the same.
    EXPECT_EQ(blocks.FindByQTFNumber(3)->GetAgentDataSyncTime(), 0);
    EXPECT_EQ(EventCount("QVO\\CallControl\\qtf3\\AgentDataSyncTime", "30"), 1);
    // QTF 9 has a generic key but no block: its generic values raise both events; its call-control
    // values the no-block event.
    std::vector<uint32_t> ids;
    for (const Event& e : events)
        if (e.name == "PeripheralID" && e.value == "77") ids.push_back(e.id);
    // The value 77 appears in exactly one event and under the generic id, so no kEventValueApplied
    // event is raised for a QTF without a block.
    EXPECT_EQ(ids, std::vector<uint32_t>{QVORegistry::kEventQtfGenericValue});
    const auto reported = ReportedIds();
    int noBlock = 0;
    for (uint32_t id : reported)
        if (id == kEventQtfGenericDataNoBlock) ++noBlock;
    // 4 generic and 31 call-control values, and the nested calls of the two values written back as 10.
    EXPECT_EQ(noBlock, 4 + 31 + 2);
    // QTF 3's generic key has no "PeripheralID": named once, in one line; QTF 9's has one.
    const std::string missing =
        "the registry key " + std::string(kRoot) + "\\QTFS\\qtf3\\GenericData has no \"PeripheralID\" value";
    // The first count ties the line to QTF 3 and its full path. The second looks for the text
    // under any QTF number, which shows that QTF 9 was not named.
    EXPECT_EQ(TraceCount("QTF 3: " + missing), 1);
    EXPECT_EQ(TraceCount("has no \"PeripheralID\" value"), 1);
    // The missing PeripheralID is created with 0, which matches no peripheral here.
    EXPECT_EQ(blocks.FindByQTFNumber(3)->GetPeripheral(), nullptr);
}

// ---- manual recovery of historical data ----

// Keeps the texts the registry hands to the recovery.
class RecordingRecovery : public MissingDataRecovery {
  public:
    void SetDateTimeForHistoricalDataRecovery(QVOCtrlBlock& b, const char* text) override {
        block = &b;
        // Stores a copy of the text, so the comparison later does not depend on the caller's
        // buffer.
        texts.emplace_back(text);
    }
    QVOCtrlBlock* block = nullptr;
    std::vector<std::string> texts;
};

// A date left in the registry reaches the recovery once, at start-up, and the template is written back;
// a later change reaches it as written (reading the date is the recovery's).
TEST_F(QVORegistryTest, ADateLeftInTheRegistryIsRecoveredOnceAndTheTemplateWrittenBack) {
    RecordingRecovery recovery;
    // Installed before SetUpRegistry, because the date is handed over during the first reading.
    // The object is local to the test and is taken out again below.
    SetMissingDataRecovery(&recovery);
    WriteText("QVO", "DateTimeForHistoricalDataRecovery", "03/15/2021/10/45");
    SetUpRegistry();
    ASSERT_FALSE(recovery.texts.empty());
    // The date must be the first text to arrive; what follows it is not checked here.
    EXPECT_EQ(recovery.texts.front(), "03/15/2021/10/45");
    EXPECT_EQ(recovery.block, block);
    EXPECT_TRUE(WaitStored("QVO", "DateTimeForHistoricalDataRecovery", "MM/DD/YYYY/HH/MM"));
    // Emptied so that the final comparison covers just the later change.
    recovery.texts.clear();
    Registry().SetString("QVO", "DateTimeForHistoricalDataRecovery", "03/15/2021");
    SetMissingDataRecovery(nullptr);
    // Exactly one text is expected, and the shortened date arrives unaltered, without being
    // checked or completed on the way.
    EXPECT_EQ(recovery.texts, std::vector<std::string>{"03/15/2021"});
}

}  // namespace qvo_registry_test_local
