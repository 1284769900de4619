#include "events/third_party/tp_invocations.h"

#include <cstring>

#include "events/third_party/tp_request_seams.h"

QVO_SEAM_DEFINE(TPInvocationMap)
QVO_SEAM_DEFINE(TPRouteRequests)
QVO_SEAM_DEFINE(TPDigitDelay)
QVO_SEAM_DEFINE(CtiAgentStateAnswer)

void TPInvocation::SetCSTAEvent(const CSTAImage& image, const uint8_t* area2) {
    std::memcpy(m_CSTAEvent.bytes, image.bytes, kCSTAImageArea2);
    if (area2 != nullptr) std::memcpy(m_CSTAEvent.Area2(), area2, kPrivateArea2Size);
}

void TPInvocation::SetOriginator(Peripheral* peripheral, int32_t ctiInvokeID, int32_t clientInvokeID,
                                 int32_t qvoInvokeID, TPInvokeSource source,
                                 const std::string& uniqueInstanceID) {
    m_Peripheral = peripheral;
    m_CTIInvokeID = ctiInvokeID;
    m_ClientInvokeID = clientInvokeID;
    m_QVOInvokeID = qvoInvokeID;
    m_InvokeSource = source;
    m_UniqueInstanceID = uniqueInstanceID;
}

void TPInvocation::SetCampaignData(int32_t campaignID, int32_t queryRuleID, const char* phone,
                                   const char* account) {
    m_CampaignID = campaignID;
    m_QueryRuleID = queryRuleID;
    m_CustomerPhoneNumber = phone != nullptr ? phone : "";
    m_CustomerAccountNumber = account != nullptr ? account : "";
}
