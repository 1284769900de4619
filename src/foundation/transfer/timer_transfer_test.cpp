// The timer service travels with the state: a refused receive must leave the live service alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/clock.h"

namespace {

constexpr uint64_t kSecond = kTimerUnitsPerSecond;

uint64_t At(int hour, int minute, int second, int day = 14) {
    platform::CalendarTime cal;
    cal.year = 2026;
    cal.month = 12;
    cal.day = day;
    cal.hour = hour;
    cal.minute = minute;
    cal.second = second;
    uint64_t time = 0;
    EXPECT_TRUE(platform::CalendarToFileTime(cal, &time));
    return time;
}

// A timer whose expiry records its name.
class ProbeTimer : public Timer {
  public:
    ProbeTimer(std::vector<std::string>* log, std::string name) : m_Log(log), m_Name(std::move(name)) {}
    void Execute() override {
        if (m_Log != nullptr) m_Log->push_back(m_Name);
    }
    void WriteName(char* buffer, size_t size) override { std::snprintf(buffer, size, "%s", m_Name.c_str()); }

    std::vector<std::string>* m_Log;
    std::string m_Name;
};

// A receive that carried the whole timer service and is then refused destroys what it rebuilt (scheduled
// timers whose links it cleared, buckets it filled into a bucket master) without touching the live service.
class TimerTransferTest : public lnq_test::LnqTest {};

TEST_F(TimerTransferTest, RefusedReceiveLeavesTheLiveTimersAlone) {
    const uint64_t start = At(7, 0, 0);
    std::vector<std::vector<uint8_t>> records;
    {
        InitTimers(0, 0, start, start);
        RegisterTimers();
        auto* sent = new ProbeTimer(nullptr, "sent");
        sent->Register();
        sent->SetSeconds(5);
        TransferBuilder sender;
        ASSERT_EQ(sender.BuildState(1), 1);
        const transfer::RecordQueue& queue = sender.GetQueue();
        for (size_t i = 0; i < queue.Count(); ++i)
            records.emplace_back(queue.Record(i), queue.Record(i) + queue.RecordLength(i));
        DeleteTimers();  // destroys the pending timer with its bucket
    }
    // The receiving side has a registered service of its own, so the rebuilt model cannot match.
    InitTimers(0, 0, start, start);
    RegisterTimers();
    std::vector<std::string> log;
    ProbeTimer local(&log, "local");
    local.SetSeconds(5);
    TimerMaster* liveMaster = GetTimerMaster();
    TransferBuilder receiver;
    receiver.SetVersion(1);
    for (const auto& record : records)
        if (!receiver.PutRecord(record.data(), static_cast<uint32_t>(record.size()))) break;
    EXPECT_EQ(receiver.EndReceive(), 0);
    EXPECT_EQ(GetTimerMaster(), liveMaster);
    EXPECT_EQ(liveMaster->m_TimerBuckets->m_activeTimerCount, 1);
    ProcessTimerTick(start + 6 * kSecond, start + 6 * kSecond);
    EXPECT_EQ(log, std::vector<std::string>{"local"});
    DeleteTimers();
}

}  // namespace
