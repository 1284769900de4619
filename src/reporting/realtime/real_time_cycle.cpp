#include "reporting/realtime/real_time_cycle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "model/peripheral/services/peripheral_timer_handlers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"

namespace {

// The first delay (seconds) of each real-time timer when the callbacks are activated: the timers of the
// statistics tables (started when a table is registered for them), the agent-state timer and the
// trunk-state timer, and the timer that applies the queued agent-attribute skill-group assignments.
constexpr std::pair<int32_t, uint32_t> kFirstDelays[] = {
    {PeripheralTimer::kAgentGroupRT, 1}, {PeripheralTimer::kTrunkGroupRT, 3},
    {PeripheralTimer::kServiceRT, 2},    {PeripheralTimer::kRouteRT, 3},
    {PeripheralTimer::kPeripheralRT, 2}, {PeripheralTimer::kAgentStateRT, 1},
    {PeripheralTimer::kTrunkState, 1},   {PeripheralTimer::kAgentAttributeSGA, 1},
};
// The timers that run whether or not a table is registered for them (qvo-tdm has no agent attributes).
bool AlwaysStarted(int32_t kind) {
    if (kind == PeripheralTimer::kAgentAttributeSGA) return PeripheralAgents::IsTVLFlavour();
    return kind == PeripheralTimer::kAgentStateRT || kind == PeripheralTimer::kTrunkState;
}
// The tables whose temporary files go by the peripheral table's pass count.
constexpr int32_t kAgentTable = 1;
constexpr int32_t kAgentSkillGroupTable = 23;
constexpr int32_t kPeripheralTable = 10;
constexpr int32_t kDriven[] = {PeripheralTimer::kAgentGroupRT, PeripheralTimer::kTrunkGroupRT,
                               PeripheralTimer::kServiceRT, PeripheralTimer::kRouteRT,
                               PeripheralTimer::kPeripheralRT};

QVOCtrlBlock* Block() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
}

uint16_t PDRevision() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    const uint16_t revision = global != nullptr ? static_cast<uint16_t>(global->GetPDRevisionNumber()) : 0;
    return IsWZUPDRevisionSupported(revision) ? revision : kWZUPDRevision;
}

// An IVR peripheral of a KQ whose IVRs are served through call managers keeps no real-time reporting.
bool IsIVRPeripheral(Peripheral& peripheral) {
    const int32_t kq = GetQtfLinkEnvironment().Settings().KQClientType;
    return peripheral.GetClientType() == 13 && (kq == 51 || kq == 54);
}

void TraceSimplified(const char* format, int32_t peripheralID) {
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    if ((settings.KQClientType == 51 || settings.KQClientType == 52) && settings.TraceSimplified)
        LNQTraceMessage(format, peripheralID);
}

}  // namespace

// ---- one message ----

namespace {

// The buffer the real-time messages of a pass are built in, one at a time; the bytes past `used` are 0.
struct SharedBuffer {
    uint8_t bytes[kWZUMsgBufferLength + 1] = {};
    uint32_t used = 0;
    bool taken = false;
};
SharedBuffer g_Shared;

}  // namespace

RealTimeMessage::RealTimeMessage(Peripheral& peripheral, int32_t tableType, int32_t pdType,
                                 bool serviceActive)
    : m_Peripheral(peripheral), m_TableType(tableType), m_PDType(pdType), m_ServiceActive(serviceActive) {
    if (!g_Shared.taken) {
        g_Shared.taken = true;
        m_Buffer = g_Shared.bytes;
    } else {
        m_OwnBuffer = std::make_unique<uint8_t[]>(kWZUMsgBufferLength + 1);
        m_Buffer = m_OwnBuffer.get();
    }
    Start();
}

RealTimeMessage::~RealTimeMessage() {
    if (m_Buffer != g_Shared.bytes) return;
    g_Shared.used = std::max(g_Shared.used, m_Message.GetMsgLength());
    g_Shared.taken = false;
}

void RealTimeMessage::Start() {
    // Every message starts from a clear buffer: only what the message before wrote is cleared.
    if (m_Buffer == g_Shared.bytes) {
        const uint32_t used = std::max(g_Shared.used, m_Message.GetMsgLength());
        std::memset(m_Buffer, 0, std::min<size_t>(used, kWZUMsgBufferLength + 1));
        g_Shared.used = 0;
    } else {
        std::memset(m_Buffer, 0, kWZUMsgBufferLength + 1);
    }
    const int32_t controller = GetQtfLinkEnvironment().Settings().PhysicalControllerID;
    m_Message.InitTableUpdateMsg(PDRevision(), m_PDType, static_cast<uint16_t>(controller), 1,
                                 static_cast<uint16_t>(m_Peripheral.GetPeripheralID()), m_TableType, m_Buffer,
                                 kWZUMsgBufferLength);
    m_Records = 0;
}

void RealTimeMessage::FlushIfFull() {
    if (!m_Message.HasRoomForRecord(m_TableType, 0)) Flush();
}

bool RealTimeMessage::CloseRecord(uint32_t lengthBefore, int32_t id) {
    if (m_Message.GetMsgLength() == lengthBefore) return false;
    m_Message.QuickAddEndOfRecord(m_TableType, id);
    ++m_Records;
    ++m_TotalRecords;
    return true;
}

void RealTimeMessage::Flush() {
    const bool trace = (LNQGetTraceMask() & 0x8) != 0;
    const char* tableName = WZUTableTypeName(m_TableType);
    if (trace)
        LNQTraceMessage("BEGIN FlushWZURealTimeMsg - (%d)%s update=%s", m_TableType, tableName,
                        WZUPDMsgName(m_PDType));
    const int32_t records = m_Records;
    if (m_Records > 0) {
        m_Message.QuickAddEndOfTable(m_TableType);
        if (m_ServiceActive) {
            GetPeripheralOutput().SendToKQAgent(static_cast<uint8_t>(m_PDType), kRTSubHeaderType,
                                                std::span<const uint8_t>(m_Buffer, m_Message.GetMsgLength()));
            ++m_Sent;
        }
    }
    const uint32_t length = m_Message.GetMsgLength();
    Start();
    if (trace)
        LNQTraceMessage("END\tFlushWZURealTimeMsg - (%d)%s NumRecs=%d MsgLen=%d", m_TableType, tableName,
                        records, static_cast<int32_t>(length));
}

// ---- registration ----

bool RealTimeTables::Register(int32_t timerKind, int32_t tableType, const char* name, RealTimeTable* table) {
    size_t ofTimer = 0;
    for (const Entry& entry : m_Entries) {
        if (entry.tableType == tableType) return false;
        if (entry.timerKind == timerKind) ++ofTimer;
    }
    if (ofTimer >= kMaxTablesPerTimer) return false;
    m_Entries.push_back(Entry{timerKind, tableType, name, table});
    return true;
}

void RealTimeTables::Remove(int32_t tableType) {
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                   [tableType](const Entry& entry) { return entry.tableType == tableType; }),
                    m_Entries.end());
}

RealTimeTables& GetRealTimeTables() {
    static RealTimeTables tables;
    return tables;
}

// ---- the cycle ----

namespace real_time_cycle {

namespace {

// Whether this pass writes the temporary files: every `m_RTTmpFileFrequency`-th pass, with disk writes on.
bool TempPassDue(const int32_t* passes) {
    QVOCtrlBlock* block = Block();
    const int32_t frequency = block != nullptr ? block->GetRTTmpFileFrequency() : 0;
    const bool diskWrites = block != nullptr && block->DiskWriteEnabled() != 0;
    return passes != nullptr && frequency > 0 && *passes % frequency == 0 && diskWrites;
}

void WriteTempData(Peripheral& peripheral, const RealTimeTables::Entry& entry) {
    DiskIO& writer = DiskIO::Process();
    writer.Lock();
    RealTimeTempPass pass = NextTempPass(peripheral, entry.tableType);
    entry.table->WriteTempData(peripheral, pass);
    writer.Unlock();
}

}  // namespace

int32_t SendRTDeltas(Peripheral& peripheral, const RealTimeTables::Entry& entry) {
    const bool traceFlush = (LNQGetTraceMask() & 0x8) != 0;
    if (traceFlush) LNQTraceMessage("BEGIN SendRTDeltas for %s", entry.name);
    // The pass counter lives in the peripheral's model: a side that took the model over counts on from
    // the sender's count and takes its snapshots on the same passes. The agent tables (1 and 23) count no
    // passes of their own: they go by the peripheral table's count, which that table's pass before theirs
    // on the same timer has advanced.
    const bool agentTable = entry.tableType == kAgentTable || entry.tableType == kAgentSkillGroupTable;
    int32_t* passes = peripheral.RTPassCounter(agentTable ? kPeripheralTable : entry.tableType);
    if (passes != nullptr && !agentTable) ++*passes;
    if (agentTable) {
        // The agent tables send nothing on this pass (their records go out with the interval): they only
        // write their temporary data, on the peripheral table's cadence.
        if (TempPassDue(passes)) WriteTempData(peripheral, entry);
        if (traceFlush) LNQTraceMessage("END\tSendRTDeltas for %s", entry.name);
        return 0;
    }
    const bool sync = peripheral.TakeTableSync(entry.tableType);
    const int32_t pdType = sync ? kRTPDTableUpdateSync : kRTPDTableUpdate;
    const bool active = GetPeripheralDataService().IsPDServiceActive(peripheral);
    const bool temp = TempPassDue(passes);

    RealTimeMessage message(peripheral, entry.tableType, pdType, active);
    entry.table->AppendDeltas(peripheral, message);
    if (temp) WriteTempData(peripheral, entry);
    message.Flush();
    if (traceFlush) LNQTraceMessage("END\tSendRTDeltas for %s", entry.name);
    if (sync && active) {
        std::vector<uint8_t> body(4);
        platform::StoreU16(body.data(),
                           static_cast<uint16_t>(GetQtfLinkEnvironment().Settings().PhysicalControllerID));
        platform::StoreU16(body.data() + 2, static_cast<uint16_t>(entry.tableType));
        GetPeripheralOutput().SendToKQAgent(kRTPDTableUpdateSyncComplete, kRTSubHeaderType, body);
    }
    return message.MessagesSent();
}

void RunTimer(Peripheral& peripheral, int32_t timerKind) {
    // The tables of the timer, as registered when the pass starts (a pass registers nothing).
    RealTimeTables::Entry entries[RealTimeTables::kMaxTablesPerTimer];
    size_t count = 0;
    for (const RealTimeTables::Entry& entry : GetRealTimeTables().Entries())
        if (entry.timerKind == timerKind && count < std::size(entries)) entries[count++] = entry;
    const bool peripheralTable = timerKind == PeripheralTimer::kPeripheralRT;
    if (peripheralTable && IsIVRPeripheral(peripheral)) {
        TraceSimplified(
            "Peripheral::SendPeripheralRTDeltas - !INFORM! - Dropping Peripheral RT update for IVRPID:%d",
            peripheral.GetPeripheralID());
        return;
    }
    for (size_t i = 0; i < count; ++i) SendRTDeltas(peripheral, entries[i]);
    for (size_t i = 0; i < count; ++i) entries[i].table->ActivateNextBucket(peripheral);
}

void ActivateRTCallBacks(Peripheral& peripheral) {
    if (IsIVRPeripheral(peripheral)) {
        TraceSimplified(
            "Peripheral::ActivateRTCallBacks - !INFORM! - Ignoring RT Callback Activation for IVR PID:%d",
            peripheral.GetPeripheralID());
        return;
    }
    const std::vector<RealTimeTables::Entry>& entries = GetRealTimeTables().Entries();
    for (const auto& [kind, delay] : kFirstDelays) {
        // A kind number the program gives another timer (qvo-tdm's snapshot timer) is not a real-time one.
        if (PeripheralTimer::CommonKind(kind) != kind) continue;
        const bool driven = AlwaysStarted(kind) || std::any_of(entries.begin(), entries.end(),
                                                               [kind = kind](const RealTimeTables::Entry& e) {
                                                                   return e.timerKind == kind;
                                                               });
        PeripheralTimer* timer = peripheral.GetTimer(kind);
        if (driven && timer != nullptr && timer->IsPending() == 0) timer->StartSeconds(delay);
    }
}

void DeActivateRTCallBacks(Peripheral& peripheral) {
    if (IsIVRPeripheral(peripheral)) {
        TraceSimplified(
            "Peripheral::DeActivateRTCallBacks - !INFORM! - Ignoring RT Callback Deactivation for IVR PID:%d",
            peripheral.GetPeripheralID());
        return;
    }
    for (const auto& [kind, delay] : kFirstDelays) {
        (void)delay;
        if (PeripheralTimer::CommonKind(kind) != kind) continue;
        if (PeripheralTimer* timer = peripheral.GetTimer(kind)) timer->Cancel();
    }
}

RealTimeTempPass NextTempPass(Peripheral& peripheral, int32_t tableType) {
    // The selector word names the backup file of the snapshot: a word that becomes 1 gives the day-15
    // file, one that becomes 0 the day-14 file.
    int32_t* selector = peripheral.TempFileSelector(tableType);
    int32_t unkept = 0;
    RealTimeTempPass pass;
    pass.tag = ToggleRTMarker(selector != nullptr ? selector : &unkept);
    return pass;
}

int32_t PassCount(Peripheral& peripheral, int32_t tableType) {
    const int32_t* passes = peripheral.RTPassCounter(tableType);
    return passes != nullptr ? *passes : 0;
}

}  // namespace real_time_cycle

void InstallRealTimeCycleTimers() {
    PeripheralTimerHandlers& handlers = GetPeripheralTimerHandlers();
    for (int32_t kind : kDriven)
        if (!handlers.Has(kind))
            handlers.Register(
                kind, [kind](Peripheral& peripheral) { real_time_cycle::RunTimer(peripheral, kind); });
    // A peripheral that zeroes its trunks (leaving service, or an IVR giving its trunks up) sends its trunk
    // groups' deltas at once: the trunk-group timer's pass, out of its cadence.
    static const bool listening = [] {
        GetPeripheralReportingListeners().trunksZeroed.Add([](Peripheral& peripheral) {
            real_time_cycle::RunTimer(peripheral, PeripheralTimer::kTrunkGroupRT);
        });
        return true;
    }();
    (void)listening;
}
