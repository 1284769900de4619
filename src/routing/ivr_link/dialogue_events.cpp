/*
 * Applies router messages and call events to the link between an IVR's call and the call manager's
 * call for the same caller. With kMatchByCallMatrix the handlers work on a trunk's CallMatrix,
 * mostly found through FindCallMatrixByDialogID; otherwise they work on the VRUComponent that
 * joins both calls. Some handlers write into the message buffer, so they must run before it is
 * sent. Arrivals create or complete the link, messages validate and update it, and the cleared
 * events hand the IVR call's context over and let the call go.
 */
#include "routing/ivr_link/dialogue_events.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/ecc/bindata.h"
#include "messages/central/ecc/ecc_config_management.h"
#include "messages/central/vxrt/vxrt_layout.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/central/vxrt/vxrt_script.h"
#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/call/call.h"
#include "model/call/data/call_status.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/trunk/trunk.h"
#include "platform/byte_order.h"
#include "reporting/prerouted/peripheral_pre_routed_lists.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"
#include "routing/ivr_link/call_end_links.h"
#include "routing/ivr_link/call_matrix.h"
#include "routing/ivr_link/ivr_connect_form.h"
#include "routing/ivr_link/ivr_link_trace.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/linked_calls.h"

using namespace ivr_link;

namespace {

// A field of the body read within the message: none past its end.
bool Fits(std::span<const uint8_t> message, const vxrt::VXRTField& field, uint16_t index = 0) {
    // The field's last byte must lie within the message, with the stride counted once per index. A
    // field of width 4 at offset 8 with stride 4 needs the header plus 20 bytes for index 2.
    return vxrt::kHeaderSize + field.offset + static_cast<size_t>(index) * field.Stride() + field.width <=
           message.size();
}

// An absent field gives -1 by default, the value the ids use for none. Where absent and -1 must be
// told apart the caller tests Fits itself, as the call type handling does.
int32_t ReadI32(std::span<const uint8_t> message, const vxrt::VXRTField& field, uint16_t index = 0,
                int32_t absent = -1) {
    if (!Fits(message, field, index)) return absent;
    return static_cast<int32_t>(
        platform::LoadU32(message.data() + vxrt::kHeaderSize + field.offset + index * field.Stride()));
}

int32_t ReadI16(std::span<const uint8_t> message, const vxrt::VXRTField& field) {
    if (!Fits(message, field)) return 0;
    const uint8_t* p = message.data() + vxrt::kHeaderSize + field.offset;
    // Low byte first, then taken as signed: bytes 0x05 0x00 give 5, and 0xFF 0xFF give -1. An
    // absent field gives 0 here, unlike in ReadI32, so a missing count means no elements.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// A text field up to its first NUL, at most width - 1 characters.
std::string ReadText(std::span<const uint8_t> message, const vxrt::VXRTField& field, uint16_t index = 0) {
    if (!Fits(message, field, index)) return {};
    const char* p = reinterpret_cast<const char*>(message.data() + vxrt::kHeaderSize + field.offset +
                                                  index * field.Stride());
    // The last byte of the field is not taken as text, so a field filled without a NUL still ends
    // inside its width.
    return std::string(p, strnlen(p, field.width - 1u));
}

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

uint64_t Now() {
    return GetGlobalInformation()->GetCurrentTime();
}

// The fields of CONNECT and VRU_CONNECT that the call manager keeps.
struct ConnectData {
    // Numbers that the message lacks are -1 and texts are empty, as the read helpers deliver them.
    int32_t did, rtrDate, rtrCID, trTarget, sequence, agent;
    std::string correlation, label;
};

// Both message types carry the same data at places of their own; the dialog id alone is read from
// one place for both. The braces fill the members in the order of their declaration, so a new
// member of ConnectData has to be added at the same position in both lists.
ConnectData ReadConnect(std::span<const uint8_t> message, bool vruConnect) {
    ConnectData d{};
    d.did = ReadI32(message, vxrt::Int32("DID", 8));
    if (vruConnect) {
        namespace f = vxrt::vru_connect;
        d = {d.did,
             ReadI32(message, f::RtrDate),
             ReadI32(message, f::RtrCID),
             ReadI32(message, f::TRTargetID),
             ReadI32(message, f::RCKSeqNo),
             ReadI32(message, f::AGSTID),
             ReadText(message, f::CorrID),
             ReadText(message, f::Label)};
    } else {
        namespace f = vxrt::connect;
        d = {d.did,
             ReadI32(message, f::RtrDate),
             ReadI32(message, f::RtrCID),
             ReadI32(message, f::TRTargetID),
             ReadI32(message, f::RCKSeqNo),
             ReadI32(message, f::AGSTID),
             ReadText(message, f::CorrID),
             ReadText(message, f::Label)};
    }
    return d;
}

// Writes what a new and a known component have in common. The router call id and the date of call
// are not among it: the callers set them. DN and ANI come from the call, not from the message.
void Fill(QVOCtrlBlock& block, VRUComponent& component, const ConnectData& d, Call* call) {
    component.m_CorrelationID = d.correlation;
    component.SetLabel(&block, d.label);
    component.SetDN(&block, Text(call->GetDNIS()));
    component.SetANI(&block, Text(call->GetANI()));
    component.m_SequenceNumber = d.sequence;
    component.SetTRTargetID(&block, d.trTarget);
    component.SetAgentSkillTargetID(&block, d.agent);
    component.m_RoutingXrefID = d.did;
}

// Takes the component out of the tables, cuts both calls loose and destroys it, in that order; a
// component destroyed while filed would leave the tables with a dead pointer. Callers must not use
// the component afterwards.
void Unlink(IVRLinkContext& context, VRUComponent* component) {
    if ((component->GetStatus() & VRUComponent::kFiled) != 0) RemoveVRUComponent(context.block, component);
    // The calls go on without the component: they are let go first, so its deletion ends neither.
    Call* wlk = component->m_WLKCall;
    Call* ivr = component->m_IVRCall;
    component->m_WLKCall = component->m_IVRCall = nullptr;
    // A call may point to a different component than this one, and that link has to stay.
    if (VRUComponentOf(wlk) == component) SetVRUComponent(wlk, nullptr);
    if (VRUComponentOf(ivr) == component) SetVRUComponent(ivr, nullptr);
    DestroyObject(component);
}

// Null has three causes: no peripheral, no lookup set in the context, or no tables for this
// peripheral. Callers have to test the result.
CallMatrices* MatricesOf(IVRLinkContext& context, PeripheralBase* peripheral) {
    return peripheral != nullptr && context.matricesOf ? context.matricesOf(*peripheral) : nullptr;
}

// A matrix without a call-manager call looks for it.
void LookForWLKCall(IVRLinkContext& context, CallMatrix& matrix, PeripheralBase& ivr) {
    // An entry that has its call keeps it, so repeated messages do not search again. The search
    // may find nothing, which is why callers look at m_Call afterwards.
    if (matrix.m_Call != nullptr) return;
    if (CallMatrices* matrices = MatricesOf(context, matrix.m_Peripheral)) {
        FindWLKCallAppearance(*matrices, matrix, &ivr);
    }
}

// The agent of that skill target id on one of the IVR's call managers (list order), or none.
Agent* FindAgentOfCallManagers(IVRLinkContext& context, PeripheralBase& ivr, int32_t skillTargetID) {
    // ReadI32 also gives -1 for a missing field, so a CONNECT without an agent target finds nobody
    // here.
    if (skillTargetID == -1) return nullptr;
    for (PeripheralBase* callManager : context.links.AgentPeripheralsOf(ivr)) {
        PeripheralAgents* agents = PeripheralAgents::Of(*callManager);
        Agent* agent = agents != nullptr ? agents->FindAgentBySkillTargetID(skillTargetID) : nullptr;
        if (agent != nullptr) return agent;
    }
    return nullptr;
}

// Together with the agent lookup this decides whether the default matching takes a CONNECT. An
// empty label counts as unknown, and call managers that are not simplified are passed over.
bool DialedNumberOfCallManagers(IVRLinkContext& context, PeripheralBase& ivr, const std::string& label) {
    if (label.empty()) return false;
    for (PeripheralBase* callManager : context.links.AgentPeripheralsOf(ivr)) {
        auto* p = dynamic_cast<Peripheral*>(callManager);
        if (p != nullptr && IsSimplifiedCallManager(p->GetClientType()) &&
            p->FindDialedNumber(label) != nullptr)
            return true;
    }
    return false;
}

// Writes a text into a field of the message (cut to the field, NUL-terminated).
void WriteText(std::span<uint8_t> message, const vxrt::VXRTField& field, const std::string& text) {
    if (!Fits(message, field)) return;
    uint8_t* at = message.data() + vxrt::kHeaderSize + field.offset;
    // The whole field is cleared first so that nothing of a longer earlier text stays behind the
    // new one. The last byte remains NUL: in a field of 8 bytes a text of 10 characters is cut to
    // 7.
    std::memset(at, 0, field.width);
    std::memcpy(at, text.data(), std::min<size_t>(text.size(), field.width - 1u));
}

// No call-manager call yet: the router's pre-routed call of the key (voice MRD, any sequence number) waits
// for it beside the IVR call on the entry's trunk, which is marked as awaiting its call-manager call.
void ValidatePreCallKey(CallMatrix& matrix, PeripheralBase& ivr, const RouterCallKey& key) {
    auto* callManager = dynamic_cast<Peripheral*>(matrix.m_Peripheral);
    QVOPreRoutedCall* pre = callManager != nullptr
                                ? pre_routed_lists::FindByRouterCallKey(*callManager, kVoiceMRD, key, -1)
                                : nullptr;
    // The trunk is looked at just when the pre-routed call is known. Either one missing leads to
    // the same NOT FOUND trace, and then neither call is marked, so no half-made pair is left.
    Call* ivrCall = pre != nullptr ? FindCallOnTrunk(ivr, matrix.m_TrunkNumber) : nullptr;
    if (ivrCall == nullptr) {
        LNQTraceMessage(
            "ValidateCallKey(PID=%d): CallMatrixObj=(0x%x) CIDRCK(RtrDate=%d,RtrCID=%d) NOT FOUND",
            PIDOf(matrix.m_Peripheral), Address(&matrix), key.dateOfCall, key.callID);
        return;
    }
    ivrCall->SetAwaitingWLKCall();
    pre->SetIVRCall(ivrCall);
    LNQTraceMessage(
        "ValidateCallKey(PID=%d): CallMatrixObj=(0x%x) PRECALL PENDING IVR(CID=%d CallObj=0x%x) "
        "QVOPreRoutedCallObj=0x%x RCK(RtrDate=%d,RtrCID=%d) AG=%d ASTID=%d",
        PIDOf(matrix.m_Peripheral), Address(&matrix), ivrCall->GetCallID(), Address(ivrCall), Address(pre),
        key.dateOfCall, key.callID, pre->GetSkillGroupSkillTargetID(), pre->GetAgentSkillTargetID());
}

// The router call key of the dialogue is validated on its trunk matrix: the call-manager call with that key
// folds the port entries of the call into the trunk's (bit 0x4); a merged entry changes nothing.
void ValidateCallKey(IVRLinkContext& context, CallMatrix& matrix, PeripheralBase& ivr,
                     const RouterCallKey& key) {
    if ((matrix.m_Status & CallMatrix::kCollapsed) != 0) return;
    LookForWLKCall(context, matrix, ivr);
    // Without a call-manager call there is no key to compare, so the pre-routed call of the key is
    // tried in its place.
    if (matrix.m_Call == nullptr) {
        ValidatePreCallKey(matrix, ivr, key);
        return;
    }
    const RouterCallKey own = matrix.m_Call->GetRouterCallKey();
    // The collapse may find nothing to fold; kIVRSide2 is set all the same, while kCollapsed is
    // set by the collapse itself when it did fold. ProcessCallArrivalAtWLK later tests both bits.
    if (own == key) {
        if (CallMatrices* matrices = MatricesOf(context, matrix.m_Peripheral)) {
            matrices->CollapseIntoCallMatrix(matrix, Now());
        }
        matrix.m_Status |= CallMatrix::kIVRSide2;
        return;
    }
    // A different key leaves status, call and port entries as they are; the trace shows the call's
    // own key before the one from the message.
    LNQTraceMessage(
        "ValidateCallKey(PID=%d): CallMatrixObj=(0x%x) CIDRCK(RtrDate=%d,RtrCID=%d) "
        "RCK(RtrDate=%d,RtrCID=%d)",
        PIDOf(matrix.m_Peripheral), Address(&matrix), own.dateOfCall, own.callID, key.dateOfCall, key.callID);
}

// The ten variables and the ECC image of a CONNECT.
struct ConnectCallData {
    Call::PeripheralVariables variables{};
    std::vector<uint8_t> ecc;
    // False when the declared length cannot be used. A length of 0 or a missing length field still
    // counts as read, with an empty image.
    bool eccRead = true;
};

ConnectCallData ReadConnectCallData(std::span<const uint8_t> message) {
    namespace f = vxrt::connect;
    ConnectCallData data;
    for (uint16_t i = 0; i < 10; ++i) {
        const std::string value = ReadText(message, f::PV, i);
        // The variables start out zeroed, so copying at most one byte less than their size leaves
        // them NUL-terminated.
        std::memcpy(data.variables[i], value.data(),
                    std::min<size_t>(value.size(), sizeof data.variables[i] - 1));
    }
    const int32_t length = ReadI32(message, f::ECCDataLen, 0, 0);
    // Refuses a negative length, one beyond the field's width, and a message that does not hold
    // the whole ECC field, so that the copy below stays inside the buffer.
    if (length < 0 || length > static_cast<int32_t>(f::ECCData.width) || !Fits(message, f::ECCData)) {
        data.eccRead = length == 0;
        return data;
    }
    const uint8_t* at = message.data() + vxrt::kHeaderSize + f::ECCData.offset;
    data.ecc.assign(at, at + length);
    return data;
}

// Unless the call-manager call is CTI-aware, a non-empty "user.whisper" of the CONNECT's ECC is emptied (the
// image rebuilt, written back into the message): the announcement is not played again at the agent.
void EmptyWhisper(std::span<uint8_t> message, ConnectCallData& data) {
    namespace f = vxrt::connect;
    ecc::ECCExpandedCallVariable whisper;
    // A result of 0 means the variable is configured. Its id, not its name, identifies it within
    // the image.
    if (data.ecc.empty() || ecc::ECCConfigManagement::GetVariableByName("user.whisper", whisper) != 0) return;
    ecc::ParseBindataBase parser;
    ecc::ScalarList scalars;
    ecc::ArrayList arrays;
    // An image that does not parse is left alone, in the message as well as in `data`.
    if (parser.ParseECCBindata(data.ecc.data(), static_cast<int32_t>(data.ecc.size()), scalars, arrays) != 0)
        return;
    bool emptied = false;
    for (ecc::ScalarListEntryStruct& scalar : scalars) {
        // The scalar is emptied but stays in the list given to the builder. One that is empty
        // already does not count, so an image without a whisper text is not rebuilt.
        if (scalar.ExpandedCallVariableID == whisper.ExpandedCallVariableID && !scalar.value.empty()) {
            scalar.value.clear();
            emptied = true;
        }
    }
    if (!emptied) return;
    std::vector<uint8_t> image(ecc::kMaxBindataSize);
    int32_t size = 0;
    ecc::BuildECCBindata(scalars, arrays, image.data(), size);
    // The copy in `data` has to change with the message, because ProcessVXRTConnectToIVR merges it
    // into the IVR call afterwards. Without this the call would still carry the old text.
    data.ecc.assign(image.begin(), image.begin() + size);
    if (!Fits(message, f::ECCData)) return;
    // Length and data are written as a pair, and the field is cleared in between, so that no bytes
    // of the old image remain behind a shorter new one.
    platform::StoreU32(message.data() + vxrt::kHeaderSize + f::ECCDataLen.offset,
                       static_cast<uint32_t>(size));
    uint8_t* at = message.data() + vxrt::kHeaderSize + f::ECCData.offset;
    std::memset(at, 0, f::ECCData.width);
    std::memcpy(at, data.ecc.data(), data.ecc.size());
}

const char* Yes(bool value) {
    return value ? "\"YES\"" : "\"NO\"";
}

}  // namespace

// Goes from the dialog id to the IVR call, from the call to its trunk, and from the trunk to the
// entry in the tables of the IVR's first call manager; other call managers are not searched. A
// missing entry is created, so null means that an earlier step failed or that the tables create
// nothing.
CallMatrix* FindCallMatrixByDialogID(IVRLinkContext& context, PeripheralBase& ivr, int32_t dialogID) {
    const int32_t pid = PIDOf(&ivr);
    PeripheralBase* callManager = context.links.FirstAgentPeripheral(ivr);
    if (context.links.AgentPeripheralsOf(ivr).empty()) {
        LNQTraceMessage("FindCallMatrixByDialogID(PID=%d): CallMatrixObj=0x%x NO Agent for ClientType:%d",
                        pid, 0u, ivr.GetClientType());
        return nullptr;
    }
    CallMatrices* matrices = MatricesOf(context, callManager);
    if (matrices == nullptr) {
        QVOTraceMessage(4, "Peripheral::FindCallMatrixByDialogID - AgentPeripheralList is empty on PID:%d!",
                        pid);
        return nullptr;
    }
    Call* call = FindCallByVRURouterDialogID(ivr, dialogID);
    if (call == nullptr) {
        LNQTraceMessage("FindCallMatrixByDialogID(PID=%d): Call not found for DID=%d", pid, dialogID);
        return nullptr;
    }
    const int32_t trunk = call->GetTrunkNumber();
    // The trunk number is the key that the IVR call and the entry have in common. Without it no
    // entry can be found, and AddCallMatrix would refuse to make one.
    if (trunk < 0) {
        LNQTraceMessage("FindCallMatrixByDialogID(PID=%d): NO Trunk for CID=%d DID=%d", pid, CallIDOf(call),
                        dialogID);
        return nullptr;
    }
    CallMatrix* matrix = matrices->FindCallMatrixByTrunk(trunk);
    if (matrix == nullptr) matrix = matrices->AddCallMatrix(trunk, Now());
    if (matrix == nullptr) {
        QVOTraceMessage(4, "Peripheral::FindCallMatrixByDialogID - CallMatrix is not found on PID:%d!", pid);
    }
    return matrix;
}

// Records the router's target on the call manager's side. A component that already belongs to this
// call is refreshed; one attached to the call but holding another call-manager call, or none, is
// destroyed and replaced; otherwise a new one is made. Null is returned for a missing call or
// another message type.
VRUComponent* ProcessVXRTConnectToWLK(IVRLinkContext& context, PeripheralBase& callManager, Call* call,
                                      std::span<const uint8_t> message) {
    const int32_t type = VXRTMessageType(message);
    if (call == nullptr || (type != vxrt::CONNECT && type != vxrt::VRU_CONNECT)) return nullptr;
    const bool vruConnect = type == vxrt::VRU_CONNECT;
    const char* name = vruConnect ? "ProcessVXRTVRUConnectToWLK" : "ProcessVXRTConnectToWLK";
    const ConnectData d = ReadConnect(message, vruConnect);
    const int32_t pid = PIDOf(&callManager);
    const int32_t cid = CallIDOf(call);
    QVOCtrlBlock& block = context.block;

    VRUComponent* component = VRUComponentOf(call);
    if (component != nullptr && component->m_WLKCall == call) {
        Fill(block, *component, d, call);
        component->SetRouterCallID(&block, d.rtrCID);
        component->m_DateOfCall = d.rtrDate;
        component->SetStatusBits(VRUComponent::kWaiting);
        // kFiled guards against filing the same component a second time.
        if ((component->GetStatus() & VRUComponent::kFiled) == 0) {
            LNQTraceMessage("Peripheral::%s -VRU Component NOT hashed. Hashing..", name);
            HashInVRUComponent(block, component, 0);
        } else {
            LNQTraceMessage("Peripheral::%s - VRU Component Hashed", name);
        }
    } else {
        if (component != nullptr) {
            if (component->m_WLKCall != nullptr) {
                LNQTraceMessage(
                    "%s(PID=%d): WLKCID=%d CallObj=0x%x DELETING VRUComponentObj=0x%x ANI=%s DN=%s "
                    "Label=%s TRPTID=%d",
                    name, pid, CallIDOf(component->m_WLKCall), Address(component->m_WLKCall),
                    Address(component), component->GetANI().c_str(), component->GetDN().c_str(),
                    component->GetLabel().c_str(), component->GetTRTargetID());
            } else {
                LNQTraceMessage("%s(PID=%d): DELETING VRUComponentObj=0x%x ANI=%s DN=%s Label=%s TRPTID=%d",
                                name, pid, Address(component), component->GetANI().c_str(),
                                component->GetDN().c_str(), component->GetLabel().c_str(),
                                component->GetTRTargetID());
            }
            // The old component is gone after this. SetVRUComponent below puts the new one in its
            // place on the call.
            Unlink(context, component);
        }
        component = new VRUComponent(&callManager, Now());
        component->SetRouterCallID(&block, d.rtrCID);
        component->m_DateOfCall = d.rtrDate;
        Fill(block, *component, d, call);
        component->SetWLKCall(&block, call);
        SetVRUComponent(call, component);
        // Filed last, when the key, label, numbers and call are in place. The last argument is 0
        // on this side and 1 where the IVR's side files a component.
        HashInVRUComponent(block, component, 0);
    }
    component->SetStatusBits(VRUComponent::kAtWLK);
    const std::string origANI = Text(call->GetOriginalANI());
    // An empty original ANI must not wipe out one that a refreshed component already has.
    if (!origANI.empty()) component->SetOrigANI(&block, origANI);
    component->SetStatusBits(VRUComponent::kWaiting);
    LNQTraceMessage(
        "Peripheral::%s(PID=%d): WLKCID=%d CallObj=0x%x VRUComponentObj=0x%x ANI=%s DN=%s Label=%s "
        "TRPTID=%d awaits treatment at the IVR",
        name, pid, cid, Address(call), Address(component), component->GetANI().c_str(),
        component->GetDN().c_str(), component->GetLabel().c_str(), component->GetTRTargetID());
    return component;
}

// Event 5 puts the call in queue, 6 takes it out for the points listed, and 3 ends its queueing.
// With matrices the state is kept in the entry's status bits, otherwise in those of the component;
// in both cases the report is made on the call manager's call. The result is 0 when no such link
// was found, and 1 otherwise.
int32_t ProcessVXRTVRUQueueEventToIVR(IVRLinkContext& context, PeripheralBase& ivr,
                                      std::span<uint8_t> message) {
    namespace f = vxrt::vru_queue_event;
    if (VXRTMessageType(message) != vxrt::VRU_QUEUE_EVENT || !Fits(message, f::Event)) return 0;
    const int32_t pid = PIDOf(&ivr);
    const int32_t did = ReadI32(message, vxrt::Int32("DID", 8));
    const int32_t event = ReadI32(message, f::Event);
    const int32_t callType = ReadI32(message, f::CallTypeID);
    // The IVR's codes: queued 1, dequeued 2.
    if (event == 5 || event == 6) {
        // The buffer is changed even if the handler gives up later, because the message goes on to
        // the IVR either way. `event` keeps the router's code, which the branches below test.
        platform::StoreU32(message.data() + vxrt::kHeaderSize + f::Event.offset, event == 5 ? 1u : 2u);
    }
    std::vector<int32_t> points;
    // The count is limited to what the array can hold, and the loop also stops at the end of a
    // short message: a count of 5 with room for 3 points gives 3.
    const int32_t numQueued = std::clamp<int32_t>(ReadI16(message, f::NumQueued), 0, f::kCapacity);
    for (int32_t i = 0; i < numQueued && Fits(message, f::QueuePoint, static_cast<uint16_t>(i)); ++i) {
        points.push_back(ReadI32(message, f::QueuePoint, static_cast<uint16_t>(i)));
    }

    if (context.matchingMethod == kMatchByCallMatrix) {
        CallMatrix* matrix = FindCallMatrixByDialogID(context, ivr, did);
        if (matrix == nullptr) {
            LNQTraceMessage("ProcessVXRTVRUQueueEventToIVR(IVRPID=%d) NO CallMatrix DID=%d", pid, did);
            return 0;
        }
        // Stored before the search for the call, since SetCall makes a waiting queue report from
        // the stored points.
        matrix->SetQueueObjects(points);
        // A queue report of a matrix without its call-manager call looks for it first.
        if (event == 5 || event == 6) LookForWLKCall(context, *matrix, ivr);
        if (event == 5) {
            matrix->m_Status |= CallMatrix::kInQueue;
            if (matrix->m_Call != nullptr) {
                // The matrix's CTI port names the queue device of the report.
                ReportQueueEvent(*matrix->m_Call, points, true,
                                 matrix->m_CTIPort.empty() ? nullptr : matrix->m_CTIPort.c_str());
            } else {
                // Made when the call-manager call is set on the matrix.
                matrix->m_Status |= CallMatrix::kQueueReportPending;
                LNQTraceMessage("ReportQueueEvent(PID=%d): CallMatrixObj=(0x%x) UNKNOWN WLKCALL",
                                PIDOf(matrix->m_Peripheral), Address(matrix));
            }
        } else if (event == 6 || event == 3) {
            // A queue report still waiting for its call is over as well: the call is no longer queued.
            matrix->m_Status &= ~(CallMatrix::kInQueue | CallMatrix::kQueueReportPending);
            // In this matching event 3 just clears the bits; a report that points were left is
            // made for event 6 alone.
            if (event == 6 && matrix->m_Call != nullptr) {
                ReportQueueEvent(*matrix->m_Call, points, false);
            } else if (event == 6) {
                LNQTraceMessage("ReportDeQueueEvent(PID=%d): CallMatrixObj=0x%x UNKNOWN WLKCALL",
                                PIDOf(matrix->m_Peripheral), Address(matrix));
            }
        }
        if (Call* ivrCall = FindCallByVRURouterDialogID(ivr, did)) {
            // The call type belongs to the IVR call. A message too short for the field leaves the
            // old type in place instead of setting it to -1.
            if (Fits(message, f::CallTypeID)) ivrCall->SetCallTypeID(callType);
        }
        return 1;
    }

    Call* call = FindCallByVRURouterDialogID(ivr, did);
    if (call == nullptr) {
        LNQTraceMessage("ProcessVXRTVRUQueueEventToIVR(IVRPID=%d): NO Call for DID=%d", pid, did);
        return 0;
    }
    if (Fits(message, f::CallTypeID)) call->SetCallTypeID(callType);
    VRUComponent* component = VRUComponentOf(call);
    if (component == nullptr) {
        LNQTraceMessage("ProcessVXRTVRUQueueEventToIVR(IVRPID=%d) NO MATCH for CID:%d", pid, CallIDOf(call));
        return 0;
    }
    // The IVR call merely leads to the component; queue state is reported on the call manager's
    // call, so without one there is nothing to report on.
    Call* wlkCall = component->m_WLKCall;
    if (wlkCall == nullptr) {
        LNQTraceMessage(
            "ProcessVXRTVRUQueueEventToIVR(IVRPID=%d): No WLK Call VRUComponentObj=0x%x PID=%d for "
            "IVRCID=%d",
            pid, Address(component), PIDOf(component->GetPeripheral()), CallIDOf(call));
        return 0;
    }
    constexpr uint32_t kQueued = VRUComponent::kQueuedAtVRU;
    constexpr uint32_t kQueueEnded = VRUComponent::kDequeuedAtVRU;
    if (event == 5) {
        component->SetStatusBits(kQueued);
        ReportQueueEvent(*wlkCall, points, true);
    } else if (event == 6) {
        ReportQueueEvent(*wlkCall, points, false);
        // The call can wait for several skill groups at once, so the bit goes when none is left
        // after the report. With 2 still queued it stays.
        if (wlkCall->GetNumQueuedSkillGroups() == 0) component->ClearStatusBits(kQueued);
    } else if (event == 3) {
        component->ClearStatusBits(kQueued);
        component->SetStatusBits(kQueueEnded);
        // Queueing has ended as a whole, so the report names no points. It is left out when the
        // call no longer counts as queued for a skill group.
        if (wlkCall->GetNumQueuedSkillGroups() > 0) ReportQueueEvent(*wlkCall, {}, false);
    }
    return 1;
}

// Completes the IVR's request with the correlation id of the call manager's call, written into the
// message itself. An id that the IVR supplied is kept. The result is 0 just when there is no
// matrix; a matrix without a call leaves the message unchanged and still gives 1.
int32_t ProcessVXRTRequestInstrFromIVR(IVRLinkContext& context, PeripheralBase& ivr,
                                       std::span<uint8_t> message) {
    namespace f = vxrt::request_instruction;
    const int32_t pid = PIDOf(&ivr);
    const int32_t did = ReadI32(message, vxrt::Int32("DID", 8));
    CallMatrix* matrix = FindCallMatrixByDialogID(context, ivr, did);
    if (matrix == nullptr) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTRequestInstrFromIVR - !ERROR! - FAILED to find a CallMatrix for "
            "Dialog:%d on PID:%d.\n",
            did, pid);
        return 0;
    }
    LookForWLKCall(context, *matrix, ivr);
    if (matrix->m_Call != nullptr && Fits(message, f::CorrID) && ReadText(message, f::CorrID).empty()) {
        const std::string correlation = Text(matrix->m_Call->GetCorrelationID());
        if (!correlation.empty()) {
            uint8_t* field = message.data() + vxrt::kHeaderSize + f::CorrID.offset;
            // Clearing the field and copying at most width - 1 bytes keeps the text
            // NUL-terminated, as in WriteText.
            std::memset(field, 0, f::CorrID.width);
            std::memcpy(field, correlation.data(),
                        std::min<size_t>(correlation.size(), f::CorrID.width - 1u));
        }
        LNQTraceMessage(
            "Peripheral::ProcessVXRTRequestInstrFromIVR - !INFORM! - on PID:%d. Setting CorrelationID:%s",
            pid, correlation.c_str());
        matrix->m_Call->SetEventSelector(0);
    } else {
        LNQTraceMessage("Peripheral::ProcessVXRTRequestInstrFromIVR - !WARNING! - on PID:%d. No WLK Call",
                        pid);
    }
    return 1;
}

// Leaves the message as it is; the work is folding the port entries and giving the IVR call its
// call type. Unlike ValidateCallKey it compares no key before folding, and an entry that has no
// call yet folds nothing.
int32_t ProcessVXRTRunScriptToIVR(IVRLinkContext& context, PeripheralBase& ivr,
                                  std::span<const uint8_t> message) {
    namespace f = vxrt::run_script;
    const int32_t pid = PIDOf(&ivr);
    const int32_t did = ReadI32(message, vxrt::Int32("DID", 8));
    LNQTraceMessage("Peripheral::ProcessVXRTRunScriptToIVR - !INFORM! - on PID:%d.", pid);
    CallMatrix* matrix = FindCallMatrixByDialogID(context, ivr, did);
    if (matrix == nullptr) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTRunScriptToIVR - !ERROR! - FAILED to find a CallMatrix for Dialog:%d "
            "on PID:%d",
            did, pid);
        return 0;
    }
    // The router call key of the dialogue is known now: the port entries of the call fold into the trunk's.
    if (CallMatrices* matrices = MatricesOf(context, matrix->m_Peripheral)) {
        matrices->CollapseIntoCallMatrix(*matrix, Now());
    }
    Call* ivrCall = FindCallByVRURouterDialogID(ivr, did);
    // Without the length test a short message would set the call type to -1.
    if (ivrCall != nullptr && Fits(message, f::CallTypeID)) {
        ivrCall->SetCallTypeID(ReadI32(message, f::CallTypeID));
    }
    return 1;
}

// Gives the IVR call the router call key of the message. With matrices the call is taken from the
// entry's trunk; otherwise it is found by the dialog id, and its component has to follow the new
// key as well.
int32_t ProcessVXRTVRUQueueServiceToIVR(IVRLinkContext& context, PeripheralBase& ivr,
                                        std::span<const uint8_t> message) {
    namespace f = vxrt::vru_queue_service;
    const int32_t pid = PIDOf(&ivr);
    const int32_t did = ReadI32(message, vxrt::Int32("DID", 8));
    // A message that does not reach this field is refused before anything is changed.
    if (!Fits(message, f::RCKSeqNo)) return 0;
    const int32_t date = ReadI32(message, f::RtrDate);
    const int32_t rtrCID = ReadI32(message, f::RtrCID);
    const int32_t sequence = ReadI32(message, f::RCKSeqNo);
    if (context.matchingMethod == kMatchByCallMatrix) {
        CallMatrix* matrix = FindCallMatrixByDialogID(context, ivr, did);
        if (matrix == nullptr) {
            LNQTraceMessage("ProcessVXRTVRUQueueServiceToIVR(IVRPID=%d): NO CallMatrix for DID=%d", pid, did);
            return 0;
        }
        if (Call* onTrunk = FindCallOnTrunk(ivr, matrix->m_TrunkNumber)) {
            onTrunk->SetRouterCallKey(RouterCallKey{date, rtrCID}, sequence);
        }
        // Finding the entry is enough for 1, even when no call is on the trunk at the moment.
        return 1;
    }
    Call* call = FindCallByVRURouterDialogID(ivr, did);
    if (call == nullptr) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTVRUQueueServiceToIVR - !ERROR! - FAILED to find a Call for Dialog:%d "
            "on PID:%d.",
            did, pid);
        return 0;
    }
    call->SetRouterCallKey(RouterCallKey{date, rtrCID}, sequence);
    if (VRUComponent* component = VRUComponentOf(call)) {
        const int32_t oldDate = component->m_DateOfCall;
        const int32_t oldCID = component->GetRouterCallID();
        LNQTraceMessage(
            "ProcessVXRTVRUQueueServiceToIVR(IVRPID=%d): Re-Hashin RCK VRUComponentObj=0x%x PID:%d from "
            "(%d,%d) to (%d,%d).",
            pid, Address(component), PIDOf(component->GetPeripheral()), oldDate, oldCID, date, rtrCID);
        // The component is filed by its key, so it has to leave the tables under the old key and
        // return under the new one. If a key went from (100,7) to (100,9) in place, a lookup by
        // the new key could miss it.
        const bool filed = (component->GetStatus() & VRUComponent::kFiled) != 0;
        if (filed) RemoveVRUComponent(context.block, component);
        if (oldDate != date || oldCID != rtrCID) {
            LNQTraceMessage(
                "ProcessVXRTVRUQueueServiceToIVR(IVRPID=%d): CHANGING RCK VRUComponentObj=0x%x PID:%d "
                "from (%d,%d) to (%d,%d).",
                pid, Address(component), PIDOf(component->GetPeripheral()), oldDate, oldCID, date, rtrCID);
            component->m_DateOfCall = date;
            component->SetRouterCallID(nullptr, rtrCID);
        }
        component->m_SequenceNumber = sequence;
        // A component that was not filed before takes the key and sequence number but stays out of
        // the tables.
        if (filed) {
            component->SetStatusBits(VRUComponent::kAtIVR);
            HashInVRUComponent(context.block, component, 1);
        }
    }
    return 1;
}

// The call leaves the port but the entry stays: port name, trunk, dialog id and status are kept,
// and just the call is let go. An unknown port or an entry without a call ends the work early.
void ProcessCallConnectionClearedAtCTIPort(IVRLinkContext& context, PeripheralBase& callManager,
                                           const std::string& port, PeripheralBase* ivr) {
    const int32_t pid = PIDOf(&callManager);
    CallMatrices* matrices = MatricesOf(context, &callManager);
    CallMatrix* matrix = matrices != nullptr ? matrices->FindCallMatrixByCTIPort(port) : nullptr;
    if (matrix == nullptr) {
        LNQTraceMessage("ProcessCallConnectionClearedAtCTIPort(PID=%d): CallMatrix NOT FOUND CTIPort=%s", pid,
                        port.c_str());
        return;
    }
    Call* call = matrix->m_Call;
    if (call == nullptr) return;
    // The IVR call on the matrix's trunk (of `ivr`, or of any IVR of the call manager) hands its context on.
    Call* onTrunk = ivr != nullptr ? FindCallOnTrunk(*ivr, matrix->m_TrunkNumber) : nullptr;
    if (ivr == nullptr) {
        // Without a given IVR the linked ones are asked in list order, and the first with a call
        // on that trunk is taken.
        for (PeripheralBase* linked : context.links.IVRPeripheralsOf(callManager)) {
            onTrunk = FindCallOnTrunk(*linked, matrix->m_TrunkNumber);
            if (onTrunk != nullptr) break;
        }
    }
    if (onTrunk != nullptr) TransferIVRContext(*call, *onTrunk);
    matrix->SetCall(nullptr);
    LNQTraceMessage(
        "ProcessCallConnectionClearedAtCTIPort(PID=%d) WLKCID=%d CallObj=0x%x CONN CLEARED CTIPort=%s "
        "CallMatrixObj=0x%x",
        pid, CallIDOf(call), Address(call), port.c_str(), Address(matrix));
}

// The trunk is free again, so its entry at each linked call manager is emptied for the next
// caller. The entry itself stays filed with its trunk number and port name.
void ProcessCallClearedOnTrunk(IVRLinkContext& context, PeripheralBase& ivr, int32_t trunkNumber) {
    const int32_t pid = PIDOf(&ivr);
    const auto callManagers = context.links.AgentPeripheralsOf(ivr);
    if (callManagers.empty()) {
        LNQTraceMessage("ProcessCallClearedOnTrunk(IVRPID=%d):  PERIPHERAL NOT CONFIGURED", pid);
        return;
    }
    for (PeripheralBase* callManager : callManagers) {
        CallMatrices* matrices = MatricesOf(context, callManager);
        CallMatrix* matrix = matrices != nullptr ? matrices->FindCallMatrixByTrunk(trunkNumber) : nullptr;
        if (matrix == nullptr) {
            LNQTraceMessage("ProcessCallClearedOnTrunk(IVRPID=%d): CALL NOT FOUND Trk#=%d PID=%d", pid,
                            trunkNumber, PIDOf(callManager));
            // A call manager without an entry for the trunk must not keep the others from being
            // cleaned up.
            continue;
        }
        // The context is handed over while the entry still holds the receiving call;
        // SetCall(nullptr) below gives up the reference.
        if (matrix->m_Call != nullptr) {
            if (Call* onTrunk = FindCallOnTrunk(ivr, trunkNumber)) {
                TransferIVRContext(*matrix->m_Call, *onTrunk);
            }
        } else {
            LNQTraceMessage(
                "ProcessCallClearedOnTrunk(IVRPID=%d): WLK Call NOT mapped to Trk#=%d CallMatrixObj=0x%x "
                "PID=%d",
                pid, trunkNumber, Address(matrix), PIDOf(callManager));
        }
        // The status at call end: the dialogue of the port is over.
        if (matrix->m_DialogID != -1) DeleteDialogID(context.block, matrix->m_DialogID);
        matrix->m_DialogID = -1;
        // Clearing kCollapsed lets ValidateCallKey work for the next dialogue on this trunk, which
        // it would otherwise skip. Clearing kQueueReportPending keeps an old queue report from
        // being made for the next call that SetCall receives.
        matrix->m_Status = 0;
        matrix->SetQueueObjects({});
        matrix->SetCall(nullptr);
    }
}

// Ties the call to the entry of the port and tells whether it is in queue. The entry is searched
// by port name, then as the single entry that already holds the call, and is created if both fail.
// False can also mean that no entry could be had. `event` affects nothing but the trace.
bool ProcessCallAtCTIPort(IVRLinkContext& context, PeripheralBase& callManager, Call* call,
                          const std::string& port, CTIPortEvent event) {
    const char* name = event == CTIPortEvent::kOffered    ? "ProcessCallArrivalAtWLK"
                       : event == CTIPortEvent::kAlerting ? "ProcessCallAlertingAtCTIPort"
                                                          : "ProcessCallEstablishedAtCTIPort";
    const int32_t pid = PIDOf(&callManager);
    const int32_t cid = CallIDOf(call);
    CallMatrices* matrices = MatricesOf(context, &callManager);
    CallMatrix* matrix = matrices != nullptr ? matrices->FindCallMatrixByCTIPort(port) : nullptr;
    if (matrix == nullptr && matrices != nullptr) {
        CallMatrices::MatrixList own;
        // A single entry of the call is the one to take the port name. With two or more it is open
        // which of them belongs to the port, so none is renamed and a new port entry is made;
        // CollapseIntoCallMatrix can fold them later.
        if (call != nullptr && matrices->FindCallMatricesByCall(call, own) == 1) {
            matrix = own.front();
            matrices->SetCTIPort(*matrix, port);
        } else {
            matrix = matrices->AddCallMatrix(port, Now());
        }
    }
    if (matrix == nullptr) {
        if (event == CTIPortEvent::kEstablished) {
            LNQTraceMessage("%s(PID=%d): !INFORM! Call Matrix Not Found CID:%d CallObj=0x%x ", name, pid, cid,
                            Address(call));
        } else {
            LNQTraceMessage("%s(PID=%d): !INFORM! Call Matrix Not Found for CID:%d CallObj=0x%x ", name, pid,
                            cid, Address(call));
        }
        return false;
    }
    // If the entry held another call, that one's reference is released here. A queue report
    // waiting at the entry goes out in the same step when `call` is not null.
    matrix->SetCall(call);
    LNQTraceMessage("%s(PID=%d): CID:%d CallObj=0x%x CTIPort:%s(0x%x) Call In Queue:%s", name, pid, cid,
                    Address(call), port.c_str(), Address(matrix), Yes(matrix->IsInQueue()));
    return matrix->IsInQueue();
}

// A single entry answers directly. Among several, an entry counts when it is collapsed and has
// both IVR side bits: the mask is 0x1 + 0x2 + 0x4 = 0x7, so a status of 0x15 is passed over, while
// 0x17 is taken and, having bit 0x10, gives true. Without such an entry the answer is false.
bool ProcessCallArrivalAtWLK(IVRLinkContext& context, PeripheralBase& callManager, Call* call) {
    CallMatrices* matrices = MatricesOf(context, &callManager);
    if (matrices == nullptr || call == nullptr) return false;
    CallMatrices::MatrixList own;
    const int32_t count = matrices->FindCallMatricesByCall(call, own);
    if (count == 1) return own.front()->IsInQueue();
    constexpr uint32_t kAllSides = CallMatrix::kCollapsed | CallMatrix::kIVRSide1 | CallMatrix::kIVRSide2;
    for (CallMatrix* matrix : own) {
        if ((matrix->m_Status & kAllSides) == kAllSides) {
            LNQTraceMessage(
                "ProcessCallArrivalAtWLK(PID=%d): CID:%d CallObj=0x%x CTIPort:%s(0x%x) Call In Queue:%s",
                PIDOf(&callManager), CallIDOf(call), Address(call), matrix->m_CTIPort.c_str(),
                Address(matrix), Yes(matrix->IsInQueue()));
            return matrix->IsInQueue();
        }
    }
    return false;
}

// Goes through all entries that hold the call, since each keeps a reference of its own that must
// be given up. The entries stay filed without a call. Where the call manager has no tables the
// list is empty, and the final report is still sent.
void ProcessCallClearedFinalWalk(IVRLinkContext& context, PeripheralBase& callManager, Call* call) {
    const int32_t pid = PIDOf(&callManager);
    if (call == nullptr) {
        LNQTraceMessage("ProcessCallClearedFinalWalk(PID=%d) !!WARNING!! No Call Found", pid);
        return;
    }
    CallMatrices* matrices = MatricesOf(context, &callManager);
    CallMatrices::MatrixList own;
    if (matrices != nullptr) matrices->FindCallMatricesByCall(call, own);
    for (CallMatrix* matrix : own) {
        // The IVR call on the matrix's trunk hands its context to the call first.
        for (PeripheralBase* linked : context.links.IVRPeripheralsOf(callManager)) {
            if (Call* onTrunk = FindCallOnTrunk(*linked, matrix->m_TrunkNumber)) {
                TransferIVRContext(*call, *onTrunk);
                // The first linked IVR with a call on the trunk supplies the context; the others
                // are not asked for this entry.
                break;
            }
        }
        LNQTraceMessage(
            "ProcessCallClearedFinalWalk(PID=%d) WLKCID=%d CallObj=0x%x CALL CLEARED CallMatrixObj=0x%x "
            "(CTIPort=%s Trk=%d)",
            pid, CallIDOf(call), Address(call), Address(matrix), matrix->m_CTIPort.c_str(),
            matrix->m_TrunkNumber);
        matrix->SetCall(nullptr);
    }
    // Either matching: the router hears that the call's dialogue ended, when it asked to.
    SendFinalCallEventReport(context, callManager, *call);
}

namespace {

// The default matching of a call arriving at an IVR port: its routing-client peripheral is where the caller
// came from (the VRU components), else the peripheral whose routing client serves its dialed number, ANI
// and trunk (the trunk's own peripheral when that differs), else the IVR's first call manager.
void ArrivalAtIVRByVRUComponent(IVRLinkContext& context, PeripheralBase& ivr, Call& call,
                                const std::string& ptid) {
    const int32_t pid = PIDOf(&ivr);
    const int32_t cid = call.GetCallID();
    const std::string dn = Text(call.GetDNIS());
    const std::string ani = Text(call.GetANI());
    const int32_t trunkNumber = call.GetTrunkNumber();
    // The weakest of the sources comes first. The trunk's owner and then the source found through
    // the components may replace it below.
    PeripheralBase* candidate =
        FindPeripheralRoutingClient(context.block, dn.c_str(), ani.c_str(), trunkNumber);
    if (Trunk* trunk = call.GetTrunk()) {
        PeripheralBase* owner = trunk->GetPeripheral();
        // A trunk owned by this IVR is passed over, because it does not tell which other
        // peripheral the caller came from.
        if (owner != nullptr && owner != candidate && owner != &ivr) {
            LNQTraceMessage(
                "ProcessCallArrivalAtIVR(PID=%d): IVRCID=%d CallObj=0x%x Trk=%d TrunkObj=0x%x TRKPID=%d BUT "
                "DN=%s "
                "ANI:%s MAPS to PID=%d",
                pid, cid, Address(&call), trunkNumber, Address(trunk), PIDOf(owner), dn.c_str(), ani.c_str(),
                PIDOf(candidate));
            candidate = owner;
        }
    }
    PeripheralBase* result = candidate;
    PeripheralBase* source =
        FindSourceofIVRCallForCall(context.block, &call, ptid.empty() ? nullptr : ptid.c_str());
    if (source == nullptr) {
        // A caller no call manager sent: the call is the CTI application's.
        call.SetCTIAware();
    } else {
        // The source wins over the candidate in any case; this test just decides whether the
        // disagreement is traced.
        if (source != candidate) {
            LNQTraceMessage(
                "ProcessCallArrivalAtIVR(PID=%d): IVRCID=%d CallObj=0x%x Trk=%d TrunkObj=0x%x TRKPID=%d BUT "
                "ORIGINAL CALL DN=%s ANI:%s ARRIVED in PID=%d",
                pid, cid, Address(&call), trunkNumber, Address(call.GetTrunk()), PIDOf(candidate), dn.c_str(),
                ani.c_str(), PIDOf(source));
        }
        result = source;
    }
    // Reached just when no source was found either, so the call has been marked CTI-aware above.
    if (result == nullptr) {
        result = context.links.FirstAgentPeripheral(ivr);
        LNQTraceMessage(
            "ProcessCallArrivalAtIVR(PID=%d): IVRCID=%d CallObj=0x%x NO RC CONFIGURED for DN=%s ANI:%s "
            "PID=%d",
            pid, cid, Address(&call), dn.c_str(), ani.c_str(), PIDOf(result));
    }
    // The cast gives null for a result that is not a Peripheral. ProcessVXRTConnectToIVR falls
    // back to the first call manager when the call has no such peripheral.
    call.SetRCPeripheral(dynamic_cast<Peripheral*>(result));
}

}  // namespace

// With matrices, an entry for the call's trunk is found or made at each linked call manager, and
// the search for the call manager's call starts right away. With the default matching the call is
// given its routing-client peripheral instead; `ptid` matters there alone.
void ProcessCallArrivalAtIVR(IVRLinkContext& context, PeripheralBase& ivr, Call* call,
                             const std::string& ptid) {
    const int32_t pid = PIDOf(&ivr);
    const int32_t cid = CallIDOf(call);
    const auto& callManagers = context.links.AgentPeripheralsOf(ivr);
    if (callManagers.empty()) {
        LNQTraceMessage("ProcessCallArrivalAtIVR(PID=%d): IVRCID=%d CallObj=0x%x NO WLK peripheral", pid, cid,
                        Address(call));
        return;
    }
    if (call == nullptr) return;
    if (context.matchingMethod != kMatchByCallMatrix) {
        ArrivalAtIVRByVRUComponent(context, ivr, *call, ptid);
        return;
    }
    const int32_t trunk = call->GetTrunkNumber();
    for (PeripheralBase* callManager : callManagers) {
        CallMatrices* matrices = MatricesOf(context, callManager);
        CallMatrix* matrix = matrices != nullptr ? matrices->FindCallMatrixByTrunk(trunk) : nullptr;
        // A negative trunk number also ends as null, since both the lookup and AddCallMatrix
        // refuse it; the loop then goes on to the next call manager.
        if (matrix == nullptr && matrices != nullptr) matrix = matrices->AddCallMatrix(trunk, Now());
        if (matrix == nullptr) {
            LNQTraceMessage(
                "ProcessCallArrivalAtIVR(PID=%d): !INFORM! Call Matrix not found!! IVRCID=%d CallObj=0x%x ",
                pid, cid, Address(call));
            continue;
        }
        LookForWLKCall(context, *matrix, ivr);
        if (matrix->m_Call != nullptr) matrix->m_Call->SetEventSelector(0);
        LNQTraceMessage("ProcessCallArrivalAtIVR(PID=%d): IVRCID=%d CallObj=0x%x Trk=%d CallMatrixObj=0x%x",
                        pid, cid, Address(call), trunk, Address(matrix));
    }
}

// Takes the target the router chose for the IVR's caller. With matrices the key is validated and
// an empty label filled in. With the default matching the target must be known to a call manager,
// and the component is filed to await the agent. A filled-in label or an emptied whisper is
// written into the message, which is sent after this returns.
int32_t ProcessVXRTConnectToIVR(IVRLinkContext& context, PeripheralBase& ivr, std::span<uint8_t> message) {
    namespace f = vxrt::connect;
    // The label is read and may be overwritten below, so a message that does not reach it is
    // refused.
    if (VXRTMessageType(message) != vxrt::CONNECT || !Fits(message, f::Label)) return 0;
    const int32_t pid = PIDOf(&ivr);
    const ConnectData d = ReadConnect(message, false);
    const RouterCallKey key{d.rtrDate, d.rtrCID};
    QVOCtrlBlock& block = context.block;
    std::string label = d.label;

    if (context.matchingMethod == kMatchByCallMatrix) {
        CallMatrix* matrix = FindCallMatrixByDialogID(context, ivr, d.did);
        if (matrix == nullptr) {
            LNQTraceMessage("ProcessVXRTConnectToIVR(IVRPID=%d): NO CallMatrix for DID=%d", pid, d.did);
            return 0;
        }
        ValidateCallKey(context, *matrix, ivr, key);
        // An empty label means that the target is given by the agent's id alone, so the extension
        // is written in its place. When the agent is unknown or has no instrument the label stays
        // empty, and the result is still 1.
        if (label.empty()) {
            Agent* agent = FindAgentOfCallManagers(context, ivr, d.agent);
            if (agent == nullptr) {
                QVOTraceMessage(1, "Peripheral::ProcessVXRTConnectToIVR - No agent found with STID:%d.",
                                d.agent);
                LNQTraceMessage("ProcessVXRTConnectToIVR(IVRPID=%d): No agent found with STID:%d.", pid,
                                d.agent);
            } else if (agent->GetInstrument() != nullptr) {
                WriteText(message, f::Label, agent->GetExtension());
                LNQTraceMessage(
                    "ProcessVXRTConnectToIVR(IVRPID=%d): SELECETED Ext=%s AGID=%s AGSTID=%d on PID:%d", pid,
                    agent->GetExtension().c_str(), agent->GetPeripheralNumber().c_str(), d.agent,
                    PIDOf(agent->GetPeripheral()));
            }
        }
        return 1;
    }

    // Default matching: only a target the call managers know is taken.
    Agent* agent = FindAgentOfCallManagers(context, ivr, d.agent);
    // Either a known agent or a label that is a dialed number of a simplified call manager is
    // enough. Leaving here keeps the components as they are.
    if (agent == nullptr && !DialedNumberOfCallManagers(context, ivr, label)) {
        LNQTraceMessage("ProcessVXRTConnectToIVR(IVRPID=%d): CONNECT message IGNORED target NOT CONFIGURED",
                        pid);
        return 0;
    }
    if (d.agent != -1) {
        // The agent is targeted anew: the callers waiting for it at the IVR are given up.
        VRUComponentArray waiting;
        // The matches are gathered in an array first, because Unlink takes components out of the
        // tables and destroys them.
        FindVRUComponentsByAgent(block, d.agent, waiting, VRUComponent::kAtIVR);
        for (VRUComponent* old : waiting) {
            LNQTraceMessage(
                "ProcessVXRTConnectToIVR(IVRPID=%d): Dropping VRUComponentObj=0x%x on PID=%d for AGSTID=%d "
                "ANI=%s "
                "DN=%s Label=%s",
                pid, Address(old), PIDOf(old->GetPeripheral()), d.agent, old->GetANI().c_str(),
                old->GetDN().c_str(), old->GetLabel().c_str());
            Unlink(context, old);
        }
    }
    // A label from the router takes precedence; the agent's extension fills in just for an empty
    // one. The local copy is updated too, since a new component is given its label from it.
    if (label.empty() && agent != nullptr && agent->GetInstrument() != nullptr) {
        label = agent->GetExtension();
        WriteText(message, f::Label, label);
        LNQTraceMessage("ProcessVXRTConnectToIVR(IVRPID=%d): Selected Ext=%s AGID=%s AGSTID=%d on PID:%d",
                        pid, label.c_str(), agent->GetPeripheralNumber().c_str(), d.agent,
                        PIDOf(agent->GetPeripheral()));
    }
    Call* call = FindCallByVRURouterDialogID(ivr, d.did);
    if (call == nullptr) {
        LNQTraceMessage("ProcessVXRTConnectToIVR(IVRPID=%d) NO CALL with DID=%d", pid, d.did);
        return 0;
    }
    // Read after the loop above on purpose of order: this call's own component may have been among
    // those dropped, and a pointer taken earlier would then be dead.
    VRUComponent* component = VRUComponentOf(call);
    if (component != nullptr) {
        // Out of the tables before key, agent or target change; HashInVRUComponent below files it
        // again under the new values.
        if ((component->GetStatus() & VRUComponent::kFiled) != 0) RemoveVRUComponent(block, component);
        if (component->m_DateOfCall != d.rtrDate || component->GetRouterCallID() != d.rtrCID) {
            LNQTraceMessage(
                "ProcessVXRTConnectToIVR(IVRPID=%d): CHANGING RCK VRUComponentObj=0x%x PID:%d from (%d,%d) "
                "to "
                "(%d,%d).",
                pid, Address(component), PIDOf(component->GetPeripheral()), component->m_DateOfCall,
                component->GetRouterCallID(), d.rtrDate, d.rtrCID);
            component->m_DateOfCall = d.rtrDate;
            component->SetRouterCallID(&block, d.rtrCID);
            component->m_SequenceNumber = d.sequence;
        }
        // An agent or target already recorded stands against the one in the message, and just -1
        // is filled in. With agent 5012 recorded, a CONNECT for 5020 leaves 5012, whereas the
        // router call key above does follow the message.
        if (component->GetAgentSkillTargetID() == -1) {
            LNQTraceMessage(
                "ProcessVXRTConnectToIVR(IVRPID=%d): Setting AgentSkillTargetID=%d in existing "
                "VRUComponentObj=0x%x "
                "PID=%d.",
                pid, d.agent, Address(component), PIDOf(component->GetPeripheral()));
            component->SetAgentSkillTargetID(&block, d.agent);
        }
        if (component->GetTRTargetID() == -1) {
            LNQTraceMessage(
                "ProcessVXRTConnectToIVR(IVRPID=%d): Setting TRPeripheralTargetID:%d in existing "
                "VRUComponentObj=0x%x PID=%d.",
                pid, d.trTarget, Address(component), PIDOf(component->GetPeripheral()));
            component->SetTRTargetID(&block, d.trTarget);
        }
    } else {
        // The peripheral chosen when the call arrived at the IVR owns the new component, and the
        // first call manager steps in where none was set.
        PeripheralBase* owner = call->GetRCPeripheral();
        if (owner == nullptr) owner = context.links.FirstAgentPeripheral(ivr);
        if (owner == nullptr) {
            LNQTraceMessage("ProcessVXRTConnectToIVR(IVRPID=%d): NO PID CONFIGURED for CONNECT DID=%d", pid,
                            d.did);
            return 0;
        }
        component = new VRUComponent(owner, Now());
        component->m_DateOfCall = d.rtrDate;
        component->SetRouterCallID(&block, d.rtrCID);
        // The copy carries the label as it now stands, which may be the agent's extension where
        // `d` still has an empty text.
        ConnectData own = d;
        own.label = label;
        Fill(block, *component, own, call);
        component->SetIVRCall(&block, call);
        SetVRUComponent(call, component);
    }
    component->SetStatusBits(VRUComponent::kWaiting | VRUComponent::kAtIVR);
    // Serves both ways here: the known component was taken out of the tables above, and the new
    // one has not been filed yet.
    HashInVRUComponent(block, component, 1);
    GetCallCtiNotices().SendCallDataUpdate(*call, 0, 1);
    // Without a call-manager call there is nobody to pass the data to, and the message's variables
    // and ECC are not read at all.
    if (Call* wlkCall = component->m_WLKCall) {
        ConnectCallData data = ReadConnectCallData(message);
        if (!data.eccRead) QVOTraceMessage(64, "ProcessVXRTConnectToIVR - GetECCBindata failed!");
        IVRConnectForm& form = GetIVRConnectForm();
        // Has to run before the data is used, since it changes the image in `data` as well as the
        // message.
        if (form.EmptiesWhisper() && !wlkCall->IsCTIAware()) EmptyWhisper(message, data);
        // The IVR call takes the router's variables and context; the call manager's call takes the IVR
        // call's data (variables, merged context, dialer data, original ANI) and its clients hear of it.
        call->SetPeripheralVariables(&data.variables, 2, 1);
        // An image that was absent or refused is empty, and the IVR call then keeps the context it
        // has.
        if (!data.ecc.empty()) call->MergeECCImage(data.ecc, "ProcessVXRTConnectToIVR");
        // The IVR call must have taken the router's data before this, because the call manager's
        // call takes it over from there. The notice follows last so that clients are told of the
        // final values.
        form.TakeIVRCallData(*wlkCall, *call);
        GetCallCtiNotices().SendCallDataUpdate(*wlkCall, 0, 1);
    }
    LNQTraceMessage(
        "ProcessVXRTConnectToIVR(IVRPID=%d): IVRCID=%d CallObj=0x%x VRUComponentObj=0x%x ANI=%s DN=%s "
        "Label=%s "
        "awaits agent treatment",
        pid, call->GetCallID(), Address(call), Address(component), component->GetANI().c_str(),
        component->GetDN().c_str(), component->GetLabel().c_str());
    return 1;
}
