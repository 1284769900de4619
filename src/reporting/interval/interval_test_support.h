// The interval cycle's tests (tests only): a peripheral with its voice statistics and their PD service, a
// recording table registered for each interval table type, and the messages the central controller got.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "model/peripheral/peripheral_test_support.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "reporting/hist/disk_io.h"
#include "reporting/interval/interval_cycle.h"
#include "reporting/interval/interval_tables.h"
#include "reporting/interval/peripheral_interval.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace interval_test {

using namespace peripheral_test;

constexpr uint32_t Dos(int year, int month, int day, int hour, int minute) {
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
           (static_cast<uint32_t>(minute) << 5);
}

struct SwitchedPDService : PeripheralDataService {
    bool active = true;
    bool IsPDServiceActive(Peripheral&) override { return active; }
};

// One object per table: its record carries the table type in its first word; the table logs its closes.
struct RecordingTable : IntervalTable {
    RecordingTable(int32_t type, std::vector<std::string>& log) : type(type), log(log) {}
    void Close(Peripheral&, const IntervalClose& close) override {
        log.push_back("close " + std::to_string(type) + " " + std::to_string(close.minutes));
        lastClose = close;
    }
    // The object whose record holds `gone` at byte 40 no longer exists.
    bool Knows(Peripheral&, const uint8_t* record, size_t) override {
        return platform::LoadU32(record + 40) != gone;
    }
    // One daily record per table, dated `dailyStart`.
    void Daily(Peripheral&, const DailyTake& take) override {
        const std::vector<uint8_t> record = Record();
        take(record.data(), record.size(), dailyStart);
    }
    bool Restore(Peripheral&, uint32_t dateTime, const uint8_t*, size_t length, bool daily) override {
        log.push_back((daily ? "daily " : "restore ") + std::to_string(type) + " " +
                      std::to_string(dateTime) + " " + std::to_string(length));
        return true;
    }
    void Send(Peripheral&, IntervalTableSend& send) override {
        // The agent tables build records only with agent reporting.
        if ((type == 23 || type == 24) && !send.AgentReporting()) return;
        const std::vector<uint8_t> record = Record();
        if (send.Suspended()) saved.push_back(send.DateTime());
        send.Take(record.data(), record.size(), send.Reported(1));
    }
    // The intervals kept while sending was suspended, those before the current half hour.
    void SendPast(Peripheral&, IntervalPastSend& send) override {
        const std::vector<uint8_t> record = Record();
        for (uint32_t dateTime : saved)
            if (dateTime < send.Before()) send.Take(dateTime, record.data(), record.size(), send.Reported(1));
        saved.clear();
    }
    std::vector<uint8_t> Record() const {
        std::vector<uint8_t> record(static_cast<size_t>(WZUHHRecordSize(kWZUPDRevision, type)), 0);
        platform::StoreU32(record.data() + 4, static_cast<uint32_t>(type));
        return record;
    }
    std::vector<uint32_t> saved;
    IntervalClose lastClose;
    uint32_t gone = 0xFFFFFFFFu;
    uint32_t dailyStart = 0;
    int32_t type;
    std::vector<std::string>& log;
};

class IntervalFixture : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        platform::SetRuntimeDir(dir.Path());
        GlobalInformation* info = GetGlobalInformation();
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        SetPeripheralDataService(&pd);
        InstallPeripheralStatistics();
        for (int32_t type : {20, 9, 14, 21, 7, 23, 24, 22}) {
            tables.push_back(std::make_unique<RecordingTable>(type, log));
            GetIntervalTables().Register(type, tables.back().get());
        }
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 30);
        peripheral_statistics::PerformOf(*peripheral, 1, true)->ActivatePDService();
    }
    void TearDown() override {
        peripheral.reset();
        for (const auto& table : tables) GetIntervalTables().Remove(table->type);
        UninstallPeripheralStatistics();
        GetGlobalInformation()->DestroyQVOCtrlBlock();
        GetGlobalInformation()->DestroyGlobalObject();
        block = nullptr;
        // The records queued for the history files are written before the folder goes.
        DiskIO::Process().WaitWritten(std::chrono::milliseconds(1000));
        platform::SetRuntimeDir("");
        PeripheralFixture::TearDown();
    }
    // (PD type, table, mask, date-time) of each message; the completion as (19, -1, 0, date-time).
    struct Sent {
        int type;
        int table;
        int mask;
        uint32_t dateTime;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> Messages() const {
        std::vector<Sent> out;
        for (const auto& m : output.sent) {
            if (m.type == kPDHHTableUpdateCompleteInd) {
                out.push_back({m.type, -1, 0, platform::LoadU32(m.body.data() + 4)});
            } else if (m.type == kPDCtrlrTableUpdateHHInd || m.type == kPDCtrlrTableUpdateDailyInd) {
                out.push_back({m.type, m.body[7], m.body[1], platform::LoadU32(m.body.data() + 12)});
            }
        }
        return out;
    }
    PeripheralInterval& Interval() { return PeripheralInterval::Of(*peripheral); }
    void Change(uint32_t dateTime) { interval_cycle::ProcessRouterTimeChangeInd(*peripheral, dateTime); }

    platform::TempDir dir{"qvo-interval"};
    QVOCtrlBlock* block = nullptr;
    SwitchedPDService pd;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingTable>> tables;
    std::unique_ptr<Peripheral> peripheral;
};

}  // namespace interval_test
