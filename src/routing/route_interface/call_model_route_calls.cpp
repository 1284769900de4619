/*
 * Lets the route interface read and change the calls of a peripheral's call model. The methods
 * that take a call accept null: getters then return an empty value, or -1 for the call id, and
 * setters do nothing, so the result of FindCall can be passed on unchecked. Texts and ECC bytes
 * are handed out as copies, which stay valid when the call changes.
 */
#include "routing/route_interface/call_model_route_calls.h"

#include <algorithm>
#include <cstring>

#include "model/call/call.h"
#include "model/call/data/call_status.h"
#include "model/peripheral/peripheral.h"

namespace {

// Building a std::string from a null pointer is undefined, so a null text becomes an empty one.
std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// Variables a CTI application sets on the call.
constexpr int32_t kVariablesFromCTI = 3;

}  // namespace

int32_t CallModelRouteCalls::GetCallID(const Call* call) {
    return call != nullptr ? call->GetCallID() : -1;
}

// An entry that is not a Call gives null, the same as an unknown id.
Call* CallModelRouteCalls::FindCall(int32_t callID) {
    return dynamic_cast<Call*>(m_Peripheral.Calls().FindCall(callID));
}

std::string CallModelRouteCalls::GetDNIS(const Call* call) {
    return call != nullptr ? Text(call->GetDNIS()) : "";
}

std::string CallModelRouteCalls::GetANI(const Call* call) {
    return call != nullptr ? Text(call->GetANI()) : "";
}

std::string CallModelRouteCalls::GetCED(const Call* call) {
    return call != nullptr ? Text(call->GetCallerEnteredDigits()) : "";
}

std::string CallModelRouteCalls::GetCurrentRoute(const Call* call) {
    return call != nullptr ? Text(call->GetCurrentRoute()) : "";
}

void CallModelRouteCalls::SetCurrentRoute(Call* call, const std::string& route) {
    if (call != nullptr) call->SetCurrentRoute(route.c_str());
}

HBFOConnection CallModelRouteCalls::GetSourceConnection(const Call* call) {
    if (call == nullptr) return {};
    const CallConnection& source = call->GetSourceConnection();
    return {source.GetCallID(), source.GetDeviceID(), static_cast<int16_t>(source.GetDeviceIDType())};
}

std::array<std::string, 10> CallModelRouteCalls::GetPeripheralVariables(const Call* call) {
    std::array<std::string, 10> variables;
    if (call == nullptr) return variables;
    for (int32_t i = 0; i < 10; ++i) variables[i] = Text(call->GetPeripheralVariable(i));
    return variables;
}

void CallModelRouteCalls::SetPeripheralVariables(Call* call, const std::array<std::string, 10>& variables) {
    if (call == nullptr) return;
    // Zeroed first, and each copy stops one byte short of its slot, so every slot ends in a NUL:
    // 50 characters are cut to 40 in a 41-byte slot.
    Call::PeripheralVariables fixed{};
    for (size_t i = 0; i < variables.size(); ++i)
        std::memcpy(fixed[i], variables[i].data(),
                    std::min<size_t>(variables[i].size(), sizeof fixed[i] - 1));
    // An empty variable of the application leaves the call's value.
    call->SetPeripheralVariables(&fixed, kVariablesFromCTI, 1);
}

std::vector<uint8_t> CallModelRouteCalls::GetECC(const Call* call) {
    // The size is signed, so a negative one must be refused along with 0 before it is used to form
    // the end of the range.
    if (call == nullptr || call->GetECCDataSize() <= 0 || call->GetECCData() == nullptr) return {};
    return {call->GetECCData(), call->GetECCData() + call->GetECCDataSize()};
}

void CallModelRouteCalls::MergeECC(Call* call, const std::vector<uint8_t>& ecc) {
    // An empty image means there is nothing to merge, and the call's own ECC stays.
    if (call != nullptr && !ecc.empty()) call->MergeECCImage(ecc, "ProcessHBFORouteSelectEvent");
}

void CallModelRouteCalls::EnableRequery(Call* call) {
    if (call != nullptr) call->SetRequeryEnabled();
}

void CallModelRouteCalls::SetEnterpriseQueueTime(Call* call, int32_t seconds) {
    if (call != nullptr) call->SetEnterpriseQTime(seconds);
}

void CallModelRouteCalls::SendCallDataUpdate(Call* call) {
    if (call != nullptr) call->SendCTICallDataUpdateEvent(0, 1);
}

// The routing client id is passed twice, once cut to 16 bits and once in full: an id of 12 ends up
// in both rcid and grp, and a cross-reference id of 78 in data. A null call returns the set as
// constructed.
CallIdSet CallModelRouteCalls::GetKQCallID(const Call* call, int32_t physicalControllerID,
                                           int32_t routingClientID, int32_t crossReferenceID) {
    CallIdSet set;
    if (call != nullptr)
        call->FillVXRTDialogData(&set, static_cast<int16_t>(physicalControllerID),
                                 static_cast<int16_t>(routingClientID), routingClientID, crossReferenceID, 0,
                                 nullptr);
    return set;
}
