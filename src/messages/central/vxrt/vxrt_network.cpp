/*
 * Describes the network call-control messages as data rather than as code. Each message body has a
 * table of its fields and, beside it, a table of the pieces that make up its trace text. Messages
 * with the same body share both tables. The rows of kNetworkClasses join a message type to its
 * tables, its fixed length and its creator, and VXRTNetworkClasses hands those rows out. A body
 * change therefore has to be made in the header's offsets, the field table, the piece table and
 * the row's length together.
 */
#include "messages/central/vxrt/vxrt_network.h"

namespace vxrt {
namespace {

namespace rq = network_request;
// Fields stand in body order: three 36-byte call-id sets at 8, 44 and 80, then a 16-bit flag word
// at 116. The data ends at 118, and the rows using this table give 120, the next multiple of 4.
constexpr const VXRTField* kRequestFields[] = {&rq::JVNActiveCallID, &rq::JVNHeldCallID, &rq::KQCallID,
                                               &rq::OperationFlags};
// The trace order is independent of the body order: KQCallID is printed first although it lies
// third in the body.
const VXRTPiece kRequestPieces[] = {
    Ids("KQCallID", rq::KQCallID),
    Ids("JVNActiveCallID", rq::JVNActiveCallID),
    Ids("JVNHeldCallID", rq::JVNHeldCallID),
    Fmt(" OperationFlags=%d", A(rq::OperationFlags)),
};

namespace rr = reconnect_request;
// The held and active sets swap places compared with kRequestFields, so reconnect needs its own
// tables. Sharing the request tables would report the held call as the active one, with no length
// mismatch to reveal it, since both bodies are 120 bytes.
constexpr const VXRTField* kReconnectFields[] = {&rr::JVNHeldCallID, &rr::JVNActiveCallID, &rr::KQCallID,
                                                 &rr::OperationFlags};
const VXRTPiece kReconnectPieces[] = {
    Ids("KQCallID", rr::KQCallID),
    Ids("JVNActiveCallID", rr::JVNActiveCallID),
    Ids("JVNHeldCallID", rr::JVNHeldCallID),
    Fmt(" OperationFlags=%d", A(rr::OperationFlags)),
};

namespace cf = network_conf;
// Shared by the alternate, reconnect, consultative transfer, conference and drop-connection
// confirmations. The last field starts at 48 and takes 4 bytes, which gives the 52 in their rows.
constexpr const VXRTField* kConfFields[] = {&cf::KQCallID, &cf::ErrorCode, &cf::CooperationCode};
const VXRTPiece kConfPieces[] = {
    Ids("KQCallID", cf::KQCallID),
    Fmt(" ErrorCode=%d CooperationCode=%d", A(cf::ErrorCode), A(cf::CooperationCode)),
};

namespace ev = network_event;
// Used by the held, originated and established events, which carry no cause. Two 36-byte sets from
// offset 8 end at 80, the length in those rows.
constexpr const VXRTField* kEventFields[] = {&ev::KQCallID, &ev::JVNCallID};
const VXRTPiece kEventPieces[] = {Ids("KQCallID", ev::KQCallID), Ids("JVNCallID", ev::JVNCallID)};
// The same body with EventCause appended at 80, so the retrieved, cleared and conferenced rows say
// 84. Listing EventCause for an 80-byte event would describe bytes past its end.
constexpr const VXRTField* kCauseEventFields[] = {&ev::KQCallID, &ev::JVNCallID, &ev::EventCause};
const VXRTPiece kCauseEventPieces[] = {
    Ids("KQCallID", ev::KQCallID),
    Ids("JVNCallID", ev::JVNCallID),
    Fmt(" EventCause=%d", A(ev::EventCause)),
};

namespace te = transfer_event;
// Three call-id sets fill 8 to 116, and the two integers after them end at 124.
constexpr const VXRTField* kTransferFields[] = {&te::KQActiveCallID, &te::KQHeldCallID, &te::JVNResultCallID,
                                                &te::ConnState, &te::Cause};
const VXRTPiece kTransferPieces[] = {
    Ids("KQActiveCallID", te::KQActiveCallID),
    Ids("KQHeldCallID", te::KQHeldCallID),
    Ids("JVNResultCallID", te::JVNResultCallID),
    Fmt(" ConnState=%d Cause=%d", A(te::ConnState), A(te::Cause)),
};

namespace fe = call_failed_event;
constexpr const VXRTField* kFailedFields[] = {&fe::KQCallID, &fe::ConnState, &fe::Cause};
const VXRTPiece kFailedPieces[] = {
    Ids("KQCallID", fe::KQCallID),
    Fmt(" ConnState=%d Cause=%d", A(fe::ConnState), A(fe::Cause)),
};

namespace bt = blind_transfer_conf;
// CooperationCode is only 16 bits wide here, so PV starts at 62. Its 10 texts of 41 bytes end at
// 472, exactly where ECCDataLen begins; 2000 context bytes and the UUI type and text then bring
// the body to 2612. Widening any field moves everything after it.
constexpr const VXRTField* kBlindFields[] = {
    &bt::KQCallID, &bt::RtrDate,    &bt::RtrCID,  &bt::TRTargetID, &bt::ErrorCode, &bt::CooperationCode,
    &bt::PV,       &bt::ECCDataLen, &bt::ECCData, &bt::UUIType,    &bt::UUI};
// CooperationCode is traced in hexadecimal here, while the other confirmations print it in
// decimal.
const VXRTPiece kBlindPieces[] = {
    Ids("KQCallID", bt::KQCallID),
    Fmt(" PLQ(RtrDate=%d,RtrCID=%d) TRTargetID=%d", A(bt::RtrDate), A(bt::RtrCID), A(bt::TRTargetID)),
    Fmt(" ErrorCode=%d CooperationCode=0x%x", A(bt::ErrorCode), A(bt::CooperationCode)),
    UUIPiece(bt::UUIType, bt::UUI),
    PVs(bt::PV),
    Ctx(),
};

namespace cc = consult_conf;
// CooperationCode takes 32 bits in this body, so PV runs from 52 to 462 and two padding bytes
// precede ECCDataLen at 464. The later offsets therefore differ from the blind transfer's by 8,
// and the two field tables cannot be exchanged.
constexpr const VXRTField* kConsultFields[] = {&cc::KQCallID, &cc::ErrorCode,  &cc::CooperationCode,
                                               &cc::PV,       &cc::ECCDataLen, &cc::ECCData,
                                               &cc::UUIType,  &cc::UUI};
// The UUI piece is given its own format, with two leading blanks, where the blind transfer's piece
// passes none.
const VXRTPiece kConsultPieces[] = {
    Ids("KQCallID", cc::KQCallID),
    Fmt(" ErrorCode=%d CooperationCode=%d", A(cc::ErrorCode), A(cc::CooperationCode)),
    UUIPiece(cc::UUIType, cc::UUI, "  UUI(Type=%d)=%s"),
    PVs(cc::PV),
    Ctx(),
};

// Builds the row of a message without dialogue, expanded context, defaults or counted lists; the
// two context-carrying confirmations are written out by hand because they need an ECC length field
// and a 200-byte piece buffer. Class is both turned into the name string and pasted onto VXRTMSG,
// so it must match a class declared in the header, or the row does not compile.
#define VXRT_NETWORK_CLASS(type, Class, length, fields, pieces)                                            \
    {                                                                                                      \
        type, #type, #Class, length, false, false, true, TraceHead::Base, 80, {}, fields, pieces, nullptr, \
            nullptr, {}, CreateVXRT<VXRTMSG##Class>                                                        \
    }
// Types only the wire codec converts: no class, no fixed length.
#define VXRT_CODEC_ONLY(type)                                                        \
    {                                                                                \
        type, #type, nullptr, 0, false, false, true, TraceHead::Base, 80, {}, {}, {} \
    }

// type, name, class, fixed length, dialogue, context, trailing blank, trace head, piece buffer, defaults,
// fields, pieces, ECC length, agent-service count, counts, create
const VXRTClassInfo kNetworkClasses[] = {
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
     kBlindFields,
     kBlindPieces,
     &bt::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGBlindTransferConf>},
    VXRT_NETWORK_CLASS(TRANSFER_EVENT, TransferEvent, 124, kTransferFields, kTransferPieces),
    VXRT_NETWORK_CLASS(CALL_FAILED_EVENT_IND, CallFailedEvent, 52, kFailedFields, kFailedPieces),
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
     kConsultFields,
     kConsultPieces,
     &cc::ECCDataLen,
     nullptr,
     {},
     CreateVXRT<VXRTMSGConsultTransferConf>},
    VXRT_NETWORK_CLASS(CALL_HELD_EVENT_IND, CallHeldEvent, 80, kEventFields, kEventPieces),
    VXRT_NETWORK_CLASS(CALL_ORIGINATED_EVENT_IND, CallOriginatedEvent, 80, kEventFields, kEventPieces),
    VXRT_NETWORK_CLASS(CALL_ESTABLISHED_EVENT_IND, CallEstablishedEvent, 80, kEventFields, kEventPieces),
    VXRT_NETWORK_CLASS(ALTERNATE_CALL_REQ_IND, AlternateCallReq, 120, kRequestFields, kRequestPieces),
    VXRT_NETWORK_CLASS(ALTERNATE_CALL_CONF_IND, AlternateCallConf, 52, kConfFields, kConfPieces),
    VXRT_NETWORK_CLASS(RETRIEVED_EVENT, CallRetrievedEvent, 84, kCauseEventFields, kCauseEventPieces),
    VXRT_NETWORK_CLASS(RECONNECT_CALL_REQ_IND, ReconnectCallReq, 120, kReconnectFields, kReconnectPieces),
    VXRT_NETWORK_CLASS(RECONNECT_CALL_CONF_IND, ReconnectCallConf, 52, kConfFields, kConfPieces),
    VXRT_NETWORK_CLASS(CONNECTION_CLEARED_EVENT, CallConnectionClearedEvent, 84, kCauseEventFields,
                       kCauseEventPieces),
    VXRT_NETWORK_CLASS(CONSULT_TRANSFER_REQ, ConsultativeTransferReq, 120, kRequestFields, kRequestPieces),
    VXRT_NETWORK_CLASS(CONSULT_TRANSFER_CONF, ConsultativeTransferConf, 52, kConfFields, kConfPieces),
    VXRT_NETWORK_CLASS(CONFERENCE_CALL_REQ_IND, ConferenceCallReq, 120, kRequestFields, kRequestPieces),
    VXRT_NETWORK_CLASS(CONFERENCE_CALL_CONF_IND, ConferenceCallConf, 52, kConfFields, kConfPieces),
    VXRT_NETWORK_CLASS(CONFERENCED_EVENT, CallConferencedEvent, 84, kCauseEventFields, kCauseEventPieces),
    VXRT_CODEC_ONLY(DROP_CONNECTION_REQ),
    VXRT_NETWORK_CLASS(DROP_CONNECTION_CONF, DropConnectionConf, 52, kConfFields, kConfPieces),
    VXRT_CODEC_ONLY(CALL_TYPE_CHANGE),
};

#undef VXRT_NETWORK_CLASS
#undef VXRT_CODEC_ONLY

}  // namespace

// Rows for codec-only types are included, with a null class name, length 0 and no creator, so a
// caller walking the span must check for these before naming or creating a message.
std::span<const VXRTClassInfo> VXRTNetworkClasses() {
    return kNetworkClasses;
}

}  // namespace vxrt
