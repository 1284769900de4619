// VXRT network call-control messages: the requests QVO sends the router for network calls (alternate,
// reconnect, consultative transfer, conference), the router's confirmations, the network's call events,
// and the confirmations of blind and consultative transfers (these two carry expanded call context).
// None is a dialogue message; they name calls by call-id sets. Field offsets are body offsets. The
// bodies of ACTIVE_PATH_IND, NET_EVENT_REPORT, DROP_CONNECTION_REQ and CALL_TYPE_CHANGE are described
// for the wire codec only: they have no message class.
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

// ALTERNATE_CALL_REQ_IND, CONSULT_TRANSFER_REQ, CONFERENCE_CALL_REQ_IND.
namespace network_request {
inline constexpr VXRTField JVNActiveCallID = CallIDs("JVNActiveCallID", 8);
inline constexpr VXRTField JVNHeldCallID = CallIDs("JVNHeldCallID", 44);
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 80);
inline constexpr VXRTField OperationFlags = Int16("OperationFlags", 116);
}  // namespace network_request

// RECONNECT_CALL_REQ_IND names the held call's network identifier first.
namespace reconnect_request {
inline constexpr VXRTField JVNHeldCallID = CallIDs("JVNHeldCallID", 8);
inline constexpr VXRTField JVNActiveCallID = CallIDs("JVNActiveCallID", 44);
inline constexpr VXRTField KQCallID = network_request::KQCallID;
inline constexpr VXRTField OperationFlags = network_request::OperationFlags;
}  // namespace reconnect_request

// ALTERNATE_CALL_CONF_IND, RECONNECT_CALL_CONF_IND, CONSULT_TRANSFER_CONF, CONFERENCE_CALL_CONF_IND,
// DROP_CONNECTION_CONF.
namespace network_conf {
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 8);
inline constexpr VXRTField ErrorCode = Int32("ErrorCode", 44);
inline constexpr VXRTField CooperationCode = Int32("CooperationCode", 48);
}  // namespace network_conf

// CALL_HELD_EVENT_IND, CALL_ORIGINATED_EVENT_IND, CALL_ESTABLISHED_EVENT_IND; RETRIEVED_EVENT,
// CONNECTION_CLEARED_EVENT and CONFERENCED_EVENT add EventCause.
namespace network_event {
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 8);
inline constexpr VXRTField JVNCallID = CallIDs("JVNCallID", 44);
inline constexpr VXRTField EventCause = Int32("EventCause", 80);
}  // namespace network_event

namespace transfer_event {
inline constexpr VXRTField KQActiveCallID = CallIDs("KQActiveCallID", 8);
inline constexpr VXRTField KQHeldCallID = CallIDs("KQHeldCallID", 44);
inline constexpr VXRTField JVNResultCallID = CallIDs("JVNResultCallID", 80);
inline constexpr VXRTField ConnState = Int32("ConnState", 116);
inline constexpr VXRTField Cause = Int32("Cause", 120);
}  // namespace transfer_event

namespace call_failed_event {
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 8);
inline constexpr VXRTField ConnState = Int32("ConnState", 44);
inline constexpr VXRTField Cause = Int32("Cause", 48);
}  // namespace call_failed_event

namespace blind_transfer_conf {
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 8);
inline constexpr VXRTField RtrDate = Int32("RtrDate", 44);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 48);
inline constexpr VXRTField TRTargetID = Int32("TRTargetID", 52);
inline constexpr VXRTField ErrorCode = Int32("ErrorCode", 56);
inline constexpr VXRTField CooperationCode = Int16("CooperationCode", 60);
inline constexpr VXRTField PV = Text("PV", 62, 41, 10);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 472);
inline constexpr VXRTField ECCData = Bytes("ECCData", 476, 2000);
inline constexpr VXRTField UUIType = Int32("UUIType", 2476);
inline constexpr VXRTField UUI = Text("UUI", 2480, 132);
}  // namespace blind_transfer_conf

namespace consult_conf {
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 8);
inline constexpr VXRTField ErrorCode = Int32("ErrorCode", 44);
inline constexpr VXRTField CooperationCode = Int32("CooperationCode", 48);
inline constexpr VXRTField PV = Text("PV", 52, 41, 10);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 464);
inline constexpr VXRTField ECCData = Bytes("ECCData", 468, 2000);
inline constexpr VXRTField UUIType = Int32("UUIType", 2468);
inline constexpr VXRTField UUI = Text("UUI", 2472, 132);
}  // namespace consult_conf

// Bodies without a class (read and written by the wire codec only).
namespace active_path_ind {
inline constexpr VXRTField Value = UInt8("Value", 8);
}
namespace net_event_report {
inline constexpr VXRTField Value8 = Int32("Value8", 8);
inline constexpr VXRTField Value12 = Int32("Value12", 12);
inline constexpr VXRTField EntryCount = UInt16("EntryCount", 16);
inline constexpr uint16_t kEntries = 20;  // entries start here
inline constexpr uint16_t kEntrySize =
    156;  // int32 at 0, 4, 8, 12; int16 at 16, 18; int32 at 20; text[129] at 24
}  // namespace net_event_report
namespace drop_connection_req {
inline constexpr VXRTField JVNCallID = CallIDs("JVNCallID", 8);
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 44);
inline constexpr VXRTField OperationFlags = Int16("OperationFlags", 80);
}  // namespace drop_connection_req
namespace call_type_change {
inline constexpr VXRTField Value = Int32("Value", 16);  // after DID at 8 and DIDRelSeqNo at 12
}

VXRT_CLASS_BEGIN(BlindTransferConf, ContextMSG, BLIND_TRANSFER_CONF)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(blind_transfer_conf::PV, i);
}
std::string GetUUI() const {
    return GetText(blind_transfer_conf::UUI);
}
};
VXRT_CLASS(TransferEvent, PlainMSG, TRANSFER_EVENT);
VXRT_CLASS(CallFailedEvent, PlainMSG, CALL_FAILED_EVENT_IND);
VXRT_CLASS_BEGIN(ConsultTransferConf, ContextMSG, CONSULT_CONF)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(consult_conf::PV, i);
}
std::string GetUUI() const {
    return GetText(consult_conf::UUI);
}
}
;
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
