/*
 * Folds client reports into one entry per process name and side and derives from each entry
 * whether that process is OK. ProcessReported, SetQVOOutOfService and CheckHeartbeats change an
 * entry's flags and then call UpdateProcessOK, which raises an event only when the result changes.
 * The timer ages the heartbeats and feeds this side's own heartbeat into the same input. The table
 * holds plain pointers: the entry destructor takes them out, and a state transfer swaps the whole
 * table through TransferComplete.
 */
#include "operations/admin/process_status.h"

#include <algorithm>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "cti/cti_ctrl_block.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/peripheral/qtf_link/process_qtf_blocks.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/admin/admin_channel.h"
#include "platform/message_table.h"
#include "transport/qvo_output.h"

IMPLEMENT_STD_CLASS(ProcessStatusEntry, StdObject)
IMPLEMENT_STD_CLASS(ProcessStatusTimer, Timer)

namespace {

// The table: entries in the order of their first report (a received entry in the order it arrived, which
// is the sending side's order). An entry leaves it when it is destroyed.
std::vector<ProcessStatusEntry*>& Table() {
    static std::vector<ProcessStatusEntry*> table;
    return table;
}

// Adding an entry that is already listed does nothing, so the table never holds a pointer twice
// and keeps the first position.
void Adopt(ProcessStatusEntry* entry) {
    std::vector<ProcessStatusEntry*>& table = Table();
    if (std::find(table.begin(), table.end(), entry) == table.end()) table.push_back(entry);
}

// Callback for RetireOnTransfer. The cast holds because TransferComplete passes it only with
// entries taken from the table.
void Readopt(StdObjectBase* entry) {
    Adopt(static_cast<ProcessStatusEntry*>(entry));
}

// The receive whose entries the table holds (TransferCompletionNumber); 0 none.
uint32_t g_AdoptedReceive = 0;
// 0xFF means that no pair handle has been set; PairClientHandle and NameOfHandle both test for it.
uint8_t g_PairClientHandle = 0xFF;

const char* SideLetter(const ProcessStatusEntry& entry) {
    return entry.m_SideA ? "A" : "B";
}

// Raised through the library itself: the events of the table are told once per report, never counted in
// the model's table of repeated events.
void RaiseEvent(uint32_t id, const ProcessStatusEntry& entry) {
    LNQEventS2(id, 0, 0, SideLetter(entry), entry.m_ProcessName.c_str());
}

// For the process events %1 is the side letter and %2 the process name, in the order RaiseEvent
// passes them, as in "Side A kqag: the process is OK."
const platform::MessageText kProcessStatusTexts[] = {
    {process_status::kEventHeartbeatLost, "Side %1 %2: heartbeats of the process in service stopped."},
    {process_status::kEventHeartbeatRestored, "Side %1 %2: heartbeats arrive again."},
    {process_status::kEventInServiceAfterLoss,
     "Side %1 %2: in service again after its heartbeats were lost."},
    {process_status::kEventProcessOK, "Side %1 %2: the process is OK."},
    {process_status::kEventProcessNotOK, "Side %1 %2: the process is not OK."},
    {admin::kEventUnknownSubtype, "Admin message of class %1 with unknown subtype %2: dropped."},
};

}  // namespace

void process_status::InstallProcessStatusTexts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    platform::BuiltInMessageTable().Add(kProcessStatusTexts,
                                        sizeof kProcessStatusTexts / sizeof kProcessStatusTexts[0]);
}

ProcessStatusEntry::ProcessStatusEntry() = default;

// Removing the pointer here keeps the table free of dangling entries, whoever deletes the object.
ProcessStatusEntry::~ProcessStatusEntry() {
    std::vector<ProcessStatusEntry*>& table = Table();
    table.erase(std::remove(table.begin(), table.end(), this), table.end());
}

void ProcessStatusEntry::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    // A version of 0 or less defines the base class fields only.
    if (version <= 0) return;
    STD_FIELD(m_ProcessName, FT_STD_STRING);
    STD_FIELD(m_SideA, FT_BOOL);
    STD_FIELD(m_LastHeartbeat, FT_TIME);
    STD_FIELD(m_LastStateChange, FT_TIME);
    STD_FIELD(m_XRBInService, FT_BOOL);
    STD_FIELD(m_HeartbeatOK, FT_BOOL);
    STD_FIELD(m_ProcessOK, FT_BOOL);
}

void ProcessStatusEntry::TransferComplete(int16_t /*version*/) {
    // Only the first entry of a receive sees a new completion number; the entries after it skip
    // the retiring and are just added.
    if (g_AdoptedReceive != TransferCompletionNumber()) {
        g_AdoptedReceive = TransferCompletionNumber();
        // Retired last first, so that a refused receive, which restores them last retired first, gives
        // the old table back in its order.
        std::vector<ProcessStatusEntry*> older;
        // The swap empties the table before anything is retired, so the loop walks a local list
        // that neither Readopt nor the destructor can alter.
        older.swap(Table());
        for (auto entry = older.rbegin(); entry != older.rend(); ++entry) RetireOnTransfer(*entry, &Readopt);
    }
    Adopt(this);
}

bool ProcessStatusEntry::ComputeProcessOK() const {
    // Once a heartbeat has been seen, being in service is not enough: an entry in service with
    // lost heartbeats is not OK. A process that never sent one is judged by service alone.
    if (m_LastHeartbeat != 0) return m_HeartbeatOK != 0 && m_XRBInService != 0;
    return m_XRBInService != 0;
}

void ProcessStatusEntry::UpdateProcessOK(uint64_t now) {
    const int32_t ok = ComputeProcessOK() ? 1 : 0;
    // Without a change there is no event and the time of the last change stays. A new entry starts
    // as not OK, so a first report that leaves it not OK is silent.
    if (ok == m_ProcessOK) return;
    RaiseEvent(ok ? process_status::kEventProcessOK : process_status::kEventProcessNotOK, *this);
    m_ProcessOK = ok;
    m_LastStateChange = now;
}

namespace process_status {

const std::vector<ProcessStatusEntry*>& Entries() {
    return Table();
}

ProcessStatusEntry* FindEntry(const std::string& name, bool sideA) {
    for (ProcessStatusEntry* entry : Table())
        if (entry->m_ProcessName == name && (entry->m_SideA != 0) == sideA) return entry;
    return nullptr;
}

// A result of 0 does not tell a missing entry from one that is not OK.
int32_t GetProcessOK(const std::string& name, bool sideA) {
    const ProcessStatusEntry* entry = FindEntry(name, sideA);
    return entry != nullptr ? entry->m_ProcessOK : 0;
}

void SetPairClientHandle(uint8_t handle) {
    g_PairClientHandle = handle;
}

uint8_t PairClientHandle() {
    return g_PairClientHandle != 0xFF ? g_PairClientHandle : GetGlobalInformation()->GetXRBHandle();
}

std::string NameOfHandle(uint8_t handle) {
    GlobalInformation* info = GetGlobalInformation();
    if (handle == info->GetKQAgentXRBHandle()) return "kqag";
    if (QTFCtrlBlock* qtf = ProcessQtfBlocks().FindByXRBHandle(handle)) return qtf->GetXRBClientName();
    if (CTICtrlBlock* cti = CTICtrlBlock::FindByXRBHandle(handle)) return cti->GetXRBClientName();
    // Without the 0xFF test, a report with handle 0xFF would be taken for "qvo" while no pair
    // handle is set.
    if (handle == info->GetXRBHandle() || (g_PairClientHandle != 0xFF && handle == g_PairClientHandle))
        return "qvo";
    return std::string();
}

// Finds the entry of the reporting process, creating it on the first report, applies the status to
// its flags and lets UpdateProcessOK draw the conclusion.
void ProcessReported(int32_t side, uint8_t handle, int32_t status, uint64_t now) {
    const std::string name = NameOfHandle(handle);
    if (name.empty()) {
        LNQTraceMessage("ProcessReported:: XRB client status message for unknown client %d.", handle);
        return;
    }
    ProcessStatusEntry* entry = FindEntry(name, side != 0);
    if (entry == nullptr) {
        entry = new ProcessStatusEntry();
        entry->Register();
        entry->m_ProcessName = name;
        entry->m_SideA = side != 0 ? 1 : 0;
        Adopt(entry);
    }
    switch (status) {
        case kHeartbeat:
            // Must be tested before the two fields are overwritten below. The very first heartbeat
            // restores nothing and so raises no event.
            if (entry->m_LastHeartbeat != 0 && !entry->m_HeartbeatOK)
                RaiseEvent(kEventHeartbeatRestored, *entry);
            entry->m_LastHeartbeat = now;
            entry->m_HeartbeatOK = 1;
            break;
        case kInService:
            entry->m_XRBInService = 1;
            // For a process that sends heartbeats, coming into service counts as a fresh one and
            // restarts the time limit. For others the time stays 0, which keeps them out of the
            // check in CheckHeartbeats.
            if (entry->m_LastHeartbeat != 0) {
                if (!entry->m_HeartbeatOK) RaiseEvent(kEventInServiceAfterLoss, *entry);
                entry->m_LastHeartbeat = now;
                entry->m_HeartbeatOK = 1;
            }
            break;
        case kOutOfService:
            // The heartbeat fields stay as they are. Later heartbeats alone do not make the
            // process OK again; that takes an in-service report.
            entry->m_XRBInService = 0;
            break;
        default:
            break;
    }
    entry->UpdateProcessOK(now);
}

void SetQVOOutOfService(char sideLetter, uint64_t now) {
    ProcessStatusEntry* entry = FindEntry("qvo", sideLetter == 'B');
    if (entry == nullptr || !entry->m_XRBInService) return;
    entry->m_XRBInService = 0;
    // With this flag cleared CheckHeartbeats passes over the entry, so no loss event follows. If
    // the entry had heartbeats before, the next one raises the restored event.
    entry->m_HeartbeatOK = 0;
    entry->UpdateProcessOK(now);
}

void CheckHeartbeats(uint64_t now) {
    for (ProcessStatusEntry* entry : Table()) {
        // Skips entries whose loss is already recorded, so one loss is told once, and those that
        // never sent a heartbeat.
        if (!entry->m_HeartbeatOK || entry->m_LastHeartbeat == 0) continue;
        // With the last heartbeat at 1000000000, the entry still holds at 2209999999 (difference
        // 1209999999) and is lost at 2210000000. A heartbeat time later than now is tested first,
        // because the unsigned difference would wrap.
        const bool lost = entry->m_LastHeartbeat > now || now - entry->m_LastHeartbeat > kHeartbeatLimit;
        if (!lost) continue;
        entry->m_HeartbeatOK = 0;
        // An entry out of service loses its heartbeats without this event.
        if (entry->m_XRBInService) RaiseEvent(kEventHeartbeatLost, *entry);
        entry->UpdateProcessOK(now);
    }
}

// Each delete shrinks the table through the entry's destructor, which is what ends the loop.
void DestroyEntries() {
    while (!Table().empty()) delete Table().back();
}

void StartProcessStatusTimer() {
    auto* timer = new ProcessStatusTimer();
    timer->Register();
    timer->SetSeconds(kReportSeconds);
}

}  // namespace process_status

void ProcessStatusTimer::Execute() {
    GlobalInformation* info = GetGlobalInformation();
    process_status::CheckHeartbeats(info->GetCurrentTime());
    ic::QVOClientStatus report;
    report.sideA = info->IsSideA() != 0 ? 1 : 0;
    report.handle = process_status::PairClientHandle();
    report.status = process_status::kHeartbeat;
    QVOOutput output(kDestinationOwnInput, process_status::kSelfReportClass, process_status::kSelfReportType);
    // When no space can be reserved, this report is skipped, but the timer is still rescheduled
    // below and tries again on its next run.
    if (uint8_t* header = output.ReserveHeader(static_cast<int32_t>(ic::QVOClientStatus::kSize))) {
        ic::Encode(report, header);
        output.Flush();
    }
    Reschedule();
}
