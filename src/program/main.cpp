// Program entry of qvo-tvl and qvo-tdm (QVO_FLAVOUR_TVL / QVO_FLAVOUR_TDM): the command line is the
// QVOMain command, run by the interpreter, which afterwards reads console commands until quit or the
// end of input.
#include <cstdio>
#include <string>
#include <vector>

#include "config/attributes/attribute.h"
#include "config/config_tables.h"
#include "config/config_tables_flavour.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/model_objects/dialed_number_changes.h"
#include "config/objects/central_table_handlers.h"
#include "config/objects/peripheral_table_rows.h"
#include "config/statistics_tables.h"
#include "controller/controller_timer.h"
#include "controller/controller_timer_services.h"
#include "controller/global_information.h"
#include "controller/metering/message_metering.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/perf_counters/shared_counter_table.h"
#include "controller/perf_counters/xrb_counter_export.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "controller/process/controller_intake.h"
#include "controller/process/node_manager.h"
#include "controller/process/qvo_main.h"
#include "controller/qtf_storage/qtf_persistent_storage.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/cti_time_notification.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/history_files.h"
#include "controller/seams/peripheral_timer_notification.h"
#include "controller/seams/qtf_control_blocks.h"
#include "controller/time/time_helpers.h"
#include "cti/cti_agent_event_provider.h"
#include "cti/cti_block_targets.h"
#include "cti/cti_call_events.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_dispatcher.h"
#include "cti/cti_route_events.h"
#include "cti/cti_statistics_services.h"
#include "events/agent_line_calls.h"
#include "events/agent_private_events.h"
#include "events/csta_call_handlers.h"
#include "events/csta_call_handlers_seams.h"
#include "events/csta_conferenced.h"
#include "events/cti_relay/call_cleared_simulation.h"
#include "foundation/command/reader.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_exit.h"
#include "intake/cnfg_relay_intake.h"
#include "intake/csta_event_intake.h"
#include "intake/cti_message_intake.h"
#include "intake/kq_statistics_intake.h"
#include "intake/pd_message_intake.h"
#include "intake/qtf_message_intake.h"
#include "intake/qvo_input.h"
#include "intake/services/qtf_intake.h"
#include "intake/services/reporting_intake.h"
#include "intake/services/statistics_intake.h"
#include "intake/vxrt_message_intake.h"
#include "kqwide/call_source/agent_extension_calls.h"
#include "kqwide/call_source/call_source_calls.h"
#include "kqwide/call_source/call_source_matching.h"
#include "kqwide/call_source/routing_client_peripherals.h"
#include "kqwide/ivr_link/call_manager_install.h"
#include "kqwide/ivr_link/call_source_providers.h"
#include "kqwide/ivr_link/ivr_trunks.h"
#include "kqwide/ivr_link/qtf_vxrt_relay.h"
#include "kqwide/ivr_link/relay_install.h"
#include "kqwide/ivr_link/routing_client_trunks.h"
#include "kqwide/ivr_link/simplified_vru_download.h"
#include "kqwide/ivr_link/vru_component_links.h"
#include "kqwide/kq_statistics/kq_half_hour_statistics.h"
#include "kqwide/qex_registration/qex_registration.h"
#include "kqwide/registry/disk_writer_restart.h"
#include "kqwide/registry/missing_data_recovery.h"
#include "kqwide/registry/qvo_registry.h"
#include "kqwide/registry/registry_values.h"
#include "kqwide/route_interface/route_interface_install.h"
#include "kqwide/router_time/kq_half_hour.h"
#include "kqwide/router_time/router_midnight.h"
#include "kqwide/timers/controller_timer_handlers.h"
#include "kqwide/timers/kq_timers.h"
#include "kqwide/timers/qex_service_registration.h"
#include "messages/central/ecc/private_data_ecc_tracer.h"
#include "messages/peripheral/kvq/kvq_send_flavour.h"
#include "model/agent/media_login.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_state_changes.h"
#include "model/agent/seams/agent_state_records.h"
#include "model/agent/seams/agent_tasks.h"
#include "model/agent/seams/agent_zelvo_updates.h"
#include "model/agent/state/agent_completion.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/call/active/active_calls.h"
#include "model/call/call_model.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_vru.h"
#include "model/call/targets/after_connection_targets.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/termination_services.h"
#include "model/call_agents/call_agents_provider.h"
#include "model/device_target_agents/device_target_agents.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/multichannel_monitors.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/device_target/pre_routed_call_peripherals.h"
#include "model/peripheral/download_kinds/controller_table_kinds.h"
#include "model/peripheral/download_kinds/network_trunk_group_lookup.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/qtf_link/qtf_recorded_handles.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/qtf_link/qtf_storage_requests.h"
#include "model/peripheral/services/peripheral_agent_services.h"
#include "model/peripheral/services/peripheral_cti_services.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "model/peripheral/services/peripheral_maintenance_services.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral/services/peripheral_trunk_services.h"
#include "model/peripheral/services/skill_group_table_rows.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/table_config/table_rows.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/peripheral_agents/agent_line_call.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/peripheral_agents/terminal_config_broadcast.h"
#include "model/peripheral_time/peripheral_time_notification.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk_calls.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/kvq_session_configuration.h"
#include "operations/app_paths/peripheral_agent_link.h"
#include "operations/app_paths/peripheral_link.h"
#include "operations/diagnostics/crash_reporter.h"
#include "operations/kq_link/cti_link.h"
#include "operations/kq_link/link_providers.h"
#include "operations/kq_link/peripheral_maintenance_messages.h"
#include "operations/kq_link/peripheral_routing_link.h"
#include "operations/kq_link/peripheral_status_link.h"
#include "operations/kq_link/process_exit.h"
#include "operations/pd_service/pd_service.h"
#include "platform/memory/heap.h"
#include "platform/stop_signal.h"
#include "reporting/realtime/real_time_cycle.h"
#include "reporting/streams/record_stream_providers.h"
#include "routing/application_routes.h"
#include "routing/peripheral_routing.h"
#include "routing/routing_call_services.h"
#include "routing/simplified_vru_rc_seam.h"
#include "statistics/kqwide/kq_half_hour_records.h"
#include "statistics/kqwide/kq_routes.h"
#include "statistics/perf/daily_data_calendar.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/route/route_statistics.h"
#include "statistics/skill_group/agent_membership_statistics.h"
#include "statistics/skill_group/peripheral_skill_group_tables.h"
#include "statistics/skill_group/skill_group_call_queue.h"
#include "statistics/skill_group/skill_group_call_statistics.h"
#include "statistics/skill_group/skill_group_configuration.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/trunk_group/trunk_group_providers.h"
#include "transport/xrb/xrb_client.h"
#include "zelvo/wuj/wuj_relay.h"

namespace {

// A command line that failed to parse or validate ends the process with this code (help ends with 0).
constexpr int kCommandLineErrorExitCode = 2;

// SIGTERM or SIGINT (a service manager's stop, Ctrl-C): the process stops as after a node-manager
// shutdown and ends through its exit path (exit handlers, XRB client stopped, log files closed).
void StopOnSignal(int signalNumber) {
    LNQTraceMessage("%s received: the process stops.", platform::StopSignalName(signalNumber));
    RunProcessServicesStop();
    GetDiskWriter().StopDiskWriter();
    LNQExitProcess(kLnqExitCodeXrbStopped);
}

// The command line's command, named in its usage as the program it is.
class ProgramMain : public QVOMain {
  public:
    using QVOMain::QVOMain;
#ifdef QVO_FLAVOUR_TDM
    const char* Name() override {
        return "qvo-tdm";
    }
#else
    const char* Name() override {
        return "qvo-tvl";
    }
#endif
};

// A call whose IVR context was handed over ends its VXRT dialogue in the controller's dialogue-id list.
class ControllerVXRTDialogues : public VXRTDialogues {
  public:
    void DeleteDialogID(int32_t dialogID) override {
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
            ::DeleteDialogID(*block, dialogID);
    }
};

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
// The seams whose provider is built into the programs: each must be installed before the command runs.
// A seam of a subsystem still to come says so where it is declared and is not listed here; the intake
// installs ControllerTimerServices itself as it starts.
std::vector<BuiltProvider> BuiltProviders() {
    return {
        QVO_BUILT_PROVIDER(CtiLink),
        QVO_BUILT_PROVIDER(CallEnding),
        QVO_BUILT_PROVIDER(IVRCallManagers),
        QVO_BUILT_PROVIDER(SimplifiedVRURCConfiguration),
        QVO_BUILT_PROVIDER(PeripheralTrunkServices),
        QVO_BUILT_PROVIDER(IVRCallPorts),
        QVO_BUILT_PROVIDER(VRUComponents),
        QVO_BUILT_PROVIDER(ApplicationRoutes),
        QVO_BUILT_PROVIDER(CtiRouteInterface),
        QVO_BUILT_PROVIDER(CallCtiNotices),
        QVO_BUILT_PROVIDER(TerminationNotices),
        QVO_BUILT_PROVIDER(VXRTDialogues),
        QVO_BUILT_PROVIDER(CtiControllerServices),
        QVO_BUILT_PROVIDER(QtfLinkEnvironment),
        QVO_BUILT_PROVIDER(PeripheralMaintenanceServices),
        QVO_BUILT_PROVIDER(CtiConfigTargets),
        QVO_BUILT_PROVIDER(CTITimeNotification),
        QVO_BUILT_PROVIDER(PeripheralTrunkTables),
        QVO_BUILT_PROVIDER(PeripheralTablesOwner),
        QVO_BUILT_PROVIDER(PeripheralDataService),
        QVO_BUILT_PROVIDER(PeripheralLink),
        QVO_BUILT_PROVIDER(PeripheralMaintenanceMessages),
        QVO_BUILT_PROVIDER(NetworkTrunkGroupLookup),
        QVO_BUILT_PROVIDER(PeripheralConfigTarget),
        QVO_BUILT_PROVIDER(PeripheralTableRows),
        QVO_BUILT_PROVIDER(DialedNumberChanges),
        QVO_BUILT_PROVIDER(PeripheralTimerNotification),
        QVO_BUILT_PROVIDER(QexServiceRegistration),
        QVO_BUILT_PROVIDER(MissingDataRecovery),
        QVO_BUILT_PROVIDER(ControllerIntake),
        QVO_BUILT_PROVIDER(QtfControlBlocks),
        QVO_BUILT_PROVIDER(QtfIntake),
        QVO_BUILT_PROVIDER(MessageMeteringService),
        QVO_BUILT_PROVIDER(CnfgRelay),
        QVO_BUILT_PROVIDER(AgentGroupStatistics),
        QVO_BUILT_PROVIDER(AgentStateMachine),
        QVO_BUILT_PROVIDER(CTIAgentEventBuffer),
        QVO_BUILT_PROVIDER(StatisticsIntake),
        QVO_BUILT_PROVIDER(KQStatisticsOutput),
        QVO_BUILT_PROVIDER(HistoryFiles),
        QVO_BUILT_PROVIDER(DiskWriter),
        QVO_BUILT_PROVIDER(DiskWriterRestart),
        QVO_BUILT_PROVIDER(KQHalfHourReporting),
        QVO_BUILT_PROVIDER(KQTimers),
        QVO_BUILT_PROVIDER(CtiStatisticsServices),
        QVO_BUILT_PROVIDER(ActiveCallTable),
        QVO_BUILT_PROVIDER(DeviceTargetAbortSender),
        QVO_BUILT_PROVIDER(PeripheralOutput),
        QVO_BUILT_PROVIDER(ProcessExit),
        QVO_BUILT_PROVIDER(PeripheralRoutingServices),
        QVO_BUILT_PROVIDER(PeripheralRoutingLink),
        QVO_BUILT_PROVIDER(PeripheralAgentTables),
        QVO_BUILT_PROVIDER(AgentStateRecords),
        QVO_BUILT_PROVIDER(AgentZelvoUpdates),
        QVO_BUILT_PROVIDER(AgentStateSync),
        QVO_BUILT_PROVIDER(PendingMediaLogins),
        QVO_BUILT_PROVIDER(PeripheralAgentServices),
        QVO_BUILT_PROVIDER(CallAgents),
        QVO_BUILT_PROVIDER(AgentCalls),
        QVO_BUILT_PROVIDER(TerminalConfigBroadcast),
        QVO_BUILT_PROVIDER(CallClearedEvents),
        QVO_BUILT_PROVIDER(SkillGroupPeripheral),
        QVO_BUILT_PROVIDER(AgentLineCalls),
        QVO_BUILT_PROVIDER(TerminationAgents),
        QVO_BUILT_PROVIDER(AgentCompletionCalls),
        QVO_BUILT_PROVIDER(StatisticsTables),
        QVO_BUILT_PROVIDER(PeripheralCtiServices),
        QVO_BUILT_PROVIDER(TrunkCalls),
        QVO_BUILT_PROVIDER(CallStatistics),
        QVO_BUILT_PROVIDER(SkillGroupCallQueue),
        QVO_BUILT_PROVIDER(TerminationTargets),
        QVO_BUILT_PROVIDER(AgentPeripheralSettings),
        QVO_BUILT_PROVIDER(RoutingClientPeripherals),
        QVO_BUILT_PROVIDER(CallSourceCalls),
        QVO_BUILT_PROVIDER(AgentExtensionCalls),
        QVO_BUILT_PROVIDER(PeripheralAgentLink),
        // media routing domains of multichannel agents
        QVO_BUILT_PROVIDER(VoiceMRDAvailability),
        QVO_BUILT_PROVIDER(KVQMediaLogins),
        QVO_BUILT_PROVIDER(KVQSessionConfiguration),
        QVO_BUILT_PROVIDER(AgentTaskEnding),
        QVO_BUILT_PROVIDER(KQRouteFactory),
        QVO_BUILT_PROVIDER(KQRoutes),
        QVO_BUILT_PROVIDER(PeripheralPerformObjects),
        QVO_BUILT_PROVIDER(PeripheralPerformServices),
        QVO_BUILT_PROVIDER(CallListServices),
        QVO_BUILT_PROVIDER(PeripheralStatusEvents),
        QVO_BUILT_PROVIDER(AgentConfigPeripheral),
        QVO_BUILT_PROVIDER(SkillGroupTableRows),
        QVO_BUILT_PROVIDER(TrunkGroupStatisticsHooks),
        QVO_BUILT_PROVIDER(NetworkTrunkGroupMembers),
        QVO_BUILT_PROVIDER(CallsInProgressStatistics),
        QVO_BUILT_PROVIDER(PostRouteClearing),
        QVO_BUILT_PROVIDER(PreRoutedCallPeripherals),
        QVO_BUILT_PROVIDER(PeripheralStatisticsServices),
        QVO_BUILT_PROVIDER(AgentCallCTIHistory),
        // the peripheral's record streams to the central controller
        QVO_BUILT_PROVIDER(TCDStream),
        QVO_BUILT_PROVIDER(AgentSGLogoutStream),
        QVO_BUILT_PROVIDER(AgentStateTraceRecords),
        QVO_BUILT_PROVIDER(PeripheralAgentRecords),
        QVO_BUILT_PROVIDER(ReportingIntake),
        BuiltProvider{"ExpandedCallContextTracer", &HasExpandedCallContextTracer},
    };
}

// Names every built provider left with its interface's defaults, on the console's error output (the trace
// library starts later, with the command).
void CheckBuiltProviders() {
    for (const std::string& name : MissingBuiltProviders(BuiltProviders()))
        std::fprintf(
            stderr, "QVO: the built provider of %s is not installed: the interface runs with its defaults.\n",
            name.c_str());
}

// The real-time data of the peripheral's own table elements (record counts checked by the intake).
void RegisterPeripheralTableData(QtfMessageIntake& intake) {
    using Apply = void (*)(Peripheral&, const uint8_t*, int32_t);
    const struct {
        uint8_t type;
        size_t recordSize;
        Apply apply;
    } types[] = {
        {2, qtf_table_data::kServiceRecordSize, qtf_table_data::UpdateServiceTable},
        {3, qtf_table_data::kTrunkGroupRecordSize, qtf_table_data::UpdateTrunkGroupTable},
        {6, qtf_table_data::kRouteRecordSize, qtf_table_data::UpdateRouteTable},
        {21, qtf_table_data::kTrunkRecordSize, qtf_table_data::UpdateTrunkTable},
        {23, qtf_table_data::kResetRecordSize, qtf_table_data::ProcessResetQVODataTable},
    };
    for (const auto& t : types) {
        intake.RegisterType(
            t.type, {t.recordSize,
                     [apply = t.apply](PeripheralBase& base, const uint8_t* data, size_t, int32_t count) {
                         if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
                             apply(*peripheral, data, count);
                     }});
    }
}

// Before the state goes to the partner every peripheral's buffered records are sent; pass-through records
// keep the interface's default until the pass-through files are built.
class ReportingRecordFlush : public ReportingIntake {
  public:
    void FlushAll() override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return;
        for (int32_t i = 0; i < block->GetNumPeripherals(); ++i)
            if (auto* peripheral = dynamic_cast<Peripheral*>(block->GetPeripheral(i)))
                record_streams::FlushAllRecords(*peripheral);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The model is built at once when a state is received or a configuration downloaded: its memory comes
    // from a heap range backed by huge pages where the system allows it.
    platform::PrepareHeap(platform::kModelHeapReserve);
    platform::InstallStopSignalHandler(&StopOnSignal);
    InstallQvoCrashReporter();  // before the LNQ library reads its settings
    InstallWujRelay();
    int parsed = 0;
    config_tables::EnableFlavourTables();
    EnableKVQSendFlavour();
    config_tables::InstallListeners();
    config_objects::InstallCentralTableHandlers();
    // Application paths keep their client sessions in qvo-tvl only.
#ifdef QVO_FLAVOUR_TDM
    EnablePathSessions(false);
#else
    EnablePathSessions(true);
#endif
    attributes::InstallTableSetUp();
    qex_registration::InstallServiceRegistration();
    static MessageMeteringProvider messageMetering;
    SetMessageMeteringService(&messageMetering);
    // The peripheral model: a Peripheral for every configured peripheral, its QTF link state machine, the
    // configuration rows it passes on to its QTF, and the end of its configuration.
    InstallPeripheralModel();
    // The call model (the calls of each peripheral) and the CSTA event dispatcher its QTF's events reach.
    InstallCallModel();
    InstallCallAfterConnectionTargets();
    InstallCallTermination();
    // The peripheral's record streams: TCDs, agent logout, skill-group logout, state trace and event detail.
    InstallRecordStreams();
    static ReportingRecordFlush reportingFlush;
    SetReportingIntake(&reportingFlush);
    // Every 3 seconds each peripheral's statistics tables send their changes (the skill groups here; the
    // other statistics kinds register their tables as they come).
    InstallRealTimeCycle();
    InstallCstaEventProcessing();
    // The handlers of the main road of a call (offering, established, held, retrieved, connection cleared).
    InstallCstaCallHandlers();
    InstallAgentPrivateEvents();  // the QTF's skill-group reassignment and agent routing invoke id
#ifdef QVO_FLAVOUR_TDM
    // A conferenced event of qvo-tdm tells the central controller no call service information and leaves
    // multiline devices' ids as reported.
    CSTAConferenced::SetTVLForm(false);
#endif
    InstallCallCtiNotices();
    static ControllerVXRTDialogues vxrtDialogues;
    SetVXRTDialogues(&vxrtDialogues);
    // The call-cleared events a call makes up itself (a peripheral or VRU ending a call).
    InstallCallClearedEvents();
    // Seams whose interface's own behaviour is the programs' provider: installed, so the check covers them.
    static ActiveCallTable activeCalls;
    static DeviceTargetAbortSender deviceTargetAborts;
    static PeripheralOutput peripheralOutput;
    static ProcessExit processExit;
    SetActiveCallTable(&activeCalls);
    SetDeviceTargetAbortSender(&deviceTargetAborts);
    SetPeripheralOutput(&peripheralOutput);
    SetProcessExit(&processExit);
    // The routing client of each peripheral: its start requests, the QTF's route requests, the router's
    // answers.
    InstallPeripheralRouting();
    InstallRoutingCallServices();
    // The download's device targets, expanded call variables and peripheral targets of the control block.
    download_kinds::InstallControllerTableKinds();
    InstallPeripheralTableConfig();
    // An IVR peripheral served through call managers is configured with their tables.
    InstallSimplifiedVRUDownload();
    // On a simplified KQ the router sees one dialogue per caller across the call manager and its IVR.
    InstallVXRTDialogueRelay();
    // An IVR call's record goes out through the call manager the IVR serves.
    InstallIVRCallManagers();
    InstallIVRTrunkServices();
    InstallRoutingClientTrunks();
    InstallCallSourceProviders();
    InstallVRUComponentLinks();
    // Route requests at dialed numbers that CTI applications control go to those applications.
    InstallRouteInterface();
    InstallPDService();
    static QtfOutputSink qtfOutput;
    static PeripheralConfigServices peripheralConfigServices(&qtfOutput);
    SetPeripheralConfigTarget(&peripheralConfigServices);
    // The control block's pre-routed call pool, and the QTF's persistent storage answering through the
    // peripheral's QTF.
    InstallPreRoutedCallPool();
    InstallPreRoutedCallPeripherals();
    static QtfStorageQtfLink qtfStorageLink(&qtfOutput);
    SetQtfStorageLink(&qtfStorageLink);
#ifdef QVO_FLAVOUR_TDM
    SetPreRoutedCallTVLFields(false);
    // A client-type-47 peripheral keeps its calls through a graceful shutdown in maintenance mode.
    PeripheralCallLists::SetGracefulShutdownForm(true);
    qtf_storage::SetTVLFlavour(false);
#endif
    // The central controller's timer notification reaches every peripheral of the model.
    InstallPeripheralTimerNotification();
    // The message intake QVOMain::Execute starts as its last step. It lives as long as the process and is
    // never destroyed: a state-send thread may still use it while the process ends.
    auto* intake = new QVOInput(*GetGlobalInformation());
    SetControllerIntake(intake);
    // The QTF control blocks (built from the XRB clients "qtfN" when the model is) and the intake of
    // their class-10 messages.
    static QTFCtrlBlocks qtfBlocks;
    qtfBlocks.SetAsProcessBlocks();  // the blocks a received state brings join these
    qtfBlocks.SetPeripheralFinder([](int32_t peripheralID) -> PeripheralBase* {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    });
    qtfBlocks.SetWBXRHook([] { GetGlobalInformation()->SetWBXREnabled(1); });
    SetQtfControlBlocks(&qtfBlocks);
    // The per-QTF registry values land in these blocks, built from the XRB clients before the values are
    // read.
    // A playback run takes the handles the recorded node's registry holds.
    static const auto buildQtfBlocks = [] {
        if (qtfBlocks.IsInitialized()) return;
        GlobalInformation* info = GetGlobalInformation();
        if (info->IsPlaybackMode()) {
            const std::string regBase = info->GetRegBase();
            qtfBlocks.InitPlayback(
                [&regBase](const std::string& name) { return RecordedQtfHandle(regBase, name); });
        } else {
            qtfBlocks.Init([](const std::string& name) { return XRBGetHandle(name.c_str()); });
        }
    };
    registry_values::SetQtfBlocks(&qtfBlocks, buildQtfBlocks);
    controller_timers::InstallAgentDataSyncTimer();
    // The registry's DateTimeForHistoricalDataRecovery is read and acted on by the router-time code.
    InstallHistoricalDataRecovery();
    static RouterTimeCalendar routerTimeCalendar;
    SetDailyDataCalendar(&routerTimeCalendar);
    // The KQ-wide half-hour change of the statistics (shared network trunk groups, half-hour records).
    InstallKQHalfHourStatistics();
    // The KQ-wide missing half-hour records (their thread, history files and requests from the intake).
    InstallKQStatisticsIntake();
    // The counter facility of the process (never destroyed: a thread may still count while the process
    // ends; its segments go with the process's shared memory on the exit path).
    SetPerfCounterFacility(new SharedCounterTable());
    // The XRB client's counters go to that facility; its monitor follows EnablePerformanceMonitor.
    XrbSetCounterExport(new XrbCounterExportOverFacility());
    XrbSetPerfMonitor(new XrbLibPerfMon());
#ifdef QVO_FLAVOUR_TDM
    QVORegistry::SetTDMFlavour(true);
    PeripheralAgents::SetTVLFlavour(false);
    ControllerTimer::UseTDMNumbering(true);
    QVOPerfCounters::SetHighestKind(QVO_WORK_READY_AGENTS);
#endif
    static QtfBlocksIntake qtfStart(qtfBlocks, std::function<void()>(buildQtfBlocks));
    SetQtfIntake(&qtfStart);
    static QtfMessageIntake qtfIntake(qtfBlocks, [](int32_t peripheralID) -> PeripheralBase* {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    });
#ifdef QVO_FLAVOUR_TDM
    qtfIntake.SetTVLFlavour(false);
#endif
    for (uint8_t type :
         {qtf_storage::QTF_ADD_PERSISTENT_DATA_IND, qtf_storage::QTF_REMOVE_PERSISTENT_DATA_IND,
          qtf_storage::QTF_GET_PERSISTENT_DATA_REQ}) {
        qtfIntake.RegisterType(
            type, {0, [type](PeripheralBase& peripheral, const uint8_t* data, size_t length, int32_t) {
                       qtf_storage_requests::HandleRequest(type, peripheral, data, length);
                   }});
    }
    // The CNFG dialogue between the QTFs and the central controller.
    static CnfgRelayIntake cnfgRelay([](int32_t peripheralID) -> PeripheralBase* {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    });
    SetCnfgRelay(&cnfgRelay);
    RegisterQtfMessageIntake(*intake, qtfIntake, *GetGlobalInformation());
    RegisterPeripheralServiceEvents(qtfIntake);
    RegisterPeripheralTableData(qtfIntake);
    RegisterRoutingClientControl(qtfIntake);
#ifndef QVO_FLAVOUR_TDM
    // The QTF's terminal records (type 32) reach the peripheral's terminal addresses (qvo-tvl only).
    qtfIntake.RegisterType(32, {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                                    if (PeripheralAgents* agents = PeripheralAgents::Of(base))
                                        agents->UpdateTerminalExtension(data, length);
                                }});
#endif
    // The QTF's VXRT messages (type 24) to the router, through the IVR link.
    qtfIntake.RegisterType(24, {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                                    if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
                                        ProcessVXRTQTFMessage(*peripheral, data, length);
                                }});
    // The QTF's real-time skill-group records (type 1, 376 bytes each), agent state batches (type 4) and
    // agent device data (type 31).
    qtfIntake.RegisterType(1, {PeripheralAgents::kRTAgentGroupRecordBytes,
                               [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t count) {
                                   if (PeripheralAgents* agents = PeripheralAgents::Of(base))
                                       agents->ProcessRTAgentGroupRecords(data, length, count);
                               }});
    qtfIntake.RegisterType(4, {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                                   if (PeripheralAgents* agents = PeripheralAgents::Of(base))
                                       agents->UpdateAgentStateTable(data, length);
                               }});
    qtfIntake.RegisterType(31, {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                                    if (PeripheralAgents* agents = PeripheralAgents::Of(base))
                                        agents->UpdateAgentDeviceDataTable(data, length);
                                }});
    // The CTI control blocks (made with the model) and the dispatcher of their class-17 messages.
    InstallCtiBlocks();
    // The agents' state machine, their skill groups' statistics and the CTI blocks' agent-event buffers.
    agent_states::InstallAgentStateMachine();
    // The peripheral's agent tables and the agent records it sends the central controller.
    peripheral_agents::InstallPeripheralAgents();
    peripheral_agents::InstallAgentPeripheralSettings();
    call_agents::InstallCallAgents();
    call_agents::InstallAgentCalls();
    call_agents::InstallTerminationAgents();
    call_agents::InstallAgentCompletionCalls();
    InstallDeviceTargetAgents();
    InstallAgentMembershipStatistics();
    InstallPeripheralSkillGroupTables();
    InstallSkillGroupCallStatistics();
    InstallTrunkGroupStatistics();
    // The route statistics: the KQ-wide route objects and the configured routes of the half-hour cycle.
    InstallRouteStatistics();
    // The peripheral's own statistics per media routing domain and their status reports.
    InstallPeripheralStatistics();
    InstallPeripheralStatusLink();
    skill_group_config::InstallSkillGroupConfiguration();
    InstallAgentLineCalls();
    mrd_availability::InstallVoiceMRDAvailability();
    kvq_agent_logins::InstallKVQMediaLogins();
    app_paths::InstallKVQSessionConfiguration();
    peripheral_tasks::InstallAgentTaskEnding();
    multichannel_monitors::InstallMultichannelMonitors();  // over the agent services installed above
    InstallCtiAgentEventBuffer();
    // The CTI call events, the CSTA relay to the blocks' clients and the notices of a call's end.
    InstallCtiCallEvents();
    static CTIDispatcher ctiDispatcher;
    // A KVQ media login (class 17 type 49, the image after the CTI number) meets the peripheral's agent login
    // limits before anything else of it is handled.
    ctiDispatcher.Register(kKVQMediaLoginReq,
                           [](CTICtrlBlock&, const XrbHeader&, const uint8_t* body, size_t length) {
                               if (body != nullptr && length >= 4)
                                   PeripheralAgents::RouteKVQMediaLoginReq(body + 4, length - 4);
                           });
    RegisterCtiMessageIntake(*intake, ctiDispatcher);
    RegisterPdMessageIntake(*intake);
    RegisterVxrtMessageIntake(*intake);
    InstallPeripheralRoutingLink();
    // The providers of the operations subsystem (CTI blocks, maintenance mode, side weights, application
    // paths) and the tracer of the private data's ECC bindata.
    InstallLinkProviders(
        [](const XrbHeader& header, const uint8_t* body) { ctiDispatcher.ProcessCTIMsgs(header, body); });
    InstallPrivateDataECCTracer();
    CheckBuiltProviders();
    {
        Reader reader;
        ProgramMain qvoMain(GetGlobalInformation());
        parsed = reader.RunMain(&qvoMain, argc, argv);
        // The line before names what is wrong; this one says where the whole command line is explained.
        if (!parsed) std::printf("%s: \"%s /?\" prints the usage.\n", qvoMain.Name(), qvoMain.Name());
    }
    return parsed ? 0 : kCommandLineErrorExitCode;
}
