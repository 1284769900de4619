// VXRT routing-client control messages: begin and halt of the routing-client service, routing enabled
// and disabled, a deviant message, the activity test, the meters and the gateway's graceful shutdown.
// None is a dialogue message. Field offsets are body offsets; RCID at 0 and PID at 4 (common).
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

// BEGIN_RC_REQ, HALT_RC_REQ, HALT_RC_RESP and ROUTING_ENABLED_EVENT have the common part only.

namespace begin_rc_resp {
inline constexpr VXRTField State = Int32("State", 8);  // 1 RC_STATE_ACTIVE, 0 RC_STATE_INACTIVE
}
namespace rc_deviant_msg_rcvd {
inline constexpr VXRTField MsgType = Int32("MsgType", 8);
}
namespace routing_disabled_event {
inline constexpr VXRTField Reason = Int32("Reason", 8);
}

namespace activity_test_req {
inline constexpr int32_t kCapacity = 256;
inline constexpr VXRTField NumOfRequests = Int32("NumOfRequests", 8);
inline constexpr VXRTField Reserved = Int32("reserved", 12);
inline constexpr VXRTField DID = Int32("DID", 16, kCapacity, 8);
inline constexpr VXRTField DIDRelSeqNo = Int32("DIDRelSeqNo", 20, kCapacity, 8);
}  // namespace activity_test_req

namespace activity_test_resp {
inline constexpr int32_t kCapacity = 256;
inline constexpr VXRTField NumOfResponses = Int32("NumOfResponses", 8);
inline constexpr VXRTField DID = Int32("DID", 12, kCapacity, 12);
inline constexpr VXRTField DIDRelSeqNo = Int32("DIDRelSeqNo", 16, kCapacity, 12);
inline constexpr VXRTField Active = Int32("Active", 20, kCapacity, 12);
}  // namespace activity_test_resp

namespace kq_graceful_shutdown {
inline constexpr int32_t kCapacity = 32;
inline constexpr VXRTField NumPeripherals = Int16("NumPeripherals", 8);
inline constexpr VXRTField PID = Int32("PID", 12, kCapacity);
}  // namespace kq_graceful_shutdown

namespace kq_graceful_shutdown_response {
inline constexpr VXRTField Result = Int32("Result", 8);
}

// The meters of the routing client: 62 counters from offset 8, then 20 histogram buckets.
namespace vxrt_meters {
inline constexpr VXRTField NewCID = Int32("NewCID", 8);
inline constexpr VXRTField ReqInst = Int32("ReqInst", 12);
inline constexpr VXRTField Connect = Int32("Connect", 16);
inline constexpr VXRTField CallGap = Int32("CallGap", 20);
inline constexpr VXRTField ActTest = Int32("ActTest", 24);
inline constexpr VXRTField EvntRpt = Int32("EvntRpt", 28);
inline constexpr VXRTField ReRoute = Int32("ReRoute", 32);
inline constexpr VXRTField RunScrp = Int32("RunScrp", 36);
inline constexpr VXRTField ScrResp = Int32("ScrResp", 40);
inline constexpr VXRTField DlgFail = Int32("DlgFail", 44);
inline constexpr VXRTField ErrConf = Int32("ErrConf", 48);
inline constexpr VXRTField Cancel = Int32("Cancel", 52);
inline constexpr VXRTField Release = Int32("Release", 56);
inline constexpr VXRTField BlindTransferConf = Int32("BlindTransferConf", 60);
inline constexpr VXRTField TransferEvent = Int32("TransferEvent", 64);
inline constexpr VXRTField CallFailedEvent = Int32("CallFailedEvent", 68);
inline constexpr VXRTField NumNetEventReport = Int32("NumNetEventReport", 72);
inline constexpr VXRTField ConsultConf = Int32("ConsultConf", 76);
inline constexpr VXRTField CallHeldEvent = Int32("CallHeldEvent", 80);
inline constexpr VXRTField CallOrigEvent = Int32("CallOrigEvent", 84);
inline constexpr VXRTField CallEstEvent = Int32("CallEstEvent", 88);
inline constexpr VXRTField AlternateCallReq = Int32("AlternateCallReq", 92);
inline constexpr VXRTField AlternateCallConf = Int32("AlternateCallConf", 96);
inline constexpr VXRTField RetrievedEvent = Int32("RetrievedEvent", 100);
inline constexpr VXRTField ReconnCallReq = Int32("ReconnCallReq", 104);
inline constexpr VXRTField ReconnCallConf = Int32("ReconnCallConf", 108);
inline constexpr VXRTField ConnClearedEvent = Int32("ConnClearedEvent", 112);
inline constexpr VXRTField ConsultTransferReq = Int32("ConsultTransferReq", 116);
inline constexpr VXRTField ConsultTransferConf = Int32("ConsultTransferConf", 120);
inline constexpr VXRTField ConfCallReq = Int32("ConfCallReq", 124);
inline constexpr VXRTField ConfCallConf = Int32("ConfCallConf", 128);
inline constexpr VXRTField ConferencedEvent = Int32("ConferencedEvent", 132);
inline constexpr VXRTField DropConnReq = Int32("DropConnReq", 136);
inline constexpr VXRTField DropConnConf = Int32("DropConnConf", 140);
inline constexpr VXRTField Dest = Int32("Dest", 144);
inline constexpr VXRTField Ann = Int32("Ann", 148);
inline constexpr VXRTField PerQ = Int32("PerQ", 152);
inline constexpr VXRTField RtrQ = Int32("RtrQ", 156);
inline constexpr VXRTField NetBsy = Int32("NetBsy", 160);
inline constexpr VXRTField NetRing = Int32("NetRing", 164);
inline constexpr VXRTField PostQuery = Int32("PostQuery", 168);
inline constexpr VXRTField Default = Int32("Default", 172);
inline constexpr VXRTField Resource = Int32("Resource", 176);
inline constexpr VXRTField SelFail = Int32("SelFail", 180);
inline constexpr VXRTField Busy = Int32("Busy", 184);
inline constexpr VXRTField NoAns = Int32("NoAns", 188);
inline constexpr VXRTField Ans = Int32("Ans", 192);
inline constexpr VXRTField Aband = Int32("Aband", 196);
inline constexpr VXRTField Disc = Int32("Disc", 200);
inline constexpr VXRTField NumResp = Int32("NumResp", 204);
inline constexpr VXRTField MeanResp = Int32("MeanResp", 208);
inline constexpr VXRTField RecvdErr = Int32("RecvdErr", 212);
inline constexpr VXRTField ExThresh = Int32("ExThresh", 216);
inline constexpr VXRTField LateCalls = Int32("LateCalls", 220);
inline constexpr VXRTField MaxDelay = Int32("MaxDelay", 224);
inline constexpr VXRTField CircResp = Int32("CircResp", 228);
inline constexpr VXRTField Discarded = Int32("Discarded", 232);
inline constexpr VXRTField TRAborted = Int32("TRAborted", 236);
inline constexpr VXRTField TRTimedOut = Int32("TRTimedOut", 240);
inline constexpr VXRTField RR = Int32("RR", 244);
inline constexpr VXRTField HCL = Int32("HCL", 248);
inline constexpr VXRTField CD = Int32("CD", 252);
inline constexpr VXRTField Buckets = Int32("Buckets", 256, 20);
}  // namespace vxrt_meters

VXRT_CLASS(BeginRCReq, PlainMSG, BEGIN_RC_REQ);
VXRT_CLASS(BeginRCResp, PlainMSG, BEGIN_RC_RESP);
VXRT_CLASS(HaltRCReq, PlainMSG, HALT_RC_REQ);
VXRT_CLASS(HaltRCResp, PlainMSG, HALT_RC_RESP);
VXRT_CLASS(DeviantMsgRcvd, PlainMSG, RC_DEVIANT_MSG_RCVD);
VXRT_CLASS(VXRTMeters, PlainMSG, VXRT_METERS);

VXRT_CLASS_BEGIN(ActivityTestReq, PlainMSG, ACTIVITY_TEST_REQ)
// 1 and request i for 0 <= i < min(NumOfRequests, 256); else 0 and the outputs unchanged.
int GetRequest(int32_t i, int32_t& did, int32_t& relSeqNo) const;
// Writes request i (below the count) → 1; else 0.
int SetRequest(int32_t i, int32_t did, int32_t relSeqNo);
// The count, clamped to 0 to 256.
void SetNumOfRequests(int32_t count);
};

VXRT_CLASS_BEGIN(ActivityTestResp, PlainMSG, ACTIVITY_TEST_RESP)
int GetResponse(int32_t i, int32_t& did, int32_t& relSeqNo, int32_t& active) const;
int SetResponse(int32_t i, int32_t did, int32_t relSeqNo, int32_t active);
void SetNumOfResponses(int32_t count);
}
;

VXRT_CLASS(RoutingEnabledEvent, PlainMSG, ROUTING_ENABLED_EVENT);
VXRT_CLASS(RoutingDisabledEvent, PlainMSG, ROUTING_DISABLED_EVENT);

VXRT_CLASS_BEGIN(KQGracefulShutdownInd, PlainMSG, KQ_GRACEFUL_SHUTDOWN)
// 1 and entry i for 0 <= i < min(NumPeripherals, 32); else 0 and pid unchanged.
int GetPeripheral(int32_t i, int32_t& pid) const;
int SetPeripheral(int32_t i, int32_t pid);
void SetNumPeripherals(int32_t count);
}
;

VXRT_CLASS_BEGIN(KQGracefulShutdownResp, PlainMSG, KQ_GRACEFUL_SHUTDOWN_RESPONSE)
int32_t GetResult() const {
    return GetInt(kq_graceful_shutdown_response::Result);
}
}
;

}  // namespace vxrt
