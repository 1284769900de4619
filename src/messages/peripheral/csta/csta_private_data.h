// The private data of CSTA events: one packed record at the start of area 2 per event, read from the
// QTF's events and written for the events and route selects that QVO sends. Each of the 19 classes is
// one layout row (its elements in order with their defaults); one reader, one writer (Build) and the
// accessors work from that row. Elements follow each other without alignment:
//   int32; ConnectionID (int32 call id, device id text[64], int32 type: 72 bytes); text[16];
//   floating string (uint16 length L, L characters, NUL, zeros to (L + 6) & ~3 bytes);
//   call variables PV1 to PV10 (ten floating strings of at most 40 characters);
//   ECC block (int32 length N of at most 2000, N bytes of bindata, zeros to (N + 7) & ~3 bytes);
//   a lead byte (written 0, skipped) and 40 reserved bytes (written 0, skipped).
// The reader is bounded by the area's used length: a record that does not fit it, or an area that
// claims more than 2872 data bytes, is refused with the defaults kept. A floating string's text runs to
// its NUL (bounded by the used length, not by its length word); an ECC length word is taken unsigned and
// cut to 2000, and the rest of the record is read. Objects live on the stack of the handler that needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "messages/peripheral/csta/csta_read.h"
#include "messages/peripheral/csta/private_data.h"

// The expanded call context as the private-data printers need it: load ECC bindata and trace its
// variables. Installed by the subsystem that owns the expanded call context; without one, ECC bindata
// is not traced.
class ExpandedCallContextTracer {
  public:
    virtual ~ExpandedCallContextTracer() = default;
    // → 0 when the bindata was loaded and its variables traced; else the context's error code.
    virtual int TraceECCBindata(int32_t length, const uint8_t* bindata) = 0;
};
void SetExpandedCallContextTracer(ExpandedCallContextTracer* tracer);  // not owned; null removes it
bool HasExpandedCallContextTracer();

inline constexpr int32_t kECCBindataMax = 2000;
inline constexpr int32_t kLineTypeUnknown = 3;

enum class PDElement : uint8_t {
    kLeadByte,
    kInt32,
    kLow32Of64,  // an int64 member carried as its low 32 bits (read sign-extended)
    kConnection,
    kText16,
    kReserved40,
    kString,
    kCallVariables,
    kECC,
};

struct PDFieldSpec {
    PDElement element;
    int32_t defaultValue;  // integers; a ConnectionID's call id defaults to -1
};

inline constexpr int kPDMaxFields = 16;  // at most 16: one bit of a 16-bit mask per field

struct PDLayout {
    const char* className;
    const PDFieldSpec* fields;
    int count;
    int64_t defaults[kPDMaxFields];  // the integer of each field before a read (0 past the last field)
};

// The base of the 19 private-data classes: the field values of one record and a 2906-byte area image of
// its own into which Build writes. A field is named by its class's Field enumeration.
// Most events carry no private data, so a new object costs little: a field's text is made when it is
// first written (an unwritten one reads as empty), the call variables when they are first set, and the
// integers are the layout's defaults until one is written.
class CSTABase_PD {
  public:
    static constexpr int kMaxFields = kPDMaxFields;

    virtual ~CSTABase_PD() {
        if (m_TextsMade != 0) DestroyTexts();
    }
    CSTABase_PD(const CSTABase_PD& other);
    CSTABase_PD& operator=(const CSTABase_PD&) = delete;
    virtual void Print() {}

    // False when the reader refused the area (the fields then hold their defaults).
    bool IsValid() const { return m_Valid; }

    int64_t GetInt(int field) const { return m_Ints[field]; }
    void SetInt(int field, int64_t value) { OwnInts()[field] = value; }
    const char* GetText(int field) const { return TextMade(field) ? TextAt(field).c_str() : ""; }
    void SetText(int field, const char* text) { MakeText(field) = text != nullptr ? text : ""; }
    int32_t GetCallID(int field) const { return static_cast<int32_t>(GetInt(field)); }
    const char* GetDeviceID(int field) const { return GetText(field); }
    int32_t GetDeviceIDType(int field) const { return TextMade(field) ? m_Type[field] : 0; }
    // The device id is kept as at most 64 characters; the type is stored as given.
    void SetConnection(int field, int32_t callId, const char* deviceId, int32_t deviceIdType);

    // Call variables PV1 to PV10 (index 0 to 9) of the classes that carry them.
    const char* GetCallVariable(int index) const { return m_PVMade ? m_PV[index] : ""; }
    void SetCallVariables(const uint8_t* variables) {
        CopyCallVariables(reinterpret_cast<uint8_t*>(&m_PV[0][0]), variables);
        m_PVMade = true;
    }
    // ECC bindata of the classes that carry it: the length is cut to 2000.
    void SetECC(int32_t length, const uint8_t* bindata);
    int32_t GetECCSize() const { return m_ECCSize; }
    const uint8_t* GetECC() const { return m_ECC; }

    // Writes the record into the own area image → that image (header and data), ready to be framed as
    // area 2; null (traced) when the record does not fit 2872 bytes.
    const uint8_t* Build();
    // The size of the record that Build writes.
    size_t RecordSize() const;
    const uint8_t* Area() const { return m_Area; }
    const PDLayout& Layout() const { return m_Layout; }

  protected:
    explicit CSTABase_PD(const PDLayout& layout) : m_Layout(layout), m_Ints(layout.defaults) {
        InitPrivateData(m_Area);
    }
    // Reads the record of `area`; a refused read leaves the defaults. Inline: the handlers make one for
    // most events, and most areas hold no record.
    [[gnu::always_inline]] CSTABase_PD(const PDLayout& layout, const uint8_t* area,
                                       CSTAReadReporter* reporter)
        : CSTABase_PD(layout) {
        const size_t used = PrivateDataLength(area);
        if (used != 0) {
            m_Valid = ReadRecord(area, used, reporter);
            return;
        }
        // No record at all (the area of an event without private data): its first element, of at least one
        // byte, does not fit.
        m_Valid = layout.count == 0;
        if (!m_Valid) ReportCSTARefusal(reporter, kCSTAReadPrivateShort, layout.className);
    }
    void TraceECC() const;

  private:
    // The own integers, holding the defaults before the first write.
    int64_t* OwnInts() {
        if (m_Ints != m_Int) {
            std::memcpy(m_Int, m_Ints, sizeof m_Int);
            m_Ints = m_Int;
        }
        return m_Int;
    }
    bool TextMade(int field) const { return (m_TextsMade >> field & 1u) != 0; }
    std::string& TextAt(int field) {
        return *std::launder(reinterpret_cast<std::string*>(m_Text[field].bytes));
    }
    const std::string& TextAt(int field) const {
        return *std::launder(reinterpret_cast<const std::string*>(m_Text[field].bytes));
    }
    std::string_view TextOf(int field) const {
        return TextMade(field) ? std::string_view(TextAt(field)) : std::string_view("");
    }
    // The text of the field, made empty (with device id type 0) when it has none yet.
    std::string& MakeText(int field);
    void DestroyTexts();
    void SetDefaults();
    // → whether the record of an area of `used` data bytes (at least 1) was read.
    bool ReadRecord(const uint8_t* area, size_t used, CSTAReadReporter* reporter);

    const PDLayout& m_Layout;
    bool m_Valid = true;
    bool m_PVMade = false;
    uint16_t m_TextsMade = 0;  // bit n: the text of field n is made
    static_assert(kMaxFields <= 16);
    const int64_t* m_Ints;  // the layout's defaults, or m_Int once a field is written
    int64_t m_Int[kMaxFields];
    int32_t m_Type[kMaxFields];  // a connection's device id type, set when its text is made
    struct TextSlot {
        alignas(std::string) unsigned char bytes[sizeof(std::string)];
    };
    TextSlot m_Text[kMaxFields];
    char m_PV[kCallVariableCount][kCallVariableSize];
    int32_t m_ECCSize = 0;
    uint8_t m_ECC[kECCBindataMax];
    uint8_t m_Area[kPrivateArea2Size];
};

#define QVO_PRIVATE_DATA_CLASS(Class)                                         \
  public:                                                                     \
    static const PDLayout kLayout;                                            \
    Class() : CSTABase_PD(kLayout) {}                                         \
    explicit Class(const uint8_t* area, CSTAReadReporter* reporter = nullptr) \
        : CSTABase_PD(kLayout, area, reporter) {}

class CSTACallClearedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTACallClearedEvent_PD)
    enum Field { kLead, kCorrData, kUniqueID };
    void Print() override;
};

class CSTACallInformationEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTACallInformationEvent_PD)
    enum Field { kLead, kCallVariables, kCorrData, kECC };
    void Print() override { Print(0, 0); }
    void Print(int variables, int ecc);
};

class CSTAConferencedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTAConferencedEvent_PD)
    enum Field { kSG, kLine, kLineType, kCorrData };
    void Print() override;
};

class CSTAConnectionClearedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTAConnectionClearedEvent_PD)
    enum Field { kLead, kCorrData, kUniqueID };
    void Print() override;
};

class CSTADeliveredEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTADeliveredEvent_PD)
    enum Field {
        kAlertLine,
        kAlertLineType,
        kSG,
        kService,
        kSecsDlyTime,
        kOrigConn,
        kCOC,
        kMultipleAlert,
        kAGSTID,
        kDateOfCall,
        kRouterCallID,
        kANI,
        kCorrData,
        kUniqueID,
        kCallVariables,
    };
    void Print() override { Print(0); }
    void Print(int variables);
    virtual void SetCorrData(const char* text) { SetText(kCorrData, text); }
    void SetRouterCallKey(int32_t dateOfCall, int32_t routerCallId) {
        SetInt(kDateOfCall, dateOfCall);
        SetInt(kRouterCallID, routerCallId);
    }
};

class CSTADivertedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTADivertedEvent_PD)
    enum Field { kSvc, kCorrData };
    void Print() override;
};

class CSTAEstablishedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTAEstablishedEvent_PD)
    enum Field { kSG, kLine, kLineType, kSvc, kCOC, kRemoveQueuedConnections, kCorrData, kUniqueID, kANI };
    void Print() override;
};

class CSTAFailedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTAFailedEvent_PD)
    enum Field { kLead, kCorrData };
    void Print() override;
};

class CSTAHeldEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTAHeldEvent_PD)
    enum Field { kLine, kLineType, kCorrData };
    void Print() override;
};

class CSTANetworkReachedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTANetworkReachedEvent_PD)
    enum Field { kSG, kLine, kLineType, kSrcConn, kAGExt, kCorrData };
    void Print() override;
};

class CSTAOriginatedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTAOriginatedEvent_PD)
    enum Field { kSvc, kLine, kLineType, kReserved, kCorrData, kUniqueID, kDigDialed };
    void Print() override;
};

class CSTAQueuedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTAQueuedEvent_PD)
    enum Field { kSvc, kCorrData };
    void Print() override;
};

class CSTARecordingEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTARecordingEvent_PD)
    enum Field { kLine, kLineType, kCorrData, kSecondText };
    void Print() override;
};

class CSTARecordingTargetInfoEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTARecordingTargetInfoEvent_PD)
    enum Field {
        kLine,
        kLineType,
        kRecordingType,
        kMediaForkingDeviceType,
        kRecorderType,
        kRecorderStatus,
        kCorrData,
        kSecondText,
        kRecorderAddress,
        kTerminalName,
        kMediaForkingDeviceName,
        kProtocolReferenceGUID,
        kMediaForkingClusterID,
        kRecorderURI,
        kRecorderErrorMsg,
    };
    void Print() override;
};

class CSTARetrievedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTARetrievedEvent_PD)
    enum Field { kLine, kLineType, kCorrData };
    void Print() override;
};

class CSTARouteRequest_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTARouteRequest_PD)
    enum Field {
        kRTReqType,
        kRTDev,
        kRTDevType,
        kCOC,
        kPrefAGSTID,
        kDNIS,
        kANI,
        kCallVariables,
        kCorrData,
        kECC
    };
    void Print() override { Print(0, 0); }
    void Print(int variables, int ecc);
};

class CSTARouteSelect_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTARouteSelect_PD)
    enum Field {
        kFirstWord,
        kDateOfCall,
        kRouterCallID,
        kEnterpriseQueueTime,
        kNetworkCallFlags,
        kCallVariables,
        kCorrData,
        kECC,
    };
    void Print() override { Print(0, 0); }
    void Print(int variables, int ecc);
    void SetRouterCallKey(int32_t dateOfCall, int32_t routerCallId) {
        SetInt(kDateOfCall, dateOfCall);
        SetInt(kRouterCallID, routerCallId);
    }
};

class CSTAServiceInitiatedEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTAServiceInitiatedEvent_PD)
    enum Field { kSG, kLine, kLineType, kDev, kCOC, kAGExt, kAGSTID, kDateOfCall, kRouterCallID, kCorrData };
    void Print() override;
    void SetRouterCallKey(int32_t dateOfCall, int32_t routerCallId) {
        SetInt(kDateOfCall, dateOfCall);
        SetInt(kRouterCallID, routerCallId);
    }
};

class CSTATransferredEvent_PD : public CSTABase_PD {
    QVO_PRIVATE_DATA_CLASS(CSTATransferredEvent_PD)
    enum Field { kSG, kLine, kLineType, kSrc, kCorrData };
    void Print() override;
    virtual void SetSG(int32_t sg) { SetInt(kSG, sg); }
};

#undef QVO_PRIVATE_DATA_CLASS
