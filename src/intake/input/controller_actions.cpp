#include "intake/input/controller_actions.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_tables.h"
#include "config/model_objects/cti_config_update.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/expanded_call_variable.h"
#include "controller/controller_settings.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/operations_services.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/controller_notifications.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/qex_service.h"
#include "cti/cti_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/timer_master.h"
#include "foundation/registry/registry_key.h"
#include "foundation/transfer/state_file_dump.h"
#include "foundation/transfer/transfer_builder.h"
#include "intake/central/cnfg_relay_intake.h"
#include "intake/central/intake_constants.h"
#include "intake/central/kq_statistics_intake.h"
#include "intake/input/event_texts.h"
#include "intake/input/qtf_message_intake.h"
#include "intake/services/operations_intake.h"
#include "intake/services/peripheral_intake.h"
#include "intake/services/routing_intake.h"
#include "intake/services/zelvo_intake.h"
#include "kqwide/qex_registration/qex_registration.h"
#include "kqwide/router_time/router_midnight.h"
#include "kqwide/router_time/router_time_change.h"
#include "kqwide/router_time/timer_notification.h"
#include "kqwide/timers/qvo_timer_handlers.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "operations/kq_link/task_ids.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "routing/call_source/call_source_listeners.h"
#include "transport/qvo_output.h"
#include "transport/xrb/xrb_client.h"

namespace {

using intake_constants::kCentralSystemID;
using intake_constants::kChecksumVersion;

constexpr uint8_t kSubHeaderRequest = 1;
constexpr uint8_t kSubHeaderHeaderOnly = 2;
// The CTI configuration update of a new configuration sequence number.
constexpr int32_t kUpdateKindSequence = 3;
constexpr int32_t kItemConfigSequence = 10;
constexpr size_t kSequenceEntrySize = 64;
// The kinds of the KQ agent state the VKT status moves between (see VKTServiceState).
constexpr int32_t kAgentNone = 0;
constexpr int32_t kAgentActivatingA = 3;
constexpr int32_t kAgentActivatingB = 4;

}  // namespace

void ControllerActions::Attach(config_exchange::ConfigExchange* exchange, ic_handler::ICHandler* icHandler,
                               ClientStatusHandler clientStatus, void* context) {
    m_Exchange = exchange;
    m_ICHandler = icHandler;
    m_ClientStatus = clientStatus;
    m_ClientStatusContext = context;
}

void ControllerActions::BindModel() {
    if (m_Exchange == nullptr) return;
    GlobalObject* global = m_Info.PeekGlobalObject();
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (global == nullptr || block == nullptr) return;
    m_Exchange->m_LogicalControllerID = static_cast<uint16_t>(m_Info.GetLogicalControllerID());
    m_Exchange->m_VKTSystemID = m_Info.GetVKTSystemID();
    m_Exchange->Bind({block->DownloadState(), global->ConfigVersionsPart(), block->Settings()});
}

bool ControllerActions::SendICMessage(uint8_t type, uint8_t subHeaderType, const uint8_t* header,
                                      uint32_t length) {
    QVOOutput output(kDestinationCentralController, m_Info.GetKQAgentXRBHandle(), kCentralSystemID,
                     ic::kClassIC, type, subHeaderType);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
    if (area == nullptr) return false;
    if (length > 0) std::memcpy(area, header, length);
    output.Flush();
    return true;
}

// ---- configuration exchange ----

void ControllerActions::SendConfigureKQReq(const ic::ConfigureKQReq& request) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) block->ResetReportingState();
    uint8_t bytes[ic::ConfigureKQReq::kSize];
    ic::Encode(request, bytes);
    SendICMessage(ic::kConfigureKQReq, kSubHeaderRequest, bytes,
                  static_cast<uint32_t>(config_exchange::ConfigureRequestLength()));
}

void ControllerActions::SendGetConfigInd(const ic::GetConfigInd& request) {
    uint8_t bytes[ic::GetConfigInd::kSize];
    ic::Encode(request, bytes);
    SendICMessage(ic::kGetConfigInd, 2, bytes, sizeof bytes);
}

// The exchange keeps the kind of the request as the model's marker; only the request goes from here.
void ControllerActions::RequestRouterMidnight(int32_t /*kind*/) {
    uint8_t bytes[router_midnight_req::kSize] = {};
    const uint16_t physical = m_Exchange != nullptr ? m_Exchange->PhysicalControllerID() : 0;
    platform::StoreU16(bytes + router_midnight_req::kPhysicalControllerID, physical);
    platform::StoreU16(bytes + router_midnight_req::kReserved, 0);
    SendICMessage(ic::kGetRouterMidnightReq, kSubHeaderRequest, bytes, sizeof bytes);
    GlobalObject* global = m_Info.PeekGlobalObject();
    if (global != nullptr && (global->GetTraceMissingData() != 0 || global->GetTraceDailyData() != 0))
        LNQTraceMessage("GET_ROUTER_MIDNIGHT_REQ issued to router");
}

ControllerActions::ControllerActions(GlobalInformation& info) : m_Info(info) {
    config_tables::InstallListeners();
    InstallCallSourceListeners();
    SetRouterTimeICSender([this](uint8_t type, uint8_t subHeaderType, const uint8_t* header,
                                 uint32_t length) { SendICMessage(type, subHeaderType, header, length); });
    InstallAppPaths();
    InstallEventTexts();
    InstallKQLinkConfiguration();
}

ControllerActions::~ControllerActions() {
    SetRouterTimeICSender(nullptr);
}

void ControllerActions::WipeConfiguration() {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) {
        GetMaintenanceModeForm().HandleErrorsDuringMM(*block, "ConfigureKQResp:: Unknown Config Seq Number",
                                                      1, kMMErrorConfiguration);
    }
    GetDiskWriter().StopDiskWriter();
    if (block == nullptr) {
        GetDiskWriter().StartDiskWriter();
        return;
    }
    config_tables::WipeTables(*block);
    GetDiskWriter().StartDiskWriter();
}

void ControllerActions::ApplyRows(uint16_t table, uint16_t rowCount, uint8_t operation, const uint8_t* rows,
                                  const uint8_t* end) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block == nullptr) return;
    config_tables::DispatchTableRows(*block, table, operation, rowCount, rows, end);
}

int32_t ControllerActions::MaintenanceModeState() {
    GlobalObject* global = m_Info.PeekGlobalObject();
    return global != nullptr ? global->GetMaintenanceModeState() : 0;
}

// The peripherals of client type 30 by table position; asking for them ends the KQ agent's switch-over
// of maintenance mode.
std::vector<std::pair<int32_t, int32_t>> ControllerActions::MaintenanceModePeripherals() {
    std::vector<std::pair<int32_t, int32_t>> out;
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block == nullptr) return out;
    constexpr int32_t kMaintenanceClientType = 30;
    for (int32_t i = 0; i < block->GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = block->GetPeripheral(i);
        if (peripheral != nullptr && peripheral->GetClientType() == kMaintenanceClientType)
            out.emplace_back(i, peripheral->GetPeripheralID());
    }
    block->SetMaintModeKQAgentSwitchedOver(0);
    return out;
}

void ControllerActions::QueueSection(uint16_t table, uint16_t rowCount, uint8_t operation,
                                     const uint8_t* rows, const uint8_t* end) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block == nullptr) return;
    MaintenanceMode(*block, m_Info)
        .QueueConfigChangesForMM(rowCount, table, operation, rows,
                                 end > rows ? static_cast<size_t>(end - rows) : 0);
}

uint16_t ControllerActions::NextClientType(uint16_t current) {
    return ProcessQtfBlocksIntake().NextClientType(current);
}

void ControllerActions::ClientTypeChanged(uint16_t clientType) {
    m_Info.SetClientType(clientType);
}

void ControllerActions::DownloadComplete() {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    // The disk writer's own start does nothing when it runs already.
    GetDiskWriter().StartDiskWriter();
    if (block != nullptr) {
        GetControllerNotifications().downloadComplete.Notify(*block);
        CTICtrlBlock::CheckIdleTimeout(0, 0, block->GetQTFActiveTimeout());
        TellPeripheralsConfigurationComplete(*block);
    }
    // Both sides of a pair reach this point at the same place of their common input: the checksum of the
    // model then is the same on both.
    TransferBuilder check;
    LNQTraceMessage("QVOInput: configuration complete, model checksum %08X",
                    static_cast<unsigned>(check.ComputeChecksum(kChecksumVersion)));
}

// The accepted configuration request: the heartbeat towards the central controller (an interval of 0
// or less cancels it), the profile time-out, the last interval update time, the first XRB time request
// and its timer, the congestion values and the capability requests, in this order.
void ControllerActions::ConfigurationAccepted(const ic::ConfigureKQResp& answer) {
    if (LNQGetTraceMask() & 0x80) {
        LNQTraceMessage("ConfigureKQResp accepted: physical controller %d, heartbeat %d",
                        answer.physicalControllerID, static_cast<int>(answer.heartbeatInterval));
    }
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block == nullptr) return;
    if (answer.heartbeatInterval > 0)
        StartTimer(kTimerKQHeartBeatInd, answer.heartbeatInterval);
    else
        CancelTimer(kTimerKQHeartBeatInd);
    if (block->GetProfileTimeout() != 0 && block->GetTimer(kTimerProfile) != nullptr)
        StartTimer(kTimerProfile, block->GetProfileTimeout());
    block->SetLastHHUpdateTime(static_cast<int32_t>(answer.lastIntervalUpdate));
    // The central controller's time is asked for only where the flavour keeps the XRB-time timer.
    if (QVOTimer::FlavourHas(kTimerGetXRBTime)) {
        IssueXRBTimeReq(CurrentTime());
        StartTimer(kTimerGetXRBTime, block->GetGetXRBTimeFromCCFrequency());
    }
    block->SetCongestionValues(static_cast<int16_t>(answer.congestionLevel),
                               static_cast<int16_t>(answer.congestionReduction));
    KQLink(*block, m_Info).SendCapabilities();
}

void ControllerActions::IssueXRBTimeReq(uint64_t time) {
    uint8_t bytes[xrb_time_req::kSize] = {};
    const uint16_t physical = m_Exchange != nullptr ? m_Exchange->PhysicalControllerID() : 0;
    platform::StoreU16(bytes + xrb_time_req::kPhysicalControllerID, physical);
    platform::StoreU64(bytes + xrb_time_req::kTime, time);
    SendICMessage(ic::kXRBTimeReq, kSubHeaderRequest, bytes, sizeof bytes);
}

void ControllerActions::SendHeartBeatInd() {
    uint8_t bytes[heart_beat_ind::kSize] = {};
    const uint16_t physical = m_Exchange != nullptr ? m_Exchange->PhysicalControllerID() : 0;
    platform::StoreU16(bytes + heart_beat_ind::kPhysicalControllerID, physical);
    SendICMessage(ic::kHeartBeatInd, kSubHeaderHeaderOnly, bytes, sizeof bytes);
}

// The time-outs of silence (a QTF's, a CTI server's) measure from the last message on the model's clock:
// after a tick that jumps, that clock says nothing of the time that passed, so the silence counts from the
// jump (a clock a year ahead does not end every link at once, and one that comes back does not leave a
// message stamped a year ahead that no silence outlasts).
void ControllerActions::RestartSilenceClocks(uint64_t time) {
    if (QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock()) {
        for (int32_t i = 0; i < block->GetNumPeripherals(); ++i) {
            PeripheralBase* peripheral = block->GetPeripheral(i);
            if (peripheral != nullptr && peripheral->GetState() == QTF_ACTIVE)
                peripheral->SetLastQTFNotification(time);
        }
    }
    CTICtrlBlock::RestartSilenceClocks(time);
}

void ControllerActions::TellPeripheralsConfigurationComplete(QVOCtrlBlock& block) {
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
        if (PeripheralBase* peripheral = block.GetPeripheral(i)) peripheral->ConfigurationComplete();
    }
}

// A configuration update of the central controller ended: every peripheral is told, and every CTI server
// receives the new current sequence number (update kind 3, item 10, value 1; one 64-byte entry of eight
// copies of the number as 64-bit floating point).
void ControllerActions::ConfigurationUpdateStored(double current) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) TellPeripheralsConfigurationComplete(*block);
    std::vector<uint8_t> entry(kSequenceEntrySize);
    uint64_t bits = 0;
    std::memcpy(&bits, &current, sizeof bits);
    for (size_t i = 0; i < kSequenceEntrySize; i += 8) platform::StoreU64(entry.data() + i, bits);
    cti_config_update::SendToEveryCTIServer(kUpdateKindSequence, kItemConfigSequence, entry);
}

bool ControllerActions::CurrentDosDateTime(uint32_t* packed) {
    GlobalObject* global = m_Info.PeekGlobalObject();
    if (global == nullptr) return false;
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(global->GetLocalTime(), &cal) || cal.year < 1980) return false;
    *packed = platform::PackDosDateTime(cal);
    return true;
}

void ControllerActions::StartTimer(int32_t kind, int32_t seconds) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    QVOTimer* timer = block != nullptr ? block->GetTimer(kind) : nullptr;
    if (timer == nullptr) return;
    timer->Start(seconds > 0 ? static_cast<uint32_t>(seconds) : 0u);
}

void ControllerActions::CancelTimer(int32_t kind) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    QVOTimer* timer = block != nullptr ? block->GetTimer(kind) : nullptr;
    if (timer == nullptr) return;
    timer->Cancel();
    timer->m_Pending = 0;
}

void ControllerActions::StartConfigureTimer(int32_t seconds) {
    StartTimer(kTimerConfigure, seconds);
}
void ControllerActions::CancelConfigureTimer() {
    CancelTimer(kTimerConfigure);
}
void ControllerActions::StartProtocolErrorTimer(int32_t seconds) {
    StartTimer(kTimerConfigureProtocolError, seconds);
}
void ControllerActions::CancelProtocolErrorTimer() {
    CancelTimer(kTimerConfigureProtocolError);
}

void ControllerActions::Event(uint32_t id, const std::string& text) {
    LNQ::ReportEventS1(id, 0, 0, text.c_str());
}

void ControllerActions::Trace(const std::string& text) {
    LNQTraceMessage("%s", text.c_str());
}

// ---- XRB service and VKT ----

void ControllerActions::SetXRBInService(bool inService) {
    m_Info.SetXRBInService(inService ? 1 : 0);
}

void ControllerActions::ExitOutOfService(uint32_t exitCode) {
    GetQexService().StopQexService();
    GetOperationsServices().ResetPerfCounters();
    GetDiskWriter().StopDiskWriter();
    LNQExitProcess(exitCode);
}

void ControllerActions::ClockTick(uint64_t time, int32_t zoneDelta) {
    GlobalObject* global = m_Info.PeekGlobalObject();
    if (global == nullptr) return;
    const uint64_t last = global->GetCurrentTime();
    global->SetCurrentTime(time, zoneDelta);
    const uint64_t timers = NextTimerClock(GetTimerTime(), last, time);
    if (!TimerClockTakes(last, time)) {
        LNQTraceMessage("ClockTick: tick %s jumps from the last tick %s: the timers keep their clock.",
                        FormatTimerTime(time).c_str(), FormatTimerTime(last).c_str());
        RestartSilenceClocks(time);
        // The controller time follows the tick even when the timers do not: Zelvo is told it all the same.
        GetZelvoIntake().PublishTimeIntervalReport(time, 0);
        return;
    }
    ProcessTimerTick(timers, global->GetLocalTime());
    GetControllerNotifications().clockTick.Notify(time);
    // Every tick publishes the time-interval report with the controller time.
    GetZelvoIntake().PublishTimeIntervalReport(time, 0);
}

void ControllerActions::SetSynchronized(bool synchronized) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) KQLink(*block, m_Info).SetSynchronized(synchronized ? 1 : 0);
}

void ControllerActions::SendToOwnInput(uint8_t messageClass, uint8_t messageType, const uint8_t* body,
                                       uint32_t length) {
    if (!GetOperationsServices().SendToOwnInput(messageClass, messageType, body, length)) {
        QVOTraceMessage(FAIL_CONTROLLER, "SendToOwnInput: no message could be made for class %d type %d.",
                        messageClass, messageType);
    }
}

void ControllerActions::ProcessXRBClientStatus(bool sideA, uint8_t handle, uint32_t status) {
    if (m_ClientStatus != nullptr) m_ClientStatus(m_ClientStatusContext, sideA, handle, status);
}

// The VKT service state of a side goes to the KQ agent link; a side being activated that comes into service
// asks the central controller for the configuration through the exchange (SetKQLinkConfiguration).
void ControllerActions::VKTServiceState(bool sideA, uint32_t inService, uint32_t link1, uint32_t link2) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block == nullptr) return;
    KQLink(*block, m_Info)
        .SetVKTServiceState(sideA ? 1 : 0, static_cast<int32_t>(inService), static_cast<int32_t>(link1),
                            static_cast<int32_t>(link2));
}

void ControllerActions::InstallKQLinkConfiguration() {
    KQLinkConfiguration configuration;
    configuration.configureKQReq = [this](const std::vector<int32_t>& offline) {
        if (m_Exchange == nullptr) return;
        m_Exchange->ConfigureKQReq(&offline);
    };
    configuration.nextTransactionID = [this]() -> uint32_t {
        if (m_Exchange == nullptr) return 0;
        return m_Exchange->GetNextConfigTransactionID();
    };
    configuration.writeGenerationCounter = [this](int32_t generation) {
        const std::string path = ControllerSettingsRoot(m_Info.GetRegBase()) + "\\QVO";
        RegistryKey key;
        if (!key.Open(path.c_str(), platform::kKeyRead | platform::kKeyWrite, HKEY_LOCAL_MACHINE) ||
            !key.SetDWORD("GenerationCounter", static_cast<uint32_t>(generation))) {
            LNQTraceMessage("Unable to write the next GenerationCounter %d to %s.", generation, path.c_str());
        }
    };
    SetKQLinkConfiguration(std::move(configuration));
}

bool ControllerActions::OwnSideA() {
    return m_Info.IsSideA() != 0;
}

uint8_t ControllerActions::OwnXRBHandle() {
    return m_Info.GetXRBHandle();
}

void ControllerActions::Event(uint32_t id, const std::vector<std::string>& a) {
    switch (a.size()) {
        case 0:
            LNQ::ReportEvent(id, 0, 0);
            return;
        case 1:
            LNQ::ReportEventS1(id, 0, 0, a[0].c_str());
            return;
        case 2:
            LNQ::ReportEventS2(id, 0, 0, a[0].c_str(), a[1].c_str());
            return;
        case 3:
            LNQ::ReportEventS3(id, 0, 0, a[0].c_str(), a[1].c_str(), a[2].c_str());
            return;
        default:
            LNQ::ReportEventS4(id, 0, 0, a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str());
            return;
    }
}

// ---- interface-controller messages ----

void ControllerActions::SendIC(uint8_t type, uint8_t subHeaderType, const uint8_t* header, uint32_t length) {
    SendICMessage(type, subHeaderType, header, length);
}

void ControllerActions::SetSystemTime(const uint8_t* body, uint32_t length) {
    uint8_t* buffer = XRBTryDuplicateBuffer(body, length);
    if (buffer == nullptr) {
        QVOTraceMessage(FAIL_CONTROLLER, "SetSystemTime: XRB buffer allocation failed!");
        return;
    }
    if (!XRBSendCheckpoint(ic::kClassXRB, ic::kXRBSetSystemTime, 0, buffer, length)) {
        QVOTraceMessageLastError(FAIL_MESSAGE, "SetSystemTime: Error from XRBSendCheckpoint.");
    }
}

uint64_t ControllerActions::CurrentTime() {
    GlobalObject* global = m_Info.PeekGlobalObject();
    return global != nullptr ? global->GetCurrentTime() : 0;
}

// The offset of the central controller's clock from the controller time (100 ns units); traced in
// milliseconds. A configured controller publishes its time-interval report with the new time.
void ControllerActions::SetCentralControllerOffset(int64_t offset) {
    GlobalObject* global = m_Info.PeekGlobalObject();
    if (global == nullptr) return;
    const uint64_t now = global->GetCurrentTime();
    const uint64_t central = now + static_cast<uint64_t>(offset);
    global->SetCentralControllerOffset(static_cast<uint64_t>(offset));
    LNQTraceMessage(
        "GlobalInformtion::SetCentralControllerTime - CC Time set to %llu, QVO Time set to %llu, "
        "offset set to %lld milliseconds",
        static_cast<unsigned long long>(central), static_cast<unsigned long long>(now),
        static_cast<long long>(offset / 10000));
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr && block->GetConfigured() != 0)
        GetZelvoIntake().PublishTimeIntervalReport(central, now);
}

void ControllerActions::TimerNotification(uint32_t dosDateTime) {
    if (LNQGetTraceMask() & 0x80) LNQTraceMessage("TIMER_NOTIFICATION_IND received: %08X", dosDateTime);
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) ProcessTimerNotification(*block, dosDateTime);
}

void ControllerActions::RemoveAllPeripherals() {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) block->RemoveAllPeripherals();
}

void ControllerActions::StoreRouterMidnight(uint32_t midnight, uint8_t dailyData) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) {
        SetRouterMidnight(*block, midnight);
        block->SetRouterUsesSkillGroupData(dailyData != 0 ? 1 : 0);
    }
    TraceModelChecksum("router midnight");
}

void ControllerActions::TraceFailure(uint32_t category, const std::string& text) {
    QVOTraceMessage(category, "%s", text.c_str());
}

bool ControllerActions::TraceICMessages() {
    const GlobalObject* global = m_Info.PeekGlobalObject();
    return global != nullptr && global->GetTraceICMessages() != 0;
}

bool ControllerActions::TraceRouterMidnight() {
    const GlobalObject* global = m_Info.PeekGlobalObject();
    return global != nullptr && (global->GetTraceMissingData() != 0 || global->GetTraceDailyData() != 0);
}

// The router time change for this controller: the control block's processing, then the notification of
// the router interval. With trace mask bit 0x80 the model's checksum afterwards is traced (both sides of a
// pair take the change at the same point of their input).
void ControllerActions::RouterTimeChange(const RouterTimeChangeInd& message) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block == nullptr) return;
    ProcessRouterTimeChangeInd(*block, &message);
    GetControllerNotifications().routerTimeChange.Notify(message.routerTime);
    TraceModelChecksum("router time change");
}

void ControllerActions::TraceModelChecksum(const char* after) {
    if ((LNQGetTraceMask() & 0x80) == 0) return;
    TransferBuilder check;
    const char* dumpDirectory = std::getenv("QVO_CHECKSUM_DUMP_DIR");
    if (dumpDirectory == nullptr || *dumpDirectory == '\0') {
        LNQTraceMessage("QVOInput: %s processed, model checksum %08X", after,
                        static_cast<unsigned>(check.ComputeChecksum(kChecksumVersion)));
        return;
    }
    // Diagnostic: the model exactly as the checksum saw it, one readable dump per traced checksum
    // ("checksum-<side>-<process id>-<number>.txt", secret members masked, readable by this user only),
    // so that two sides whose checksums differ can be compared member by member.
    static int s_Dumps = 0;
    transfer::RecordQueue records;
    const auto checksum = static_cast<unsigned>(check.ComputeChecksum(kChecksumVersion, &records));
    std::string text = std::string(after) + " processed, model checksum ";
    char hex[9] = {};
    std::snprintf(hex, sizeof hex, "%08X", checksum);
    text += std::string(hex) + "\n";
    std::string dump;
    transfer::StateFileDump(records).Dump(&dump, false);
    const std::string path = std::string(dumpDirectory) + "/checksum-" + m_Info.GetSideLetter() + "-" +
                             std::to_string(::getpid()) + "-" + std::to_string(++s_Dumps) + ".txt";
    if (!transfer::WriteDumpFile(path, text + dump))
        LNQTraceMessageErrno("Unable to write to %s.", path.c_str());
    LNQTraceMessage("QVOInput: %s processed, model checksum %08X", after, checksum);
}

void ControllerActions::SetCongestionValues(int32_t level, int32_t reductionPercent) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) block->SetCongestionValues(level, reductionPercent);
}

// A type-45 record is one row of the KWV globals table, applied as an update.
void ControllerActions::ConfigureKwvGlobals(const uint8_t* row, const uint8_t* end) {
    constexpr uint16_t kKwvGlobalsTable = 44;
    constexpr uint8_t kUpdate = 3;
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) config_tables::DispatchTableRows(*block, kKwvGlobalsTable, kUpdate, 1, row, end);
}

void ControllerActions::ConfigurationUpdated() {
    GetControllerNotifications().updateComplete.Notify(m_Info.IsConfiguredWhileCapturing() != 0);
}

void ControllerActions::MarkConfiguredWhileCapturing() {
    if (GetOperationsIntake().Capturing()) m_Info.SetConfiguredWhileCapturing(1);
}

bool ControllerActions::ReleasePreRoutedCall(uint32_t routerCallKey) {
    return GetRoutingIntake().ReleasePreRoutedCall(routerCallKey);
}

bool ControllerActions::HasPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    return block != nullptr && block->FindPeripheral(peripheralID) != nullptr;
}

bool ControllerActions::CDServiceActive() {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    return block != nullptr && block->GetCDServiceStatus() != 0;
}

void ControllerActions::ProcessICCallPreRouteInd(const uint8_t* record, const uint8_t* end) {
    GetRoutingIntake().ProcessICCallPreRouteInd(record, end > record ? static_cast<size_t>(end - record) : 0);
}

void ControllerActions::ProcessBlockOfTaskIDs(uint32_t count, uint32_t taskDay, uint32_t firstKey) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block != nullptr) TaskIDs(*block, m_Info).ProcessBlockOfTaskIDs(count, taskDay, firstKey);
}

void ControllerActions::CancelRouterCallKeys(uint32_t taskDay) {
    GetRoutingIntake().CancelRouterCallKeys(taskDay);
}

void ControllerActions::AnswerMissingData(int32_t peripheralID, const uint8_t* record, const uint8_t* end) {
    const size_t length = end > record ? static_cast<size_t>(end - record) : 0;
    if (peripheralID == -1) {
        kq_statistics_intake::AnswerMissingData(record, length);
    } else {
        GetPeripheralIntake().AnswerMissingData(peripheralID, record, length);
    }
}

void ControllerActions::RelayConfigAnswer(int32_t cnfgType, const uint8_t* body, size_t length) {
    ProcessCnfgRelay().RelayConfigAnswer(cnfgType, body, length);
}

// The continuation of the router midnight answer when the configuration was already known. The KQ-wide
// statistics (the shared network trunk groups' and routes' last half-hour update time, the KQ real-time
// kick-start) restart through the router-midnight listeners as their subsystems register; then the CTI
// servers' idle check runs, every peripheral in table order restarts its services from the same time, and
// every active application path sends its full real-time record.
void ControllerActions::RestartReporting() {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    if (block == nullptr) return;
    const int32_t lastHHUpdateTime = block->GetLastHHUpdateTime();
    GetControllerNotifications().routerMidnight.Notify(lastHHUpdateTime);
    CTICtrlBlock::CheckIdleTimeout(0, 0, block->GetQTFActiveTimeout());
    for (int32_t i = 0; i < block->GetNumPeripherals(); ++i)
        if (PeripheralBase* peripheral = block->GetPeripheral(i))
            peripheral->RestartServices(static_cast<uint32_t>(lastHHUpdateTime));
    AppPaths paths(*block);
    for (int32_t i = 0; i < paths.GetNumActiveApplicationPaths(); ++i)
        if (ApplicationPath* path = paths.GetActiveApplicationPath(i)) path->SendRealTimeUpdate(1);
}

void ControllerActions::TimerExpired(int32_t kind) {
    if (m_Exchange == nullptr) return;
    if (kind == kTimerConfigure)
        m_Exchange->ConfigureTimerExpired();
    else if (kind == kTimerConfigureProtocolError)
        m_Exchange->ConfigureProtocolErrorTimerExpired();
}

// The timers of the KQ link, the peripheral monitor and maintenance mode (the periodic checks repeat by
// their kind's own rule).
void ControllerActions::LinkTimerExpired(QVOTimer* timer) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    const int32_t kind = timer->GetKind();
    if (block != nullptr) {
        KQLink link(*block, m_Info);
        switch (kind) {
            case kTimerQTFHeartBeat:
                link.CheckQTFHeartBeats();
                break;
            case kTimerPeripheralMonitor:
                MaintenanceMode(*block, m_Info).MonitorPeripherals();
                break;
            case kTimerProfile:
                link.ProfileTimeout();
                return;
            case kTimerKQAgentInitialize:
                link.KQAgentInitializeTimeout();
                return;
            case kMaintenanceModeTimerKind:
                GetMaintenanceModeForm().TimerExpired(*block);
                return;
            case kTimerGetBlockOfTaskIDs:
                TaskIDs(*block, m_Info).HandleGetBlockOfTaskIDsTimeout();
                return;
            default:
                break;
        }
    }
}

void QVOTimerActions::Expired(QVOTimer* timer) {
    if (timer == nullptr) return;
    const int32_t kind = timer->GetKind();
    // What the timer does afterwards (repeat, boundary) is the timer's own rule.
    if (kind == kTimerConfigure || kind == kTimerConfigureProtocolError) {
        m_Actions.TimerExpired(kind);
    } else if (kind == kTimerKQHeartBeatInd) {
        m_Actions.SendHeartBeatInd();
    } else if (kind == kTimerGetXRBTime) {
        m_Actions.IssueXRBTimeReq(m_Actions.CurrentTime());
    } else if (kind == kTimerCTIMonitor || kind == kTimerCTIHeartBeat) {
        // The CTI monitor runs the blocks' time-outs with the registry's current values; the heartbeat
        // goes to every active CTI server.
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock()) {
            if (kind == kTimerCTIMonitor) {
                CTICtrlBlock::CheckIdleTimeout(block->GetQTFNullTimeout(), block->GetQTFIdleTimeout(),
                                               block->GetQTFActiveTimeout());
            } else {
                CTICtrlBlock::SendHeartBeats();
            }
        }
    } else if (kind == kTimerQTFHeartBeat || kind == kTimerPeripheralMonitor || kind == kTimerProfile ||
               kind == kTimerKQAgentInitialize || kind == kMaintenanceModeTimerKind ||
               kind == kTimerGetBlockOfTaskIDs) {
        m_Actions.LinkTimerExpired(timer);
    } else {
        qvo_timers::Expired(*timer);
    }
}
