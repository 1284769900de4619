/*
 * Finds the VRU component behind an arriving IVR call or an offered call, links the two sides, and
 * keeps the router dialogue ids. All lasting state sits on the control block: the component tables
 * and list, the dialogue list and the id counter. An IVR call searches the components at kAtWLK,
 * an offered call those at kAtIVR, and a matched component is unfiled so that it serves one match.
 * MonitorVRUComponents, meant to be called repeatedly, drops lingering dialogues and the
 * components that waited too long.
 */
#include "routing/call_source/call_source_matching.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "routing/call_source/agent_extension_calls.h"
#include "routing/call_source/call_source_calls.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"

QVO_SEAM_DEFINE(CallSourceCalls)
QVO_SEAM_DEFINE(AgentExtensionCalls)

namespace {

using call_source::IsRoutingClientType;

// The stage handed to each table lookup: kAtWLK when an IVR call looks for its source, kAtIVR when
// an offered call does.
constexpr uint32_t kAtWLK = VRUComponent::kAtWLK;
constexpr uint32_t kAtIVR = VRUComponent::kAtIVR;

// For the %x fields of the traces only: on a 64-bit platform the upper half of the pointer is cut
// off, so the value tells objects apart in a log but cannot be turned back into a pointer.
unsigned Address(const void* object) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object));
}
int32_t PeripheralIDOf(const PeripheralBase* peripheral) {
    return peripheral != nullptr ? peripheral->GetPeripheralID() : -1;
}
// Compares pointers, not numbers or ids: two components with the same label are still different
// members. A null component would match a null entry, so a caller whose lists may hold nulls tests
// for null first.
bool Contains(const VRUComponentArray& list, const VRUComponent* component) {
    return std::find(list.begin(), list.end(), component) != list.end();
}

// The IVR call takes the WLK call's routing cross-reference ID and the component; the component the IVR
// call; the component stops waiting.
void Link(QVOCtrlBlock& block, VRUComponent* component, Call* ivrCall) {
    CallSourceCalls& calls = GetCallSourceCalls();
    // Without a WLK call the IVR call keeps the cross-reference ID it already has.
    if (component->m_WLKCall != nullptr)
        calls.SetRoutingXRefID(ivrCall, calls.GetRoutingXRefID(component->m_WLKCall));
    component->SetIVRCall(&block, ivrCall);
    calls.SetVRUComponent(ivrCall, component);
    // MonitorVRUComponents times out only components with this bit, and ends the calls they hold;
    // clearing it keeps a linked pair out of that.
    component->ClearStatusBits(VRUComponent::kWaiting);
}

// Reads the component's peripheral and WLK call, so it has to run while the component is intact;
// matched calls it after Link and before the removal.
void TraceMatch(Call* ivrCall, const char* dn, const char* ani, VRUComponent* component,
                const std::string& tag, const std::string& extra) {
    if (!TraceSimplifiedCalls()) return;
    CallSourceCalls& calls = GetCallSourceCalls();
    LNQTraceMessage(
        "FindSourceofIVRCall(PID=%d): %s%s CID=%d CallObj=0x%x DID=%d DN=%s ANI=%s MAPPED TO VRU(PID=%d "
        "VRUComponentObj=0x%x WLKCALL(CID=%d,CallObj=0x%x))",
        PeripheralIDOf(calls.GetPeripheral(ivrCall)), tag.c_str(), extra.c_str(), calls.GetCallID(ivrCall),
        Address(ivrCall), calls.GetVRURouterDialogID(ivrCall), dn != nullptr ? dn : "",
        ani != nullptr ? ani : "", PeripheralIDOf(component->GetPeripheral()), Address(component),
        component->m_WLKCall != nullptr ? calls.GetCallID(component->m_WLKCall) : -1,
        Address(component->m_WLKCall));
}

// The user-to-user text "first/second" as (second << 24) | (first & 0xFFFFFF); -1 without "/".
int32_t UserToUserCallID(std::string text) {
    // Surrounding blanks are cut first, and a text of blanks alone counts as no data.
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return -1;
    text = text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return -1;
    // "12/3" gives (3 << 24) | 12 = 50331660. Only the low 24 bits of the first number and the low
    // 8 bits of the second survive. A part without digits reads as 0, so "a/b" gives call id 0,
    // which is looked up like any other.
    const uint32_t first = static_cast<uint32_t>(std::strtol(text.substr(0, slash).c_str(), nullptr, 10));
    const uint32_t second = static_cast<uint32_t>(std::strtol(text.substr(slash + 1).c_str(), nullptr, 10));
    return static_cast<int32_t>((second << 24) | (first & 0xFFFFFF));
}

// The oldest member (earliest creation; the earlier of equal ones).
VRUComponent* Oldest(const VRUComponentArray& list) {
    // The list must not be empty, since the search starts from its front.
    VRUComponent* oldest = list.front();
    for (VRUComponent* component : list)
        if (component->GetCreationTime() < oldest->GetCreationTime()) oldest = component;
    return oldest;
}

}  // namespace

PeripheralBase* FindSourceofIVRCall(QVOCtrlBlock& block, const char* dn, const char* ani, Call* ivrCall,
                                    int32_t noFallback, const char* trText, std::string* tagOut) {
    // The tag is optional for the caller. It is cleared at the start, so an empty tag goes with a
    // search that found nothing.
    std::string ignored;
    std::string& tag = tagOut != nullptr ? *tagOut : ignored;
    tag.clear();
    // The shared ending of the table matches. The tag is set before the trace that prints it, and
    // the component leaves the tables last so that no later call can match it again. Removal only
    // unfiles the component; the object remains, which is why its peripheral can still be read for
    // the result.
    auto matched = [&](VRUComponent* component, const char* name, const std::string& extra = "") {
        Link(block, component, ivrCall);
        tag = name;
        TraceMatch(ivrCall, dn, ani, component, tag, extra);
        RemoveVRUComponent(block, component);
        return component->GetPeripheral();
    };
    VRUComponentArray found;

    // 1. Translation route: the text after its first character is the peripheral target ID.
    if (trText != nullptr && trText[0] != '\0') {
        // A text "T5001" gives target 5001; with no digits after the first character the target is
        // 0.
        const int32_t target = static_cast<int32_t>(std::strtol(trText + 1, nullptr, 10));
        if (FindVRUComponentsByTRTarget(block, target, found, kAtWLK) > 0) {
            const std::string extra = " TRPTID=" + std::to_string(target);
            if (found.size() > 1 && TraceSimplifiedCalls()) {
                LNQTraceMessage("FindSourceofIVRCall(PID=%d): %d calls for DN=%s",
                                PeripheralIDOf(GetCallSourceCalls().GetPeripheral(ivrCall)),
                                static_cast<int>(found.size()), dn != nullptr ? dn : "");
            }
            // With several components for one target the first found wins, without a look at the
            // label or calling number.
            PeripheralBase* peripheral = matched(found.front(), "(TR MATCHING)", extra);
            // The others for the same target are unfiled without being linked, so a later IVR call
            // with this target does not find them.
            for (size_t i = 1; i < found.size(); ++i) RemoveVRUComponent(block, found[i]);
            return peripheral;
        }
    }

    // 2. The label, calling number and original calling number lists.
    VRUComponentArray labels, anis, origAnis;
    // Fetched before the user-to-user step, because that step uses the three lists to decide
    // between several components of one WLK call.
    FindVRUComponentsByLabel(block, dn, labels, kAtWLK);
    FindVRUComponentsByANI(block, ani, anis, kAtWLK);
    FindVRUComponentsByOrigANI(block, ani, origAnis, kAtWLK);

    // 3. User-to-user data naming the WLK call.
    const int32_t wlkCallID = UserToUserCallID(GetCallSourceCalls().GetUserToUserData(ivrCall));
    if (wlkCallID != -1 && FindVRUComponentsByWLKCallID(block, wlkCallID, found, kAtWLK) > 0) {
        // A single hit is taken on the call id alone; label and calling number need not agree.
        if (found.size() == 1)
            return matched(found.front(), "(UUI DATA)",
                           " UUI=" + GetCallSourceCalls().GetUserToUserData(ivrCall));
        // The order of the components counts before the kind of match. With A on the calling
        // number list and B on the label list, A, B in found gives A with "(ANI)", although B
        // matches by label.
        for (VRUComponent* component : found) {
            if (Contains(labels, component)) return matched(component, "(LABEL)");
            if (Contains(anis, component)) return matched(component, "(ANI)");
            if (Contains(origAnis, component)) return matched(component, "(ORIG ANI)");
        }
        // None of them is on a number list, so the one that has waited longest is taken.
        return matched(Oldest(found), "(1)");
    }

    // 4. By label, then by calling number.
    if (labels.size() == 1) {
        // The only component with this label is taken whatever the calling number says; the two
        // tests merely choose the tag that records how well it fits.
        VRUComponent* component = labels.front();
        if (Contains(anis, component)) return matched(component, "(DN)");
        if (Contains(origAnis, component)) return matched(component, "(2)");
        return matched(component, "(3)");
    }
    if (labels.size() > 1) {
        // Several components share the label, so one that also has the calling number is looked
        // for first, and then one that has it as original calling number.
        for (VRUComponent* component : labels)
            if (Contains(anis, component)) return matched(component, "(MULTIPLE DNs)");
        for (VRUComponent* component : labels)
            if (Contains(origAnis, component)) return matched(component, "(4)");
        // Here no component is on both a label list and a calling number list, so this one carries
        // a different label: the calling number outranks the label once the label is ambiguous.
        if (!anis.empty()) return matched(anis.front(), "(5)");
        if (!origAnis.empty()) return matched(origAnis.front(), "(6)");
        return matched(labels.front(), "(7)");
    }
    // No component has the label; the calling number decides, and the original calling number only
    // after it.
    if (!anis.empty()) return matched(anis.front(), "(8)");
    if (!origAnis.empty()) return matched(origAnis.front(), "(9)");

    // 5. An agent's call to the DN on the extension that is the calling number.
    if (noFallback != 0) return nullptr;
    // Peripherals are asked in index order and the first with such an agent call ends the search.
    // Empty slots and client types that are not routing clients are passed over.
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheral(i);
        if (peripheral == nullptr || !IsRoutingClientType(peripheral->GetClientType())) continue;
        Call* agentCall = GetAgentExtensionCalls().FindCallOnAgentExtension(
            *peripheral, ani != nullptr ? ani : "", dn != nullptr ? dn : "");
        if (agentCall == nullptr) continue;
        // The agent's call had no match in the tables, so a component is made on the spot to join
        // the two calls. This path does not go through matched: there is no TraceMatch line, and
        // the IVR call's routing cross-reference ID is not set here.
        auto* component = new VRUComponent(peripheral, GetGlobalInformation()->GetCurrentTime());
        component->SetDN(nullptr, dn != nullptr ? dn : "");
        component->SetANI(nullptr, ani != nullptr ? ani : "");
        component->Register();
        CallSourceCalls& calls = GetCallSourceCalls();
        calls.SetVRUComponent(agentCall, component);
        calls.SetVRUComponent(ivrCall, component);
        component->SetWLKCall(&block, agentCall);
        component->SetStatusBits(kAtWLK);
        component->SetIVRCall(&block, ivrCall);
        tag = "(AGENT EXTENSION)";
        return peripheral;
    }
    return nullptr;
}

PeripheralBase* FindSourceofIVRCallForCall(QVOCtrlBlock& block, Call* ivrCall, const char* trText,
                                           std::string* tag) {
    CallSourceCalls& calls = GetCallSourceCalls();
    // The accessors return copies, and these locals keep the texts alive for the pointers passed
    // below. The 0 in that call leaves the agent extension step switched on.
    const std::string dn = calls.GetDN(ivrCall), ani = calls.GetANI(ivrCall);
    return FindSourceofIVRCall(block, dn.c_str(), ani.c_str(), ivrCall, 0, trText, tag);
}

VRUComponent* FindSourceofOfferedCall(QVOCtrlBlock& block, PreRoutedCallKeys& preRouted, Call* offered,
                                      bool matchByMethod2222, std::string* tagOut) {
    std::string ignored;
    std::string& tag = tagOut != nullptr ? *tagOut : ignored;
    tag.clear();
    CallSourceCalls& calls = GetCallSourceCalls();
    // The pre-routed keys already name the IVR call, so no table is searched. The pointer is
    // cleared so that the same context is not handed over twice. The result is null as for a
    // failed search; the tag "2222" tells the two apart.
    if (matchByMethod2222 && preRouted.ivrCall != nullptr) {
        calls.TransferIVRContext(offered, preRouted.ivrCall, 1, 0);
        preRouted.ivrCall = nullptr;
        tag = "2222";
        return nullptr;
    }
    VRUComponentArray byAgent, byRouterCall;
    FindVRUComponentsByAgent(block, preRouted.agentSkillTargetID, byAgent, kAtIVR);
    FindVRUComponentsByRouterCallID(block, preRouted.routerCallID, byRouterCall, kAtIVR);
    auto trace = [&](const char* step, const char* level, const VRUComponent* component, const char* how) {
        if (!TraceSimplifiedCalls()) return;
        LNQTraceMessage(
            "QVOCtrlBlock::FindSourceofOfferedCall.%s - !%s! - PID:%d CallID:%d AGTSTID:%d RTRCID:%d", step,
            level, PeripheralIDOf(calls.GetPeripheral(offered)), calls.GetCallID(offered),
            preRouted.agentSkillTargetID, preRouted.routerCallID);
        if (component == nullptr) {
            LNQTraceMessage("                   did not have a VRUComponent.");
            return;
        }
        const int32_t ivrID = calls.GetCallID(component->m_IVRCall);
        LNQTraceMessage("                   was mapped to VRUComponent:0x%x PID:%d IVRCallID:%d(0x%x) by %s.",
                        Address(component), PeripheralIDOf(component->GetPeripheral()), ivrID,
                        static_cast<unsigned>(ivrID), how);
    };
    // The choice is made by a function that changes nothing; the trace, the removal and the
    // transfer follow here. The trace comes first because it reads the component and its IVR call.
    const OfferedCallSource choice = ChooseOfferedCallSource(byAgent, byRouterCall);
    trace(choice.step, choice.level, choice.component, choice.how);
    tag = choice.tag;
    if (choice.component == nullptr) return nullptr;
    // The transfer lets the component go (under the default matching method it is deleted once it links
    // no call): its IVR call is taken first.
    Call* ivrCall = choice.component->m_IVRCall;
    // Unfiled before the transfer, so that no table is left pointing to a component the transfer
    // deletes.
    RemoveVRUComponent(block, choice.component);
    calls.TransferIVRContext(offered, ivrCall, 1, 0);
    // Asked for in two cases: a lone agent match confirmed by the router call ID (step 1), and
    // step 2, where the router call ID decides against several agent matches.
    if (choice.activeCTI) calls.SetActiveCTICall(offered, ivrCall);
    return choice.component;
}

// Decides from the two lists alone. With A and B by agent, a router list of B gives B (step 3,
// INFORM), a router list of C gives C (step 2), and an empty one gives A (step 3, WARNING). A lone
// agent match A is kept even when the router list names only C.
OfferedCallSource ChooseOfferedCallSource(const VRUComponentArray& byAgent,
                                          const VRUComponentArray& byRouterCall) {
    // A null entry of a list is no component: its step is traced with "did not have".
    auto pick = [](VRUComponent* component, const char* step, const char* level, const char* how,
                   bool activeCTI) {
        OfferedCallSource choice{component, step, level, how, activeCTI, ""};
        // Gives texts such as ".1 AGTSTID and RTRCID", or ".7 none" when there is no component.
        choice.tag = std::string(".") + step + " " + (component != nullptr ? how : "none");
        return choice;
    };
    if (byAgent.size() == 1) {
        VRUComponent* component = byAgent.front();
        // A lone null entry ends the search with no component; the router call list is not tried,
        // unlike for an empty agent list.
        if (component == nullptr) return pick(nullptr, "5", "WARNING", "", false);
        if (Contains(byRouterCall, component))
            return pick(component, "1", "INFORM", "AGTSTID and RTRCID", true);
        return pick(component, "1", "WARNING", "AGTSTID", false);
    }
    // With no agent match the router call ID is enough by itself, and its first component is
    // taken.
    if (byAgent.empty()) {
        if (!byRouterCall.empty()) return pick(byRouterCall.front(), "4", "WARNING", "RTRCID", false);
        return pick(nullptr, "7", "INFORM", "", false);
    }
    for (VRUComponent* component : byAgent) {
        if (component != nullptr && Contains(byRouterCall, component))
            return pick(component, "3", "INFORM", "AGTSTID and RTRCID", false);
    }
    // The two lists have no component in common here, so the router call ID is preferred to a pick
    // among several agent matches.
    if (!byRouterCall.empty()) return pick(byRouterCall.front(), "2", "WARNING", "RTRCID", true);
    if (byAgent.front() == nullptr) return pick(nullptr, "6", "WARNING", "", false);
    return pick(byAgent.front(), "3", "WARNING", "AGTSTID", false);
}

int32_t MonitorVRUComponents(QVOCtrlBlock& block) {
    // Runs before the timeout is tested, so lingering dialogues are dropped even when a timeout of
    // 0 or less switches the component check off.
    DeleteLingeringDialog(block);
    const int32_t timeout = block.GetPendingPreRoutedCallsMonitorTimeout();
    if (timeout <= 0) return 0;
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    // Scales the timeout to the units of the clock: a timeout of 30 becomes 300000000.
    const uint64_t limit = static_cast<uint64_t>(timeout) * 10000000ull;
    CallSourceCalls& calls = GetCallSourceCalls();
    ObjectList& list = block.GetVRUComponentList();
    int32_t deleted = 0;
    // Always looks at the head, so it depends on RemoveVRUComponent taking the component off the
    // list; otherwise it would not end.
    while (list.first != nullptr) {
        auto* component = static_cast<VRUComponent*>(list.first);
        // A creation time ahead of the clock counts as age 0; the plain unsigned difference would
        // be huge and time the component out at once.
        const uint64_t age = now >= component->GetCreationTime() ? now - component->GetCreationTime() : 0;
        // Stops at the first component that is too young or not waiting; those behind it are left
        // for a later run.
        if (age < limit || (component->GetStatus() & VRUComponent::kWaiting) == 0) break;
        if (TraceSimplifiedCalls()) {
            const int32_t ivrID = calls.GetCallID(component->m_IVRCall);
            const int32_t wlkID = calls.GetCallID(component->m_WLKCall);
            LNQTraceMessage(
                "QVOCtrlBlock::MonitorVRUComponents - !WARNING! - VRUComponent:0x%x for IVRCID:%d(0x%x), "
                "PID:%d - "
                "WLKCID:%d(0x%x), PID:%d is TIMED_OUT.",
                Address(component), ivrID, static_cast<unsigned>(ivrID),
                PeripheralIDOf(calls.GetPeripheral(component->m_IVRCall)), wlkID,
                static_cast<unsigned>(wlkID), PeripheralIDOf(component->GetPeripheral()));
        }
        // Read while the component and its calls still exist. The WLK call's ID is preferred, the
        // IVR call's used when there is no WLK call; an ID of -1 makes DeleteDialogID do nothing.
        const int32_t xref = component->m_WLKCall != nullptr ? calls.GetRoutingXRefID(component->m_WLKCall)
                                                             : calls.GetRoutingXRefID(component->m_IVRCall);
        DeleteDialogID(block, xref);
        // Unfiled before it is destroyed, so the tables and the list keep no pointer to it.
        RemoveVRUComponent(block, component);
        // The calls it still holds waited in vain for their other side: its deletion ends them.
        DestroyObject(component);
        ++deleted;
    }
    return deleted;
}

// ---- dialogue IDs ----

namespace {

enum class DialogTrace { kDeleted, kReplaced, kLingering };

// Removes and destroys each entry the predicate accepts and returns how many went. The name only
// labels the trace with the calling function.
template <class Doomed>
int32_t DeleteDialogs(QVOCtrlBlock& block, Doomed&& doomed, const char* name) {
    StdObjectArray& list = block.GetDialogList();
    int32_t deleted = 0;
    for (int32_t i = 0; i < list.GetSize();) {
        auto* entry = static_cast<DialogID*>(list.GetAt(i));
        if (!doomed(*entry)) {
            // The index moves on only past an entry that stays: after a removal the next entry
            // sits at the same index. With ids 10, 11, 11 and 11 doomed, index 1 is removed twice
            // and the result is 2.
            ++i;
            continue;
        }
        // Taken off the list first and destroyed last, so the trace can read the entry and shows
        // the count without it.
        list.RemoveAt(i);
        if (TraceSimplifiedCalls()) {
            LNQTraceMessage("%s(PID=%d): DialogIDObj=0x%x DID=%d DELETED DIDReplaced=%d NumOfDIDs=%d", name,
                            PeripheralIDOf(entry->m_Peripheral), Address(entry), entry->m_DialogID,
                            entry->m_DialogIDReplaced, list.GetSize());
        }
        DestroyObject(entry);
        ++deleted;
    }
    return deleted;
}

}  // namespace

int32_t GetNextDialogID(QVOCtrlBlock& block) {
    // A reference into the block, so the new value is kept for the next call.
    int32_t& counter = block.DialogIDCounter();
    ++counter;
    // Ids run from 1 to 0x7FFFFFFE and then start again at 1. Wrapping before the maximum keeps
    // the increment from overflowing, and -1, which means no dialogue elsewhere, is not handed
    // out.
    if (counter >= 0x7FFFFFFF || counter <= 0) counter = 1;
    return counter;
}

DialogID* AddDialogID(QVOCtrlBlock& block, PeripheralBase* peripheral, int32_t dialogID,
                      int32_t replacedDialogID) {
    // The block's list holds the entry until one of the delete functions destroys it. Duplicates
    // are not checked: with the same id added twice, FindDialogID returns the first in list order
    // and DeleteDialogID removes both.
    auto* entry =
        new DialogID(peripheral, dialogID, replacedDialogID, GetGlobalInformation()->GetCurrentTime());
    entry->Register();
    block.GetDialogList().Add(entry);
    if (TraceSimplifiedCalls()) {
        LNQTraceMessage("AddDialogID(PID=%d): DialogIDObj=0x%x DID=%d ADDED DIDReplaced=%d NumOfDIDs=%d",
                        PeripheralIDOf(peripheral), Address(entry), dialogID, replacedDialogID,
                        block.GetDialogList().GetSize());
    }
    return entry;
}

int32_t DeleteDialogID(QVOCtrlBlock& block, int32_t dialogID) {
    // -1 stands for no dialogue, as for a call without a cross-reference ID.
    if (dialogID == -1) return 0;
    return DeleteDialogs(
        block, [&](const DialogID& e) { return e.m_DialogID == dialogID; }, "DeleteDialogID");
}

int32_t DeleteReplacedDialogID(QVOCtrlBlock& block, int32_t replacedDialogID) {
    // Without this return, -1 would match each entry stored with a replaced id of -1 and delete
    // them all.
    if (replacedDialogID == -1) return 0;
    return DeleteDialogs(
        block, [&](const DialogID& e) { return e.m_DialogIDReplaced == replacedDialogID; },
        "DeleteReplacedDialogID");
}

int32_t DeleteLingeringDialog(QVOCtrlBlock& block) {
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    const uint64_t limit = 3599ull * 10000000ull;
    // The first comparison keeps the unsigned difference from wrapping when the clock is behind
    // the birth time. An entry exactly at the limit stays; it goes once it is older.
    return DeleteDialogs(
        block, [&](const DialogID& e) { return now > e.m_BirthTime && now - e.m_BirthTime > limit; },
        "DeleteLingeringDialog");
}

int32_t DeletePeripheralDialogIDs(QVOCtrlBlock& block, const PeripheralBase* peripheral) {
    // AddDialogID accepts a null peripheral, so a null here would otherwise delete the entries
    // stored without one.
    if (peripheral == nullptr) return 0;
    return DeleteDialogs(
        block, [&](const DialogID& e) { return e.m_Peripheral == peripheral; }, "DeletePeripheralDialogIDs");
}

// Returns the first match in list order, or null. The list keeps the entry, so the pointer is good
// only until that entry is deleted.
DialogID* FindDialogID(QVOCtrlBlock& block, int32_t dialogID) {
    StdObjectArray& list = block.GetDialogList();
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        auto* entry = static_cast<DialogID*>(list.GetAt(i));
        if (entry->m_DialogID == dialogID) return entry;
    }
    return nullptr;
}

// -1 is not treated specially here, unlike in DeleteReplacedDialogID: it finds the first entry
// stored with a replaced id of -1.
DialogID* FindDialogIDByReplaced(QVOCtrlBlock& block, int32_t replacedDialogID) {
    StdObjectArray& list = block.GetDialogList();
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        auto* entry = static_cast<DialogID*>(list.GetAt(i));
        if (entry->m_DialogIDReplaced == replacedDialogID) return entry;
    }
    return nullptr;
}

void DeleteAllDialogIDs(QVOCtrlBlock& block) {
    StdObjectArray& list = block.GetDialogList();
    // Nothing is traced per entry. Until RemoveAll the list still holds pointers to destroyed
    // entries, so nothing may read it in between.
    for (int32_t i = 0; i < list.GetSize(); ++i) DestroyObject(list.GetAt(i));
    list.RemoveAll();
}

// ---- pre-call helpers ----

const char* GetCallInformationCodeName(int32_t code) {
    // The position in the table is the code, so the order of the names must not change.
    static const char* const kNames[] = {"CI_CODE_REQUERY_ANSWER",
                                         "CI_CODE_REQUERY_ABANDON",
                                         "CI_CODE_REQUERY_NOT_SUPPORTED",
                                         "CI_CODE_REROUTE_NO_ANSWER",
                                         "CI_CODE_REROUTE_PARTY_BUSY",
                                         "CI_CODE_REROUTE_RS_FAILURE",
                                         "CI_CODE_PARENT_RNA",
                                         "CI_CODE_REROUTE_BEFORE_ANSWER",
                                         "CI_CODE_REROUTE_AFTER_ANSWER",
                                         "CI_CODE_REROUTE_ERROR_BEFORE_ANSWER",
                                         "CI_CODE_REROUTE_ERROR_AFTER_ANSWER",
                                         "CI_CODE_REQUERY_ANSWERED"};
    // The bound is the number of names and has to grow with the table. Code 11 gives
    // "CI_CODE_REQUERY_ANSWERED"; 12 and -1 give "Unknown".
    return code >= 0 && code < 12 ? kNames[code] : "Unknown";
}
int32_t HasPreCallFlag1(uint32_t flags) {
    return (flags & 1u) != 0 ? 1 : 0;
}
// Gives 1, not the bit's own value 2. The two flags are independent: 3 sets both.
int32_t HasPreCallFlag2(uint32_t flags) {
    return (flags & 2u) != 0 ? 1 : 0;
}
