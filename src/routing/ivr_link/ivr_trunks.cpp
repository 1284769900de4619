/*
 * Links an IVR to the trunks that its call managers hold for it. Calls that start from an IVR
 * first collect its call managers and then look up the trunk or trunk group on each by peripheral
 * number. Ownership must be set before a reset or reinstate can have an effect, because those two
 * pick trunks by the IVR id stored on the trunk's group. The provider classes at the end forward
 * the peripheral's service calls to these functions and to the call matrices, and
 * InstallIVRTrunkServices registers them.
 */
#include "routing/ivr_link/ivr_trunks.h"

#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "model/peripheral/services/peripheral_trunk_services.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"
#include "routing/ivr_link/call_matrix.h"
#include "routing/ivr_link/dialogue_events.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/linked_node.h"
#include "statistics/trunk_group/trunk_group_reporting.h"

namespace {

// Keeps the order of the link list, on which the choice of the first match in FindOwnedTrunk
// rests. A linked entry that is not a Peripheral is dropped, so callers can use the pointers
// without a null check.
std::vector<Peripheral*> CallManagersOf(Peripheral& ivr) {
    std::vector<Peripheral*> out;
    // A temporary IVRLinks is enough because the class has no data members; the lists belong to
    // the peripherals.
    for (PeripheralBase* p : IVRLinks().AgentPeripheralsOf(ivr)) {
        if (auto* callManager = dynamic_cast<Peripheral*>(p)) out.push_back(callManager);
    }
    return out;
}

// Gates the routine traces by the client type of the KQ, not by that of the peripheral at hand.
// The warnings and errors of this code are traced without asking it.
bool TraceOn() {
    const int32_t kq = NodeKQClientType();
    return kq == 51 || kq == 52;
}

// The trunks of the groups that the IVR owns on the call manager, through `change`; then the deltas.
int32_t ChangeOwnedTrunks(Peripheral& callManager, int32_t ivrPeripheralID, bool (*change)(Trunk&)) {
    int32_t changed = 0;
    callManager.GetTables().ForEachTrunk([&](Trunk& trunk) {
        // Ownership is stored on the group and not on the trunk, so the group is looked up for
        // every trunk. A trunk whose group is not found is left alone.
        TrunkGroupPerform* group =
            callManager.FindTrunkGroupByPeripheralNumber(trunk.GetTrunkGroupPeripheralNumber());
        // `change` alters the trunk, so it has to stay the last test, after the group is known to
        // belong to the IVR. Its result says whether the trunk counts as changed.
        if (group != nullptr && group->GetIVRPeripheralID() == ivrPeripheralID && change(trunk)) ++changed;
        return true;
    });
    // Told once after the whole walk, so listeners meet the final states, and also when no trunk
    // changed.
    GetPeripheralReportingListeners().trunksZeroed.Notify(callManager);
    return changed;
}

}  // namespace

Trunk* FindOwnedTrunk(Peripheral& ivr, int32_t trunkNumber, const char* dialedNumber) {
    // Trunk number 65539, for example, is 2 * 32768 + 3, which gives group 2 and port 3. Both
    // values serve the traces; the lookups use the whole number.
    const int32_t group = CTIPortGroupOf(trunkNumber);
    const int32_t port = CTIPortOf(trunkNumber);
    // A null and an empty dialed number are treated alike; the dash is for the traces alone.
    const char* dn = dialedNumber != nullptr && *dialedNumber != '\0' ? dialedNumber : "-";
    std::vector<std::pair<Trunk*, Peripheral*>> found;
    for (Peripheral* callManager : CallManagersOf(ivr)) {
        Trunk* trunk = callManager->FindTrunkByPeripheralNumber(trunkNumber);
        if (trunk == nullptr) continue;
        // Without a dialed number this test fails on every pass, so all call managers are visited
        // and the choice falls to the first trunk found.
        if (dialedNumber != nullptr && *dialedNumber != '\0' && callManager->FindDialedNumber(dialedNumber)) {
            LNQTraceMessage(
                "Peripheral::FindOwnedTrunk.1 - !INFORM! - TrunkNum:%d [CTI Port Group ID(TG#)/CTI Port "
                "#(Trk#): "
                "%d/%d] DN:%s on PID:%d is used by PID:%d.",
                trunkNumber, group, port, dn, ivr.GetPeripheralID(), callManager->GetPeripheralID());
            return trunk;
        }
        // Call managers that have the trunk but not the dialed number are kept in list order as
        // the fallback. One further down the list that has both still wins over them.
        found.emplace_back(trunk, callManager);
    }
    if (found.empty()) {
        LNQTraceMessage(
            "Peripheral::FindOwnedTrunk.4 - !ERROR! - Trunk Group not configured. TrunkNum:%d [CTI Port "
            "Group "
            "ID(TG#)/CTI Port #(Trk#): %d/%d] on PID:%d.",
            trunkNumber, group, port, ivr.GetPeripheralID());
        return nullptr;
    }
    const int32_t selected = found.front().second->GetPeripheralID();
    if (found.size() >= 2) {
        LNQTraceMessage(
            "Peripheral::FindOwnedTrunk.2 - !WARNING! - TrunkNum:%d [CTI Port Group ID(TG#)/CTI Port "
            "#(Trk#): "
            "%d/%d] on PID:%d exists on multiple WLK Peripherals. PID:%d is selected.",
            trunkNumber, group, port, ivr.GetPeripheralID(), selected);
    }
    // Reached with one trunk found as well as with several; in the latter case it follows the
    // warning above, so two traces appear for one lookup.
    LNQTraceMessage(
        "Peripheral::FindOwnedTrunk.3 - !INFORM! - DN %s not configured or Multiple Trunk Groups found. "
        "Using "
        "TrunkNum:%d [CTI Port Group ID(TG#)/CTI Port #(Trk#): %d/%d] on PID:%d PID:%d was selected.",
        dn, trunkNumber, group, port, ivr.GetPeripheralID(), selected);
    return found.front().first;
}

int32_t SetIVRTrunkGroupOwnership(Peripheral& ivr, int32_t trunkGroupNumber) {
    const int32_t ivrID = ivr.GetPeripheralID();
    int32_t owned = 0;
    for (Peripheral* callManager : CallManagersOf(ivr)) {
        TrunkGroupPerform* group = callManager->FindTrunkGroupByPeripheralNumber(trunkGroupNumber);
        if (group == nullptr) continue;
        // -1 means that the group has no owner. When the IVR already owns the group neither trace
        // is written, yet the group is set again and counted, so repeating the call gives the same
        // result.
        const int32_t earlier = group->GetIVRPeripheralID();
        if (earlier != -1 && earlier != ivrID) {
            LNQTraceMessage(
                "Peripheral::SetIVRTrunkGroupOwnership - !WARNING! - Lingering Ownership by IVRPID:%d of "
                "TrunkGroup:%d on PID:%d Now OWNED by IVRPID:%d.",
                earlier, trunkGroupNumber, callManager->GetPeripheralID(), ivrID);
        } else if (earlier == -1 && TraceOn()) {
            LNQTraceMessage(
                "Peripheral::SetIVRTrunkGroupOwnership - !INFORM! - TrunkGroup:%d on PID:%d OWNED by "
                "IVRPID:%d.",
                trunkGroupNumber, callManager->GetPeripheralID(), ivrID);
        }
        group->SetIVRPeripheralID(ivrID);
        ++owned;
    }
    return owned;
}

int32_t SetIVRTrunkState(Peripheral& ivr, int32_t trunkNumber, int32_t state) {
    int32_t set = 0;
    for (Peripheral* callManager : CallManagersOf(ivr)) {
        // The trunk is found by number alone: unlike reset and reinstate, this does not ask
        // whether the IVR owns the trunk's group. Call managers without the trunk are passed over
        // and not counted.
        Trunk* trunk = callManager->FindTrunkByPeripheralNumber(trunkNumber);
        if (trunk == nullptr) continue;
        trunk->SetState(state);
        ++set;
        if (TraceOn()) {
            LNQTraceMessage(
                "Peripheral::SetIVRTrunkState - !INFORM! - State of Trunk:%d [CTI Port Group ID(TG#)/CTI "
                "Port "
                "#(Trk#): %d/%d] on PID:%d is set to %s by IVRPID:%d.",
                trunkNumber, CTIPortGroupOf(trunkNumber), CTIPortOf(trunkNumber),
                callManager->GetPeripheralID(), Trunk::StateName(state), ivr.GetPeripheralID());
        }
    }
    return set;
}

int32_t ResetIVRTrunks(Peripheral& callManager, int32_t ivrPeripheralID) {
    if (TraceOn()) {
        LNQTraceMessage("ResetIVRTrunks(PID=%d): RESETTING TRUNKS IVRPID=%d", callManager.GetPeripheralID(),
                        ivrPeripheralID);
    }
    return ChangeOwnedTrunks(callManager, ivrPeripheralID, [](Trunk& trunk) {
        // Trunks already unknown are neither set again nor counted, so a second reset in a row
        // returns 0.
        if (trunk.GetState() == Trunk::kUnknown) return false;
        trunk.SetStateUnknown();
        return true;
    });
}

int32_t ReinstateIVRTrunks(Peripheral& callManager, int32_t ivrPeripheralID) {
    if (TraceOn()) {
        LNQTraceMessage("ReinstateIVRTrunks(PID=%d): RESTORING TRUNKS IVRPID=%d",
                        callManager.GetPeripheralID(), ivrPeripheralID);
    }
    return ChangeOwnedTrunks(callManager, ivrPeripheralID, [](Trunk& trunk) {
        // Restores just the trunks still unknown. A state set since the reset, for instance
        // through SetIVRTrunkState, is kept. With three owned trunks of which two are unknown,
        // those two go idle and the result is 2.
        if (trunk.GetState() != Trunk::kUnknown) return false;
        trunk.SetIdle();
        return true;
    });
}

int32_t ProcessVXRTHaltRCRespFromIVR(Peripheral& ivr) {
    const std::vector<Peripheral*> callManagers = CallManagersOf(ivr);
    if (callManagers.empty()) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTHaltRCRespFromIVR - !ERROR! - on PID:%d. No Agent Peripheral is found!",
            ivr.GetPeripheralID());
        return 0;
    }
    for (Peripheral* callManager : callManagers) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTHaltRCRespFromIVR - !INFORM! - on PID:%d. Resetting trunks on PID:%d.",
            ivr.GetPeripheralID(), callManager->GetPeripheralID());
        // The number of trunks reset is dropped here; the result of this function counts call
        // managers, including those where no trunk changed.
        ResetIVRTrunks(*callManager, ivr.GetPeripheralID());
    }
    return static_cast<int32_t>(callManagers.size());
}

namespace {

// Adapts the free functions to the service interface and drops their counts. The leading :: in the
// forwarding calls is needed: the members have the same names and would otherwise call themselves.
class NodeTrunkServices : public PeripheralTrunkServices {
  public:
    // Takes all trunks of the peripheral, whoever owns their groups, and does not notify the
    // reporting listeners as the reset by IVR does.
    void SetTrunkStatesUnknown(Peripheral& peripheral) override {
        peripheral.GetTables().ForEachTrunk([](Trunk& trunk) {
            trunk.SetStateUnknown();
            return true;
        });
    }
    // Every second while the QTF is active: each trunk group's trunk-state times.
    void UpdateTrunkGroupStates(Peripheral& peripheral) override {
        trunk_group_reporting::UpdateTrunkGroupStates(peripheral);
    }
    void SimplifiedPeripheralOutOfService(Peripheral& peripheral) override {
        peripheral.SimplifiedPeripheralOutOfService();
    }
    void ReinstateIVRTrunks(Peripheral& callManager, int32_t ivrPeripheralID) override {
        ::ReinstateIVRTrunks(callManager, ivrPeripheralID);
    }
    void ResetIVRTrunks(Peripheral& callManager, int32_t ivrPeripheralID) override {
        ::ResetIVRTrunks(callManager, ivrPeripheralID);
    }
    void ResetCallMatrices(Peripheral& peripheral) override {
        // Empties the matrices but keeps their object for further use, while RemoveCallMatrices
        // destroys it. NodeCallMatrices makes the object when there is none yet.
        if (CallMatrices* matrices = NodeCallMatrices(peripheral)) matrices->ForgetCalls();
    }
    void RemoveCallMatrices(Peripheral& peripheral) override { RemoveNodeCallMatrices(peripheral); }
    void SetIVRTrunkGroupOwnership(Peripheral& ivr, int32_t trunkGroupNumber) override {
        ::SetIVRTrunkGroupOwnership(ivr, trunkGroupNumber);
    }
    void SetIVRTrunkState(Peripheral& ivr, int32_t trunkNumber, int32_t state) override {
        ::SetIVRTrunkState(ivr, trunkNumber, state);
    }
};

// A call cleared on a trunk of an IVR: with call-matrix matching, the call-manager calls of the trunk's
// matrices take the IVR call's context and the matrices end their dialogue.
class NodeIVRTrunkCalls : public IVRTrunkCalls {
  public:
    // The cleared call itself is not used: the IVR and the trunk number are enough to find the
    // matrices. Under matching by VRU component, or while there is no control block, nothing
    // happens.
    void CallClearedOnTrunk(PeripheralBase& ivr, StdObjectBase* /*call*/, int32_t trunkNumber) override {
        if (NodeMatchingMethod() != kMatchByCallMatrix) return;
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        ProcessCallClearedOnTrunk(context, ivr, trunkNumber);
    }
};

}  // namespace

void InstallIVRTrunkServices() {
    // The setters receive plain pointers, so the providers are static and outlive this call.
    // Installing again registers the same objects.
    static NodeTrunkServices services;
    SetPeripheralTrunkServices(&services);
    static NodeIVRTrunkCalls calls;
    SetIVRTrunkCalls(&calls);
}
