// The description rows of the request classes: eventType, fixed-part fields, private-data record.
#include "messages/peripheral/tpcsta/tpcsta_request.h"

namespace {

// This is the largest int32, 2147483647. The two recording tables give it as the value of
// PlayToneDirection and InvocationType, which keeps those fields distinct from the 0 and -1 that
// the other tables use.
constexpr int32_t kUnset = 0x7FFFFFFF;

// Helpers starting with F describe the fixed part and pass false as the third member; those
// starting with R describe the private-data record and pass true. Offsets count from the start of
// the chosen part, so both parts begin at 0. The width comes from kConnectionIDSize, and the
// tables place whatever follows a connection 72 bytes further on, so changing that constant means
// moving those offsets too.
constexpr ReqFieldSpec FConn(const char* name, uint16_t offset) {
    return {name, ReqKind::kConnection, false, offset, kConnectionIDSize, 0};
}
// Text fields take their width from the table because it varies from 16 to 131 bytes. The last
// member is 0 since text has no numeric value to carry.
constexpr ReqFieldSpec FCut(const char* name, uint16_t offset, uint16_t width) {
    return {name, ReqKind::kTextCut, false, offset, width, 0};
}
// Same shape as FCut with a different kind. The kind is part of each field's layout contract, so
// swapping one helper for the other changes how the text is treated even though offset and width
// stay the same.
constexpr ReqFieldSpec FTerm(const char* name, uint16_t offset, uint16_t width) {
    return {name, ReqKind::kTextTerminated, false, offset, width, 0};
}
// The width is fixed at 4 to match the kind, so a table row gives only the offset and, when 0 will
// not do, the value.
constexpr ReqFieldSpec FInt(const char* name, uint16_t offset, int32_t value = 0) {
    return {name, ReqKind::kInt32, false, offset, 4, value};
}
// The value parameter is an int32_t although the field is 2 bytes wide, so a row must pass
// something that fits 16 bits.
constexpr ReqFieldSpec FI16(const char* name, uint16_t offset, int32_t value = 0) {
    return {name, ReqKind::kInt16, false, offset, 2, value};
}
// One byte wide, so a field placed after it may start at an odd offset, as ForwardDn does at 69 in
// kSetFwd.
constexpr ReqFieldSpec FU8(const char* name, uint16_t offset, int32_t value = 0) {
    return {name, ReqKind::kUInt8, false, offset, 1, value};
}
constexpr ReqFieldSpec RCut(const char* name, uint16_t offset, uint16_t width) {
    return {name, ReqKind::kTextCut, true, offset, width, 0};
}
constexpr ReqFieldSpec RTerm(const char* name, uint16_t offset, uint16_t width) {
    return {name, ReqKind::kTextTerminated, true, offset, width, 0};
}
constexpr ReqFieldSpec RInt(const char* name, uint16_t offset, int32_t value = 0) {
    return {name, ReqKind::kInt32, true, offset, 4, value};
}
// Two bytes wide. In the records the next 4-byte integer starts on a multiple of 4, so a lone
// 16-bit field leaves a gap: AlertRings at 8 in kConference ends at 10 and CallOption starts at
// 12.
constexpr ReqFieldSpec RI16(const char* name, uint16_t offset, int32_t value = 0) {
    return {name, ReqKind::kInt16, true, offset, 2, value};
}
// The name and the 410-byte width are fixed here because the block has the same size in each
// record that holds it. Only its position differs: 28, for example, puts the next field at 438.
constexpr ReqFieldSpec RPVs(uint16_t offset) {
    return {"CallVariables", ReqKind::kCallVariables, true, offset, 410, 0};
}
// A 135-byte block that directly follows the call variables in the tables that use it. The odd
// width makes the text fields after it start at odd offsets, such as 442 + 135 = 577.
constexpr ReqFieldSpec RUUI(uint16_t offset) {
    return {"UserToUserData", ReqKind::kUserToUser, true, offset, 135, 0};
}
// A 2004-byte block, by far the widest field. It ends the record in the tables that use it, except
// kAssociate, where four text fields follow.
constexpr ReqFieldSpec RECC(uint16_t offset) {
    return {"ECC", ReqKind::kECC, true, offset, 2004, 0};
}
// Describes a span by name, offset and width under the kZero kind, with no value. kSetAgentState
// uses it for two arrays that are sized as entry count times entry size.
constexpr ReqFieldSpec RZero(const char* name, uint16_t offset, uint16_t width) {
    return {name, ReqKind::kZero, true, offset, width, 0};
}

// N is deduced from the array, so the field count cannot drift from the table. The array must have
// static storage, as the tables above do, because the spec refers to it instead of holding the
// fields itself.
template <size_t N>
constexpr RequestSpec MakeSpec(const char* name, uint16_t eventType, const ReqFieldSpec (&fields)[N],
                               uint16_t recordSize, bool takesCtiArea = true) {
    // A table that is too long stops the build here. The longest one, kMakePredictive, has 24
    // fields, so kReqMaxFields cannot drop below 24.
    static_assert(N <= kReqMaxFields);
    // The record size is passed on as given and is not compared with the fields. Whoever edits a
    // record must keep it at least as large as the highest offset plus width among the fields
    // built by the R helpers.
    return {name, eventType, fields, static_cast<int>(N), recordSize, takesCtiArea};
}

// Call control.
constexpr ReqFieldSpec kAlternate[] = {FConn("ActiveCall", 0), FConn("OtherCall", 72),
                                       RTerm("AnsweringDevice", 0, 64)};
// AnsweringDevice is at offset 0 although AlertingCall is too. There is no overlap, because the
// first lies in the record and the second in the fixed part.
constexpr ReqFieldSpec kAnswer[] = {FConn("AlertingCall", 0), RTerm("AnsweringDevice", 0, 64)};
// The integer comes first here, so the connection starts at 4 instead of 0.
constexpr ReqFieldSpec kCompletion[] = {FInt("Feature", 0), FConn("Call", 4)};
constexpr ReqFieldSpec kClearCall[] = {FConn("Call", 0), RCut("SubjectDevice", 0, 64)};
// CompoundRequestType takes bytes 0 to 3 of the record and pushes SubjectDevice to 4, giving 4 +
// 64 = 68 bytes. Its value is -1, unlike the 0 used for the same name in kConference and
// kTransfer.
constexpr ReqFieldSpec kClearConnection[] = {FConn("Call", 0), RInt("CompoundRequestType", 0, -1),
                                             RCut("SubjectDevice", 4, 64)};
constexpr ReqFieldSpec kDeflect[] = {FConn("DeflectCall", 0), FCut("CalledDevice", 72, 64),
                                     RTerm("Device", 0, 64)};
// Has the fixed part of kDeflect but no record field, so its spec passes a record size of 0.
constexpr ReqFieldSpec kPickup[] = {FConn("DeflectCall", 0), FCut("CalledDevice", 72, 64)};
constexpr ReqFieldSpec kGroupPickup[] = {FConn("DeflectCall", 0), FCut("PickupDevice", 72, 64)};
// The single byte at 72 ends the fixed part. The record holds just one integer, hence the size of
// 4.
constexpr ReqFieldSpec kHold[] = {FConn("ActiveCall", 0), FU8("Reservation", 72),
                                  RInt("CompoundRequestType", 0, -1)};
constexpr ReqFieldSpec kReconnect[] = {FConn("ActiveCall", 0), FConn("HeldCall", 72)};
constexpr ReqFieldSpec kRetrieve[] = {FConn("HeldCall", 0)};
constexpr ReqFieldSpec kEscape[] = {FConn("AgentCall", 0), FI16("EscapeValue", 72),
                                    RCut("SubjectDevice", 0, 64)};
constexpr ReqFieldSpec kSnapshotCall[] = {FConn("SnapshotObject", 0)};
// The digits occupy 144 to 207, so the two durations follow at 208 and 212. Both are given -1
// instead of the helper's 0.
constexpr ReqFieldSpec kSendDTMF[] = {FConn("TransferParty", 0), FConn("ReceiveParty", 72),
                                      FCut("DTMFSeq", 144, 64), FInt("ToneDuration", 208, -1),
                                      FInt("PauseDuration", 212, -1)};
// The four record texts are packed without gaps: 16, then 16 + 32 = 48, then 48 + 64 = 112, then
// 112 + 64 = 176, which is the record size in the spec.
constexpr ReqFieldSpec kAssist[] = {FConn("Call", 0), RCut("AGExt", 0, 16), RCut("AGID", 16, 32),
                                    RCut("AGInst", 48, 64), RCut("Device", 112, 64)};
constexpr ReqFieldSpec kEmergency[] = {FConn("Call", 0), RCut("AGExt", 0, 16), RCut("AGID", 16, 32),
                                       RCut("AGIns", 48, 64), RCut("Device", 112, 64)};
// The record has the same offsets and widths as in kAssist. The fixed part differs: a second
// connection at 72 moves Action to 144.
constexpr ReqFieldSpec kSupervise[] = {FConn("AgentCall", 0),
                                       FConn("SupervisorCall", 72),
                                       FI16("Action", 144),
                                       RCut("AGExt", 0, 16),
                                       RCut("AGID", 16, 32),
                                       RCut("AGInst", 48, 64),
                                       RCut("SupervisorInstrument", 112, 64)};
// Everything is in the fixed part. Connections and text alternate, so each offset depends on the
// widths before it: 144 + 64 = 208, 208 + 72 = 280, 280 + 72 = 352. Widening one field shifts all
// that come after it.
constexpr ReqFieldSpec kTakeBack[] = {FConn("ActiveCall", 0),         FConn("HeldCall", 72),
                                      FCut("dtmfSequence", 144, 64),  FConn("sendDTMFParty", 208),
                                      FConn("receiveDTMFParty", 280), FInt("Is_DTMFD", 352)};
// Two integers precede the text here but only one does in kStopRecord, so InvocationType and
// InitiatingDevice sit 4 bytes later in this record. The sizes differ to match, 72 against 68.
constexpr ReqFieldSpec kRecordCall[] = {FConn("ActiveCall", 0), RInt("PlayToneDirection", 0, kUnset),
                                        RInt("InvocationType", 4, kUnset), RTerm("InitiatingDevice", 8, 64)};
constexpr ReqFieldSpec kStopRecord[] = {FConn("ActiveCall", 0), RInt("InvocationType", 0, kUnset),
                                        RTerm("InitiatingDevice", 4, 64)};

// Call data.
constexpr ReqFieldSpec kConference[] = {FConn("HeldCall", 0),
                                        FConn("ActiveCall", 72),
                                        RInt("CallPlacement", 0),
                                        RInt("CallManner", 4),
                                        RI16("AlertRings", 8, -1),
                                        RInt("CallOption", 12),
                                        RInt("FacilityType", 16),
                                        RInt("AnsMachTreat", 20),
                                        RI16("UnnamedInt16", 24),
                                        RI16("UnnamedInt16b", 26),
                                        RPVs(28),
                                        RUUI(438),
                                        RTerm("Wrapup", 573, 40),
                                        RTerm("FacilityCode", 613, 40),
                                        RTerm("AuthorizationCode", 653, 40),
                                        RTerm("AccountCode", 693, 40),
                                        RTerm("DialedNumber", 733, 64),
                                        RInt("CompoundRequestType", 800),
                                        RTerm("CCT", 804, 16),
                                        RECC(820)};
// This record has ConsultType at 8, which kConference lacks, so the fields from AlertRings to
// AccountCode sit 4 bytes later than their namesakes there. CallingDevice ends at 737 + 64 = 801,
// and ECC starts at 804, the next multiple of 4.
constexpr ReqFieldSpec kConsultation[] = {FConn("ActiveCall", 0),
                                          FCut("CalledDevice", 72, 64),
                                          RInt("CallPlacement", 0),
                                          RInt("CallManner", 4),
                                          RInt("ConsultType", 8),
                                          RI16("AlertRings", 12, -1),
                                          RInt("CallOption", 16),
                                          RInt("FacilityType", 20),
                                          RInt("AnsMachTreat", 24),
                                          RI16("UnnamedInt16", 28),
                                          RI16("UnnamedInt16b", 30),
                                          RPVs(32),
                                          RUUI(442),
                                          RTerm("Wrapup", 577, 40),
                                          RTerm("FacilityCode", 617, 40),
                                          RTerm("AuthorizationCode", 657, 40),
                                          RTerm("AccountCode", 697, 40),
                                          RCut("CallingDevice", 737, 64),
                                          RECC(804)};
// Starts with two device texts and has no connection in the fixed part. The record matches
// kConsultation in offsets up to AccountCode, but its trailing texts use RCut where that table
// uses RTerm, so rows cannot be copied between them unchanged. AccountCode ends at 737 and CCT
// starts at 744; no field describes bytes 737 to 743.
constexpr ReqFieldSpec kMakeCall[] = {FCut("CallingDevice", 0, 64),
                                      FCut("CalledDevice", 64, 64),
                                      RInt("CallPlacement", 0),
                                      RInt("CallManner", 4),
                                      RInt("ConsultType", 8),
                                      RI16("AlertRings", 12, -1),
                                      RInt("CallOption", 16),
                                      RInt("FacilityType", 20),
                                      RInt("AnsMachTreat", 24),
                                      RI16("UnnamedInt16", 28),
                                      RI16("UnnamedInt16b", 30),
                                      RPVs(32),
                                      RUUI(442),
                                      RCut("Wrapup", 577, 40),
                                      RCut("FacilityCode", 617, 40),
                                      RCut("AuthorizationCode", 657, 40),
                                      RCut("AccountCode", 697, 40),
                                      RCut("CCT", 744, 16),
                                      RECC(760)};
// Five answer-detection and country fields sit between the 16-bit field at 24 and the call
// variables, which therefore start at 48 instead of 32. That puts the later blocks 16 bytes
// further on than in kMakeCall: the user data at 458 and Wrapup at 593. CCT ends at 793 + 16 = 809
// and ECC is aligned up to 812.
constexpr ReqFieldSpec kMakePredictive[] = {FCut("CallingDevice", 0, 64),
                                            FCut("CalledDevice", 64, 64),
                                            FInt("AllocationState", 128),
                                            RInt("CallPlacement", 0),
                                            RInt("CallManner", 4),
                                            RI16("AlertRings", 8, -1),
                                            RInt("CallOption", 12),
                                            RInt("FacilityType", 16),
                                            RInt("AnsMachTreat", 20),
                                            RI16("UnnamedInt16", 24),
                                            RInt("DestinationCountry", 28),
                                            RInt("AnswerDetectMode", 32),
                                            RI16("AnswerDetectTime", 36, -1),
                                            RInt("AnswerDetectControl1", 40, -1),
                                            RInt("AnswerDetectControl2", 44, -1),
                                            RPVs(48),
                                            RUUI(458),
                                            RCut("Wrapup", 593, 40),
                                            RCut("FacilityCode", 633, 40),
                                            RCut("AuthorizationCode", 673, 40),
                                            RCut("AccountCode", 713, 40),
                                            RCut("UnnamedText", 753, 40),
                                            RCut("CCT", 793, 16),
                                            RECC(812)};
// ConsultType is given 1 here, while kConsultation and kMakeCall leave it at 0. AccountCode ends
// at 737, CompoundRequestType is aligned up to 740, and DialedNumber at 744 runs to 808, where ECC
// begins.
constexpr ReqFieldSpec kTransfer[] = {FConn("HeldCall", 0),
                                      FConn("ActiveCall", 72),
                                      RInt("CallPlacement", 0),
                                      RInt("CallManner", 4),
                                      RInt("ConsultType", 8, 1),
                                      RI16("AlertRings", 12, -1),
                                      RInt("CallOption", 16),
                                      RInt("FacilityType", 20),
                                      RInt("AnsMachTreat", 24),
                                      RI16("UnnamedInt16", 28),
                                      RI16("UnnamedInt16b", 30),
                                      RPVs(32),
                                      RUUI(442),
                                      RCut("Wrapup", 577, 40),
                                      RCut("FacilityCode", 617, 40),
                                      RCut("AuthorizationCode", 657, 40),
                                      RCut("AccountCode", 697, 40),
                                      RInt("CompoundRequestType", 740),
                                      RCut("DialedNumber", 744, 64),
                                      RECC(808)};
// The order differs from the other call-data records: the call variables come first, and texts
// follow ECC. AGID ends at 490, so ECC starts at 492 and ends at 2496. UUIData is plain cut text
// of 131 bytes here, not the 135-byte block that RUUI describes.
constexpr ReqFieldSpec kAssociate[] = {FConn("ExistingCall", 0),
                                       FCut("AccountInfo", 72, 32),
                                       FCut("AuthorCode", 104, 32),
                                       FInt("CalledPartyDisposition", 136),
                                       FTerm("UnnamedText", 140, 16),
                                       FTerm("UnnamedTextb", 156, 16),
                                       FI16("UnnamedInt16", 172),
                                       RPVs(0),
                                       RCut("CorrData", 410, 64),
                                       RCut("AGID", 474, 16),
                                       RECC(492),
                                       RCut("WrapupData", 2496, 40),
                                       RCut("UUIData", 2536, 131),
                                       RCut("ANI", 2667, 40),
                                       RCut("CED", 2707, 40)};

// Agents and devices.
constexpr ReqFieldSpec kDeviceOnly[] = {FCut("Dev", 0, 64)};
// The fixed part is the same as kDeviceOnly, and one 4-byte record field is added. It holds -1,
// whereas DataRequest in the next table holds 0.
constexpr ReqFieldSpec kQueryAgentState[] = {FCut("Dev", 0, 64), RInt("AGSTID", 0, -1)};
constexpr ReqFieldSpec kQueryDeviceInfo[] = {FCut("Dev", 0, 64), RInt("DataRequest", 0)};
constexpr ReqFieldSpec kSetMwi[] = {FCut("Device", 0, 64), FU8("Messages", 64)};
constexpr ReqFieldSpec kSetDnd[] = {FCut("Dev", 0, 64), FU8("DoNotDisturb", 64)};
// ForwardingOn starts as 1 and is a single byte, so the number text follows directly at 69 with no
// padding and runs to 133.
constexpr ReqFieldSpec kSetFwd[] = {FCut("Dev", 0, 64), FInt("ForwardingType", 64),
                                    FU8("ForwardingOn", 68, 1), FCut("ForwardDn", 69, 64)};
// The fixed part runs to 294 and the record to 1168. AdditionalGroups covers 19 entries of 32
// bytes, 144 + 608 = 752, and HandledCalls covers 5 entries of 80 bytes, 752 + 400 = 1152, where
// the last four integers begin. Changing an entry count or size moves everything after it, and the
// record size with it. AgentMode, Word1152 and Word1160 have nonzero values.
constexpr ReqFieldSpec kSetAgentState[] = {FCut("Dev", 0, 64),
                                           FInt("AgentMode", 64, 1),
                                           FTerm("AGID", 68, 32),
                                           FTerm("SG", 100, 64),
                                           FTerm("Password", 164, 64),
                                           FTerm("TerminalName", 228, 64),
                                           FI16("SSOEnabled", 292),
                                           RInt("EventReasonCode", 0),
                                           RInt("WorkMode", 4),
                                           RInt("NumAdditionalGroups", 8),
                                           RInt("NumHandledCalls", 12),
                                           RCut("PositionID", 16, 32),
                                           RCut("SupervisorID", 48, 32),
                                           RCut("ClientAddress", 80, 64),
                                           RZero("AdditionalGroups", 144, 19 * 32),
                                           RZero("HandledCalls", 752, 5 * 80),
                                           RInt("Word1152", 1152, 1),
                                           RInt("Word1156", 1156),
                                           RInt("Word1160", 1160, 9),
                                           RInt("Word1164", 1164)};
constexpr ReqFieldSpec kSnapshotDevice[] = {FCut("SnapshotObject", 0, 64)};
constexpr ReqFieldSpec kDeskSettings[] = {FCut("AGID", 0, 32)};
// Type is left at 0 while the five integers after it are given -1. There is no record, so all 88
// bytes belong to the fixed part.
constexpr ReqFieldSpec kSetDeviceAttributes[] = {
    FCut("Dev", 0, 64),  FInt("Type", 64),     FInt("Svc#", 68, -1),    FInt("SvcID", 72, -1),
    FInt("SG#", 76, -1), FInt("SGID", 80, -1), FInt("callType", 84, -1)};
// Action is given 2 and takes the first 4 bytes, which puts AGID at 4.
constexpr ReqFieldSpec kGreetingControl[] = {FInt("Action", 0, 2), FCut("AGID", 4, 32)};

}  // namespace

// These definitions pair a class with its event type, table and record size. constinit makes the
// compiler reject any that would need run-time initialisation, so other static initialisers can
// read a spec whatever the order in which source files are initialised. The event types listed
// here are all different; a new one should be too.
constinit const RequestSpec TPCSTAAlternateCallMsg::kSpec =
    MakeSpec("TPCSTAAlternateCallMsg", 1, kAlternate, 64);
constinit const RequestSpec TPCSTAAnswerCallMsg::kSpec = MakeSpec("TPCSTAAnswerCallMsg", 3, kAnswer, 64);
// A size of 0 goes with a table that has no record fields. Adding an R row to such a table means
// raising this number as well.
constinit const RequestSpec TPCSTACallCompletionMsg::kSpec =
    MakeSpec("TPCSTACallCompletionMsg", 5, kCompletion, 0);
constinit const RequestSpec TPCSTAClearCallMsg::kSpec = MakeSpec("TPCSTAClearCallMsg", 7, kClearCall, 64);
constinit const RequestSpec TPCSTAClearConnectionMsg::kSpec =
    MakeSpec("TPCSTAClearConnectionMsg", 9, kClearConnection, 68);
constinit const RequestSpec TPCSTADeflectCallMsg::kSpec = MakeSpec("TPCSTADeflectCallMsg", 15, kDeflect, 64);
constinit const RequestSpec TPCSTAPickupCallMsg::kSpec = MakeSpec("TPCSTAPickupCallMsg", 17, kPickup, 0);
constinit const RequestSpec TPCSTAGroupPickupCallMsg::kSpec =
    MakeSpec("TPCSTAGroupPickupCallMsg", 19, kGroupPickup, 0);
constinit const RequestSpec TPCSTAHoldCallMsg::kSpec = MakeSpec("TPCSTAHoldCallMsg", 21, kHold, 4);
constinit const RequestSpec TPCSTAReconnectCallMsg::kSpec =
    MakeSpec("TPCSTAReconnectCallMsg", 39, kReconnect, 0);
constinit const RequestSpec TPCSTARetrieveCallMsg::kSpec =
    MakeSpec("TPCSTARetrieveCallMsg", 41, kRetrieve, 0);
constinit const RequestSpec TPCSTAEscapeServiceMsg::kSpec =
    MakeSpec("TPCSTAEscapeServiceMsg", 89, kEscape, 64);
constinit const RequestSpec TPCSTASnapshotCallMsg::kSpec =
    MakeSpec("TPCSTASnapshotCallMsg", 120, kSnapshotCall, 0);
constinit const RequestSpec TPCSTASendDTMFMsg::kSpec = MakeSpec("TPCSTASendDTMFMsg", 130, kSendDTMF, 0);
constinit const RequestSpec TPCSTASupervisorAssistMsg::kSpec =
    MakeSpec("TPCSTASupervisorAssistMsg", 134, kAssist, 176);
constinit const RequestSpec TPCSTAEmergencyCallMsg::kSpec =
    MakeSpec("TPCSTAEmergencyCallMsg", 137, kEmergency, 176);
constinit const RequestSpec TPCSTASuperviseCallMsg::kSpec =
    MakeSpec("TPCSTASuperviseCallMsg", 140, kSupervise, 176);
// The final false turns off takesCtiArea, which is otherwise true. The record size does not decide
// it: many requests with size 0 leave it true.
constinit const RequestSpec TPCSTANetTakeBacknXferMsg::kSpec =
    MakeSpec("TPCSTANetTakeBacknXferMsg", 203, kTakeBack, 0, false);
constinit const RequestSpec TPCSTARecordCallReqMsg::kSpec =
    MakeSpec("TPCSTARecordCallReqMsg", 209, kRecordCall, 72);
constinit const RequestSpec TPCSTAStopRecordCallReqMsg::kSpec =
    MakeSpec("TPCSTAStopRecordCallReqMsg", 211, kStopRecord, 68);
// The size ends exactly at ECC, 820 + 2004 = 2824. The other large call records need the same sum
// redone whenever a field before ECC moves.
constinit const RequestSpec TPCSTAConferenceCallMsg::kSpec =
    MakeSpec("TPCSTAConferenceCallMsg", 11, kConference, 2824);
constinit const RequestSpec TPCSTAConsultationCallMsg::kSpec =
    MakeSpec("TPCSTAConsultationCallMsg", 13, kConsultation, 2808);
constinit const RequestSpec TPCSTAMakeCallMsg::kSpec = MakeSpec("TPCSTAMakeCallMsg", 23, kMakeCall, 2764);
constinit const RequestSpec TPCSTAMakePredictiveCallMsg::kSpec =
    MakeSpec("TPCSTAMakePredictiveCallMsg", 25, kMakePredictive, 2816);
constinit const RequestSpec TPCSTATransferCallMsg::kSpec =
    MakeSpec("TPCSTATransferCallMsg", 51, kTransfer, 2812);
// The size comes from the last text, CED: 2707 + 40 = 2747. It is not rounded up to a multiple of
// 4.
constinit const RequestSpec TPCSTAAssociateDataMsg::kSpec =
    MakeSpec("TPCSTAAssociateDataMsg", 132, kAssociate, 2747);
// This spec shares kDeviceOnly with three other queries, which differ only in name and event type.
// Editing that table changes all four requests.
constinit const RequestSpec TPCSTAQueryMwiMsg::kSpec = MakeSpec("TPCSTAQueryMwiMsg", 27, kDeviceOnly, 0);
constinit const RequestSpec TPCSTAQueryDndMsg::kSpec = MakeSpec("TPCSTAQueryDndMsg", 29, kDeviceOnly, 0);
constinit const RequestSpec TPCSTAQueryFwdMsg::kSpec = MakeSpec("TPCSTAQueryFwdMsg", 31, kDeviceOnly, 0);
constinit const RequestSpec TPCSTAQueryAgentStateMsg::kSpec =
    MakeSpec("TPCSTAQueryAgentStateMsg", 33, kQueryAgentState, 4);
constinit const RequestSpec TPCSTAQueryLastNumberMsg::kSpec =
    MakeSpec("TPCSTAQueryLastNumberMsg", 35, kDeviceOnly, 0);
constinit const RequestSpec TPCSTAQueryDeviceInfoMsg::kSpec =
    MakeSpec("TPCSTAQueryDeviceInfoMsg", 37, kQueryDeviceInfo, 4);
constinit const RequestSpec TPCSTASetMwiMsg::kSpec = MakeSpec("TPCSTASetMwiMsg", 43, kSetMwi, 0);
constinit const RequestSpec TPCSTASetDndMsg::kSpec = MakeSpec("TPCSTASetDndMsg", 45, kSetDnd, 0);
constinit const RequestSpec TPCSTASetFwdMsg::kSpec = MakeSpec("TPCSTASetFwdMsg", 47, kSetFwd, 0);
constinit const RequestSpec TPCSTASetAgentStateMsg::kSpec =
    MakeSpec("TPCSTASetAgentStateMsg", 49, kSetAgentState, 1168);
constinit const RequestSpec TPCSTASnapshotDeviceMsg::kSpec =
    MakeSpec("TPCSTASnapshotDeviceMsg", 122, kSnapshotDevice, 0);
// Passes false for takesCtiArea, as TPCSTAAgentGreetingControlReqMsg below also does.
constinit const RequestSpec TPCSTAAgentDeskSettingsMsg::kSpec =
    MakeSpec("TPCSTAAgentDeskSettingsMsg", 147, kDeskSettings, 0, false);
constinit const RequestSpec TPCSTASetDeviceAttributesMsg::kSpec =
    MakeSpec("TPCSTASetDeviceAttributesMsg", 156, kSetDeviceAttributes, 0);
constinit const RequestSpec TPCSTAAgentGreetingControlReqMsg::kSpec =
    MakeSpec("TPCSTAAgentGreetingControlReqMsg", 160, kGreetingControl, 0, false);

// Gives access to the specs as one array and writes its length through count, which must not be
// null because it is written without a check. The entries point to the static kSpec members, so
// the caller frees nothing.
const RequestSpec* const* AllRequestSpecs(size_t* count) {
    // The list is kept by hand in the order of the definitions above. A spec missing from it still
    // compiles and works through its class, but code that walks this array will not see it. Static
    // storage keeps the returned pointer valid after the function returns.
    static const RequestSpec* const kAll[] = {
        &TPCSTAAlternateCallMsg::kSpec,
        &TPCSTAAnswerCallMsg::kSpec,
        &TPCSTACallCompletionMsg::kSpec,
        &TPCSTAClearCallMsg::kSpec,
        &TPCSTAClearConnectionMsg::kSpec,
        &TPCSTADeflectCallMsg::kSpec,
        &TPCSTAPickupCallMsg::kSpec,
        &TPCSTAGroupPickupCallMsg::kSpec,
        &TPCSTAHoldCallMsg::kSpec,
        &TPCSTAReconnectCallMsg::kSpec,
        &TPCSTARetrieveCallMsg::kSpec,
        &TPCSTAEscapeServiceMsg::kSpec,
        &TPCSTASnapshotCallMsg::kSpec,
        &TPCSTASendDTMFMsg::kSpec,
        &TPCSTASupervisorAssistMsg::kSpec,
        &TPCSTAEmergencyCallMsg::kSpec,
        &TPCSTASuperviseCallMsg::kSpec,
        &TPCSTANetTakeBacknXferMsg::kSpec,
        &TPCSTARecordCallReqMsg::kSpec,
        &TPCSTAStopRecordCallReqMsg::kSpec,
        &TPCSTAConferenceCallMsg::kSpec,
        &TPCSTAConsultationCallMsg::kSpec,
        &TPCSTAMakeCallMsg::kSpec,
        &TPCSTAMakePredictiveCallMsg::kSpec,
        &TPCSTATransferCallMsg::kSpec,
        &TPCSTAAssociateDataMsg::kSpec,
        &TPCSTAQueryMwiMsg::kSpec,
        &TPCSTAQueryDndMsg::kSpec,
        &TPCSTAQueryFwdMsg::kSpec,
        &TPCSTAQueryAgentStateMsg::kSpec,
        &TPCSTAQueryLastNumberMsg::kSpec,
        &TPCSTAQueryDeviceInfoMsg::kSpec,
        &TPCSTASetMwiMsg::kSpec,
        &TPCSTASetDndMsg::kSpec,
        &TPCSTASetFwdMsg::kSpec,
        &TPCSTASetAgentStateMsg::kSpec,
        &TPCSTASnapshotDeviceMsg::kSpec,
        &TPCSTAAgentDeskSettingsMsg::kSpec,
        &TPCSTASetDeviceAttributesMsg::kSpec,
        &TPCSTAAgentGreetingControlReqMsg::kSpec,
    };
    *count = sizeof kAll / sizeof kAll[0];
    // The array decays to a pointer here and loses its length, which is why the count has to be
    // handed back separately. There is no null entry at the end, so a loop must stop at count.
    return kAll;
}
