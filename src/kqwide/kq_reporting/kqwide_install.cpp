#include "kqwide/kq_reporting/kqwide_install.h"

#include <cstdint>
#include <functional>
#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "kqwide/kq_reporting/kq_half_hour_statistics.h"
#include "kqwide/registry/qvo_registry.h"
#include "kqwide/registry/registry_values.h"
#include "kqwide/router_time/router_midnight.h"
#include "kqwide/timers/qvo_timer_handlers.h"
#include "model/peripheral/qtf_link/process_qtf_blocks.h"
#include "statistics/perf/daily_data_calendar.h"

namespace {

// The statistics managers' daily data follow the router midnight of the control block.
class RouterTimeCalendar : public DailyDataCalendar {
  public:
    uint32_t RouterMidnightDateTime() override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? GetRouterMidnightDateTime(*block) : kNone;
    }
    bool IsRouterMidnightInterval(uint32_t dosDateTime) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr && ::IsRouterMidnightInterval(*block, dosDateTime);
    }
    int32_t MergeDailyDataRange(uint32_t* start, uint32_t* end, uint32_t a, uint32_t b) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? ::MergeDailyDataRange(*block, start, end, a, b) : 0;
    }
    int32_t ExtendDailyDataStart(uint32_t* start, uint32_t* end, uint32_t a, uint32_t b) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? ::ExtendDailyDataStart(*block, start, end, a, b) : 0;
    }
    int32_t CompareDateTime(uint32_t a, uint32_t b) override { return ::CompareDateTime(a, b); }
    std::string FormatDateTime(uint32_t dosDateTime) override { return FormatDOSDateTime(dosDateTime); }
};

}  // namespace

void InstallKQWideJobs(bool tvlForm) {
    // The per-QTF registry values land in the process's QTF blocks, built before the values are read.
    registry_values::SetQtfBlocks(&ProcessQtfBlocks(), std::function<void()>(&BuildProcessQtfBlocks));
    qvo_timers::InstallAgentDataSyncTimer();
    // The registry's DateTimeForHistoricalDataRecovery is read and acted on by the router-time code.
    InstallHistoricalDataRecovery();
    static RouterTimeCalendar routerTimeCalendar;
    SetDailyDataCalendar(&routerTimeCalendar);
    // The KQ-wide half-hour change of the statistics (shared network trunk groups, half-hour records).
    InstallKQHalfHourStatistics();
    if (!tvlForm) QVORegistry::SetTDMFlavour(true);
}
