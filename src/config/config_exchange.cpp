/*
 * Drives the configuration exchange as a state machine over the bound model's download state. A
 * request is sent and its answer checked; unknown sequence numbers empty the model and, once the
 * router's midnight arrives, start the table-by-table download. An empty solicited section ends a
 * table and asks for the next, until the order runs out and the model is marked configured. The
 * transaction id kept in the model ties answers to the latest request, and two timers, one short
 * and one long, repeat the configuration request when the exchange stalls or is refused.
 */
#include "config/config_exchange.h"

#include <cstdio>

#include "config/table_catalogue.h"
#include "controller/global_object.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "platform/clock.h"

namespace config_exchange {
namespace {

// Indexed by a section's operation, 0 to 3; the caller maps larger values to entry 0.
constexpr const char* kOperationNames[] = {"Unknown", "ADDED", "REMOVED", "UPDATED"};

std::string Format(const char* format, auto... args) {
    // Text beyond 511 characters is cut, as the last byte holds the terminator.
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// The download path's own traces are written under trace-mask bit 0x80.
bool TraceDownload() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

}  // namespace

uint16_t NextTable(uint16_t table, bool* known) {
    return config_tables::NextTableInOrder(table, known);
}

const char* TableName(uint16_t table) {
    const config_tables::TableRow* row = config_tables::FindTable(table);
    // The fallback reads row 0 unchecked, so the catalogue must keep a row for table 0.
    return row != nullptr ? row->name : config_tables::FindTable(0)->name;
}

bool TableHasHandler(uint16_t table) {
    const config_tables::TableRow* row = config_tables::FindTable(table);
    // A table can have a catalogue row, and so a name, without taking rows.
    return row != nullptr && row->takesRows;
}

// Start values for the exchange's own parts, in force while no model is bound: client type 42 and
// 60 seconds for both time-outs.
ConfigExchange::Unbound::Unbound() {
    versions.m_ClientType = 42;
    settings.m_ConfigureKQTimeout = 60;
    settings.m_ConfigurePDTimeout = 60;
    download.m_PhysicalControllerID = 0;
}

ConfigExchange::ConfigExchange(ConfigExchangeActions& actions) : m_Actions(actions) {}

ConfigExchange::~ConfigExchange() {
    // The model's parts can outlive the exchange, so they must drop their pointer back to it. The
    // exchange's own parts were never bound and need no release.
    if (Bound()) {
        m_Download->m_Binding.Bind(nullptr, nullptr);
        m_Versions->m_Binding.Bind(nullptr, nullptr);
    }
}

void ConfigExchange::Bind(const DownloadModel& model) {
    // The previous model's parts are released first; otherwise their end would still reach
    // PartGone and throw this exchange off the new model.
    if (Bound()) {
        m_Download->m_Binding.Bind(nullptr, nullptr);
        m_Versions->m_Binding.Bind(nullptr, nullptr);
    }
    m_Download = &model.download;
    m_Versions = &model.versions;
    // The settings have no binding of their own here, so this pointer is given up together with
    // the other two in PartGone.
    m_Settings = &model.settings;
    m_Download->m_Binding.Bind(this, m_Download);
    m_Versions->m_Binding.Bind(this, m_Versions);
}

// A bound part went with its model: the exchange goes back to its own parts until the next model is bound.
void ConfigExchange::PartGone(const void* part) {
    // The part that remains is released while the pointers still name the model's parts. Its own
    // end then no longer calls back into an exchange that has moved on.
    if (part == m_Download) {
        m_Versions->m_Binding.Bind(nullptr, nullptr);
    } else {
        m_Download->m_Binding.Bind(nullptr, nullptr);
    }
    m_Download = &m_Unbound.download;
    m_Versions = &m_Unbound.versions;
    m_Settings = &m_Unbound.settings;
}

namespace {
// One form for the whole process, shared by the request's length, its contents and the wrap of the
// transaction id.
ConfigureRequestForm g_ConfigureRequestForm = ConfigureRequestForm::kWithMaintenanceList;
}  // namespace

void SetConfigureRequestForm(ConfigureRequestForm form) {
    g_ConfigureRequestForm = form;
}

ConfigureRequestForm GetConfigureRequestForm() {
    return g_ConfigureRequestForm;
}

size_t ConfigureRequestLength() {
    // The short form stops where the maintenance list would begin: 204 - 124 = 80 bytes less,
    // which is the 20 entries of 4 bytes each.
    return g_ConfigureRequestForm == ConfigureRequestForm::kShort ? ic::ConfigureKQReq::kMaintList
                                                                  : ic::ConfigureKQReq::kSize;
}

uint16_t ConfigExchange::GetNextConfigTransactionID() {
    const uint16_t current = ConfigTransactionID();
    const uint16_t wrapped = g_ConfigureRequestForm == ConfigureRequestForm::kShort ? 0 : 1;
    // 65534 gives 65535, and the call after that gives 1 in the common form or 0 in the short one.
    // The new id is stored at once, because answers are compared with the stored value.
    const uint16_t next = current < 65535 ? static_cast<uint16_t>(current + 1) : wrapped;
    m_Download->m_ConfigTransactionID = next;
    return next;
}

// Each call takes a new transaction id, so an answer to an earlier request is dropped as late. The
// timers call this without a list, and the request then names no offline peripherals.
void ConfigExchange::ConfigureKQReq(const std::vector<int32_t>* offline) {
    ic::ConfigureKQReq request;
    request.logicalControllerID = m_LogicalControllerID;
    request.transactionID = GetNextConfigTransactionID();
    request.clientType = ClientType();
    request.icRevision = ICRevision();
    request.pdRevision = PDRevision();
    request.rcRevision = RCRevision();
    // A failed conversion is only reported; the request still goes out.
    if (!m_Actions.CurrentDosDateTime(&request.dosDateTime)) {
        m_Actions.Event(kEventTimeConversion, "ConfigureKQReq: the current time cannot be converted");
    }
    request.currentSeq = m_Versions->m_CurrentConfigSequenceNumber;
    request.lastGoodSeq = m_Versions->m_LastGoodConfigSequenceNumber;
    request.controllerSeq = m_Versions->m_ControllerConfigSequenceNumber;

    std::string offlineText;
    if (offline != nullptr) {
        for (size_t i = 0; i < offline->size(); ++i) {
            const int32_t id = (*offline)[i];
            // Positions 0 to 19 fit the record. The loop goes on past them so that each peripheral
            // left out is traced.
            if (i >= ic::ConfigureKQReq::kListEntries) {
                m_Actions.Trace(
                    Format("ConfigureKQReq: offline peripheral %d at position %zu left out", id, i));
                continue;
            }
            request.offline[i] = id;
            offlineText += (offlineText.empty() ? "" : ",") + std::to_string(id);
        }
    }
    if (g_ConfigureRequestForm == ConfigureRequestForm::kShort) {
        m_Actions.SendConfigureKQReq(request);
        // Only one of the two retry timers should be pending: sending arms the configuration timer
        // and drops the long protocol-error wait, and StartConfigureProtocolErrorTimer does the
        // reverse.
        m_Actions.StartConfigureTimer(m_Settings->m_ConfigureKQTimeout);
        m_Actions.CancelProtocolErrorTimer();
        // Asking for the maintenance-mode peripherals ends the KQ agent's switch-over; the list itself has
        // no place in the short form.
        m_Actions.MaintenanceModePeripherals();
        m_Actions.Trace(
            Format("ConfigureKQReq LCID=%d, IC=%d.%d PD=%d.%d RC=%d.%d ConfigSeqNum=%.0f, %d Peripheral(s) "
                   "down during "
                   "VKT failure",
                   m_LogicalControllerID, ICRevision() >> 8, ICRevision() & 0xFF, PDRevision() >> 8,
                   PDRevision() & 0xFF, RCRevision() >> 8, RCRevision() & 0xFF,
                   m_Versions->m_CurrentConfigSequenceNumber,
                   offline != nullptr ? static_cast<int>(offline->size()) : 0));
        return;
    }
    std::string maintText;
    // The peripherals are asked for only while a maintenance state is set, whereas the short form
    // above asks each time.
    if (m_Actions.MaintenanceModeState() != 0) {
        for (const auto& [position, id] : m_Actions.MaintenanceModePeripherals()) {
            if (position < 0 || position >= static_cast<int32_t>(ic::ConfigureKQReq::kListEntries)) {
                m_Actions.Trace(Format(
                    "ConfigureKQReq: maintenance-mode peripheral %d at position %d left out", id, position));
                continue;
            }
            // The entry goes to the peripheral's table position, not to the next free one, so gaps
            // in the list keep their default value.
            request.maint[position] = id;
            maintText += (maintText.empty() ? "" : ",") + std::to_string(id);
        }
    }
    m_Actions.SendConfigureKQReq(request);
    m_Actions.StartConfigureTimer(m_Settings->m_ConfigureKQTimeout);
    m_Actions.CancelProtocolErrorTimer();
    // Revisions are split into high and low byte for the trace: 0x0105 reads as 1.5.
    m_Actions.Trace(Format(
        "ConfigureKQReq LCID=%d, IC=%d.%d PD=%d.%d RC=%d.%d ConfigSeqNum=%.0f, %d Peripheral(s) "
        "down during VKT failure, OfflinePeripherals=%s, MaintModePeripherals=%s",
        m_LogicalControllerID, ICRevision() >> 8, ICRevision() & 0xFF, PDRevision() >> 8, PDRevision() & 0xFF,
        RCRevision() >> 8, RCRevision() & 0xFF, m_Versions->m_CurrentConfigSequenceNumber,
        offline != nullptr ? static_cast<int>(offline->size()) : 0, offlineText.c_str(), maintText.c_str()));
}

// Reports only and stores nothing, so callers must run it before they overwrite the stored number,
// or old and new would read the same.
void ConfigExchange::ReportSequence(const char* name, double received, double stored) {
    m_Actions.Event(kEventSequenceNumber,
                    std::string(name) + " " + Format("(New=%f, Old=%f)", received, stored));
}

// The length, the transaction id and the logical controller id are checked before the status is
// looked at. An answer dropped by these checks changes no state and leaves the configuration timer
// alone, so the request is repeated when it expires.
void ConfigExchange::ProcessConfigureKQResp(const uint8_t* record, const uint8_t* end) {
    ic::ConfigureKQResp answer;
    if (!ic::Decode(record, end, &answer)) {
        m_Actions.Event(kEventShortMessage, "CONFIGURE_KQ_RESP shorter than its record: dropped");
        return;
    }
    if (answer.transactionID != ConfigTransactionID()) {
        m_Actions.Event(kEventLateConfigureResp,
                        Format("%d %d", answer.transactionID, ConfigTransactionID()));
        return;
    }
    if (answer.logicalControllerID != m_LogicalControllerID) {
        m_Actions.Event(kEventForeignLogicalID, Format("%d", answer.logicalControllerID));
        return;
    }
    switch (answer.status) {
        case 0: {
            // 0xFFFF is the id the model keeps as -1 (not yet told by the central controller).
            m_Download->m_PhysicalControllerID =
                answer.physicalControllerID == 0xFFFF ? -1 : answer.physicalControllerID;
            m_Actions.CancelConfigureTimer();
            const platform::CalendarTime update = platform::UnpackDosDateTime(answer.lastIntervalUpdate);
            m_Actions.Event(
                kEventConfigAccepted,
                Format("%d.%d %d.%d %d.%d\n         LastHHUpdateTime = %02d/%02d/%04d %02d:%02d:%02d",
                       ICRevision() >> 8, ICRevision() & 0xFF, PDRevision() >> 8, PDRevision() & 0xFF,
                       RCRevision() >> 8, RCRevision() & 0xFF, update.month, update.day, update.year,
                       update.hour, update.minute, update.second));
            // The received numbers are compared in the log but not taken over here. Known numbers
            // are stored by ConfigurationUpdateComplete.
            ReportSequence("ConfigureKQResp:: CurrentConfigSequenceNumber", answer.currentSeq,
                           m_Versions->m_CurrentConfigSequenceNumber);
            ReportSequence("ConfigureKQResp:: LastGoodConfigSequenceNucmber", answer.lastGoodSeq,
                           m_Versions->m_LastGoodConfigSequenceNumber);
            ReportSequence("ConfigureKQResp:: ControllerConfigSequenceNumber", answer.controllerSeq,
                           m_Versions->m_ControllerConfigSequenceNumber);
            // A current number of -1 means the configuration held here can't be matched. All three
            // numbers are forgotten and the model is emptied, and the table state must be 0
            // because RouterMidnightArrived starts the download with table 0, which
            // TableConfigured ignores in any other state.
            if (answer.currentSeq == -1.0) {
                m_Actions.Event(kEventUnknownSequence, "ConfigureKQResp:: Unknown Config Seq Number");
                m_Versions->m_CurrentConfigSequenceNumber = m_Versions->m_LastGoodConfigSequenceNumber =
                    m_Versions->m_ControllerConfigSequenceNumber = -1.0;
                m_Download->m_ConfigState = 0;
                m_Actions.WipeConfiguration();
                // The kind is noted before the router is asked, so it is in place when the
                // midnight arrives.
                m_Download->m_RouterMidnight = kMidnightDownload;
                m_Actions.RequestRouterMidnight(kMidnightDownload);
            } else {
                // The configuration is kept: for this kind RouterMidnightArrived starts no
                // download.
                m_Download->m_RouterMidnight = kMidnightRestartReporting;
                m_Actions.RequestRouterMidnight(kMidnightRestartReporting);
            }
            m_Actions.ConfigurationAccepted(answer);
            return;
        }
        case 2: {
            const uint16_t old = ClientType();
            // The first refusal of type 6 changes nothing, so the next request offers 6 again. A
            // second refusal moves to 42, and a refusal of 42 takes what NextClientType gives. No
            // request is sent from here; the configuration timer, still running, brings the next
            // offer.
            if (old == 6 && !m_SeenClientType6Refusal) {
                m_SeenClientType6Refusal = true;
                m_Actions.Event(kEventClientTypeRejected, Format("%d %d %d", m_LogicalControllerID, old, 10));
                return;
            }
            m_Versions->m_ClientType = old == 42 ? m_Actions.NextClientType(old) : 42;
            m_Actions.ClientTypeChanged(ClientType());
            m_Actions.Event(kEventClientTypeRejected,
                            Format("%d %d %d", m_LogicalControllerID, old, ClientType()));
            return;
        }
        case 12:
        case 13:
        case 14: {
            const uint32_t event = answer.status == 12   ? kEventPDRevision
                                   : answer.status == 13 ? kEventRCRevision
                                                         : kEventICRevision;
            // The refused revision is picked by status and reported before ResetRevisions
            // overwrites it. All three revisions then go back to the base, whichever one was
            // refused, and the next attempt waits for the long timer.
            const uint16_t revision = answer.status == 12   ? PDRevision()
                                      : answer.status == 13 ? RCRevision()
                                                            : ICRevision();
            m_Actions.Event(event, Format("%d %d.%d", m_LogicalControllerID, revision >> 8, revision & 0xFF));
            ResetRevisions();
            StartConfigureProtocolErrorTimer();
            return;
        }
        case 25:
            m_Actions.Event(kEventSystemIDRejected, Format("%d %d", m_LogicalControllerID, m_VKTSystemID));
            StartConfigureProtocolErrorTimer();
            return;
        default:
            // Other refusals leave the timers as they are, so the same request goes out again when
            // the configuration timer expires.
            m_Actions.Event(kEventConfigRefused, Format("%d %d %s", m_LogicalControllerID, answer.status,
                                                        WZUErrorName(answer.status)));
            return;
    }
}

int32_t ConfigExchange::TakePendingMidnight() {
    const int32_t pending = m_Download->PendingMidnight();
    // The kind is read before the marker is overwritten, so that one request is acted on once.
    // PendingMidnight looks without taking.
    if (pending != 0) m_Download->m_RouterMidnight = -1;
    return pending;
}

void ConfigExchange::RouterMidnightArrived(int32_t pendingKind) {
    // Table 0 stands for the start of the order: reporting it as configured makes TableConfigured
    // ask for table 44.
    if (pendingKind == kMidnightDownload) TableConfigured(0, false);
}

void ConfigExchange::ProcessGetConfigResp(const uint8_t* record, const uint8_t* end) {
    ic::GetConfigResp section;
    if (!ic::Decode(record, end, &section)) {
        m_Actions.Event(kEventShortMessage, "GET_CONFIG_RESP shorter than its header: dropped");
        return;
    }
    // Both sides are compared in their 16-bit form, so an id held as -1 matches 0xFFFF in the
    // message.
    if (section.physicalControllerID != PhysicalControllerID()) {
        m_Actions.TraceFailure(
            FAIL_CONTROLLER,
            Format("QVOCtrlBlock::ProcessGetConfigResp - Invalid physical controllerID %d specified for "
                   "controller %d.",
                   section.physicalControllerID, PhysicalControllerID()));
        return;
    }
    // Transaction id 0 marks an unsolicited section and passes; any other id must be that of the
    // latest request.
    if (section.transactionID != 0 && section.transactionID != ConfigTransactionID()) {
        m_Actions.Event(kEventStaleTransaction,
                        Format("%u %d", section.transactionID, ConfigTransactionID()));
        return;
    }
    if (section.errorCode != 0) {
        m_Actions.Event(kEventSectionError, Format("%d %d", PhysicalControllerID(), section.errorCode));
        return;
    }
    const bool solicited = section.transactionID != 0;
    // The timer is stopped while the rows are applied and armed anew afterwards, so the time-out
    // counts from the last section rather than from the request.
    if (solicited) m_Actions.CancelConfigureTimer();
    const uint8_t* rows = record + ic::GetConfigResp::kSize;
    // A section without rows marks the end of its table. For a solicited one, TableConfigured asks
    // for the next table and arms the timer again, or ends the download.
    if (section.rowCount == 0) {
        TableConfigured(section.table, !solicited);
        return;
    }
    // Only unsolicited changes are held back; the rows of a running download are applied even in
    // maintenance mode.
    if (!solicited && GlobalObject::HoldsBackConfigChanges(m_Actions.MaintenanceModeState())) {
        m_Actions.QueueSection(section.table, section.rowCount, section.operation, rows, end);
    } else if (TableHasHandler(section.table)) {
        m_Actions.ApplyRows(section.table, section.rowCount, section.operation, rows, end);
    } else {
        m_Actions.Event(kEventUnknownTable, Format("%d", section.table));
    }
    if (solicited) m_Actions.StartConfigureTimer(m_Settings->m_ConfigurePDTimeout);
    m_Actions.Event(
        kEventSectionApplied,
        Format("%d %s %s", section.rowCount, kOperationNames[section.operation <= 3 ? section.operation : 0],
               TableName(section.table)));
}

// Moves the download one step on. For example, table 0 in state 0 asks for 44, and the empty
// section for 44 then asks for the table after it.
void ConfigExchange::TableConfigured(uint16_t table, bool unsolicited) {
    // Changes sent unasked must not move the download on.
    if (unsolicited) return;
    // Only the table now being downloaded may advance the state, so a repeated or stray end of
    // table can't skip one.
    if (table != ConfigState()) {
        m_Actions.Trace(
            Format("Unexpected Get_Config_Resp for %s Table (%d) ignored.", TableName(table), table));
        return;
    }
    bool known = true;
    const uint16_t next = NextTable(table, &known);
    if (!known)
        m_Actions.TraceFailure(FAIL_CONFIG,
                               Format("TableConfigured:: Unknown table number %d specified", table));
    // Stored before the request is sent, as the answer's table is checked against it.
    m_Download->m_ConfigState = next;
    if (next != 0) {
        ic::GetConfigInd request;
        request.physicalControllerID = PhysicalControllerID();
        request.table = next;
        // A new id for each table makes sections still arriving for the previous one stale.
        request.transactionID = GetNextConfigTransactionID();
        const bool callManager = ClientType() == 51 || ClientType() == 52;
        // The flag is 1 for tables whose row says so, and for all tables when the client type is
        // 51 or 52. The row is read unchecked, so each table in the download order needs one in
        // the catalogue.
        request.sendFlag =
            config_tables::FindTable(next)->sendFlag == config_tables::SendFlagRule::kAlways || callManager
                ? 1
                : 0;
        m_Actions.SendGetConfigInd(request);
        m_Actions.StartConfigureTimer(m_Settings->m_ConfigurePDTimeout);
        m_Actions.CancelProtocolErrorTimer();
        if (TraceDownload())
            m_Actions.Trace(Format("Get_Config_Ind for %s Table (%d) send=%d issued, TransactionID %d.",
                                   TableName(next), next, request.sendFlag,
                                   static_cast<int>(request.transactionID)));
        return;
    }
    // Back at 0, the stored id no longer matches a late section of this download, and the next
    // request starts from 1.
    ResetConfigTransactionID();
    // Set before DownloadComplete is called, so that whatever it starts already finds the model
    // configured.
    m_Download->m_Configured = 1;
    m_Actions.Event(kEventDownloadComplete, "configuration download complete");
    m_Actions.DownloadComplete();
}

// The old numbers are reported before they are replaced, and the others are told last, when the
// new ones can be read from the model.
void ConfigExchange::ConfigurationUpdateComplete(double current, double lastGood, double controller) {
    ReportSequence("ConfigurationUpdateComplete:: CurrentConfigSequenceNumber", current,
                   m_Versions->m_CurrentConfigSequenceNumber);
    ReportSequence("ConfigurationUpdateComplete:: LastGoodConfigSequenceNucmber", lastGood,
                   m_Versions->m_LastGoodConfigSequenceNumber);
    ReportSequence("ConfigurationUpdateComplete:: ControllerConfigSequenceNumber", controller,
                   m_Versions->m_ControllerConfigSequenceNumber);
    m_Versions->m_CurrentConfigSequenceNumber = current;
    m_Versions->m_LastGoodConfigSequenceNumber = lastGood;
    m_Versions->m_ControllerConfigSequenceNumber = controller;
    m_Actions.ConfigurationUpdateStored(current);
}

void ConfigExchange::ResetRevisions() {
    m_Versions->m_ICRevisionNumber = m_Versions->m_PDRevisionNumber = m_Versions->m_RCRevisionNumber =
        kBaseRevision;
}

void ConfigExchange::ConfigureTimerExpired() {
    // During a download the expiry is traced whatever the mask. The request that follows takes a
    // new transaction id, so sections still on their way for the old one are dropped.
    if (ConfigState() != 0 || TraceDownload()) m_Actions.Trace("ConfigureKQTimer expired");
    ConfigureKQReq();
}

// Reached after a refused revision or system id; the request then carries whatever revisions are
// stored by now, the base ones after a revision refusal.
void ConfigExchange::ConfigureProtocolErrorTimerExpired() {
    if (TraceDownload()) m_Actions.Trace("ConfigureKQProtocolErrorTimer expired");
    ConfigureKQReq();
}

void ConfigExchange::StartConfigureProtocolErrorTimer() {
    m_Actions.StartProtocolErrorTimer(kProtocolErrorRetrySeconds);
    // Without this the configuration timer, 60 seconds by default, would repeat the refused
    // request long before the 3600 seconds are over.
    m_Actions.CancelConfigureTimer();
}

}  // namespace config_exchange
