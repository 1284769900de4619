/*
 * Answers which call belongs to a dialogue, a pending route request, a trunk or a call matrix, and
 * changes a call's VRU component, queue state and IVR context. The lookups return null when a step
 * fails, so callers have one case to test. FindWLKCallAppearance builds on them: it goes from the
 * matrix's trunk to the IVR call, takes that call's ANI, and searches the call manager for the
 * matching call, first in the other matrices and then among its calls. It changes the matrix just
 * when one call remains.
 */
#include "routing/ivr_link/linked_calls.h"

#include <optional>

#include "events/call_periphery/vru_queue_reports.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/call.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"
#include "routing/call_source/vru_component.h"
#include "routing/ivr_link/call_matrix.h"
#include "routing/ivr_link/ivr_link_trace.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/peripheral_routing.h"

using ivr_link::Address;
using ivr_link::PIDOf;

namespace ivr_link {

namespace {

Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

// A blind connection counts as free although it may carry a call id.
bool FreeDestination(const Call& call) {
    const CallConnection& destination = call.GetDestinationConnection();
    return destination.GetCallID() == -1 || IsBlindConnection(destination);
}

}  // namespace

Call* FindCallByVRURouterDialogID(PeripheralBase& peripheral, int32_t dialogID) {
    Peripheral* p = AsPeripheral(peripheral);
    if (p == nullptr) return nullptr;
    // A client-type-52 call manager also knows a dialogue by the call id it gave the router.
    PeripheralCall* call = p->GetClientType() == 52 ? p->Calls().FindCallByVRURouterDIDOrCallID(dialogID)
                                                    : p->Calls().FindCallByVRURouterDID(dialogID);
    return dynamic_cast<Call*>(call);
}

// Works in two steps: the routing client's pending request gives a call id, and the peripheral's
// calls resolve it. A request that holds -1 has no call to look for.
Call* FindPendingRouteCall(PeripheralBase& peripheral, int32_t crossReferenceID) {
    Peripheral* p = AsPeripheral(peripheral);
    if (p == nullptr) return nullptr;
    const RoutedCallObj* pending = p->RoutingClientOf().FindRoutedCall(crossReferenceID);
    if (pending == nullptr || pending->GetCallID() == -1) return nullptr;
    return dynamic_cast<Call*>(p->Calls().FindCall(pending->GetCallID()));
}

Call* FindCallOnTrunk(PeripheralBase& peripheral, int32_t trunkNumber) {
    Peripheral* p = AsPeripheral(peripheral);
    if (p == nullptr || trunkNumber < 0) return nullptr;
    // The peripheral's own trunk settles the matter: if it exists but carries no call, the result
    // is null and the call managers are not searched.
    if (Trunk* trunk = p->FindTrunkByPeripheralNumber(trunkNumber))
        return dynamic_cast<Call*>(trunk->GetCall());
    // An IVR's ports are trunks of its call managers' CTI port groups: the call of this IVR on one of them.
    for (PeripheralBase* callManager : IVRLinks().AgentPeripheralsOf(peripheral)) {
        Peripheral* cm = AsPeripheral(*callManager);
        Trunk* trunk = cm != nullptr ? cm->FindTrunkByPeripheralNumber(trunkNumber) : nullptr;
        auto* call = trunk != nullptr ? dynamic_cast<Call*>(trunk->GetCall()) : nullptr;
        // The trunk object belongs to the call manager and may carry a call of another peripheral,
        // so the call's peripheral is compared before it is returned.
        if (call != nullptr && call->GetPeripheral() == p) return call;
    }
    return nullptr;
}

int32_t CallIDOf(const Call* call) {
    return call != nullptr ? call->GetCallID() : -1;
}

// Null also when the call holds a component of another type, so null here does not prove that the
// call has none.
VRUComponent* VRUComponentOf(const Call* call) {
    return call != nullptr ? dynamic_cast<VRUComponent*>(call->GetVRUComponent()) : nullptr;
}

void SetVRUComponent(Call* call, VRUComponent* component) {
    if (call == nullptr) return;
    if (component == nullptr) {
        call->ClearVRUComponent();
        return;
    }
    call->SetVRUComponent(component);
}

void ReportQueueEvent(Call& call, const std::vector<int32_t>& points, bool queued, const char* queueText) {
    // Handled before the peripheral is asked for, so a call without one still leaves its skill
    // groups. A queue report without points does not come this way; it goes on with a count of 0.
    if (!queued && points.empty()) {
        // The queue ended at the VRU: the call leaves every skill group it waits on.
        call.RemoveQueuedSkillGroups(-1);
        return;
    }
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return;
    const auto count = static_cast<int32_t>(points.size());
    if (queued) {
        ::ReportQueueEvent(points.data(), count, *peripheral, &call, queueText);
    } else {
        ::ReportDeQueueEvent(points.data(), count, *peripheral, &call);
    }
}

void TransferIVRContext(Call& to, Call& from) {
    // The receiver comes first in both calls. A call is not transferred onto itself, which can
    // come up when both sides have been resolved to the same call.
    if (&to != &from) to.TransferIVRContext(&from, 1, 1);
}

// Each return of null leaves the matrix as it was, so the search can be repeated later when more
// calls are known. `ivr` may be null.
Call* FindWLKCallAppearance(CallMatrices& matrices, CallMatrix& matrix, PeripheralBase* ivr) {
    Peripheral* callManager = AsPeripheral(matrices.Owner());
    if (callManager == nullptr) return nullptr;
    Call* ivrCall = nullptr;
    if (ivr != nullptr) {
        ivrCall = FindCallOnTrunk(*ivr, matrix.m_TrunkNumber);
    } else {
        // Without a given IVR the linked ones are tried in list order, and the first with a call
        // on the trunk decides.
        for (PeripheralBase* linked : IVRLinks().IVRPeripheralsOf(*callManager)) {
            ivrCall = FindCallOnTrunk(*linked, matrix.m_TrunkNumber);
            if (ivrCall != nullptr) break;
        }
    }
    if (ivrCall == nullptr) {
        LNQTraceMessage("FindWLKCallAppearance(PID=%d): IVR(CallObj=0x%x) Trk=%d CallMatrixObj=0x%x",
                        callManager->GetPeripheralID(), 0u, matrix.m_TrunkNumber, Address(&matrix));
        return nullptr;
    }
    // The ANI is the one key shared by the two sides, so an IVR call without it cannot be matched.
    const char* ani = ivrCall->GetANI();
    if (ani == nullptr || *ani == '\0') {
        LNQTraceMessage(
            "FindWLKCallAppearance(PID=%d): IVR(CID=%d CallObj=0x%x) ANI=%s Trk=%d IVRPID=%d "
            "CallMatrixObj=0x%x",
            callManager->GetPeripheralID(), ivrCall->GetCallID(), Address(ivrCall), "NULL",
            matrix.m_TrunkNumber, ivrCall->GetPeripheralID(), Address(&matrix));
        return nullptr;
    }
    const int32_t pid = callManager->GetPeripheralID();
    // The call-manager call is taken: the matrix holds it (bit 0x2 unless merged already).
    auto take = [&](Call* wlkCall, const CallMatrix* in) {
        matrix.SetCall(wlkCall);
        const bool collapsed = (matrix.m_Status & CallMatrix::kCollapsed) != 0;
        if (!collapsed) matrix.m_Status |= CallMatrix::kIVRSide1;
        if (in != nullptr) {
            LNQTraceMessage(
                "FindWLKCallAppearance(PID=%d): WLK(CID=%d CallObj=0x%x) IN CallMatrixObj=0x%x IVR(CID=%d "
                "CallObj=0x%x) ANI=%s Trk=%d IVRPID=%d CallMatrixObj=0x%x",
                pid, wlkCall->GetCallID(), Address(wlkCall), Address(in), ivrCall->GetCallID(),
                Address(ivrCall), ani, matrix.m_TrunkNumber, ivrCall->GetPeripheralID(), Address(&matrix));
        } else {
            LNQTraceMessage(
                "FindWLKCallAppearance(PID=%d): WLK(CID=%d CallObj=0x%x) IVR(CID=%d CallObj=0x%x) ANI=%s "
                "Trk=%d "
                "IVRPID=%d CallMatrixObj=0x%x",
                pid, wlkCall->GetCallID(), Address(wlkCall), ivrCall->GetCallID(), Address(ivrCall), ani,
                matrix.m_TrunkNumber, ivrCall->GetPeripheralID(), Address(&matrix));
        }
        return wlkCall;
    };
    // Gives up without touching the matrix: with more than one possible call, a guess could hand
    // the context to the wrong caller.
    auto multiple = [&]() -> Call* {
        LNQTraceMessage(
            "FindWLKCallAppearance(PID=%d): IVR(CID=%d CallObj=0x%x) Multiple WLKCALLs ANI=%s Trk=%d "
            "IVRPID=%d "
            "CallMatrixObj=0x%x",
            pid, ivrCall->GetCallID(), Address(ivrCall), ani, matrix.m_TrunkNumber,
            ivrCall->GetPeripheralID(), Address(&matrix));
        return nullptr;
    };
    const bool collapsed = (matrix.m_Status & CallMatrix::kCollapsed) != 0;
    if (!collapsed) {
        // An entry of the call manager already holds a call of this ANI: a port entry without trunk gives its
        // call, entries with trunks leave the choice to the calls themselves.
        CallMatrices::MatrixList entries;
        matrices.FindCallMatricesByANI(ani, entries);
        CallMatrices::MatrixList withoutTrunk, withTrunk;
        for (CallMatrix* entry : entries)
            (entry->m_TrunkNumber < 0 ? withoutTrunk : withTrunk).push_back(entry);
        // A single entry that has a trunk is not taken; the search then goes on to the calls
        // below.
        if (entries.size() == 1 && withoutTrunk.size() == 1)
            return take(withoutTrunk.front()->m_Call, nullptr);
        if (entries.size() > 1) {
            // With several entries, a sole one without a trunk wins at once and the ports are not
            // compared.
            if (withoutTrunk.size() == 1) return take(withoutTrunk.front()->m_Call, withoutTrunk.front());
            // Paired by CTI port: exactly one entry without trunk whose port an entry with trunk has.
            CallMatrix* paired = nullptr;
            // Counts matches, not ports. With port entries A and B and one trunk entry on A, there
            // is one pair and A's call is taken; a second trunk entry on A makes two pairs and the
            // search ends. Empty ports are skipped, as two of them would compare equal. Several
            // entries without exactly one pair do not reach the call search below.
            int32_t pairs = 0;
            for (CallMatrix* port : withoutTrunk)
                for (CallMatrix* trunk : withTrunk)
                    if (!port->m_CTIPort.empty() && port->m_CTIPort == trunk->m_CTIPort) {
                        paired = port;
                        ++pairs;
                    }
            if (pairs == 1) return take(paired->m_Call, paired);
            return multiple();
        }
    }
    std::vector<PeripheralCall*> candidates;
    callManager->Calls().CollectCallsByANI(ani, candidates);
    // Of three calls with this ANI, two connected and one free, the free one is taken. With two
    // free ones the count is 2 and neither is chosen.
    Call* free = nullptr;
    int32_t freeCount = 0;
    for (PeripheralCall* candidate : candidates) {
        auto* call = dynamic_cast<Call*>(candidate);
        if (call != nullptr && FreeDestination(*call)) {
            free = call;
            ++freeCount;
        }
    }
    if (freeCount == 1) return take(free, nullptr);
    // The sole call of this ANI has a destination in use. It is traced apart from the ambiguous
    // case and is not taken.
    if (candidates.size() == 1) {
        auto* connected = dynamic_cast<Call*>(candidates.front());
        if (connected != nullptr) {
            const CallConnection& destination = connected->GetDestinationConnection();
            LNQTraceMessage(
                "FindWLKCallAppearance(PID=%d): WLK(CID=%d CallObj=0x%x) IVR(CID=%d CallObj=0x%x) ANI=%s "
                "Trk=%d "
                "IVRPID=%d CallMatrixObj=0x%x ALREADY CONNECTED (deviceID=%s devType=%s)",
                pid, connected->GetCallID(), Address(connected), ivrCall->GetCallID(), Address(ivrCall), ani,
                matrix.m_TrunkNumber, ivrCall->GetPeripheralID(), Address(&matrix), destination.GetDeviceID(),
                DeviceIDTypeName(destination.GetDeviceIDType()));
            return nullptr;
        }
    }
    // No call of the ANI at all is not worth a trace before the entries were merged.
    if (candidates.empty() && !collapsed) return nullptr;
    return multiple();
}

}  // namespace ivr_link
