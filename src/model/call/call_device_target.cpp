// A call that arrives at a device target takes over the router's data of its pre-routed call; the
// graceful-shutdown mark; the network (JVN) call data.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"

namespace {

// Moves data between a call and the records that describe its routing. TakeRouterData copies a
// pre-routed call's key, digits, variables and network fields into the call and passes the ECC to
// MergeECCImage, which combines it with the call's own through MergeImages. The network fields can
// also be written and read back as one block. The time methods turn seconds into the ticks the
// call counts in, 10,000,000 to a second, and the remaining methods keep small pieces of state
// such as the shutdown mark and the list of agent services.
constexpr uint64_t kTicksPerSecond = 10'000'000;

// The router's image merged into the call's: every variable of the router's image replaces the call's
// value of that variable, the others stay. False (nothing to store) when either image does not load or a
// variable does not fit.
bool MergeImages(const uint8_t* callImage, int32_t callSize, const std::vector<uint8_t>& routerImage,
                 std::vector<uint8_t>& merged) {
    ecc::ExpandedCallContext mine;
    ecc::ExpandedCallContext theirs;
    // The merge works on local objects and writes merged only at the end, so a failure at any step
    // leaves the call's image untouched.
    if (mine.SetECCBindata(callSize, callImage) != 0) return false;
    if (theirs.SetECCBindata(static_cast<int32_t>(routerImage.size()), routerImage.data()) != 0) return false;
    std::vector<ecc::IDValueStruct> variables;
    if (theirs.GetListByID(variables) != 0) return false;
    for (const ecc::IDValueStruct& variable : variables) {
        const int32_t result =
            variable.array != 0
                ? mine.SetArrayValue(variable.ExpandedCallVariableID, variable.index, variable.value)
                : mine.SetScalarValue(variable.ExpandedCallVariableID, variable.value);
        if (result != 0) return false;
    }
    int32_t size = 0;
    const uint8_t* image = nullptr;
    if (mine.GetECCBindata(size, image) != 0) return false;
    // Copied out because mine, which supplied the image, is gone after the return.
    merged.assign(image, image + size);
    return true;
}

}  // namespace

std::string Call::DestinationAgentExtensionText() const {
    // A null extension becomes an empty text, as a std::string cannot be built from null.
    const char* extension = GetDestinationAgentExtension();
    return extension != nullptr ? extension : "";
}

void Call::SetDeviceTargetCallType(int32_t type) {
    // Setting the same type again returns before the 0x40 flag, so here the flag is raised only by
    // a real change.
    if (m_PeripheralCallType == type) return;
    m_PeripheralCallType = type;
    m_CallContextFlags |= 0x40;
}

bool Call::MergeECCImage(const std::vector<uint8_t>& image, const char* caller) {
    const int32_t size = static_cast<int32_t>(image.size());
    std::vector<uint8_t> merged;
    // With no ECC of its own, the call takes the image as it is, without a merge.
    if (m_ExpandedCallContextDataSize <= 0) {
        if (SetECCBindata(size, image.data()) == 0) return true;
        LNQTraceMessage("Call(%d)::%s - the router's ECC image of %d bytes is refused", m_CallID, caller,
                        size);
        return false;
    }
    if (MergeImages(m_ExpandedCallContextData, m_ExpandedCallContextDataSize, image, merged)) {
        SetECCBindata(static_cast<int32_t>(merged.size()), merged.data());
        return true;
    }
    LNQTraceMessage(
        "Call(%d)::%s - the router's ECC image of %d bytes does not merge; the call keeps its own", m_CallID,
        caller, size);
    return false;
}

void Call::TakeRouterData(const PreCallRouterData& data) {
    m_RouteID = data.routeID;
    // The comparison must come before SetRouterCallKey, which sets the new key; 0x100 is raised
    // only when the key differs from the one held so far.
    if (!(m_RouterCallKey == data.key)) m_CallContextFlags |= 0x100;
    SetRouterCallKey(data.key, data.sequenceNumber);
    // The router's digits and number complete the call's; an empty one leaves the call's as it is.
    if (!data.callerEnteredDigits.empty()) SetCallerEnteredDigits(data.callerEnteredDigits.c_str());
    // Unlike the digits above and the number below, an empty dialed text is passed on too.
    SetDigitsDialed(data.dialedDigits.c_str(), 0);
    if (!data.ani.empty()) SetANI(data.ani.c_str());
    PeripheralVariables variables{};
    for (size_t i = 0; i < data.peripheralVariables.size(); ++i) {
        const std::string& text = data.peripheralVariables[i];
        // At most 40 bytes are copied and no terminator is written; a shorter text ends at the
        // zeros set above, so a text of 12 bytes is followed by zeros.
        std::memcpy(variables[i], text.data(), std::min<size_t>(text.size(), 40));
    }
    SetPeripheralVariables(&variables, 2, 1);
    // A refused ECC image does not stop the takeover: the network fields below are still copied.
    if (!data.expandedCallContext.empty()) MergeECCImage(data.expandedCallContext, "TakeRouterData");
    // These eleven assignments match SetNetworkCallData; a field added to one belongs in the other
    // and in GetNetworkCallData.
    m_JVN_PhysCtrlrID = data.physicalControllerID;
    m_JVN_RCID = data.routingClientID;
    m_JVN_RemotePhysCtrlrID = data.remotePhysicalControllerID;
    m_JVN_RemoteRCID = data.remoteRoutingClientID;
    m_JVN_DialogID = data.dialogID;
    m_JVN_RemoteDialogID = data.remoteDialogID;
    m_JVN_GrpDelKey = data.groupDeliveryKey;
    m_JVN_Data = data.data;
    m_JVN_RouterPrivateData = data.routerPrivateData;
    m_JVN_CCID = data.ccid;
    m_JVN_CalledPartyNumber = data.calledPartyNumber;
}

void Call::MoveStartTimeBack(int32_t seconds) {
    if (seconds <= 0 || m_CallInitTime == 0) return;
    const uint64_t ticks = static_cast<uint64_t>(seconds) * kTicksPerSecond;
    // The ticks are unsigned, so a plain subtraction could wrap: a start at 50,000,000 moved back
    // 8 seconds, or 80,000,000 ticks, becomes 0. Later moves then leave it at 0.
    m_CallInitTime = m_CallInitTime > ticks ? m_CallInitTime - ticks : 0;
}

void Call::AssignTargetAfterConnection(int32_t routeID, int32_t servicePeripheralNumber,
                                       int32_t networkQueueTime) {
    // Without a peripheral no route is looked up, and the assignment still runs with a null route.
    StdObjectBase* route =
        m_Peripheral != nullptr ? GetCallStatistics().FindRoute(*m_Peripheral, routeID) : nullptr;
    AssignTargetAfterCallConnected(route, servicePeripheralNumber, networkQueueTime);
}

void Call::AddToQueueTime(int32_t seconds) {
    // Negative seconds are dropped, as the unsigned cast would turn them into a huge time.
    if (seconds > 0) m_QueueTime += static_cast<uint64_t>(seconds) * kTicksPerSecond;
}

void Call::SetPreCallTarget(int32_t networkTargetID, int32_t callTypeID, int32_t invokeID) {
    m_NetworkTargetID = networkTargetID;
    m_CallTypeID = callTypeID;
    m_PreCallInvokeId = invokeID;
}

void Call::SetMarkedForGracefulShutdown() {
    m_Status2 = static_cast<int32_t>(static_cast<uint32_t>(m_Status2) | kMarkedForGracefulShutdown);
    if (call_env::TraceCallStatus())
        LNQTraceMessage("Call status SetMarkedForGracefulShutdown, Callid %d(%p).", m_CallID,
                        static_cast<const void*>(this));
}

void Call::ClearMarkedForGracefulShutdown() {
    // Clears just this mark; the other bits of m_Status2 stay.
    m_Status2 = static_cast<int32_t>(static_cast<uint32_t>(m_Status2) & ~kMarkedForGracefulShutdown);
    if (call_env::TraceCallStatus())
        LNQTraceMessage("Call status ClearMarkedForGracefulShutdown, Callid %d(%p).", m_CallID,
                        static_cast<const void*>(this));
}

void Call::AddAgentService(int32_t service) {
    // A negative Find result means the service is not listed yet, so one already there is not
    // added again.
    if (m_AgentServices.Find(service) < 0) m_AgentServices.Add(service);
}

std::vector<int32_t> Call::GetAgentServices() const {
    std::vector<int32_t> services;
    services.reserve(static_cast<size_t>(m_AgentServices.GetSize()));
    for (int32_t i = 0; i < m_AgentServices.GetSize(); ++i) services.push_back(m_AgentServices.GetAt(i));
    return services;
}

uint32_t Call::GetJVNOtherCCID() const {
    return platform::LoadU32(m_JVN_OtherCCID.data());
}

void Call::SetNetworkCallData(const NetworkCallData& data) {
    m_JVN_PhysCtrlrID = data.physicalControllerID;
    m_JVN_RCID = data.routingClientID;
    m_JVN_RemotePhysCtrlrID = data.remotePhysicalControllerID;
    m_JVN_RemoteRCID = data.remoteRoutingClientID;
    m_JVN_DialogID = data.dialogID;
    m_JVN_RemoteDialogID = data.remoteDialogID;
    m_JVN_GrpDelKey = data.groupDeliveryKey;
    m_JVN_Data = data.data;
    m_JVN_RouterPrivateData = data.routerPrivateData;
    m_JVN_CCID = data.ccid;
    m_JVN_CalledPartyNumber = data.calledPartyNumber;
}

Call::NetworkCallData Call::GetNetworkCallData() const {
    NetworkCallData data;
    data.physicalControllerID = m_JVN_PhysCtrlrID;
    data.routingClientID = m_JVN_RCID;
    data.remotePhysicalControllerID = m_JVN_RemotePhysCtrlrID;
    data.remoteRoutingClientID = m_JVN_RemoteRCID;
    data.dialogID = m_JVN_DialogID;
    data.remoteDialogID = m_JVN_RemoteDialogID;
    data.groupDeliveryKey = m_JVN_GrpDelKey;
    data.data = m_JVN_Data;
    data.routerPrivateData = m_JVN_RouterPrivateData;
    data.ccid = m_JVN_CCID;
    data.calledPartyNumber = m_JVN_CalledPartyNumber;
    return data;
}
