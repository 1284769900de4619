/*
 * Runs the settings readings against a registry store kept in a temporary file, from LNQInitialize
 * down to the stored values, the console warnings and the values written back. The fixture puts
 * its own registry root, outputs, console writer and break and fault handlers in place before a
 * test starts. Keys and values are created before initialising where the watch is wanted, because
 * without a process key at that moment nothing is watched. Later changes arrive through the watch
 * thread, whose readings are counted under one mutex, or through a direct call of LNQReadSettings.
 */
#include "foundation/lnq/output/lnq_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "foundation/lnq/exception_handler.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/output/lnq_display.h"
#include "foundation/lnq/output/lnq_display_capture.h"
#include "platform/machine/temp_dir.h"
#include "platform/process.h"

namespace lnq_settings_test_local {

// Counts readings and debugger breaks, so that a test can wait for the watch thread.
std::mutex g_mu;
// Notified at the end of a reading; waits on it are bounded at 20 seconds, so a lost notification
// fails the test instead of hanging it.
std::condition_variable g_cv;
int g_readings = 0;
int g_breaks = 0;
int g_faults = 0;
void CountReading() {
    std::lock_guard<std::mutex> lock(g_mu);
    ++g_readings;
    g_cv.notify_all();
}
// Stands in for the real debugger break so that the test process runs on. It notifies nobody: the
// break happens within a reading, and the callback at the end of that reading wakes the waiting
// test.
void CountBreak() {
    std::lock_guard<std::mutex> lock(g_mu);
    ++g_breaks;
}
// Replaces the default handler, which raises SIGSEGV and would end the test run.
void CountFault() {
    std::lock_guard<std::mutex> lock(g_mu);
    ++g_faults;
}

// Outputs that read the real settings and keep the text of every event shown.
class SettingsOutputs : public LnqOutputs {
  public:
    std::vector<std::string> lines;  // guarded by the LNQ lock
    void LoadSettings(LnqCrashCallback callback) override { LNQLoadSettings(callback); }
    // This and OpenEventSource report success without opening anything, so initialisation goes on
    // with no log file or system log behind it.
    int InitLogFile(int) override { return 1; }
    int OpenEventSource() override { return 1; }
    void DisplayEvent(const uint8_t* record, int, int) override {
        lines.push_back(LnqPlainEventText(record));
    }
};

class LnqSettingsTest : public ::testing::Test {
  protected:
    // Must agree with the registry base "HZX\\kq1" and the process name "qvo" that Initialize
    // passes; otherwise the library reads a different key from the one the tests fill.
    static constexpr const char* kProcessKey =
        "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\LNQ\\CurrentVersion\\Library\\Processes\\qvo";
    static constexpr const char* kLibraryKey =
        "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\LNQ\\CurrentVersion\\Library";

    void SetUp() override {
        dir_ = tmp_.Path();
        store_ = std::make_unique<platform::RegistryStore>(dir_ + "/registry.reg");
        // The resets come before the seams are installed, because they restore every default and
        // would drop a root or handler set earlier.
        LnqResetSettingsForTest();
        LnqResetForTest();
        LnqSetSettingsRegistryRoot(store_->Root());
        LNQSetOutputs(&outputs_);
        LnqSetConsoleWriter(&CaptureConsole);
        platform::SetDebugBreakHandler(&CountBreak);
        LnqSetFaultNowHandler(&CountFault);
        g_console.clear();
        g_readings = g_breaks = g_faults = 0;
    }
    void TearDown() override {
        // Stops the watch thread first, while the key it waits on and the store behind that key
        // still exist.
        LnqResetSettingsForTest();
        LnqResetForTest();
        LnqSetConsoleWriter(nullptr);
        platform::SetDebugBreakHandler(nullptr);
        // The key was opened under the root of store_, so it is closed before the store goes.
        process_.Close();
        store_.reset();
    }
    // A failed ASSERT in this helper or in Set leaves only the helper; the failure is recorded but
    // the calling test runs on.
    void CreateProcessKey() {
        ASSERT_TRUE(process_.Create(kProcessKey, platform::kKeyAllAccess, store_->Root()));
    }
    void Set(const char* name, uint32_t value) { ASSERT_TRUE(process_.SetDWORD(name, value)); }
    // Reaches LNQLoadSettings through outputs_, so the outputs and the registry root must be set
    // by then.
    void Initialize() { LNQInitialize("HZX\\kq1", dir_.c_str(), "qvo", 3, 'A', 0, nullptr); }
    // Returns a copy taken under the console mutex, since the watch thread may print while a test
    // compares.
    std::string Console() {
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        return g_console;
    }
    // Compares whole event texts, not parts of them, and takes the LNQ lock itself because that
    // lock guards the lines.
    bool Shown(const std::string& text) {
        LNQLock();
        bool found = std::find(outputs_.lines.begin(), outputs_.lines.end(), text) != outputs_.lines.end();
        LNQUnlock();
        return found;
    }
    // Waits until `count` readings happened in all (never longer than a generous guard).
    bool WaitForReadings(int count) {
        std::unique_lock<std::mutex> lock(g_mu);
        // The predicate is tested before sleeping, so readings that ended before the call count
        // too. The result is false when the time runs out.
        return g_cv.wait_for(lock, std::chrono::seconds(20), [&] { return g_readings >= count; });
    }

    // Declared before store_ and therefore destroyed after it, as the registry file lies in this
    // directory.
    platform::TempDir tmp_{"qvo_lnqset"};
    std::string dir_;
    std::unique_ptr<platform::RegistryStore> store_;
    RegistryKey process_;
    SettingsOutputs outputs_;
};

TEST_F(LnqSettingsTest, ValuesAreReadWithTheirRules) {
    CreateProcessKey();
    Set("LNQLogFileMax", 3000000);
    // Less than twice the 3000000 of one file, so the reading raises it to 6000000.
    Set("LNQAllLogFilesMax", 4000000);
    // Below the minimum of 10 closed files, so 10 is kept. The 7 on the next line is likewise
    // brought to 1, as any non-zero switch counts as on.
    Set("LNQLogFileCountMax", 3);
    Set("LNQEnableGlobalExceptionHandler", 7);
    Set("LNQTraceMask", 0x40);
    Set("LNQNTEventLogLevel", 2);
    Set("LNQForwardLevel", 3);  // not read: LNQInitialize switches it off
    // Bits are numbered from 1, starting at the top of the first byte: 0x80 sets bit 1, 0x01 in
    // the third byte sets bit 24, and bit 2 stays clear.
    ASSERT_TRUE(process_.SetValue("LNQUserData", REG_BINARY, 3, "\x80\x00\x01"));
    // The length of 5 counts the terminating zero after the four characters; the other REG_SZ
    // values here are written the same way.
    ASSERT_TRUE(process_.SetValue("LNQLogFileLocation", REG_SZ, 5, "logs"));
    RegistryKey library;
    ASSERT_TRUE(library.Create(kLibraryKey, platform::kKeyAllAccess, store_->Root()));
    ASSERT_TRUE(library.SetDWORD("LNQSystemType", 7));
    struct CountingHandler : CExceptionHandlerEx {
        int installs = 0;
        void InstallGlobalExceptionHandler() override { ++installs; }
    } handler;
    // Set before initialisation, because the first reading already asks for the installation when
    // the switch is on.
    LnqSetExceptionHandler(&handler);
    Initialize();
    LnqInstallGlobalExceptionHandler();  // a later request does not install it again
    // The handler is a local object, so the library must let go of it before the test returns.
    LnqSetExceptionHandler(nullptr);
    EXPECT_EQ(handler.installs, 1);

    LNQLock();
    // Copied under the lock so that the checks below can run without holding it.
    const LnqSettingsValues v = LnqSettings();
    LNQUnlock();
    EXPECT_EQ(v.logFileMax, 3000000u);
    EXPECT_EQ(v.allLogFilesMax, 6000000u);
    EXPECT_EQ(v.logFileCountMax, 10u);
    EXPECT_EQ(v.enableGlobalExceptionHandler, 1u);
    EXPECT_TRUE(LnqGlobalExceptionHandlerRequested());
    EXPECT_EQ(v.ntEventLogLevel, 2u);
    EXPECT_EQ(v.logFileLocation, "logs");
    // The first reading has replaced kLnqCompressionNotRead; without LNQZipCompressionEnabled in
    // the key the outcome is off.
    EXPECT_EQ(v.compression, kLnqCompressionOff);
    EXPECT_EQ(LNQGetTraceMask(), 0x40u);
    EXPECT_EQ(LnqGetForwardLevel(), 1u);
    EXPECT_EQ(LnqGetSystemType(), 7);
    EXPECT_EQ(LnqGetUserDataLength(), 3u);
    EXPECT_EQ(LNQUserDataTraceOn(1), 1);
    EXPECT_EQ(LNQUserDataTraceOn(24), 1);
    EXPECT_EQ(LNQUserDataTraceOn(2), 0);
    // Absent values with a warning are named together in one line; one-shot switches are not named.
    const std::string console = Console();
    const std::string line = "LNQ: warning couldn't read these values in registry, their defaults hold: ";
    const size_t at = console.find(line);
    ASSERT_NE(at, std::string::npos) << console;
    // Searching on from the end of the first match proves that there is a single warning line for
    // all the names.
    EXPECT_EQ(console.find("couldn't read", at + line.size()), std::string::npos) << console;
    const std::string names = console.substr(at, console.find('\n', at) - at);
    EXPECT_NE(names.find("LNQDebugBreak, "), std::string::npos) << names;
    EXPECT_NE(names.find("LNQDisplayToScreen"), std::string::npos) << names;
    EXPECT_EQ(console.find("LNQDbgBreakNow"), std::string::npos);
    EXPECT_EQ(console.find("LNQForwardLevel"), std::string::npos);

    // A later reading that finds the same values absent says nothing again.
    LNQReadSettings(process_.GetHandle());
    EXPECT_EQ(Console().find("couldn't read", at + line.size()), std::string::npos) << Console();
}

TEST_F(LnqSettingsTest, SystemTypeAbove255WarnsAndStaysZero) {
    RegistryKey library;
    ASSERT_TRUE(library.Create(kLibraryKey, platform::kKeyAllAccess, store_->Root()));
    // One above the largest accepted type, 255. The value exists but is reported like an
    // unreadable one, and the newline expected after its name shows that it is the only name
    // listed.
    ASSERT_TRUE(library.SetDWORD("LNQSystemType", 256));
    Initialize();
    EXPECT_EQ(LnqGetSystemType(), 0);
    EXPECT_NE(Console().find("couldn't read these values in registry, their defaults hold: LNQSystemType\n"),
              std::string::npos)
        << Console();
}

TEST_F(LnqSettingsTest, MissingProcessKeyKeepsDefaultsAndWarns) {
    // Without either key: one line names both.
    Initialize();
    std::string expected =
        std::string("LNQ: warning couldn't open these keys in registry, their defaults hold: ") +
        kLibraryKey + ", " + kProcessKey + "\n";
    EXPECT_EQ(Console(), expected);
    LNQLock();
    const LnqSettingsValues v = LnqSettings();
    LNQUnlock();
    EXPECT_EQ(v.logFileMax, 1000000u);
    EXPECT_EQ(v.allLogFilesMax, 2000000u);
    EXPECT_EQ(v.logFileCountMax, 1000u);
    EXPECT_EQ(v.ntEventLogLevel, 4u);
    EXPECT_EQ(LNQGetTraceMask(), 0u);
    // Nothing watches: a key created afterwards changes nothing.
    CreateProcessKey();
    Set("LNQTraceMask", 0xFF);
    EXPECT_EQ(LNQGetTraceMask(), 0u);
    EXPECT_EQ(g_readings, 0);
}

TEST_F(LnqSettingsTest, AMissingProcessKeyAloneIsNamedAlone) {
    RegistryKey library;
    ASSERT_TRUE(library.Create(kLibraryKey, platform::kKeyAllAccess, store_->Root()));
    // Keeps the type from being reported as absent, since the test compares the complete console
    // text.
    ASSERT_TRUE(library.SetDWORD("LNQSystemType", 7));
    Initialize();
    EXPECT_EQ(Console(), std::string("LNQ: warning couldn't open ") + kProcessKey + " key in registry\n");
}

TEST_F(LnqSettingsTest, TraceMaskWrittenByAnotherWriterAppliesWithinOneNotification) {
    CreateProcessKey();
    Set("LNQTraceMask", 0x1);
    Initialize();
    ASSERT_EQ(LNQGetTraceMask(), 0x1u);
    LNQSetSettingsCallback(&CountReading);
    // Another writer of the machine writes through its own store object on the same file (a store object
    // of its own, as another process has; not a forked child, where the thread sanitizer cannot start the
    // store's watch thread).
    {
        platform::RegistryStore other(dir_ + "/registry.reg");
        RegistryKey key;
        // The trace mask is written last, and && keeps the order. A reading that sees 0x80
        // therefore also had the compression values in front of it, which makes the check that
        // compression stayed off meaningful.
        const bool ok = key.Open(kProcessKey, platform::kKeyAllAccess, other.Root()) &&
                        key.SetDWORD("LNQZipCompressionEnabled", 1) &&  // read only at the first reading
                        key.SetValue("LNQZipFormat", REG_SZ, 4, "zip") &&
                        key.SetValue("LNQZipExtension", REG_SZ, 5, ".zip") &&
                        key.SetDWORD("LNQTraceMask", 0x80);
        key.Close();
        ASSERT_TRUE(ok);
    }
    // Each write may be caught on its own or together with the next; wait on the readings they cause.
    {
        std::unique_lock<std::mutex> lock(g_mu);
        // Waits for the mask itself, not for a number of readings, because the four writes may
        // cause between one and four of them.
        ASSERT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(20), [] { return LNQGetTraceMask() == 0x80u; }));
    }
    LNQLock();
    EXPECT_EQ(LnqSettings().compression, kLnqCompressionOff);
    LNQUnlock();
}

TEST_F(LnqSettingsTest, DebugBreakNowBreaksOnceAndIsResetInTheRegistry) {
    CreateProcessKey();
    Initialize();
    // Set after initialisation, so the first reading is not counted and the waits below start from
    // zero.
    LNQSetSettingsCallback(&CountReading);
    Set("LNQDbgBreakNow", 1);
    // The reading that breaks writes 0 back, which is itself a change: a second reading follows.
    ASSERT_TRUE(WaitForReadings(2));
    // Starts at a value other than 0, so that a read which stores nothing cannot pass for the
    // reset.
    uint32_t value = 9;
    EXPECT_EQ(process_.GetDWORD("LNQDbgBreakNow", &value), 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(g_breaks, 1);

    Set("LNQDbgFaultNow", 1);
    // Two more readings on top of the first two: one that runs the fault handler and writes 0, and
    // one caused by that write.
    ASSERT_TRUE(WaitForReadings(4));
    EXPECT_EQ(process_.GetDWORD("LNQDbgFaultNow", &value), 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(g_faults, 1);
    EXPECT_EQ(g_breaks, 1);
}

TEST_F(LnqSettingsTest, MalformedStoreIsReportedAsAnErrorAndLeftUntouched) {
    const std::string path = dir_ + "/registry.reg";
    const std::string bad = "[SOFTWARE]\n\"x\"=bogus:1\n";
    store_.reset();
    { std::ofstream(path) << bad; }
    store_ = std::make_unique<platform::RegistryStore>(path, [](const std::string&) {});
    // The root installed by SetUp belonged to the store just released, so the new one must be
    // installed before initialising.
    LnqSetSettingsRegistryRoot(store_->Root());
    Initialize();
    LNQLock();
    bool found = false;
    for (const std::string& line : outputs_.lines)
        found = found || line.find("line 2: unknown value type") != std::string::npos;
    LNQUnlock();
    EXPECT_TRUE(found);
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bad);
}

TEST_F(LnqSettingsTest, CustomerIdComesFromTheServiceKey) {
    // A marker: a failed read must leave the caller's variable as it was. No initialisation is
    // needed, since the function uses only the registry root and the base passed in.
    uint32_t id = 5;
    EXPECT_EQ(LNQReadCustomerId("HZX\\kq1", &id), 0);
    EXPECT_EQ(id, 5u);
    RegistryKey service;
    ASSERT_TRUE(service.Create("SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\LNQ\\CurrentVersion\\Service",
                               platform::kKeyAllAccess, store_->Root()));
    ASSERT_TRUE(service.SetDWORD("CustomerId", 42));
    EXPECT_EQ(LNQReadCustomerId("HZX\\kq1", &id), 1);
    EXPECT_EQ(id, 42u);
}

TEST_F(LnqSettingsTest, DisplaySwitchOffAndBackOn) {
    CreateProcessKey();
    Set("LNQDisplayToScreen", 0);
    Initialize();
    EXPECT_EQ(LnqGetDisplaySwitch(), 0);
    EXPECT_TRUE(Shown("Display of LNQ messages to the screen has been dynamically disabled."));
    Set("LNQDisplayToScreen", 1);
    // Reads on the test's own thread, so the checks need not wait for the watch thread to notice
    // the write.
    LNQReadSettings(process_.GetHandle());
    EXPECT_EQ(LnqGetDisplaySwitch(), 1);
    EXPECT_TRUE(Shown("Display of LNQ messages to the screen has been dynamically reenabled."));
    LNQLock();
    EXPECT_EQ(LnqSettings().displayOffByRegistry, 0);
    LNQUnlock();
}

TEST_F(LnqSettingsTest, CompressionNeedsFormatAndExtensionAtTheFirstReading) {
    CreateProcessKey();
    Set("LNQZipCompressionEnabled", 1);
    ASSERT_TRUE(process_.SetValue("LNQZipFormat", REG_SZ, 4, "zip"));
    Initialize();
    LNQLock();
    // The switch is on and the format present, but the missing extension alone keeps compression
    // off.
    EXPECT_EQ(LnqSettings().compression, kLnqCompressionOff);
    LNQUnlock();
    EXPECT_NE(Console().find("couldn't read these values in registry, their defaults hold: "),
              std::string::npos);
    EXPECT_NE(Console().find("LNQZipExtension\n"), std::string::npos) << Console();

    // Compression is decided once, at the first reading, so adding the extension now would change
    // nothing. The resets make the next reading a first one again, and since they also drop the
    // root and the outputs, both are set anew.
    LnqResetSettingsForTest();
    LnqResetForTest();
    LnqSetSettingsRegistryRoot(store_->Root());
    LNQSetOutputs(&outputs_);
    ASSERT_TRUE(process_.SetValue("LNQZipExtension", REG_SZ, 5, ".zip"));
    Initialize();
    LNQLock();
    EXPECT_EQ(LnqSettings().compression, kLnqCompressionOn);
    EXPECT_EQ(LnqSettings().zipExtension, ".zip");
    LNQUnlock();
}

}  // namespace lnq_settings_test_local
