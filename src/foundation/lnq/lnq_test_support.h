// Test fixture of the LNQ library (tests only): a fresh library per test with a fixed clock, the
// computer name NODE1, outputs that record what reaches the log file and the console, and an XRB
// client double that records forwarded events and stop calls; a death-test predicate for the fail exit.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/lnq/xrb_client_stop.h"
#include "platform/clock.h"
#include "platform/host.h"

namespace lnq_test {

inline constexpr uint64_t kFixedFileTime = 0x01D9A1B2C3D4E5F6ULL;

class FixedClock : public platform::ClockSource {
  public:
    uint64_t now = kFixedFileTime;
    uint32_t tick = 1000;
    uint64_t FileTimeNow() override { return now; }
    uint32_t TickCount() override { return tick; }
};

// Keeps every record written to the log file and every record shown on the console.
class RecordingOutputs : public LnqOutputs {
  public:
    std::vector<std::vector<uint8_t>> logged;
    std::vector<std::vector<uint8_t>> displayed;
    int closeCalls = 0;
    int initLogResult = 1;
    int eventSourceResult = 1;

    int InitLogFile(int) override { return initLogResult; }
    int OpenEventSource() override { return eventSourceResult; }
    void DisplayEvent(const uint8_t* record, int, int) override { displayed.push_back(Copy(record)); }
    void ReportEvent(const uint8_t* record) override { logged.push_back(Copy(record)); }
    void CloseLogFiles() override { ++closeCalls; }

    static std::vector<uint8_t> Copy(const uint8_t* record) {
        return std::vector<uint8_t>(record, record + platform::LoadU32(record));
    }
};

// Writes every record as one line "EVENT 0x<id> <text>" to stderr, where death tests can match it.
class StderrOutputs : public LnqOutputs {
  public:
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t* record) override {
        std::fprintf(stderr, "EVENT 0x%08X %s\n", platform::LoadU32(record + lnq_record::kMessageId),
                     LnqPlainEventText(record).c_str());
    }
    void CloseLogFiles() override { std::fprintf(stderr, "LOGS CLOSED\n"); }
};

class RecordingXrb : public XrbClientForLnq {
  public:
    std::vector<std::vector<uint8_t>> sent;
    std::vector<int32_t> stops;
    int32_t vtime = 0x1234;
    int synchronized = 0;
    bool refuseBuffers = false;
    bool printStops = false;
    int exitOnStop = -1;  // a death test proves a stop happened by this exit code

    int32_t GetPeerState() override { return vtime; }
    int IsSynchronized() override { return synchronized; }
    uint8_t* AllocBuffer(uint32_t length) override { return refuseBuffers ? nullptr : new uint8_t[length]; }
    int SendCheckpoint(uint8_t cls, uint8_t type, int, uint8_t* body, uint32_t length) override {
        EXPECT_EQ(cls, 128);
        EXPECT_EQ(type, 1);
        sent.emplace_back(body, body + length);
        delete[] body;
        return 1;
    }
    void FreeBuffer(uint8_t* body) override { delete[] body; }
    int StopClient(int32_t stopType) override {
        stops.push_back(stopType);
        if (printStops) std::fprintf(stderr, "XRB STOP %d\n", stopType);
        if (exitOnStop >= 0) std::_Exit(exitOnStop);
        return 1;
    }
};

// Holds the LNQ lock (under which every record reaches the outputs) for a scope.
struct LnqLockHold {
    LnqLockHold() { LNQLock(); }
    ~LnqLockHold() { LNQUnlock(); }
    LnqLockHold(const LnqLockHold&) = delete;
    LnqLockHold& operator=(const LnqLockHold&) = delete;
};

class LnqTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LnqResetForTest();
        platform::SetClockSource(&clock);
        platform::SetHostNameOverride("NODE1");
        LNQSetOutputs(&outputs);
        SetXrbClientForLnq(&xrb);
    }
    void TearDown() override {
        LnqResetForTest();
        SetXrbClientForLnq(nullptr);
        platform::SetClockSource(nullptr);
        platform::SetHostNameOverride("");
    }
    // Initialises the library as the controller does (process qvo, system id 3, side A) with the
    // console display switched off afterwards.
    int Initialize() {
        int result = LNQInitialize("HZX\\kq1", "/tmp", "qvo", 3, 'A', 0, nullptr);
        LnqSetDisplaySwitch(0);
        outputs.logged.clear();
        outputs.displayed.clear();
        xrb.sent.clear();
        return result;
    }
    const std::vector<uint8_t>& LastLogged() const { return outputs.logged.back(); }
    // The message id of every record shown on the console, events and traces, in order.
    // The readers below hold the LNQ lock: threads of the code under test may trace meanwhile.
    std::vector<uint32_t> ReportedIds() const {
        LnqLockHold hold;
        std::vector<uint32_t> ids;
        for (const auto& record : outputs.displayed)
            ids.push_back(platform::LoadU32(record.data() + lnq_record::kMessageId));
        return ids;
    }
    // How many records shown on the console have `text` in their plain text.
    int TraceCount(const std::string& text) const {
        LnqLockHold hold;
        int count = 0;
        for (const auto& record : outputs.displayed) {
            if (LnqPlainEventText(record.data()).find(text) != std::string::npos) ++count;
        }
        return count;
    }
    // Whether a record shown on the console has `text` in its plain text.
    bool Traced(const std::string& text) const { return TraceCount(text) > 0; }

    FixedClock clock;
    RecordingOutputs outputs;
    RecordingXrb xrb;
};

// The argument texts of a record, integers first.
inline std::vector<std::string> ArgumentsOf(const std::vector<uint8_t>& record) {
    LnqRecordTexts texts;
    LnqReadRecordTexts(record.data(), &texts);
    return std::vector<std::string>(texts.arguments, texts.arguments + texts.argumentCount);
}

// A death-test predicate: the child ended through the LNQ fail path (exit code 100002, of which Linux
// keeps the low 8 bits), as assertion failures do.
inline bool ExitedWithFailCode(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == (kLnqExitCodeFailure & 0xFF);
}

}  // namespace lnq_test
