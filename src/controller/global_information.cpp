/*
 * Holds the process-wide pointers to the GlobalObject and the control block and forwards time,
 * sequence-number and flag calls to whichever object is installed. Creating, receiving, restoring
 * or destroying one of them swaps an atomic pointer and then refreshes the values derived from it,
 * such as the maintenance mode, the control-block view and the optional-counters word. Forwarders
 * go through getters that treat a missing object as fatal, while code that may run without one
 * peeks at the pointer and falls back to zero or does nothing. The trace functions keep a record
 * of the message in progress for the watchdog, under a lock that has to be created first.
 */
#include "controller/global_information.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/object_list.h"
#include "foundation/sync/lock_object.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "platform/clock.h"
#include "transport/xrb/xrb_pipe.h"

namespace {

// The controller time the event wrappers suppress by: the current time of the process's GlobalObject.
uint64_t ProcessControllerTime() {
    // The trace library gets this clock as soon as the instance exists, before any GlobalObject
    // does, so a missing object gives 0 instead of the fatal message of GetGlobalObject.
    GlobalObject* object = GlobalInformation::GetInstance().PeekGlobalObject();
    return object != nullptr ? object->GetCurrentTime() : 0;
}

}  // namespace

GlobalInformation::GlobalInformation() = default;

// Defined here because the unique_ptr members need the full types of LockObject and XRBPipe to
// delete them, and the header only forward-declares both.
GlobalInformation::~GlobalInformation() = default;

namespace {

// The process's instance; the trace library takes its clock once the instance exists (one guard for both).
struct ProcessInstance {
    // Members are built before a constructor body runs, so the clock is handed over only after the
    // instance is complete.
    ProcessInstance() { LNQSetControllerClock(&ProcessControllerTime); }
    GlobalInformation instance;
};

}  // namespace

// The instance once it is made: the common road reads it without the guard of the first use.
std::atomic<GlobalInformation*> GlobalInformation::s_Instance{nullptr};

namespace {
// Stands in for a control block's setting while there is none, so OptionalCountersOn can
// dereference the published pointer without a null test.
const int32_t kOptionalCountersOff = 0;
}  // namespace

std::atomic<const int32_t*> GlobalInformation::s_OptionalCounters{&kOptionalCountersOff};

void GlobalInformation::PublishOptionalCounters() {
    // The published word is static and shared, so a privately held instance must not redirect it
    // to its own block.
    if (this != s_Instance.load(std::memory_order_acquire)) return;
    const QVOCtrlBlock* block = m_QVOCB.load();
    // Publishes the address of the setting, not its value, so a later change inside the block is
    // seen without publishing again.
    s_OptionalCounters.store(block != nullptr ? block->GetQVOOptionalCountersWord() : &kOptionalCountersOff);
}

GlobalInformation& GlobalInformation::MakeInstance() {
    // The function-local static is built once even when several threads arrive together; each then
    // stores the same pointer. The release store pairs with the acquire load in GetInstance, so a
    // thread that sees the pointer also sees a finished object.
    static ProcessInstance process;
    s_Instance.store(&process.instance, std::memory_order_release);
    return process.instance;
}

void GlobalInformation::CreateTraceLock() {
    if (!m_TraceLock) m_TraceLock = std::make_unique<LockObject>("TraceLock");
}

void GlobalInformation::LockTrace() {
    if (m_TraceLock) m_TraceLock->Lock();
}

void GlobalInformation::UnlockTrace() {
    if (m_TraceLock) m_TraceLock->Unlock();
}

void GlobalInformation::SetComputerName(const std::string& name) {
    // Fifteen characters and the NUL fill kComputerNameSize exactly; a shorter name is kept whole
    // because substr clips its count.
    m_ComputerName = name.substr(0, 15);
}

void GlobalInformation::CreateGlobalObject() {
    GlobalObject* object = m_GlobalObject.load();
    if (object == nullptr) {
        object = new GlobalObject();
        // Its time lock exists before other threads (the watchdog) can reach the object.
        object->CreateTimeLock();
        object->Register();
        // Stored last, so a thread that peeks at the pointer finds an object that already has its
        // lock and is registered.
        m_GlobalObject.store(object);
    }
    // Also serves an object that was already installed: InstallGlobalObject relies on this call to
    // give a received object its time lock.
    object->CreateTimeLock();
    PublishMaintenanceModeState(object->GetMaintenanceModeState());
}

// A received GlobalObject takes over from the one this side ran: the older one is retired, destroyed when
// the receive is accepted, and installed again when it is refused.
void GlobalInformation::InstallGlobalObject(GlobalObject* object) {
    // Saved before the setters below overwrite them. If this side runs with client type 42 and the
    // received object carries 7, 42 is kept here and a refusal puts it back.
    m_RetiredClientType = m_ClientType;
    m_RetiredWBXREnabled = m_WBXREnabled;
    SetClientType(object->GetClientType());
    SetWBXREnabled(object->GetWBXREnabled());
    // The new pointer goes in first, so CreateGlobalObject finds an object, makes no second one,
    // and only ensures the lock and publishes the maintenance mode.
    GlobalObject* older = m_GlobalObject.exchange(object);
    CreateGlobalObject();
    // Installing the object that is already installed must not retire it, or accepting the receive
    // would destroy the one in use.
    if (older != nullptr && older != object) {
        // The restore step captures nothing and reaches the state through GetInstance. It brings
        // back pointer, identity values and published maintenance mode together, so they all
        // describe the same object again.
        RetireOnTransfer(older, [](StdObjectBase* retired) {
            GlobalInformation& info = GlobalInformation::GetInstance();
            auto* restored = static_cast<GlobalObject*>(retired);
            info.m_GlobalObject.store(restored);
            info.m_ClientType = info.m_RetiredClientType;
            info.m_WBXREnabled = info.m_RetiredWBXREnabled;
            info.PublishMaintenanceModeState(restored->GetMaintenanceModeState());
        });
    }
}

GlobalObject* GlobalInformation::GetGlobalObject() {
    if (m_GlobalObject.load() == nullptr) {
        LNQFailMessage("Catastrophic failure -- Invalid GlobalObject Pointer @ %s:%d!!!", "globalinfo",
                       __LINE__);
    }
    return m_GlobalObject.load();
}

void GlobalInformation::DestroyGlobalObject() {
    // The pointer is cleared before the delete, so nobody can pick up the dying object and the
    // ForgetGlobalObject call from its destructor finds nothing to clear. Deleting null does
    // nothing.
    GlobalObject* object = m_GlobalObject.exchange(nullptr);
    delete object;
    PublishMaintenanceModeState(0);
}

void GlobalInformation::ForgetGlobalObject(const GlobalObject* object) {
    GlobalObject* expected = const_cast<GlobalObject*>(object);
    // The exchange succeeds only if this very object is still installed. When a refused object is
    // destroyed after the older one was put back, the restored pointer and its published mode stay
    // untouched.
    if (m_GlobalObject.compare_exchange_strong(expected, nullptr)) PublishMaintenanceModeState(0);
}

void GlobalInformation::CreateQVOCtrlBlock() {
    if (m_QVOCB.load() != nullptr) return;
    // The heartbeat and profile timeout have to be set before this call, because an existing block
    // makes later calls return early.
    auto* block = new QVOCtrlBlock(m_QTFHeartBeat, m_ProfileTimeout);
    block->Register();
    m_QVOCB.store(block);
    // Has to follow the store, since it reads the block from m_QVOCB.
    PublishOptionalCounters();
    QVOSetFailureMaskWord(block->GetFailureMaskWord());
    PublishControlBlockView(block->GetSynchronized(), block->GetTolvanePingTimeChecks());
}

void GlobalInformation::SetQVOCB(QVOCtrlBlock* block) {
    if (m_QVOCB.load() != nullptr) {
        LNQFailMessage("Assertion failed: %s.  File: %s.  Line %d\n", "NULL == m_QVOCB", "globalinfo",
                       __LINE__);
    }
    m_QVOCB.store(block);
    PublishOptionalCounters();
    // A null block is accepted: the counters word falls back to the constant zero, while the
    // failure mask and the published view are left as they were.
    if (block != nullptr) {
        QVOSetFailureMaskWord(block->GetFailureMaskWord());
        PublishControlBlockView(block->GetSynchronized(), block->GetTolvanePingTimeChecks());
    }
}

QVOCtrlBlock* GlobalInformation::GetQVOCtrlBlock() {
    if (m_QVOCB.load() == nullptr) {
        LNQFailMessage("Catastrophic failure -- Invalid QVOCtrlBlock Pointer @ %s:%d!!!", "globalinfo",
                       __LINE__);
    }
    return m_QVOCB.load();
}

void GlobalInformation::DestroyQVOCtrlBlock() {
    QVOCtrlBlock* block = m_QVOCB.load();
    if (block == nullptr) return;
    // The mask word belongs to the block, so the global pointer to it is dropped before the
    // delete, and only if it still refers to this block.
    if (QVOGetFailureMaskWordIs(block->GetFailureMaskWord())) QVOSetFailureMaskWord(nullptr);
    delete block;  // its destructor forgets it
    m_QVOCB.store(nullptr);
    PublishOptionalCounters();
    // Only the presence flag is withdrawn; the synchronized and ping-check values keep their last
    // numbers, so readers have to test IsControlBlockPublished first.
    m_PublishedControlBlock.store(false);
}

void GlobalInformation::InstallReceivedQVOCB(QVOCtrlBlock* block) {
    QVOCtrlBlock* older = m_QVOCB.load();
    // Without this test a block installed twice would be retired while still in use.
    if (older == block) return;
    if (older == nullptr) {
        SetQVOCB(block);
        return;
    }
    // A received control block takes over from the one this side ran, as the GlobalObject does.
    m_QVOCB.store(block);
    PublishOptionalCounters();
    QVOSetFailureMaskWord(block->GetFailureMaskWord());
    PublishControlBlockView(block->GetSynchronized(), block->GetTolvanePingTimeChecks());
    // On refusal the older block comes back through the same sequence as above: pointer first,
    // then counters word, failure mask and view, so none of them keeps pointing into the refused
    // block.
    RetireOnTransfer(older, [](StdObjectBase* retired) {
        GlobalInformation& info = GlobalInformation::GetInstance();
        auto* restored = static_cast<QVOCtrlBlock*>(retired);
        info.m_QVOCB.store(restored);
        info.PublishOptionalCounters();
        QVOSetFailureMaskWord(restored->GetFailureMaskWord());
        info.PublishControlBlockView(restored->GetSynchronized(), restored->GetTolvanePingTimeChecks());
    });
}

void GlobalInformation::ForgetQVOCtrlBlock(const QVOCtrlBlock* block) {
    QVOCtrlBlock* expected = const_cast<QVOCtrlBlock*>(block);
    // The view is withdrawn only if the dying block was the stored one; a block that has already
    // been replaced leaves its successor's view alone.
    if (m_QVOCB.compare_exchange_strong(expected, nullptr)) {
        m_PublishedControlBlock.store(false);
        PublishOptionalCounters();
    }
    // A block that goes is never read again, whichever information held it.
    const int32_t* word = block->GetQVOOptionalCountersWord();
    // Compares addresses, so the word is reset only while it still points into this block. A
    // private instance's block that goes away leaves the process's word as it is.
    s_OptionalCounters.compare_exchange_strong(word, &kOptionalCountersOff);
}

void GlobalInformation::PublishControlBlockView(int32_t synchronized, int32_t pingTimeChecks) {
    m_PublishedSynchronized.store(synchronized);
    m_PublishedPingTimeChecks.store(pingTimeChecks);
    // The flag is raised after both values, so a thread that sees it set for the first time also
    // sees the values stored above.
    m_PublishedControlBlock.store(true);
}

uint64_t GlobalInformation::GetCurrentTime() {
    return GetGlobalObject()->GetCurrentTime();
}
uint64_t GlobalInformation::GetCurrentTimePlusSeconds(int32_t seconds) {
    return GetGlobalObject()->GetCurrentTimePlusSeconds(seconds);
}
void GlobalInformation::SetCurrentTime(uint64_t time, int32_t zoneDelta) {
    GetGlobalObject()->SetCurrentTime(time, zoneDelta);
}
uint64_t GlobalInformation::GetCurrentTimeLocked() {
    // The pointer is loaded once, so the null test and the call work on the same object even if
    // another thread swaps it in between.
    GlobalObject* object = m_GlobalObject.load();
    return object != nullptr ? object->GetCurrentTimeLocked() : 0;
}
uint64_t GlobalInformation::GetLocalTime() {
    return GetGlobalObject()->GetLocalTime();
}
int32_t GlobalInformation::GetZoneDelta() {
    return GetGlobalObject()->GetZoneDelta();
}
uint64_t GlobalInformation::GetZoneDeltaLong() {
    return GetGlobalObject()->GetZoneDeltaLong();
}
uint64_t GlobalInformation::GetQVOStartTime() {
    return GetGlobalObject()->GetQVOStartTime();
}
uint64_t GlobalInformation::GetQVOSyncTime() {
    return GetGlobalObject()->GetQVOSyncTime();
}
char GlobalInformation::GetQVOSyncFrom() {
    return GetGlobalObject()->GetQVOSyncFrom();
}
uint64_t GlobalInformation::GetCentralControllerOffset() {
    return GetGlobalObject()->GetCentralControllerOffset();
}
uint64_t GlobalInformation::GetCentralControllerTime() {
    return GetCurrentTime() + GetCentralControllerOffset();
}
uint64_t GlobalInformation::GetCentralControllerTimeOf(uint64_t time) {
    // Zero means no time; adding the offset would turn it into a moment that looks real.
    return time == 0 ? 0 : time + GetCentralControllerOffset();
}
void GlobalInformation::SetCentralControllerTime(uint64_t ccTime) {
    // The difference is unsigned and wraps when the central controller is behind. With a current
    // time of 1000 and ccTime 900 the offset is 2^64 - 100, and adding it to 1000 wraps back to
    // 900.
    GetGlobalObject()->SetCentralControllerOffset(ccTime - GetCurrentTime());
}

// The sequence counters live in the GlobalObject, so installing a received object also switches to
// its counters.
int32_t GlobalInformation::GetNextAutoCheckSeq() {
    return GetGlobalObject()->GetNextAutoCheckSeq();
}
int32_t GlobalInformation::GetNextQVOCCASeq() {
    return GetGlobalObject()->GetNextQVOCCASeq();
}
int32_t GlobalInformation::GetNextQVOCTISeq() {
    return GetGlobalObject()->GetNextQVOCTISeq();
}
int32_t GlobalInformation::GetNextQVODebugSeq() {
    return GetGlobalObject()->GetNextQVODebugSeq();
}
int32_t GlobalInformation::GetNextQVOQTFSeq() {
    return GetGlobalObject()->GetNextQVOQTFSeq();
}
int32_t GlobalInformation::GetNextTimeCheckTransactionID() {
    return GetGlobalObject()->GetNextTimeCheckTransactionID();
}

void GlobalInformation::NewRandomSample() {
    GetGlobalObject()->NewRandomSample();
}
void GlobalInformation::ResetRandomSeed() {
    GetGlobalObject()->ResetRandomSeed();
}
void GlobalInformation::SeedRandomFromTime() {
    GetGlobalObject()->SeedRandomFromTime();
}
void GlobalInformation::MarkSynchronized() {
    // The letter comes from this process's identity, because the GlobalObject itself travels
    // between the sides.
    GetGlobalObject()->MarkSynchronized(GetSideLetter());
}
void GlobalInformation::ClearSync() {
    GetGlobalObject()->ClearSync();
}

uint32_t GlobalInformation::ShiftDosDateTimeByZoneDelta(uint32_t localDosDateTime) {
    if (localDosDateTime == 0xFFFFFFFFu) return localDosDateTime;
    platform::CalendarTime calendar = platform::UnpackDosDateTime(localDosDateTime);
    uint64_t time = 0;
    if (!platform::CalendarToFileTime(calendar, &time)) return localDosDateTime;
    // Going through file time carries the shift across day, month and year ends. Five hours behind
    // UTC, the delta is 5 * 3600 * 10,000,000 = 180,000,000,000 units of 100 ns, so local 22:00
    // becomes 03:00 of the next day.
    if (!platform::FileTimeToCalendar(time + GetZoneDeltaLong(), &calendar)) return localDosDateTime;
    return platform::PackDosDateTime(calendar);
}

void GlobalInformation::CopyComputerName(char* buffer, size_t size) const {
    if (buffer == nullptr || size == 0) return;
    std::snprintf(buffer, size, "%s", m_ComputerName.c_str());
}

void GlobalInformation::ResetWatchdogRecord() {
    LockTrace();
    m_TraceStart = 0;
    m_TraceType = 0;
    m_TraceCount = 0;
    UnlockTrace();
}

void GlobalInformation::TraceStart(uint32_t traceType) {
    if (m_WatchdogTimeout == 0) return;
    LockTrace();
    m_TraceStart = platform::TickCount();
    // A tick count of 0 would read as "idle"; the next millisecond stands for it.
    if (m_TraceStart == 0) m_TraceStart = 1;
    m_TraceType = traceType;
    // TraceEnd does not take this back, so the count keeps growing until ResetWatchdogRecord.
    ++m_TraceCount;
    UnlockTrace();
}

void GlobalInformation::TraceEnd(uint32_t /*traceType*/) {
    // A message that was never announced leaves the start at 0 and returns here without taking the
    // lock.
    if (m_WatchdogTimeout == 0 || m_TraceStart == 0) return;
    LockTrace();
    m_TraceStart = 0;
    m_TraceType = 0;
    UnlockTrace();
}

void GlobalInformation::TraceStartIfTraced(uint32_t traceType) {
    GlobalObject* object = m_GlobalObject.load();
    if (object == nullptr) return;
    // Stays 0 for a type the switch does not know, so such a type is never announced.
    int32_t traced = 0;
    switch (traceType) {
        case kTraceTypeVKT:
            traced = object->GetTraceVKTMessages();
            break;
        case kTraceTypeIC:
            traced = object->GetTraceICMessages();
            break;
        case kTraceTypeQVO:
            traced = object->GetTraceQVOMessages();
            break;
        case kTraceTypeXRB:
            traced = object->GetTraceXRBMessages();
            break;
        case kTraceTypePD:
            traced = object->GetTracePDMessages();
            break;
        case kTraceTypeQTF:
            traced = object->GetTraceQTFMsg();
            break;
        case kTraceTypeRC:
            traced = object->GetTraceRCMessages();
            break;
        case kTraceTypeCTI:
            traced = object->GetTraceCTIMsg();
            break;
        default:
            break;
    }
    if (traced) TraceStart(traceType);
}

void GlobalInformation::CreateXRBRegistration() {
    m_Registration = std::make_unique<XRBRegistration>();
    m_Registration->version = 1;
    // The record points into the strings of this object, so process name and registry base have to
    // be set before this call and left alone while the record is in use; assigning a string can
    // move its text.
    m_Registration->processName = m_ProcessName.c_str();
    m_Registration->sideA = m_SideA;
    m_Registration->registryBase = m_RegBase.c_str();
}

void GlobalInformation::SetInputPipe(std::unique_ptr<XRBPipe> pipe) {
    // A pipe held before is destroyed by this assignment.
    m_InputPipe = std::move(pipe);
}

int32_t GlobalInformation::GetNextCTIXRefID() {
    return GetQVOCB()->GetNextCTIXRefID();
}

void GlobalInformation::SetCTIXRefID(int32_t id) {
    GetQVOCB()->SetCTIXRefID(id);
}

int32_t GlobalInformation::ClearFirstFlagGroup() {
    // The word comes from the control block and the flags below from the GlobalObject, so both
    // must be installed. A word of 0x00031234 returns 0x1234.
    int32_t low = GetQVOCB()->GetDebugControlFlags1() & 0xFFFF;
    GlobalObject* object = GetGlobalObject();
    object->SetDisplayRealTimeMsg(0);
    object->SetDisplayHalfHourMsg(0);
    object->SetDisplayRouteMsg(0);
    object->SetDisplayRCMeters(0);
    object->SetDisplayAgentChanges(0);
    object->SetDisplaySkillGroupData(0);
    object->SetDisplayClosedCallInd(0);
    object->SetDisplayCSTACallEventMsg(0);
    object->SetDisplayPassThruRecords(0);
    object->SetTraceQTFMsg(0);
    object->SetTraceRCMessages(0);
    object->SetTraceVKTMessages(0);
    object->SetTraceICMessages(0);
    object->SetTraceQVOMessages(0);
    object->SetTraceXRBMessages(0);
    object->SetTracePDMessages(0);
    return low;
}

int32_t GlobalInformation::ClearSecondFlagGroup() {
    // The mask keeps the low 16 bits and bits 25 and 28: a word with all bits set gives
    // 0x1200FFFF. The top bit is cleared, so the result is never negative.
    int32_t word =
        static_cast<int32_t>(static_cast<uint32_t>(GetQVOCB()->GetDebugControlFlags2()) & 0x1200FFFFu);
    GlobalObject* object = GetGlobalObject();
    object->SetTraceCTIMsg(0);
    object->SetTraceTPMessages(0);
    object->SetTracePhysicalController(0);
    object->SetTracePeripheral(0);
    object->SetTraceDailyData(0);
    object->SetTraceMissingData(0);
    object->SetTraceTaskEvents(0);
    object->SetTraceDiskIO(0);
    object->SetTraceSimplified(0);
    object->SetTraceCallStatus(0);
    object->SetTraceNCT(0);
    object->SetTraceAutoConfigMessages(0);
    object->SetTraceECCVars(0);
    object->SetTracePeriphVars(0);
    return word;
}

void GlobalInformation::NumberToText(int32_t value, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // The longest value, -2147483648, takes 11 characters and the NUL. The second snprintf cuts to
    // the caller's size: 12345 into 4 bytes gives "123".
    char text[20];
    std::snprintf(text, sizeof(text), "%d", value);
    std::snprintf(buffer, size, "%s", text);
}

void GlobalInformation::AppendTableSummary(std::string* text, const char* name, const ObjectList* buckets,
                                           int32_t bucketCount) {
    if (text == nullptr || buckets == nullptr) return;
    // Bucket counts of 0, 3, 1 and 0 give 4 entries, 4 buckets, 2 used and a largest of 3.
    // Comparing the used buckets with the entries shows how evenly the table spreads.
    int32_t entries = 0, used = 0, largest = 0;
    for (int32_t i = 0; i < bucketCount; ++i) {
        entries += buckets[i].count;
        if (buckets[i].count > 0) ++used;
        if (buckets[i].count > largest) largest = buckets[i].count;
    }
    char line[128];
    std::snprintf(line, sizeof(line), "%-28s %6d  %6d %6d %6d\n", name != nullptr ? name : "", entries,
                  bucketCount, used, largest);
    *text += line;
}

std::string CurrentTimeAsText(GlobalInformation& info) {
    char text[128] = {};
    // Needs an installed GlobalObject, since the time is read through the getter that treats a
    // missing one as fatal.
    FormatFileTime(info.GetCurrentTime(), text, 0);
    return text;
}

void GlobalInformation::IncrementOptionalPerfCounter(int32_t kind) {
    const QVOCtrlBlock* block = PeekQVOCtrlBlock();
    // Tests this instance's own block, not the static word behind OptionalCountersOn, so a private
    // instance follows its own setting. Without a block nothing is counted.
    if (block != nullptr && block->GetQVOOptionalCounters() != 0) m_PerfCounters.IncrementCounter(&kind);
}

void GlobalInformation::DecrementOptionalPerfCounter(int32_t kind) {
    const QVOCtrlBlock* block = PeekQVOCtrlBlock();
    if (block != nullptr && block->GetQVOOptionalCounters() != 0) m_PerfCounters.DecrementCounter(&kind);
}

void GlobalInformation::UpdateOptionalPerfCounter(int32_t kind) {
    const QVOCtrlBlock* block = PeekQVOCtrlBlock();
    // With the option off or no block, this call leaves the derived figure as it was.
    if (block != nullptr && block->GetQVOOptionalCounters() != 0) m_PerfCounters.UpdateCounter(&kind);
}
