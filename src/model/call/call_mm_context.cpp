// The call context a peripheral hands to the other QTF side in maintenance mode: an associate-data request
// carrying the call's connection, agent, devices and call data.
#include <algorithm>
#include <cstdio>

#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call.h"

namespace {

// A connection that can carry the context: it has a call id and a device id and is neither blind nor
// dropped.
bool CarriesContext(const CallConnection& connection) {
    return connection.GetCallID() != -1 && connection.GetDeviceID()[0] != '\0' &&
           !IsBlindConnection(connection) && !IsDroppedConnection(connection);
}

bool HasText(const char* text) {
    return text != nullptr && text[0] != '\0';
}

}  // namespace

bool Call::CreateAssociateDataRequestForMM(TPCSTAAssociateDataMsg& request) const {
    const CallConnection* connection = nullptr;
    if (CarriesContext(m_DestConnection)) {
        connection = &m_DestConnection;
    } else if (CarriesContext(m_SourceConnection)) {
        connection = &m_SourceConnection;
    } else {
        LNQTraceMessage(
            "Call::CreateAssociateDataRequestForMM - CallID %ld (0x%p), invalid source and destination "
            "connections",
            static_cast<long>(m_CallID), static_cast<const void*>(this));
        return false;
    }
    request.SetConnectionID(TPCSTAAssociateDataMsg::kExistingCall, connection->GetCallID(),
                            connection->GetDeviceID(), connection->GetDeviceIDType());
    // The mark that says the request carries a maintenance-mode call context.
    request.SetInt(TPCSTAAssociateDataMsg::kUnnamedInt16, 1);
    PeripheralVariables variables = {};
    for (int32_t i = 0; i < 10; ++i) {
        if (const char* value = m_PeripheralVar[i])
            std::snprintf(variables[i], sizeof variables[i], "%s", value);
    }
    request.SetCallVariables(reinterpret_cast<const uint8_t*>(&variables[0][0]));
    request.SetText(TPCSTAAssociateDataMsg::kWrapupData, m_WrapupData);
    const char* agentID = HasText(m_DestConnection.GetAgentID()) ? m_DestConnection.GetAgentID()
                                                                 : m_SourceConnection.GetAgentID();
    request.SetText(TPCSTAAssociateDataMsg::kAGID, agentID);
    request.SetText(TPCSTAAssociateDataMsg::kCED, m_CallerEnteredDigits);
    request.SetText(TPCSTAAssociateDataMsg::kANI, m_ANI);
    request.SetText(TPCSTAAssociateDataMsg::kUUIData, m_UserToUser);
    if (m_ExpandedCallContextData != nullptr && m_ExpandedCallContextDataSize > 0)
        request.SetECC(std::min(m_ExpandedCallContextDataSize, 2000), m_ExpandedCallContextData);
    // The source and destination devices, 15 characters each.
    request.SetText(TPCSTAAssociateDataMsg::kUnnamedText, m_SourceConnection.GetDeviceID());
    request.SetText(TPCSTAAssociateDataMsg::kUnnamedTextb, m_DestConnection.GetDeviceID());
    return true;
}
