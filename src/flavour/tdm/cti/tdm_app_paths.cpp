/*
 * Carries an application path through up, down, waiting and removal. An up request puts the path
 * on the active list and takes its members off the pending-down list; going down takes the path
 * off the active list and stamps its members into the pending-down list, where the periodic walk
 * picks them up once their task life is over. Both lists belong to the control block's state, so
 * the short-lived AppPaths objects made here all see the same lists. InstallTdmAppPaths has to run
 * before the dispatcher or the common code can reach any of this.
 */
#include "flavour/tdm/cti/tdm_app_paths.h"

#include <memory>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "operations/app_paths/agent_model.h"
#include "operations/app_paths/app_path_form.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/peripheral_agent_link.h"
#include "operations/app_paths/peripheral_link.h"
#include "operations/kvq_input/kvq_input.h"

namespace tdm_cti {

namespace {

// Stored as the down cause by the application's own down indication alone; a path taken out of
// service through the form gets no cause from this code.
constexpr int32_t kPathDownByApplication = 1;
// The code a member deleted by configuration reports its MRD's agents with when its path comes up.
constexpr int32_t kMemberRemoved = 27;

bool PathTraceTaskEvents() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr && global->GetTraceTaskEvents() != 0;
}

QVOCtrlBlock* PathControlBlock() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
}

// Yields 0 when there is no global object. MonitorPendingDownAppPathMembers then counts no time as
// elapsed, so without a clock no member goes out of service.
uint64_t PathNow() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr && info->PeekGlobalObject() != nullptr ? info->GetCurrentTime() : 0;
}

// Copies the member pointers out of the array that GetApplicationPathMembers hands over, which is
// freed on return. The members must outlive that array; a null array gives an empty list.
std::vector<ApplicationPathMember*> MembersOf(AppPaths& paths, int32_t pathID) {
    std::vector<ApplicationPathMember*> list;
    std::unique_ptr<StdObjectArray> members(paths.GetApplicationPathMembers(pathID));
    for (int32_t i = 0; members != nullptr && i < members->GetSize(); ++i)
        list.push_back(static_cast<ApplicationPathMember*>(members->GetAt(i)));
    return list;
}

// The member goes to the head of the pending-down list (a member already in it moves there: it is never
// linked twice).
void PutAtHead(ObjectList& list, ApplicationPathMember& member, uint64_t time) {
    // Unlinking comes before list.first is read. If this member is the head, it would otherwise be
    // inserted before itself; if it is the only element, the list is now empty and the AddTail
    // branch applies.
    if (member.m_IsPendingDown) list.Unlink(&member);
    member.m_DateTimeAddedToPendingDownList = time;
    member.m_IsPendingDown = 1;
    if (list.first != nullptr) {
        list.InsertBefore(&member, list.first);
    } else {
        list.AddTail(&member);
    }
}

// Takes the common code's path operations to the free functions of the same names. The tdm_cti::
// qualifier is needed in each body: the unqualified name would find the method itself and recurse
// without end.
class TdmAppPathForm : public AppPathForm {
  public:
    bool SetAppPathOutOfService(QVOCtrlBlock& block, int32_t pathID, uint64_t time) override {
        tdm_cti::SetAppPathOutOfService(block, pathID, time);
        return true;
    }
    bool MonitorPendingDownAppPathMembers(QVOCtrlBlock& block) override {
        tdm_cti::MonitorPendingDownAppPathMembers(block);
        return true;
    }
    bool RemoveApplicationPath(QVOCtrlBlock& block, int32_t pathID) override {
        tdm_cti::RemoveApplicationPath(block, pathID);
        return true;
    }
};

// Wraps a message handler as a dispatcher callback. A body that does not decode is dropped here,
// so the handler is not called and no response goes out. The callback ignores the CTI control
// block it is given; the handlers fetch the QVO control block themselves.
void RegisterKVQ(CTIDispatcher& dispatcher, int32_t type, void (*process)(const KVQMsg&)) {
    dispatcher.Register(static_cast<uint8_t>(type), [process](CTICtrlBlock&, const XrbHeader& header,
                                                              const uint8_t* body, size_t length) {
        KVQMsg message(header.messageType);
        if (kvq_input::Decode(header.messageType, body, length, &message)) process(message);
    });
}

}  // namespace

int32_t AddActiveApplicationPath(QVOCtrlBlock& block, int32_t pathID) {
    AppPaths paths(block);
    // This check makes the use exclusive: the second request gets 24 whoever sends it, even the
    // application that already holds the path.
    if (paths.FindActiveApplicationPath(pathID) != nullptr) {
        QVOTraceMessage(
            FAIL_CONTROLLER,
            "QVOCtrlBlock::AddActiveApplicationPath -- Application Path '%d' is already being used "
            "by another application",
            pathID);
        return kAppPathInUse;
    }
    // Without path sessions the common step adds a configured path that is not active, or reports the
    // missing one (25).
    return paths.AddActiveApplicationPath(pathID, 0, -1, nullptr);
}

int32_t RemoveActiveApplicationPath(QVOCtrlBlock& block, int32_t pathID) {
    return AppPaths(block).RemoveActiveApplicationPath(pathID, 0, -1);
}

void SetAppPathOutOfService(QVOCtrlBlock& block, int32_t pathID, uint64_t time) {
    if (PathTraceTaskEvents())
        LNQTraceMessage(
            "QVOCtrlBlock::SetAppPathOutOfService -- Setting Application Path '%d' out of service", pathID);
    AppPaths paths(block);
    ApplicationPath* path = paths.FindApplicationPath(pathID);
    if (path == nullptr) {
        LNQTraceMessage("QVOCtrlBlock::SetAppPathOutOfService -- Application Path '%d' not found.", pathID);
        return;
    }
    // Leaving the active list doubles as the test for being active. A repeated down stops here, so
    // the members keep their first time stamp; without this a second indication would restart
    // their wait.
    if (RemoveActiveApplicationPath(block, pathID) == 0) {
        LNQTraceMessage(
            "QVOCtrlBlock::SetAppPathOutOfService -- Application Path '%d' is already out of service",
            pathID);
        return;
    }
    path->ClearTexts();
    path->SetStatus(0);
    ObjectList& list = paths.PendingDownList();
    // Each member goes in front of the one before, so members for MRD 1 and MRD 2 end up as 2, 1
    // and lie side by side, which the walk in ProcessApplicationPathUpReq relies on. A member
    // whose peripheral is not found still waits in the list; only the step for the agents is
    // skipped.
    for (ApplicationPathMember* member : MembersOf(paths, pathID)) {
        PutAtHead(list, *member, time);
        if (PeripheralBase* peripheral = block.FindPeripheral(member->m_PeripheralID))
            GetPeripheralAgentLink().SetMRDAgentsWorkNotReady(*peripheral, member->m_MRDomainID);
    }
}

void MonitorPendingDownAppPathMembers(QVOCtrlBlock& block) {
    AppPaths paths(block);
    ObjectList& list = paths.PendingDownList();
    const uint64_t now = PathNow();
    StdObjectBase* next = nullptr;
    for (StdObjectBase* element = list.first; element != nullptr; element = next) {
        // Taken before the body runs, since the member may be unlinked and destroyed before the
        // loop advances.
        next = list.Next(element);
        auto* member = static_cast<ApplicationPathMember*>(element);
        int32_t taskLife = -1;
        int32_t classTaskLife = -1;
        // A member whose MRD is unknown has no task life to measure against. It stays in the list
        // and is looked at again on the next walk.
        if (!GetAgentModel().FindMRDTaskLife(member->m_MRDomainID, &taskLife, &classTaskLife)) {
            QVOTraceMessage(FAIL_CONFIG, "QVOCtrlBlock::MonitorPendingDownAppPathMembers - MRD %d not found!",
                            member->m_MRDomainID);
            continue;
        }
        // The MRD's own task life wins and -1 hands over to its class: {30, -1} gives 30 and {-1,
        // 10} gives 10. If both are -1 the wait is 0 seconds. The clamp also protects the cast
        // below, which would turn a negative value into a huge one and keep the member waiting.
        if (taskLife == -1) taskLife = classTaskLife;
        if (taskLife < 0) taskLife = 0;
        // Whole seconds, rounded; an instant still ahead of the clock has not passed.
        const uint64_t added = member->m_DateTimeAddedToPendingDownList;
        const uint64_t elapsed =
            now > added ? (now - added + GlobalObject::kTicksPerSecond / 2) / GlobalObject::kTicksPerSecond
                        : 0;
        // The rounded time must exceed the task life, not just reach it. With a life of 10
        // seconds, 10.4 rounds to 10 and the member stays, while 10.5 rounds to 11 and it goes.
        if (elapsed <= static_cast<uint64_t>(taskLife)) continue;
        if (PathTraceTaskEvents())
            LNQTraceMessage(
                "QVOCtrlBlock::MonitorPendingDownAppPathMembers - App Path Member (MRD '%d', Peripheral "
                "'%d') of "
                "App Path %d is now out of service",
                member->m_MRDomainID, member->m_PeripheralID, member->m_ApplicationPathID);
        PeripheralBase* peripheral = block.FindPeripheral(member->m_PeripheralID);
        // Both service calls below need the peripheral, so without it the member remains pending.
        if (peripheral == nullptr) {
            QVOTraceMessage(FAIL_CONTROLLER,
                            "QVOCtrlBlock::MonitorPendingDownAppPathMembers - Peripheral %d not found!",
                            member->m_PeripheralID);
            continue;
        }
        // Copied because the member may be destroyed before DeactivatePDService needs the MRD.
        const int32_t mrdID = member->m_MRDomainID;
        GetPeripheralAgentLink().ProcessMRDOutOfService(*peripheral, mrdID, 0, 0);
        // The member leaves the list before it can be destroyed, so the list does not keep a
        // pointer to a freed object.
        list.Unlink(member);
        member->m_IsPendingDown = 0;
        if (member->m_DeletePending) DestroyObject(member);
        GetPeripheralLink().DeactivatePDService(*peripheral, mrdID, 0);
    }
}

// Gives each request one response, either a refusal or the list of members. Pending members are
// cleared before services are activated, so that the periodic walk cannot later deactivate
// services of a path that is up again.
void ProcessApplicationPathUpReq(const KVQMsg& message) {
    if (PathTraceTaskEvents())
        LNQTraceMessage("ProcessApplicationPathUpReq - %s", message.ToString().c_str());
    const int32_t pathID = message.GetInt(KVQField::ApplicationPathID);
    KVQMsg response(KVQ_APP_PATH_UP_RESP);
    // The IDs of the request are copied before anything can fail, so a refusal carries them too.
    response.SetInt(KVQField::InvokeID, message.GetInt(KVQField::InvokeID));
    response.SetInt(KVQField::ApplicationPathID, pathID);
    response.SetInt(KVQField::SessionID, message.GetInt(KVQField::SessionID));
    QVOCtrlBlock* block = PathControlBlock();
    // Without a control block the answer is 25, the same as for a path that is not configured.
    const int32_t status = block != nullptr ? AddActiveApplicationPath(*block, pathID) : kAppPathMissing;
    if (status != 0) {
        response.SetInt(KVQField::Status, status);
        SendKVQMsg(response);
        return;
    }
    AppPaths paths(*block);
    if (ApplicationPath* path = paths.FindApplicationPath(pathID)) path->SetStatus(1);
    // The members of one path lie next to each other in the list: the walk ends at the first member of
    // another path after a run of this path's.
    ObjectList& list = paths.PendingDownList();
    bool seen = false;
    StdObjectBase* next = nullptr;
    for (StdObjectBase* element = list.first; element != nullptr; element = next) {
        next = list.Next(element);
        auto* member = static_cast<ApplicationPathMember*>(element);
        if (member->m_ApplicationPathID != pathID) {
            if (seen) break;
            continue;
        }
        seen = true;
        if (PathTraceTaskEvents())
            LNQTraceMessage(
                "ProcessApplicationPathUpReq - Cleaning up pending down application path member (MRD '%d', "
                "Periph '%d')",
                member->m_PeripheralID, member->m_MRDomainID);
        list.Unlink(member);
        member->m_IsPendingDown = 0;
        // A member still configured just leaves the list; its service is activated further down.
        // One deleted while pending has its agents logged out first and is destroyed after, as the
        // logout needs its MRD and peripheral.
        if (member->m_DeletePending == 0) continue;
        if (PeripheralBase* peripheral = block->FindPeripheral(member->m_PeripheralID))
            GetPeripheralAgentLink().LogAgentsOutOfMRD(*peripheral, member->m_MRDomainID, kMemberRemoved);
        DestroyObject(member);
    }
    // Collected after the clean-up, so members deleted while pending are neither reported nor
    // activated. A member whose peripheral is not found is still reported, only without
    // activation.
    for (ApplicationPathMember* member : MembersOf(paths, pathID)) {
        response.Members().AddMember(member->m_MRDomainID, member->m_PeripheralID);
        if (PeripheralBase* peripheral = block->FindPeripheral(member->m_PeripheralID))
            GetPeripheralLink().ActivatePDService(*peripheral, member->m_MRDomainID);
    }
    response.SetInt(KVQField::Status, 0);
    SendKVQMsg(response);
    if (PathTraceTaskEvents())
        LNQTraceMessage("ProcessApplicationPathUpReq - Application Path '%d' is now up", pathID);
}

void ProcessApplicationPathDownInd(const KVQMsg& message) {
    if (PathTraceTaskEvents())
        LNQTraceMessage("ProcessApplicationPathDownInd - %s", message.ToString().c_str());
    QVOCtrlBlock* block = PathControlBlock();
    if (block == nullptr) return;
    const int32_t pathID = message.GetInt(KVQField::ApplicationPathID);
    SetAppPathOutOfService(*block, pathID, PathNow());
    // Looked up again because SetAppPathOutOfService returns nothing; a path that is not
    // configured gets no cause.
    if (ApplicationPath* path = AppPaths(*block).FindApplicationPath(pathID))
        path->SetDownCause(kPathDownByApplication);
}

void RemoveApplicationPath(QVOCtrlBlock& block, int32_t pathID) {
    AppPaths paths(block);
    ApplicationPath* path = paths.FindApplicationPath(pathID);
    if (path == nullptr) return;
    // An active path leaves the active list (and its count) before it goes: nothing may keep it.
    RemoveActiveApplicationPath(block, pathID);
    // The path object must not be used from here on, which is why the event is built from the ID
    // alone.
    paths.DeleteApplicationPath(path);
    KVQMsg removed(KVQ_APP_PATH_REMOVED_EVENT);
    removed.SetInt(KVQField::ApplicationPathID, pathID);
    SendKVQMsg(removed);
}

void InstallTdmAppPaths(CTIDispatcher& dispatcher) {
    // The form is handed over by pointer and used after this function returns, so it has to
    // outlive the call.
    static TdmAppPathForm form;
    SetAppPathForm(&form);
    RegisterKVQ(dispatcher, KVQ_APP_PATH_UP_REQ, &ProcessApplicationPathUpReq);
    RegisterKVQ(dispatcher, KVQ_APP_PATH_DOWN_IND, &ProcessApplicationPathDownInd);
}

}  // namespace tdm_cti
