// The interval tables of the statistics kinds the cycle drives from here: the skill groups of the
// peripheral's agent tables (20), its trunk groups (9) and their unshared network trunk groups (14), its
// configured services (21), its
// own (unshared) routes (7) and its per-MRD statistics objects (22). Each closes its objects at the
// interval (or half-hour) boundary, builds their records, keeps them while sending is suspended and hands
// back the kept ones, and takes restored temporary and daily records. Main input thread only.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "reporting/interval/interval_install.h"
#include "reporting/interval/interval_tables.h"
#include "reporting/interval/peripheral_interval.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/statistics_temp_file.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/peripheral/peripheral_wzu_data.h"
#include "statistics/route/route_perform.h"
#include "statistics/route/route_statistics.h"
#include "statistics/route/route_wzu_data.h"
#include "statistics/service/service_statistics_provider.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/skill_group_record.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/trunk_group/trunk_group_bucket.h"
#include "statistics/trunk_group/trunk_group_reporting.h"

namespace {

// Trunk groups, network trunk groups and routes ask `Reported` with this fixed domain, while skill
// groups, services and the peripheral's statistics objects pass the domain they belong to.
constexpr int32_t kVoiceMRD = 1;
// Serves both as the length of the buffer a skill group record is built in and as the shortest
// record accepted back. `ConstructWZUIntervalRecord` gets no length with its buffer, so this value
// must not be smaller than what that method writes.
constexpr size_t kSkillGroupRecordSize = 396;

// The controller's current half hour (packed date-time), the key of the half-hour tables' records.
uint32_t CurrentHalfHour(Peripheral& /*peripheral*/) {
    // Without a control block the -1 becomes 0xFFFFFFFF after the cast, the same value the
    // past-record loops below treat as no time at all. Callers therefore get a key in every case
    // and need no null check of their own.
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return static_cast<uint32_t>(block != nullptr ? block->GetHHDateTime() : -1);
}

// Reads the four bytes at the offset as a signed ID, so that it compares directly with the IDs the
// objects return. There is no bounds check: a caller must first have made sure that the record
// holds at least offset + 4 bytes, which is why the length tests in `Knows` and `Restore` come
// before any call.
int32_t IdAt(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

// The daily record of a temporary write (the second of the interval and daily pair each object writes).
class DailyOfPair {
  public:
    // Only a reference to the callback is kept, so the callback must outlive this object. The
    // `Daily` methods meet this by creating the object on the stack while their own `take`
    // argument is still alive.
    explicit DailyOfPair(const IntervalTable::DailyTake& take) : m_Take(take) {}
    void Record(const uint8_t* record, size_t length, uint32_t dateTime) {
        // The count before the increment decides: calls 0 and 2 are dropped, calls 1 and 3 are
        // passed on. This relies on the writer keeping the order interval record first, daily
        // record second. A fresh object per statistics object starts the count at 0 again, so an
        // odd number of writes by one cannot swap the roles for the next.
        if (m_Written++ % 2 == 1) m_Take(record, length, dateTime);
    }

  private:
    const IntervalTable::DailyTake& m_Take;
    int32_t m_Written = 0;
};

// Poses as the history file that a skill group writes its temporary data to, and forwards the
// daily half to a callback instead of storing anything. This lets `Daily` reuse the group's own
// writing code rather than build the record a second way.
class SkillGroupDaily : public SkillGroupHistoryFile {
  public:
    explicit SkillGroupDaily(const IntervalTable::DailyTake& take) : m_Pair(take) {}
    void WriteDiskIOData(const uint8_t* record, size_t length, int32_t /*tableArgument*/,
                         int32_t dateTime) override {
        m_Pair.Record(record, length, static_cast<uint32_t>(dateTime));
    }
    // The frequency is a constant and the setter below ignores its argument, so nothing the
    // writing code sets can change what it reads back here.
    int32_t GetWriteFrequency() override { return 2; }
    void SetWriteFrequency(int32_t /*frequency*/) override {}

  private:
    DailyOfPair m_Pair;
};

// The same adapter as `SkillGroupDaily`, for the statistics objects that write through the
// `StatisticsTempFile` interface. `PeripheralTable` uses it.
class StatisticsDaily : public StatisticsTempFile {
  public:
    explicit StatisticsDaily(const IntervalTable::DailyTake& take) : m_Pair(take) {}
    void WriteRecord(const uint8_t* record, size_t length, int32_t dateTime) override {
        m_Pair.Record(record, length, static_cast<uint32_t>(dateTime));
    }
    // Fixed for the same reason as the write frequency above: a mode set during the write is
    // dropped, and 2 is returned each time.
    int32_t GetWriteMode() override { return 2; }
    void SetWriteMode(int32_t /*mode*/) override {}

  private:
    DailyOfPair m_Pair;
};

// Skill groups follow the configurable interval, so the close uses the interval index, its
// date-time and its length in minutes. The trunk group and route tables take the half-hour fields
// of the same `IntervalClose` instead; mixing the two sets would put data under the wrong period.
class SkillGroupTable : public IntervalTable {
  public:
    void Close(Peripheral& peripheral, const IntervalClose& close) override {
        for (AgentGroupPerform* group : Groups(peripheral)) {
            group->SelectNextHHBucket(close.intervalIndex, close.localIntervalIndex,
                                      static_cast<int32_t>(close.intervalDateTime), close.minutes);
        }
    }
    // Builds one record per group that has data. A record is handed to `Take` even when it is not
    // reported, with the flag telling the two cases apart, so the receiver sees every record built
    // here.
    void Send(Peripheral& peripheral, IntervalTableSend& send) override {
        for (AgentGroupPerform* group : Groups(peripheral)) {
            SkillGroupWZUData* data = group->GetSkillGroupWZUData();
            // A group without data is passed over entirely: nothing is kept, its update time stays
            // as it was and no record is taken.
            if (data == nullptr) continue;
            uint8_t record[kSkillGroupRecordSize] = {};
            group->ConstructWZUIntervalRecord(*data, record, send.Minutes(), send.LocalHalfHour());
            // Here the data is kept after the record is built. Services, routes and the peripheral
            // must do it the other way round, because building their records restarts some of
            // their values.
            if (send.Suspended()) group->SaveHHData(static_cast<int32_t>(send.DateTime()));
            const bool reported = send.Reported(group->GetMRDomainID());
            // The stamp moves only for a reported record, so the last update time of an unreported
            // group keeps its earlier value.
            if (reported) group->SetLastHHUpdateTime(static_cast<int32_t>(send.DateTime()));
            // The record is a local buffer that ends with this loop pass, so `Take` has to be done
            // with the bytes, or have copied them, by the time it returns. The same holds for the
            // other tables.
            send.Take(record, sizeof record, reported);
        }
    }
    void SendPast(Peripheral& peripheral, IntervalPastSend& send) override {
        for (AgentGroupPerform* group : Groups(peripheral)) {
            // Hands back the kept intervals of one group that lie strictly before the limit. The
            // value -1 means that none is left; as unsigned it would be 0xFFFFFFFF, the mark that
            // the tables with unsigned times test for. The time is read again after each release,
            // which is what moves the loop on.
            for (int32_t dateTime = group->GetPastHHDateTime();
                 dateTime != -1 && static_cast<uint32_t>(dateTime) < send.Before();
                 dateTime = group->GetPastHHDateTime()) {
                SkillGroupWZUData* data = group->GetPastHHData();
                // Leaves this group only and goes on with the next one. Using `continue` here
                // would read the same time again without having released anything, and the loop
                // would not end.
                if (data == nullptr) break;
                uint8_t record[kSkillGroupRecordSize] = {};
                group->ConstructWZUIntervalRecord(*data, record, send.Minutes(), 0);
                // The release comes after the record is built, since `data` points to what the
                // group still holds, and before `Take`, which needs only the local copy and the
                // time saved in `dateTime`.
                group->ReleasePastHHData();
                send.Take(static_cast<uint32_t>(dateTime), record, sizeof record,
                          send.Reported(group->GetMRDomainID()));
            }
        }
    }
    bool Knows(Peripheral& peripheral, const uint8_t* record, size_t length) override {
        // The length is tested first and the `&&` stops there, so a short record is answered with
        // false without its ID being read.
        return length >= kSkillGroupRecordSize &&
               PeripheralAgents::Of(peripheral)
                       .FindAgentGroupPerformBySkillTargetID(
                           IdAt(record, skill_group_record::kSkillTargetID)) != nullptr;
    }
    // Finds the group by the ID inside the record and gives it the data as either its daily or its
    // temporary values. False means that nothing was changed, because the record was too short or
    // its group is not among this peripheral's agents.
    bool Restore(Peripheral& peripheral, uint32_t dateTime, const uint8_t* record, size_t length,
                 bool daily) override {
        if (length < kSkillGroupRecordSize) return false;
        AgentGroupPerform* group =
            PeripheralAgents::Of(peripheral)
                .FindAgentGroupPerformBySkillTargetID(IdAt(record, skill_group_record::kSkillTargetID));
        if (group == nullptr) return false;
        if (daily) {
            group->RestoreDailyData(static_cast<int32_t>(dateTime), record);
        } else {
            group->RestoreTempData(static_cast<int32_t>(dateTime), record);
        }
        return true;
    }

    void Daily(Peripheral& peripheral, const DailyTake& take) override {
        SkillGroupPeripheral& tables = GetSkillGroupPeripheral();
        for (AgentGroupPerform* group : Groups(peripheral)) {
            // A new adapter for each group, so that its count of written records starts at 0 and
            // the second write is again the daily one.
            SkillGroupDaily file(take);
            group->WriteTempData(file, 0, tables.GetPeriphHalfHour(peripheral),
                                 tables.GetCurHistIntervalTime(peripheral));
        }
    }

  private:
    // The list is asked for on each call and not stored in the table, so the table holds no group
    // pointers between two calls.
    static std::vector<AgentGroupPerform*> Groups(Peripheral& peripheral) {
        return PeripheralAgents::Of(peripheral).ListAgentGroupPerforms();
    }
};

// The current half-hour record of each (network) trunk group of the voice domain, kept while sending is
// suspended; a reported record stamps its group.
template <typename Groups>
void SendHalfHourRecords(const Groups& groups, IntervalTableSend& send) {
    // Works for both kinds of group because they offer methods of the same names; a further type
    // used here needs `Current`, `ConstructWZUIntervalRecord`, `SaveHHData` and
    // `SetLastHHUpdateTime` as well. Unlike the skill groups, no group is skipped for missing
    // data.
    for (auto* group : groups) {
        uint8_t record[kTrunkGroupRecordSize] = {};
        group->ConstructWZUIntervalRecord(group->Current(), record);
        if (send.Suspended()) group->SaveHHData(send.DateTime());
        const bool reported = send.Reported(kVoiceMRD);
        if (reported) group->SetLastHHUpdateTime(send.DateTime());
        send.Take(record, sizeof record, reported);
    }
}

// Trunk groups are kept by the half hour, so the interval length in minutes plays no part in their
// records. Most of the work is delegated to `trunk_group_reporting`, whose list of statistics is
// walked anew by each method.
class TrunkGroupTable : public IntervalTable {
  public:
    void Close(Peripheral& peripheral, const IntervalClose& close) override {
        // One call closes all trunk groups of the peripheral, and their unshared network trunk
        // groups with them. `NetworkTrunkGroupTable` depends on this and closes nothing itself.
        trunk_group_reporting::SelectNextHHBucket(peripheral, close.hhIndex, close.localHHIndex,
                                                  close.hhDateTime);
    }
    void Send(Peripheral& peripheral, IntervalTableSend& send) override {
        SendHalfHourRecords(trunk_group_reporting::ListStatistics(peripheral), send);
    }
    void AfterSend(Peripheral& peripheral) override {
        // The reset waits until `Send` has built the records, so that these still show the busy
        // time of the period that ended. Resetting earlier would lose it.
        trunk_group_reporting::ResetAllTrunksBusyTime(peripheral);
    }
    void Daily(Peripheral& peripheral, const DailyTake& take) override {
        for (TrunkGroupStatistics* group : trunk_group_reporting::ListStatistics(peripheral)) {
            uint8_t current[kTrunkGroupRecordSize] = {};
            uint8_t daily[kTrunkGroupRecordSize] = {};
            // Both records are built in one call, but only the daily one is wanted here; the
            // current one is filled and dropped. The daily record goes out under the group's own
            // daily time, not under the half hour passed in.
            group->BuildTempRecords(CurrentHalfHour(peripheral), current, daily);
            take(daily, sizeof daily, static_cast<uint32_t>(group->Interval().GetDailyCurrentTime()));
        }
    }
    void SendPast(Peripheral& peripheral, IntervalPastSend& send) override {
        for (TrunkGroupStatistics* group : trunk_group_reporting::ListStatistics(peripheral)) {
            // The limit itself is excluded. With kept times 80, 90 and 100 and a limit of 100, the
            // records of 80 and 90 are taken and the one of 100 stays kept for a later call. If
            // nothing is kept, the time is 0xFFFFFFFF and the loop body does not run.
            for (uint32_t dateTime = group->GetPastRecordTime();
                 dateTime != 0xFFFFFFFFu && dateTime < send.Before(); dateTime = group->GetPastRecordTime()) {
                TrunkGroupWZUData* data = group->GetPastRecordData();
                if (data == nullptr) break;
                uint8_t record[kTrunkGroupRecordSize] = {};
                group->ConstructWZUIntervalRecord(*data, record);
                // Discarding makes the next kept record the one that the loop condition reads.
                // Without it the same record would be sent over and over.
                group->DiscardPastRecord();
                send.Take(dateTime, record, sizeof record, send.Reported(kVoiceMRD));
            }
        }
    }
    bool Knows(Peripheral& peripheral, const uint8_t* record, size_t length) override {
        if (length < kTrunkGroupRecordSize) return false;
        // The trunk group ID is in the first four bytes of the record. The list is searched from
        // the start each time, as is done in `Restore`.
        for (TrunkGroupStatistics* group : trunk_group_reporting::ListStatistics(peripheral))
            if (group->GetTrunkGroupID() == IdAt(record, 0)) return true;
        return false;
    }
    bool Restore(Peripheral& peripheral, uint32_t dateTime, const uint8_t* record, size_t length,
                 bool daily) override {
        if (length < kTrunkGroupRecordSize) return false;
        for (TrunkGroupStatistics* group : trunk_group_reporting::ListStatistics(peripheral)) {
            // The first group with the record's ID takes the data and ends the search. If no group
            // matches, the loop runs out and the caller gets false with nothing restored.
            if (group->GetTrunkGroupID() != IdAt(record, 0)) continue;
            if (daily) {
                group->RestoreDailyData(dateTime, record, length);
            } else {
                group->RestoreTmpData(dateTime, record, length);
            }
            return true;
        }
        return false;
    }
};

// The unshared network trunk groups of the peripheral's trunk groups, each once (their close runs with
// their trunk groups').
class NetworkTrunkGroupTable : public IntervalTable {
  public:
    // Left empty on purpose: a close here as well would move these groups on twice at a single
    // boundary. The table therefore needs the trunk group table to be registered beside it.
    void Close(Peripheral& /*peripheral*/, const IntervalClose& /*close*/) override {}
    void Send(Peripheral& peripheral, IntervalTableSend& send) override {
        SendHalfHourRecords(Groups(peripheral), send);
    }
    // After the records, as the trunk groups: the seconds all trunks were busy start again for the new
    // period (the shared groups' are the KQ-wide half hour's).
    void AfterSend(Peripheral& peripheral) override {
        for (NetworkTrunkGroupPerform* group : Groups(peripheral)) group->ResetAllTrunksBusyToHalf();
    }
    void SendPast(Peripheral& peripheral, IntervalPastSend& send) override {
        for (NetworkTrunkGroupPerform* group : Groups(peripheral)) {
            for (uint32_t dateTime = group->GetPastHHDateTime();
                 dateTime != 0xFFFFFFFFu && dateTime < send.Before(); dateTime = group->GetPastHHDateTime()) {
                NetworkTrunkGroupWZUData* data = group->GetPastHHData();
                if (data == nullptr) break;
                uint8_t record[kTrunkGroupRecordSize] = {};
                group->ConstructWZUIntervalRecord(*data, record);
                // As with the trunk groups, the record is complete before the kept data is given
                // up, and giving it up is what brings the next time forward.
                group->ReleasePastHHData();
                send.Take(dateTime, record, sizeof record, send.Reported(kVoiceMRD));
            }
        }
    }
    bool Knows(Peripheral& peripheral, const uint8_t* record, size_t length) override {
        if (length < kTrunkGroupRecordSize) return false;
        for (NetworkTrunkGroupPerform* group : Groups(peripheral))
            if (group->GetNetworkTrunkGroupID() == IdAt(record, 0)) return true;
        return false;
    }
    bool Restore(Peripheral& peripheral, uint32_t dateTime, const uint8_t* record, size_t length,
                 bool daily) override {
        if (daily || length < kTrunkGroupRecordSize) return false;
        for (NetworkTrunkGroupPerform* group : Groups(peripheral)) {
            if (group->GetNetworkTrunkGroupID() != IdAt(record, 0)) continue;
            group->RestoreTempData(dateTime, record, length);
            return true;
        }
        return false;
    }

    void Daily(Peripheral& peripheral, const DailyTake& take) override {
        for (NetworkTrunkGroupPerform* group : Groups(peripheral)) {
            uint8_t current[kNetworkTrunkGroupRecordSize] = {};
            uint8_t daily[kNetworkTrunkGroupRecordSize] = {};
            // Fills both records as the trunk groups do, and again only the daily one is passed
            // on, under the group's daily time.
            group->BuildTempRecords(CurrentHalfHour(peripheral), current, daily);
            take(daily, sizeof daily, static_cast<uint32_t>(group->Interval().GetDailyCurrentTime()));
        }
    }

  private:
    // Collects the network groups through the trunk groups, in the order in which they first
    // appear. If trunk groups 1 and 2 both lead to network group A and trunk group 3 leads to B,
    // the result is A, B. Without the duplicate test A would be sent twice and have its kept
    // records walked twice.
    static std::vector<NetworkTrunkGroupPerform*> Groups(Peripheral& peripheral) {
        std::vector<NetworkTrunkGroupPerform*> groups;
        for (TrunkGroupStatistics* group : trunk_group_reporting::ListStatistics(peripheral)) {
            NetworkTrunkGroupPerform* network = trunk_group_reporting::UnsharedNetworkGroup(*group);
            // Null means that this trunk group has no unshared network group to contribute, so it
            // adds nothing to the list.
            if (network == nullptr) continue;
            if (std::find(groups.begin(), groups.end(), network) == groups.end()) groups.push_back(network);
        }
        return groups;
    }
};

// The peripheral's configured services (the statistics half of each ServicePerform).
class ServiceTable : public IntervalTable {
  public:
    // Services follow the interval like the skill groups, and the whole peripheral is closed in
    // one call rather than service by service.
    void Close(Peripheral& peripheral, const IntervalClose& close) override {
        service_statistics::CloseIntervals(peripheral, close.intervalIndex, close.localIntervalIndex,
                                           close.intervalDateTime, close.minutes);
    }
    void Send(Peripheral& peripheral, IntervalTableSend& send) override {
        for (ServicePerform* service : service_statistics::ListConfiguredServices(peripheral)) {
            uint8_t record[service_records::kIntervalRecordSize] = {};
            ServiceIntervalData& interval = service_statistics::StatisticsOf(*service)->interval;
            // The test stands before the save and the build, so a service without interval data
            // leaves no kept entry and no record.
            if (interval.GetData() == nullptr) continue;
            // Kept before the record is built: building it starts the longest-call times again.
            if (send.Suspended()) interval.SaveHHData(send.DateTime());
            service_statistics::ConstructIntervalRecord(*service, record, send.Minutes(),
                                                        send.IntervalIndex());
            const bool reported = send.Reported(service->GetMRDomainID());
            if (reported) service->SetLastHHUpdateTime(static_cast<int32_t>(send.DateTime()));
            send.Take(record, sizeof record, reported);
        }
    }
    void SendPast(Peripheral& peripheral, IntervalPastSend& send) override {
        for (ServicePerform* service : service_statistics::ListConfiguredServices(peripheral)) {
            uint8_t record[service_records::kIntervalRecordSize] = {};
            uint32_t dateTime = 0;
            // Finding, building and removing a kept record are one step here, where the other
            // tables spell them out. The call returns false once nothing before the limit is left.
            // The buffer is declared outside the loop and reused, so each `Take` must finish with
            // it before the next record overwrites it.
            while (service_statistics::TakePastIntervalRecord(*service, send.Before(), send.Minutes(), record,
                                                              &dateTime))
                send.Take(dateTime, record, sizeof record, send.Reported(service->GetMRDomainID()));
        }
    }
    void Daily(Peripheral& peripheral, const DailyTake& take) override {
        for (ServicePerform* service : service_statistics::ListConfiguredServices(peripheral)) {
            // Services write through a callback, not a file object, so the pair filter is used
            // directly. The lambda refers to this local object, so the writes have to happen
            // within the `WriteTempData` call.
            DailyOfPair pair(take);
            service_statistics::WriteTempData(
                *service, [&pair](const uint8_t* record, size_t length, uint32_t dateTime) {
                    pair.Record(record, length, dateTime);
                });
        }
    }
    bool Knows(Peripheral& peripheral, const uint8_t* record, size_t length) override {
        // The service ID is at offset 12, in bytes 12 to 15, and not at the start as for trunk
        // groups and routes. `Restore` must read the same place, or it would refuse records
        // accepted here.
        return length >= service_records::kIntervalRecordSize &&
               service_statistics::FindConfiguredService(peripheral, IdAt(record, 12)) != nullptr;
    }
    bool Restore(Peripheral& peripheral, uint32_t dateTime, const uint8_t* record, size_t length,
                 bool daily) override {
        if (length < service_records::kIntervalRecordSize) return false;
        ServicePerform* service = service_statistics::FindConfiguredService(peripheral, IdAt(record, 12));
        ServiceStatistics* statistics =
            service != nullptr ? service_statistics::StatisticsOf(*service) : nullptr;
        // Covers two cases at once: no configured service has this ID, or the service has no
        // statistics half. Either way false is returned before anything is written.
        if (statistics == nullptr) return false;
        if (daily) {
            statistics->interval.RestoreDailyData(dateTime, record, length);
        } else {
            statistics->interval.RestoreTmpData(dateTime, record, length);
        }
        return true;
    }
};

// Routes are kept by the half hour and reported under the voice domain. They build and remove
// their records themselves, so this table handles only buffers and times and never the data behind
// them.
class RouteTable : public IntervalTable {
  public:
    void Close(Peripheral& peripheral, const IntervalClose& close) override {
        for (RoutePerform* route : route_statistics::PeripheralRoutes(peripheral))
            route->SelectNextHHBucket(close.hhIndex, close.localHHIndex, close.hhDateTime);
    }
    void Send(Peripheral& peripheral, IntervalTableSend& send) override {
        for (RoutePerform* route : route_statistics::PeripheralRoutes(peripheral)) {
            uint8_t record[RouteWZUData::kIntervalRecordSize] = {};
            // Kept before the record is built: building it starts the half hour's longest waits again.
            if (send.Suspended()) route->SaveHHData(send.DateTime());
            route->ConstructWZUIntervalRecord(record);
            const bool reported = send.Reported(kVoiceMRD);
            if (reported) route->SetLastHHUpdateTime(send.DateTime());
            send.Take(record, sizeof record, reported);
        }
    }
    void SendPast(Peripheral& peripheral, IntervalPastSend& send) override {
        for (RoutePerform* route : route_statistics::PeripheralRoutes(peripheral)) {
            for (uint32_t dateTime = route->GetPastHHDateTime();
                 dateTime != 0xFFFFFFFFu && dateTime < send.Before(); dateTime = route->GetPastHHDateTime()) {
                uint8_t record[RouteWZUData::kIntervalRecordSize] = {};
                // Builds the record and takes it out of the kept ones in one step, so no separate
                // release follows. On failure the loop must stop, since the time it reads next
                // might not have changed.
                if (!route->TakePastHHRecord(record)) break;
                send.Take(dateTime, record, sizeof record, send.Reported(kVoiceMRD));
            }
        }
    }
    void Daily(Peripheral& peripheral, const DailyTake& take) override {
        for (RoutePerform* route : route_statistics::PeripheralRoutes(peripheral)) {
            uint8_t record[RouteWZUData::kIntervalRecordSize] = {};
            uint32_t dateTime = 0;
            // A route builds its daily record alone, so no pair filter is needed. When it returns
            // false there is no daily record and nothing is taken for this route.
            if (route->BuildDailyRecord(record, &dateTime)) take(record, sizeof record, dateTime);
        }
    }
    bool Knows(Peripheral& peripheral, const uint8_t* record, size_t length) override {
        if (length < RouteWZUData::kIntervalRecordSize) return false;
        for (RoutePerform* route : route_statistics::PeripheralRoutes(peripheral))
            if (route->RouteID() == IdAt(record, 0)) return true;
        return false;
    }
    bool Restore(Peripheral& peripheral, uint32_t dateTime, const uint8_t* record, size_t length,
                 bool daily) override {
        if (length < RouteWZUData::kIntervalRecordSize) return false;
        for (RoutePerform* route : route_statistics::PeripheralRoutes(peripheral)) {
            if (route->RouteID() != IdAt(record, 0)) continue;
            // The route's restore methods get no length, so the length test at the top is the only
            // protection against reading past the end of a short record.
            if (daily) {
                route->RestoreDailyData(dateTime, record);
            } else {
                route->RestoreTmpData(dateTime, record);
            }
            return true;
        }
        return false;
    }
};

// The peripheral has one statistics object per media routing domain, so each step here may produce
// several records, told apart by the domain ID they carry. They follow the interval, not the half
// hour.
class PeripheralTable : public IntervalTable {
  public:
    void Close(Peripheral& peripheral, const IntervalClose& close) override {
        PeripheralPerform::IntervalTimes times;
        // Besides the index and the date-time, this close also needs the base interval's time and
        // the current time, which none of the other tables pass on.
        times.baseIntervalTime = close.baseIntervalTime;
        times.now = close.now;
        peripheral_statistics::CloseIntervals(peripheral, close.intervalIndex, close.localIntervalIndex,
                                              close.intervalDateTime, close.minutes, times);
    }
    void Send(Peripheral& peripheral, IntervalTableSend& send) override {
        // Kept before the records are built: building them starts the interval's samples again.
        if (send.Suspended())
            for (PeripheralPerform* perform : peripheral_statistics::PerMRDPerforms(peripheral))
                perform->SaveHHData(send.DateTime());
        // A single call builds the records of all domains, so the loop above has to save every
        // object first; saving inside the callback would come too late. Reporting is decided for
        // each domain, so of two records in one pass, one may be reported and stamped while the
        // other is only taken.
        peripheral_statistics::BuildIntervalRecords(
            peripheral, send.Minutes(), send.LocalHalfHour(),
            [&](PeripheralPerform& perform, const uint8_t* record, size_t length) {
                const bool reported = send.Reported(perform.GetMRDomainID());
                if (reported) perform.SetLastHHUpdateTime(send.DateTime());
                send.Take(record, length, reported);
            });
    }
    void SendPast(Peripheral& peripheral, IntervalPastSend& send) override {
        for (PeripheralPerform* perform : peripheral_statistics::PerMRDPerforms(peripheral)) {
            for (uint32_t dateTime = perform->interval.GetPastRecordTime();
                 dateTime != 0xFFFFFFFFu && dateTime < send.Before();
                 dateTime = perform->interval.GetPastRecordTime()) {
                // The kept data belongs to the object's interval part, while the record is built
                // by the object itself. The order is the same as elsewhere: build, discard, then
                // take.
                PeripheralWZUData* data = perform->interval.GetPastRecordData();
                if (data == nullptr) break;
                uint8_t record[peripheral_records::kIntervalRecordSize] = {};
                perform->ConstructWZUIntervalRecord(*data, record, send.Minutes(), 0, false);
                perform->interval.DiscardPastRecord();
                send.Take(dateTime, record, sizeof record, send.Reported(perform->GetMRDomainID()));
            }
        }
    }
    void Daily(Peripheral& peripheral, const DailyTake& take) override {
        SkillGroupPeripheral& tables = GetSkillGroupPeripheral();
        const int32_t minutes = tables.GetCurHistIntervalTime(peripheral);
        PeripheralPerform::TempTimes times;
        // The temporary record needs the start of the interval in progress, which comes from the
        // peripheral's interval state and is the same for all its domains, so it is set once
        // before the loop.
        times.intervalDateTime = PeripheralInterval::Of(peripheral).m_IntervalDateTime;
        for (PeripheralPerform* perform : peripheral_statistics::PerMRDPerforms(peripheral)) {
            // One adapter per domain, for the same reason as for the skill groups: the pair count
            // must begin at 0 for each object.
            StatisticsDaily file(take);
            perform->WriteTempFile(file, 1, tables.GetPeriphHalfHour(peripheral), minutes, times);
        }
    }
    bool Knows(Peripheral& peripheral, const uint8_t* record, size_t length) override {
        // A record belongs to this peripheral if it has a statistics object for the domain ID in
        // the record. A domain without one gives false, and `Restore` refuses the record by the
        // same test.
        return length >= peripheral_records::kIntervalRecordSize &&
               peripheral_statistics::PerformOf(peripheral, IdAt(record, peripheral_records::kMRDomainID),
                                                false) != nullptr;
    }
    bool Restore(Peripheral& peripheral, uint32_t dateTime, const uint8_t* record, size_t length,
                 bool daily) override {
        if (length < peripheral_records::kIntervalRecordSize) return false;
        PeripheralPerform* perform = peripheral_statistics::PerformOf(
            peripheral, IdAt(record, peripheral_records::kMRDomainID), false);
        if (perform == nullptr) return false;
        // The records' active times are taken only when the temporary files were recovered with the
        // routes' (at the peripheral's creation), not after its inactive time-out.
        const bool activeTimes = PeripheralInterval::Of(peripheral).m_TempDataWithRoutes != 0;
        if (daily) {
            perform->RestoreDailyData(dateTime, record, length, activeTimes);
        } else {
            perform->RestoreTmpData(dateTime, record, length, activeTimes);
        }
        return true;
    }
};

}  // namespace

void RegisterStatisticsIntervalTables() {
    // The tables are static because the registry is given their addresses, which must stay valid
    // after this function returns. They hold no data of their own, so one instance of each serves
    // all peripherals, with the peripheral passed in on each call.
    static SkillGroupTable skillGroups;
    static TrunkGroupTable trunkGroups;
    static NetworkTrunkGroupTable networkTrunkGroups;
    static ServiceTable services;
    static RouteTable routes;
    static PeripheralTable peripheralTable;
    IntervalTables& tables = GetIntervalTables();
    // The key has to agree with the period its table uses in `Close`: skill groups, services and
    // the peripheral are registered as interval tables, the two kinds of trunk group and the
    // routes as half-hour tables.
    tables.Register(interval_tables::kSkillGroupInterval, &skillGroups);
    tables.Register(interval_tables::kTrunkGroupHalfHour, &trunkGroups);
    tables.Register(interval_tables::kNetworkTrunkGroupHalfHour, &networkTrunkGroups);
    tables.Register(interval_tables::kServiceInterval, &services);
    tables.Register(interval_tables::kRouteHalfHour, &routes);
    tables.Register(interval_tables::kPeripheralInterval, &peripheralTable);
}
