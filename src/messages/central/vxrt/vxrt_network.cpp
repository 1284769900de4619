#include "messages/central/vxrt/vxrt_network.h"

namespace vxrt {
namespace {

#define VXRT_NETWORK_CLASS(type, Class, length)                                                             \
    {                                                                                                       \
        type, #type, #Class, length, false, false, true, TraceHead::Base, 80, {}, {}, {}, nullptr, nullptr, \
            {}, CreateVXRT<VXRTMSG##Class>                                                                  \
    }
// Types only the wire codec converts: no class, no fixed length.
#define VXRT_CODEC_ONLY(type)                                                        \
    {                                                                                \
        type, #type, nullptr, 0, false, false, true, TraceHead::Base, 80, {}, {}, {} \
    }

// type, name, class, fixed length, dialogue, context, trailing blank, trace head, piece buffer, defaults,
// fields, pieces, ECC length, agent-service count, counts, create
const VXRTClassInfo kClasses[] = {
    VXRT_CODEC_ONLY(ACTIVE_PATH_IND),
    {BLIND_TRANSFER_CONF,
     "BLIND_TRANSFER_CONF",
     "BlindTransferConf",
     2612,
     false,
     true,
     true,
     TraceHead::Base,
     200,
     {},
     {},
     {},
     &blind_transfer_conf::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGBlindTransferConf>},
    VXRT_NETWORK_CLASS(TRANSFER_EVENT, TransferEvent, 124),
    VXRT_NETWORK_CLASS(CALL_FAILED_EVENT_IND, CallFailedEvent, 52),
    VXRT_CODEC_ONLY(NET_EVENT_REPORT),
    {CONSULT_CONF,
     "CONSULT_CONF",
     "ConsultTransferConf",
     2604,
     false,
     true,
     true,
     TraceHead::Base,
     200,
     {},
     {},
     {},
     &consult_conf::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGConsultTransferConf>},
    VXRT_NETWORK_CLASS(CALL_HELD_EVENT_IND, CallHeldEvent, 80),
    VXRT_NETWORK_CLASS(CALL_ORIGINATED_EVENT_IND, CallOriginatedEvent, 80),
    VXRT_NETWORK_CLASS(CALL_ESTABLISHED_EVENT_IND, CallEstablishedEvent, 80),
    VXRT_NETWORK_CLASS(ALTERNATE_CALL_REQ_IND, AlternateCallReq, 120),
    VXRT_NETWORK_CLASS(ALTERNATE_CALL_CONF_IND, AlternateCallConf, 52),
    VXRT_NETWORK_CLASS(RETRIEVED_EVENT, CallRetrievedEvent, 84),
    VXRT_NETWORK_CLASS(RECONNECT_CALL_REQ_IND, ReconnectCallReq, 120),
    VXRT_NETWORK_CLASS(RECONNECT_CALL_CONF_IND, ReconnectCallConf, 52),
    VXRT_NETWORK_CLASS(CONNECTION_CLEARED_EVENT, CallConnectionClearedEvent, 84),
    VXRT_NETWORK_CLASS(CONSULT_TRANSFER_REQ, ConsultativeTransferReq, 120),
    VXRT_NETWORK_CLASS(CONSULT_TRANSFER_CONF, ConsultativeTransferConf, 52),
    VXRT_NETWORK_CLASS(CONFERENCE_CALL_REQ_IND, ConferenceCallReq, 120),
    VXRT_NETWORK_CLASS(CONFERENCE_CALL_CONF_IND, ConferenceCallConf, 52),
    VXRT_NETWORK_CLASS(CONFERENCED_EVENT, CallConferencedEvent, 84),
    VXRT_CODEC_ONLY(DROP_CONNECTION_REQ),
    VXRT_NETWORK_CLASS(DROP_CONNECTION_CONF, DropConnectionConf, 52),
    VXRT_CODEC_ONLY(CALL_TYPE_CHANGE),
};

#undef VXRT_NETWORK_CLASS
#undef VXRT_CODEC_ONLY

}  // namespace

std::span<const VXRTClassInfo> VXRTNetworkClasses() {
    return kClasses;
}

}  // namespace vxrt
