// The KQ-wide routes as the KQ-wide real-time and half-hour cycles and the missing half-hour records reach
// them: the configured routes of the control block's route table, each with its real-time record
// (ROUTE_TABLE, table 6) and its half-hour data (ROUTE_HALF_HOUR_TABLE, table 7, 118-byte records). One
// provider: the route statistics. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"
#include "statistics/perf/statistics_temp_file.h"

class QVOCtrlBlock;
class WZUMsg;

inline constexpr int32_t kRouteHalfHourTable = 7;
inline constexpr size_t kRouteRecordSize = 118;

// One configured route of the KQ.
class KQRoute {
  public:
    virtual ~KQRoute() = default;
    virtual int32_t RouteID() const = 0;
    // Used by more than one peripheral: reported by the KQ (else by its peripheral).
    virtual bool IsShared() const = 0;
    // Advances to the half hour of local index hhIndex (dayIndex within the router's day) at dateTime; the
    // interval data keep the closing half hour's values.
    virtual void SelectNextHHBucket(int32_t hhIndex, int32_t dayIndex, uint32_t dateTime) = 0;
    // The record of the closing half hour (kRouteRecordSize bytes, the route id first).
    virtual void ConstructWZUIntervalRecord(uint8_t* record) = 0;
    // Keeps the closing half hour's data for a late sending (a restore runs).
    virtual void SaveHHData(uint32_t dateTime) = 0;
    virtual void SetLastHHUpdateTime(uint32_t dateTime) = 0;
    // The oldest kept half hour (0xFFFFFFFF none) and its record, released once taken (false: none).
    virtual uint32_t GetPastHHDateTime() = 0;
    virtual bool TakePastHHRecord(uint8_t* record) = 0;
    // The record of the daily values and their daily current time; false when the route has none yet.
    virtual bool BuildDailyRecord(uint8_t* /*record*/, uint32_t* /*dailyCurrentTime*/) { return false; }

    // The KQ-wide real-time cycle of a shared route: its real-time record (PD 24 delta, 25 full) into table
    // 6 of the message (returns the elements written), then the advance of its ring.
    virtual int32_t ConstructWZUDelta(WZUMsg& /*message*/, int32_t /*messageType*/, bool /*serviceActive*/) {
        return 0;
    }
    virtual int32_t SelectNextBucket() { return 0; }
    // The route's temporary records (current half hour, then daily) for the KQ's route temp file;
    // halfHourDateTime: the controller's current half hour.
    virtual int32_t WriteTempFile(StatisticsTempFile& /*file*/, uint32_t /*halfHourDateTime*/) { return 0; }
    // The interval values of the route's temp record (kRouteRecordSize bytes) read back for the half hour
    // dateTime: they become its restore data.
    virtual void RestoreTmpData(uint32_t /*dateTime*/, const uint8_t* /*record*/) {}
};

class KQRoutes {
  public:
    virtual ~KQRoutes() = default;
    // The configured routes, in table order.
    virtual std::vector<KQRoute*> ConfiguredRoutes(QVOCtrlBlock& /*block*/) { return {}; }
};
// The programs install the route statistics' provider (InstallRouteStatistics: the configured
// RoutePerform objects of the control block's route table); the default knows no routes (tests install
// doubles).
QVO_SEAM(KQRoutes)

// The configured routes that are shared.
std::vector<KQRoute*> SharedKQRoutes(QVOCtrlBlock& block);
