/*
 * Keeps a control block's application paths: configuration rows add, change and remove instances,
 * paths and members, and client sessions bring paths up and down. The state lives in the control
 * block, so an AppPaths object can be made for a single call. A path that comes up joins the
 * active list, takes status 1 and has its members' peripheral-data service activated. When a
 * session goes down, the members are stamped and wait in the pending-down list; a periodic walk
 * takes them out of service after their MRD's task life, unless a clean-up unlinks them first.
 * Objects still in use are marked m_DeletePending and destroyed later.
 */
#include "operations/app_paths/app_paths.h"

#include <memory>

#include "config/decoders/config_rows.h"
#include "config/table_catalogue.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "operations/app_paths/agent_model.h"
#include "operations/app_paths/app_path_form.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/peripheral_agent_link.h"
#include "operations/app_paths/peripheral_link.h"

namespace {

constexpr uint32_t kTraceConfigBit = 0x80;
constexpr int32_t kOperationAdd = 1;
constexpr int32_t kOperationDelete = 2;
constexpr int32_t kOperationUpdate = 3;
constexpr int32_t kKVQAppPathRemovedEvent = 105;
// Reasons of an MRD out of service.
constexpr int32_t kReasonMemberDownOnline = 64;
// Chosen over the online reason when the path's status is not 1 at the moment the member's wait
// ends; only then is the peripheral-data service deactivated as well.
constexpr int32_t kReasonMemberDownOffline = 42;
// Goes with flag 1 in PostInitApplicationPathCleanup, where the periodic walk passes flag 0 with
// its two reasons.
constexpr int32_t kReasonSessionInitialised = 40;
// Handed to LogAgentsOutOfMRD, not to ProcessMRDOutOfService: it accompanies the log-out of the
// agents when a member leaves the configuration.
constexpr int32_t kReasonMemberRemoved = 27;

// Reads the mask on each call, so a changed trace mask takes effect with the next configuration
// row.
bool TraceConfig() {
    return (LNQGetTraceMask() & kTraceConfigBit) != 0;
}

// Answers false while the global information or its global object does not exist yet, so the
// callers can ask at any time without a check of their own.
bool TraceTaskEvents() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr && global->GetTraceTaskEvents() != 0;
}

// Takes the id rather than the path, because RemoveApplicationPath may already have destroyed the
// path when it sends this.
void SendAppPathRemoved(int32_t pathID) {
    KVQMsg message(kKVQAppPathRemovedEvent);
    message.SetInt(KVQField::ApplicationPathID, pathID);
    SendKVQMsg(message);
}

}  // namespace

// Gives 0 while there is no global object. MonitorPendingDownAppPathMembers then sees no stamp as
// past, counts 0 elapsed seconds and ends no member's wait.
uint64_t AppPaths::Now() const {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr ? global->GetCurrentTime() : 0;
}

// ---- look-ups ----

ApplicationInstance* AppPaths::FindApplicationInstance(int32_t instanceID) {
    return static_cast<ApplicationInstance*>(
        ApplicationInstanceTableOf(m_Block).Find(instanceID, [instanceID](StdObjectBase* element) {
            return static_cast<ApplicationInstance*>(element)->m_ApplicationInstanceID == instanceID;
        }));
}

// The lambda settles the match by the path's own id, so that id must stay equal to the key the
// path was filed under in AddApplicationPath. Gives null for an unknown id; a path marked
// m_DeletePending is still found, which lets an add row revive it.
ApplicationPath* AppPaths::FindApplicationPath(int32_t pathID) {
    return static_cast<ApplicationPath*>(
        ApplicationPathTableOf(m_Block).Find(pathID, [pathID](StdObjectBase* element) {
            return static_cast<ApplicationPath*>(element)->m_ApplicationPathID == pathID;
        }));
}

// The peripheral and the MRD together are the key of a member; the path id is no part of it. One
// pair can therefore belong to one path at a time: a row that adds the pair under a second path is
// reported as already existing.
ApplicationPathMember* AppPaths::FindApplicationPathMember(int32_t peripheralID, int32_t mrdID) {
    StdObjectArray& members = m_Block.m_ApplicationPathMemberList;
    for (int32_t i = 0; i < members.GetSize(); ++i) {
        auto* member = static_cast<ApplicationPathMember*>(members.GetAt(i));
        if (member->m_PeripheralID == peripheralID && member->m_MRDomainID == mrdID) return member;
    }
    return nullptr;
}

// Makes a new array that the caller must delete; the callers here hold it in a unique_ptr. It is
// never null, only empty when the path has no members. The members in it still belong to the
// control block, so the array must not be used after one of them is destroyed.
StdObjectArray* AppPaths::GetApplicationPathMembers(int32_t pathID) {
    auto* array = new StdObjectArray();
    array->SetSize(0, 32);
    StdObjectArray& members = m_Block.m_ApplicationPathMemberList;
    for (int32_t i = 0; i < members.GetSize(); ++i) {
        auto* member = static_cast<ApplicationPathMember*>(members.GetAt(i));
        if (member->m_ApplicationPathID == pathID) array->Add(member);
    }
    return array;
}

// A copy of the list, which the caller must delete. Paths may join or leave the active list while
// the caller walks the copy.
StdObjectArray* AppPaths::GetActiveApplicationPaths() {
    auto* array = new StdObjectArray();
    array->SetSize(0, 32);
    StdObjectArray& active = m_Block.m_ActiveApplicationPathList;
    for (int32_t i = 0; i < active.GetSize(); ++i) array->Add(active.GetAt(i));
    return array;
}

ApplicationPath* AppPaths::FindActiveApplicationPath(int32_t pathID) {
    StdObjectArray& active = m_Block.m_ActiveApplicationPathList;
    for (int32_t i = 0; i < active.GetSize(); ++i) {
        auto* path = static_cast<ApplicationPath*>(active.GetAt(i));
        if (path->m_ApplicationPathID == pathID) return path;
    }
    return nullptr;
}

// The count and the array are kept separately, so the index has to lie within both. With a count
// of 2 and an array of 3, index 2 gives null.
ApplicationPath* AppPaths::GetActiveApplicationPath(int32_t index) {
    if (index < 0 || index >= m_Block.m_NumActiveApplicationPaths ||
        index >= m_Block.m_ActiveApplicationPathList.GetSize())
        return nullptr;
    return static_cast<ApplicationPath*>(m_Block.m_ActiveApplicationPathList.GetAt(index));
}

int32_t AppPaths::GetNumActiveApplicationPaths() const {
    return m_Block.m_NumActiveApplicationPaths;
}

ObjectList& AppPaths::PendingDownList() {
    return m_Block.m_PendingDownAppPathMemberList;
}

// Takes a path off the active list without looking at its sessions or status. The count is set
// from the array instead of being lowered by one, so the two agree afterwards, which
// RemoveActiveApplicationPath requires. A path that is not active changes nothing.
void AppPaths::ForgetActivePath(ApplicationPath* path) {
    StdObjectArray& active = m_Block.m_ActiveApplicationPathList;
    const int32_t at = active.Find(path);
    if (at < 0) return;
    active.RemoveAt(at);
    m_Block.m_NumActiveApplicationPaths = active.GetSize();
}

// ---- configuration rows ----

void AppPaths::ConfigureApplicationInstance(const config_rows::ApplicationInstanceConfigRecord& record) {
    const int32_t id = record.GetApplicationInstanceID();
    ApplicationInstance* instance = FindApplicationInstance(id);
    switch (record.GetOperation()) {
        case kOperationAdd:
            if (instance != nullptr)
                LNQ::ReportEventI1S1(kEventConfigAddExisting, 0, 0, id, "Application Instance");
            else
                AddApplicationInstance(record);
            if (TraceConfig()) LNQTraceMessage("Application Instance %d ADDED to KQ configuration.", id);
            return;
        case kOperationDelete:
            if (instance == nullptr) {
                LNQ::ReportEventI1S1(kEventConfigDeleteMissing, 0, 0, id, "Application Instance");
                return;
            }
            RemoveApplicationInstance(id);
            if (TraceConfig()) LNQTraceMessage("Application Instance %d REMOVED from KQ configuration.", id);
            return;
        case kOperationUpdate:
            if (instance == nullptr) {
                LNQ::ReportEventI1S1(kEventConfigUpdateMissing, 0, 0, id, "Application Instance");
                return;
            }
            // Changes the existing object in place, so pointers to the instance and its entry in
            // the table stay valid.
            instance->SetConfiguration(record);
            if (TraceConfig()) LNQTraceMessage("Application Instance %d Updated in KQ configuration.", id);
            return;
        default:
            LNQ::ReportEventI1S1(kEventConfigBadOperation, 0, 0, record.GetOperation(),
                                 "Application Instance");
            return;
    }
}

// Handles a path row as the instance rows are handled, with one more case: an add can meet a path
// that a delete row has only marked, because the path was online at the time.
void AppPaths::ConfigureApplicationPath(const config_rows::ApplicationPathConfigRecord& record) {
    const int32_t id = record.GetApplicationPathID();
    ApplicationPath* path = FindApplicationPath(id);
    switch (record.GetOperation()) {
        case kOperationAdd:
            if (path != nullptr && path->m_DeletePending) {
                // Deleted while online and waiting only for its last session: the path is configured again,
                // so it must outlive its sessions.
                path->m_DeletePending = 0;
                // m_NumApplicationPathObjects is left as it is: the delete row only marked the
                // path, and the count is lowered in DeletePath alone. Going through
                // AddApplicationPath would be refused, since the path is still in the table.
                path->SetConfiguration(record);
            } else if (path != nullptr) {
                LNQ::ReportEventI1S1(kEventConfigAddExisting, 0, 0, id, "Application Path");
            } else {
                AddApplicationPath(record);
            }
            if (TraceConfig()) LNQTraceMessage("Application Path %d ADDED to KQ configuration.", id);
            return;
        case kOperationDelete:
            if (path == nullptr) {
                LNQ::ReportEventI1S1(kEventConfigDeleteMissing, 0, 0, id, "Application Path");
                return;
            }
            RemoveApplicationPath(id);
            if (TraceConfig()) LNQTraceMessage("Application Path %d REMOVED from KQ configuration.", id);
            return;
        case kOperationUpdate:
            if (path == nullptr) {
                LNQ::ReportEventI1S1(kEventConfigUpdateMissing, 0, 0, id, "Application Path");
                return;
            }
            // The id is the key the path is filed under; the record carries the same id.
            path->SetConfiguration(record);
            if (TraceConfig()) LNQTraceMessage("Application Path %d Updated in KQ configuration.", id);
            return;
        default:
            LNQ::ReportEventI1S1(kEventConfigBadOperation, 0, 0, record.GetOperation(), "Application Path");
            return;
    }
}

void AppPaths::ConfigureApplicationPathMember(const config_rows::ApplicationPathMemberConfigRecord& record) {
    const int32_t pathID = record.GetApplicationPathID();
    const int32_t mrdID = record.GetMRDomainID();
    const int32_t peripheralID = record.GetPeripheralID();
    ApplicationPathMember* member = FindApplicationPathMember(peripheralID, mrdID);
    // Each event carries one number, so the three ids that describe a member take three events.
    auto missing = [&] {
        LNQ::ReportEventI1S1(kEventConfigDeleteMissing, 0, 0, pathID, "Application Path  Member ID:");
        LNQ::ReportEventI1S1(kEventConfigDeleteMissing, 0, 0, mrdID, "Application Path  Member MRDomainID:");
        LNQ::ReportEventI1S1(kEventConfigDeleteMissing, 0, 0, peripheralID,
                             "Application Path  Member PeripheralID:");
    };
    switch (record.GetOperation()) {
        case kOperationAdd:
            if (member != nullptr) {
                LNQ::ReportEventI1S1(kEventConfigAddExisting, 0, 0, pathID, "Application Path ID:");
                LNQ::ReportEventI1S1(kEventConfigAddExisting, 0, 0, mrdID, "Application Path MRDomainID:");
                LNQ::ReportEventI1S1(kEventConfigAddExisting, 0, 0, peripheralID,
                                     "Application Path Peripheral ID:");
            } else {
                AddApplicationPathMember(record);
            }
            if (TraceConfig()) {
                LNQTraceMessage(
                    "Application Path Member ID: %d, MRDomainID: %d Peripheral: %d ADDED to KQ "
                    "configuration.",
                    pathID, mrdID, peripheralID);
            }
            return;
        case kOperationDelete:
            if (member == nullptr) {
                missing();
                return;
            }
            RemoveApplicationPathMember(peripheralID, mrdID);
            if (TraceConfig()) {
                LNQTraceMessage(
                    "Application Path Member ID: %d, MRDomainID: %d PeripheralID: %d REMOVED from KQ "
                    "configuration.",
                    pathID, mrdID, peripheralID);
            }
            return;
        case kOperationUpdate:
            if (member == nullptr) {
                LNQ::ReportEventI1S1(kEventConfigUpdateMissing, 0, 0, pathID, "Application Path  Member ID:");
                LNQ::ReportEventI1S1(kEventConfigUpdateMissing, 0, 0, mrdID,
                                     "Application Path  Member MRDomainID:");
                LNQ::ReportEventI1S1(kEventConfigUpdateMissing, 0, 0, peripheralID,
                                     "Application Path  Member PeripheralID:");
                return;
            }
            UpdateApplicationPathMember(*member, record);
            if (TraceConfig()) {
                LNQTraceMessage(
                    "Application Path Member ID: %d, MRDomainID: %d Peripheral ID: %d Updated in KQ "
                    "configuration.",
                    pathID, mrdID, peripheralID);
            }
            return;
        default:
            LNQ::ReportEventI1S1(kEventConfigBadOperation, 0, 0, record.GetOperation(),
                                 "Application Path Member");
            return;
    }
}

// Checks for a duplicate again although ConfigureApplicationInstance has done so, which keeps a
// direct call from filing two instances under one id. The count rises here and falls in
// RemoveApplicationInstance; the two must stay paired.
void AppPaths::AddApplicationInstance(const config_rows::ApplicationInstanceConfigRecord& record) {
    const int32_t id = record.GetApplicationInstanceID();
    if (FindApplicationInstance(id) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "QVOCtrlBlock::AddApplicationInstance - ApplicationInstance %d already added!", id);
        return;
    }
    auto* instance = new ApplicationInstance(record);
    instance->Register();
    ApplicationInstanceTableOf(m_Block).File(id, instance, &instance->m_FiledIn);
    ++m_Block.m_NumApplicationInstanceObjects;
}

// Files a new path under its id. It is not active yet: it joins the active list through
// AddActiveApplicationPath and gets status 1 in BringPathOnline.
void AppPaths::AddApplicationPath(const config_rows::ApplicationPathConfigRecord& record) {
    const int32_t id = record.GetApplicationPathID();
    if (FindApplicationPath(id) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "QVOCtrlBlock::AddApplicationPath - ApplicationPath %d already added!",
                        id);
        return;
    }
    auto* path = new ApplicationPath(record);
    path->Register();
    ApplicationPathTableOf(m_Block).File(id, path, &path->m_FiledIn);
    ++m_Block.m_NumApplicationPathObjects;
}

void AppPaths::AddApplicationPathMember(const config_rows::ApplicationPathMemberConfigRecord& record) {
    if (FindApplicationPathMember(record.GetPeripheralID(), record.GetMRDomainID()) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "QVOCtrlBlock::AddApplicationPathMember - ApplicationPathMember (PID:%d, MRDID:%d) "
                        "already added!",
                        record.GetPeripheralID(), record.GetMRDomainID());
        return;
    }
    auto* member = new ApplicationPathMember(record);
    member->Register();
    m_Block.m_ApplicationPathMemberList.Add(member);
    ++m_Block.m_NumApplicationPathMemberObjects;
    // Comes last, when the member is in the list. It has an effect only if the path is already
    // online; for a path that is still down, BringPathOnline activates the service of the new
    // member together with the others.
    ActivatePDServiceForMember(*member);
}

void AppPaths::RemoveApplicationInstance(int32_t instanceID) {
    ApplicationInstance* instance = FindApplicationInstance(instanceID);
    if (instance == nullptr) return;
    DestroyObject(instance);
    --m_Block.m_NumApplicationInstanceObjects;
}

// The one place where a path is destroyed and the count lowered. Callers must not touch the
// pointer afterwards and have to look the path up again by its id.
void AppPaths::DeletePath(ApplicationPath* path) {
    DestroyObject(path);
    --m_Block.m_NumApplicationPathObjects;
}

// A flavour's form that answers true has done the whole removal, including any message. Otherwise
// a path with status 1 is only marked, because client sessions still use it, and
// SetAppPathOutOfService destroys it when it leaves the active list. A path that is not online is
// destroyed at once.
void AppPaths::RemoveApplicationPath(int32_t pathID) {
    if (GetAppPathForm().RemoveApplicationPath(m_Block, pathID)) return;
    ApplicationPath* path = FindApplicationPath(pathID);
    if (path == nullptr) return;
    if (path->GetStatus() == 1)
        path->m_DeletePending = 1;
    else
        DeletePath(path);
    // Sent in both cases and without delay: a path that is only marked counts as removed for the
    // receivers although its object lives on until its last session ends.
    SendAppPathRemoved(pathID);
}

// Removes a member from the configuration. If its path is online, the agents are logged out of the
// MRD first, which needs the peripheral; for a path that is down this step is skipped. The member
// object itself may outlive the call when it is pending down.
void AppPaths::RemoveApplicationPathMember(int32_t peripheralID, int32_t mrdID) {
    ApplicationPathMember* member = FindApplicationPathMember(peripheralID, mrdID);
    if (member == nullptr) return;
    ApplicationPath* path = FindApplicationPath(member->m_ApplicationPathID);
    if (path == nullptr) {
        QVOTraceMessage(FAIL_CONTROLLER,
                        "QVOCtrlBlock::RemoveApplicationPathMember-- Can't find application path object for "
                        "AppPathID '%d'",
                        member->m_ApplicationPathID);
        return;
    }
    if (path->GetStatus() == 1) {
        PeripheralBase* peripheral = m_Block.FindPeripheral(peripheralID);
        if (peripheral == nullptr) {
            QVOTraceMessage(FAIL_CONFIG,
                            "QVOCtrlBlock::RemoveApplicationPathMember - No peripheral found for "
                            "ApplicationPathMember (PID:%d, MRDID:%d)!",
                            peripheralID, mrdID);
            return;
        }
        GetPeripheralAgentLink().LogAgentsOutOfMRD(*peripheral, mrdID, kReasonMemberRemoved);
    }
    StdObjectArray& members = m_Block.m_ApplicationPathMemberList;
    // The index is looked up after the agents' log-out, so it fits the array as it is now. The
    // member was found in this same array above.
    members.RemoveAt(members.Find(member));
    --m_Block.m_NumApplicationPathMemberObjects;
    // A pending member is still linked into the pending-down list, and destroying it here would
    // leave that list pointing at freed memory. The mark hands the job to
    // CleanUpPendingDownPathMembers or MonitorPendingDownAppPathMembers, which unlink it first and
    // then destroy it.
    if (member->m_IsPendingDown)
        member->m_DeletePending = 1;
    else
        DestroyObject(member);
}

void AppPaths::UpdateApplicationPathMember(ApplicationPathMember& member,
                                           const config_rows::ApplicationPathMemberConfigRecord& record) {
    // The record is taken over before the service is looked at, so that ActivatePDServiceForMember
    // works with the member as it is now configured.
    member.SetConfiguration(record);
    ActivatePDServiceForMember(member);
}

// Brings a single member added or changed under an online path up to the state that
// BringPathOnline gives the members it finds. Nothing happens while the path is down or when the
// path or the peripheral is unknown; the last two are traced.
void AppPaths::ActivatePDServiceForMember(ApplicationPathMember& member) {
    ApplicationPath* path = FindApplicationPath(member.m_ApplicationPathID);
    if (path == nullptr) {
        LNQTraceMessage("Unable to find Application path %d while activating PD service",
                        member.m_ApplicationPathID);
        return;
    }
    if (path->GetStatus() != 1) return;
    PeripheralBase* peripheral = m_Block.FindPeripheral(member.m_PeripheralID);
    if (peripheral == nullptr) {
        LNQTraceMessage("Unable to find Peripheral %d while activating PD service", member.m_PeripheralID);
        return;
    }
    // Here the MRD is activated only on a peripheral whose service is already active;
    // BringPathOnline activates without asking.
    if (GetPeripheralLink().IsPDServiceActive(*peripheral))
        GetPeripheralLink().ActivatePDService(*peripheral, member.m_MRDomainID);
}

// ---- client sessions ----

int32_t AppPaths::AddActiveApplicationPath(int32_t pathID, int32_t side, int32_t sessionID,
                                           bool* alreadyActive) {
    ApplicationPath* path = FindApplicationPath(pathID);
    if (path == nullptr) {
        QVOTraceMessage(FAIL_CONTROLLER,
                        "QVOCtrlBlock::AddActiveApplicationPath -- Can't find application path object for "
                        "AppPathID '%d'",
                        pathID);
        return kAppPathNotFound;
    }
    const bool active = FindActiveApplicationPath(pathID) != nullptr;
    // Written before the session checks, so the caller also gets the answer with
    // kAppPathMaxClients. With kAppPathNotFound the variable is not touched. The pointer may be
    // null.
    if (alreadyActive != nullptr) *alreadyActive = active;
    // One client session holds one slot: a second up request of the same side and session is refused, so
    // that one client cannot fill every slot of the path.
    if (PathSessionsEnabled() && path->HasSession(side, sessionID)) {
        QVOTraceMessage(
            FAIL_CONTROLLER,
            "QVOCtrlBlock::AddActiveApplicationPath -- Session %d of side %d already holds a slot of "
            "AppPathID '%d'",
            sessionID, side & 0xFF, pathID);
        return kAppPathMaxClients;
    }
    // The session takes its slot before the path joins the list, so a request that finds no free
    // slot cannot make a path active. Without path sessions neither check runs and no slot is
    // used.
    if (PathSessionsEnabled() && !path->AddSession(side, sessionID)) {
        QVOTraceMessage(FAIL_CONTROLLER,
                        "QVOCtrlBlock::AddActiveApplicationPath -- Max clients limit for same AppPathID '%d' "
                        "exceeded",
                        pathID);
        return kAppPathMaxClients;
    }
    // The list holds a path once, however many sessions it has. With two sessions, the first adds
    // the path and the second only takes a slot, so the count stays at 1.
    if (!active) {
        m_Block.m_ActiveApplicationPathList.Add(path);
        ++m_Block.m_NumActiveApplicationPaths;
    }
    return kAppPathAdded;
}

// Returns 1 only when the path has left the active list, which tells SetAppPathOutOfService to
// take it down. 0 covers the other outcomes: other sessions remain, the session is unknown, the
// path is not active, or the count and the list disagree.
int32_t AppPaths::RemoveActiveApplicationPath(int32_t pathID, int32_t side, int32_t sessionID) {
    StdObjectArray& active = m_Block.m_ActiveApplicationPathList;
    if (m_Block.m_NumActiveApplicationPaths != active.GetSize()) {
        QVOTraceMessage(
            FAIL_CONFIG,
            "QVOCtrlBlock::RemoveActiveApplicationPath - NumActiveApplicationPaths %d does not match %d!",
            m_Block.m_NumActiveApplicationPaths, active.GetSize());
        return 0;
    }
    for (int32_t i = 0; i < active.GetSize(); ++i) {
        auto* path = static_cast<ApplicationPath*>(active.GetAt(i));
        if (path->m_ApplicationPathID != pathID) continue;
        // The order matters: RemoveSession frees the slot first and CountSessions then sees what
        // is left. With two sessions, the first to go leaves 1 and the path stays active; the
        // second leaves 0 and the path is taken off. Without path sessions the first request takes
        // it off.
        if (PathSessionsEnabled() && (!path->RemoveSession(side, sessionID) || path->CountSessions() > 0))
            return 0;
        active.RemoveAt(i);
        --m_Block.m_NumActiveApplicationPaths;
        return 1;
    }
    return 0;
}

// Sets status 1 and then activates the peripheral-data service for each member whose peripheral
// exists. A member without its peripheral is passed over silently. An unknown path id does
// nothing.
void AppPaths::BringPathOnline(int32_t pathID) {
    ApplicationPath* path = FindApplicationPath(pathID);
    if (path == nullptr) return;
    path->SetStatus(1);
    std::unique_ptr<StdObjectArray> members(GetApplicationPathMembers(pathID));
    for (int32_t i = 0; i < members->GetSize(); ++i) {
        auto* member = static_cast<ApplicationPathMember*>(members->GetAt(i));
        PeripheralBase* peripheral = m_Block.FindPeripheral(member->m_PeripheralID);
        if (peripheral != nullptr) GetPeripheralLink().ActivatePDService(*peripheral, member->m_MRDomainID);
    }
}

// Ends one client session of a path. A flavour's form that answers true replaces all of this. The
// path loses its texts and its status only if this session was the last one, but its members are
// put on the pending-down list in either case.
void AppPaths::SetAppPathOutOfService(int32_t pathID, uint64_t time, int32_t side, int32_t sessionID) {
    if (GetAppPathForm().SetAppPathOutOfService(m_Block, pathID, time)) return;
    ApplicationPath* path = FindApplicationPath(pathID);
    if (path == nullptr) {
        LNQTraceMessage("QVOCtrlBlock::SetAppPathOutOfService -- Application Path '%d' not found.", pathID);
        return;
    }
    if (RemoveActiveApplicationPath(pathID, side, sessionID) == 1) {
        if (TraceTaskEvents()) {
            LNQTraceMessage(
                "QVOCtrlBlock::SetAppPathOutOfService -- Setting Application Path '%d' out of service",
                pathID);
        }
        path->ClearTexts();
        path->SetStatus(0);
        path->SetDownCause(1);
        // The delete row came while the path was online and only marked it. Now that it is off the
        // active list, nothing keeps it any longer. From here on the pointer may be dead, which is
        // why the next step is given the id and not the path.
        if (path->m_DeletePending) DeletePath(path);
    }
    AddAppPathMemInList(pathID, time);
}

// Starts the wait of the path's members, all with the same stamp. The member array is made before
// the path is checked; the unique_ptr frees it on the early return too.
void AppPaths::AddAppPathMemInList(int32_t pathID, uint64_t time) {
    ApplicationPath* path = FindApplicationPath(pathID);
    std::unique_ptr<StdObjectArray> members(GetApplicationPathMembers(pathID));
    if (path == nullptr) {
        LNQTraceMessage("QVOCtrlBlock::AddAppPathMemInList -- Application Path or Member '%d' not found.",
                        pathID);
        return;
    }
    for (int32_t i = 0; i < members->GetSize(); ++i) {
        auto* member = static_cast<ApplicationPathMember*>(members->GetAt(i));
        AddToPendingDownList(*member, time);
        // While another session keeps the path at status 1, the members wait but their agents are
        // left alone. Agents are set to work not ready only when the path itself is down.
        if (path->GetStatus() != 0) continue;
        if (PeripheralBase* peripheral = m_Block.FindPeripheral(member->m_PeripheralID))
            GetPeripheralAgentLink().SetMRDAgentsWorkNotReady(*peripheral, member->m_MRDomainID);
    }
}

// Stamps the member and links it once. A second call renews the stamp and so starts the wait anew:
// with a task life of 60 seconds, a member added at second 0 and again at second 40 waits until
// after second 100.
void AppPaths::AddToPendingDownList(ApplicationPathMember& member, uint64_t time) {
    member.m_DateTimeAddedToPendingDownList = time;
    // The list runs through a link inside the member itself, so a member can be in it only once;
    // adding it again would break the chain.
    if (member.m_IsPendingDown) return;
    member.m_IsPendingDown = 1;
    m_Block.m_PendingDownAppPathMemberList.AddTail(&member);
}

void AppPaths::MarkDeletedIfUnconfigured(ApplicationPathMember& member) {
    // A wipe of the configuration leaves the members pending down in their list only: the configuration no
    // longer holds them, so they go when they leave the list, as a member removed by a row does.
    if (m_Block.m_ApplicationPathMemberList.Find(&member) < 0) member.m_DeletePending = 1;
}

// Takes members of a path that comes up again off the pending-down list before their wait ends. A
// member that is still configured simply stops waiting and is not taken out of service. One that
// was removed meanwhile has its agents logged out and is destroyed.
void AppPaths::CleanUpPendingDownPathMembers(int32_t pathID) {
    ObjectList& list = m_Block.m_PendingDownAppPathMemberList;
    bool seen = false;
    StdObjectBase* next = nullptr;
    for (StdObjectBase* element = list.first; element != nullptr; element = next) {
        // Fetched before the member is unlinked or destroyed, as its link cannot be followed
        // afterwards.
        next = list.Next(element);
        auto* member = static_cast<ApplicationPathMember*>(element);
        if (member->m_ApplicationPathID != pathID) {
            if (seen) break;
            continue;
        }
        seen = true;
        // Has to run before m_DeletePending is tested below, since it may set that mark.
        MarkDeletedIfUnconfigured(*member);
        if (TraceTaskEvents()) {
            LNQTraceMessage(
                "ProcessApplicationPathUpReq - Cleaning up pending down application path member (MRD '%d', "
                "Periph '%d')",
                member->m_MRDomainID, member->m_PeripheralID);
        }
        list.Unlink(member);
        member->m_IsPendingDown = 0;
        if (member->m_DeletePending == 0) continue;
        if (PeripheralBase* peripheral = m_Block.FindPeripheral(member->m_PeripheralID))
            GetPeripheralAgentLink().LogAgentsOutOfMRD(*peripheral, member->m_MRDomainID,
                                                       kReasonMemberRemoved);
        DestroyObject(member);
    }
}

// Ends the wait of each member whose MRD's task life has passed since its stamp, which gives tasks
// in progress that long to finish. A flavour's form that answers true has done the walk itself.
void AppPaths::MonitorPendingDownAppPathMembers() {
    if (GetAppPathForm().MonitorPendingDownAppPathMembers(m_Block)) return;
    ObjectList& list = m_Block.m_PendingDownAppPathMemberList;
    StdObjectBase* next = nullptr;
    for (StdObjectBase* element = list.first; element != nullptr; element = next) {
        next = list.Next(element);
        auto* member = static_cast<ApplicationPathMember*>(element);
        int32_t taskLife = -1;
        int32_t classTaskLife = -1;
        // An MRD the agent model does not know has no task life to measure against. The member
        // stays pending and the next walk asks again.
        if (!GetAgentModel().FindMRDTaskLife(member->m_MRDomainID, &taskLife, &classTaskLife)) {
            QVOTraceMessage(FAIL_CONFIG, "QVOCtrlBlock::MonitorPendingDownAppPathMembers - MRD %d not found!",
                            member->m_MRDomainID);
            continue;
        }
        // -1 means that the MRD has no value of its own and its media class decides. With -1 and a
        // class value of 1200 the wait is 1200 seconds; with -1 in both it becomes 0 in the next
        // line.
        if (taskLife == -1) taskLife = classTaskLife;
        // The comparison below is unsigned, where a negative task life would turn into a huge
        // limit and the member would wait practically for ever.
        if (taskLife < 0) taskLife = 0;
        // Whole seconds, rounded; a stamp still ahead of the clock (the clock set back) has not passed.
        const uint64_t now = Now();
        const uint64_t added = member->m_DateTimeAddedToPendingDownList;
        const uint64_t elapsed =
            now > added ? (now - added + GlobalObject::kTicksPerSecond / 2) / GlobalObject::kTicksPerSecond
                        : 0;
        // Strictly greater: with a task life of 300, an elapsed 300.4 seconds rounds to 300 and
        // the member stays, while 300.5 rounds to 301 and it goes. Even a task life of 0 therefore
        // needs half a second to pass.
        if (!(static_cast<uint32_t>(elapsed) > static_cast<uint32_t>(taskLife))) continue;
        if (TraceTaskEvents()) {
            LNQTraceMessage(
                "QVOCtrlBlock::MonitorPendingDownAppPathMembers - App Path Member (MRD '%d', Peripheral "
                "'%d') of "
                "App Path %d is now out of service",
                member->m_MRDomainID, member->m_PeripheralID, member->m_ApplicationPathID);
        }
        ApplicationPath* path = FindApplicationPath(member->m_ApplicationPathID);
        if (path == nullptr) {
            QVOTraceMessage(
                FAIL_CONTROLLER,
                "QVOCtrlBlock::MonitorPendingDownAppPathMembers-- Can't find application path object "
                "for AppPathID '%d'",
                member->m_ApplicationPathID);
            continue;
        }
        PeripheralBase* peripheral = m_Block.FindPeripheral(member->m_PeripheralID);
        if (peripheral == nullptr) {
            QVOTraceMessage(FAIL_CONTROLLER,
                            "QVOCtrlBlock::MonitorPendingDownAppPathMembers - Peripheral %d not found!",
                            member->m_PeripheralID);
            continue;
        }
        // Read once, so that the reason given to the agents and the decision about the
        // peripheral-data service rest on the same status. Status 1 means that another session
        // holds the path or that it came up again.
        const bool online = path->GetStatus() == 1;
        // Copied because the member may be destroyed before DeactivatePDService needs the id.
        const int32_t mrdID = member->m_MRDomainID;
        MarkDeletedIfUnconfigured(*member);
        GetPeripheralAgentLink().ProcessMRDOutOfService(
            *peripheral, mrdID, online ? kReasonMemberDownOnline : kReasonMemberDownOffline, 0);
        // Unlinking and clearing the flag belong together: AddToPendingDownList trusts the flag to
        // tell whether the member is linked. Both come before the destruction, so the list never
        // holds a dead member.
        list.Unlink(member);
        member->m_IsPendingDown = 0;
        if (member->m_DeletePending) DestroyObject(member);
        // While the path is online its remaining sessions still use the peripheral-data service,
        // so it stays active for the MRD.
        if (!online) GetPeripheralLink().DeactivatePDService(*peripheral, mrdID, 0);
    }
}

// Takes the MRDs of the path's members out of service with the session-initialised reason, at once
// and without regard to the pending-down list. The down cause becomes -1, replacing the 1 that
// SetAppPathOutOfService sets.
void AppPaths::PostInitApplicationPathCleanup(int32_t pathID) {
    ApplicationPath* path = FindApplicationPath(pathID);
    if (path == nullptr) {
        LNQTraceMessage("QVOCtrlBlock::PostInitApplicationPathCleanup -- Application Path '%d' not found.",
                        pathID);
        return;
    }
    path->SetDownCause(-1);
    std::unique_ptr<StdObjectArray> members(GetApplicationPathMembers(pathID));
    for (int32_t i = 0; i < members->GetSize(); ++i) {
        auto* member = static_cast<ApplicationPathMember*>(members->GetAt(i));
        if (PeripheralBase* peripheral = m_Block.FindPeripheral(member->m_PeripheralID))
            GetPeripheralAgentLink().ProcessMRDOutOfService(*peripheral, member->m_MRDomainID,
                                                            kReasonSessionInitialised, 1);
    }
}

// Clears the sessions of one side from the active paths. The list, the count and each path's
// status stay as they are, so walking by index is sound and no member starts to wait through this
// call.
void AppPaths::RemoveSessionsOfSide(int32_t side) {
    StdObjectArray& active = m_Block.m_ActiveApplicationPathList;
    for (int32_t i = 0; i < active.GetSize(); ++i)
        static_cast<ApplicationPath*>(active.GetAt(i))->RemoveSessionsOfSide(side);
}

// ---- installation ----

namespace {

// Reads a section of Record rows (a bad row is reported) and hands each to the block's application paths.
template <class Record, void (AppPaths::*Configure)(const Record&)>
void ApplyRows(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
               const uint8_t* end) {
    config_rows::ReadSection<Record>(operation, rowCount, rows, end, config_rows::DefaultRowReporter(),
                                     [&](const Record& record) { (AppPaths(block).*Configure)(record); });
}

}  // namespace

// Connects the three configuration tables to their methods and has the tables set up for each
// control block that is announced. The static flag makes further calls do nothing; without it the
// listener would be added a second time.
void InstallAppPaths() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    config_tables::RegisterTableHandler(
        config_rows::kTableApplicationInstance,
        &ApplyRows<config_rows::ApplicationInstanceConfigRecord, &AppPaths::ConfigureApplicationInstance>);
    config_tables::RegisterTableHandler(
        config_rows::kTableApplicationPath,
        &ApplyRows<config_rows::ApplicationPathConfigRecord, &AppPaths::ConfigureApplicationPath>);
    config_tables::RegisterTableHandler(config_rows::kTableApplicationPathMember,
                                        &ApplyRows<config_rows::ApplicationPathMemberConfigRecord,
                                                   &AppPaths::ConfigureApplicationPathMember>);
    TableSetUpListeners().Add([](QVOCtrlBlock& block) { AppPaths(block).SetUpTables(); });
}

// Prepares a control block before rows or sessions reach it.
void AppPaths::SetUpTables() {
    ApplicationInstanceTableOf(m_Block);
    ApplicationPathTableOf(m_Block);
    // The pending-down list finds its links inside the members, at this offset. It must be set
    // before the first AddTail, or the list would read and write at the wrong place in each
    // member.
    m_Block.m_PendingDownAppPathMemberList.linkOffset =
        MemberOffsetOf(&ApplicationPathMember::m_PendingDownListThread);
}
