// TPCSTA confirmations: CSTA images of eventClass 5 that answer one request (eventType = the request's
// + 1) or any request (universal failure, 53). Each class is one description row: its eventType, the
// kind of its fixed part (empty, new call, new call with a connection list, agent state, device info,
// flag byte, forwarding list, last number, snapshot lists, error, desk settings), the private-data
// record it keeps at the start of area 2, and its first trace line. One generic body builds a new
// confirmation with its defaults and reads a received one, whose lists in area 1 are checked against
// the received used length before a byte of them is read.
//
// Fixed parts (offsets in the fixed part): new call: ConnectionID at 0 (with connections: int32 count at
// 72, int32 area-1 offset at 76); agent state int32 at 0; device info: text[64] at 0, int32 type at 64,
// uint8 class at 68; flag uint8 at 0; forwarding: int16 count at 0, 7 entries of 72 bytes from 4 {int32
// type; uint8 on; text[64] DN}; last number text[64] at 0; snapshot: int32 count at 0, int32 area-1 offset
// at 4; error int32 at 0; desk settings: 8 int32 at 0 and text[32] at 32.
// Area-1 list records: Connection 144 bytes {ConnectionID party; text[64] static device; int32 format;
// int32 status}; snapshot call entry 148 {text[64] device; int32 format; int32 status; ConnectionID;
// int32 local connection state}; snapshot device entry 84 {ConnectionID; int32 number of call states;
// int32 area-1 offset of the states; int32 silent-monitor status}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/tpcsta/connection_id.h"

enum class ConfFixed : uint8_t {
    kEmpty,
    kNewCall,
    kNewCallWithConnections,
    kAgentState,
    kDeviceInfo,
    kFlagByte,
    kForwardingList,
    kLastNumber,
    kSnapshotCalls,
    kSnapshotDevices,
    kError,
    kDeskSettings,
};

enum class ConfRecord : uint8_t { kNone, kLine, kUniversalFailure, kSnapshotCall, kQueryDeviceInfo };

// What the first trace line prints behind the label and the invoke id.
enum class ConfPrint : uint8_t {
    kPlain,
    kNewCall,
    kNewCallCount,
    kAgentState,
    kFlag,
    kForwardCount,
    kLastNumber,
    kCount,
    kError,
    kDeviceInfo
};

struct ConfirmationSpec {
    const char* className;
    uint16_t eventType;
    ConfFixed fixed;
    ConfRecord record;
    ConfPrint print;
    const char* firstLine;
};

inline constexpr size_t kConfConnectionRecordSize = 144;
inline constexpr size_t kSnapshotCallEntrySize = 148;
inline constexpr size_t kSnapshotDeviceEntrySize = 84;
inline constexpr size_t kForwardingEntrySize = 72;
inline constexpr int kForwardingMax = 7;
inline constexpr size_t kForwardingListSize = 4 + kForwardingMax * kForwardingEntrySize;  // 508
inline constexpr size_t kDeskSettingsSize = 64;
inline constexpr int32_t kQueryDeviceInfoDataMax = 828;
inline constexpr int kDeviceInfoLinesMax = 10;
inline constexpr int kAgentServicesMax = 32;

// The private-data records of area 2, one layout each: the offsets of their fields and their size.
struct LinePrivateData {
    static constexpr size_t kLineHandle = 0, kLineType = 4, kSize = 8;
};
struct UniversalFailurePrivateData {
    static constexpr size_t kPeripheralErrorCode = 0, kSize = 4;
};
struct SnapshotCallPrivateData {
    static constexpr size_t kCallType = 0, kCallTypeID = 4, kCOC = 8, kRecorded = 80, kCallGUID = 84,
                            kCcaiConfigId = 148, kAgentServicesCount = 188, kAgentServices = 192, kSize = 320;
};
struct QueryDeviceInfoPrivateData {
    static constexpr size_t kPeripheralType = 0, kNumLines = 4, kMaxActiveCalls = 8, kMaxHeldCalls = 12,
                            kMaxDevicesInConference = 16, kMakeCallSetup = 20, kTransConfSetup = 24,
                            kCallEventsSupported = 28, kCallControlSupported = 32,
                            kOtherFeaturesSupported = 36, kPeripheralSpecific = 40, kLineHandles = 44,
                            kLineTypes = 84, kDataType = 124, kDataLength = 128, kData = 132, kSize = 960;
};

// The body shared by every confirmation class. The accessors of a fixed-part kind do nothing (or give
// zero) on a class of another kind.
class TPCSTAConfEventMsg : public TPCSTAMsg {
  public:
    const ConfirmationSpec& Spec() const { return m_Spec; }
    // False for a received image of another eventClass or eventType, or whose lists or area 2 reach past
    // what was received (traced; the caller drops it and answers the requester with a universal failure).
    bool Constructed() const { return m_Constructed; }
    // The first trace line and the lines of the class's lists and record; the area-2 dump with `dump`.
    // (The virtual Print of the base writes the base's line.)
    using TPCSTAMsg::Print;
    void Print(const char* label, int dump);
    // The record view: area-2 data offset 0 (the record's fields, or a received area 2's first bytes).
    uint8_t* Record() { return PrivateDataAt(Area2(), 0); }
    const uint8_t* Record() const { return PrivateDataAt(Area2(), 0); }
    int32_t RecordInt(size_t offset) const;
    void SetRecordInt(size_t offset, int32_t value);

    // New call (and the call of the supervisor, emergency and escape classes).
    const uint8_t* GetNewCall() const { return m_Image.Fixed(); }
    void SetNewCall(int32_t callId, const char* deviceId, int32_t deviceIdType);
    void SetCall(int32_t callId, const char* deviceId, int32_t deviceIdType) {
        SetNewCall(callId, deviceId, deviceIdType);
    }
    // Connection list: count records of 144 bytes appended to area 1 → false (nothing changed) when they
    // do not fit area 1 or the count is negative.
    bool SetConnections(int32_t count, const uint8_t* records);
    bool AddConnection(const uint8_t* record);
    int32_t ConnectionCount() const;
    // The list records when the stored count and offset lie within area 1's used length, else null.
    const uint8_t* ConnectionList() const;

    void SetError(int32_t code);
    int32_t GetError() const;
    void SetAgentState(int32_t state);
    int32_t GetAgentState() const;
    void SetDeviceInfo(const char* device, int32_t deviceType, uint8_t deviceClass);
    std::string GetDevice() const;
    int32_t GetDeviceType() const;
    uint8_t GetDeviceClass() const;
    // QueryDeviceInfo record data: at most 828 bytes kept → 1, or 0 when the length was cut.
    int SetPrivateData(int32_t dataType, int32_t length, const uint8_t* data);
    int32_t GetPrivateData(uint8_t* buffer, int32_t size) const;
    void SetDoNotDisturb(uint8_t flag) { SetFlag(flag); }
    uint8_t GetDoNotDisturb() const { return GetFlag(); }
    void SetMessageWaiting(uint8_t flag) { SetFlag(flag); }
    uint8_t GetMessageWaiting() const { return GetFlag(); }
    // A forwarding list in the fixed part's layout (508 bytes); null clears it. A count above 7 keeps 7; a
    // count of 0 or less copies no entry (a negative one is stored as it is).
    void SetForwarding(const uint8_t* list);
    int16_t GetForwardingCount() const;
    void SetLastNumber(const char* text);
    std::string GetLastNumber() const;
    // 8 int32 and a text[32] (64 bytes); null clears them (traced).
    void SetAgentDeskSettings(const uint8_t* settings);
    // Snapshot call entries (148 bytes) appended to area 1; no entries: count 0. False when they do not fit.
    bool SetCalls(int32_t count, const uint8_t* entries);
    void SetConsultOriginalCall(int32_t callId, const char* deviceId, int32_t deviceIdType);
    void SetCallGUID(const char* text);                       // at most 63 characters; null empties
    void SetRecordingGUID(const char* text);                  // the same, but null leaves it
    void SetCcaiConfigId(const char* text);                   // at most 39 characters; null empties
    void SetAgentServices(const int32_t* values, int count);  // at most 32 kept
    int32_t AgentServicesCount() const;                       // held within 0..32
    // Snapshot device entries (84 bytes) whose state-list offsets index `states` (stateBytes long): each
    // list is appended to area 1 and its entry's offset replaced, then the entries. Null entries: count -1.
    // False (area 1 as before) when a list lies outside `states` or area 1 is full.
    bool SetDevices(int32_t count, const uint8_t* entries, const uint8_t* states, size_t stateBytes);
    int32_t SnapshotCount() const;

  protected:
    TPCSTAConfEventMsg(const ConfirmationSpec& spec, uint16_t peripheralId, int32_t invokeId,
                       int32_t clientInvokeId);
    TPCSTAConfEventMsg(const ConfirmationSpec& spec, uint16_t peripheralId, const CSTAImage& received,
                       const uint8_t* receivedArea2);

  private:
    void Initialise(uint16_t peripheralId, int32_t invokeId, int32_t clientInvokeId);
    bool CopyReceived(const CSTAImage& received);
    bool Refuse(const char* what);
    void SetFlag(uint8_t flag);
    uint8_t GetFlag() const;
    const uint8_t* List(size_t offsetField, size_t countField, size_t entrySize) const;
    void PrintLists() const;

    const ConfirmationSpec& m_Spec;
    bool m_Constructed = true;
};

// Constructors of a confirmation class: new (peripheral id, invoke id, client invoke id); from a received
// image (the peripheral found by the image's peripheral id, the image with header, fixed part and area 1,
// and the received area-2 image).
#define QVO_TPCSTA_CONFIRMATION(Class)                                                        \
    class Class : public TPCSTAConfEventMsg {                                                 \
      public:                                                                                 \
        static const ConfirmationSpec kSpec;                                                  \
        Class(uint16_t peripheralId, int32_t invokeId, int32_t clientInvokeId)                \
            : TPCSTAConfEventMsg(kSpec, peripheralId, invokeId, clientInvokeId) {}            \
        Class(uint16_t peripheralId, const CSTAImage& received, const uint8_t* receivedArea2) \
            : TPCSTAConfEventMsg(kSpec, peripheralId, received, receivedArea2) {}             \
    };

QVO_TPCSTA_CONFIRMATION(TPCSTAAlternateCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAAnswerCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTACallCompletionConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAClearCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAClearConnectionConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAConferenceCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAConsultationCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTADeflectCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAPickupCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAGroupPickupCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAHoldCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAMakeCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAMakePredictiveCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAQueryMwiConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAQueryDndConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAQueryFwdConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAQueryAgentStateConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAQueryLastNumberConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAQueryDeviceInfoConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAReconnectCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTARetrieveCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASetMwiConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASetDndConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASetFwdConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASetAgentStateConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTATransferCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAUniversalFailureConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAEscapeServiceConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASnapshotCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASnapshotDeviceConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASendDTMFConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAAssociateDataConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASupervisorAssistConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAEmergencyCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASuperviseCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAAgentDeskSettingsConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTASetDeviceAttributesConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTANetTakeBacknXferCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTARecordCallConfEventMsg)
QVO_TPCSTA_CONFIRMATION(TPCSTAStopRecordCallConfEventMsg)
#undef QVO_TPCSTA_CONFIRMATION

// Every confirmation description, for tables and tests.
const ConfirmationSpec* const* AllConfirmationSpecs(size_t* count);

// The confirmation object of a received image's eventType (eventClass 5), read from the image and its
// area 2; null for an eventType that no confirmation class has. Check Constructed() before use.
// A new confirmation of an eventType (QVO's own answers); null for an eventType without a class.
std::unique_ptr<TPCSTAConfEventMsg> NewConfirmation(uint16_t eventType, uint16_t peripheralId,
                                                    int32_t invokeId, int32_t clientInvokeId);
std::unique_ptr<TPCSTAConfEventMsg> ReadConfirmation(uint16_t peripheralId, const CSTAImage& received,
                                                     const uint8_t* receivedArea2);
