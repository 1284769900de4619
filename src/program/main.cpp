// Program entry of qvo-tvl and qvo-tdm (QVO_FLAVOUR_TVL / QVO_FLAVOUR_TDM): the command line is the
// QVOMain command, run by the interpreter, which afterwards reads console commands until quit or the
// end of input.
#include <cstdio>
#include <string>
#include <vector>

#include "config/attributes/configuration_install.h"
#include "config/config_tables_flavour.h"
#include "controller/global_information.h"
#include "controller/process/node_manager.h"
#include "controller/process/qvo_main.h"
#include "controller/qtf_storage/controller_install.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/installed.h"
#include "cti/cti_install.h"
#include "cti/cti_task_install.h"
#include "cti/download/cti_config_download.h"
#include "cti/requests/cti_requests_install.h"
#include "cti/storage/cti_persistent_storage.h"
#include "cti/third_party/tp_services.h"
#include "events/call_periphery/call_periphery_install.h"
#include "events/csta_events_install.h"
#include "events/third_party/tp_install.h"
#ifdef QVO_FLAVOUR_TDM
#include "flavour/tdm/agent/tdm_agent_install.h"
#include "flavour/tdm/agent_config/tdm_agent_config_install.h"
#include "flavour/tdm/agent_table/tdm_agent_table_install.h"
#include "flavour/tdm/clearing/tdm_clearing_install.h"
#include "flavour/tdm/connection/tdm_connection_install.h"
#include "flavour/tdm/controller/tdm_controller_install.h"
#include "flavour/tdm/cti/tdm_cti_install.h"
#include "flavour/tdm/delivery/tdm_delivery_install.h"
#include "flavour/tdm/indications/tdm_indications_install.h"
#include "flavour/tdm/kvq/tdm_kvq_install.h"
#include "flavour/tdm/peripheral/tdm_peripheral_install.h"
#include "flavour/tdm/qtf/tdm_qtf_install.h"
#include "flavour/tdm/requests/tdm_requests_install.h"
#include "flavour/tdm/routing/tdm_routing_install.h"
#include "flavour/tdm/small_forms/tdm_small_forms_install.h"
#include "flavour/tdm/vru/tdm_vru_install.h"
#include "flavour/tdm/vxrt/tdm_vxrt_install.h"
#endif
#include "foundation/command/reader.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_exit.h"
#include "intake/agent_unavailable_intake.h"
#include "intake/kvq_answers_intake.h"
#include "intake/node/intake_install.h"
#include "intake/pre_route_intake.h"
#include "kqwide/kq_reporting/kqwide_install.h"
#include "kqwide/qex_controller/qex_controller.h"
#include "kqwide/qex_registration/zelvo_install.h"
#include "messages/central/ecc/private_data_ecc_tracer.h"
#include "messages/peripheral/kvq/kvq_send_flavour.h"
#include "model/call/termination/call_install.h"
#include "model/call_agents/call_agents_install.h"
#include "model/multichannel/agent_install.h"
#include "model/peripheral_time/peripheral_install.h"
#include "operations/admin/admin_install.h"
#include "operations/capture/capture_install.h"
#include "operations/console/console_install.h"
#include "operations/diagnostics/crash_reporter.h"
#include "operations/kq_link/operations_install.h"
#include "operations/kvq_input/kvq_input_install.h"
#include "operations/pd_service/pd_service.h"
#include "platform/memory/heap.h"
#include "platform/stop_signal.h"
#include "program/seam_list.h"
#include "reporting/half_hour/half_hour_install.h"
#include "reporting/interval/interval_install.h"
#include "reporting/realtime/reporting_install.h"
#include "routing/cti_route_events.h"
#include "routing/ivr_link/node/routing_client_install.h"
#include "routing/ivr_vxrt/ivr_connects.h"
#include "routing/network_call_request_routing.h"
#include "routing/pre_calls/pre_call_processing.h"
#include "routing/requests/take_back_digit_delay.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/route/route_statistics.h"
#include "statistics/service/service_statistics_install.h"
#include "statistics/skill_group/tables/skill_group_install.h"
#include "statistics/trunk_group/trunk_group_providers.h"

namespace {

// A command line that failed to parse or validate ends the process with this code (help ends with 0).
constexpr int kCommandLineErrorExitCode = 2;

// The forms of qvo-tvl, or false: those of qvo-tdm. This file is the one compiled with the flavour switch.
#ifdef QVO_FLAVOUR_TDM
constexpr bool kTVLForm = false;
#else
constexpr bool kTVLForm = true;
#endif

// SIGTERM or SIGINT (a service manager's stop, Ctrl-C): the process stops as after a node-manager
// shutdown and ends through its exit path (exit handlers, XRB client stopped, log files closed).
void StopOnSignal(int signalNumber) {
    LNQTraceMessage("%s received: the process stops.", platform::StopSignalName(signalNumber));
    RunProcessServicesStop();
    GetDiskWriter().StopDiskWriter();
    LNQExitProcess(kLnqExitCodeXrbStopped);
}

// Names, on the console's error output, the pending seams in one line (the subsystems still to come).
void PrintPendingSeams() {
    const std::vector<std::string> pending = SeamsIn(ProgramSeams(), SeamState::kPending, false);
    if (pending.empty()) return;
    std::string names;
    for (const std::string& name : pending) names += (names.empty() ? "" : " ") + name;
    std::fprintf(stderr, "QVO: %zu seams pending (their subsystems are still to come): %s\n", pending.size(),
                 names.c_str());
}

// The command line's command, named in its usage as the program it is. Its run starts by naming the
// pending seams.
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
    void Execute() override {
        PrintPendingSeams();
        QVOMain::Execute();
    }
};

// The node's table of contents: each subsystem installs its providers, handlers and listeners, in this
// order (a later one may wrap what an earlier one installed, and listeners hear in the order they came).
void InstallSubsystems() {
    InstallQvoCrashReporter();  // before the LNQ library reads its settings
    // The forms of this program's flavour of the configuration tables and of the KVQ messages.
    config_tables::EnableFlavourTables();
    EnableKVQSendFlavour();
    InstallPrivateDataECCTracer();
    InstallZelvoPublishing();
    InstallQexController(kTVLForm);  // the Zelvo controller: the publish operations and the QEX service
    InstallConfiguration();
    InstallController(kTVLForm);
    InstallPeripherals(kTVLForm);
    InstallCalls();
    InstallCstaEvents(kTVLForm);
    InstallThirdPartyRequests();           // the CTI clients' call-control requests and their confirmations
    InstallCallPeripheryEvents(kTVLForm);  // recording and device events, made-up transfers
    InstallRoutingClient();
    InstallTakeBackDigitDelay();  // the digit delay of a network take-back-and-transfer
    InstallIVRVXRTMessages();     // the VXRT messages of IVR peripherals
    // The CTI clients' requests on network-consult calls go to the router.
    InstallNetworkCallRequestRouting();
    // The router's pre-routes and pre-calls: their arrival, and the peripherals' pre-routed call lists.
    InstallPreRouting();
    InstallPDService();  // the peripheral reporting's peripheral-data service
    InstallKQWideJobs(kTVLForm);
    InstallAgents(kTVLForm);
    InstallCallAndDeviceTargetAgents();
    InstallSkillGroupStatistics();
    InstallTrunkGroupStatistics();
    // The statistics of the peripherals' services: their buckets, interval data, call queues and records.
    InstallServiceStatistics();
    // The route statistics: the KQ-wide route objects and the configured routes of the half-hour cycle.
    InstallRouteStatistics();
    // The peripheral's own statistics per media routing domain.
    InstallPeripheralStatistics();
    InstallPeripheralReporting();
    // The peripheral's interval cycle, missing data and restore.
    InstallIntervalCycle();
    // The delayed half hour across the duplex sides ("KQHHDelay").
    InstallDelayedHalfHour();
    CTIDispatcher& cti = InstallCtiClients();
    InstallCtiConfigurationDownload();  // the configuration download to every CTI server
    InstallCtiPersistentStorage(cti);   // the CTI servers' stored blobs
    InstallMultichannelTasks();  // the multichannel task model: task objects, their pool and CTI task events
    // The map of the pending third-party requests (it fails a peripheral's requests when its QTF leaves).
    InstallTPServices();
    // The CTI clients' agent, statistics and call requests.
    InstallCtiRequests(cti);
    // The call-manager route events of CTI applications go to the routing client.
    cti_route_events::Register(cti);
    InstallOperations(kTVLForm, cti);
    InstallKVQInput(cti);  // the KVQ messages of multichannel applications
    // The admin tool's requests and their replies, and the process status table.
    InstallAdmin(kTVLForm);
    InstallCapture();  // message capture, and the playback of a capture
    // The monitor command pipe, the LNQ event pipe and the console commands (before the LNQ library starts).
    InstallOperationsConsole();
    InstallMessageIntake(kTVLForm, cti);
    InstallPreRouteIntake();
    InstallAgentUnavailableIntake();  // the central controller's answers to agent-unavailable requests
    InstallKVQAnswersIntake();        // its answers to attribute logins and task-limit overrides
#ifdef QVO_FLAVOUR_TDM
    // The TDM forms, last: they replace the common providers and handlers where the TDM form differs.
    InstallTdmAgentForms();
    InstallTdmPeripheralForms();
    InstallTdmAgentTableForms();
    InstallTdmClearingForms();
    InstallTdmQtfForms();
    InstallTdmDeliveryForms();
    InstallTdmConnectionForms();
    InstallTdmControllerForms();
    InstallTdmCtiForms(cti);
    InstallTdmAgentConfigForms();
    InstallTdmVruForms();
    // The KVQ agent and task input in the TDM form, and (over the agent configuration forms above) the
    // skill-group logins and logouts of an agent's configuration.
    InstallTdmKvqForms(cti);
    InstallTdmVxrtForms();
    InstallTdmRequestForms();
    InstallTdmIndicationForms();
    InstallTdmRoutingForms();
    InstallTdmSmallForms();
#endif
}

// Names, on the console's error output (the trace library starts later, with the command), every seam of
// the list that is installed before the command runs but still left with its interface's defaults, and
// every pending or default one whose provider is installed nonetheless.
void CheckSeams() {
    const std::vector<SeamState>& seams = ProgramSeams();
    for (const std::string& name : SeamsIn(seams, SeamState::kInstalled, false))
        std::fprintf(
            stderr, "QVO: the built provider of %s is not installed: the interface runs with its defaults.\n",
            name.c_str());
    for (SeamState::State state : {SeamState::kPending, SeamState::kDefault})
        for (const std::string& name : SeamsIn(seams, state, true))
            std::fprintf(stderr, "QVO: the seam %s is listed without a provider, but one is installed.\n",
                         name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // The model is built at once when a state is received or a configuration downloaded: its memory comes
    // from a heap range backed by huge pages where the system allows it.
    platform::PrepareHeap(platform::kModelHeapReserve);
    platform::InstallStopSignalHandler(&StopOnSignal);
    InstallSubsystems();
    CheckSeams();
    int parsed = 0;
    {
        Reader reader;
        ProgramMain qvoMain(GetGlobalInformation());
        parsed = reader.RunMain(&qvoMain, argc, argv);
        // The line before names what is wrong; this one says where the whole command line is explained.
        if (!parsed) std::printf("%s: \"%s /?\" prints the usage.\n", qvoMain.Name(), qvoMain.Name());
    }
    return parsed ? 0 : kCommandLineErrorExitCode;
}
