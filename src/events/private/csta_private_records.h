// The records of the QTF's private event (CSTA_PRIVATE) about calls, read from the event's area 2: the
// area's data starts with an int32 private type, the record of that type follows it. Every field is read
// at its offset from the record's start, and only when it lies within the area's used length; a count of
// entries and a text are bounded by that length too. A reader that refuses a record says why through the
// reporter it is given. All integers are 32-bit signed, little-endian; a connection is {int32 call id;
// device id text[64]; int32 type}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/call/data/connection_id.h"

struct CstaEventContext;

// Private types of the call records.
inline constexpr int32_t kCSTAPrivateCallDequeue = 8;
inline constexpr int32_t kCSTAPrivateNewTransaction = 9;
inline constexpr int32_t kCSTAPrivatePreRoutedCallRelease = 11;
inline constexpr int32_t kCSTAPrivateCallPartyUpdate = 13;
inline constexpr int32_t kCSTAPrivateCallPartyUpdateDone = 14;
inline constexpr int32_t kCSTAPrivateReassignCallID = 15;
inline constexpr int32_t kCSTAPrivateRelayOnlyFirst = 22;
inline constexpr int32_t kCSTAPrivateRelayOnlySecond = 23;

// The CTI relay of a call dequeue carries at most this many (group, skill target id) pairs.
inline constexpr int32_t kDequeueRelayGroupsMax = 20;

// Why a record was refused.
class PrivateRecordReporter {
  public:
    virtual ~PrivateRecordReporter() = default;
    virtual void Refused(int32_t privateType, const char* reason) = 0;
};

// Type 8: connection @0, connectionInfo @72, numGroups @76, groups[numGroups] @80 (skill-group peripheral
// numbers). The groups read are those of numGroups that lie within the used length.
struct CallDequeueRecord {
    CSTAConnectionRecord connection;
    int32_t connectionInfo = 0;
    int32_t numGroups = 0;  // as received
    int32_t groupsRead = 0;
    static constexpr int32_t kGroupsMax = 700;  // what the area can hold
    int32_t groups[kGroupsMax] = {};
};
bool ReadCallDequeueRecord(const uint8_t* area2, CallDequeueRecord* record, PrivateRecordReporter& reporter);

// Type 9: oldCall @0, newCall @72, service id @144, connInfo @148, PLQ date @152, PLQ number @156, PLQ
// sequence @160, call type id @164, network called party number @168 (text up to the used length).
struct NewTransactionRecord {
    CSTAConnectionRecord oldCall;
    CSTAConnectionRecord newCall;
    int32_t serviceID = -1;
    int32_t connInfo = 0;
    int32_t plqDate = -1;
    int32_t plqNumber = -1;
    int32_t plqSequence = -1;
    int32_t callTypeID = -1;
    std::string calledPartyNumber;
};
bool ReadNewTransactionRecord(const uint8_t* area2, NewTransactionRecord* record,
                              PrivateRecordReporter& reporter);

// Type 13: connection @0, source flag @72, state @76, agent extension @80 (up to 64 characters), skill
// group @144, line handle @148, line type @152, COC connection @156, router call key @252 (two int32),
// connected party @292.
struct CallPartyUpdateRecord {
    CSTAConnectionRecord connection;
    int32_t sourceFlag = 0;
    int32_t state = 0;
    std::string agentExtension;
    int32_t skillGroup = -1;
    int32_t lineHandle = -1;
    int32_t lineType = 3;
    CSTAConnectionRecord coc;
    int32_t routerCallKeyDay = 0;
    int32_t routerCallKey = 0;
    CSTAConnectionRecord connectedParty;
};
bool ReadCallPartyUpdateRecord(const uint8_t* area2, CallPartyUpdateRecord* record,
                               PrivateRecordReporter& reporter);

// Type 14: command @0. Type 15: connection @0, new call id @72. Type 11: peripheral target id @0, result
// code @4.
bool ReadPrivateInt32(const uint8_t* area2, size_t offset, int32_t* value);
struct ReassignCallIDRecord {
    CSTAConnectionRecord connection;
    int32_t newCallID = -1;
};
bool ReadReassignCallIDRecord(const uint8_t* area2, ReassignCallIDRecord* record,
                              PrivateRecordReporter& reporter);

// The private type at the start of the area → false when the area holds fewer than 4 bytes.
bool ReadPrivateType(const uint8_t* area2, int32_t* type);
// The private type of a dispatched event → false when the event is no private event (CSTA_PRIVATE of the
// event report class) with its image and a readable type.
bool PrivateEventType(const CstaEventContext& event, int32_t* type);
