// TPCSTA requests: CSTA images of eventClass 8 that ask a QTF to act on a call, an agent or a device.
// Each request class is one description row: its eventType, its fixed-part fields and its private-data
// record (the start of area 2), each field with its kind, offset, width and default. One generic body
// builds a new request from the row (defaults, record reserved in area 2), copies a CTI client's
// request field by field at the same offsets, and reads and writes the fields through the row.
// Text fields follow one of two rules: cut (at most N characters; N characters carry no NUL) or
// terminated (at most N-1 characters and a NUL). Every read of a field is bounded by its width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/tpcsta/connection_id.h"

enum class ReqKind : uint8_t {
    kConnection,      // 72 bytes
    kTextCut,         // text[width], cut
    kTextTerminated,  // text[width], terminated
    kInt32,
    kInt16,
    kUInt8,
    kCallVariables,  // PV1 to PV10, 410 bytes
    kUserToUser,     // {uint16 length 0..130; int16 protocol; data[131]}: 135 bytes
    kECC,            // int32 size 0..2000, then 2000 bytes of bindata
    kZero,           // width bytes, zero by default (lists with accessors of their own)
};

struct ReqFieldSpec {
    const char* name;
    ReqKind kind;
    bool inRecord;  // false: fixed part (image offset 16 + offset); true: area-2 data offset
    uint16_t offset;
    uint16_t width;  // text width or zero-field width; the other kinds know their width
    int32_t defaultValue;
};

inline constexpr int kReqMaxFields = 40;

struct RequestSpec {
    const char* className;
    uint16_t eventType;
    const ReqFieldSpec* fields;
    int count;
    uint16_t recordSize;  // 0: no private-data record
    bool takesCtiArea;    // built from a CTI request, area 2 becomes the request's private-data area
};

// Result codes of a construction from a CTI client's request.
inline constexpr int kRequestBuilt = 0;
inline constexpr int kRequestWrongMessage = 1;  // eventClass or eventType of another request
inline constexpr int kRequestAreaTooLarge = 2;  // the CTI private data claims more than 2872 bytes

// The body shared by every request class.
class TPCSTARequestMsg : public TPCSTAMsg {
  public:
    const RequestSpec& Spec() const { return m_Spec; }
    // Of a construction from a CTI request: kRequestBuilt, or why nothing was copied (the caller answers
    // the client with a universal failure).
    int ConstructionResult() const { return m_Construction; }
    bool Constructed() const { return m_Construction == kRequestBuilt; }

    // A field by its class's Field enumeration.
    void SetConnectionID(int field, int32_t callId, const char* deviceId, int32_t deviceIdType);
    int32_t GetCallID(int field) const { return ConnectionCallID(At(field)); }
    std::string GetDeviceID(int field) const { return ConnectionDeviceID(At(field)); }
    int32_t GetDeviceIDType(int field) const { return ConnectionDeviceIDType(At(field)); }
    // A null text empties the field.
    void SetText(int field, const char* text);
    std::string GetText(int field) const;
    void SetInt(int field, int32_t value);
    int32_t GetInt(int field) const;
    uint8_t* At(int field);
    const uint8_t* At(int field) const;

    // Call data of the requests that carry it (the class's call-variable, user-to-user and ECC fields).
    // Ten 41-byte values; null empties all ten.
    void SetCallVariables(const uint8_t* variables);
    void GetCallVariables(uint8_t* variables) const;
    // The size is cut to 2000.
    void SetECC(int32_t size, const uint8_t* bindata);
    // The stored size (held within 0..2000) and the bindata.
    const uint8_t* GetECC(int32_t* size) const;
    // Bytes cut to 130 with a NUL behind them; no bytes: length 0. This form sets the protocol to -1.
    void SetUserToUserData(const uint8_t* bytes, int32_t length);
    // This form stores the protocol, or -1 when there are no bytes.
    void SetUserToUserData(const uint8_t* bytes, int32_t length, int16_t protocol);
    int32_t GetUserToUserLength() const;  // held within 0..130
    int16_t GetUserToUserProtocol() const;
    const uint8_t* GetUserToUserData() const;

  protected:
    TPCSTARequestMsg(const RequestSpec& spec, uint16_t peripheralId, int32_t invokeId,
                     int32_t clientInvokeId);
    TPCSTARequestMsg(const RequestSpec& spec, uint16_t peripheralId, const CSTAImage& request,
                     const uint8_t* requestArea);
    TPCSTARequestMsg(const RequestSpec& spec, uint16_t peripheralId, const uint8_t* record,
                     const uint8_t* end, CSTAReadReporter* reporter);
    int FindKind(ReqKind kind) const;

  private:
    void Initialise(uint16_t peripheralId, int32_t invokeId, int32_t clientInvokeId);
    void CopyFromRequest(const CSTAImage& request, const uint8_t* requestArea);

    const RequestSpec& m_Spec;
    int m_Construction = kRequestBuilt;
};

// Constructors of a request class: new (peripheral id, invoke id, client invoke id); from a CTI client's
// request (peripheral id, its image with header and fixed part, its private-data area or null); from a
// CSTA record (peripheral id, record bytes [record, end)).
#define QVO_TPCSTA_REQUEST(Class)                                                                       \
  public:                                                                                               \
    static const RequestSpec kSpec;                                                                     \
    Class(uint16_t peripheralId, int32_t invokeId, int32_t clientInvokeId)                              \
        : TPCSTARequestMsg(kSpec, peripheralId, invokeId, clientInvokeId) {}                            \
    Class(uint16_t peripheralId, const CSTAImage& request, const uint8_t* requestArea)                  \
        : TPCSTARequestMsg(kSpec, peripheralId, request, requestArea) {}                                \
    Class(uint16_t peripheralId, const uint8_t* record, const uint8_t* end, CSTAReadReporter* reporter) \
        : TPCSTARequestMsg(kSpec, peripheralId, record, end, reporter) {}

// Call-control requests.
class TPCSTAAlternateCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAAlternateCallMsg)
    enum Field { kActiveCall, kOtherCall, kAnsweringDevice };
};
class TPCSTAAnswerCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAAnswerCallMsg)
    enum Field { kAlertingCall, kAnsweringDevice };
};
class TPCSTACallCompletionMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTACallCompletionMsg)
    enum Field { kFeature, kCall };
};
class TPCSTAClearCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAClearCallMsg)
    enum Field { kCall, kSubjectDevice };
};
class TPCSTAClearConnectionMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAClearConnectionMsg)
    enum Field { kCall, kCompoundRequestType, kSubjectDevice };
};
class TPCSTADeflectCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTADeflectCallMsg)
    enum Field { kDeflectCall, kCalledDevice, kDevice };
};
class TPCSTAPickupCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAPickupCallMsg)
    enum Field { kDeflectCall, kCalledDevice };
};
class TPCSTAGroupPickupCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAGroupPickupCallMsg)
    enum Field { kDeflectCall, kPickupDevice };
};
class TPCSTAHoldCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAHoldCallMsg)
    enum Field { kActiveCall, kReservation, kCompoundRequestType };
};
class TPCSTAReconnectCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAReconnectCallMsg)
    enum Field { kActiveCall, kHeldCall };
};
class TPCSTARetrieveCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTARetrieveCallMsg)
    enum Field { kHeldCall };
};
class TPCSTAEscapeServiceMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAEscapeServiceMsg)
    enum Field { kAgentCall, kEscapeValue, kSubjectDevice };
};
class TPCSTASnapshotCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASnapshotCallMsg)
    enum Field { kSnapshotObject };
};
class TPCSTASendDTMFMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASendDTMFMsg)
    enum Field { kTransferParty, kReceiveParty, kDTMFSeq, kToneDuration, kPauseDuration };
};
class TPCSTASupervisorAssistMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASupervisorAssistMsg)
    enum Field { kCall, kAGExt, kAGID, kAGInst, kDevice };
};
class TPCSTAEmergencyCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAEmergencyCallMsg)
    enum Field { kCall, kAGExt, kAGID, kAGIns, kDevice };
};
class TPCSTASuperviseCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASuperviseCallMsg)
    enum Field { kAgentCall, kSupervisorCall, kAction, kAGExt, kAGID, kAGInst, kSupervisorInstrument };
};
// No CTI private data, no construction from a CSTA record (the record constructor is not to be used).
class TPCSTANetTakeBacknXferMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTANetTakeBacknXferMsg)
    enum Field { kActiveCall, kHeldCall, kDtmfSequence, kSendDTMFParty, kReceiveDTMFParty, kIsDTMFD };
};
class TPCSTARecordCallReqMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTARecordCallReqMsg)
    enum Field { kActiveCall, kPlayToneDirection, kInvocationType, kInitiatingDevice };
};
class TPCSTAStopRecordCallReqMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAStopRecordCallReqMsg)
    enum Field { kActiveCall, kInvocationType, kInitiatingDevice };
};

// Requests that carry call data. The int16 and text fields without a name of their own are kUnnamed...
#define QVO_CALL_OPTIONS kCallPlacement, kCallManner
#define QVO_CALL_DATA kCallVariables, kUserToUser, kWrapup, kFacilityCode, kAuthorizationCode, kAccountCode
class TPCSTAConferenceCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAConferenceCallMsg)
    enum Field {
        kHeldCall,
        kActiveCall,
        QVO_CALL_OPTIONS,
        kAlertRings,
        kCallOption,
        kFacilityType,
        kAnsMachTreat,
        kUnnamedInt16,
        kUnnamedInt16b,
        QVO_CALL_DATA,
        kDialedNumber,
        kCompoundRequestType,
        kCCT,
        kECC
    };
};
class TPCSTAConsultationCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAConsultationCallMsg)
    enum Field {
        kActiveCall,
        kCalledDevice,
        QVO_CALL_OPTIONS,
        kConsultType,
        kAlertRings,
        kCallOption,
        kFacilityType,
        kAnsMachTreat,
        kUnnamedInt16,
        kUnnamedInt16b,
        QVO_CALL_DATA,
        kCallingDevice,
        kECC
    };
};
class TPCSTAMakeCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAMakeCallMsg)
    enum Field {
        kCallingDevice,
        kCalledDevice,
        QVO_CALL_OPTIONS,
        kConsultType,
        kAlertRings,
        kCallOption,
        kFacilityType,
        kAnsMachTreat,
        kUnnamedInt16,
        kUnnamedInt16b,
        QVO_CALL_DATA,
        kCCT,
        kECC
    };
};
class TPCSTAMakePredictiveCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAMakePredictiveCallMsg)
    enum Field {
        kCallingDevice,
        kCalledDevice,
        kAllocationState,
        QVO_CALL_OPTIONS,
        kAlertRings,
        kCallOption,
        kFacilityType,
        kAnsMachTreat,
        kUnnamedInt16,
        kDestinationCountry,
        kAnswerDetectMode,
        kAnswerDetectTime,
        kAnswerDetectControl1,
        kAnswerDetectControl2,
        QVO_CALL_DATA,
        kUnnamedText,
        kCCT,
        kECC
    };
};
class TPCSTATransferCallMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTATransferCallMsg)
    enum Field {
        kHeldCall,
        kActiveCall,
        QVO_CALL_OPTIONS,
        kConsultType,
        kAlertRings,
        kCallOption,
        kFacilityType,
        kAnsMachTreat,
        kUnnamedInt16,
        kUnnamedInt16b,
        QVO_CALL_DATA,
        kCompoundRequestType,
        kDialedNumber,
        kECC
    };
};
#undef QVO_CALL_OPTIONS
#undef QVO_CALL_DATA
class TPCSTAAssociateDataMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAAssociateDataMsg)
    enum Field {
        kExistingCall,
        kAccountInfo,
        kAuthorCode,
        kCalledPartyDisposition,
        kUnnamedText,
        kUnnamedTextb,
        kUnnamedInt16,
        kCallVariables,
        kCorrData,
        kAGID,
        kECC,
        kWrapupData,
        kUUIData,
        kANI,
        kCED
    };
    // -1 empties the AGID text, else its number in decimal (cut to 16 characters).
    void SetAGID(int32_t agentId);
    // -1 for an empty text, else the text's decimal value.
    int32_t GetAGID() const;
};

// Agent and device requests.
#define QVO_DEVICE_QUERY(Class)             \
    class Class : public TPCSTARequestMsg { \
        QVO_TPCSTA_REQUEST(Class)           \
        enum Field { kDev };                \
    };
QVO_DEVICE_QUERY(TPCSTAQueryMwiMsg)
QVO_DEVICE_QUERY(TPCSTAQueryDndMsg)
QVO_DEVICE_QUERY(TPCSTAQueryFwdMsg)
QVO_DEVICE_QUERY(TPCSTAQueryLastNumberMsg)
#undef QVO_DEVICE_QUERY
class TPCSTAQueryAgentStateMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAQueryAgentStateMsg)
    enum Field { kDev, kAGSTID };
};
class TPCSTAQueryDeviceInfoMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAQueryDeviceInfoMsg)
    enum Field { kDev, kDataRequest };
};
class TPCSTASetMwiMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASetMwiMsg)
    enum Field { kDevice, kMessages };
};
class TPCSTASetDndMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASetDndMsg)
    enum Field { kDev, kDoNotDisturb };
};
class TPCSTASetFwdMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASetFwdMsg)
    enum Field { kDev, kForwardingType, kForwardingOn, kForwardDn };
    // One block {int32 ForwardingType; uint8 ForwardingOn; text[64] ForwardDn} (69 bytes), as a CTI
    // request carries it at fixed-part offset 64.
    void SetForwarding(const uint8_t* block);
};
class TPCSTASetAgentStateMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASetAgentStateMsg)
    enum Field {
        kDev,
        kAgentMode,
        kAGID,
        kSG,
        kPassword,
        kTerminalName,
        kSSOEnabled,
        kEventReasonCode,
        kWorkMode,
        kNumAdditionalGroups,
        kNumHandledCalls,
        kPositionID,
        kSupervisorID,
        kClientAddress,
        kAdditionalGroups,
        kHandledCalls,
        kWord1152,
        kWord1156,
        kWord1160,
        kWord1164
    };
    static constexpr int kMaxHandledCalls = 5;
    static constexpr int kMaxAdditionalGroups = 19;
    struct HandledCall {
        int32_t callId, sg, lt, ct;
        std::string dev;
    };
    // Fills the next of at most 5 entries (Dev as at most 63 characters and a NUL); a sixth is dropped.
    void AddHandledCall(int32_t callId, int32_t sg, int32_t lt, int32_t ct, const char* dev);
    // False for an index below 0 or not below the count (a count beyond 5 counts as 5).
    bool GetHandledCall(int index, HandledCall* out) const;
    // Index 0 to 18 stores the text (cut to 32); a larger index is ignored.
    void SetAdditionalGroup(int index, const char* text);
    std::string GetAdditionalGroup(int index) const;
    int32_t HandledCallCount() const;      // held within 0..5
    int32_t AdditionalGroupCount() const;  // held within 0..19
    // The trace lines of the request; the password is never printed.
    void Print(const char* label, int dump, int detail) override;
};
class TPCSTASnapshotDeviceMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASnapshotDeviceMsg)
    enum Field { kSnapshotObject };
};
class TPCSTAAgentDeskSettingsMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAAgentDeskSettingsMsg)
    enum Field { kAGID };
};
class TPCSTASetDeviceAttributesMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTASetDeviceAttributesMsg)
    enum Field { kDev, kType, kSvcNumber, kSvcID, kSGNumber, kSGID, kCallType };
};
class TPCSTAAgentGreetingControlReqMsg : public TPCSTARequestMsg {
    QVO_TPCSTA_REQUEST(TPCSTAAgentGreetingControlReqMsg)
    enum Field { kAction, kAGID };
};
#undef QVO_TPCSTA_REQUEST

// The greeting-control confirmation (eventClass 5, eventType 159): no fields of its own.
class TPCSTAAgentGreetingControlConfMsg : public TPCSTAMsg {
  public:
    static constexpr uint16_t kEventType = 159;
    TPCSTAAgentGreetingControlConfMsg(uint16_t peripheralId, int32_t invokeId, int32_t clientInvokeId);
    // From a QTF's image: another eventClass or eventType is traced and leaves Constructed() false.
    TPCSTAAgentGreetingControlConfMsg(uint16_t peripheralId, const CSTAImage& received, const uint8_t* area2);
    bool Constructed() const { return m_Constructed; }

  private:
    bool m_Constructed = true;
};

// Every request description, for tables and tests.
const RequestSpec* const* AllRequestSpecs(size_t* count);
