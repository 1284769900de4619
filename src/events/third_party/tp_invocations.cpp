#include "events/third_party/tp_invocations.h"

#include <cstring>

#include "events/third_party/tp_request_seams.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"

QVO_SEAM_DEFINE(TPInvocationMap)
QVO_SEAM_DEFINE(TPRouteRequests)
QVO_SEAM_DEFINE(TPDigitDelay)
QVO_SEAM_DEFINE(CtiAgentStateAnswer)

namespace {

constexpr uint16_t kCSTARequestClass = 8;

}  // namespace

void TPInvocation::SetCSTAEvent(const CSTAImage& image, const uint8_t* area2) {
    std::memcpy(m_CSTAEvent.bytes, image.bytes, kCSTAImageArea2);
    if (area2 != nullptr) std::memcpy(m_CSTAEvent.Area2(), area2, kPrivateArea2Size);
    // The agent's password of a set-agent-state request went to the QTF; the stored copy, which dumps,
    // state files and the partner side see as raw bytes, keeps none (nothing reads it back: the answer
    // takes the agent mode and the agent id).
    if (m_CSTAEvent.EventClass() == kCSTARequestClass &&
        m_CSTAEvent.EventType() == TPCSTASetAgentStateMsg::kSpec.eventType) {
        const ReqFieldSpec& password =
            TPCSTASetAgentStateMsg::kSpec.fields[TPCSTASetAgentStateMsg::kPassword];
        std::memset(m_CSTAEvent.Fixed() + password.offset, 0, password.width);
    }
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
