// The seams of the programs, every QVO_SEAM of src/ with its state: installed by the named install
// function, pending until the named subsystem is built, or served by its interface's own defaults. The
// start-up check reads it (src/program/main.cpp); scripts/check-seams fails when a seam is missing here, when
// one listed pending is installed, or when one listed installed has no installer that the programs reach.
// One line per seam, in the order of the names.
#include "program/seam_list.h"

#include "config/model_objects/agent_targets.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/model_objects/dialed_number_changes.h"
#include "config/model_objects/peripheral_config_target.h"
#include "config/objects/peripheral_table_rows.h"
#include "config/objects/translation_route_table.h"
#include "config/peripheral_target_trunk_groups.h"
#include "config/statistics_tables.h"
#include "controller/autocheck/admin_reply_seam.h"
#include "controller/autocheck/missing_data_seam.h"
#include "controller/operations_services.h"
#include "controller/pipe_input/capture_reader_seam.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "controller/process/controller_intake.h"
#include "controller/process/output_capture_seam.h"
#include "controller/qtf_storage/qtf_persistent_storage.h"
#include "controller/qvo_timer_services.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/history_files.h"
#include "controller/seams/message_metering_seam.h"
#include "controller/seams/peripheral_timer_notification.h"
#include "controller/seams/qex_service.h"
#include "controller/seams/qtf_control_blocks.h"
#include "controller/snapshot/peripheral_snapshot.h"
#include "controller/snapshot/zelvo_publisher.h"
#include "cti/cti_configuration_download.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_peripheral_services.h"
#include "cti/cti_state_form.h"
#include "cti/cti_statistics_services.h"
#include "cti/requests/cti_call_data_requests.h"
#include "events/call_road/csta_call_cleared.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/third_party/network_call_requests.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/tp_invocations.h"
#include "events/third_party/tp_request_seams.h"
#include "intake/pre_route_intake.h"
#include "intake/services/operations_intake.h"
#include "intake/services/peripheral_intake.h"
#include "intake/services/reporting_intake.h"
#include "intake/services/routing_intake.h"
#include "intake/services/zelvo_intake.h"
#include "kqwide/qex_controller/agent_payload_form.h"
#include "kqwide/registry/disk_writer_restart.h"
#include "kqwide/registry/missing_data_recovery.h"
#include "kqwide/registry/qex_disable_switch.h"
#include "kqwide/router_time/interval_reporting.h"
#include "kqwide/router_time/kq_half_hour.h"
#include "kqwide/router_time/missing_data_requests.h"
#include "kqwide/timers/kq_timers.h"
#include "kqwide/timers/qex_service_registration.h"
#include "kqwide/timers/table_sync.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/agent/agent_state_times.h"
#include "model/agent/media_login.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/agent/seams/agent_cti_configuration.h"
#include "model/agent/seams/agent_device_targets.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_interval_records.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/seams/agent_record_streams.h"
#include "model/agent/seams/agent_state_changes.h"
#include "model/agent/seams/agent_state_records.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/seams/agent_zelvo_updates.h"
#include "model/agent/state/agent_completion.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_interrupts.h"
#include "model/agent/state/agent_peripheral_counts.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/state/agent_zelvo.h"
#include "model/call/active/active_calls.h"
#include "model/call/seams/call_cleared_event.h"
#include "model/call/seams/call_clearing_form.h"
#include "model/call/seams/call_hold_agent_state.h"
#include "model/call/seams/call_router_call_keys.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_target_form.h"
#include "model/call/seams/call_vru.h"
#include "model/call/termination/tcd_record.h"
#include "model/call/termination/termination_services.h"
#include "model/multichannel/interrupt_restore_form.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/kvq_pre_call_form.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/calls/call_list_form.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/device_target/dummy_termination_records.h"
#include "model/peripheral/download_kinds/network_trunk_group_lookup.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/routing/port_map.h"
#include "model/peripheral/routing/routing_client.h"
#include "model/peripheral/services/peripheral_agent_services.h"
#include "model/peripheral/services/peripheral_call_services.h"
#include "model/peripheral/services/peripheral_cti_services.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "model/peripheral/services/peripheral_maintenance_services.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "model/peripheral/services/peripheral_qtf_form.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral/services/peripheral_target_services.h"
#include "model/peripheral/services/peripheral_trunk_services.h"
#include "model/peripheral/services/skill_group_table_rows.h"
#include "model/peripheral/table_config/domain_service_levels.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/peripheral/tables/service_statistics_hooks.h"
#include "model/peripheral_agents/agent_call_assignment_form.h"
#include "model/peripheral_agents/agent_configuration_form.h"
#include "model/peripheral_agents/agent_line_call.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/agent_state_table_form.h"
#include "model/peripheral_agents/agent_zelvo_update_set.h"
#include "model/peripheral_agents/cti_agent_state_reload.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk_calls.h"
#include "model/trunk/trunk_group_statistics_hooks.h"
#include "operations/app_paths/agent_model.h"
#include "operations/app_paths/app_path_form.h"
#include "operations/app_paths/peripheral_agent_link.h"
#include "operations/app_paths/peripheral_link.h"
#include "operations/app_paths/task_init_processing.h"
#include "operations/kq_link/link_messages.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "operations/kq_link/peripheral_maintenance_messages.h"
#include "operations/kq_link/peripheral_reporting_link.h"
#include "operations/kq_link/peripheral_routing_link.h"
#include "operations/kq_link/peripheral_state_hand_over.h"
#include "operations/kq_link/process_status_report.h"
#include "operations/kq_link/task_requests.h"
#include "operations/kvq_input/kvq_input_form.h"
#include "reporting/interval/interval_cycle.h"
#include "reporting/prerouted/peripheral_pre_routed_lists.h"
#include "reporting/streams/dummy_tcd.h"
#include "routing/call_source/agent_extension_calls.h"
#include "routing/call_source/call_source_calls.h"
#include "routing/call_source/routing_client_peripherals.h"
#include "routing/cti_route_events.h"
#include "routing/ivr_link/ivr_connect_form.h"
#include "routing/ivr_vxrt/ivr_connects.h"
#include "routing/nct_events.h"
#include "routing/network_call_request_routing.h"
#include "routing/pre_calls/pre_call_processing.h"
#include "routing/requests/invocation_timer.h"
#include "routing/requests/route_request_operation.h"
#include "routing/routed_call_answers.h"
#include "routing/seams/application_routes.h"
#include "routing/seams/dialogue_relay_seam.h"
#include "routing/seams/routing_controller_services.h"
#include "routing/seams/simplified_vru_rc_seam.h"
#include "routing/vxrt_dialogue_form.h"
#include "statistics/kq_statistics/kq_half_hour_records.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/kq_statistics/network_trunk_group_members.h"
#include "statistics/kq_statistics/pre_routed_calls.h"
#include "statistics/perf/daily_data_calendar.h"
#include "statistics/peripheral/cti_server_time.h"
#include "statistics/peripheral/peripheral_perform.h"
#include "statistics/service/service_statistics_provider.h"
#include "statistics/skill_group/skill_group_call_queue.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/skill_group/tables/new_skill_group_agents.h"
#ifdef QVO_FLAVOUR_TDM
#include "flavour/tdm/agent_table/tdm_agent_real_time.h"
#include "flavour/tdm/controller/tdm_graceful_shutdown_notice.h"
#endif

// The main program reads this list twice: CheckSeams compares it with the providers present once
// InstallSubsystems is done, and PrintPendingSeams looks for pending entries when the command
// begins. The list installs nothing itself, so a changed installation needs the matching change
// here. The two programs get different lists: an entry inside #ifdef QVO_FLAVOUR_TDM exists only
// in qvo-tdm. Moving AgentCallAssignmentForm out of its #ifdef, for instance, would make qvo-tvl
// claim a provider from InstallTdmAgentConfigForms, which InstallSubsystems calls only in the TDM
// build.
const std::vector<SeamState>& ProgramSeams() {
    // Built on the first call, which C++ makes thread-safe, and unchanged afterwards. The named
    // installer need not be called by InstallSubsystems directly: InstallAgentCalls, for example,
    // does not appear there. QVOTimerServices has the WHEN_RUN form because it names
    // QVOInput::Start, a step of the run, while CheckSeams works before the command runs. A
    // default entry gives its reason as text in place of an installer, and CheckSeams reports it
    // if a provider is installed after all. No entry is pending at present, so PrintPendingSeams
    // prints nothing.
    static const std::vector<SeamState> seams = {
        QVO_SEAM_INSTALLED(ActiveCallTable, InstallCalls),
        QVO_SEAM_INSTALLED(AdminReply, InstallAdmin),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common agent call assignment, the interface's defaults.
        QVO_SEAM_INSTALLED(AgentCallAssignmentForm, InstallTdmAgentConfigForms),
#endif
        QVO_SEAM_INSTALLED(AgentCallCTIHistory, InstallAgentCalls),
        QVO_SEAM_INSTALLED(AgentCalls, InstallAgentCalls),
        QVO_SEAM_INSTALLED(AgentCompletionCalls, InstallAgentCompletionCalls),
        QVO_SEAM_INSTALLED(AgentConfigPeripheral, InstallAgentConfiguration),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common agent configuration, the interface's defaults.
        QVO_SEAM_INSTALLED(AgentConfigurationForm, InstallTdmAgentConfigForms),
#endif
        QVO_SEAM_INSTALLED(AgentCtiConfiguration, InstallCtiConfigurationDownload),
        QVO_SEAM_INSTALLED(AgentDeviceTargets, InstallDeviceTargetAgents),
        QVO_SEAM_INSTALLED(AgentExtensionCalls, InstallCallSourceProviders),
        QVO_SEAM_INSTALLED(AgentGroupStatistics, InstallAgentMembershipStatistics),
        QVO_SEAM_INSTALLED(AgentInterruptServices, InstallAgentInterruptServices),
        QVO_SEAM_INSTALLED(AgentIntervalClock, InstallIntervalCycle),
        QVO_SEAM_INSTALLED(AgentIntervalDiskWriter, RegisterAgentIntervalTables),
        QVO_SEAM_INSTALLED(AgentLineCalls, InstallAgentLineCalls),
        QVO_SEAM_INSTALLED(AgentModel, InstallAgentModel),
        QVO_SEAM_INSTALLED(AgentPeripheralSettings, InstallAgentPeripheralSettings),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the form without priority sub-groups, the interface's defaults.
        QVO_SEAM_INSTALLED(AgentPriorityGroups, InstallPriorityGroups),
        QVO_SEAM_INSTALLED(AgentCTIStatusForm, InstallTdmCTIStatusForm),
#endif
        QVO_SEAM_INSTALLED(AgentQexPublisher, InstallQexController),
        QVO_SEAM_INSTALLED(AgentQTFStatus, InstallPeripheralAgents),
        QVO_SEAM_INSTALLED(AgentSGLogoutStream, InstallRecordStreams),
        QVO_SEAM_INSTALLED(AgentStateMachine, InstallAgentStateMachine),
        QVO_SEAM_INSTALLED(AgentStateRecords, InstallPeripheralAgents),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common agent payloads of Zelvo, the interface's defaults.
        QVO_SEAM_INSTALLED(AgentPayloadForm, InstallTdmSmallForms),
#endif
        QVO_SEAM_INSTALLED(AgentStateSync, InstallPeripheralAgents),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common agent state table update, the interface's defaults.
        QVO_SEAM_INSTALLED(AgentStateTableForm, InstallTdmAgentTableForms),
#endif
        QVO_SEAM_INSTALLED(AgentStateTraceRecords, InstallRecordStreams),
        QVO_SEAM_INSTALLED(AgentTargets, InstallAgentTargets),
        QVO_SEAM_INSTALLED(AgentTaskActions, InstallMultichannelTasks),
        QVO_SEAM_INSTALLED(AgentTaskEnding, InstallAgentTaskEnding),
        QVO_SEAM_INSTALLED(AgentZelvoUpdates, InstallPeripheralAgents),
        QVO_SEAM_INSTALLED(AgentZelvoUpdateSet, InstallQexController),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common form of the application paths, the interface's defaults.
        QVO_SEAM_INSTALLED(AppPathForm, InstallTdmAppPaths),
#endif
        QVO_SEAM_INSTALLED(ApplicationRoutes, InstallRouteInterface),
        QVO_SEAM_INSTALLED(CallAgents, InstallCallAgents),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common form of the whole-call clear and the termination.
        QVO_SEAM_INSTALLED(CallClearingForm, InstallTdmCallClearingForm),
#endif
        QVO_SEAM_INSTALLED(CallClearedEvents, InstallCallClearedEvents),
        QVO_SEAM_INSTALLED(CallCtiNotices, InstallCallCtiNotices),
        QVO_SEAM_INSTALLED(CallEnding, InstallCallTermination),
        QVO_SEAM_INSTALLED(CallHoldAgentState, InstallHoldAgentState),
        QVO_SEAM_INSTALLED(CallKeySource, InstallCstaEventProcessing),
        QVO_SEAM_INSTALLED(CallListServices, InstallRoutingCallServices),
        QVO_SEAM_INSTALLED(CallRouterCallKeys, InstallRoutingCallServices),
        QVO_SEAM_INSTALLED(CallsInProgressStatistics, InstallPeripheralStatistics),
        QVO_SEAM_INSTALLED(CallSourceCalls, InstallCallSourceProviders),
        QVO_SEAM_INSTALLED(CallStatistics, InstallSkillGroupCallStatistics),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common form of the target, answer, alerting and ring-no-answer steps.
        QVO_SEAM_INSTALLED(CallTargetForm, InstallTdmCallTargetForm),
#endif
        QVO_SEAM_INSTALLED(CaptureReader, InstallCapture),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl writes the common record layout, the interface's defaults.
        QVO_SEAM_INSTALLED(ClosedCallRecordLayout, InstallTdmClearingForms),
#endif
        QVO_SEAM_INSTALLED(ControllerIntake, InstallMessageIntake),
        QVO_SEAM_INSTALLED_WHEN_RUN(QVOTimerServices, QVOInput::Start),
        QVO_SEAM_INSTALLED(CongestionVXRTConnect, InstallIVRVXRTMessages),
        QVO_SEAM_INSTALLED(DelayedHalfHourQueue, InstallDelayedHalfHour),
        QVO_SEAM_INSTALLED(CstaEventHandlers, InstallPeripheralRouting),
        QVO_SEAM_INSTALLED(CTIAgentEventBuffer, InstallCtiAgentEventBuffer),
        QVO_SEAM_INSTALLED(CtiAgentStateAnswer, InstallCtiRequests),
        QVO_SEAM_INSTALLED(CtiAgentStateReload, InstallCtiRequests),
        QVO_SEAM_INSTALLED(CtiCallEvents, InstallCtiCallEvents),
        QVO_SEAM_INSTALLED(CtiClientOutput, InstallCtiCallEvents),
        QVO_SEAM_INSTALLED(CtiConfigTargets, InstallCtiBlocks),
        QVO_SEAM_INSTALLED(CtiConfigurationDownload, InstallCtiConfigurationDownload),
        QVO_SEAM_INSTALLED(CtiControllerServices, InstallLinkProviders),
        QVO_SEAM_INSTALLED(CtiPeripheralServices, InstallCtiRequests),
        QVO_SEAM_INSTALLED(CtiPreCallAnnouncer, InstallPreCallAnnouncer),
        QVO_SEAM_INSTALLED(CtiRouteInterface, InstallRouteInterface),
        QVO_SEAM_INSTALLED(CtiServerTime, InstallCtiBlocks),
        QVO_SEAM_INSTALLED(CtiStatisticsServices, InstallKQStatisticsService),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common course of the CTI control blocks, the interface's defaults.
        QVO_SEAM_INSTALLED(CtiStateForm, InstallTdmCtiChannel),
#endif
        QVO_SEAM_INSTALLED(DailyDataCalendar, InstallKQWideJobs),
        QVO_SEAM_INSTALLED(DeviceTargetAbortSender, InstallController),
        QVO_SEAM_INSTALLED(DeviceTargetPreCalls, InstallDeviceTargetAgents),
        QVO_SEAM_INSTALLED(DialedNumberChanges, InstallPeripheralTableConfig),
        QVO_SEAM_INSTALLED(DomainServiceLevels, InstallMediaConfiguration),
        QVO_SEAM_INSTALLED(DummyTerminationRecords, InstallRecordStreams),
        QVO_SEAM_INSTALLED(DummyTransferredEvents, InstallCallPeripheryEvents),
        QVO_SEAM_INSTALLED(DiskWriter, InstallKQStatisticsService),
        QVO_SEAM_INSTALLED(DiskWriterRestart, InstallKQStatisticsService),
        QVO_SEAM_INSTALLED(ExpandedCallContextTracer, InstallPrivateDataECCTracer),
        QVO_SEAM_INSTALLED(HistoryFiles, InstallKQStatisticsService),
        QVO_SEAM_INSTALLED(IntervalReporting, InstallPeripheralIntervalLink),
        QVO_SEAM_INSTALLED(IntervalTimeReport, InstallQexController),
        QVO_SEAM_INSTALLED(IVRCallManagers, InstallIVRCallManagers),
        QVO_SEAM_INSTALLED(IVRCallPorts, InstallIVRCallManagers),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common CONNECT towards an IVR, the interface's defaults.
        QVO_SEAM_INSTALLED(IVRConnectForm, InstallTdmVruForms),
#endif
        QVO_SEAM_INSTALLED(IVRTrunkCalls, InstallIVRTrunkServices),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the interface's default: the common steps restore an interrupted MRD entry.
        QVO_SEAM_INSTALLED(InterruptRestoreForm, InstallTdmKvqForms),
#endif
        QVO_SEAM_INSTALLED(InvocationTimerInvocations, InstallTakeBackDigitDelay),
        QVO_SEAM_INSTALLED(KQHalfHourReporting, InstallKQStatisticsService),
        QVO_SEAM_INSTALLED(KQRouteFactory, InstallRouteStatistics),
        QVO_SEAM_INSTALLED(KQRoutes, InstallRouteStatistics),
        QVO_SEAM_INSTALLED(KQStatisticsOutput, InstallKQStatisticsService),
        QVO_SEAM_INSTALLED(KQTimers, InstallKQStatisticsService),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common form of the KVQ task input, the interface's defaults.
        QVO_SEAM_INSTALLED(KVQInputForm, InstallTdmKvqForms),
#endif
        QVO_SEAM_INSTALLED(KVQMediaLogins, InstallKVQMediaLogins),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the interface's default: a pre-call for an existing task adds no count.
        QVO_SEAM_INSTALLED(KVQPreCallForm, InstallTdmKvqForms),
#endif
        QVO_SEAM_INSTALLED(KVQSessionConfiguration, InstallKVQSessionConfiguration),
        QVO_SEAM_DEFAULT(LinkMessages, "its default is the real sender (QVOOutput and the XRB client)"),
        QVO_SEAM_DEFAULT(MediaLoginRefusal, "its default is the real answer"),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common course of maintenance mode, the interface's defaults.
        QVO_SEAM_INSTALLED(MaintenanceModeForm, InstallTdmMaintenanceMode),
#endif
        QVO_SEAM_INSTALLED(MediaRoutingDomains, InstallMediaConfiguration),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl takes a membership's session times from the membership itself, the interface's defaults.
        QVO_SEAM_INSTALLED(MembershipSessionTimes, InstallTdmSessionTimes),
#endif
        QVO_SEAM_INSTALLED(MessageMeteringService, InstallController),
        QVO_SEAM_INSTALLED(MissingDataActivity, InstallIntervalCycle),
        QVO_SEAM_INSTALLED(MissingDataRecovery, InstallHistoricalDataRecovery),
        QVO_SEAM_INSTALLED(MissingDataRequests, InstallPeripheralIntervalLink),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl makes the network consult transfer events in the common form, the interface's defaults.
        QVO_SEAM_INSTALLED(NCTEventForm, InstallTdmRequestForms),
#endif
        QVO_SEAM_INSTALLED(NetworkCallRequestSender, InstallNetworkCallRequestRouting),
        QVO_SEAM_INSTALLED(NetworkConsultReconnection, InstallPeripheralRouting),
        QVO_SEAM_INSTALLED(NetworkTransferRouting, InstallCtiRouteRequests),
        QVO_SEAM_INSTALLED(NetworkTrunkGroupLookup, InstallNetworkTrunkGroupLookup),
        QVO_SEAM_INSTALLED(NetworkTrunkGroupMembers, InstallTrunkGroupStatistics),
        // qvo-tdm's agent table (InstallTdmAgentTableForms) later replaces the common form with its own.
        QVO_SEAM_INSTALLED(NewSkillGroupAgents, InstallNewSkillGroupAgents),
        QVO_SEAM_INSTALLED(OperationsIntake, InstallMessageIntake),
        QVO_SEAM_INSTALLED(OperationsServices, InstallOperationsConsole),
        QVO_SEAM_INSTALLED(OutputCapture, InstallCapture),
        QVO_SEAM_INSTALLED(PendingMediaLogins, InstallPeripheralAgents),
        QVO_SEAM_INSTALLED(PeripheralAgentCounts, InstallPeripheralAgents),
        QVO_SEAM_INSTALLED(PeripheralAgentLink, InstallLinkProviders),
        QVO_SEAM_INSTALLED(PeripheralAgentRecords, InstallRecordStreams),
        QVO_SEAM_INSTALLED(PeripheralAgentServices, InstallMultichannelMonitors),
        QVO_SEAM_INSTALLED(PeripheralAgentTables, InstallPeripheralAgents),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common call lists, the interface's defaults.
        QVO_SEAM_INSTALLED(PeripheralCallListForm, InstallTdmAgentConfigForms),
#endif
        QVO_SEAM_INSTALLED(PeripheralCallServices, InstallPreRouting),
        QVO_SEAM_INSTALLED(PeripheralConfigTarget, InstallPeripherals),
        QVO_SEAM_INSTALLED(PeripheralCtiServices, InstallCtiBlocks),
        QVO_SEAM_INSTALLED(PeripheralDataService, InstallPDService),
        QVO_SEAM_INSTALLED(PeripheralIntake, InstallPeripheralReportingIntake),
        QVO_SEAM_INSTALLED(PeripheralLink, InstallPDService),
        QVO_SEAM_INSTALLED(PeripheralMaintenanceMessages, InstallPDService),
        QVO_SEAM_INSTALLED(PeripheralMaintenanceServices, InstallLinkProviders),
        QVO_SEAM_INSTALLED(PeripheralOutput, InstallPeripherals),
        QVO_SEAM_INSTALLED(PeripheralPerformObjects, InstallPeripheralStatistics),
        QVO_SEAM_INSTALLED(PeripheralPerformServices, InstallIntervalCycle),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common form of these QTF link steps, the interface's defaults.
        QVO_SEAM_INSTALLED(PeripheralQtfForm, InstallTdmQtfLink),
#endif
        QVO_SEAM_INSTALLED(PeripheralRealTimeData, InstallPeripheralSkillGroupTables),
        QVO_SEAM_INSTALLED(PeripheralReportingLink, InstallPDService),
        QVO_SEAM_INSTALLED(PeripheralRoutingLink, InstallPeripheralRoutingLink),
        QVO_SEAM_INSTALLED(PeripheralRoutingServices, InstallPeripheralRouting),
        QVO_SEAM_INSTALLED(PortMapWorld, InstallPeripheralRouting),
        QVO_SEAM_INSTALLED(PeripheralSnapshot, InstallPeripheralAgents),
        QVO_SEAM_INSTALLED(PeripheralStateHandOver, InstallMaintenanceHandOver),
        QVO_SEAM_INSTALLED(PeripheralStatisticsServices, InstallPeripheralSkillGroupTables),
        QVO_SEAM_INSTALLED(PeripheralStatusEvents, InstallPeripheralStatusLink),
        QVO_SEAM_INSTALLED(PeripheralTableRows, InstallPeripheralTableConfig),
        QVO_SEAM_INSTALLED(PeripheralTablesOwner, InstallPeripheralModel),
        QVO_SEAM_INSTALLED(PeripheralTargetAnnouncer, InstallPeripheralTableConfig),
        QVO_SEAM_INSTALLED(PeripheralTargetTrunkGroups, InstallNetworkTrunkGroupTable),
        QVO_SEAM_INSTALLED(PeripheralTimerNotification, InstallPeripheralTimerNotification),
        QVO_SEAM_INSTALLED(PeripheralTrunkServices, InstallIVRTrunkServices),
        QVO_SEAM_INSTALLED(PeripheralTrunkTables, InstallPeripheralTableLookups),
        QVO_SEAM_INSTALLED(PostRouteClearing, InstallRoutedCallProviders),
        QVO_SEAM_INSTALLED(PreCallDomainLists, InstallPreRoutedCallLists),
        QVO_SEAM_INSTALLED(PreRoutedCallArrivals, InstallPreRouting),
        QVO_SEAM_INSTALLED(PreRoutedCallCalls, InstallRoutedCallProviders),
        QVO_SEAM_INSTALLED(PreRoutedCallLists, InstallPreRoutedCallLists),
        QVO_SEAM_INSTALLED(PreRoutedCallMembers, InstallRoutedCallProviders),
        QVO_SEAM_INSTALLED(PreRoutedCallPeripherals, InstallPreRoutedCallPeripherals),
        QVO_SEAM_INSTALLED(PreRoutedCallTimeouts, InstallTranslationRoutes),
        QVO_SEAM_INSTALLED(ProcessStatusReports, InstallAdmin),
        QVO_SEAM_INSTALLED(QexDisableSwitch, InstallQexController),
        QVO_SEAM_INSTALLED(QexService, InstallQexController),
        QVO_SEAM_INSTALLED(QexServiceRegistration, InstallServiceRegistration),
        QVO_SEAM_INSTALLED(QtfControlBlocks, ProcessQtfBlocks),
        QVO_SEAM_INSTALLED(QtfLinkEnvironment, InstallLinkProviders),
        QVO_SEAM_DEFAULT(QtfLinkStates, "its default is the peripheral model's own QTF state machine"),
        QVO_SEAM_INSTALLED(QtfStorageLink, InstallPeripherals),
        QVO_SEAM_INSTALLED(ReportingIntake, InstallMessageIntake),
        QVO_SEAM_INSTALLED(RouteRequestInvocations, InstallPeripheralRouting),
        QVO_SEAM_INSTALLED(RoutedCallInvocations, InstallTPServices),
        QVO_SEAM_INSTALLED(RoutedCallCalls, InstallRoutedCallProviders),
        QVO_SEAM_INSTALLED(RoutingClientPeripherals, InstallRoutingClientTrunks),
        QVO_SEAM_INSTALLED(RoutingControllerServices, InstallLinkProviders),
        QVO_SEAM_INSTALLED(RoutingIntake, InstallPreRouteIntake),
        QVO_SEAM_INSTALLED(ServiceStatisticsHooks, InstallServiceStatisticsProvider),
        QVO_SEAM_INSTALLED(SetAgentStateRefusal, InstallTPServices),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common search of a set-call-data request, the interface's defaults.
        QVO_SEAM_INSTALLED(SetCallDataForm, InstallTdmCtiRequests),
#endif
        QVO_SEAM_INSTALLED(SimplifiedVRURCConfiguration, InstallSimplifiedVRUDownload),
        QVO_SEAM_INSTALLED(SkillGroupTableRows, InstallSkillGroupConfiguration),
#ifdef QVO_FLAVOUR_TDM
        QVO_SEAM_INSTALLED(SkillGroupQexSnapshot, InstallTdmSmallForms),
#endif
        QVO_SEAM_INSTALLED(StatisticsTables, InstallStatisticsTables),
#ifdef QVO_FLAVOUR_TDM
        QVO_SEAM_INSTALLED(TdmGracefulShutdownNotice, InstallTdmVxrtDialogue),
#endif
        QVO_SEAM_INSTALLED(TableSync, InstallPDService),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl answers the confirmations in the common form, the interface's defaults.
        QVO_SEAM_INSTALLED(TPConfirmationForm, InstallTdmRequestForms),
#endif
        QVO_SEAM_INSTALLED(TPDigitDelay, InstallTakeBackDigitDelay),
        QVO_SEAM_INSTALLED(TPInvocationMap, InstallTPServices),
        QVO_SEAM_INSTALLED(TPRouteRequests, InstallCtiRouteRequests),
        QVO_SEAM_INSTALLED(TaskInitProcessing, InstallTaskInitProcessing),
        QVO_SEAM_INSTALLED(TaskRequests, InstallTaskRequests),
        QVO_SEAM_INSTALLED(TaskTerminationRecords, InstallTaskTerminationRecords),
        QVO_SEAM_INSTALLED(TCDPublisher, InstallQexController),
        QVO_SEAM_INSTALLED(TCDStream, InstallRecordStreams),
        QVO_SEAM_INSTALLED(TerminationAgents, InstallTerminationAgents),
        QVO_SEAM_INSTALLED(TerminationNotices, InstallCtiCallEvents),
        QVO_SEAM_INSTALLED(TerminationTargets, InstallSkillGroupCallStatistics),
        QVO_SEAM_INSTALLED(TranslationRouteTable, InstallTranslationRoutes),
        QVO_SEAM_INSTALLED(TrunkCalls, InstallCallModel),
        QVO_SEAM_INSTALLED(TrunkGroupStatisticsHooks, InstallTrunkGroupStatistics),
        QVO_SEAM_INSTALLED(VoiceMRDAvailability, InstallVoiceMRDAvailability),
        QVO_SEAM_INSTALLED(VRUComponents, InstallVRUComponentLinks),
#ifdef QVO_FLAVOUR_TDM
        // qvo-tvl keeps the common VXRT dialogue dispatch, the interface's defaults.
        QVO_SEAM_INSTALLED(VXRTDialogueForm, InstallTdmVxrtDialogue),
#endif
        QVO_SEAM_INSTALLED(VXRTDialogueRelay, InstallVXRTDialogueRelay),
        QVO_SEAM_INSTALLED(VXRTDialogues, InstallRoutingClient),
        QVO_SEAM_DEFAULT(ZelvoIntake, "its default is the Zelvo controller itself, below the intake"),
        QVO_SEAM_INSTALLED(ZelvoPublisher, InstallQexController),
    };
    // Every call hands out the same vector by reference, so callers can hold it without a copy, as
    // CheckSeams does across its loops. It lasts until the static objects are destroyed at process
    // exit.
    return seams;
}
