/*
 * Connects the PD service with the rest of the controller. InstallPDService hands one set of
 * static adapter objects to the global setters; the adapters turn a PeripheralBase into a
 * Peripheral and pass calls on to the installed service, the peripheral's tables or the send
 * functions. Messages for the central controller leave through GetLinkMessages().SendPD, those for
 * the QTF side through the shared sink g_Sink. Installation also adds a row to the dispatch table
 * and makes each router ping send a status report.
 */
#include "operations/pd_service/pd_service.h"

#include <vector>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "kqwide/timers/table_sync.h"
#include "messages/central/wzu/pd_control_messages.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/qtf/qtf_mm_messages.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "model/peripheral_agents/agent_attribute_assignment.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/app_paths/peripheral_link.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/link_messages.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/kq_link/peripheral_maintenance_messages.h"
#include "operations/kq_link/peripheral_reporting_link.h"
#include "operations/pd_service/maintenance_hand_over.h"
#include "platform/byte_order.h"
#include "reporting/interval/peripheral_interval.h"
#include "reporting/streams/record_stream_providers.h"
#include "routing/requests/router_queue.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace {

// These select the sub-header that SendPD is asked for: the maintenance closed request goes out
// with the request kind, the status report's table update with the header-only kind.
constexpr uint8_t kSubHeaderRequest = 1;
constexpr uint8_t kSubHeaderHeaderOnly = 2;

QtfOutputSink g_OutputSink;
// Never null: it starts at the output sink, and SetQtfSink turns null back into that one. The send
// functions rely on this and use it unchecked.
QtfMessageSink* g_Sink = &g_OutputSink;

// Gives null for a PeripheralBase that is not a Peripheral. Each caller has to test for that; the
// adapters then do nothing or return a neutral value.
Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

}  // namespace

// Sends the domain and mode of one peripheral as an update of a single PERIPHERAL_CONFIG_TABLE
// record. Missing global information does not stop it: the controller id then falls back to 0 and
// the revision goes through the check below.
void PDService::SendPeripheralStatusReport(Peripheral& peripheral, int32_t mediaRoutingDomain,
                                           int32_t peripheralMode) {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    const QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    uint16_t revision = global != nullptr ? static_cast<uint16_t>(global->GetPDRevisionNumber()) : 0;
    // A revision that is not supported, whether configured or the 0 used without a global object,
    // is replaced by kWZUPDRevision, so the message is built in a layout this code can write.
    if (!IsWZUPDRevisionSupported(revision)) revision = kWZUPDRevision;
    const uint16_t controller =
        block != nullptr ? static_cast<uint16_t>(block->GetPhysicalControllerID()) : 0;
    const int32_t id = peripheral.GetPeripheralID();
    // The message is written straight into this vector, so it gets the full buffer length first
    // and must not be reallocated while msg is in use.
    std::vector<uint8_t> body(kWZUMsgBufferLength);
    WZUMsg msg;
    msg.InitTableUpdateMsg(revision, wzu::CTRLR_TABLE_UPDATE_IND, controller, 0, static_cast<uint16_t>(id),
                           wzu::PERIPHERAL_CONFIG_TABLE, body.data(), static_cast<uint32_t>(body.size()));
    msg.QuickAddUpdateRecordIntegerElement(wzu::PERIPHERAL_CONFIG_TABLE, id, wzu::PC_MR_DOMAIN_ID,
                                           mediaRoutingDomain);
    msg.QuickAddUpdateRecordIntegerElement(wzu::PERIPHERAL_CONFIG_TABLE, id, wzu::PC_PERIPHERAL_MODE,
                                           peripheralMode);
    // The record is closed after its last element and the table after its last record. Another
    // element for this peripheral belongs before this line.
    msg.QuickAddEndOfRecord(wzu::PERIPHERAL_CONFIG_TABLE, id);
    msg.QuickAddEndOfTable(wzu::PERIPHERAL_CONFIG_TABLE);
    // Cuts the buffer to the bytes written, and so has to follow the last element. Without it the
    // unused rest of the buffer would be sent as well.
    body.resize(msg.GetMsgLength());
    GetLinkMessages().SendPD(wzu::CTRLR_TABLE_UPDATE_IND, kSubHeaderHeaderOnly, body);
}

namespace {

// What the application paths, the KQ agent link and maintenance mode reach of the PD service.
class PDServiceLink : public PeripheralLink {
  public:
    bool IsPDServiceActive(PeripheralBase& peripheral) override {
        return pd_service::IsPDServiceActive(peripheral);
    }
    void ActivatePDService(PeripheralBase& peripheral, int32_t mrdID) override {
        if (Peripheral* p = AsPeripheral(peripheral)) GetPeripheralDataService().ActivatePDService(*p, mrdID);
    }
    // The mrdID and keep values reach only a PDService. Any other installed service is deactivated
    // without them.
    void DeactivatePDService(PeripheralBase& peripheral, int32_t mrdID, int32_t keep) override {
        Peripheral* p = AsPeripheral(peripheral);
        if (p == nullptr) return;
        if (auto* service = dynamic_cast<PDService*>(&GetPeripheralDataService()))
            service->DeactivatePDService(*p, mrdID, keep);
        else
            GetPeripheralDataService().DeactivatePDService(*p);
    }
};

// The maintenance-mode messages of maintenance mode's hand-over.
class PDMaintenanceMessages : public PeripheralMaintenanceMessages {
  public:
    void SendMaintModePeripheralClosed(PeripheralBase& peripheral, int32_t mrdID, int32_t closed) override {
        pd_service::SendMaintModePeripheralClosed(peripheral, mrdID, closed);
    }
    void SendQTFSetMMReq(PeripheralBase& peripheral, int32_t side, int32_t on) override {
        pd_service::SendQTFSetMMReq(peripheral, side, on);
    }
    void SendQTFMMStateComplete(PeripheralBase& peripheral, int32_t side) override {
        pd_service::SendQTFMMStateComplete(peripheral, side);
    }
};

// The central controller's table resend requests and record flushes reach the peripheral: its tables are
// marked for resynchronisation (the agent table is resent at once) and its pending agent records sent.
// The rest of the peripheral's reporting keeps the link's defaults until the reporting subsystem comes.
// The controller's data-sync timers and the central controller's resend requests: a peripheral's table goes
// whole with its next real-time pass; KQ-wide tables keep the KQ-wide statistics' answer (the default).
class PDTableSync : public TableSync {
  public:
    void SyncPeripheralTable(PeripheralBase& peripheral, int32_t tableType) override {
        // The 1 stands in the place that PDTableResends fills with its full argument, so the table
        // is asked for whole.
        if (Peripheral* p = AsPeripheral(peripheral)) p->SyncTable(tableType, 1);
    }
};

class PDTableResends : public PeripheralReportingLink {
  public:
    int32_t SyncTable(PeripheralBase& peripheral, int32_t tableType, int32_t full) override {
        Peripheral* p = AsPeripheral(peripheral);
        // The result of the peripheral's own SyncTable is passed back, while 0 stands for an
        // object that is not a Peripheral.
        return p != nullptr ? p->SyncTable(tableType, full) : 0;
    }
    void SetLoggerReadyToReceive(PeripheralBase& peripheral, int32_t ready) override {
        if (Peripheral* p = AsPeripheral(peripheral))
            PeripheralInterval::Of(*p).m_LoggerReadyToReceive = ready;
    }
    void FlushAllRecords(PeripheralBase& peripheral) override {
        if (Peripheral* p = AsPeripheral(peripheral)) record_streams::FlushAllRecords(*p);
    }
    void SendQTFHeartBeat(PeripheralBase& peripheral) override { pd_service::SendQTFHeartBeat(peripheral); }
    // The mode of the peripheral-wide statistics (0: PROCESSOR_OFFLINE).
    bool IsProcessorOffline(PeripheralBase& peripheral) override {
        // An object that is not a Peripheral counts as not offline, since no mode can be looked up
        // for it.
        Peripheral* p = AsPeripheral(peripheral);
        return p != nullptr && GetPeripheralPerformServices().GetGlobalPeripheralMode(*p) == 0;
    }
};

}  // namespace

namespace {

// The central controller's agent-attribute skill-group assignments (their records name their peripherals).
void RegisterAgentAttributeAssignments() {
    // The static initialiser runs once, so repeated installation does not register again. It also
    // means that the row stays away if UnregisterPDType has removed it.
    static const bool registered = [] {
        pd_service::PDTypeHandler row;
        // Just the header length is required, as the message is of variable size; the handler
        // passes the actual length on for the rest. Fields not set here keep the defaults of
        // PDTypeHandler.
        row.recordSize = AgentAttributeSGAssignmentIndView::kHeaderBytes;
        row.handle = [](Peripheral*, const uint8_t* record, size_t length) {
            agent_attributes::ProcessAgentAttributeSGAssignmentInd(record, length);
        };
        return pd_service::RegisterPDType(wzu::AGENT_ATTRIBUTE_SG_ASSIGNMENT_IND, std::move(row));
    }();
    (void)registered;
}

}  // namespace

// The objects are static because the setters are given their addresses, which have to stay valid
// after this function returns. A second call sets the same objects again.
void InstallPDService() {
    static PDService service;
    static PDServiceLink link;
    static PDMaintenanceMessages messages;
    static PDTableResends resends;
    static PDTableSync tableSync;
    SetPeripheralReportingLink(&resends);
    SetTableSync(&tableSync);
    SetPeripheralLink(&link);
    SetPeripheralMaintenanceMessages(&messages);
    InstallMaintenanceHandOver();
    RegisterAgentAttributeAssignments();
    static bool listening = false;
    SetPeripheralDataService(&service);
    // Listeners are added, not replaced, so without this flag a second installation would send two
    // status reports for each router ping.
    if (!listening) {
        listening = true;
        // The report goes out with media routing domain 1 and peripheral mode 0. The lambda needs
        // no capture since service is static.
        GetPeripheralReportingListeners().routerPing.Add(
            [](Peripheral& peripheral) { service.SendPeripheralStatusReport(peripheral, 1, 0); });
    }
}

namespace pd_service {

// The sink is not owned here: the caller keeps it alive until another one is set. Passing null
// restores the output sink.
void SetQtfSink(QtfMessageSink* sink) {
    g_Sink = sink != nullptr ? sink : &g_OutputSink;
}

bool IsPDServiceActive(PeripheralBase& peripheral) {
    Peripheral* p = AsPeripheral(peripheral);
    return p != nullptr && GetPeripheralDataService().IsPDServiceActive(*p);
}

void SendMaintModePeripheralClosed(PeripheralBase& peripheral, int32_t mrdID, int32_t closed) {
    const int32_t id = peripheral.GetPeripheralID();
    // With the service inactive the message is dropped after a trace; it is not kept for later, so
    // the caller must send again if it still matters.
    if (!IsPDServiceActive(peripheral)) {
        LNQTraceMessage(
            "Peripheral::SendMaintModePeripheralClosed - PeripheralID=%d, PD Service is not active, Unable "
            "to "
            "send message",
            id);
        return;
    }
    pd_control::MaintModePeripheralClosedReq request;
    // The peripheral id and closed flag travel as 16-bit values, whereas mrdID keeps its full
    // width.
    request.peripheralID = static_cast<uint16_t>(id);
    request.closed = static_cast<uint16_t>(closed);
    request.mrdID = mrdID;
    // Encode receives only a pointer, so the vector must already have the full record size.
    std::vector<uint8_t> bytes(pd_control::MaintModePeripheralClosedReq::kSize);
    pd_control::Encode(request, bytes.data());
    GetLinkMessages().SendPD(pd_control::MAINT_MODE_PERIPHERAL_CLOSED_REQ, kSubHeaderRequest, bytes);
    LNQTraceMessage(
        "Peripheral::SendMaintModePeripheralClosed - Message sent Peripheral=%d, MRDID %d, Closed %d", id,
        mrdID, closed);
}

void SendQTFSetMMReq(PeripheralBase& peripheral, int32_t side, int32_t on) {
    // Any non-zero side becomes 1, so 2 is sent as 1, while the on value is passed as it is.
    const auto body = qtf_mm::BuildSetMMReq(peripheral.GetPeripheralID(), side != 0 ? 1 : 0, on);
    g_Sink->SendToQTF(peripheral, qtf_mm::QTF_SET_MM_REQ, body.data(), body.size());
}

void SendQTFMMStateComplete(PeripheralBase& peripheral, int32_t side) {
    const auto body = qtf_mm::BuildMMState(peripheral.GetPeripheralID(), side != 0 ? 1 : 0);
    g_Sink->SendToQTF(peripheral, qtf_mm::QTF_MM_STATE, body.data(), body.size());
}

void SendQTFHeartBeat(PeripheralBase& peripheral) {
    // A peripheral without a QTF control block gets no heartbeat. The two maintenance messages
    // above go to the sink without this test.
    if (peripheral.GetQTFCtrlBlock() == nullptr) return;
    const auto body = qtf_mm::BuildHeartBeat(peripheral.GetPeripheralID());
    g_Sink->SendToQTF(peripheral, qtf_mm::HEART_BEAT_EVENT, body.data(), body.size());
}

}  // namespace pd_service
