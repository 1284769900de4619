/*
 * Presents the controller's pre-routed calls in the form the peripheral's pending lists work with.
 * A static map from call address to adapter joins the two: Of adds an entry on first use, Find
 * only looks, and ReleaseToPool removes the entry before it gives up the call and deletes the
 * adapter. No lock guards the map.
 */
#include "model/peripheral/device_target/pre_call_adapter.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "controller/global_information.h"
#include "controller/pre_routed/pre_routed_call_pool.h"

namespace {

// Keyed by address, so an entry left behind would hand a later call at the same address the old
// adapter.
std::map<const QVOPreRoutedCall*, PreCallAdapter*>& Adapters() {
    static std::map<const QVOPreRoutedCall*, PreCallAdapter*> adapters;
    return adapters;
}

// Building a std::string from a null pointer is undefined, so a missing text becomes an empty one.
std::string TextOf(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

PreCallAdapter& PreCallAdapter::Of(QVOPreRoutedCall& call) {
    // The index operator files a null pointer for a new call, and the reference lets the next line
    // fill that same slot.
    PreCallAdapter*& adapter = Adapters()[&call];
    if (adapter == nullptr) adapter = new PreCallAdapter(call);
    return *adapter;
}

PreCallAdapter* PreCallAdapter::Find(const QVOPreRoutedCall& call) {
    // Uses find because the index operator would add a null entry, which Count would include.
    auto found = Adapters().find(&call);
    return found != Adapters().end() ? found->second : nullptr;
}

int32_t PreCallAdapter::Count() {
    return static_cast<int32_t>(Adapters().size());
}

// Refills one member on each call, so an earlier returned reference shows the new values too.
const ConnectionKey& PreCallAdapter::GetSourceConnectionKey() const {
    const ConnectionID& connection = m_Call.GetCallSourceConnection();
    m_SourceKey.callID = connection.callID;
    // The length is capped at the array size, so a device ID that fills the array without a
    // terminator is not read past its end.
    m_SourceKey.deviceID.assign(connection.deviceID,
                                strnlen(connection.deviceID, sizeof connection.deviceID));
    m_SourceKey.deviceIDType = connection.deviceIDType;
    return m_SourceKey;
}

void PreCallAdapter::SetPendingRNADTAbortInd(bool on) {
    if (on) {
        m_Call.SetPendingRNADTAbortInd();
    } else {
        m_Call.ClearPendingRNADTAbortInd();
    }
}

PreCallRouterData PreCallAdapter::GetRouterData() const {
    PreCallRouterData data;
    data.routeID = m_Call.GetRouteID();
    data.key = static_cast<const PreRoutedCall&>(m_Call).GetRouterCallKey();
    data.sequenceNumber = m_Call.GetRouterCallKeySequenceNumber();
    data.xrefID = m_Call.GetRoutingCrossRefID();
    data.networkTargetID = m_Call.GetPeripheralTargetID();
    data.ani = TextOf(m_Call.GetANI());
    data.dialedDigits = TextOf(m_Call.GetDialedNumber());
    data.callerEnteredDigits = TextOf(m_Call.GetCED());
    for (int32_t i = 0; i < kNumPeripheralVariables; ++i)
        data.peripheralVariables[static_cast<size_t>(i)] = TextOf(m_Call.GetPeripheralVariable(i));
    const int32_t size = m_Call.GetExpandedCallContextDataSize();
    const uint8_t* ecc = m_Call.GetExpandedCallContextData();
    // Without a positive size and a buffer the context stays empty.
    if (size > 0 && ecc != nullptr) data.expandedCallContext.assign(ecc, ecc + size);
    data.networkQueueTime = m_Call.GetDelayQTime();
    data.serviceSkillTargetID = m_Call.GetServiceSkillTargetID();
    data.callTypeID = m_Call.GetCallTypeID();
    data.invokeID = m_Call.GetInvokeID();
    const QVOPreRoutedCall::NetworkIDs ids = m_Call.GetNetworkIDs();
    data.physicalControllerID = ids.physicalControllerID;
    data.routingClientID = ids.routingClientID;
    data.remotePhysicalControllerID = ids.remotePhysicalControllerID;
    data.remoteRoutingClientID = ids.remoteRoutingClientID;
    data.dialogID = ids.dialogID;
    data.remoteDialogID = ids.remoteDialogID;
    data.groupDeliveryKey = ids.groupDeliveryKey;
    data.data = ids.data;
    data.routerPrivateData = ids.routerPrivateData;
    std::copy(std::begin(ids.ccid), std::end(ids.ccid), data.ccid.begin());
    data.calledPartyNumber = TextOf(m_Call.GetJVNCalledPartyNumber());
    return data;
}

// Ends the adapter, so the caller must not use it afterwards. The map entry goes first, while the
// address still belongs to this call.
void PreCallAdapter::ReleaseToPool() {
    // The adapter must not be filed any more: the peripheral unlinks it before it releases the call.
    Adapters().erase(&m_Call);
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    QVOPreRoutedCallPool* pool = block != nullptr ? GetPreRoutedCallPool(*block) : nullptr;
    if (pool != nullptr) {
        pool->ReleasePreRoutedCall(&m_Call);
    } else {
        DestroyObject(&m_Call);
    }
    delete this;
}
