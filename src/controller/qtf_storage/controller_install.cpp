#include "controller/qtf_storage/controller_install.h"

#include "controller/global_object.h"
#include "controller/metering/message_metering.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/perf_counters/shared_counter_table.h"
#include "controller/perf_counters/xrb_counter_export.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "controller/qtf_storage/qtf_persistent_storage.h"
#include "controller/qvo_timer.h"
#include "controller/seams/message_metering_seam.h"
#include "transport/xrb/xrb_perf.h"
#include "transport/xrb/xrb_perf_counters.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

void InstallController(bool tvlForm) {
    static MessageMeteringProvider messageMetering;
    SetMessageMeteringService(&messageMetering);
    // The interface's own behaviour is the programs' provider: installed, so the start-up check covers it.
    static DeviceTargetAbortSender deviceTargetAborts;
    SetDeviceTargetAbortSender(&deviceTargetAborts);
    // The control block's pre-routed call pool.
    InstallPreRoutedCallPool();
    if (!tvlForm) {
        SetPreRoutedCallTVLFields(false);
        GlobalObject::SetTVLForm(false);
        qtf_storage::SetTVLFlavour(false);
    }
    // The counter facility of the process (never destroyed: a thread may still count while the process
    // ends; its segments go with the process's shared memory on the exit path).
    SetPerfCounterFacility(new SharedCounterTable());
    // The XRB client's counters go to that facility; its monitor follows EnablePerformanceMonitor.
    XrbSetCounterExport(new XrbCounterExportOverFacility());
    XrbSetPerfMonitor(new XrbLibPerfMon());
    if (!tvlForm) {
        QVOTimer::UseTDMNumbering(true);
        QVOPerfCounters::SetHighestKind(QVO_WORK_READY_AGENTS);
    }
}
