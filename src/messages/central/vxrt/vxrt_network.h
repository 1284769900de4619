// VXRT network call-control messages: the requests QVO sends the router for network calls (alternate,
// reconnect, consultative transfer, conference), the router's confirmations, the network's call events,
// and the confirmations of blind and consultative transfers (these two carry expanded call context).
// None is a dialogue message; they name calls by call-id sets. Field offsets are body offsets.
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

namespace blind_transfer_conf {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 472);
}
namespace consult_conf {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 464);
}

VXRT_CLASS(BlindTransferConf, ContextMSG, BLIND_TRANSFER_CONF);
VXRT_CLASS(TransferEvent, PlainMSG, TRANSFER_EVENT);
VXRT_CLASS(CallFailedEvent, PlainMSG, CALL_FAILED_EVENT_IND);
VXRT_CLASS(ConsultTransferConf, ContextMSG, CONSULT_CONF);
VXRT_CLASS(CallHeldEvent, PlainMSG, CALL_HELD_EVENT_IND);
VXRT_CLASS(CallOriginatedEvent, PlainMSG, CALL_ORIGINATED_EVENT_IND);
VXRT_CLASS(CallEstablishedEvent, PlainMSG, CALL_ESTABLISHED_EVENT_IND);
VXRT_CLASS(AlternateCallReq, PlainMSG, ALTERNATE_CALL_REQ_IND);
VXRT_CLASS(AlternateCallConf, PlainMSG, ALTERNATE_CALL_CONF_IND);
VXRT_CLASS(CallRetrievedEvent, PlainMSG, RETRIEVED_EVENT);
VXRT_CLASS(ReconnectCallReq, PlainMSG, RECONNECT_CALL_REQ_IND);
VXRT_CLASS(ReconnectCallConf, PlainMSG, RECONNECT_CALL_CONF_IND);
VXRT_CLASS(CallConnectionClearedEvent, PlainMSG, CONNECTION_CLEARED_EVENT);
VXRT_CLASS(ConsultativeTransferReq, PlainMSG, CONSULT_TRANSFER_REQ);
VXRT_CLASS(ConsultativeTransferConf, PlainMSG, CONSULT_TRANSFER_CONF);
VXRT_CLASS(ConferenceCallReq, PlainMSG, CONFERENCE_CALL_REQ_IND);
VXRT_CLASS(ConferenceCallConf, PlainMSG, CONFERENCE_CALL_CONF_IND);
VXRT_CLASS(CallConferencedEvent, PlainMSG, CONFERENCED_EVENT);
VXRT_CLASS(DropConnectionConf, PlainMSG, DROP_CONNECTION_CONF);

}  // namespace vxrt
