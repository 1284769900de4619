// VXRT routing dialogue messages: NEW_CALL, REQUEST_INSTRUCTION, CONNECT, VRU_CONNECT, SERVICE_UPDATE,
// REROUTE_REQ and CALL_GAP. All are dialogue messages (DID at 8, DIDRelSeqNo at 12); NEW_CALL, CONNECT
// and VRU_CONNECT carry expanded call context; VRU_CONNECT and SERVICE_UPDATE end with a tail of int16
// agent services. Field offsets are body offsets; gaps between fields are zero padding.
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

namespace new_call {
inline constexpr VXRTField GrpDelKey = Int32("GrpDelKey", 16);
inline constexpr VXRTField RtrDate = Int32("RtrDate", 20);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 24);
inline constexpr VXRTField RCKSeqNo = Int32("RCKSeq#", 28);
inline constexpr VXRTField MRDomainID = Int32("MRDomainID", 32);
inline constexpr VXRTField LegacyPreCallMsgEnabled = Int32("LegacyPreCallMsgEnabled", 36);
inline constexpr VXRTField JVNCallID = CallIDs("JVNCallID", 40);
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 76);
inline constexpr VXRTField OperationCode = UInt16("OperationCode", 112);
inline constexpr VXRTField OperationFlags = UInt16("OperationFlags", 114);
inline constexpr VXRTField CalledParty = Text("CalledParty#", 116, 41);
inline constexpr VXRTField CallingParty = Text("CallingParty#", 157, 41);
inline constexpr VXRTField CED = Text("CED", 198, 41);
inline constexpr VXRTField MsgOrigin = UInt8("MsgOrigin", 239);
inline constexpr VXRTField RouteDevType = UInt8("RouteDevType", 240);
inline constexpr VXRTField Originator = Text("Originator", 241, 13);
inline constexpr VXRTField JVNCalledParty = Text("JVNCalledParty#", 254, 41);
inline constexpr VXRTField NetDelay = Int32("NetDelay", 296);
inline constexpr VXRTField Priority = Int32("Priority", 300);
inline constexpr VXRTField OrigType = Int32("OrigType", 304);
inline constexpr VXRTField atVRU = Int32("atVRU", 308);
inline constexpr VXRTField CLIDRestrict = Int32("CLIDRestrict", 312);
inline constexpr VXRTField UUIType = Int32("UUIType", 316);
inline constexpr VXRTField UUI = Text("UUI", 320, 132);
inline constexpr VXRTField PV = Text("PV", 452, 41, 10);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 864);
inline constexpr VXRTField ECCData = Bytes("ECCData", 868, 2000);
inline constexpr VXRTField PrefAGSTID = Int32("PrefAGSTID", 2868);
inline constexpr VXRTField CID = Int32("CID", 2872);
inline constexpr VXRTField CallGUID = Text("CallGUID", 2876, 33);
inline constexpr VXRTField PKID = Text("PKID", 2909, 129);
inline constexpr VXRTField Name = Text("Name", 3038, 51);
inline constexpr VXRTField PstnTrunkGroupID = Text("PstnTrkGrpID", 3089, 33);
inline constexpr VXRTField PstnChannel = Int32("Chann#", 3124);
inline constexpr VXRTField SIPHeader = Text("SIPHeader", 3128, 256);
// Set by the sender of a route request from the routed call's record; carried uninterpreted.
inline constexpr VXRTField RouteRequestValue = Int32("RouteRequestValue", 3384);
inline constexpr VXRTField RouteRequestText = Text("RouteRequestText", 3388, 33);
inline constexpr VXRTField ServiceReq = Int32("ServiceReq", 3424);
inline constexpr VXRTField QueueType = Int32("QueueType", 3428);
inline constexpr VXRTField QueueID = Int32("QueueID", 3432);
inline constexpr VXRTField CCAIConfigParam = Text("CCAIConfigParam", 3436, 41);
inline constexpr VXRTField OperationType = UInt16("OperationType", 3478);
inline constexpr VXRTField OrigRCCallID = ShortCallID("OrigRCCallID", 3480);
}  // namespace new_call

namespace request_instruction {
inline constexpr VXRTField UUIType = Int32("UUIType", 16);
inline constexpr VXRTField CorrID = Text("CorrID", 20, 40);
inline constexpr VXRTField CalledParty = Text("CalledParty#", 60, 40);
inline constexpr VXRTField CallingParty = Text("CallingParty#", 100, 40);
inline constexpr VXRTField UUI = Text("UUI", 140, 131);
inline constexpr VXRTField CallIDSet = CallIDs("CallIDs", 272);  // carried; QVO does not read it
inline constexpr VXRTField CallGUID = Text("CallGUID", 308, 33);
inline constexpr VXRTField PKID = Text("PKID", 341, 129);
inline constexpr VXRTField Name = Text("Name", 470, 51);
inline constexpr VXRTField PstnTrunkGroupID = Text("PstnTrkGrpID", 521, 33);
inline constexpr VXRTField PstnChannel = Int32("Chann#", 556);
inline constexpr VXRTField SIPHeader = Text("SIPHeader", 560, 256);
}  // namespace request_instruction

namespace connect {
inline constexpr VXRTField RouteID = Int32("RouteID", 16);
inline constexpr VXRTField ErrorCode = Int32("ErrorCode", 20);
inline constexpr VXRTField RtrDate = Int32("RtrDate", 24);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 28);
inline constexpr VXRTField TRTargetID = Int32("TRTargetID", 32);
inline constexpr VXRTField RCKSeqNo = Int32("RCKSeq#", 36);
inline constexpr VXRTField SGSTID = Int32("SGSTID", 40);
inline constexpr VXRTField SvcSTID = Int32("SvcSTID", 44);
inline constexpr VXRTField Carried48 = Int32("Carried48", 48);
inline constexpr VXRTField AGSTID = Int32("AGSTID", 52);
inline constexpr VXRTField JVNCalledParty = Text("JVNCalledParty#", 56, 33);
inline constexpr VXRTField ApplicationString2 = Text("ApplicationString2", 89, 40);
inline constexpr VXRTField CorrID = Text("CorrID", 129, 40);
inline constexpr VXRTField UUIType = Int32("UUIType", 172);
inline constexpr VXRTField UUI = Text("UUI", 176, 132);
inline constexpr VXRTField EventSel = Int32("EventSel", 308);
inline constexpr VXRTField LabelType = Int32("LabelType", 312, 10);
inline constexpr VXRTField Label = Text("Label", 352, 48, 10);
inline constexpr VXRTField PV = Text("PV", 832, 41, 10);
inline constexpr VXRTField SvcType = Int32("SvcType", 1244);
inline constexpr VXRTField JVNCallID = CallIDs("JVNCallID", 1248);
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 1284);
inline constexpr VXRTField OperationCode = UInt16("OperationCode", 1320);
inline constexpr VXRTField OperationFlags = UInt16("OperationFlags", 1322);
inline constexpr VXRTField NetworkTransferEnabled = Int32("NetworkTransferEnabled", 1324);
inline constexpr VXRTField CallTypeID = Int32("CallTypeID", 1328);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1332);
inline constexpr VXRTField ECCData = Bytes("ECCData", 1336, 2000);
inline constexpr VXRTField VRUBillingData = Text("VRUBillingData", 3336, 41);
inline constexpr VXRTField CustomerDBProvidedDigits = Text("CustomerDBProvidedDigits", 3377, 40);
inline constexpr VXRTField AGInfo = Text("AGInfo", 3417, 40);
inline constexpr VXRTField Carried3460 = Int32("Carried3460", 3460);
inline constexpr VXRTField Carried3464 = Int32("Carried3464", 3464);
inline constexpr VXRTField CallGUID = Text("CallGUID", 3468, 33);
inline constexpr VXRTField PKID = Text("PKID", 3501, 129);
inline constexpr VXRTField Name = Text("Name", 3630, 51);
inline constexpr VXRTField SIPHeader = Text("SIPHeader", 3681, 256);
inline constexpr VXRTField WhisperAnnounce = Text("WhisperAnnounce", 3937, 41);
inline constexpr VXRTField Carried3978 = UInt8("Carried3978", 3978);
inline constexpr VXRTField MRDID = Int32("MRDID", 3980);
inline constexpr VXRTField Interruptible = UInt8("Interruptible", 3984);
inline constexpr VXRTField PQID = Int32("PQID", 3988);
inline constexpr VXRTField ECCPayloadID = Int32("ECCPayloadID", 3992);
inline constexpr VXRTField InvokeID = Int32("InvokeID", 3996);
}  // namespace connect

namespace vru_connect {
inline constexpr VXRTField RouteID = Int32("RouteID", 16);
inline constexpr VXRTField ErrorCode = Int32("ErrorCode", 20);
inline constexpr VXRTField RtrDate = Int32("RtrDate", 24);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 28);
inline constexpr VXRTField TRTargetID = Int32("TRTargetID", 32);
inline constexpr VXRTField RCKSeqNo = Int32("RCKSeq#", 36);
inline constexpr VXRTField SGSTID = Int32("SGSTID", 40);
inline constexpr VXRTField SvcSTID = Int32("SvcSTID", 44);
inline constexpr VXRTField AGSTID = Int32("AGSTID", 48);
inline constexpr VXRTField CorrID = Text("CorrID", 52, 40);
inline constexpr VXRTField UUIType = Int32("UUIType", 92);
inline constexpr VXRTField UUI = Text("UUI", 96, 132);
inline constexpr VXRTField EventSel = Int32("EventSel", 228);
inline constexpr VXRTField LabelType = Int32("LabelType", 232, 10);
inline constexpr VXRTField Label = Text("Label", 272, 48, 10);
inline constexpr VXRTField PV = Text("PV", 752, 41, 10);
inline constexpr VXRTField SvcType = Int32("SvcType", 1164);
inline constexpr VXRTField JVNCallID = CallIDs("JVNCallID", 1168);
inline constexpr VXRTField KQCallID = CallIDs("KQCallID", 1204);
inline constexpr VXRTField OperationCode = UInt16("OperationCode", 1240);
inline constexpr VXRTField NetworkTransferEnabled = Int32("NetworkTransferEnabled", 1244);
inline constexpr VXRTField Carried1248 = Int32("Carried1248", 1248);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1252);
inline constexpr VXRTField ECCData = Bytes("ECCData", 1256, 2000);
inline constexpr VXRTField JVNCalledParty = Text("JVNCalledParty#", 3256, 40);
inline constexpr VXRTField CallGUID = Text("CallGUID", 3296, 33);
inline constexpr VXRTField PKID = Text("PKID", 3329, 129);
inline constexpr VXRTField Name = Text("Name", 3458, 51);
inline constexpr VXRTField SIPHeader = Text("SIPHeader", 3509, 256);
inline constexpr VXRTField WhisperAnnounce = Text("WhisperAnnounce", 3765, 41);
inline constexpr VXRTField Carried3806 = UInt8("Carried3806", 3806);
inline constexpr VXRTField ECCPayloadID = Int32("ECCPayloadID", 3808);
inline constexpr VXRTField InvokeID = Int32("InvokeID", 3812);
inline constexpr VXRTField NumAgentServices = Int16("NumAgentServices", 3816);
inline constexpr VXRTField CCAIConfigParam = Text("CCAIConfigParam", 3820, 41);
}  // namespace vru_connect

namespace service_update {
inline constexpr VXRTField NumAgentServices = Int16("NumAgentServices", 16);
inline constexpr VXRTField CCAIConfigParam = Text("CCAIConfigParam", 20, 41);
}  // namespace service_update

namespace reroute_req {
inline constexpr VXRTField GrpDelKey = Int32("GrpDelKey", 16);
inline constexpr VXRTField Reason = Int32("Reason", 20);
}  // namespace reroute_req

namespace call_gap {
inline constexpr VXRTField GrpDelKey = Int32("GrpDelKey", 16);
inline constexpr VXRTField Reason = Int32("Reason", 20);
inline constexpr VXRTField Duration = Int32("Duration", 24);
inline constexpr VXRTField Interval = Int32("Interval", 28);
inline constexpr VXRTField Priority = Int32("Priority", 32);
inline constexpr VXRTField DialogueEnds = Int32("DialogueEnds", 36);
inline constexpr VXRTField CalledParty = Text("CalledParty#", 40, 40);
}  // namespace call_gap

VXRT_CLASS_BEGIN(NewCall, ContextDialogMSG, NEW_CALL)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(new_call::PV, i);
}
};

VXRT_CLASS_BEGIN(Connect, ContextDialogMSG, CONNECT)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(connect::PV, i);
}
std::string GetLabel(int32_t i) const {
    return GetText(connect::Label, i);
}
}
;

VXRT_CLASS(ReRouteReq, DialogMSG, REROUTE_REQ);
VXRT_CLASS(CallGap, DialogMSG, CALL_GAP);

VXRT_CLASS_BEGIN(RequestInstr, DialogMSG, REQUEST_INSTRUCTION)
void SetCorrelationID(const std::string& text) {
    SetText(request_instruction::CorrID, text);
}
}
;

VXRT_CLASS_BEGIN(VRUConnect, ContextDialogMSG, VRU_CONNECT)
std::string GetPeripheralVariable(int32_t i) const {
    return GetText(vru_connect::PV, i);
}
std::string GetLabel(int32_t i) const {
    return GetText(vru_connect::Label, i);
}
}
;

VXRT_CLASS(ServiceUpdate, DialogMSG, SERVICE_UPDATE);

}  // namespace vxrt
