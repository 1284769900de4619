/*
 * Builds, transfers and takes apart the controller's central block, which owns the timers, the
 * configuration tables, the waiting-task lists and the peripherals. A fresh start uses the
 * constructor with the heartbeat and profile values, which makes the timers and parts; the default
 * constructor makes none of them, and a received block gets them as fields of DefineFields before
 * TransferComplete installs it. Both constructors run InitializeMembers and then InitializeTables.
 * Destruction first records which objects still exist in m_LiveObjects, and the deletion helpers
 * consult that set, so the same helpers serve a plain configuration wipe and the end of a
 * half-received model.
 */
#include "controller/qvo_ctrl_block.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "controller/controller_events.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/metered_message_classes.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_timer.h"
#include "controller/qvo_timer_services.h"
#include "controller/seams/history_files.h"
#include "controller/seams/message_metering_seam.h"
#include "controller/seams/qex_service.h"
#include "controller/seams/qtf_control_blocks.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "zelvo/qex/server/qex_message_sequence.h"

IMPLEMENT_STD_SINGLETON_CLASS(QVOCtrlBlock, StdObject)

ListenerList<QVOCtrlBlock&>& ReceivedBlockListeners() {
    // The list is constructed on the first call, so code that registers a listener during static
    // initialisation finds it ready, whatever order the source files are initialised in. The two
    // functions below work the same way.
    static ListenerList<QVOCtrlBlock&> listeners;
    return listeners;
}

ListenerList<QVOCtrlBlock&>& TableSetUpListeners() {
    static ListenerList<QVOCtrlBlock&> listeners;
    return listeners;
}

ListenerList<PeripheralBase&>& PeripheralWipeListeners() {
    static ListenerList<PeripheralBase&> listeners;
    return listeners;
}
IMPLEMENT_STD_CLASS(TaskIDListEntry, StdObject)

void TaskIDListEntry::DefineFields(int16_t version, int32_t withStatics) {
    // The base fields are described first and in any version; with a version of 0 or less they are
    // the whole description. The last field is the link that threads the entry into m_TaskIDList,
    // so the entry's place in the list is part of its state.
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_TaskDay, FT_LONG);
    STD_FIELD(m_TaskRouterCallKey, FT_LONG);
    STD_FIELD(m_TaskSequenceNum, FT_LONG);
    STD_FIELD(m_TaskIDListThread, FT_OBJECT_LINK);
    (void)withStatics;
}

namespace {

// Client types of the KQ that set up simplified VRU peripherals, and the VRU client type.
constexpr int32_t kClientTypeSimplifiedA = 51;
constexpr int32_t kClientTypeSimplifiedB = 52;
constexpr int32_t kClientTypeVRU = 13;
// Tests the client type of a peripheral and takes in 54, whereas AddPeripheral compares the client
// type of the KQ itself with 51 and 52. Keep the two questions apart when a type is added.
bool IsSimplifiedVRUType(int32_t clientType) {
    return clientType == 51 || clientType == 52 || clientType == 54;
}
constexpr const char* kSimplifiedVRUName = "SIMPLIFIED_WBXR_VRU";

// Timer creation order of the main constructor, before the pool (3, 5 and 25 are conditional and
// handled in place) and after it.
constexpr int32_t kTimersBeforePool[] = {4, 6, 7, 8, 9, 14, 12, 13, 10, 11, 15, 24};
// Each of these kinds is created only when QVOTimer::FlavourHas accepts it; otherwise its slot
// stays null. Kinds 28, 29 and 30 are in neither array, so the constructor leaves them empty and
// EnsureTimer can fill them on request.
constexpr int32_t kTimersAfterPool[] = {16, 17, 18, 19, 20, 21, 22, 23, 27, 31};
// KQ-wide reporting timers cancelled by DeleteAllObjects.
constexpr int32_t kReportingTimers[] = {8, 9, 14, 12, 13, 15};

// The copy comes from malloc because the setters and the destructor release these texts with
// std::free; new[] would not match. The length counts the terminator, so "abc" takes 4 bytes. A
// null text gives null, and so does a failed allocation after its trace, which means a caller
// cannot tell the two apart from the result.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(length));
    if (copy == nullptr) {
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n",
                       static_cast<int>(length), "QVOCB", __LINE__);
        return nullptr;
    }
    std::memcpy(copy, text, length);
    return copy;
}

}  // namespace

// The QEX message sequence of the Zelvo events: a fresh model makes one (a new group name, number 1); a
// received model brings its own.
static QEXMessageSequence* CreateQEXMessageSequence() {
    auto* sequence = new QEXMessageSequence();
    LNQTraceMessage("QEXController MessageSequence(%s, %llu) created", sequence->GetUuid().c_str(),
                    static_cast<unsigned long long>(sequence->GetNumber()));
    return sequence;
}
// The comma expression makes InstallPart run during static initialisation and gives the constant
// its value. The installation has to precede the first QVOCtrlBlock that creates its
// m_qexMessageSequence part.
static const bool QEXMessageSequence_part_installed =
    (InstallPart<QEXMessageSequence>(&CreateQEXMessageSequence), true);

// Turns the name of a sync-time setting into the kind of the timer it drives, by exact,
// case-sensitive comparison. "RouteDataSyncTime" gives 19, for which GetDataSyncTime returns
// m_RouteDataSyncTime. Null or an unknown name gives 0, which has no timer slot and for which
// GetDataSyncTime returns 0, so the result can be passed on without a check.
int32_t DataSyncTimerKind(const char* valueName) {
    static const struct {
        const char* name;
        int32_t kind;
    } kNames[] = {
        {"SkillGroupDataSyncTime", 17},       {"ServiceDataSyncTime", 18},    {"RouteDataSyncTime", 19},
        {"TrunkGroupDataSyncTime", 20},       {"PeripheralDataSyncTime", 21}, {"ControllerDataSyncTime", 22},
        {"NetworkTrunkGroupDataSyncTime", 23}};
    if (valueName == nullptr) return 0;
    for (const auto& entry : kNames) {
        if (std::strcmp(entry.name, valueName) == 0) return entry.kind;
    }
    return 0;
}

// The block makes itself known only if no other block is installed, so building one for a receive
// does not displace the current one. This comes before InitializeMembers because
// PublishForNodeManager, called at its end, does nothing for a block that is not the installed
// one.
QVOCtrlBlock::QVOCtrlBlock() : m_GlobalInfo(GetGlobalInformation()) {
    if (m_GlobalInfo->PeekQVOCtrlBlock() == nullptr) m_GlobalInfo->SetQVOCB(this);
    InitializeMembers();
    InitializeTables();
}

// Unlike the default constructor this one does not install itself with the global information. The
// settings must have their starting values before CreateMainTimers, which stores the two arguments
// in m_Settings and decides from them which timers exist.
QVOCtrlBlock::QVOCtrlBlock(int32_t qtfHeartBeat, int32_t profileTimeout)
    : m_GlobalInfo(GetGlobalInformation()) {
    InitializeMembers();
    m_qexMessageSequence.Create();
    CreateMainTimers(qtfHeartBeat, profileTimeout);
    // The old history files are deleted before the history files are set up; in the other order
    // the deletion could take files that the set-up had just made. TransferComplete keeps the same
    // order.
    if (m_GlobalInfo->IsZEPT()) DeleteHistFilesForZept();
    GetHistoryFiles().SetUp(true);
    InitializeTables();
    m_TPServices.Create();
}

// After a refused receive some objects that this block still points to may be gone already. The
// destructor therefore collects the addresses in the object list first, and later steps look an
// address up in that set before they follow it, since a lookup does not touch the object itself.
QVOCtrlBlock::~QVOCtrlBlock() {
    std::unordered_set<const StdObjectBase*> live;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        live.insert(object);
    // The set is local to the destructor, so the pointer is good only until it returns and is
    // reset on its last line. A non-null m_LiveObjects also tells RemoveAllPeripherals that the
    // block is being destroyed rather than wiped.
    m_LiveObjects = &live;
    // The live pre-routed calls of the KQ-wide list go with the block (the pool deletes its free ones).
    DrainList(&m_PreRoutedCallList, true);
    // The tasks waiting for an id are their peripherals' (not the block's): the list lets them go before the
    // peripherals take them with their task pools.
    DrainList(&m_TasksWithNoIDList, false);
    // This leaves alone the application path members that are on the pending-down list, which is
    // why that list is drained separately right after it. Draining it first would leave the member
    // array with addresses of deleted objects.
    DeleteAllObjects();
    // Application path members still pending down are in no table any more (the monitor would have freed
    // them): they go with the block.
    DrainList(&m_PendingDownAppPathMemberList, true);
    DrainList(&m_TaskIDList, true);
    // The VRU components are filed in the tables and owned through the component list.
    for (BucketTable& table : m_VRUComponentTables) table.RemoveAll(nullptr);
    DrainList(&m_VRUComponentList, true);
    // DestroyOwned deletes the object but does not change the part that holds it. Each part is
    // therefore cleared as well, or it would keep the address of a deleted object. The same
    // pairing applies to the five parts further down.
    DestroyOwned(m_PreRoutedCallPool.Object());
    m_PreRoutedCallPool.Clear();
    DeleteTimers();
    std::free(m_Settings.m_CaptureCompressionCmd);
    std::free(m_Settings.m_CaptureCompressionExt);
    std::free(m_Flags.m_LabelString);
    std::free(m_Settings.m_CaptureEnabledDisabledTime);
    std::free(m_Settings.m_OutputCaptureEnabledDisabledTime);
    m_Settings.m_CaptureCompressionCmd = m_Settings.m_CaptureCompressionExt = m_Flags.m_LabelString = nullptr;
    m_Settings.m_CaptureEnabledDisabledTime = m_Settings.m_OutputCaptureEnabledDisabledTime = nullptr;
    DestroyOwned(m_tmpSideAMachineDetails.Object());
    DestroyOwned(m_tmpSideBMachineDetails.Object());
    DestroyOwned(m_TPServices.Object());
    DestroyOwned(m_qexMessageSequence.Object());
    DestroyOwned(m_MaintenanceModeQueues.Object());
    m_MaintenanceModeQueues.Clear();
    m_tmpSideAMachineDetails.Clear();
    m_tmpSideBMachineDetails.Clear();
    m_TPServices.Clear();
    m_qexMessageSequence.Clear();
    // The failure mask word is set outside the block and may point into this block's settings. It
    // is taken back only if it is this block's own, so the mask of another block stays in force,
    // and tracing after the destruction does not read freed memory.
    if (QVOGetFailureMaskWordIs(&m_Settings.m_FailureMask)) QVOSetFailureMaskWord(nullptr);
    m_GlobalInfo->ForgetQVOCtrlBlock(this);
    m_LiveObjects = nullptr;
}

// Empties a list from the head. With destroy false the elements are only unlinked and stay with
// their owner; with destroy true each is deleted after it has left the list, so the list does not
// refer to a deleted element.
void QVOCtrlBlock::DrainList(ObjectList* list, bool destroy) {
    while (list->first != nullptr) {
        // The head is looked up on each pass because RemoveHead has to read the element's link. If
        // the head is gone its link cannot be followed, so the rest of the list is given up and
        // the header is reset to empty. Outside the destructor there is no set and the elements
        // are taken to be alive.
        if (m_LiveObjects != nullptr && m_LiveObjects->count(list->first) == 0) {
            // Its elements are gone already (a refused receive): only the header is cleared.
            list->first = list->last = nullptr;
            list->count = 0;
            return;
        }
        StdObjectBase* element = list->RemoveHead();
        if (destroy) DestroyOwned(element);
    }
}

// During destruction an object is erased from the set before it is deleted, so a second call with
// the same address finds nothing and returns. Outside the destructor that protection is absent,
// and a caller must pass each object once; that is why DeleteAllObjects unfiles peripheral targets
// from the DNIS table without destroying them.
void QVOCtrlBlock::DestroyOwned(StdObjectBase* object) {
    if (object == nullptr) return;
    if (m_LiveObjects != nullptr && m_LiveObjects->count(object) == 0) return;
    if (m_LiveObjects != nullptr) m_LiveObjects->erase(object);
    DestroyObject(object);
}

// The same heartbeat value goes to the QTF and the CTI timer. With -1 neither timer is created;
// with 0 both are created, but StartTimers leaves them idle because it asks for a value above 0.
// The profile timer needs a timeout of at least 1.
void QVOCtrlBlock::CreateMainTimers(int32_t qtfHeartBeat, int32_t profileTimeout) {
    m_Timers[kTimerConfigure] = CreateTimer(kTimerConfigure);
    m_Timers[kTimerGetBlockOfTaskIDs] = CreateTimer(kTimerGetBlockOfTaskIDs);
    m_Timers[kTimerConfigureProtocolError] = CreateTimer(kTimerConfigureProtocolError);
    m_Settings.m_QTFHeartBeat = qtfHeartBeat;
    if (m_Settings.m_QTFHeartBeat != -1) m_Timers[kTimerQTFHeartBeat] = CreateTimer(kTimerQTFHeartBeat);
    m_Settings.m_ProfileTimeout = profileTimeout;
    if (m_Settings.m_ProfileTimeout >= 1) m_Timers[kTimerProfile] = CreateTimer(kTimerProfile);
    // The result of TimerSlot is used without a null check here and below, so the two arrays may
    // hold only kinds that QVOTimerName has a name for.
    for (int32_t kind : kTimersBeforePool) *TimerSlot(kind) = CreateTimer(kind);
    m_Settings.m_CTIHeartBeat = qtfHeartBeat;
    if (m_Settings.m_CTIHeartBeat != -1) m_Timers[kTimerCTIHeartBeat] = CreateTimer(kTimerCTIHeartBeat);
    m_PreRoutedCallPool.Create();
    for (int32_t kind : kTimersAfterPool)
        if (QVOTimer::FlavourHas(kind)) *TimerSlot(kind) = CreateTimer(kind);
}

// When the timer services give no timer, the failure is traced and the slot that the caller
// assigns stays null. Code that uses a slot must therefore test it, as StartTimers and
// DeleteAllObjects do.
QVOTimer* QVOCtrlBlock::CreateTimer(int32_t kind) {
    QVOTimer* timer = GetQVOTimerServices().Create(kind);
    if (timer == nullptr) {
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n",
                       static_cast<int>(sizeof(QVOTimer)), "QVOCB", __LINE__);
        return nullptr;
    }
    timer->Register();
    return timer;
}

// Creates the timer on the first request and returns the same one afterwards; it does not start
// it. A kind without a slot gives null. After a failed creation the slot is still empty, so the
// next call tries again.
QVOTimer* QVOCtrlBlock::EnsureTimer(int32_t kind) {
    QVOTimer** slot = TimerSlot(kind);
    if (slot == nullptr) return nullptr;
    if (*slot == nullptr) *slot = CreateTimer(kind);
    return *slot;
}

// The text serves twice: it is the field name under which DefineTimerField describes the slot, and
// its presence is what TimerSlot takes as proof that a kind is valid. The position in the array is
// the kind, so 17 gives the skill group sync timer, while 0, negative kinds and kinds from
// kQVOTimerSlots up give null. A new kind needs its name at its own index or its slot cannot be
// reached.
const char* QVOTimerName(int32_t kind) {
    static constexpr const char* kNames[kQVOTimerSlots] = {
        nullptr,
        "m_Timers[kTimerConfigure]",
        "m_Timers[kTimerConfigureProtocolError]",
        "m_Timers[kTimerQTFHeartBeat]",
        "m_Timers[kTimerPeripheralMonitor]",
        "m_Timers[kTimerProfile]",
        "m_Timers[kTimerKQAgentInitialize]",
        "m_Timers[kTimerKQHeartBeatInd]",
        "m_Timers[kTimerNetworkTrunkGroupRT]",
        "m_Timers[kTimerRouteRT]",
        "m_Timers[kTimerKQRTStatus]",
        "m_Timers[kTimerKQRTCheck]",
        "m_Timers[kTimerKQHalfHour]",
        "m_Timers[kTimerKQInterval]",
        "m_Timers[kTimerKQDLYHalfHour]",
        "m_Timers[kTimerNTGState]",
        "m_Timers[kTimerAgentTableSync]",
        "m_Timers[kTimerSkillGroupSync]",
        "m_Timers[kTimerServiceSync]",
        "m_Timers[kTimerRouteSync]",
        "m_Timers[kTimerTrunkGroupSync]",
        "m_Timers[kTimerPeripheralSync]",
        "m_Timers[kTimerControllerSync]",
        "m_Timers[kTimerNetworkTrunkGroupSync]",
        "m_Timers[kTimerCTIMonitor]",
        "m_Timers[kTimerCTIHeartBeat]",
        "m_Timers[kTimerGetBlockOfTaskIDs]",
        "m_Timers[kTimerGetXRBTime]",
        "m_Timers[kTimerQEXServiceRegistrationSideA]",
        "m_Timers[kTimerQEXServiceRegistrationSideB]",
        "m_Timers[kTimerMaintenanceMode]",
        "m_Timers[kTimerPreCallDelay]",
    };
    return kind >= 0 && kind < kQVOTimerSlots ? kNames[kind] : nullptr;
}

QVOTimer** QVOCtrlBlock::TimerSlot(int32_t kind) {
    return QVOTimerName(kind) != nullptr ? &m_Timers[kind] : nullptr;
}

// Describes one slot as a reference to a timer object. It does no range check, so it must be
// called with a valid kind. DefineFields calls it slot by slot because the fields do not follow
// the numbering of the kinds.
void QVOCtrlBlock::DefineTimerField(int32_t kind) {
    AddField(&m_Timers[kind], FT_OBJECT_REF, static_cast<int32_t>(sizeof(m_Timers[kind])), QVOTimerName(kind),
             ReferencedClassOf(m_Timers[kind]));
}

// The cast only lets this const method share the range check of TimerSlot; nothing is changed
// through it. A null result means either an invalid kind or an empty slot.
QVOTimer* QVOCtrlBlock::GetTimer(int32_t kind) const {
    QVOTimer** slot = const_cast<QVOCtrlBlock*>(this)->TimerSlot(kind);
    return slot != nullptr ? *slot : nullptr;
}

// Every timer slot is visited once and cleared, so no timer is deleted twice (the CTI heartbeat timer
// included).
void QVOCtrlBlock::DeleteTimers() {
    for (int32_t kind = 1; kind <= 31; ++kind) {
        QVOTimer** slot = TimerSlot(kind);
        if (slot == nullptr || *slot == nullptr) continue;
        QVOTimer* timer = *slot;
        *slot = nullptr;
        // The slot is already null at this point, so a timer that no longer exists is simply
        // dropped. A living one is erased from the set for the same reason as in DestroyOwned.
        if (m_LiveObjects != nullptr) {
            if (m_LiveObjects->count(timer) == 0) continue;
            m_LiveObjects->erase(timer);
        }
        // The timer is cancelled before it is deleted, so that it is no longer pending when its
        // memory goes.
        timer->Cancel();
        timer->Delete();
    }
}

void QVOCtrlBlock::DeleteHistFilesForZept() {
    namespace fs = std::filesystem;
    // Looks only at regular files directly in the "hist" directory whose extension is exactly
    // ".hst". The error_code forms of the file system calls are used, so ordinary file system
    // errors end up in the trace rather than as exceptions in a constructor. A directory that does
    // not exist counts as success.
    fs::path directory = fs::path(m_GlobalInfo->GetKestrowBaseDir()) / "hist";
    std::error_code error;
    bool failed = false;
    if (fs::is_directory(directory, error)) {
        // An error in opening the directory or in stepping to the next entry ends the loop. A file
        // that cannot be removed has its own error variable, so it marks the run as failed while
        // the remaining files are still tried.
        for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
            const fs::path& path = it->path();
            if (path.extension() != ".hst" || !it->is_regular_file(error)) continue;
            std::error_code removeError;
            if (!fs::remove(path, removeError)) failed = true;
        }
        if (error) failed = true;
    }
    LNQTraceMessage(failed ? "Deleting hist files failed" : "Deleting hist files succeded");
}

// Describes the members that make up the transferred state. The order of the calls is the order of
// the fields, which is why the settings, the download state and the flags are described in
// separate runs between the block's own members. Adding, removing or moving a field changes the
// description that a sender and a receiver have to share. A version of 0 or less describes the
// base class alone.
void QVOCtrlBlock::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    // qvo-tdm's block (its timer numbering) has a member list of its own.
    const bool tdm = QVOTimer::TDMNumbering();
    m_Download.DescribeFields(*this, ConfigDownloadState::Run::kDownload);
    DefineTimerField(kTimerConfigure);
    DefineTimerField(kTimerConfigureProtocolError);
    STD_FIELD(m_NumPeripherals, FT_LONG);
    AddField(&m_PeripheralTable, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_PeripheralTable)),
             "m_PeripheralTable");
    STD_FIELD(m_CDServiceStatus, FT_LONG);
    STD_FIELD(m_ControllerTableFlags, FT_LONG);
    STD_FIELD(m_NumNetworkTrunkGroups, FT_LONG);
    STD_FIELD(m_NetworkTrunkGroupTableFlags, FT_LONG);
    // Counts such as this one are fields, whereas the table they count, here m_RouteTable, is not.
    // An object that is filed again after a receive must therefore not be counted again, or the
    // received count would come out too high.
    STD_FIELD(m_NumRoutes, FT_LONG);
    STD_FIELD(m_NumConfiguredRoutes, FT_LONG);
    STD_FIELD(m_RouteTableFlags, FT_LONG);
    STD_FIELD(m_NumServiceArrays, FT_LONG);
    STD_FIELD(m_ServiceArrayTableFlags, FT_LONG);
    STD_FIELD(m_CurHHBucket, FT_LONG);
    STD_FIELD(m_HHDateTime, FT_LONG);
    STD_FIELD(m_NumNetworkTrunkGroupRTUpdates, FT_LONG);
    STD_FIELD(m_NumRouteRTUpdates, FT_LONG);
    m_Settings.DescribeFields(*this, CtrlBlockSettings::Run::kDataSyncTimes);
    STD_FIELD(m_LastHHUpdateTime, FT_LONG);
    STD_FIELD(m_LastRouterHHRecordSent, FT_LONG);
    m_Download.DescribeFields(*this, ConfigDownloadState::Run::kRouterMidnight);
    STD_FIELD(m_RouterUsesSkillGroupData, FT_BOOL);
    // The queued requests and the saved half-hour record go across as plain bytes. They hold no
    // objects for the transfer to follow, and an all-zero buffer is the empty state that
    // ResetReportingState sets.
    STD_FIELD(m_QueuedRestoreGetMissingDataInd, FT_OPAQUE);
    STD_FIELD(m_QueuedRouterGetMissingDataInd, FT_OPAQUE);
    STD_FIELD(m_QueuedLoggerGetMissingDataInd, FT_OPAQUE);
    STD_FIELD(m_SavedPhysicalControllerHHRecord, FT_OPAQUE);
    STD_FIELD(m_SavedHHRecordTime, FT_LONG);
    STD_FIELD(m_DateTimeForHistoricalDataRecovery, FT_LONG);
    STD_FIELD(m_ActiveGetMissingDataInd, FT_OPAQUE);
    STD_FIELD(m_MissingHHEndsOnAnySide, FT_BOOL);
    STD_FIELD(m_MissingHHRunNumber, FT_LONG);
    STD_FIELD(m_NumSkillTargetIDs, FT_LONG);
    STD_FIELD(m_NumPeripheralTargets, FT_LONG);
    STD_FIELD(m_NumAgentDeskSettings, FT_LONG);
    STD_FIELD(m_NumDeviceTargets, FT_LONG);
    STD_FIELD(m_NumExpandedCallVariables, FT_LONG);
    STD_FIELD(m_NumTranslationRoutes, FT_LONG);
    STD_FIELD(m_NumInterPeripheralPortMaps, FT_LONG);
    AddField(&m_InterPeripheralPortMapTable, FT_EMBEDDED,
             static_cast<int32_t>(sizeof(m_InterPeripheralPortMapTable)), "m_InterPeripheralPortMapTable");
    STD_FIELD(m_NumPreRoutedCalls, FT_LONG);
    STD_FIELD(m_PreRoutedCallList, FT_OBJECT_LIST);
    STD_FIELD(m_NumRouterCallKeys, FT_LONG);
    STD_FIELD(m_NextMonitorRouterCallKeyObjHashIndex, FT_LONG);
    STD_FIELD(m_NumMediaClassObjects, FT_LONG);
    STD_FIELD(m_NumMRDomainObjects, FT_LONG);
    STD_FIELD(m_NumApplicationInstanceObjects, FT_LONG);
    STD_FIELD(m_NumApplicationPathObjects, FT_LONG);
    STD_FIELD(m_NumApplicationPathMemberObjects, FT_LONG);
    STD_FIELD(m_NumActiveApplicationPaths, FT_LONG);
    AddField(&m_ApplicationPathMemberList, FT_EMBEDDED,
             static_cast<int32_t>(sizeof(m_ApplicationPathMemberList)), "m_ApplicationPathMemberList");
    AddField(&m_ActiveApplicationPathList, FT_EMBEDDED,
             static_cast<int32_t>(sizeof(m_ActiveApplicationPathList)), "m_ActiveApplicationPathList");
    AddField(&m_ApplicationInitTable, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_ApplicationInitTable)),
             "m_ApplicationInitTable");
    STD_FIELD(m_PendingDownAppPathMemberList, FT_OBJECT_LIST);
    STD_FIELD(m_NumPrecisionQueues, FT_LONG);
    STD_FIELD(m_NumAttributes, FT_LONG);
    STD_FIELD(m_NumCallTypeObjects, FT_LONG);
    STD_FIELD(m_TaskIDListThreshold, FT_LONG);
    STD_FIELD(m_TaskIDList, FT_OBJECT_LIST);
    STD_FIELD(m_TasksWithNoIDList, FT_OBJECT_LIST);
    AddField(&m_DialogList, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_DialogList)), "m_DialogList");
    STD_FIELD(m_DialogID, FT_LONG);
    STD_FIELD(m_VRUComponentList, FT_OBJECT_LIST);
    STD_FIELD(m_KQAgentState, FT_LONG);
    STD_FIELD(m_KQAgentStateTime, FT_TIME);
    STD_FIELD(m_KQAgentSideAPresentTime, FT_TIME);
    STD_FIELD(m_KQAgentSideBPresentTime, FT_TIME);
    STD_FIELD(m_KQAgentSideAPresent, FT_BOOL);
    STD_FIELD(m_KQAgentSideBPresent, FT_BOOL);
    STD_FIELD(m_RouterAConnection, FT_BOOL);
    STD_FIELD(m_RouterBConnection, FT_BOOL);
    STD_FIELD(m_RouterAConnectionTime, FT_TIME);
    STD_FIELD(m_RouterBConnectionTime, FT_TIME);
    STD_FIELD(m_ActiveKQAgentSideATimeToHalf, FT_LONG);
    STD_FIELD(m_ActiveKQAgentSideBTimeToHalf, FT_LONG);
    STD_FIELD(m_KQReadyToSend, FT_BOOL);
    STD_FIELD(m_LoggerReadyToReceive, FT_BOOL);
    STD_FIELD(m_Synchronized, FT_BOOL);
    STD_FIELD(m_RouterCapabilities, FT_LONG);
    STD_FIELD(m_KQStatus, FT_LONG);
    STD_FIELD(m_ShutdownReason, FT_LONG);
    STD_FIELD(m_NumCTIServers, FT_LONG);
    STD_FIELD(m_NumActiveCTIServers, FT_LONG);
    STD_FIELD(m_VKTInServiceActivatedTime, FT_TIME);
    STD_FIELD(m_VKTOOSTime, FT_TIME);
    STD_FIELD(m_VKTInServiceTimeToHalf, FT_LONG);
    m_Settings.DescribeFields(*this, CtrlBlockSettings::Run::kTimeoutsAndLimits);
    STD_FIELD(m_CTIXRefID, FT_LONG);
    m_Settings.DescribeFields(*this, CtrlBlockSettings::Run::kMatchingAndZept, tdm);
    STD_FIELD(m_CallCounter, FT_LONG);
    m_Settings.DescribeFields(*this, CtrlBlockSettings::Run::kCapture, tdm);
    STD_FIELD(m_DiskQueueSnapshotTime, FT_TIME);
    STD_FIELD(m_DiskWriteEnabled, FT_BOOL);
    m_Flags.DescribeFields(*this, CentralFlags::Run::kCongestionAndLabel);
    STD_PART_FIELD(m_qexMessageSequence);
    m_Flags.DescribeFields(*this, CentralFlags::Run::kQEX, tdm);
    // This timer and kTimerPreCallDelay further down are fields only outside the TDM numbering.
    // The flavour passed to the nested descriptions is the same tdm value, so a block keeps to one
    // member list from start to end.
    if (!tdm) DefineTimerField(kTimerGetXRBTime);
    STD_FIELD(m_MachineDetailsQueue, FT_OBJECT_LIST);
    STD_PART_FIELD(m_tmpSideAMachineDetails);
    STD_PART_FIELD(m_tmpSideBMachineDetails);
    DefineTimerField(kTimerQEXServiceRegistrationSideA);
    DefineTimerField(kTimerQEXServiceRegistrationSideB);
    m_Flags.DescribeFields(*this, CentralFlags::Run::kServiceRequestType, tdm);
    m_Flags.DescribeFields(*this, CentralFlags::Run::kSecurityAndMaintenance, tdm);
    STD_PART_FIELD(m_PreRoutedCallPool);
    STD_PART_FIELD(m_TPServices);
    DefineTimerField(kTimerQTFHeartBeat);
    DefineTimerField(kTimerPeripheralMonitor);
    DefineTimerField(kTimerProfile);
    DefineTimerField(kTimerKQAgentInitialize);
    DefineTimerField(kTimerKQHeartBeatInd);
    DefineTimerField(kTimerNetworkTrunkGroupRT);
    DefineTimerField(kTimerRouteRT);
    DefineTimerField(kTimerKQRTStatus);
    DefineTimerField(kTimerKQRTCheck);
    DefineTimerField(kTimerKQHalfHour);
    DefineTimerField(kTimerKQInterval);
    DefineTimerField(kTimerKQDLYHalfHour);
    DefineTimerField(kTimerNTGState);
    DefineTimerField(kTimerAgentTableSync);
    DefineTimerField(kTimerSkillGroupSync);
    DefineTimerField(kTimerServiceSync);
    DefineTimerField(kTimerRouteSync);
    DefineTimerField(kTimerTrunkGroupSync);
    DefineTimerField(kTimerPeripheralSync);
    DefineTimerField(kTimerControllerSync);
    DefineTimerField(kTimerNetworkTrunkGroupSync);
    DefineTimerField(kTimerCTIMonitor);
    DefineTimerField(kTimerCTIHeartBeat);
    DefineTimerField(kTimerGetBlockOfTaskIDs);
    if (!tdm) DefineTimerField(kTimerPreCallDelay);
    STD_PART_FIELD(m_MaintenanceModeQueues);
    DefineTimerField(kTimerMaintenanceMode);
    (void)withStatics;
}

// Finishes a received block once its fields are in place. Installing it comes first, because the
// publishing at the end works only for the installed block. InitializeMembers must not be called
// here: it would overwrite the received values with the starting ones.
void QVOCtrlBlock::TransferComplete(int16_t version) {
    m_GlobalInfo->InstallReceivedQVOCB(this);
    StdObject::TransferComplete(version);
    if (m_GlobalInfo->IsZEPT()) DeleteHistFilesForZept();
    GetHistoryFiles().SetUp(false);
    // The toggles are not among the transferred fields, so they are set to a known start here.
    m_KQSnapshotToggle[0] = m_KQSnapshotToggle[1] = 0;
    // The setting came with the state, but the metering service is separate from the block. Each
    // metered class is therefore enabled again on this side, or the received setting would be on
    // without effect.
    if (m_Settings.m_XRBMessageClassMetering) {
        for (int32_t messageClass : qvo_ctrl_block::kMeteredClasses)
            GetMessageMeteringService().EnableClass(messageClass);
    }
    // qvo-tdm exchanges the QEX configuration for its KQ service request type, without the trace.
    const bool tdm = QVOTimer::TDMNumbering();
    if (!tdm)
        LNQTraceMessage(
            "QVOCB::TransferComplete: Declares the QEXAutoConfig as Valid for Exchanging QEX MachineDetails");
    QexService& qex = GetQexService();
    qex.SetEnabled(m_Flags.m_opControllerQEXEnabled != 0);
    GlobalObject* global = m_GlobalInfo->GetGlobalObject();
    // The configuration counts as received as soon as one of the three sequence numbers differs
    // from -1.0. With -1, -1 and 12 the answer is true; with -1 in all three, or without a global
    // object, it is false. This is set before the exchange below is requested.
    qex.SetConfigurationReceived(global != nullptr && (global->GetCurrentConfigSequenceNumber() != -1.0 ||
                                                       global->GetLastGoodConfigSequenceNumber() != -1.0 ||
                                                       global->GetControllerConfigSequenceNumber() != -1.0));
    if (m_Flags.m_opControllerQEXAutoConfigEnabled != 0) {
        if (tdm)
            qex.ExchangeConfigurationWithPorts(m_Flags.m_KQServiceRequestType);
        else
            qex.ExchangeConfigurationIfNeeded();
    }
    PublishForNodeManager();
    // The listeners are called last, so they find a block that is installed and published and
    // whose history files are set up.
    ReceivedBlockListeners().Notify(*this);
}

// Gives the scalar members their starting values in both constructors. The shutdown reason is read
// from the global information, so m_GlobalInfo must be set beforehand, which the constructors'
// initialiser lists do. The publishing comes last so that it does not send out values that have
// not been initialised.
void QVOCtrlBlock::InitializeMembers() {
    m_Download.m_PhysicalControllerID = -1;
    m_Download.m_Configured = 0;
    m_Download.m_ConfigState = 0;
    m_Download.m_ConfigTransactionID = 0;
    m_NumPeripherals = 0;
    m_CDServiceStatus = 0;
    m_CurHHBucket = -1;
    m_HHDateTime = -1;
    m_Download.m_RouterMidnight = -1;
    m_SavedHHRecordTime = -1;
    m_KQStatus = 6;
    m_ShutdownReason = m_GlobalInfo->GetShutdownType();
    m_Flags.m_CongestionTreatmentMode = -1;
    m_Settings.m_GenerationCounter = -1;
    m_CallCounter = 0;
    ResetReportingState();
    PublishForNodeManager();
}

void QVOCtrlBlock::ResetReportingState() {
    m_KQReadyToSend = 0;
    m_LoggerReadyToReceive = 0;
    m_LastRouterHHRecordSent = -1;
    m_DateTimeForHistoricalDataRecovery = -1;
    // Zero bytes mean that nothing is queued or saved: IsLoggerMissingDataQueued, for example,
    // looks for any byte that is not zero. The whole buffers are cleared, since a leftover byte
    // would make an old request look as if it were still waiting.
    std::memset(m_SavedPhysicalControllerHHRecord, 0, sizeof(m_SavedPhysicalControllerHHRecord));
    std::memset(m_QueuedRestoreGetMissingDataInd, 0, sizeof(m_QueuedRestoreGetMissingDataInd));
    std::memset(m_QueuedRouterGetMissingDataInd, 0, sizeof(m_QueuedRouterGetMissingDataInd));
    std::memset(m_QueuedLoggerGetMissingDataInd, 0, sizeof(m_QueuedLoggerGetMissingDataInd));
}

void QVOCtrlBlock::InitializeTables() {
    // The list reaches an entry's neighbours through the link at this offset inside the entry, so
    // the offset has to be set before AddTaskID appends the first one.
    m_TaskIDList.linkOffset = MemberOffsetOf(&TaskIDListEntry::m_TaskIDListThread);
    m_NumSkillTargetIDs = m_NumServiceArrays = m_NumPrecisionQueues = m_NumAttributes = 0;
    m_NumPeripheralTargets = 0;
    m_NumNetworkTrunkGroups = m_NetworkTrunkGroupTableFlags = 0;
    m_NumRoutes = m_NumConfiguredRoutes = m_RouteTableFlags = 0;
    m_NumPreRoutedCalls = 0;
    m_NumRouterCallKeys = m_NextMonitorRouterCallKeyObjHashIndex = 0;
    m_NumAgentDeskSettings = m_NumDeviceTargets = m_NumExpandedCallVariables = m_NumTranslationRoutes = 0;
    m_NumMediaClassObjects = m_NumMRDomainObjects = m_NumApplicationInstanceObjects = 0;
    m_NumApplicationPathObjects = m_NumCallTypeObjects = 0;
    m_DialogList.RemoveAll();
    // Runs after the counts have been zeroed, so a listener that sets up a table and counts in it
    // does not have its result overwritten.
    TableSetUpListeners().Notify(*this);
}

// Starts the timers whose slots are filled and whose settings allow it; a null slot is passed
// over. The peripheral and the CTI monitor share one timeout. Values that must be positive are
// tested before the cast to unsigned, because a negative one would turn into a very long time.
void QVOCtrlBlock::StartTimers() {
    if (m_Timers[kTimerPeripheralMonitor] != nullptr)
        m_Timers[kTimerPeripheralMonitor]->Start(
            static_cast<uint32_t>(m_Settings.m_PeripheralMonitorTimeout));
    if (m_Settings.m_QTFHeartBeat > 0 && m_Timers[kTimerQTFHeartBeat] != nullptr)
        m_Timers[kTimerQTFHeartBeat]->Start(static_cast<uint32_t>(m_Settings.m_QTFHeartBeat));
    if (m_Timers[kTimerCTIMonitor] != nullptr)
        m_Timers[kTimerCTIMonitor]->Start(static_cast<uint32_t>(m_Settings.m_PeripheralMonitorTimeout));
    if (m_Timers[kTimerKQRTStatus] != nullptr) m_Timers[kTimerKQRTStatus]->SetSecondsOnBoundary(3600);
    // Without a real-time temporary file frequency there is no checkpoint boundary to step to.
    if (m_Timers[kTimerKQRTCheck] != nullptr && m_Settings.m_RTTmpFileFrequency > 0) {
        // The boundary is three times the file frequency, so a frequency of 60 gives a boundary of
        // 180 seconds.
        m_Timers[kTimerKQRTCheck]->SetSecondsOnBoundary(
            3u * static_cast<uint32_t>(m_Settings.m_RTTmpFileFrequency));
    }
    if (m_Settings.m_CTIHeartBeat > 0 && m_Timers[kTimerCTIHeartBeat] != nullptr)
        m_Timers[kTimerCTIHeartBeat]->Start(static_cast<uint32_t>(m_Settings.m_CTIHeartBeat));
}

// ---- peripherals ----

PeripheralBase* QVOCtrlBlock::AddPeripheral(int32_t peripheralID, const char* name, int32_t clientType) {
    // A difference between the count and the array is only traced, and the work goes on. The count
    // is taken from the array again after the new peripheral is added, so a successful call brings
    // the two back together.
    if (m_NumPeripherals != m_PeripheralTable.GetSize()) {
        QVOTraceMessage(FAIL_CONFIG,
                        "QVOCtrlBlock::AddPeripheral - NumPeripherals %d mismatch array size %d!",
                        m_NumPeripherals, m_PeripheralTable.GetSize());
    }
    // An ID that is already present gives null, the same answer as a full table or a refused
    // peripheral. A caller that wants the existing one has to use FindPeripheral.
    if (FindPeripheral(peripheralID) != nullptr) return nullptr;
    if (m_PeripheralTable.GetSize() + 1 > kMaxPeripherals) {
        LNQEventI2(controller_events::kEventTooManyPeripherals, 0, 0, m_PeripheralTable.GetSize(),
                   kMaxPeripherals);
        return nullptr;
    }
    // Made by the registered peripheral model; without one the row is refused (traced).
    PeripheralBase* peripheral = MakePeripheral(peripheralID, name, clientType);
    if (peripheral == nullptr) return nullptr;
    peripheral->Register();
    if (QTFCtrlBlock* block = GetQtfControlBlocks().Allocate(peripheralID))
        peripheral->SetQTFCtrlBlock(block);
    int32_t kqClientType = m_GlobalInfo->GetClientType();
    // The VRU peripherals enter the table before the peripheral being added. With an empty table
    // and two VRU IDs they take slots 0 and 1 and the new one slot 2. The limit was checked for
    // the new peripheral alone: starting from 31 entries, the same call ends with 34.
    if (kqClientType == kClientTypeSimplifiedA || kqClientType == kClientTypeSimplifiedB) {
        AddSimplifiedVRUPeripherals(peripheral);
    }
    m_PeripheralTable.Add(peripheral);
    m_NumPeripherals = m_PeripheralTable.GetSize();
    return peripheral;
}

// The VRU peripherals made here are not held to the limit of 32: they follow from the QTF set-up.
void QVOCtrlBlock::AddSimplifiedVRUPeripherals(PeripheralBase* agentPeripheral) {
    // A VRU that is already in the table is reused, so several agent peripherals share it. The
    // links are made in both directions, and UnlinkSimplifiedVRUPeripherals has to undo both. A
    // VRU that cannot be made is skipped without failing the peripheral being added.
    for (int32_t vruID : GetQtfControlBlocks().SimplifiedVRUPeripheralIDs()) {
        PeripheralBase* vru = FindPeripheral(vruID);
        if (vru == nullptr) {
            vru = MakePeripheral(vruID, kSimplifiedVRUName, kClientTypeVRU);
            if (vru == nullptr) continue;
            vru->Register();
            if (QTFCtrlBlock* block = GetQtfControlBlocks().Allocate(vruID)) vru->SetQTFCtrlBlock(block);
            m_PeripheralTable.Add(vru);
            m_NumPeripherals = m_PeripheralTable.GetSize();
        }
        agentPeripheral->AddIVRPeripheral(vru);
        vru->AddAgentPeripheral(agentPeripheral);
    }
}

// Bounded by the array alone. GetPeripheral below also stops at m_NumPeripherals, so the two
// answer differently while the count and the array are out of step.
PeripheralBase* QVOCtrlBlock::GetPeripheralSlot(int32_t index) const {
    if (index < 0 || index >= m_PeripheralTable.GetSize()) return nullptr;
    return static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(index));
}

bool QVOCtrlBlock::IsLoggerMissingDataQueued() const {
    for (uint8_t byte : m_QueuedLoggerGetMissingDataInd)
        if (byte != 0) return true;
    return false;
}

PeripheralBase* QVOCtrlBlock::GetPeripheral(int32_t index) const {
    if (index < 0 || index >= m_NumPeripherals || index >= m_PeripheralTable.GetSize()) return nullptr;
    return static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(index));
}

// A wipe takes each peripheral through RemovePeripheral (QTF idled, reported offline, its QTF block given
// back) and its RemoveAllObjects before it is deleted. While the block itself is destroyed the peripherals
// are only deleted: their objects may belong to a state being refused.
void QVOCtrlBlock::RemoveAllPeripherals() {
    // Outside the destructor there is no set of living objects, and that makes the call a wipe.
    // The work is done in two passes because RemovePeripheral may walk the table and read the
    // other peripherals; deleting in the first pass would leave it reading objects that are gone.
    const bool wipe = m_LiveObjects == nullptr;
    for (int32_t i = 0; i < m_PeripheralTable.GetSize(); ++i) {
        auto* peripheral = static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(i));
        if (peripheral == nullptr) continue;
        if (!wipe && m_LiveObjects->count(peripheral) == 0) continue;
        if (wipe) {
            // The 0 keeps the peripheral in the table. Taking it out here would shift the later
            // ones down, and the loop would pass over the next one.
            RemovePeripheral(peripheral, 0);
            peripheral->RemoveAllObjects();
            PeripheralWipeListeners().Notify(*peripheral);
        } else if (QTFCtrlBlock* block = peripheral->GetQTFCtrlBlock()) {
            GetQtfControlBlocks().Release(block);
        }
    }
    for (int32_t i = 0; i < m_PeripheralTable.GetSize(); ++i) {
        auto* peripheral = static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(i));
        if (peripheral != nullptr) DestroyOwned(peripheral);
    }
    m_PeripheralTable.RemoveAll();
    m_NumPeripherals = 0;
}

// Detaches a peripheral from the rest of the controller but does not delete it; that stays with
// the caller. Only the value 1 takes it out of the table as well. A peripheral that is not in the
// table is traced and left untouched, so a second call after a removal does nothing.
void QVOCtrlBlock::RemovePeripheral(PeripheralBase* peripheral, int32_t removeFromTable) {
    if (peripheral == nullptr) return;
    int32_t index = -1;
    for (int32_t i = 0; i < m_PeripheralTable.GetSize() && index < 0; ++i) {
        if (m_PeripheralTable.GetAt(i) == peripheral) index = i;
    }
    if (index < 0) {
        LNQTraceMessage("No Matching Peripheral Found 0x%x, PID %ld",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(peripheral)),
                        static_cast<long>(peripheral->GetPeripheralID()));
        return;
    }
    if (removeFromTable == 1) {
        m_PeripheralTable.RemoveAt(index);
        m_NumPeripherals = m_PeripheralTable.GetSize();
    }
    peripheral->IdleQTF();
    const int32_t kqClientType = m_GlobalInfo->GetClientType();
    // For a VRU under a KQ of type 51 or 54 neither the offline report nor its trace takes place.
    // For the others the report is made only while a CTI server is active; without one, a trace
    // line takes its place.
    const bool vruOfCallManager =
        (kqClientType == 51 || kqClientType == 54) && peripheral->GetClientType() == kClientTypeVRU;
    if (!vruOfCallManager) {
        if (m_NumActiveCTIServers <= 0) {
            LNQTraceMessage(
                "QVOCB::No active CTI Server(s) found to update KQ Status, Peripheral PID=%d is now "
                "PROCESSOR_OFFLINE",
                peripheral->GetPeripheralID());
        } else {
            peripheral->ReportProcessorOffline();
        }
    }
    if (kqClientType == 51 || kqClientType == 52) UnlinkSimplifiedVRUPeripherals(peripheral, removeFromTable);
    if (QTFCtrlBlock* block = peripheral->GetQTFCtrlBlock()) {
        GetQtfControlBlocks().Release(block);
        // The pointer is cleared once the control block has been given back, so that a later
        // removal of the same peripheral does not release it a second time.
        peripheral->SetQTFCtrlBlock(nullptr);
    }
}

// Removes the links that AddSimplifiedVRUPeripherals made, from both ends. A peripheral of type
// 51, 52 or 54 is taken out of the agent list of each type 13 peripheral, and its own IVR list is
// emptied. A peripheral of another type is taken out of the IVR list of each of those three types,
// and its own agent list is emptied. A link left at either end would point at a peripheral that
// may soon be deleted.
void QVOCtrlBlock::UnlinkSimplifiedVRUPeripherals(PeripheralBase* peripheral, int32_t flag) {
    if (peripheral == nullptr) return;
    const bool callManager = IsSimplifiedVRUType(peripheral->GetClientType());
    for (int32_t i = 0; i < m_PeripheralTable.GetSize(); ++i) {
        auto* other = static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(i));
        if (other == peripheral) continue;
        if (!callManager && IsSimplifiedVRUType(other->GetClientType()))
            other->RemoveIVRPeripheral(peripheral);
        if (callManager && other->GetClientType() == kClientTypeVRU) other->RemoveAgentPeripheral(peripheral);
    }
    if (callManager) {
        peripheral->RemoveAllIVRPeripherals(flag);
    } else {
        peripheral->GetAgentPeripherals().RemoveAll();
    }
}

namespace {

// Returns a new array that the caller has to delete; it holds the same object pointers, not copies
// of the objects. The smaller of count and array size decides, so a count of 5 over an array of 3
// gives 3 entries. Because it is a snapshot, the caller can add or remove peripherals while
// walking it.
StdObjectArray* NewArrayOf(const StdObjectArray& source, int32_t count) {
    auto* array = new StdObjectArray();
    for (int32_t i = 0; i < count && i < source.GetSize(); ++i) array->Add(source.GetAt(i));
    return array;
}

}  // namespace

StdObjectArray* QVOCtrlBlock::GetPeripheralList() const {
    return NewArrayOf(m_PeripheralTable, m_PeripheralTable.GetSize());
}

StdObjectArray* QVOCtrlBlock::GetApplicationPathMemberArray() const {
    return NewArrayOf(m_ApplicationPathMemberList, m_NumApplicationPathMemberObjects);
}

StdObjectArray* QVOCtrlBlock::GetInterPeripheralPortMapArray() const {
    return NewArrayOf(m_InterPeripheralPortMapTable, m_NumInterPeripheralPortMaps);
}

// Same ownership as in NewArrayOf: the array belongs to the caller and the members do not. The
// source is a linked list, so it is walked link by link instead of by index.
StdObjectArray* QVOCtrlBlock::GetPendingDownAppPathMemberArray() const {
    auto* array = new StdObjectArray();
    const ObjectList& list = m_PendingDownAppPathMemberList;
    for (StdObjectBase* member = list.first; member != nullptr; member = list.Next(member))
        array->Add(member);
    return array;
}

std::vector<int32_t> QVOCtrlBlock::GetPeripheralIDs() const {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < m_PeripheralTable.GetSize(); ++i) {
        ids.push_back(static_cast<PeripheralBase*>(m_PeripheralTable.GetAt(i))->GetPeripheralID());
    }
    return ids;
}

// The block owns these entries, and the destructor deletes those still in the list. The same
// numbers given twice make two entries, as no comparison is made.
void QVOCtrlBlock::AddTaskID(int32_t taskDay, int32_t routerCallKey, int32_t sequenceNumber) {
    auto* entry = new TaskIDListEntry(taskDay, routerCallKey, sequenceNumber);
    entry->Register();
    m_TaskIDList.AddTail(entry);
}

// The list only borrows the task: when the block is destroyed it is unlinked here and not deleted.
// A task has to leave the list through RemoveTaskWithNoID before its owner deletes it.
void QVOCtrlBlock::AppendTaskWithNoID(StdObjectBase* task) {
    m_TasksWithNoIDList.AddTail(task);
}

void QVOCtrlBlock::RemoveTaskWithNoID(StdObjectBase* task) {
    ObjectList& list = m_TasksWithNoIDList;
    if (task == nullptr || list.linkOffset < 0) return;
    // Both tests are needed. The only task in the list has no neighbour in either direction, so
    // its link looks unused, and just the comparison with the head shows that it is there. A
    // negative link offset, tested above, means the list cannot locate a task's link yet.
    if (list.first == task || list.LinkOf(task).IsLinked()) list.Unlink(task);
}

// Puts a task at the head by setting the links by hand. The empty case goes through AddTail, which
// also sets the tail. Otherwise the tail stays as it is: adding T to A, B gives T, A, B and a
// count of 3. The task must not be in a list through this link already, since its old neighbours
// would be overwritten.
void QVOCtrlBlock::PrependTaskWithNoID(StdObjectBase* task) {
    ObjectList& list = m_TasksWithNoIDList;
    if (list.first == nullptr) {
        list.AddTail(task);
        return;
    }
    ObjectLink& link = list.LinkOf(task);
    link.previous = nullptr;
    link.next = list.first;
    // The old head gets its back link while list.first still names it; the next line replaces that
    // pointer.
    list.LinkOf(list.first).previous = task;
    list.first = task;
    ++list.count;
}

// ---- deletion ----

void QVOCtrlBlock::DeleteAllObjects() {
    // Empties the configuration and zeroes the counts, and is used both by the destructor and on
    // its own. Deletion goes through DestroyOwned, which checks for living objects in the first
    // case and deletes directly in the second. The reporting timers are only cancelled, so they
    // can be started again after a wipe.
    auto destroy = [this](StdObjectBase* element) { DestroyOwned(element); };
    for (int32_t kind : kReportingTimers) {
        if (QVOTimer* timer = GetTimer(kind)) timer->Cancel();
    }
    RemoveAllPeripherals();
    m_AttributeTable.RemoveAll(destroy);
    m_NumAttributes = 0;
    m_TranslationRouteTable.RemoveAll(destroy);
    m_NumTranslationRoutes = 0;
    m_ExpandedCallVariableTable.RemoveAll(destroy);
    m_NumExpandedCallVariables = 0;
    m_DeviceTargetTable.RemoveAll(destroy);
    m_NumDeviceTargets = 0;
    m_AgentDeskSettingsTable.RemoveAll(destroy);
    m_NumAgentDeskSettings = 0;
    m_RouteTable.RemoveAll(destroy);
    m_NumRoutes = m_NumConfiguredRoutes = 0;
    m_NetworkTrunkGroupTable.RemoveAll(destroy);
    m_NumNetworkTrunkGroups = 0;
    // A peripheral target is filed in both tables: unfiled from the DNIS table, destroyed once.
    m_PeripheralTargetDNISTable.RemoveAll(nullptr);
    m_PeripheralTargetTable.RemoveAll(destroy);
    m_NumPeripheralTargets = 0;
    m_RouterCallKeyTable.RemoveAll(destroy);
    m_NumRouterCallKeys = 0;
    // Unlike the bucket tables, the plain arrays are emptied without a callback, so their elements
    // are destroyed one by one before RemoveAll drops the pointers.
    for (int32_t i = 0; i < m_InterPeripheralPortMapTable.GetSize(); ++i) {
        DestroyOwned(m_InterPeripheralPortMapTable.GetAt(i));
    }
    m_InterPeripheralPortMapTable.RemoveAll();
    m_NumInterPeripheralPortMaps = 0;
    m_MediaClassTable.RemoveAll(destroy);
    m_NumMediaClassObjects = 0;
    m_MRDomainTable.RemoveAll(destroy);
    m_NumMRDomainObjects = 0;
    m_ApplicationInstanceTable.RemoveAll(destroy);
    m_NumApplicationInstanceObjects = 0;
    m_ApplicationPathTable.RemoveAll(destroy);
    m_NumApplicationPathObjects = 0;
    // Members that are pending down stay alive in their own list.
    for (int32_t i = 0; i < m_ApplicationPathMemberList.GetSize(); ++i) {
        // Only addresses are compared, and the pending-down list is searched again for each
        // member. A member found there leaves the array below but stays alive, and its deletion is
        // left to whoever empties that list.
        StdObjectBase* member = m_ApplicationPathMemberList.GetAt(i);
        bool pendingDown = false;
        for (StdObjectBase* p = m_PendingDownAppPathMemberList.first; p != nullptr && !pendingDown;
             p = m_PendingDownAppPathMemberList.Next(p)) {
            pendingDown = (p == member);
        }
        if (!pendingDown) DestroyOwned(member);
    }
    m_ApplicationPathMemberList.RemoveAll();
    m_NumApplicationPathMemberObjects = 0;
    m_ServiceArrayTable.RemoveAll(destroy);
    m_NumServiceArrays = 0;
    m_CallTypeTable.RemoveAll(destroy);
    m_NumCallTypeObjects = 0;
    m_SkillTargetTable.RemoveAll(destroy);
    m_NumSkillTargetIDs = 0;
    // Precision queues go with the rest of the configuration, so a new download adds them afresh.
    m_PrecisionQueueTable.RemoveAll(destroy);
    m_NumPrecisionQueues = 0;
    DrainList(&m_MachineDetailsQueue, true);
    // Back to the value set by InitializeMembers, since the tables that a download had filled are
    // now empty.
    m_Download.m_ConfigState = 0;
    for (int32_t i = 0; i < m_ApplicationInitTable.GetSize(); ++i)
        DestroyOwned(m_ApplicationInitTable.GetAt(i));
    m_ApplicationInitTable.RemoveAll();
    for (int32_t i = 0; i < m_DialogList.GetSize(); ++i) DestroyOwned(m_DialogList.GetAt(i));
    m_DialogList.RemoveAll();
}

// The numbers are the timer kinds that DataSyncTimerKind returns, so the two have to change
// together. A kind outside 17 to 23 gives 0.
int32_t QVOCtrlBlock::GetDataSyncTime(int32_t timerKind) const {
    switch (timerKind) {
        case 17:
            return m_Settings.m_SkillGroupDataSyncTime;
        case 18:
            return m_Settings.m_ServiceDataSyncTime;
        case 19:
            return m_Settings.m_RouteDataSyncTime;
        case 20:
            return m_Settings.m_TrunkGroupDataSyncTime;
        case 21:
            return m_Settings.m_PeripheralDataSyncTime;
        case 22:
            return m_Settings.m_ControllerDataSyncTime;
        case 23:
            return m_Settings.m_NetworkTrunkGroupDataSyncTime;
        default:
            return 0;
    }
}

// The flag must be changed through this method, because the published view holds a value passed at
// the last call and does not follow the member. The same holds for the ping checks below.
void QVOCtrlBlock::SetSynchronized(int32_t on) {
    m_Synchronized = on;
    PublishForNodeManager();
}

void QVOCtrlBlock::SetTolvanePingTimeChecks(int32_t checks) {
    m_Settings.m_TolvanePingTimeChecks = checks;
    PublishForNodeManager();
}

// A block that is not the installed one stays silent, so a second block under construction cannot
// replace the view of the running one. A received block publishes its values from
// TransferComplete, after its installation.
void QVOCtrlBlock::PublishForNodeManager() {
    if (m_GlobalInfo->PeekQVOCtrlBlock() != this) return;
    m_GlobalInfo->PublishControlBlockView(m_Synchronized, m_Settings.m_TolvanePingTimeChecks);
}

// The old text is released before the new one is copied, so the argument must not point into the
// current value. Null clears the setting, and a failed copy leaves it null as well. The three
// setters below follow the same rules.
void QVOCtrlBlock::SetCaptureCompressionCmd(const char* text) {
    std::free(m_Settings.m_CaptureCompressionCmd);
    m_Settings.m_CaptureCompressionCmd = CopyText(text);
}

void QVOCtrlBlock::SetCaptureCompressionExt(const char* text) {
    std::free(m_Settings.m_CaptureCompressionExt);
    m_Settings.m_CaptureCompressionExt = CopyText(text);
}

void QVOCtrlBlock::SetCaptureEnabledDisabledTime(const char* text) {
    std::free(m_Settings.m_CaptureEnabledDisabledTime);
    m_Settings.m_CaptureEnabledDisabledTime = CopyText(text);
}

void QVOCtrlBlock::SetOutputCaptureEnabledDisabledTime(const char* text) {
    std::free(m_Settings.m_OutputCaptureEnabledDisabledTime);
    m_Settings.m_OutputCaptureEnabledDisabledTime = CopyText(text);
}
