// Golden layout of a TPCSTA request that carries call data: a consultation call with every field set to a
// value of its own, compared byte for byte with the layout's offsets (literal here): the fixed part from
// image offset 16 {ActiveCall ConnectionID at 0, CalledDevice text[64] at 72}, the call-data record from
// area-2 data offset 34, 2808 bytes, an odd ECC block at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"

namespace tpcsta_request_golden_test_local {

using Bytes = std::vector<uint8_t>;

// Writes the four bytes low byte first, so 0x11223344 becomes 44 33 22 11 on any host. The cast to
// uint32_t comes before the shift so that a negative value shifts as plain bits. The caller must
// leave four bytes of room at the offset, as the vector is indexed without a range check.
void Put32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// Same byte order as Put32 for two bytes: 0x104 becomes 04 01. Going through uint16_t keeps sign
// bits out of the high byte's shift.
void Put16(Bytes& b, size_t at, int16_t v) {
    b[at] = static_cast<uint8_t>(static_cast<uint16_t>(v));
    b[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
// Copies the characters and no NUL. The fields' NUL and their unused tail come from the
// zero-filled buffer, so the buffer must still be zero at this place when the text is put there.
void PutText(Bytes& b, size_t at, const std::string& text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}

using RequestGoldenTest = lnq_test::LnqTest;

// Sets every field through the public setters, then builds the same bytes by hand from literal
// offsets. The expected side never asks the class's description row for an offset, so a row that
// moves a field fails here instead of moving both sides together.
TEST_F(RequestGoldenTest, AConsultationCallCarriesEveryFieldAtItsOffset) {
    using M = TPCSTAConsultationCallMsg;
    // The arguments are peripheral id, invoke id and client invoke id. The checks below read the
    // event type, the fixed part and area 2 from its used length on, so they do not cover these
    // three ids.
    M message(0x1388, 0x0A0B0C0D, 0x01020304);
    // Fills 72 bytes: the call id at 0, the device text at 4 in a width of 64, and the device id
    // type at 68.
    message.SetConnectionID(M::kActiveCall, 0x11223344, "active-dev", 1);
    message.SetText(M::kCalledDevice, "called-dev");
    // The numbers from 0x101 to 0x109 are all different, so two fields that trade places show up
    // as a mismatch and not as equal bytes.
    message.SetInt(M::kCallPlacement, 0x101);
    message.SetInt(M::kCallManner, 0x102);
    message.SetInt(M::kConsultType, 0x103);
    message.SetInt(M::kAlertRings, 0x104);
    message.SetInt(M::kCallOption, 0x105);
    message.SetInt(M::kFacilityType, 0x106);
    message.SetInt(M::kAnsMachTreat, 0x107);
    message.SetInt(M::kUnnamedInt16, 0x108);
    message.SetInt(M::kUnnamedInt16b, 0x109);
    // Ten values of 41 bytes make 410. The zero fill matters because snprintf writes just the text
    // and its NUL, while all 410 bytes are handed over and compared.
    uint8_t variables[410] = {};
    for (int i = 0; i < 10; ++i)
        std::snprintf(reinterpret_cast<char*>(variables) + 41 * i, 41, "pv%d", i + 1);
    message.SetCallVariables(variables);
    const uint8_t uui[3] = {0xC1, 0xC2, 0xC3};
    // The form with a protocol is used so that 7 can be looked for in the record; the two-argument
    // form would store -1 there.
    message.SetUserToUserData(uui, 3, 7);
    message.SetText(M::kWrapup, "wrap-up");
    message.SetText(M::kFacilityCode, "facility");
    message.SetText(M::kAuthorizationCode, "author");
    message.SetText(M::kAccountCode, "account");
    message.SetText(M::kCallingDevice, "calling-dev");
    const uint8_t ecc[5] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5};
    // Five bytes is deliberately no multiple of two or four: the stored size has to stay 5, and
    // the rest of the 2000-byte bindata has to stay zero.
    message.SetECC(5, ecc);

    // The connection takes 72 bytes and the called device 64, which gives 136. Everything not put
    // in below is expected to be zero, including the tails of both texts.
    Bytes fixed(136, 0);
    Put32(fixed, 0, 0x11223344);
    PutText(fixed, 4, "active-dev");
    Put32(fixed, 68, 1);
    PutText(fixed, 72, "called-dev");
    // The image is read after the last setter has run, so the comparison sees the final state of
    // the message.
    const uint8_t* image = message.Image().bytes;
    // Event type 13 is held low byte first, hence 13 and then 0.
    EXPECT_EQ(Bytes(image + 4, image + 6), (Bytes{13, 0}));  // eventType
    EXPECT_EQ(Bytes(image + 16, image + 16 + fixed.size()), fixed);

    // 2808 is the ECC offset 804 plus 4 bytes of size and 2000 of bindata. The zero fill also
    // states what the gaps must hold: bytes 14 and 15 behind the alert rings, and 801 to 803
    // between the calling device and the ECC block.
    Bytes record(2808, 0);
    // These are the int32 fields. Offset 12 is left out because the alert rings there are an
    // int16, written separately below together with the two at 28 and 30.
    for (auto [at, v] : {std::pair<size_t, int32_t>{0, 0x101},
                         {4, 0x102},
                         {8, 0x103},
                         {16, 0x105},
                         {20, 0x106},
                         {24, 0x107}})
        Put32(record, at, v);
    Put16(record, 12, 0x104);
    Put16(record, 28, 0x108);
    Put16(record, 30, 0x109);
    std::memcpy(record.data() + 32, variables, sizeof variables);
    // The user-to-user block follows the call variables directly: 32 + 410 = 442. Its length sits
    // at 442, its protocol at 444 and its data at 446, and 131 data bytes end it at 577, where the
    // wrap-up text begins.
    Put16(record, 442, 3);
    Put16(record, 444, 7);
    std::memcpy(record.data() + 446, uui, sizeof uui);
    PutText(record, 577, "wrap-up");
    PutText(record, 617, "facility");
    PutText(record, 657, "author");
    PutText(record, 697, "account");
    PutText(record, 737, "calling-dev");
    // The calling device ends at 737 + 64 = 801, and the ECC size starts at the next multiple of
    // four, 804, with the bindata behind it at 808.
    Put32(record, 804, 5);
    std::memcpy(record.data() + 808, ecc, sizeof ecc);
    const uint8_t* area2 = message.Area2();
    // 0x0AF8 is 2808, low byte first. The size is already a multiple of four, so it appears here
    // unrounded.
    EXPECT_EQ(Bytes(area2 + 32, area2 + 34), (Bytes{0xF8, 0x0A}));  // used length 2808
    const Bytes held(area2 + 34, area2 + 34 + record.size());
    // Stops at the first byte that differs, since one shifted field would otherwise report
    // hundreds of bytes. The braces turn the byte into an int so that the stream prints a number
    // and not a character.
    for (size_t i = 0; i < record.size(); ++i) {
        if (held[i] != record[i]) {
            ADD_FAILURE() << "record byte " << i << " is " << int{held[i]} << ", not " << int{record[i]};
            break;
        }
    }
}

}  // namespace tpcsta_request_golden_test_local

// Golden layouts of every request: per class its eventType and every field with its
// kind and literal offset (fixed part from image offset 16, or area-2 data offset 34 for the record).
// Each field gets a value of its own; the expected fixed part and record are built from the offsets and
// compared byte for byte (bytes of no field stay zero).
namespace tpcsta_request_golden_test_local {

// kVars: PV1 to PV10; kUui: {uint16 length; int16 protocol; data}; kEcc: {int32 size; bindata}; kGroups:
// 19 x text[32]; kHandled: 5 x {int32 CallID, SG, LT, CT; text[64] Dev} with the count at record offset 12.
enum class G : uint8_t { kConn, kText, kI32, kI16, kU8, kVars, kUui, kEcc, kGroups, kHandled };
// One expected field, written out by hand. It repeats what the description row of the class says
// so that the two can disagree.
struct GField {
    // The value of the class's own Field enumeration, kept as an int so that one table can hold
    // fields of different classes. The number has a meaning only together with the class that the
    // row's make function builds.
    int field;
    G kind;
    bool inRecord;
    uint16_t offset;
    uint16_t width;  // texts only
};
// One request class as the test expects it. The fields need not be in offset order, but their
// position in the list determines the values they are given.
struct GRequest {
    const char* name;
    // A plain function pointer, so that rows for unrelated classes share one type and a fresh
    // message is built for each row.
    std::unique_ptr<TPCSTARequestMsg> (*make)();
    uint16_t eventType;
    // Size of the record before rounding; 0 stands for a request without one. The used length in
    // area 2 is derived from it by rounding up to a multiple of four.
    uint16_t recordSize;
    std::vector<GField> fields;
};

// Each instantiation is a function of the same signature, which lets the table name a class as
// Make<M>. It calls the constructor for a new request, so the message starts from the row's
// defaults.
template <class M>
std::unique_ptr<TPCSTARequestMsg> Make() {
    return std::make_unique<M>(0x1388, 0x0A0B0C0D, 0x01020304);
}

// The width is that of the device text inside the connection, not of the whole 72-byte field. The
// test uses it to cut the text, and FieldEnd adds the full size instead.
constexpr GField Conn(int f, uint16_t at) {
    return {f, G::kConn, false, at, 64};
}
constexpr GField Text(int f, uint16_t at, uint16_t w, bool rec = false) {
    return {f, G::kText, rec, at, w};
}
constexpr GField I32(int f, uint16_t at, bool rec = false) {
    return {f, G::kI32, rec, at, 4};
}
constexpr GField I16(int f, uint16_t at, bool rec = false) {
    return {f, G::kI16, rec, at, 2};
}
constexpr GField U8(int f, uint16_t at) {
    return {f, G::kU8, false, at, 1};
}
// For the composite blocks, which all lie in the record. Their width stays 0 because their size
// follows from the kind, so FieldEnd gives no usable answer for them.
constexpr GField Blk(int f, G kind, uint16_t at) {
    return {f, kind, true, at, 0};
}
constexpr GField RText(int f, uint16_t at, uint16_t w) {
    return {f, G::kText, true, at, w};
}
constexpr GField RI32(int f, uint16_t at) {
    return {f, G::kI32, true, at, 4};
}
constexpr GField RI16(int f, uint16_t at) {
    return {f, G::kI16, true, at, 2};
}

// The expected layout of each request class except the consultation call, which has the test above
// to itself. The second test visits just these rows, so a new request class needs a row here to be
// compared.
const std::vector<GRequest>& Requests() {
    using Alt = TPCSTAAlternateCallMsg;
    using Ans = TPCSTAAnswerCallMsg;
    using Cc = TPCSTACallCompletionMsg;
    using Clr = TPCSTAClearCallMsg;
    using Clc = TPCSTAClearConnectionMsg;
    using Dfl = TPCSTADeflectCallMsg;
    using Pck = TPCSTAPickupCallMsg;
    using Gpk = TPCSTAGroupPickupCallMsg;
    using Hld = TPCSTAHoldCallMsg;
    using Rcn = TPCSTAReconnectCallMsg;
    using Rtr = TPCSTARetrieveCallMsg;
    using Esc = TPCSTAEscapeServiceMsg;
    using Snp = TPCSTASnapshotCallMsg;
    using Dtm = TPCSTASendDTMFMsg;
    using Sas = TPCSTASupervisorAssistMsg;
    using Emg = TPCSTAEmergencyCallMsg;
    using Spv = TPCSTASuperviseCallMsg;
    using Tbx = TPCSTANetTakeBacknXferMsg;
    using Rec = TPCSTARecordCallReqMsg;
    using Stp = TPCSTAStopRecordCallReqMsg;
    using Qas = TPCSTAQueryAgentStateMsg;
    using Qdi = TPCSTAQueryDeviceInfoMsg;
    using Mwi = TPCSTASetMwiMsg;
    using Dnd = TPCSTASetDndMsg;
    using Fwd = TPCSTASetFwdMsg;
    using Sda = TPCSTASetDeviceAttributesMsg;
    using Grt = TPCSTAAgentGreetingControlReqMsg;
    using Cnf = TPCSTAConferenceCallMsg;
    using Mkc = TPCSTAMakeCallMsg;
    using Mkp = TPCSTAMakePredictiveCallMsg;
    using Xfr = TPCSTATransferCallMsg;
    using Asd = TPCSTAAssociateDataMsg;
    using Sas2 = TPCSTASetAgentStateMsg;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Each row reads: name for messages, factory, event type, record size, fields. The
    // offsets are literals on purpose; taking them from the class's description would make the
    // comparison prove nothing.
    static const std::vector<GRequest> rows = {
        {"AlternateCall",
         Make<Alt>,
         1,
         64,
         {Conn(Alt::kActiveCall, 0), Conn(Alt::kOtherCall, 72), Text(Alt::kAnsweringDevice, 0, 64, true)}},
        {"AnswerCall",
         Make<Ans>,
         3,
         64,
         {Conn(Ans::kAlertingCall, 0), Text(Ans::kAnsweringDevice, 0, 64, true)}},
        {"CallCompletion", Make<Cc>, 5, 0, {I32(Cc::kFeature, 0), Conn(Cc::kCall, 4)}},
        {"ClearCall", Make<Clr>, 7, 64, {Conn(Clr::kCall, 0), Text(Clr::kSubjectDevice, 0, 64, true)}},
        {"ClearConnection",
         Make<Clc>,
         9,
         68,
         {Conn(Clc::kCall, 0), I32(Clc::kCompoundRequestType, 0, true),
          Text(Clc::kSubjectDevice, 4, 64, true)}},
        {"DeflectCall",
         Make<Dfl>,
         15,
         64,
         {Conn(Dfl::kDeflectCall, 0), Text(Dfl::kCalledDevice, 72, 64), Text(Dfl::kDevice, 0, 64, true)}},
        {"PickupCall", Make<Pck>, 17, 0, {Conn(Pck::kDeflectCall, 0), Text(Pck::kCalledDevice, 72, 64)}},
        {"GroupPickupCall", Make<Gpk>, 19, 0, {Conn(Gpk::kDeflectCall, 0), Text(Gpk::kPickupDevice, 72, 64)}},
        {"HoldCall",
         Make<Hld>,
         21,
         4,
         {Conn(Hld::kActiveCall, 0), U8(Hld::kReservation, 72), I32(Hld::kCompoundRequestType, 0, true)}},
        {"ReconnectCall", Make<Rcn>, 39, 0, {Conn(Rcn::kActiveCall, 0), Conn(Rcn::kHeldCall, 72)}},
        {"RetrieveCall", Make<Rtr>, 41, 0, {Conn(Rtr::kHeldCall, 0)}},
        {"EscapeService",
         Make<Esc>,
         89,
         64,
         {Conn(Esc::kAgentCall, 0), I16(Esc::kEscapeValue, 72), Text(Esc::kSubjectDevice, 0, 64, true)}},
        {"SnapshotCall", Make<Snp>, 120, 0, {Conn(Snp::kSnapshotObject, 0)}},
        {"SendDTMF",
         Make<Dtm>,
         130,
         0,
         {Conn(Dtm::kTransferParty, 0), Conn(Dtm::kReceiveParty, 72), Text(Dtm::kDTMFSeq, 144, 64),
          I32(Dtm::kToneDuration, 208), I32(Dtm::kPauseDuration, 212)}},
        {"SupervisorAssist",
         Make<Sas>,
         134,
         176,
         {Conn(Sas::kCall, 0), Text(Sas::kAGExt, 0, 16, true), Text(Sas::kAGID, 16, 32, true),
          Text(Sas::kAGInst, 48, 64, true), Text(Sas::kDevice, 112, 64, true)}},
        {"EmergencyCall",
         Make<Emg>,
         137,
         176,
         {Conn(Emg::kCall, 0), Text(Emg::kAGExt, 0, 16, true), Text(Emg::kAGID, 16, 32, true),
          Text(Emg::kAGIns, 48, 64, true), Text(Emg::kDevice, 112, 64, true)}},
        {"SuperviseCall",
         Make<Spv>,
         140,
         176,
         {Conn(Spv::kAgentCall, 0), Conn(Spv::kSupervisorCall, 72), I16(Spv::kAction, 144),
          Text(Spv::kAGExt, 0, 16, true), Text(Spv::kAGID, 16, 32, true), Text(Spv::kAGInst, 48, 64, true),
          Text(Spv::kSupervisorInstrument, 112, 64, true)}},
        {"NetTakeBacknXfer",
         Make<Tbx>,
         203,
         0,
         {Conn(Tbx::kActiveCall, 0), Conn(Tbx::kHeldCall, 72), Text(Tbx::kDtmfSequence, 144, 64),
          Conn(Tbx::kSendDTMFParty, 208), Conn(Tbx::kReceiveDTMFParty, 280), I32(Tbx::kIsDTMFD, 352)}},
        {"RecordCallReq",
         Make<Rec>,
         209,
         72,
         {Conn(Rec::kActiveCall, 0), I32(Rec::kPlayToneDirection, 0, true),
          I32(Rec::kInvocationType, 4, true), Text(Rec::kInitiatingDevice, 8, 64, true)}},
        {"StopRecordCallReq",
         Make<Stp>,
         211,
         68,
         {Conn(Stp::kActiveCall, 0), I32(Stp::kInvocationType, 0, true),
          Text(Stp::kInitiatingDevice, 4, 64, true)}},
        {"QueryMwi", Make<TPCSTAQueryMwiMsg>, 27, 0, {Text(TPCSTAQueryMwiMsg::kDev, 0, 64)}},
        {"QueryDnd", Make<TPCSTAQueryDndMsg>, 29, 0, {Text(TPCSTAQueryDndMsg::kDev, 0, 64)}},
        {"QueryFwd", Make<TPCSTAQueryFwdMsg>, 31, 0, {Text(TPCSTAQueryFwdMsg::kDev, 0, 64)}},
        {"QueryAgentState", Make<Qas>, 33, 4, {Text(Qas::kDev, 0, 64), I32(Qas::kAGSTID, 0, true)}},
        {"QueryLastNumber",
         Make<TPCSTAQueryLastNumberMsg>,
         35,
         0,
         {Text(TPCSTAQueryLastNumberMsg::kDev, 0, 64)}},
        {"QueryDeviceInfo", Make<Qdi>, 37, 4, {Text(Qdi::kDev, 0, 64), I32(Qdi::kDataRequest, 0, true)}},
        {"SetMwi", Make<Mwi>, 43, 0, {Text(Mwi::kDevice, 0, 64), U8(Mwi::kMessages, 64)}},
        {"SetDnd", Make<Dnd>, 45, 0, {Text(Dnd::kDev, 0, 64), U8(Dnd::kDoNotDisturb, 64)}},
        {"SetFwd",
         Make<Fwd>,
         47,
         0,
         {Text(Fwd::kDev, 0, 64), I32(Fwd::kForwardingType, 64), U8(Fwd::kForwardingOn, 68),
          Text(Fwd::kForwardDn, 69, 64)}},
        {"SnapshotDevice",
         Make<TPCSTASnapshotDeviceMsg>,
         122,
         0,
         {Text(TPCSTASnapshotDeviceMsg::kSnapshotObject, 0, 64)}},
        {"AgentDeskSettings",
         Make<TPCSTAAgentDeskSettingsMsg>,
         147,
         0,
         {Text(TPCSTAAgentDeskSettingsMsg::kAGID, 0, 32)}},
        {"SetDeviceAttributes",
         Make<Sda>,
         156,
         0,
         {Text(Sda::kDev, 0, 64), I32(Sda::kType, 64), I32(Sda::kSvcNumber, 68), I32(Sda::kSvcID, 72),
          I32(Sda::kSGNumber, 76), I32(Sda::kSGID, 80), I32(Sda::kCallType, 84)}},
        {"AgentGreetingControlReq", Make<Grt>, 160, 0, {I32(Grt::kAction, 0), Text(Grt::kAGID, 4, 32)}},
        {"ConferenceCall",
         Make<Cnf>,
         11,
         2824,
         {Conn(Cnf::kHeldCall, 0),
          Conn(Cnf::kActiveCall, 72),
          RI32(Cnf::kCallPlacement, 0),
          RI32(Cnf::kCallManner, 4),
          RI16(Cnf::kAlertRings, 8),
          RI32(Cnf::kCallOption, 12),
          RI32(Cnf::kFacilityType, 16),
          RI32(Cnf::kAnsMachTreat, 20),
          RI16(Cnf::kUnnamedInt16, 24),
          RI16(Cnf::kUnnamedInt16b, 26),
          Blk(Cnf::kCallVariables, G::kVars, 28),
          Blk(Cnf::kUserToUser, G::kUui, 438),
          RText(Cnf::kWrapup, 573, 40),
          RText(Cnf::kFacilityCode, 613, 40),
          RText(Cnf::kAuthorizationCode, 653, 40),
          RText(Cnf::kAccountCode, 693, 40),
          RText(Cnf::kDialedNumber, 733, 64),
          RI32(Cnf::kCompoundRequestType, 800),
          RText(Cnf::kCCT, 804, 16),
          Blk(Cnf::kECC, G::kEcc, 820)}},
        {"MakeCall",
         Make<Mkc>,
         23,
         2764,
         {Text(Mkc::kCallingDevice, 0, 64), Text(Mkc::kCalledDevice, 64, 64), RI32(Mkc::kCallPlacement, 0),
          RI32(Mkc::kCallManner, 4), RI32(Mkc::kConsultType, 8), RI16(Mkc::kAlertRings, 12),
          RI32(Mkc::kCallOption, 16), RI32(Mkc::kFacilityType, 20), RI32(Mkc::kAnsMachTreat, 24),
          RI16(Mkc::kUnnamedInt16, 28), RI16(Mkc::kUnnamedInt16b, 30), Blk(Mkc::kCallVariables, G::kVars, 32),
          Blk(Mkc::kUserToUser, G::kUui, 442), RText(Mkc::kWrapup, 577, 40),
          RText(Mkc::kFacilityCode, 617, 40), RText(Mkc::kAuthorizationCode, 657, 40),
          RText(Mkc::kAccountCode, 697, 40), RText(Mkc::kCCT, 744, 16), Blk(Mkc::kECC, G::kEcc, 760)}},
        {"MakePredictiveCall",
         Make<Mkp>,
         25,
         2816,
         {Text(Mkp::kCallingDevice, 0, 64),
          Text(Mkp::kCalledDevice, 64, 64),
          I32(Mkp::kAllocationState, 128),
          RI32(Mkp::kCallPlacement, 0),
          RI32(Mkp::kCallManner, 4),
          RI16(Mkp::kAlertRings, 8),
          RI32(Mkp::kCallOption, 12),
          RI32(Mkp::kFacilityType, 16),
          RI32(Mkp::kAnsMachTreat, 20),
          RI16(Mkp::kUnnamedInt16, 24),
          RI32(Mkp::kDestinationCountry, 28),
          RI32(Mkp::kAnswerDetectMode, 32),
          RI16(Mkp::kAnswerDetectTime, 36),
          RI32(Mkp::kAnswerDetectControl1, 40),
          RI32(Mkp::kAnswerDetectControl2, 44),
          Blk(Mkp::kCallVariables, G::kVars, 48),
          Blk(Mkp::kUserToUser, G::kUui, 458),
          RText(Mkp::kWrapup, 593, 40),
          RText(Mkp::kFacilityCode, 633, 40),
          RText(Mkp::kAuthorizationCode, 673, 40),
          RText(Mkp::kAccountCode, 713, 40),
          RText(Mkp::kUnnamedText, 753, 40),
          RText(Mkp::kCCT, 793, 16),
          Blk(Mkp::kECC, G::kEcc, 812)}},
        {"TransferCall",
         Make<Xfr>,
         51,
         2812,
         {Conn(Xfr::kHeldCall, 0),
          Conn(Xfr::kActiveCall, 72),
          RI32(Xfr::kCallPlacement, 0),
          RI32(Xfr::kCallManner, 4),
          RI32(Xfr::kConsultType, 8),
          RI16(Xfr::kAlertRings, 12),
          RI32(Xfr::kCallOption, 16),
          RI32(Xfr::kFacilityType, 20),
          RI32(Xfr::kAnsMachTreat, 24),
          RI16(Xfr::kUnnamedInt16, 28),
          RI16(Xfr::kUnnamedInt16b, 30),
          Blk(Xfr::kCallVariables, G::kVars, 32),
          Blk(Xfr::kUserToUser, G::kUui, 442),
          RText(Xfr::kWrapup, 577, 40),
          RText(Xfr::kFacilityCode, 617, 40),
          RText(Xfr::kAuthorizationCode, 657, 40),
          RText(Xfr::kAccountCode, 697, 40),
          RI32(Xfr::kCompoundRequestType, 740),
          RText(Xfr::kDialedNumber, 744, 64),
          Blk(Xfr::kECC, G::kEcc, 808)}},
        {"AssociateData",
         Make<Asd>,
         132,
         2747,
         {Conn(Asd::kExistingCall, 0), Text(Asd::kAccountInfo, 72, 32), Text(Asd::kAuthorCode, 104, 32),
          I32(Asd::kCalledPartyDisposition, 136), Text(Asd::kUnnamedText, 140, 16),
          Text(Asd::kUnnamedTextb, 156, 16), I16(Asd::kUnnamedInt16, 172),
          Blk(Asd::kCallVariables, G::kVars, 0), RText(Asd::kCorrData, 410, 64), RText(Asd::kAGID, 474, 16),
          Blk(Asd::kECC, G::kEcc, 492), RText(Asd::kWrapupData, 2496, 40), RText(Asd::kUUIData, 2536, 131),
          RText(Asd::kANI, 2667, 40), RText(Asd::kCED, 2707, 40)}},
        {"SetAgentState",
         Make<Sas2>,
         49,
         1168,
         {Text(Sas2::kDev, 0, 64), I32(Sas2::kAgentMode, 64), Text(Sas2::kAGID, 68, 32),
          Text(Sas2::kSG, 100, 64), Text(Sas2::kPassword, 164, 64), Text(Sas2::kTerminalName, 228, 64),
          I16(Sas2::kSSOEnabled, 292), RI32(Sas2::kEventReasonCode, 0), RI32(Sas2::kWorkMode, 4),
          RI32(Sas2::kNumAdditionalGroups, 8), RText(Sas2::kPositionID, 16, 32),
          RText(Sas2::kSupervisorID, 48, 32), RText(Sas2::kClientAddress, 80, 64),
          Blk(Sas2::kAdditionalGroups, G::kGroups, 144), Blk(Sas2::kHandledCalls, G::kHandled, 752),
          RI32(Sas2::kWord1152, 1152), RI32(Sas2::kWord1156, 1156), RI32(Sas2::kWord1160, 1160),
          RI32(Sas2::kWord1164, 1164)}},
    };
    return rows;
}

// First offset behind a field of the fixed part. A connection counts 4 + 64 + 4 = 72 bytes; for
// other kinds the width is the size, so the forward number of SetFwd ends at 69 + 64 = 133.
size_t FieldEnd(const GField& f) {
    return f.offset + (f.kind == G::kConn ? 72u : f.width);
}

// Reports one byte per part and returns. The failure is not fatal, so the remaining rows are still
// compared. The held bytes must be at least as many as the expected ones; an empty expectation
// passes without reading anything.
void FirstDifference(const char* name, const char* part, const Bytes& held, const Bytes& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (held[i] != expected[i]) {
            ADD_FAILURE() << name << " " << part << " byte " << i << " is " << int{held[i]} << ", not "
                          << int{expected[i]};
            return;
        }
    }
}

// For each row, sets every listed field through its setter and writes the same value into the
// expected bytes, then compares both parts. A setter that also touches a neighbouring field or a
// gap fails as well, because those bytes are expected to hold their own value or zero.
TEST_F(RequestGoldenTest, EveryRequestCarriesEveryFieldAtItsOffset) {
    for (const GRequest& row : Requests()) {
        std::unique_ptr<TPCSTARequestMsg> message = row.make();
        // The fixed part has no size in the table, so the farthest field end is taken as its size.
        // For DeflectCall that is 72 + 64 = 136; its record field is skipped because its offset
        // counts from another start. Image bytes beyond this end are not compared.
        size_t fixedSize = 0;
        for (const GField& f : row.fields)
            if (!f.inRecord) fixedSize = std::max(fixedSize, FieldEnd(f));
        Bytes fixed(fixedSize, 0);
        Bytes record(row.recordSize, 0);
        int n = 0;
        for (const GField& f : row.fields) {
            ++n;  // every field's value is its own: the n-th field of the row
            // A reference, not a copy: the puts below must land in the buffer that is compared
            // later. Offsets count from the start of the chosen part.
            Bytes& b = f.inRecord ? record : fixed;
            const std::string text = "f" + std::to_string(n) + "-" + row.name;
            // Leaves room for a NUL, so the text is valid under both text rules, cut and
            // terminated. In a 16-byte field "f2-SupervisorAssist" becomes the 15 characters
            // "f2-SupervisorAs". For a block the width is 0 and the limit of -1 turns into the
            // largest size_t, so the text stays whole, and it is not used there.
            const std::string cut = text.substr(0, std::min<size_t>(text.size(), f.width - 1));
            switch (f.kind) {
                case G::kConn:
                    // The type is 1 for every connection, so the call id and the device text are
                    // what tell two connections of one request apart.
                    message->SetConnectionID(f.field, 0x31323300 + n, cut.c_str(), 1);
                    Put32(b, f.offset, 0x31323300 + n);
                    PutText(b, f.offset + 4, cut);
                    Put32(b, f.offset + 68, 1);
                    break;
                case G::kText:
                    message->SetText(f.field, cut.c_str());
                    PutText(b, f.offset, cut);
                    break;
                case G::kI32:
                    // All four bytes are nonzero, so a field that is stored too narrow loses a
                    // visible byte.
                    message->SetInt(f.field, 0x41424300 + n);
                    Put32(b, f.offset, 0x41424300 + n);
                    break;
                case G::kI16:
                    // Both bytes are nonzero and the value stays within int16_t, so the cast on
                    // the expected side changes nothing.
                    message->SetInt(f.field, 0x5150 + n);
                    Put16(b, f.offset, static_cast<int16_t>(0x5150 + n));
                    break;
                case G::kU8:
                    message->SetInt(f.field, 0x60 + n);
                    b[f.offset] = static_cast<uint8_t>(0x60 + n);
                    break;
                case G::kVars: {
                    // Zero-filled because the bytes behind each short text are compared too. The
                    // field number is part of every value, as in "pv1-16" for the sixteenth field.
                    uint8_t variables[410] = {};
                    for (int i = 0; i < 10; ++i)
                        std::snprintf(reinterpret_cast<char*>(variables) + 41 * i, 41, "pv%d-%d", i + 1, n);
                    message->SetCallVariables(variables);
                    std::memcpy(b.data() + f.offset, variables, sizeof variables);
                    break;
                }
                case G::kUui: {
                    // The field number goes into the last data byte and into the protocol, while
                    // the length is 3 in every row.
                    const uint8_t uui[3] = {0xC1, 0xC2, static_cast<uint8_t>(0xC0 + n)};
                    message->SetUserToUserData(uui, 3, static_cast<int16_t>(0x70 + n));
                    Put16(b, f.offset, 3);
                    Put16(b, f.offset + 2, static_cast<int16_t>(0x70 + n));
                    std::memcpy(b.data() + f.offset + 4, uui, sizeof uui);
                    break;
                }
                case G::kEcc: {
                    const uint8_t ecc[5] = {0xE1, 0xE2, 0xE3, 0xE4, static_cast<uint8_t>(0xE0 + n)};
                    message->SetECC(5, ecc);  // odd length
                    Put32(b, f.offset, 5);
                    std::memcpy(b.data() + f.offset + 4, ecc, sizeof ecc);
                    break;
                }
                case G::kGroups: {
                    // The static_cast is unchecked and holds because the SetAgentState row is the
                    // one that uses this kind. Putting the kind in another class's row would make
                    // the cast invalid.
                    auto* agent = static_cast<TPCSTASetAgentStateMsg*>(message.get());
                    // The first and last of the 19 texts fix both the start and the 32-byte
                    // stride: 144 + 18 * 32 = 720, and that text ends at 752, where the handled
                    // calls begin. The group count was set earlier as a field of its own and is
                    // expected unchanged, so storing a text must not alter it.
                    agent->SetAdditionalGroup(0, "group-first");
                    agent->SetAdditionalGroup(18, "group-last");
                    PutText(b, f.offset, "group-first");
                    PutText(b, f.offset + 18 * 32, "group-last");
                    break;
                }
                case G::kHandled: {
                    auto* agent = static_cast<TPCSTASetAgentStateMsg*>(message.get());
                    // Two calls show that entries are filled in turn and that each one moves the
                    // count on.
                    agent->AddHandledCall(0x51000001, 0x51000002, 0x51000003, 0x51000004, "handled-0");
                    agent->AddHandledCall(0x52000001, 0x52000002, 0x52000003, 0x52000004, "handled-1");
                    for (int e = 0; e < 2; ++e) {
                        // An entry is four int32 values and a 64-byte text, 80 bytes, so the
                        // second one starts at 752 + 80 = 832. The expected numbers are rebuilt
                        // from the entry and word index: entry 1, word 0 gives 0x52000001.
                        const size_t at = f.offset + 80u * e;
                        for (int k = 0; k < 4; ++k)
                            Put32(b, at + 4 * k, (0x51000000 + 0x1000000 * e) + k + 1);
                        PutText(b, at + 16, "handled-" + std::to_string(e));
                    }
                    // The count lies outside the block, at record offset 12, and has no field in
                    // the row, so it is expected here as a side effect of adding entries.
                    Put32(b, 12, 2);  // the number of entries
                    break;
                }
            }
        }
        const uint8_t* image = message->Image().bytes;
        // The high byte is expected to be 0, which fits as long as every event type in the table
        // stays below 256; the highest is 211.
        EXPECT_EQ(Bytes(image + 4, image + 6), (Bytes{static_cast<uint8_t>(row.eventType), 0})) << row.name;
        FirstDifference(row.name, "fixed", Bytes(image + 16, image + 16 + fixed.size()), fixed);
        const uint8_t* area2 = message->Area2();
        // The used length is the record size rounded up to a multiple of four. AssociateData shows
        // it: 2747 becomes 2748, held as BC 0A. A row without a record expects 0.
        const uint16_t used = static_cast<uint16_t>((row.recordSize + 3) & ~3);
        EXPECT_EQ(Bytes(area2 + 32, area2 + 34),
                  (Bytes{static_cast<uint8_t>(used), static_cast<uint8_t>(used >> 8)}))
            << row.name;
        // Compares the unrounded record size, so a byte added by the rounding is not looked at.
        FirstDifference(row.name, "record", Bytes(area2 + 34, area2 + 34 + record.size()), record);
    }
}

}  // namespace tpcsta_request_golden_test_local
