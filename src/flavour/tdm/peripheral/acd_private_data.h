// The ACD private data of CSTA events from TDM QTFs: the vendor record behind the 34-byte header of an
// event's private-data area, chosen by the sending peripheral's client type and the event. The layout is
// not announced in the data; this file holds the one table of records (each field at its documented
// offset) and the bounded reader that turns a record into the handlers' working values.
//
// Reading is bounded twice: a record is taken only when every fixed field of it lies within the area's used
// length and within the area itself (the used length of a received area may claim more than the area
// holds); otherwise the record is absent, the working values keep their defaults and the refusal is
// reported once. An expanded call context is taken only with a size of 1 to 2000 whose bytes lie within
// the data; otherwise there is none (a size above 2000 or past the data is reported). Main thread only;
// nothing is kept between events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/peripheral/csta/csta_read.h"

// The events whose private data the client-type table chooses.
enum class AcdEventKind : uint8_t {
    kConferenced,
    kDiverted,
    kEstablished,
    kHeld,
    kNetworkReached,
    kOriginated,
    kQueued,
    kRetrieved,
    kServiceInitiated,
    kTransferred,
    kRouteRequest,
    kDeliveredOffered,   // delivered to another device
    kDeliveredAlerting,  // delivered and alerting
    kCallCleared,
    kConnectionCleared,
};
inline constexpr int kAcdEventKindCount = 15;

// What a client type's private data is read as for one event.
enum class AcdInterpretation : uint8_t {
    kNone,    // not read: the handler runs with its defaults
    kPD,      // the common private-data class of the event
    kReject,  // traced as an invalid client type, then as none (or the end of the handling)
    kATT,
    kAspect,
    kNT,
    kSpectrum,
    kDMS100,
    kVRU,
    kMR,
};
const char* AcdInterpretationName(AcdInterpretation interpretation);
inline bool IsAcdVendorRecord(AcdInterpretation interpretation) {
    return interpretation >= AcdInterpretation::kATT;
}

// The client-type table: the interpretation of a client type's private data for an event. A client type
// outside 1 to 54 (1 to 55 for route requests) is rejected, but for the delivered and alerting event, which
// rejects none.
AcdInterpretation AcdPrivateDataChoice(AcdEventKind event, int32_t clientType);
// The event's invalid-client-type trace (a printf format with the client type, and for the route request
// the peripheral id as well); none for the delivered and alerting event.
const char* AcdRejectText(AcdEventKind event);
// A rejected client type ends the route request, call cleared and connection cleared handling; the other
// handlers go on without private data.
bool AcdRejectEndsHandling(AcdEventKind event);
// The event kind of a CSTA event (class 3 route request, class 4 call events); `alerting` tells the two
// forms of the delivered event apart. False for an event that the table does not cover.
bool AcdEventKindOf(uint16_t eventClass, uint16_t eventType, bool alerting, AcdEventKind* kind);
const char* AcdEventKindName(AcdEventKind event);

// A CSTA connection identifier of a record: call id (-1: no connection), device id, device id type.
struct AcdConnection {
    int32_t callID = -1;
    std::string deviceID;
    int32_t devIDType = 0;
    // The defaults again; the device id keeps its storage.
    void Reset() {
        callID = -1;
        deviceID.clear();
        devIDType = 0;
    }
};

inline constexpr size_t kAcdPrivateHeaderSize = 34;  // 32-byte vendor field, 16-bit length
inline constexpr int32_t kAcdECCMax = 2000;
inline constexpr size_t kAcdVariableCount = 10;
inline constexpr size_t kAcdVariableSize = 41;

// The working values of a TDM handler: defaults as the handlers start, overwritten by the fields the
// chosen record holds.
struct AcdWorkingValues {
    const char* record = nullptr;  // the record read, none when nothing was read
    int32_t service = -1;          // service peripheral number
    int32_t skillGroup = -1;       // skill-group key (priority in the top byte)
    int32_t lineHandle = -1;
    int32_t lineType = 3;
    std::string agentExtension;  // empty: none
    int32_t trunkGroupNumber = -1;
    int32_t trunkNumber = -1;
    std::string ani;
    std::string dnis;
    std::string callerEnteredDigits;
    std::string digitsDialed;
    std::string loginDigits;
    int32_t userToUserHeader = 0;
    std::string userToUser;
    std::string callReferenceID;  // SCT call reference id
    AcdConnection coc;            // the call a consultation was made from
    AcdConnection originalDestConn;
    AcdConnection consultationsOrigCall;
    AcdConnection callingDevice;
    int32_t callingDeviceStatus = -1;
    int32_t duration = 0;  // seconds the call existed before it was answered
    int32_t nonMonitoredCallID = 0;
    int32_t answerPort = -1;
    int32_t secondsDelayTime = 0;
    int32_t secondsBeforeQueued = 0;
    int32_t multipleAlert = 0;
    int32_t termCall = 0;
    int32_t ucid = 0;
    int32_t dev = -1;
    // route requests
    int32_t routeRequestType = 0;
    int32_t devNum = -1;
    int32_t devType = -1;
    std::string routeDNIS;
    // VRU records
    int32_t plqCallIDDate = 0;
    int32_t plqCallIDID = 0;
    int32_t plqCallIDSeq = 0;
    int32_t callTypeID = -1;
    std::string jvnCalledPartyNumber;
    int32_t peripheralCallType = -1;
    int32_t did = -1;
    std::string ptid;
    // media-routing records
    int32_t mrDomainID = -1;
    int32_t routerCallKeyDay = 0;
    int32_t routerCallID = 0;
    int32_t routerCallKeySequence = 0;
    int32_t destSkillTargetID = -1;
    int32_t hzxDisposition = 0;
    int32_t applicationDisposition = 0;
    int32_t pickOrPull = 0;
    int32_t taskAgentSkillTargetID = -1;
    int32_t eccPayloadID = 0;
    int32_t callOriginated = 0;
    std::string dialedNumber;
    // Var1 to Var10 (present only when the record carries them)
    bool variablesPresent = false;
    std::array<std::string, kAcdVariableCount> variables;
    // expanded call context: size 0 for none; the bytes point into the area read
    int32_t eccSize = 0;
    const uint8_t* eccData = nullptr;

    // What the readers wrote since the values were last set back: nothing, the fields of one vendor
    // record (`writtenVendor`, `writtenEvent`), the generic private data's skill group, line, line type
    // and service, or anything (more than one read, or unknown).
    enum class Written : uint8_t { kNothing, kRecord, kGeneric, kAnything };
    Written written = Written::kNothing;
    AcdInterpretation writtenVendor = AcdInterpretation::kNone;
    AcdEventKind writtenEvent = AcdEventKind::kEstablished;
    // The reader's place of that record in its table, set by the reader after its mark; any other mark
    // leaves none (kNoWrittenRecord), and the record is then looked up by its vendor and event.
    static constexpr uint8_t kNoWrittenRecord = 0xFF;
    uint8_t writtenRecord = kNoWrittenRecord;
    // Whether a reader gave a text characters since the values were last set back: a record read with
    // every text empty leaves its texts empty, and ResetWritten does not set them back again.
    bool textsWritten = false;

    // Every member back to its default, as a new object has it; the strings keep their storage, so that
    // values kept from event to event are read again without a heap block per text.
    void Reset();
    // The same for values that only the readers wrote (ReadAcdPrivateData, the generic read of the TDM
    // dispatch, which mark what they wrote): only the members written are set back, the others still
    // hold their defaults. Values written any other way are set back with Reset.
    void ResetWritten();
    // Marks a write by a reader: the first since the last reset is remembered, a second makes it anything.
    void MarkWritten(Written what, AcdInterpretation vendor = AcdInterpretation::kNone,
                     AcdEventKind event = AcdEventKind::kEstablished) {
        if (written != Written::kNothing &&
            (written != what || writtenVendor != vendor || writtenEvent != event))
            what = Written::kAnything;
        written = what;
        writtenVendor = vendor;
        writtenEvent = event;
        writtenRecord = kNoWrittenRecord;
    }
};

// The record name of a vendor and event (`ATTPrivate`, `ATTPrivateRouteData`, the VRU record's name...),
// or none when the vendor has no record for the event.
const char* AcdRecordName(AcdInterpretation vendor, AcdEventKind event);
// The bytes a record needs: its last fixed field's end (an expanded call context counts with its size
// word; a text to the end of the data with none of its characters). 0 when there is no record.
size_t AcdRecordMinimumLength(AcdInterpretation vendor, AcdEventKind event);

// Reads the record of `vendor` for `event` from a private-data area of `areaSize` bytes (header included)
// into `values`. → true when the record was read; false (the values keep their defaults, one refusal
// reported: kCSTAReadPrivateShort) when its fixed fields do not lie within the data. A refused expanded
// call context (kCSTAReadECCLength) leaves the record read without one.
bool ReadAcdPrivateData(AcdInterpretation vendor, AcdEventKind event, const uint8_t* area, size_t areaSize,
                        AcdWorkingValues* values, CSTAReadReporter* reporter);

// The read of ReadAcdPrivateData for one vendor and event, found once by FindAcdRecordReader (none when the
// vendor has no record for the event), for a caller that reads the same pairs again and again.
using AcdRecordReader = bool (*)(const uint8_t* area, size_t areaSize, AcdWorkingValues& values,
                                 CSTAReadReporter* reporter);
AcdRecordReader FindAcdRecordReader(AcdInterpretation vendor, AcdEventKind event);
// The same read for values that hold their defaults (new ones, or set back by Reset or ResetWritten and
// written by no one since): the empty texts of the record, most of its texts, leave their members as they
// are, empty. Into other values it would leave texts of an earlier read.
AcdRecordReader FindAcdRecordReaderIntoDefaults(AcdInterpretation vendor, AcdEventKind event);

// The bytes of the area's vendor data that may be read: the used length, cut to the area.
size_t AcdVendorDataLength(const uint8_t* area, size_t areaSize);

// The trace line of the values a record gave: the record's name and a colon, then each field read.
std::string FormatAcdWorkingValues(AcdInterpretation vendor, AcdEventKind event,
                                   const AcdWorkingValues& values);
// The second line of the variables ("Var1=%s ... Var10=%s").
std::string FormatAcdVariables(const AcdWorkingValues& values);
