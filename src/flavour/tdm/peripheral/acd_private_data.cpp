/*
 * Decodes the vendor data that follows the private header of a call event into AcdWorkingValues,
 * and formats those values as trace text. Field tables describe each record by offset, kind and
 * target member. From them the lookup index, the minimum lengths and one reader and one reset
 * function per record are built at compile time. At run time a vendor and event pair selects the
 * reader, which checks the length, marks the values as written and stores the fields. ResetWritten
 * later uses that mark to set back just what the read could have changed, so values are reused by
 * reading, formatting and then resetting. An expanded call context is kept as a pointer into the
 * caller's area, which must therefore outlive its use.
 */
#include "flavour/tdm/peripheral/acd_private_data.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

namespace {

// The size of AcdWorkingValues with the members Reset sets back (ResetWritten sets back a record's fields
// by the table below, the generic read's four by name).
constexpr size_t kAcdWorkingValuesSize = 1096;

using V = AcdWorkingValues;
using I = AcdInterpretation;
using E = AcdEventKind;

// Decides how a field is decoded, set back and printed. A new kind needs a case in
// FormatAcdWorkingValues and, unless MakePlan sorts it with the numbers, texts, connections or
// variables, a branch in ReadOther and in ResetOther; the static_asserts in those two stop the
// build when the branch is left out.
enum class Kind : uint8_t {
    kInt,              // int32 at the offset
    // The member keeps the whole int, priority included; the two parts are separated only when a
    // trace line is made.
    kSkillGroupKey,    // int32, bits 0-23 the skill group, 24-31 the priority
    kByte,             // one byte
    kText,             // text[width], at most `limit` characters taken
    // Has no fixed size, so it adds nothing to the length a record must have.
    kTrailingText,     // characters to the end of the vendor data
    kExtensionNumber,  // int32 agent extension, -1 none
    kExtensionText,    // text[16] agent extension, a decimal value of -1 none
    kConnection,       // 72-byte connection id
    kCallingDevice,    // device id text[64], int32 id type, int32 id status
    kVariables,        // ten text[41]
    // Only the four size bytes count towards a record's minimum length; the bytes after them are
    // checked against the data during the read.
    kECC,              // int32 size, then the bytes
};

// One row of a record's layout. The helper functions below fill it by position, so a member that
// is added or moved here has to be matched in each of them and in the row of kAspectCallCleared
// that is written out by hand.
struct Field {
    uint16_t offset;
    Kind kind;
    // Bytes that must be present from the offset on; MeasureMinimumLength relies on it. It is 0
    // for a trailing text, which may be empty, and 4 for an expanded call context, whose bytes
    // vary.
    uint16_t width;
    // Used for texts only. It may be smaller than the width, and then the bytes between the two
    // are required in the data but not taken.
    uint16_t limit;
    // The label in the field-by-field trace. Skill group keys, calling devices and expanded call
    // contexts are printed with labels of the formatter's own.
    const char* name;
    // At most one of the three member pointers is set, and the kind tells which one may be
    // followed. Variables and the expanded call context set none, because their target members are
    // fixed in the reading code.
    int32_t V::*number;
    std::string V::*text;
    AcdConnection V::*connection;
};

constexpr Field Int(uint16_t offset, int32_t V::*member, const char* name) {
    return {offset, Kind::kInt, 4, 0, name, member, nullptr, nullptr};
}
// Writes the same member as SGInt, but as a key: the field-by-field trace splits it into group and
// priority, where SGInt prints the number whole.
constexpr Field SG(uint16_t offset) {
    return {offset, Kind::kSkillGroupKey, 4, 0, "SG", &V::skillGroup, nullptr, nullptr};
}
constexpr Field Byte(uint16_t offset, int32_t V::*member, const char* name) {
    return {offset, Kind::kByte, 1, 0, name, member, nullptr, nullptr};
}
// A limit of 0 means the full width. With width 132 and limit 130, for instance, the record must
// hold all 132 bytes but at most 130 characters are stored.
constexpr Field Text(uint16_t offset, uint16_t width, std::string V::*member, const char* name,
                     uint16_t limit = 0) {
    return {offset, Kind::kText, width, limit != 0 ? limit : width, name, nullptr, member, nullptr};
}
// Takes what is left after the offset, so nothing else in the record can be placed behind it.
constexpr Field Trailing(uint16_t offset, std::string V::*member, const char* name) {
    return {offset, Kind::kTrailingText, 0, 0, name, nullptr, member, nullptr};
}
constexpr Field CallRef(uint16_t offset) {
    return Text(offset, 20, &V::callReferenceID, "CallReferenceID");
}
// The extension arrives as a number here and as text in ExtText, but both end up as text in the
// same member, with an empty string for no extension.
constexpr Field ExtNumber(uint16_t offset) {
    return {offset, Kind::kExtensionNumber, 4, 0, "AgtExt", nullptr, &V::agentExtension, nullptr};
}
constexpr Field ExtText(uint16_t offset) {
    return {offset, Kind::kExtensionText, 16, 16, "AgtExt", nullptr, &V::agentExtension, nullptr};
}
// The width is the sum of the parts ReadConnection takes: 4 bytes of call id, 64 of device id and
// 4 of id type make 72.
constexpr Field Conn(uint16_t offset, AcdConnection V::*member, const char* name) {
    return {offset, Kind::kConnection, 72, 0, name, nullptr, nullptr, member};
}
// The width is ten variables of 41 bytes each, 410 in all. The record then counts as too short if
// even the last variable is cut.
constexpr Field Vars(uint16_t offset) {
    return {offset, Kind::kVariables, 410, 0, "Vars", nullptr, nullptr, nullptr};
}
constexpr Field ECC(uint16_t offset) {
    return {offset, Kind::kECC, 4, 0, "ECC", nullptr, nullptr, nullptr};
}

// This and the next three helpers fix the member and label but not the offset, as the records
// place the same value differently: the service is at 0 in many tables, at 4 in kMREstablished and
// at 16 in kMRDelivered.
constexpr Field Svc(uint16_t offset) {
    return Int(offset, &V::service, "Svc");
}
constexpr Field Line(uint16_t offset) {
    return Int(offset, &V::lineHandle, "lineHdl");
}
constexpr Field LineType(uint16_t offset) {
    return Int(offset, &V::lineType, "lineType");
}
constexpr Field SGInt(uint16_t offset) {
    return Int(offset, &V::skillGroup, "SG");
}

// ---- ATT (client types 1 and 12) ----
constexpr Field kATTDelivered[] = {
    Int(0, &V::userToUserHeader, "UUIHeader"),
    Text(4, 132, &V::userToUser, "UUI"),
    Conn(136, &V::coc, "coc"),
    Int(212, &V::lineHandle, "LineHdl"),
    Int(216, &V::lineType, "LineType"),
    Text(220, 40, &V::ani, "ANI"),
    Text(260, 36, &V::dnis, "DNIS"),
    Int(296, &V::trunkGroupNumber, "trunkGroupNumber"),
    Int(300, &V::trunkNumber, "trunkNumber"),
    Int(304, &V::multipleAlert, "multipleAlert"),
    Text(308, 32, &V::loginDigits, "LoginDigits"),
    Text(340, 32, &V::callerEnteredDigits, "CED"),
    CallRef(372),
};
// Bytes 20 to 23 and the long stretch from 148 to 2151 are not read, but the call reference at
// 2152 still makes 2172 bytes the least this record can have.
constexpr Field kATTEstablished[] = {
    SG(0),
    Line(4),
    LineType(8),
    Int(12, &V::duration, "duration"),
    Int(16, &V::nonMonitoredCallID, "nonMonitoredCallID"),
    Text(24, 41, &V::ani, "ANI"),
    Int(68, &V::trunkGroupNumber, "trunkGroupNumber"),
    Int(72, &V::trunkNumber, "trunkNumber"),
    Conn(76, &V::originalDestConn, "OriginalDestConn"),
    CallRef(2152),
};
// Shared by two events. Bytes 12 to 15 are skipped, and the call reference brings the minimum
// length to 36.
constexpr Field kATTConferencedTransferred[] = {SG(0), Line(4), LineType(8), CallRef(16)};
constexpr Field kATTOriginated[] = {
    SGInt(0),
    Line(4),
    LineType(8),
    Int(12, &V::termCall, "termCall"),
    Conn(16, &V::consultationsOrigCall, "ConsultationsOrigCall"),
    Text(88, 40, &V::digitsDialed, "digitsDialed"),
};
// Begins with the extension as 16 bytes of text, unlike the service-initiated tables of the other
// vendors, which begin with a 4-byte number.
constexpr Field kATTServiceInitiated[] = {
    ExtText(0), Int(16, &V::lineHandle, "lineHdl"), Int(20, &V::lineType, "lineType"),
    SGInt(24),  Int(28, &V::ucid, "ucid"),          CallRef(32),
};
constexpr Field kATTConnectionCleared[] = {
    Int(0, &V::userToUserHeader, "UUIHeader"),
    Text(4, 132, &V::userToUser, "UUI"),
    Vars(136),
    ECC(548),
};
// The first four bytes are not read. The variables end at 414 and the expanded call context begins
// at 416, a multiple of four; the same two-byte gap follows the variables in several other tables.
constexpr Field kATTCallCleared[] = {Vars(4), ECC(416)};
// Holds two called numbers that must not be mixed up: the one at 12 goes to routeDNIS, the one at
// 494 to dnis. The call reference sits at a fixed place 2000 bytes behind the size of the expanded
// call context, so it does not move when the context is shorter.
constexpr Field kATTRoute[] = {
    Int(0, &V::routeRequestType, "RouteRequestType"),
    Int(4, &V::devNum, "DevNum"),
    Int(8, &V::devType, "DevType"),
    Text(12, 32, &V::routeDNIS, "RouteDNIS"),
    Vars(44),
    Text(494, 46, &V::dnis, "DNIS"),
    ECC(540),
    CallRef(2544),
};

// ---- Aspect (client type 4) ----
constexpr Field kAspectDelivered[] = {
    Svc(0),    Int(4, &V::lineHandle, "LineHdl"), Int(8, &V::lineType, "LineType"),
    SGInt(12), Text(16, 40, &V::ani, "ANI"),      Vars(56),
    ECC(468),
};
// Used for diverted and queued events of several vendors; a change here changes all of those
// records.
constexpr Field kSvcOnly[] = {Svc(0)};
// The variables end at 434, and the dialed digits run from there to the end of the data. A record
// of exactly 434 bytes is accepted and leaves the digits empty.
constexpr Field kAspectEstablished[] = {
    Svc(0),
    SGInt(4),
    Line(8),
    LineType(12),
    Int(16, &V::answerPort, "answerPort#"),
    Int(20, &V::nonMonitoredCallID, "nonMonitoredCall"),
    Vars(24),
    Trailing(434, &V::digitsDialed, "digitsDialed"),
};
// Shared by the conferenced and transferred records of several vendors, so an offset can only be
// changed here if it changes for all of them.
constexpr Field kSGLineLineType[] = {SGInt(0), Line(4), LineType(8)};
constexpr Field kAspectTransferred[] = {SGInt(0), Line(4), LineType(8),
                                        Int(12, &V::answerPort, "answerPort#")};
constexpr Field kAspectQueued[] = {Svc(0), Vars(4)};
// Shared by three vendors. kNTServiceInitiated has one more int before the connection and so needs
// a table of its own.
constexpr Field kNumberExtensionServiceInitiated[] = {
    ExtNumber(0),
    SGInt(4),
    Line(8),
    LineType(12),
    Int(16, &V::dev, "Dev"),
    Conn(20, &V::consultationsOrigCall, "ConsultationsOrigCall"),
};
// The calling device is written out by hand because its 72 bytes are ordered unlike a
// connection's: device id at 0, id type at 64 and id status at 68, with no call id.
constexpr Field kAspectCallCleared[] = {
    {0, Kind::kCallingDevice, 72, 0, "CallingDevice", nullptr, nullptr, &V::callingDevice},
    Vars(72),
    ECC(484),
};
// Serves three vendors under different record names. The names come from kRecords, not from the
// field table.
constexpr Field kASPRoute[] = {
    Int(0, &V::routeRequestType, "RouteRequestType"),
    Int(4, &V::devNum, "DevNum"),
    Int(8, &V::devType, "DevType"),
    Text(12, 32, &V::routeDNIS, "RouteDNIS"),
    Vars(44),
    ECC(456),
};

// ---- NT (client type 5) ----
constexpr Field kNTDelivered[] = {
    Svc(0),
    Int(4, &V::secondsDelayTime, "secondsDelayTime"),
    Conn(20, &V::coc, "coc"),
    Int(92, &V::lineHandle, "LineHdl"),
    Int(96, &V::lineType, "LineType"),
    Text(100, 40, &V::ani, "ANI"),
    SGInt(140),
};
constexpr Field kNTEstablished[] = {
    Svc(0), SGInt(4), Line(8), LineType(12), Conn(16, &V::consultationsOrigCall, "ConsultationsOrigCall"),
};
constexpr Field kNTOriginated[] = {
    SGInt(0),
    Line(4),
    LineType(8),
    Int(12, &V::termCall, "termCall"),
    Conn(16, &V::consultationsOrigCall, "ConsultationsOrigCall"),
};
constexpr Field kNTQueued[] = {
    Svc(0),
    Int(4, &V::secondsBeforeQueued, "secondsBeforeQueued"),
    Int(8, &V::secondsDelayTime, "secondsDelayTime"),
};
// The int at 20 pushes the connection to 24; up to that point the layout is that of
// kNumberExtensionServiceInitiated.
constexpr Field kNTServiceInitiated[] = {
    ExtNumber(0),
    SGInt(4),
    Line(8),
    LineType(12),
    Int(16, &V::dev, "Dev"),
    Int(20, &V::termCall, "termCall"),
    Conn(24, &V::consultationsOrigCall, "ConsultationsOrigCall"),
};
// Like kASPRoute up to the variables, but a connection at 456 takes 72 bytes and moves the
// expanded call context to 528.
constexpr Field kMeridianRoute[] = {
    Int(0, &V::routeRequestType, "RouteRequestType"),
    Int(4, &V::devNum, "DevNum"),
    Int(8, &V::devType, "DevType"),
    Text(12, 32, &V::routeDNIS, "RouteDNIS"),
    Vars(44),
    Conn(456, &V::coc, "COC"),
    ECC(528),
};

// ---- Spectrum (client type 11) and DMS100 (client type 18) ----
constexpr Field kSvcSGLineLineType[] = {Svc(0), SGInt(4), Line(8), LineType(12)};
// The first int goes to the service member just as Svc does; only the label differs.
constexpr Field kServiceNumberOriginated[] = {Int(0, &V::service, "serviceNumber"), SGInt(4), Line(8),
                                              LineType(12)};
constexpr Field kDMS100Delivered[] = {
    Svc(0),
    Int(4, &V::lineHandle, "LineHdl"),
    Int(8, &V::lineType, "LineType"),
    Conn(12, &V::coc, "coc"),
    Text(84, 40, &V::ani, "ANI"),
};

// ---- VRU (client type 13) ----
constexpr Field kVRUDelivered[] = {
    Svc(0),
    Int(4, &V::userToUserHeader, "UUIHeader"),
    Text(8, 132, &V::userToUser, "uui", 130),
    Text(140, 40, &V::ani, "ani"),
    Int(180, &V::did, "DID"),
    Trailing(184, &V::ptid, "ptid"),
};
constexpr Field kVRUOriginated[] = {
    Svc(0),
    Int(4, &V::userToUserHeader, "UUIHeader"),
    Text(8, 132, &V::userToUser, "uui", 130),
    Text(140, 40, &V::digitsDialed, "digitsDialed"),
};
// The two ints at the end have fixed places behind the expanded call context: 468 plus 4 bytes of
// size plus 2000 gives 2472. The record needs 2480 bytes however small the context is.
constexpr Field kVRUCallCleared[] = {
    Int(0, &V::plqCallIDDate, "PLQCallID_Date"),
    Int(4, &V::plqCallIDID, "PLQCallID_ID"),
    Int(8, &V::plqCallIDSeq, "PLQCallID_Seq#"),
    Int(12, &V::callTypeID, "CallTypeID"),
    Text(16, 40, &V::jvnCalledPartyNumber, "JVNCalledParty#"),
    Vars(56),
    ECC(468),
    Int(2472, &V::peripheralCallType, "PeripheralCallType"),
    Int(2476, &V::eccPayloadID, "ECCPayloadID"),
};

// ---- media routing (client type 47) ----
constexpr Field kMRDelivered[] = {
    Int(0, &V::mrDomainID, "MRDomainID"),
    Int(4, &V::routerCallKeyDay, "RCKeyDay"),
    Int(8, &V::routerCallID, "RCKeyCallID"),
    Int(12, &V::routerCallKeySequence, "RCKSeq"),
    Svc(16),
    Text(20, 40, &V::dialedNumber, "DN"),
    Text(60, 40, &V::ani, "ANI"),
    Text(100, 40, &V::callerEnteredDigits, "CED"),
    Vars(140),
    ECC(552),
    Byte(2556, &V::callOriginated, "CallOriginated"),
};
constexpr Field kMREstablished[] = {
    SGInt(0),
    Svc(4),
    Int(8, &V::routerCallKeyDay, "RCKeyDay"),
    Int(12, &V::routerCallID, "RCKeyCallID"),
    Int(16, &V::routerCallKeySequence, "RCKSeq"),
    Int(20, &V::destSkillTargetID, "DestSTID"),
    Vars(24),
    ECC(436),
};
// The fixed places behind the expanded call context follow the same sum as in the other tables:
// 432 + 4 + 2000 is 2436.
constexpr Field kMRCallCleared[] = {
    Int(0, &V::routerCallKeyDay, "RCKeyDay"),
    Int(4, &V::routerCallID, "RCKeyCallID"),
    Int(8, &V::routerCallKeySequence, "RCKSeq"),
    Int(12, &V::hzxDisposition, "HZXDisposition"),
    Int(16, &V::applicationDisposition, "ApplicationDisposition"),
    Vars(20),
    ECC(432),
    Int(2436, &V::pickOrPull, "PickOrPull"),
    Int(2440, &V::taskAgentSkillTargetID, "TaskAgentSkillTargetID"),
    Int(2444, &V::eccPayloadID, "ECCPayloadID"),
};

// Ties a vendor and event to a name and a field table. The table is held by pointer and count, so
// it must have static storage, as the tables above do.
struct Record {
    I vendor;
    E event;
    const char* name;
    const Field* fields;
    size_t count;
};

// Takes the array itself so that std::size can count it; once it is stored as a pointer in Record
// the count would be lost.
#define QVO_ACD_RECORD(vendor, event, name, fields) \
    { vendor, event, name, fields, std::size(fields) }

// A row's position is the number R used by the readers, the resets, the plans and writtenRecord,
// all of which are generated from this table. Rows can be added or reordered freely as long as
// each vendor and event pair occurs once, since a second row for a pair would not be found.
constexpr Record kRecords[] = {
    QVO_ACD_RECORD(I::kATT, E::kDeliveredOffered, "ATTPrivate", kATTDelivered),
    QVO_ACD_RECORD(I::kATT, E::kDeliveredAlerting, "ATTPrivate", kATTDelivered),
    QVO_ACD_RECORD(I::kATT, E::kEstablished, "ATTPrivate", kATTEstablished),
    QVO_ACD_RECORD(I::kATT, E::kConferenced, "ATTPrivate", kATTConferencedTransferred),
    QVO_ACD_RECORD(I::kATT, E::kTransferred, "ATTPrivate", kATTConferencedTransferred),
    QVO_ACD_RECORD(I::kATT, E::kOriginated, "ATTPrivate", kATTOriginated),
    QVO_ACD_RECORD(I::kATT, E::kServiceInitiated, "ATTPrivate", kATTServiceInitiated),
    QVO_ACD_RECORD(I::kATT, E::kConnectionCleared, "ATTPrivate", kATTConnectionCleared),
    QVO_ACD_RECORD(I::kATT, E::kCallCleared, "ATTPrivate", kATTCallCleared),
    QVO_ACD_RECORD(I::kATT, E::kRouteRequest, "ATTPrivateRouteData", kATTRoute),
    QVO_ACD_RECORD(I::kAspect, E::kDeliveredOffered, "AspectPrivate", kAspectDelivered),
    QVO_ACD_RECORD(I::kAspect, E::kDeliveredAlerting, "AspectPrivate", kAspectDelivered),
    QVO_ACD_RECORD(I::kAspect, E::kDiverted, "AspectPrivate", kSvcOnly),
    QVO_ACD_RECORD(I::kAspect, E::kEstablished, "AspectPrivate", kAspectEstablished),
    QVO_ACD_RECORD(I::kAspect, E::kConferenced, "AspectPrivate", kSGLineLineType),
    QVO_ACD_RECORD(I::kAspect, E::kTransferred, "AspectPrivate", kAspectTransferred),
    QVO_ACD_RECORD(I::kAspect, E::kQueued, "AspectPrivate", kAspectQueued),
    QVO_ACD_RECORD(I::kAspect, E::kServiceInitiated, "AspectPrivate", kNumberExtensionServiceInitiated),
    QVO_ACD_RECORD(I::kAspect, E::kCallCleared, "AspectPrivate", kAspectCallCleared),
    QVO_ACD_RECORD(I::kAspect, E::kRouteRequest, "ASPPrivateRouteData", kASPRoute),
    QVO_ACD_RECORD(I::kNT, E::kDeliveredOffered, "NTPrivate", kNTDelivered),
    QVO_ACD_RECORD(I::kNT, E::kDeliveredAlerting, "NTPrivate", kNTDelivered),
    QVO_ACD_RECORD(I::kNT, E::kDiverted, "NTPrivate", kSvcOnly),
    QVO_ACD_RECORD(I::kNT, E::kEstablished, "NTPrivate", kNTEstablished),
    QVO_ACD_RECORD(I::kNT, E::kConferenced, "NTPrivate", kSGLineLineType),
    QVO_ACD_RECORD(I::kNT, E::kTransferred, "NTPrivate", kSGLineLineType),
    QVO_ACD_RECORD(I::kNT, E::kOriginated, "NTPrivate", kNTOriginated),
    QVO_ACD_RECORD(I::kNT, E::kQueued, "NTPrivate", kNTQueued),
    QVO_ACD_RECORD(I::kNT, E::kServiceInitiated, "NTPrivate", kNTServiceInitiated),
    QVO_ACD_RECORD(I::kNT, E::kRouteRequest, "MeridianPrivateRouteData", kMeridianRoute),
    QVO_ACD_RECORD(I::kSpectrum, E::kEstablished, "SpectrumPrivate", kSvcSGLineLineType),
    QVO_ACD_RECORD(I::kSpectrum, E::kConferenced, "SpectrumPrivate", kSGLineLineType),
    QVO_ACD_RECORD(I::kSpectrum, E::kTransferred, "SpectrumPrivate", kSGLineLineType),
    QVO_ACD_RECORD(I::kSpectrum, E::kOriginated, "SpectrumPrivate", kServiceNumberOriginated),
    QVO_ACD_RECORD(I::kSpectrum, E::kQueued, "SpectrumPrivate", kSvcOnly),
    QVO_ACD_RECORD(I::kSpectrum, E::kServiceInitiated, "SpectrumPrivate", kNumberExtensionServiceInitiated),
    QVO_ACD_RECORD(I::kSpectrum, E::kRouteRequest, "SpectrumPrivateRouteData", kASPRoute),
    QVO_ACD_RECORD(I::kDMS100, E::kDeliveredOffered, "DMS100Private", kDMS100Delivered),
    QVO_ACD_RECORD(I::kDMS100, E::kDeliveredAlerting, "DMS100Private", kDMS100Delivered),
    QVO_ACD_RECORD(I::kDMS100, E::kDiverted, "DMS100Private", kSvcOnly),
    QVO_ACD_RECORD(I::kDMS100, E::kEstablished, "DMS100Private", kSvcSGLineLineType),
    QVO_ACD_RECORD(I::kDMS100, E::kConferenced, "DMS100Private", kSGLineLineType),
    QVO_ACD_RECORD(I::kDMS100, E::kTransferred, "DMS100Private", kSGLineLineType),
    QVO_ACD_RECORD(I::kDMS100, E::kOriginated, "DMS100Private", kServiceNumberOriginated),
    QVO_ACD_RECORD(I::kDMS100, E::kQueued, "DMS100Private", kSvcOnly),
    QVO_ACD_RECORD(I::kDMS100, E::kServiceInitiated, "DMS100Private", kNumberExtensionServiceInitiated),
    QVO_ACD_RECORD(I::kDMS100, E::kRouteRequest, "DMS100PrivateRouteData", kASPRoute),
    QVO_ACD_RECORD(I::kVRU, E::kDeliveredOffered, "VRUPrivateCallDeliveredData_t", kVRUDelivered),
    QVO_ACD_RECORD(I::kVRU, E::kDiverted, "VRUPrivateCallDivertedData_t", kSvcOnly),
    QVO_ACD_RECORD(I::kVRU, E::kOriginated, "VRUPrivateCallOriginateData_t", kVRUOriginated),
    QVO_ACD_RECORD(I::kVRU, E::kCallCleared, "VRUPrivateCallClearedData_t", kVRUCallCleared),
    QVO_ACD_RECORD(I::kMR, E::kDeliveredOffered, "MRPrivate", kMRDelivered),
    QVO_ACD_RECORD(I::kMR, E::kEstablished, "MRPrivate", kMREstablished),
    QVO_ACD_RECORD(I::kMR, E::kCallCleared, "MRPrivate", kMRCallCleared),
};

#undef QVO_ACD_RECORD

// Gives the end of the field that reaches furthest. For kVRUDelivered the DID ends at 180 + 4 and
// the trailing text counts as 184 + 0, so the result is 184.
constexpr size_t MeasureMinimumLength(const Record& record) {
    size_t length = 0;
    for (size_t i = 0; i < record.count; ++i) {
        const Field& field = record.fields[i];
        // Takes the maximum rather than the last field's end, so a table need not list its fields
        // by offset.
        length = std::max(length, static_cast<size_t>(field.offset) + field.width);
    }
    return length;
}

// The record of each vendor and event (its place in the table plus one, 0 for none; the first of the
// table's rows for a pair, as a walk of the table finds it) and the bytes each record needs, made when the
// program is compiled.
constexpr size_t kVendorCount = static_cast<size_t>(I::kMR) + 1;
constexpr size_t kRecordCount = std::size(kRecords);
// The index stores the place plus one in a uint8_t, and readers store the bare place in
// writtenRecord. A larger table would wrap round and point at the wrong record.
static_assert(kRecordCount < 255, "a record's place is kept in a byte");
// Turns the search for a vendor and event into two array accesses. The constructor runs at compile
// time only, through kIndex.
struct RecordIndex {
    // Place plus one, so that the zero fill means there is no record.
    uint8_t at[kVendorCount][kAcdEventKindCount] = {};
    // Indexed by the plain place in kRecords, without the plus one used above.
    size_t minimum[kRecordCount] = {};
    constexpr RecordIndex() {
        for (size_t i = 0; i < kRecordCount; ++i) {
            const Record& row = kRecords[i];
            // Done before the duplicate check below, so that each row has its length whether or
            // not a lookup can reach it.
            minimum[i] = MeasureMinimumLength(row);
            const auto vendor = static_cast<size_t>(row.vendor);
            const auto event = static_cast<size_t>(row.event);
            // An entry that is already set is kept, which makes the first row win. Without the
            // range checks a vendor added behind kMR would be written outside the array.
            if (vendor >= kVendorCount || event >= static_cast<size_t>(kAcdEventKindCount) ||
                at[vendor][event] != 0)
                continue;
            at[vendor][event] = static_cast<uint8_t>(i + 1);
        }
    }
};

constexpr RecordIndex kIndex;

// The place of the record of a vendor and event in the table; kRecordCount for none.
size_t FindRecordIndex(I vendor, E event) {
    const auto v = static_cast<size_t>(vendor);
    const auto e = static_cast<size_t>(event);
    // The arguments are enum values that may lie outside the table, and this check has to come
    // before they are used as indexes.
    if (v >= kVendorCount || e >= static_cast<size_t>(kAcdEventKindCount)) return kRecordCount;
    const uint8_t at = kIndex.at[v][e];
    // Undoes the plus one: an entry of 1 is row 0, and an entry of 0 becomes kRecordCount, which
    // callers test with a less-than.
    return at != 0 ? static_cast<size_t>(at) - 1 : kRecordCount;
}

// A record's fields sorted by what they write, made when the program is compiled: the numbers, the
// bounded texts and the connections go through plain loops; the other kinds field by field. No two
// fields of a record write the same member, so the order they are written in does not matter.
constexpr size_t kPlanSize = 16;
// Covers ints, skill group keys and single bytes, which differ only in how many bytes are loaded.
struct NumberStep {
    uint16_t offset = 0;
    bool byte = false;
    int32_t V::*member = nullptr;
};
struct TextStep {
    uint16_t offset = 0;
    uint16_t width = 0;
    uint16_t limit = 0;
    std::string V::*member = nullptr;
};
struct ConnectionStep {
    uint16_t offset = 0;
    AcdConnection V::*member = nullptr;
};
// Each array is filled from the front and its count says how much of it is valid; the counts
// become the lengths of the index sequences that drive the readers and resets. Entries past the
// count hold null member pointers and must not be followed.
struct RecordPlan {
    NumberStep numbers[kPlanSize] = {};
    size_t numberCount = 0;
    TextStep texts[kPlanSize] = {};
    size_t textCount = 0;
    ConnectionStep connections[kPlanSize] = {};
    size_t connectionCount = 0;
    bool variables = false;  // the ten variables at `variablesOffset`
    uint16_t variablesOffset = 0;
    bool ecc = false;                     // an expanded call context (read among the others)
    // Points into the field tables, which have static storage, so the pointers can be part of a
    // compile-time constant.
    const Field* others[kPlanSize] = {};  // the other kinds, in the record's order
    size_t otherCount = 0;
    // The context is left out because ResetPlanned sets its two members back by the ecc flag.
    const Field* resetOthers[kPlanSize] = {};  // the others but the expanded call context
    size_t resetOtherCount = 0;
};

// Sorts by kind and keeps the table's order within each group. The arrays have no bounds check
// here; PlansFit ensures that no table has more fields than one array can hold.
constexpr RecordPlan MakePlan(const Record& record) {
    RecordPlan plan;
    for (size_t i = 0; i < record.count; ++i) {
        const Field& field = record.fields[i];
        switch (field.kind) {
            case Kind::kInt:
            case Kind::kSkillGroupKey:
            case Kind::kByte:
                plan.numbers[plan.numberCount++] = {field.offset, field.kind == Kind::kByte, field.number};
                break;
            case Kind::kText:
                plan.texts[plan.textCount++] = {field.offset, field.width, field.limit, field.text};
                break;
            case Kind::kConnection:
                plan.connections[plan.connectionCount++] = {field.offset, field.connection};
                break;
            case Kind::kVariables:
                plan.variables = true;
                plan.variablesOffset = field.offset;
                break;
            // Whatever is not named above lands here, a newly added kind included; ReadOther then
            // has to know it or the build fails.
            default:
                plan.others[plan.otherCount++] = &field;
                if (field.kind == Kind::kECC)
                    plan.ecc = true;
                else
                    plan.resetOthers[plan.resetOtherCount++] = &field;
                break;
        }
    }
    return plan;
}

// Holds one plan for each row, in the order of kRecords, so the template parameter R fits both.
struct RecordPlans {
    RecordPlan plan[kRecordCount] = {};
    constexpr RecordPlans() {
        for (size_t i = 0; i < kRecordCount; ++i) plan[i] = MakePlan(kRecords[i]);
    }
};
constexpr RecordPlans kPlans;

// Whether two fields of one record write the same member (the plans would then change the outcome).
constexpr bool SameMember(const Field& a, const Field& b) {
    // Null pointers are skipped first, since two fields of unrelated kinds both have null here and
    // would otherwise count as equal.
    if (a.number != nullptr && a.number == b.number) return true;
    if (a.text != nullptr && a.text == b.text) return true;
    if (a.connection != nullptr && a.connection == b.connection) return true;
    // These kinds also write members no pointer names, such as the variables or
    // callingDeviceStatus, so two of the same kind in one record clash whatever their pointers
    // say.
    const auto special = [](Kind kind) {
        return kind == Kind::kVariables || kind == Kind::kECC || kind == Kind::kCallingDevice;
    };
    return special(a.kind) && a.kind == b.kind;
}
// Compares each pair of fields in a record. The check matters because the plans store numbers
// first, then texts, connections, variables and the rest, not in table order; with a shared member
// the last writer would change.
constexpr bool PlansFit() {
    for (const Record& record : kRecords) {
        if (record.count > kPlanSize) return false;
        for (size_t i = 0; i < record.count; ++i)
            for (size_t j = i + 1; j < record.count; ++j)
                if (SameMember(record.fields[i], record.fields[j])) return false;
    }
    return true;
}
static_assert(PlansFit(), "a record has more than 16 fields or two fields that write one member");

// Loads through platform::LoadU32 rather than a cast pointer, as nothing guarantees that the data
// after the header is aligned for an int.
int32_t IntAt(const uint8_t* at) {
    return static_cast<int32_t>(platform::LoadU32(at));
}

// A text of at most `limit` characters from a field of `width` bytes into a member: up to its NUL, never
// past the field; an empty text (most of a record's texts) is told apart inline. Into values that hold
// their defaults (`kIntoDefaults`) an empty text leaves the member as it is: empty. A text with characters
// marks the values' texts written.
template <bool kIntoDefaults>
inline void StoreTextAt(AcdWorkingValues& v, std::string& to, const uint8_t* at, size_t width, size_t limit) {
    // The width is tested before the byte is looked at. A trailing text that starts exactly at the
    // end of the data has width 0, and reading its first byte would go past the data.
    if (width == 0 || limit == 0 || at[0] == 0) {
        // Values that are being reused may hold a text from an earlier read, which an empty field
        // has to wipe out.
        if constexpr (!kIntoDefaults) to.clear();
        return;
    }
    // ResetPlanned skips clearing the texts while this is false, so leaving it unset after a store
    // would carry the text over into the next record.
    v.textsWritten = true;
    // The search for the NUL stops at the smaller of the two. A field filled to the end without a
    // NUL gives exactly span characters.
    const size_t span = std::min(width, limit);
    const void* nul = std::memchr(at, 0, span);
    to.assign(reinterpret_cast<const char*>(at),
              nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - at) : span);
}

// The steps of record R, each written out when the program is compiled (its offset and member constants).
template <size_t R, size_t N>
inline void ReadNumber(const uint8_t* data, AcdWorkingValues& v) {
    constexpr NumberStep step = kPlans.plan[R].numbers[N];
    // A byte is taken as unsigned, so it gives 0 to 255 and is never negative.
    v.*step.member = step.byte ? data[step.offset] : IntAt(data + step.offset);
}
template <size_t R, bool kIntoDefaults, size_t N>
inline void ReadText(const uint8_t* data, AcdWorkingValues& v) {
    constexpr TextStep step = kPlans.plan[R].texts[N];
    StoreTextAt<kIntoDefaults>(v, v.*step.member, data + step.offset, step.width, step.limit);
}
// A connection starts with the call id, has its device id at 4 and its id type at 68, which adds
// up to the 72 bytes that Conn declares.
template <size_t R, bool kIntoDefaults, size_t N>
inline void ReadConnection(const uint8_t* data, AcdWorkingValues& v) {
    constexpr ConnectionStep step = kPlans.plan[R].connections[N];
    AcdConnection& connection = v.*step.member;
    connection.callID = IntAt(data + step.offset);
    StoreTextAt<kIntoDefaults>(v, connection.deviceID, data + step.offset + 4, 64, 64);
    connection.devIDType = IntAt(data + step.offset + 68);
}
// Expands to one ReadNumber call for each index. A record without numbers gives an empty pack, and
// then the parameters are unused, hence the attributes; the two functions below work the same way.
template <size_t R, size_t... N>
void ReadNumbers([[maybe_unused]] const uint8_t* data, [[maybe_unused]] AcdWorkingValues& v,
                 std::index_sequence<N...>) {
    (ReadNumber<R, N>(data, v), ...);
}
template <size_t R, bool kIntoDefaults, size_t... N>
void ReadTexts([[maybe_unused]] const uint8_t* data, [[maybe_unused]] AcdWorkingValues& v,
               std::index_sequence<N...>) {
    (ReadText<R, kIntoDefaults, N>(data, v), ...);
}
template <size_t R, bool kIntoDefaults, size_t... N>
void ReadConnections([[maybe_unused]] const uint8_t* data, [[maybe_unused]] AcdWorkingValues& v,
                     std::index_sequence<N...>) {
    (ReadConnection<R, kIntoDefaults, N>(data, v), ...);
}

// The ten variables at `at`, written out one by one (most are empty: a byte read, and a clear unless the
// values hold their defaults).
template <bool kIntoDefaults, size_t... N>
inline void ReadVariables(const uint8_t* at, AcdWorkingValues& v, std::index_sequence<N...>) {
    (StoreTextAt<kIntoDefaults>(v, v.variables[N], at + N * kAcdVariableSize, kAcdVariableSize,
                                kAcdVariableSize - 1),
     ...);
}
template <size_t... N>
inline void ClearVariables(AcdWorkingValues& v, std::index_sequence<N...>) {
    (v.variables[N].clear(), ...);
}

// The numbers, bounded texts and connections of record R.
template <size_t R, bool kIntoDefaults>
void ReadPlanned(const uint8_t* data, AcdWorkingValues& v) {
    // The caller has already compared the length with the record's minimum, so none of these steps
    // checks bounds again.
    ReadNumbers<R>(data, v, std::make_index_sequence<kPlans.plan[R].numberCount>{});
    ReadTexts<R, kIntoDefaults>(data, v, std::make_index_sequence<kPlans.plan[R].textCount>{});
    ReadConnections<R, kIntoDefaults>(data, v, std::make_index_sequence<kPlans.plan[R].connectionCount>{});
    if constexpr (kPlans.plan[R].variables) {
        // Says that the record carries variables, even if all ten turn out empty.
        v.variablesPresent = true;
        ReadVariables<kIntoDefaults>(data + kPlans.plan[R].variablesOffset, v,
                                     std::make_index_sequence<kAcdVariableCount>{});
    }
}

// Copies each default from a value-holding object instead of a constant, because the defaults
// differ from member to member, for example -1 for the service and 0 for the duration.
template <size_t R, size_t... N>
void ResetNumbers(AcdWorkingValues& v, const AcdWorkingValues& defaults, std::index_sequence<N...>) {
    ((v.*kPlans.plan[R].numbers[N].member = defaults.*kPlans.plan[R].numbers[N].member), ...);
}
template <size_t R, size_t... N>
void ResetTexts(AcdWorkingValues& v, std::index_sequence<N...>) {
    ((v.*kPlans.plan[R].texts[N].member).clear(), ...);
}
// One set of defaults is enough for whichever connection the record fills, as Reset sets them all
// back through the same AcdConnection::Reset.
template <size_t R, size_t... N>
void ResetConnectionNumbers(AcdWorkingValues& v, const AcdConnection& defaults, std::index_sequence<N...>) {
    (((v.*kPlans.plan[R].connections[N].member).callID = defaults.callID), ...);
    (((v.*kPlans.plan[R].connections[N].member).devIDType = defaults.devIDType), ...);
}
template <size_t R, size_t... N>
void ResetConnectionTexts(AcdWorkingValues& v, std::index_sequence<N...>) {
    ((v.*kPlans.plan[R].connections[N].member).deviceID.clear(), ...);
}

// The same members of record R back to their defaults: the texts only when a read gave any characters.
template <size_t R>
void ResetPlanned(AcdWorkingValues& v, const AcdWorkingValues& defaults) {
    ResetNumbers<R>(v, defaults, std::make_index_sequence<kPlans.plan[R].numberCount>{});
    // The connection numbers are set back even if no text was stored, since a record can bring a
    // call id along with an empty device id.
    ResetConnectionNumbers<R>(v, defaults.coc, std::make_index_sequence<kPlans.plan[R].connectionCount>{});
    // When the read found only empty texts, the members are already empty and up to ten variables
    // and several strings need no clearing.
    if (v.textsWritten) {
        ResetTexts<R>(v, std::make_index_sequence<kPlans.plan[R].textCount>{});
        ResetConnectionTexts<R>(v, std::make_index_sequence<kPlans.plan[R].connectionCount>{});
        if constexpr (kPlans.plan[R].variables)
            ClearVariables(v, std::make_index_sequence<kAcdVariableCount>{});
    }
    if constexpr (kPlans.plan[R].variables) v.variablesPresent = false;
    // Drops the pointer into the caller's area, so that nothing refers to it once the values have
    // been reset.
    if constexpr (kPlans.plan[R].ecc) {
        v.eccSize = 0;
        v.eccData = nullptr;
    }
}

// The pointer leads into the static table and stays valid for the whole run; null means that the
// pair has no record.
const Record* FindRecord(I vendor, E event) {
    const size_t at = FindRecordIndex(vendor, event);
    return at < kRecordCount ? &kRecords[at] : nullptr;
}

// A text of at most `limit` characters from a field of `width` bytes: up to its NUL, never past the field.
std::string TextAt(const uint8_t* at, size_t width, size_t limit) {
    // Unlike StoreTextAt this makes a string of its own, which ReadOther needs to look at an
    // extension before storing it.
    const size_t span = std::min(width, limit);
    const void* nul = std::memchr(at, 0, span);
    const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - at) : span;
    return std::string(reinterpret_cast<const char*>(at), length);
}

}  // namespace

// A member added to the working values must be set back in Reset as well: the size says when one was.
static_assert(sizeof(AcdWorkingValues) == kAcdWorkingValuesSize,
              "AcdWorkingValues changed: set the new member back in AcdWorkingValues::Reset");

// Sets every member by name, whatever was read before. ResetRecord takes its defaults from a
// default-constructed object instead, so the values here and the initial values in the class have
// to agree; otherwise a value would depend on which of the two resets ran.
void AcdWorkingValues::Reset() {
    record = nullptr;
    service = -1;
    skillGroup = -1;
    lineHandle = -1;
    lineType = 3;
    agentExtension.clear();
    trunkGroupNumber = -1;
    trunkNumber = -1;
    ani.clear();
    dnis.clear();
    callerEnteredDigits.clear();
    digitsDialed.clear();
    loginDigits.clear();
    userToUserHeader = 0;
    userToUser.clear();
    callReferenceID.clear();
    coc.Reset();
    originalDestConn.Reset();
    consultationsOrigCall.Reset();
    callingDevice.Reset();
    callingDeviceStatus = -1;
    duration = 0;
    nonMonitoredCallID = 0;
    answerPort = -1;
    secondsDelayTime = 0;
    secondsBeforeQueued = 0;
    multipleAlert = 0;
    termCall = 0;
    ucid = 0;
    dev = -1;
    routeRequestType = 0;
    devNum = -1;
    devType = -1;
    routeDNIS.clear();
    plqCallIDDate = 0;
    plqCallIDID = 0;
    plqCallIDSeq = 0;
    callTypeID = -1;
    jvnCalledPartyNumber.clear();
    peripheralCallType = -1;
    did = -1;
    ptid.clear();
    mrDomainID = -1;
    routerCallKeyDay = 0;
    routerCallID = 0;
    routerCallKeySequence = 0;
    destSkillTargetID = -1;
    hzxDisposition = 0;
    applicationDisposition = 0;
    pickOrPull = 0;
    taskAgentSkillTargetID = -1;
    eccPayloadID = 0;
    callOriginated = 0;
    dialedNumber.clear();
    variablesPresent = false;
    // Each string is cleared in place instead of being replaced.
    for (std::string& variable : variables) variable.clear();
    eccSize = 0;
    eccData = nullptr;
    // The mark goes back along with the values, so that a following ResetWritten finds nothing to
    // do beyond the record name.
    written = Written::kNothing;
    writtenVendor = I::kNone;
    writtenEvent = E::kEstablished;
    writtenRecord = kNoWrittenRecord;
    textsWritten = false;
}

namespace {

// The defaults the members of a record go back to.
const AcdWorkingValues kDefaultValues;

// The fields of record R that the plans leave out (a text to the end of the data, the agent extensions,
// the calling device, the expanded call context), each written out when the program is compiled.
template <size_t R, bool kIntoDefaults, size_t N>
inline void ReadOther(const uint8_t* data, size_t length, AcdWorkingValues& v, CSTAReadReporter* reporter) {
    // A copy as a compile-time constant, which lets if constexpr keep only the branch for this
    // field's kind.
    constexpr Field field = *kPlans.plan[R].others[N];
    const uint8_t* at = data + field.offset;
    if constexpr (field.kind == Kind::kTrailingText) {
        // The subtraction cannot wrap: the offset is part of the record's minimum length, which
        // ReadRecord has compared with the same length.
        StoreTextAt<kIntoDefaults>(v, v.*field.text, at, length - field.offset, length - field.offset);
    } else if constexpr (field.kind == Kind::kExtensionNumber) {
        const int32_t extension = IntAt(at);
        // Only -1 means no extension; 0 becomes the text "0". The member is assigned either way,
        // so it needs neither the kIntoDefaults distinction nor the textsWritten mark.
        v.*field.text = extension == -1 ? std::string() : std::to_string(extension);
    } else if constexpr (field.kind == Kind::kExtensionText) {
        std::string extension = TextAt(at, field.width, field.limit);
        // Compares the parsed number and not the characters, so "-1" with leading blanks counts as
        // none too. An empty field parses as 0 and stays empty, and "1234" is kept as it came.
        if (std::atol(extension.c_str()) == -1) extension.clear();
        v.*field.text = extension;
    } else if constexpr (field.kind == Kind::kCallingDevice) {
        (v.*field.connection).callID = -1;
        // The device id is the first part here, not the second as in a connection, so the offsets
        // are 0, 64 and 68. This data has no call id, which is why that member was given -1.
        StoreTextAt<kIntoDefaults>(v, (v.*field.connection).deviceID, at, 64, 64);
        (v.*field.connection).devIDType = IntAt(at + 64);
        v.callingDeviceStatus = IntAt(at + 68);
    } else {
        static_assert(field.kind == Kind::kECC, "a kind the plans read is left to the others");
        const int32_t size = IntAt(at);
        // Cleared before the checks, so a missing or refused context leaves size 0 and a null
        // pointer instead of those of an earlier read.
        v.eccSize = 0;
        v.eccData = nullptr;
        if (size < 1) return;  // none
        // The size is known to be positive here, so the cast keeps its value. With the context at
        // 468 and 500 bytes of data, 500 - 468 - 4 leaves room for 28 bytes; a size of 29 is
        // refused.
        if (size > kAcdECCMax || static_cast<size_t>(size) > length - field.offset - 4) {
            // Only this field is refused. ReadRecord carries on and still returns true, so callers
            // learn of it from the reporter or from the size of 0.
            ReportCSTARefusal(reporter, kCSTAReadECCLength, kRecords[R].name);
            return;
        }
        v.eccSize = size;
        // Refers to the bytes in place, without a copy. The area must stay unchanged for as long
        // as the values are used.
        v.eccData = at + 4;
    }
}
template <size_t R, bool kIntoDefaults, size_t... N>
inline void ReadOthers([[maybe_unused]] const uint8_t* data, [[maybe_unused]] size_t length,
                       [[maybe_unused]] AcdWorkingValues& v, [[maybe_unused]] CSTAReadReporter* reporter,
                       std::index_sequence<N...>) {
    (ReadOther<R, kIntoDefaults, N>(data, length, v, reporter), ...);
}

// The whole read of record R from an area: the bounds, the mark and every field, with the record's
// constants (its length, name and fields) in the code; `kIntoDefaults` for values that hold their defaults.
template <size_t R, bool kIntoDefaults>
bool ReadRecord(const uint8_t* area, size_t areaSize, AcdWorkingValues& v, CSTAReadReporter* reporter) {
    constexpr const Record& record = kRecords[R];
    // A null area or one shorter than the header gives 0, which is below every record's minimum,
    // so such input ends in the refusal below.
    const size_t length = AcdVendorDataLength(area, areaSize);
    // Every fixed field must lie within the data: 34 + offset + width within the used length and the area.
    if (kIndex.minimum[R] > length) {
        ReportCSTARefusal(reporter, kCSTAReadPrivateShort, record.name);
        // Nothing in the values has been touched yet, so after a refusal they hold what they held
        // before.
        return false;
    }
    const uint8_t* data = area + kAcdPrivateHeaderSize;
    if constexpr (kIntoDefaults) {
        // Values that hold their defaults hold no mark either: this read is the first.
        v.written = AcdWorkingValues::Written::kRecord;
        v.writtenVendor = record.vendor;
        v.writtenEvent = record.event;
    } else {
        // The mark is made before the first field is stored, so that a later ResetWritten covers
        // everything this read changes.
        v.MarkWritten(AcdWorkingValues::Written::kRecord, record.vendor, record.event);
    }
    // Has to follow MarkWritten, which would otherwise wipe it. ResetWritten can then go straight
    // to this record's reset without a lookup.
    v.writtenRecord = static_cast<uint8_t>(R);
    v.record = record.name;
    ReadPlanned<R, kIntoDefaults>(data, v);
    // Gets the data length as well, because a trailing text and an expanded call context are
    // bounded by the data and not by a fixed width.
    ReadOthers<R, kIntoDefaults>(data, length, v, reporter,
                                 std::make_index_sequence<kPlans.plan[R].otherCount>{});
    return true;
}

template <size_t R, size_t N>
inline void ResetOther(AcdWorkingValues& v) {
    constexpr Field field = *kPlans.plan[R].resetOthers[N];
    if constexpr (field.kind == Kind::kCallingDevice) {
        (v.*field.connection).Reset();
        v.callingDeviceStatus = kDefaultValues.callingDeviceStatus;
    } else {
        // These texts are cleared whether or not textsWritten is set, which is needed because
        // storing an extension does not set it.
        static_assert(field.kind == Kind::kTrailingText || field.kind == Kind::kExtensionNumber ||
                          field.kind == Kind::kExtensionText,
                      "a kind the plans set back is left to the others");
        (v.*field.text).clear();
    }
}
template <size_t R, size_t... N>
inline void ResetOthers([[maybe_unused]] AcdWorkingValues& v, std::index_sequence<N...>) {
    (ResetOther<R, N>(v), ...);
}

// The members record R's fields set, back to their defaults, and the values marked as holding no read.
template <size_t R>
void ResetRecord(AcdWorkingValues& v) {
    // Runs while textsWritten still tells whether the texts need clearing; the flag may only be
    // dropped afterwards.
    ResetPlanned<R>(v, kDefaultValues);
    ResetOthers<R>(v, std::make_index_sequence<kPlans.plan[R].resetOtherCount>{});
    v.record = nullptr;
    // The vendor, event and place of the last read stay as they were. ResetWritten looks at them
    // only under kRecord, so they have no effect now.
    v.written = AcdWorkingValues::Written::kNothing;
    v.textsWritten = false;
}

using ReadRecordFn = AcdRecordReader;
using ResetRecordFn = void (*)(AcdWorkingValues& v);
// Creates a reader for each place in kRecords, in the same order, so entry i of the array reads
// the record of row i.
template <bool kIntoDefaults, size_t... R>
constexpr std::array<ReadRecordFn, kRecordCount> MakeReaders(std::index_sequence<R...>) {
    return {&ReadRecord<R, kIntoDefaults>...};
}
template <size_t... R>
constexpr std::array<ResetRecordFn, kRecordCount> MakeResets(std::index_sequence<R...>) {
    return {&ResetRecord<R>...};
}
constexpr std::array<ReadRecordFn, kRecordCount> kReaders =
    MakeReaders<false>(std::make_index_sequence<kRecordCount>{});
// These readers leave a member alone where the text in the data is empty and do not consult an
// existing mark. Used on values that do not hold their defaults, they would leave old texts in
// place beside the new ones.
constexpr std::array<ReadRecordFn, kRecordCount> kReadersIntoDefaults =
    MakeReaders<true>(std::make_index_sequence<kRecordCount>{});
constexpr std::array<ResetRecordFn, kRecordCount> kResets =
    MakeResets(std::make_index_sequence<kRecordCount>{});

}  // namespace

// Undoes the last read at the cost of that read: only the members the marked record can set are
// touched, and a full Reset is done whenever the mark does not narrow it down. Members that were
// changed without a mark stay as they are.
void AcdWorkingValues::ResetWritten() {
    switch (written) {
        case Written::kNothing:
            // The name is cleared even so, since it can have been set without any mark.
            record = nullptr;
            return;
        case Written::kRecord: {
            // The reader keeps the place of the record it read (after its mark, which leaves none); any
            // other mark is looked up.
            size_t at = writtenRecord;
            if (at >= kRecordCount) {
                at = FindRecordIndex(writtenVendor, writtenEvent);
                // Another writer's texts are set back whatever they hold.
                textsWritten = true;
            }
            // The record's own reset also clears the mark, so there is nothing left to do after
            // it.
            if (at < kRecordCount) {
                kResets[at](*this);
                return;
            }
            // The marked vendor and event have no record, so it is unknown which members were set
            // and all of them are reset below.
            break;
        }
        // Sets back the four members that this kind of read stores. The mark goes too, or the next
        // call would do the work again.
        case Written::kGeneric:
            record = nullptr;
            service = kDefaultValues.service;
            skillGroup = kDefaultValues.skillGroup;
            lineHandle = kDefaultValues.lineHandle;
            lineType = kDefaultValues.lineType;
            written = Written::kNothing;
            return;
        case Written::kAnything:
            break;
    }
    Reset();
}

// Has no default case, so that compilers which check switches over enums can point out an
// enumerator without a name. A value outside the enum falls through to the question mark.
const char* AcdInterpretationName(AcdInterpretation interpretation) {
    switch (interpretation) {
        case I::kNone:
            return "none";
        case I::kPD:
            return "PD";
        case I::kReject:
            return "reject";
        case I::kATT:
            return "ATT";
        case I::kAspect:
            return "Aspect";
        case I::kNT:
            return "NT";
        case I::kSpectrum:
            return "Spectrum";
        case I::kDMS100:
            return "DMS100";
        case I::kVRU:
            return "VRU";
        case I::kMR:
            return "MR";
    }
    return "?";
}

// Null when the pair has no record, so the result must be tested before it is printed. Otherwise
// the string is a literal and need not be freed.
const char* AcdRecordName(AcdInterpretation vendor, AcdEventKind event) {
    const Record* record = FindRecord(vendor, event);
    return record != nullptr ? record->name : nullptr;
}

// Counts vendor data only, without the private header. As every record has at least one field of
// some width, 0 can only mean that there is no record.
size_t AcdRecordMinimumLength(AcdInterpretation vendor, AcdEventKind event) {
    const size_t at = FindRecordIndex(vendor, event);
    return at < kRecordCount ? kIndex.minimum[at] : 0;
}

// Gives the number of vendor bytes that may be read after the header. The two guards come first
// because the length is read from the header itself and the subtraction below would wrap on a
// smaller area.
size_t AcdVendorDataLength(const uint8_t* area, size_t areaSize) {
    if (area == nullptr || areaSize < kAcdPrivateHeaderSize) return 0;
    // The length stated in the header is not relied on beyond the area: with 134 bytes of area, a
    // 34-byte header and a stated length of 200, the result is 100.
    return std::min<size_t>(PrivateDataLength(area), areaSize - kAcdPrivateHeaderSize);
}

// Lets a caller look the reader up once and use it for many reads. The function returned fits
// values in any state, as it overwrites texts with empty ones too.
AcdRecordReader FindAcdRecordReader(AcdInterpretation vendor, AcdEventKind event) {
    const size_t index = FindRecordIndex(vendor, event);
    return index < kRecordCount ? kReaders[index] : nullptr;
}

// The caller must make sure that the values hold their defaults, by a Reset or a ResetWritten
// after the last read; the reader does not check it.
AcdRecordReader FindAcdRecordReaderIntoDefaults(AcdInterpretation vendor, AcdEventKind event) {
    const size_t index = FindRecordIndex(vendor, event);
    return index < kRecordCount ? kReadersIntoDefaults[index] : nullptr;
}

// False means either that there is no record for the pair or no values, and then nothing is
// reported, or that the data was too short, which goes to the reporter. A refused expanded call
// context still gives true.
bool ReadAcdPrivateData(AcdInterpretation vendor, AcdEventKind event, const uint8_t* area, size_t areaSize,
                        AcdWorkingValues* values, CSTAReadReporter* reporter) {
    const AcdRecordReader reader = FindAcdRecordReader(vendor, event);
    return reader != nullptr && values != nullptr && reader(area, areaSize, *values, reporter);
}

namespace {

// The attribute names the positions of the format and of the first argument, which lets the
// compiler check the arguments at each call.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    // vsnprintf ends the text within this buffer, so a longer line is cut to 1023 characters.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

const char* DeviceTypeText(int32_t type) {
    return type == 0 ? "Static" : type == 1 ? "Dynamic" : "Unknown";
}

char TrueFalse(int32_t value) {
    return value != 0 ? 'T' : 'F';
}

// The low 24 bits of the key. 0x05000123 gives 291 here and 5 from Priority; the default of -1
// gives 16777215 and 255.
int32_t GroupNumber(int32_t key) {
    return key & 0xFFFFFF;
}
int32_t Priority(int32_t key) {
    // Shifts the unsigned value, so a key with the top bit set gives a priority of 128 to 255 and
    // not a negative number.
    return static_cast<int32_t>(static_cast<uint32_t>(key) >> 24);
}

// The route request's type as its trace names it: a transfer (blind or consultative) or nothing.
const char* RouteRequestTypeText(int32_t type) {
    return type == 32 || type == 51 ? "TRANSFER" : "";
}

// The line a handler traces for the record it read, where the handlers name their own text: true with the
// line (empty when the handler traces the record itself), false for the records traced field by field.
bool FormatNamedTrace(I vendor, E event, const V& v, std::string* line) {
    const AcdConnection& coc = v.coc;
    const AcdConnection& orig = v.consultationsOrigCall;
    // Set on each path that leaves the switch without returning, for the shared formats at the end
    // that print it.
    const char* name = nullptr;
    switch (vendor) {
        case I::kATT:
            switch (event) {
                case E::kDeliveredOffered:
                    *line = Printed(
                        "ATTPrivate: coc(CID=%d devID=%s devType=%s) ANI=%s DNIS=%s multipleAlert=%c "
                        "LoginDigits=%s CED=%s trunkGroupNumber=%d trunkNumber=%d",
                        coc.callID, coc.deviceID.c_str(), DeviceTypeText(coc.devIDType), v.ani.c_str(),
                        v.dnis.c_str(), TrueFalse(v.multipleAlert), v.loginDigits.c_str(),
                        v.callerEnteredDigits.c_str(), v.trunkGroupNumber, v.trunkNumber);
                    return true;
                case E::kDeliveredAlerting:
                    *line = Printed(
                        "ATTPrivate: coc(CID=%d DevID=%s devType=%s) ANI=%s LineHdl=%d LineType=%d "
                        "multipleAlert=%c trunkGroupNumber=%d trunkNumber=%d",
                        coc.callID, coc.deviceID.c_str(), DeviceTypeText(coc.devIDType), v.ani.c_str(),
                        v.lineHandle, v.lineType, TrueFalse(v.multipleAlert), v.trunkGroupNumber,
                        v.trunkNumber);
                    return true;
                case E::kEstablished:
                    *line = Printed(
                        "ATTPrivate: SG=%d (0x%X) priority=%d lineHdl=%d lineType=%d duration=%d "
                        "nonMonitoredCallID=%c ANI=%s OriginalDestConn(CID=%d Dev=%s DevType=%s) "
                        "trunkGroupNumber=%d trunkNumber=%d",
                        GroupNumber(v.skillGroup), static_cast<uint32_t>(v.skillGroup),
                        Priority(v.skillGroup), v.lineHandle, v.lineType, v.duration,
                        TrueFalse(v.nonMonitoredCallID), v.ani.c_str(), v.originalDestConn.callID,
                        v.originalDestConn.deviceID.c_str(), DeviceTypeText(v.originalDestConn.devIDType),
                        v.trunkGroupNumber, v.trunkNumber);
                    return true;
                case E::kConferenced:
                // These two return here because their skill group is a key to be split; the shared
                // format at the end would print it whole.
                case E::kTransferred:
                    *line = Printed("ATTPrivate: SG=%d (0x%X) priority=%d lineHdl=%d lineType=%d",
                                    GroupNumber(v.skillGroup), static_cast<uint32_t>(v.skillGroup),
                                    Priority(v.skillGroup), v.lineHandle, v.lineType);
                    return true;
                case E::kOriginated:
                    *line = Printed(
                        "ATTPrivate: SG=%d lineHdl=%d lineType=%d termCall=%d digitsDialed=%s "
                        "ConsultationsOrigCall (CID=%d Dev=%s DevType=%s",
                        v.skillGroup, v.lineHandle, v.lineType, v.termCall, v.digitsDialed.c_str(),
                        orig.callID, orig.deviceID.c_str(), DeviceTypeText(orig.devIDType));
                    return true;
                case E::kServiceInitiated:
                    *line = Printed("ATTPrivate: AgtExt=%s lineHdl=%d lineType=%d SG=%d ucid=%d",
                                    v.agentExtension.c_str(), v.lineHandle, v.lineType, v.skillGroup, v.ucid);
                    return true;
                case E::kRouteRequest:
                    name = "ATTPrivateRouteData";
                    break;
                // The cleared records have no text of their own and are listed field by field.
                default:
                    return false;
            }
            break;
        case I::kAspect:
            switch (event) {
                case E::kDeliveredOffered:
                case E::kDeliveredAlerting:
                    *line = Printed("AspectPrivate: Svc=%d ANI=%s LineHdl=%d LineType=%d SG=%d", v.service,
                                    v.ani.c_str(), v.lineHandle, v.lineType, v.skillGroup);
                    return true;
                case E::kEstablished:
                    *line = Printed(
                        "AspectPrivate: Svc=%d SG=%d lineHdl=%d lineType=%d answerPort#=%d "
                        "digitsDialed=%s",
                        v.service, v.skillGroup, v.lineHandle, v.lineType, v.answerPort,
                        v.digitsDialed.c_str());
                    return true;
                case E::kTransferred:
                    *line = Printed("AspectPrivate: SG=%d lineHdl=%d lineType=%d answerPort#=%d",
                                    v.skillGroup, v.lineHandle, v.lineType, v.answerPort);
                    return true;
                // An empty line with a result of true keeps the caller from listing the fields, so
                // this record gives no text at all.
                case E::kCallCleared:
                    // Traced by the call-cleared handling, after its trunk checks.
                    line->clear();
                    return true;
                case E::kRouteRequest:
                    name = "ASPPrivateRouteData";
                    break;
                // Conferenced picks up its text at the end of the function; the other events that
                // come here end in false and are listed field by field.
                default:
                    name = "AspectPrivate";
                    break;
            }
            break;
        case I::kNT:
            switch (event) {
                case E::kDeliveredOffered:
                    // Traced by the offered handling, with the pre-call flags it reads of the record.
                    line->clear();
                    return true;
                case E::kDeliveredAlerting:
                    *line = Printed(
                        "NTPrivate: coc(CID=%d DevID=%s devType=%s) ANI=%s LineHdl=%d LineType=%d SG=%d",
                        coc.callID, coc.deviceID.c_str(), DeviceTypeText(coc.devIDType), v.ani.c_str(),
                        v.lineHandle, v.lineType, v.skillGroup);
                    return true;
                case E::kEstablished:
                    *line = Printed(
                        "NTPrivate: Svc=%d SG=%d lineHdl=%d lineType=%d ConsultationsOrigCall "
                        "(CID=%d Dev=%s DevType=%s",
                        v.service, v.skillGroup, v.lineHandle, v.lineType, orig.callID, orig.deviceID.c_str(),
                        DeviceTypeText(orig.devIDType));
                    return true;
                case E::kOriginated:
                    *line = Printed(
                        "NTPrivate: SG=%d lineHdl=%d lineType=%d termCall=%d ConsultationsOrigCall "
                        "(CID=%d Dev=%s DevType=%s",
                        v.skillGroup, v.lineHandle, v.lineType, v.termCall, orig.callID,
                        orig.deviceID.c_str(), DeviceTypeText(orig.devIDType));
                    return true;
                case E::kQueued:
                    *line = Printed("NTPrivate: Svc=%d secondsBeforeQueued=%d secondsDelayTime=%d", v.service,
                                    v.secondsBeforeQueued, v.secondsDelayTime);
                    return true;
                case E::kRouteRequest:
                    *line = Printed(
                        "MeridianPrivateRouteData: COC=(Cid=%d DevID=%s devType=%s) RouteData=(DevNum=%d "
                        "DevType=%d DNIS=%s) RouteRequestType=%s",
                        coc.callID, coc.deviceID.c_str(), DeviceTypeText(coc.devIDType), v.devNum, v.devType,
                        v.routeDNIS.c_str(), RouteRequestTypeText(v.routeRequestType));
                    return true;
                default:
                    name = "NTPrivate";
                    break;
            }
            break;
        case I::kSpectrum:
        // The two vendors share most of their layouts and texts, so one branch serves both and
        // picks the name.
        case I::kDMS100: {
            const bool spectrum = vendor == I::kSpectrum;
            switch (event) {
                case E::kDeliveredOffered:
                    // The table has no delivered record for this vendor, so FormatAcdWorkingValues
                    // has already returned before it could get here.
                    if (spectrum) return false;
                    *line = Printed("DMS100Private: Svc=%d LineHdl=%d LineType=%d ANI=%s", v.service,
                                    v.lineHandle, v.lineType, v.ani.c_str());
                    return true;
                case E::kDeliveredAlerting:
                    if (spectrum) return false;
                    *line = Printed(
                        "DMS100Private: Svc=%d LineHdl=%d LineType=%d coc(CID=%d DevID=%s devType=%s) ANI=%s",
                        v.service, v.lineHandle, v.lineType, coc.callID, coc.deviceID.c_str(),
                        DeviceTypeText(coc.devIDType), v.ani.c_str());
                    return true;
                case E::kEstablished:
                    *line = Printed("%s: Svc=%d SG=%d lineHdl=%d lineType=%d",
                                    spectrum ? "SpectrumPrivate" : "DMS100Private", v.service, v.skillGroup,
                                    v.lineHandle, v.lineType);
                    return true;
                case E::kOriginated:
                    *line = Printed("%s: SG=%d lineHdl=%d lineType=%d serviceNumber=%d",
                                    spectrum ? "Spectrum" : "DMS100", v.skillGroup, v.lineHandle, v.lineType,
                                    v.service);
                    return true;
                case E::kRouteRequest:
                    name = spectrum ? "SpectrumPrivateRouteData" : "DMS100PrivateRouteData";
                    break;
                default:
                    name = spectrum ? "SpectrumPrivate" : "DMS100Private";
                    break;
            }
            break;
        }
        case I::kVRU:
            switch (event) {
                case E::kOriginated:
                    *line = Printed("VRUPrivateCallOriginateData_t: Svc=%d digitsDialed=\"%s\" uui=\"%s\"",
                                    v.service, v.digitsDialed.c_str(), v.userToUser.c_str());
                    return true;
                case E::kDeliveredOffered:
                case E::kCallCleared:
                    // Traced by the delivered and call-cleared handling with what they take of it.
                    line->clear();
                    return true;
                // Leaves the diverted record to the field list, which for a service of 7 gives
                // "VRUPrivateCallDivertedData_t: Svc=7".
                default:
                    return false;
            }
        case I::kMR:
            switch (event) {
                case E::kDeliveredOffered:
                    *line = Printed(
                        "MRPrivate: MRDomainID=%d Svc=%d ANI=%s CED=%s RCKey=(%d-%d) RCKSeq=%d "
                        "eccDataSize=%d",
                        v.mrDomainID, v.service, v.ani.c_str(), v.callerEnteredDigits.c_str(),
                        v.routerCallKeyDay, v.routerCallID, v.routerCallKeySequence, v.eccSize);
                    return true;
                case E::kEstablished:
                    *line =
                        Printed("MRPrivate: Svc=%d SG=%d DestSTID=%d RCKey=(%d-%d) RCKSeq=%d eccDataSize=%d",
                                v.service, v.skillGroup, v.destSkillTargetID, v.routerCallKeyDay,
                                v.routerCallID, v.routerCallKeySequence, v.eccSize);
                    return true;
                case E::kCallCleared:
                    // Traced by the call-cleared handling for each call it clears.
                    line->clear();
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
    // Reached by the vendors whose route request carries no connection to print; the one that does
    // has returned above with a text of its own.
    if (event == E::kRouteRequest) {
        *line = Printed("%s: RouteData=(DevNum=%d DevType=%d DNIS=%s) RouteRequestType=%s", name, v.devNum,
                        v.devType, v.routeDNIS.c_str(), RouteRequestTypeText(v.routeRequestType));
        return true;
    }
    // The conferenced and transferred records of the other vendors: skill group and line.
    if (event == E::kConferenced || event == E::kTransferred) {
        *line = Printed("%s: SG=%d lineHdl=%d lineType=%d", name, v.skillGroup, v.lineHandle, v.lineType);
        return true;
    }
    // The line has not been touched on this path, and the caller builds it from the field table.
    return false;
}

}  // namespace

// Returns one trace line for a record: the handler's own text if there is one, otherwise the name
// followed by each field in table order. The pair must be the one the values were read with, as
// nothing here compares it with the mark. An empty result means either no record or a record that
// its handler traces itself.
std::string FormatAcdWorkingValues(AcdInterpretation vendor, AcdEventKind event,
                                   const AcdWorkingValues& values) {
    const Record* record = FindRecord(vendor, event);
    if (record == nullptr) return std::string();
    std::string named;
    if (FormatNamedTrace(vendor, event, values, &named)) return named;
    std::string line = std::string(record->name) + ":";
    // Holds one field at a time. The precisions of 132 and 64 in the formats below keep the
    // longest text, label included, within this size.
    char text[160];
    for (size_t i = 0; i < record->count; ++i) {
        const Field& field = record->fields[i];
        switch (field.kind) {
            case Kind::kInt:
            case Kind::kByte:
                std::snprintf(text, sizeof text, " %s=%d", field.name, values.*field.number);
                break;
            case Kind::kSkillGroupKey: {
                const int32_t key = values.*field.number;
                // The same split as in GroupNumber and Priority, with the whole key in hexadecimal
                // between the two.
                std::snprintf(text, sizeof text, " SG=%d (0x%X) priority=%d", key & 0xFFFFFF,
                              static_cast<uint32_t>(key),
                              static_cast<int32_t>(static_cast<uint32_t>(key) >> 24));
                break;
            }
            case Kind::kText:
            case Kind::kTrailingText:
            case Kind::kExtensionNumber:
            case Kind::kExtensionText:
                // The precision cuts long texts in the trace only. It matters for a trailing text,
                // which has no upper size; the bounded texts are at most 132 characters.
                std::snprintf(text, sizeof text, " %s=%.132s", field.name, (values.*field.text).c_str());
                break;
            case Kind::kCallingDevice:
                std::snprintf(text, sizeof text,
                              " CallingDevice=(DeviceID=%.64s DevIDType=%d DevIDStatus=%d)",
                              values.callingDevice.deviceID.c_str(), values.callingDevice.devIDType,
                              values.callingDeviceStatus);
                break;
            case Kind::kConnection: {
                const AcdConnection& connection = values.*field.connection;
                std::snprintf(text, sizeof text, " %s=(CallID=%d DeviceID=%.64s DevType=%d)", field.name,
                              connection.callID, connection.deviceID.c_str(), connection.devIDType);
                break;
            }
            case Kind::kVariables:
                // Empties the buffer, because the text of the field before would otherwise be
                // appended a second time. FormatAcdVariables prints the variables separately.
                text[0] = '\0';
                break;
            case Kind::kECC:
                // Only the size is printed, and a context that was refused during the read shows
                // as 0.
                std::snprintf(text, sizeof text, " ECCSize=%d", values.eccSize);
                break;
        }
        line += text;
    }
    return line;
}

// Prints all ten as "Var1=a Var2=b" and so on, empty ones included, and does not look at
// variablesPresent; a caller that wants no line for a record without variables has to test that
// itself.
std::string FormatAcdVariables(const AcdWorkingValues& values) {
    std::string line;
    char text[64];
    for (size_t n = 0; n < kAcdVariableCount; ++n) {
        std::snprintf(text, sizeof text, "%sVar%zu=", n == 0 ? "" : " ", n + 1);
        line += text;
        // The value is appended directly, so the small buffer only ever holds the label and cannot
        // cut a variable of 40 characters.
        line += values.variables[n];
    }
    return line;
}
