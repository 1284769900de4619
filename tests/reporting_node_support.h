// What the node tests of the peripheral's reporting read of central-sim: the hex bodies of the PD messages
// it received, the words in them, and the real-time records of a table it printed ("@ table-record TYPE
// PID TABLE ID element=value ..."); and the pair brought up with the PD service of peripheral 5000
// granted, after the configuration sections a test scripts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "qtf_duplex_node_fixture.h"

namespace reporting_node_support {

using qtf_duplex_test::ChildProcess;
using qtf_duplex_test::Row;

// The packed DOS date-time of a 64-bit time, and its eight hex digits as central-sim prints and reads it.
inline uint32_t DosOf(uint64_t fileTime) {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(fileTime, &cal)) return 0;
    return platform::PackDosDateTime(cal);
}
inline std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}
inline std::string DosHex(uint64_t fileTime) {
    return Hex8(DosOf(fileTime));
}

// The records of the interval table `table` for the interval `dosHex` that central-sim received in
// CTRLR_TABLE_UPDATE_HH_IND ("@ hh FLAGS TABLE DOSHEX COUNT HEX,HEX,..."), each in hex, in order.
inline std::vector<std::string> IntervalRecords(ChildProcess& central, int table, const std::string& dosHex) {
    std::vector<std::string> records;
    for (const auto& line : central.Lines()) {
        std::istringstream in(line);
        std::string at, hh, flags, type, dos, count, hex;
        if (!(in >> at >> hh >> flags >> type >> dos >> count >> hex)) continue;
        if (at != "@" || hh != "hh" || type != std::to_string(table) || dos != dosHex) continue;
        for (size_t from = 0; from <= hex.size();) {
            const size_t comma = std::min(hex.find(',', from), hex.size());
            records.push_back(hex.substr(from, comma - from));
            from = comma + 1;
        }
    }
    return records;
}

// One real-time record: element id -> value as printed.
using TableRecord = std::map<int, std::string>;

// A little-endian int32 of a hex body at a byte offset (0x7fffffff past its end).
inline int32_t Word(const std::string& hex, size_t offset) {
    if (hex.size() < 2 * (offset + 4)) return 0x7fffffff;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(std::stoul(hex.substr(2 * (offset + i), 2), nullptr, 16)) << (8 * i);
    return static_cast<int32_t>(value);
}

// The records central-sim received of `table` for object `id` of peripheral 5000 in PD messages of `type`,
// in order.
inline std::vector<TableRecord> TableRecords(ChildProcess& central, int type, int table, int id) {
    std::vector<TableRecord> records;
    const std::string head = "@ table-record " + std::to_string(type) + " 5000 " + std::to_string(table) +
                             " " + std::to_string(id);
    for (const auto& line : central.Lines()) {
        if (line.rfind(head + " ", 0) != 0 && line != head) continue;
        TableRecord elements;
        std::istringstream in(line.substr(head.size()));
        for (std::string item; in >> item;) {
            const size_t equals = item.find('=');
            if (equals != std::string::npos)
                elements[std::stoi(item.substr(0, equals))] = item.substr(equals + 1);
        }
        records.push_back(elements);
    }
    return records;
}

// The records of `table` for object `id` of both the deltas (PD 24) and the whole tables (PD 25) that
// central-sim received: the PD service's grant asks for every table whole once.
inline std::vector<TableRecord> RealTimeRecords(ChildProcess& central, int table, int id) {
    std::vector<TableRecord> records = TableRecords(central, 25, table, id);
    for (auto& record : TableRecords(central, 24, table, id)) records.push_back(record);
    return records;
}

// Whether the central side's copy of the object held every element of `wanted` with its value at some
// point: a whole table (PD 25) replaces the copy, a delta (PD 24) updates the elements it carries, in the
// order central-sim received them. A delta carries only what changed since the pass before, so the wanted
// values may arrive over several passes (the events of one call can straddle a pass on a loaded machine).
// The records of the peripheral table are kept apart by their media routing domain (element 34); a record
// without one is the peripheral-wide record's.
inline bool CentralCopyHeld(ChildProcess& central, int table, int id, const TableRecord& wanted) {
    constexpr int kPeripheralTable = 10;
    const std::string tail = " 5000 " + std::to_string(table) + " " + std::to_string(id);
    std::map<std::string, TableRecord> copies;
    for (const auto& line : central.Lines()) {
        bool whole = false;
        std::string rest;
        for (const char* type : {"24", "25"}) {
            const std::string head = std::string("@ table-record ") + type + tail;
            if (line == head || line.rfind(head + " ", 0) == 0) {
                whole = std::string(type) == "25";
                rest = line.substr(head.size());
                break;
            }
        }
        if (rest.empty()) continue;
        TableRecord elements;
        std::istringstream in(rest);
        for (std::string item; in >> item;) {
            const size_t equals = item.find('=');
            if (equals != std::string::npos)
                elements[std::stoi(item.substr(0, equals))] = item.substr(equals + 1);
        }
        const auto domain = table == kPeripheralTable ? elements.find(34) : elements.end();
        TableRecord& copy = copies[domain != elements.end() ? domain->second : ""];
        if (whole) copy.clear();
        for (const auto& [element, value] : elements) copy[element] = value;
        const bool held = std::all_of(wanted.begin(), wanted.end(), [&](const auto& element) {
            const auto found = copy.find(element.first);
            return found != copy.end() && found->second == element.second;
        });
        if (held) return true;
    }
    return false;
}

// Whether one of the records holds every element of `wanted` with its value.
inline bool AnyRecordHas(const std::vector<TableRecord>& records, const TableRecord& wanted) {
    return std::any_of(records.begin(), records.end(), [&](const TableRecord& record) {
        return std::all_of(wanted.begin(), wanted.end(), [&](const auto& element) {
            const auto found = record.find(element.first);
            return found != record.end() && found->second == element.second;
        });
    });
}

// One real-time record of a table's object that a test waits for.
struct WantedRecord {
    int table;
    int id;
    TableRecord elements;
};

class ReportingPairFixture : public qtf_duplex_test::QtfDuplexPairFixture {
  protected:
    // qtf-sim sends no heartbeat: the QTF stays active while the test ticks the clock on.
    ReportingPairFixture() { activeTimeout_ = 600; }
    // The hex bodies central-sim received of PD messages of `type`, in order.
    std::vector<std::string> Received(int type) {
        std::vector<std::string> out;
        const std::string head = "@ recv 130 " + std::to_string(type) + " ";
        for (const auto& line : central_->Lines()) {
            if (line.rfind(head, 0) != 0) continue;
            out.push_back(line.substr(line.rfind(' ') + 1));
        }
        return out;
    }
    // A section of one row of `table` that central-sim sends in the download.
    void Section(int table, const Row& row) {
        const size_t from = central_->LineCount();
        central_->Send("section " + std::to_string(table) + " 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section", nullptr, from), "") << central_->Output();
    }
    // Both sides up with the sections scripted so far and the PD service of the peripheral granted.
    void StartGrantedPair() {
        StartPair();
        if (HasFatalFailure()) return;
        Grant({a_.get(), b_.get()});
    }
    // central-sim grants peripheral 5000 its PD service; the sides take it.
    void Grant(const std::vector<ChildProcess*>& sides) {
        const size_t from = central_->LineCount();
        central_->Send("pd-start 5000 1");
        ASSERT_NE(central_->WaitFor("@ sent pd 5 ", nullptr, from), "") << central_->Output();
        // Records made before the grant reaches the sides go to their history files.
        ASSERT_TRUE(TickUntil(sides, "ProcessStartPDResp: PD service of Peripheral 5000 active", 1, 20))
            << sides[0]->Output();
    }
    // Whether the central side's copy of each wanted object held the wanted values, from the real-time
    // deltas (PD 24) and whole tables (PD 25) central-sim received.
    bool Arrived(const std::vector<WantedRecord>& wanted) {
        return std::all_of(wanted.begin(), wanted.end(), [&](const WantedRecord& record) {
            return CentralCopyHeld(*central_, record.table, record.id, record.elements);
        });
    }
    // Ticks (one second of the node's clock each, at most `limit`) until every wanted record arrived; each
    // real-time pass runs every 3 seconds. The messages of the last passes are waited for (at most 10
    // seconds) before the answer.
    bool TickUntilArrived(const std::vector<WantedRecord>& wanted, int limit = 30) {
        return TickUntilSeen([&] { return Arrived(wanted); }, limit);
    }
    // Ticks a second at a time, giving the sides time to send between ticks, until `seen` holds; then
    // waits up to 10 s more for what a loaded machine still carries.
    bool TickUntilSeen(const std::function<bool()>& seen, int limit = 30) {
        for (int tick = 0; tick < limit && !seen(); ++tick) {
            if (!Tick()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return seen();
    }
};

}  // namespace reporting_node_support
