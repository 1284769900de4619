/*
 * Implements the entry accessors of the three control messages that carry counted lists, and
 * describes all the control messages in tables. Each row of kControlClasses ties a type to its
 * length, fields, trace pieces, defaults and create function, and the catalogue reads these rows
 * through VXRTControlClasses. The accessors and the tables rest on the same field descriptors, so
 * a layout change reaches both. For the counted messages, the count field governs which entries
 * can be read or written, so it has to be set before the entries are filled.
 */
#include "messages/central/vxrt/vxrt_control.h"

namespace vxrt {

// Entries are kept as parallel arrays: the DID and the DIDRelSeqNo at the same index form one
// request. The return value is 1 on success and 0 for an index outside the counted entries, in
// which case both outputs keep what the caller had in them.
int VXRTMSGActivityTestReq::GetRequest(int32_t i, int32_t& did, int32_t& relSeqNo) const {
    using namespace activity_test_req;
    // The limit is taken from the message's own count field together with kCapacity, not from the
    // capacity alone, so slots beyond the count are not handed out as requests.
    if (i < 0 || i >= CountedEntries(NumOfRequests, kCapacity)) return 0;
    did = GetInt(DID, i);
    relSeqNo = GetInt(DIDRelSeqNo, i);
    return 1;
}

// Writing does not extend the list. Call SetNumOfRequests first: with a count of 3, indexes 0 to 2
// are accepted, while index 3 returns 0 and changes nothing.
int VXRTMSGActivityTestReq::SetRequest(int32_t i, int32_t did, int32_t relSeqNo) {
    using namespace activity_test_req;
    if (i < 0 || i >= CountedEntries(NumOfRequests, kCapacity)) return 0;
    SetInt(DID, did, i);
    SetInt(DIDRelSeqNo, relSeqNo, i);
    return 1;
}

// Changes only how many entries count as present and does not fill them, so each newly included
// entry still needs a SetRequest. The capacity goes along as the bound for the count.
void VXRTMSGActivityTestReq::SetNumOfRequests(int32_t count) {
    SetCount(activity_test_req::NumOfRequests, count, activity_test_req::kCapacity);
}

// Works like GetRequest with a third parallel array, Active. A return of 0 leaves all three
// outputs unwritten, so callers must test the result before using them.
int VXRTMSGActivityTestResp::GetResponse(int32_t i, int32_t& did, int32_t& relSeqNo, int32_t& active) const {
    using namespace activity_test_resp;
    if (i < 0 || i >= CountedEntries(NumOfResponses, kCapacity)) return 0;
    did = GetInt(DID, i);
    relSeqNo = GetInt(DIDRelSeqNo, i);
    active = GetInt(Active, i);
    return 1;
}

// The index is checked once, before the first write, so an entry is either stored with all three
// values or not touched. As with requests, the count must already cover the index.
int VXRTMSGActivityTestResp::SetResponse(int32_t i, int32_t did, int32_t relSeqNo, int32_t active) {
    using namespace activity_test_resp;
    if (i < 0 || i >= CountedEntries(NumOfResponses, kCapacity)) return 0;
    SetInt(DID, did, i);
    SetInt(DIDRelSeqNo, relSeqNo, i);
    SetInt(Active, active, i);
    return 1;
}

// Must run before SetResponse for any index at or above the present count. The description starts
// the count at 1, so only a single response can be filled without this call.
void VXRTMSGActivityTestResp::SetNumOfResponses(int32_t count) {
    SetCount(activity_test_resp::NumOfResponses, count, activity_test_resp::kCapacity);
}

// The list holds one value per entry, so pid is the sole output, and it is left alone when the
// index is refused.
int VXRTMSGKQGracefulShutdownInd::GetPeripheral(int32_t i, int32_t& pid) const {
    using namespace kq_graceful_shutdown;
    if (i < 0 || i >= CountedEntries(NumPeripherals, kCapacity)) return 0;
    pid = GetInt(PID, i);
    return 1;
}

// Refuses an index the current count does not cover, so SetNumPeripherals comes first when more
// than the default single entry is wanted.
int VXRTMSGKQGracefulShutdownInd::SetPeripheral(int32_t i, int32_t pid) {
    using namespace kq_graceful_shutdown;
    if (i < 0 || i >= CountedEntries(NumPeripherals, kCapacity)) return 0;
    SetInt(PID, pid, i);
    return 1;
}

// The count also drives the trace, whose Counted piece is tied to NumPeripherals; raising it
// without filling the entries would trace whatever the slots hold.
void VXRTMSGKQGracefulShutdownInd::SetNumPeripherals(int32_t count) {
    SetCount(kq_graceful_shutdown::NumPeripherals, count, kq_graceful_shutdown::kCapacity);
}

namespace {

// --- BEGIN_RC_RESP, RC_DEVIANT_MSG_RCVD, ROUTING_DISABLED_EVENT, KQ_GRACEFUL_SHUTDOWN_RESPONSE
constexpr const VXRTField* kBeginRCRespFields[] = {&begin_rc_resp::State};
constexpr const VXRTField* kDeviantFields[] = {&rc_deviant_msg_rcvd::MsgType};
// The field list and the trace pieces are separate: a field shows in the trace only if a piece
// names it. BEGIN_RC_RESP, for instance, lists State as a field but has no pieces in its row.
const VXRTPiece kDeviantPieces[] = {{PieceKind::Format, " MsgType=%d", {A(rc_deviant_msg_rcvd::MsgType)}}};
constexpr const VXRTField* kDisabledFields[] = {&routing_disabled_event::Reason};
const VXRTPiece kDisabledPieces[] = {{PieceKind::Format, " Reason=%ld", {A(routing_disabled_event::Reason)}}};
constexpr const VXRTField* kShutdownRespFields[] = {&kq_graceful_shutdown_response::Result};
const VXRTPiece kShutdownRespPieces[] = {
    {PieceKind::Format, " Result=%ld", {A(kq_graceful_shutdown_response::Result)}}};

// --- ACTIVITY_TEST_REQ
constexpr VXRTDefault kActivityTestReqDefaults[] = {{&activity_test_req::NumOfRequests, 1}};
// The count field appears both here and in the field list, because the row passes counts in a
// column of their own.
constexpr const VXRTField* kActivityTestReqCounts[] = {&activity_test_req::NumOfRequests};
// The row's length of 2064 can be checked from these fields: 8 bytes as in the messages without
// fields, 4 each for the count and Reserved, and 2048 for the two arrays, which is 256 pairs of
// four-byte values.
constexpr const VXRTField* kActivityTestReqFields[] = {&activity_test_req::NumOfRequests,
                                                       &activity_test_req::Reserved, &activity_test_req::DID,
                                                       &activity_test_req::DIDRelSeqNo};
// The first piece prints the count once. The second is bound to NumOfRequests and its arguments
// use Each instead of A, so it is applied per entry: a count of 2 gives two DID and DIDRelSeqNo
// pairs. Reserved is a field but is not traced.
const VXRTPiece kActivityTestReqPieces[] = {
    {PieceKind::Format, " NumOfRequests=%d", {A(activity_test_req::NumOfRequests)}},
    {PieceKind::Counted,
     " DID=%d DIDRelSeqNo=%d",
     {Each(activity_test_req::DID), Each(activity_test_req::DIDRelSeqNo)},
     Condition::Always,
     &activity_test_req::NumOfRequests},
};

// --- ACTIVITY_TEST_RESP
constexpr VXRTDefault kActivityTestRespDefaults[] = {{&activity_test_resp::NumOfResponses, 1}};
constexpr const VXRTField* kActivityTestRespCounts[] = {&activity_test_resp::NumOfResponses};
// There is no Reserved here, so the length 3084 is 8 + 4 + 3072, the last part being 256 entries
// of three four-byte values.
constexpr const VXRTField* kActivityTestRespFields[] = {
    &activity_test_resp::NumOfResponses, &activity_test_resp::DID, &activity_test_resp::DIDRelSeqNo,
    &activity_test_resp::Active};
// The text of the count piece differs from the request's: it has two leading blanks and carries
// its own line break. The order of the Each arguments must follow the conversions in the text.
const VXRTPiece kActivityTestRespPieces[] = {
    {PieceKind::Format, "  NumOfResponses=%d\n", {A(activity_test_resp::NumOfResponses)}},
    {PieceKind::Counted,
     " DID=%d DIDRelSeqNo=%d Active=%d",
     {Each(activity_test_resp::DID), Each(activity_test_resp::DIDRelSeqNo), Each(activity_test_resp::Active)},
     Condition::Always,
     &activity_test_resp::NumOfResponses},
};

// --- KQ_GRACEFUL_SHUTDOWN
constexpr VXRTDefault kShutdownDefaults[] = {{&kq_graceful_shutdown::NumPeripherals, 1}};
constexpr const VXRTField* kShutdownCounts[] = {&kq_graceful_shutdown::NumPeripherals};
// The length 140 is 8 + 4 + 128, which leaves room for 32 four-byte PID values after the count.
constexpr const VXRTField* kShutdownFields[] = {&kq_graceful_shutdown::NumPeripherals,
                                                &kq_graceful_shutdown::PID};
// Same scheme as the activity tests: one piece for the count, then one that is repeated for the
// entries it covers.
const VXRTPiece kShutdownPieces[] = {
    {PieceKind::Format, " NumPeripherals=%ld", {A(kq_graceful_shutdown::NumPeripherals)}},
    {PieceKind::Counted,
     " PID=%d",
     {Each(kq_graceful_shutdown::PID)},
     Condition::Always,
     &kq_graceful_shutdown::NumPeripherals},
};

// --- VXRT_METERS
namespace m = vxrt_meters;
// Buckets is a single entry although it is an array. With it, the length 336 works out as 8 + 62 *
// 4 + 20 * 4: the header, the single counters and the 20 buckets that the trace prints.
constexpr const VXRTField* kMetersFields[] = {
    &m::NewCID,
    &m::ReqInst,
    &m::Connect,
    &m::CallGap,
    &m::ActTest,
    &m::EvntRpt,
    &m::ReRoute,
    &m::RunScrp,
    &m::ScrResp,
    &m::DlgFail,
    &m::ErrConf,
    &m::Cancel,
    &m::Release,
    &m::BlindTransferConf,
    &m::TransferEvent,
    &m::CallFailedEvent,
    &m::NumNetEventReport,
    &m::ConsultConf,
    &m::CallHeldEvent,
    &m::CallOrigEvent,
    &m::CallEstEvent,
    &m::AlternateCallReq,
    &m::AlternateCallConf,
    &m::RetrievedEvent,
    &m::ReconnCallReq,
    &m::ReconnCallConf,
    &m::ConnClearedEvent,
    &m::ConsultTransferReq,
    &m::ConsultTransferConf,
    &m::ConfCallReq,
    &m::ConfCallConf,
    &m::ConferencedEvent,
    &m::DropConnReq,
    &m::DropConnConf,
    &m::Dest,
    &m::Ann,
    &m::PerQ,
    &m::RtrQ,
    &m::NetBsy,
    &m::NetRing,
    &m::PostQuery,
    &m::Default,
    &m::Resource,
    &m::SelFail,
    &m::Busy,
    &m::NoAns,
    &m::Ans,
    &m::Aband,
    &m::Disc,
    &m::NumResp,
    &m::MeanResp,
    &m::RecvdErr,
    &m::ExThresh,
    &m::LateCalls,
    &m::MaxDelay,
    &m::CircResp,
    &m::Discarded,
    &m::TRAborted,
    &m::TRTimedOut,
    &m::RR,
    &m::HCL,
    &m::CD,
    &m::Buckets,
};
// Counts 62 single counters plus one entry for the whole Buckets array. A counter added to or
// dropped from the list stops the build here, which is the moment to bring the row's length and
// the trace pieces into line as well.
static_assert(std::size(kMetersFields) == 62 + 1);

// Shorthand for one element of the Buckets array, which keeps the two histogram pieces below
// readable. The index is zero-based, so B(19) is the last one used.
constexpr VXRTArg B(uint16_t bucket) {
    return A(m::Buckets, bucket);
}
// The pieces are grouped for reading and do not follow the field list: ConferencedEvent, for
// example, is printed beside RetrievedEvent. Within a piece, the arguments must match the
// conversions in number and order, as nothing ties a label to its field. Pieces without arguments
// are headings. The histogram takes two pieces of ten buckets, each with two leading constants for
// the range, so the first begins " Buckets(00-09):" because %2.2d pads to two digits.
const VXRTPiece kMetersPieces[] = {
    {PieceKind::Format, " MSG Type Counters:"},
    {PieceKind::Format,
     " NewCID=%d ReqInst=%d Connect=%d CallGap=%d ActTest=%d",
     {A(m::NewCID), A(m::ReqInst), A(m::Connect), A(m::CallGap), A(m::ActTest)}},
    {PieceKind::Format,
     " EvntRpt=%d ReRoute=%d RunScrp=%d ScrResp=%d DlgFail=%d",
     {A(m::EvntRpt), A(m::ReRoute), A(m::RunScrp), A(m::ScrResp), A(m::DlgFail)}},
    {PieceKind::Format,
     " ErrConf=%d Cancel=%d Release=%d BlindTransferConf=%d",
     {A(m::ErrConf), A(m::Cancel), A(m::Release), A(m::BlindTransferConf)}},
    {PieceKind::Format,
     " TransferEvent=%d CallFailedEvent=%d NumNetEventReport=%d",
     {A(m::TransferEvent), A(m::CallFailedEvent), A(m::NumNetEventReport)}},
    {PieceKind::Format,
     " ConsultConf=%d CallHeldEvent=%d RetrievedEvent=%d ConferencedEvent=%d",
     {A(m::ConsultConf), A(m::CallHeldEvent), A(m::RetrievedEvent), A(m::ConferencedEvent)}},
    {PieceKind::Format,
     " CallOrigEvent=%d CallEstEvent=%d ConnClearedEvent=%d",
     {A(m::CallOrigEvent), A(m::CallEstEvent), A(m::ConnClearedEvent)}},
    {PieceKind::Format,
     " AlternateCallReq=%d AlternateCallConf=%d",
     {A(m::AlternateCallReq), A(m::AlternateCallConf)}},
    {PieceKind::Format, " ReconnCallReq=%d ReconnCallConf=%d", {A(m::ReconnCallReq), A(m::ReconnCallConf)}},
    {PieceKind::Format,
     " ConsultTransferReq=%d ConsultTransferConf=%d",
     {A(m::ConsultTransferReq), A(m::ConsultTransferConf)}},
    {PieceKind::Format, " ConfCallReq=%d  ConfCallConf=%d", {A(m::ConfCallReq), A(m::ConfCallConf)}},
    {PieceKind::Format, " DropConnReq=%d DropConnConf=%d", {A(m::DropConnReq), A(m::DropConnConf)}},
    {PieceKind::Format, "-Label Type Counters-"},
    {PieceKind::Format,
     " Dest=%d Ann=%d PerQ=%d RtrQ=%d NetBsy=%d",
     {A(m::Dest), A(m::Ann), A(m::PerQ), A(m::RtrQ), A(m::NetBsy)}},
    {PieceKind::Format,
     " NetRing=%d PostQuery=%d Default=%d Resource=%d",
     {A(m::NetRing), A(m::PostQuery), A(m::Default), A(m::Resource)}},
    {PieceKind::Format, "-Event Type Counters-"},
    {PieceKind::Format,
     " SelFail=%d Busy=%d NoAns=%d Ans=%d Aband=%d Disc=%d",
     {A(m::SelFail), A(m::Busy), A(m::NoAns), A(m::Ans), A(m::Aband), A(m::Disc)}},
    {PieceKind::Format, "-RC Meters-"},
    {PieceKind::Format,
     " NumResp=%d MeanResp=%d RecvdErr=%d ExThresh=%d LateCalls=%d",
     {A(m::NumResp), A(m::MeanResp), A(m::RecvdErr), A(m::ExThresh), A(m::LateCalls)}},
    {PieceKind::Format,
     " MaxDelay=%d CircResp=%d Discarded=%d TRAborted=%d TRTimedOut=%d",
     {A(m::MaxDelay), A(m::CircResp), A(m::Discarded), A(m::TRAborted), A(m::TRTimedOut)}},
    {PieceKind::Format, "-Congestion Control Meters-"},
    {PieceKind::Format, " RR=%d HCL=%d CD=%d", {A(m::RR), A(m::HCL), A(m::CD)}},
    {PieceKind::Format, "-Histogram Buckets-"},
    {PieceKind::Format,
     " Buckets(%2.2d-%2.2d): %d %d %d %d %d %d %d %d %d %d",
     {Constant(0), Constant(9), B(0), B(1), B(2), B(3), B(4), B(5), B(6), B(7), B(8), B(9)}},
    {PieceKind::Format,
     " Buckets(%2.2d-%2.2d): %d %d %d %d %d %d %d %d %d %d",
     {Constant(10), Constant(19), B(10), B(11), B(12), B(13), B(14), B(15), B(16), B(17), B(18), B(19)}},
};

// type, name, class, fixed length, dialogue, context, trailing blank, trace head, piece buffer, defaults,
// fields, pieces, ECC length, agent-service count, counts, create
const VXRTClassInfo kControlClasses[] = {
    {BEGIN_RC_REQ,
     "BEGIN_RC_REQ",
     "BeginRCReq",
     8,
     false,
     false,
     true,
     TraceHead::Base,
     80,
     {},
     {},
     {},
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGBeginRCReq>},
    {BEGIN_RC_RESP,
     "BEGIN_RC_RESP",
     "BeginRCResp",
     12,
     false,
     false,
     true,
     TraceHead::Base,
     80,
     {},
     kBeginRCRespFields,
     {},
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGBeginRCResp>},
    {HALT_RC_REQ,
     "HALT_RC_REQ",
     "HaltRCReq",
     8,
     false,
     false,
     true,
     TraceHead::Base,
     80,
     {},
     {},
     {},
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGHaltRCReq>},
    {HALT_RC_RESP,
     "HALT_RC_RESP",
     "HaltRCResp",
     8,
     false,
     false,
     true,
     TraceHead::Base,
     80,
     {},
     {},
     {},
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGHaltRCResp>},
    {RC_DEVIANT_MSG_RCVD,
     "RC_DEVIANT_MSG_RCVD",
     "DeviantMsgRcvd",
     12,
     false,
     false,
     true,
     TraceHead::Base,
     80,
     {},
     kDeviantFields,
     kDeviantPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGDeviantMsgRcvd>},
    {VXRT_METERS,
     "VXRT_METERS",
     "VXRTMeters",
     336,
     false,
     false,
     true,
     TraceHead::Base,
     80,
     {},
     kMetersFields,
     kMetersPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGVXRTMeters>},
    {ACTIVITY_TEST_REQ, "ACTIVITY_TEST_REQ", "ActivityTestReq", 2064, false, false, true, TraceHead::Base, 80,
     kActivityTestReqDefaults, kActivityTestReqFields, kActivityTestReqPieces, nullptr, nullptr,
     kActivityTestReqCounts, CreateVXRT<VXRTMSGActivityTestReq>},
    {ACTIVITY_TEST_RESP, "ACTIVITY_TEST_RESP", "ActivityTestResp", 3084, false, false, true, TraceHead::Base,
     80, kActivityTestRespDefaults, kActivityTestRespFields, kActivityTestRespPieces, nullptr, nullptr,
     kActivityTestRespCounts, CreateVXRT<VXRTMSGActivityTestResp>},
    {ROUTING_ENABLED_EVENT,
     "ROUTING_ENABLED_EVENT",
     "RoutingEnabledEvent",
     8,
     false,
     false,
     false,
     TraceHead::Base,
     80,
     {},
     {},
     {},
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGRoutingEnabledEvent>},
    {ROUTING_DISABLED_EVENT,
     "ROUTING_DISABLED_EVENT",
     "RoutingDisabledEvent",
     12,
     false,
     false,
     false,
     TraceHead::Base,
     80,
     {},
     kDisabledFields,
     kDisabledPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGRoutingDisabledEvent>},
    {KQ_GRACEFUL_SHUTDOWN, "KQ_GRACEFUL_SHUTDOWN", "KQGracefulShutdownInd", 140, false, false, true,
     TraceHead::Base, 80, kShutdownDefaults, kShutdownFields, kShutdownPieces, nullptr, nullptr,
     kShutdownCounts, CreateVXRT<VXRTMSGKQGracefulShutdownInd>},
    {KQ_GRACEFUL_SHUTDOWN_RESPONSE,
     "KQ_GRACEFUL_SHUTDOWN_RESPONSE",
     "KQGracefulShutdownResp",
     12,
     false,
     false,
     true,
     TraceHead::Base,
     80,
     {},
     kShutdownRespFields,
     kShutdownRespPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGKQGracefulShutdownResp>},
};

}  // namespace

// Hands out a view of the static table without copying it. The catalogue keeps pointers to the
// rows, so the table must stay in static storage. A new control message needs a row there, placed
// in type order, and its type must fit within the catalogue's range because the index is written
// without a check.
std::span<const VXRTClassInfo> VXRTControlClasses() {
    return kControlClasses;
}

}  // namespace vxrt
