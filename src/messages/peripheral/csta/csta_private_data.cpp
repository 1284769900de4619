/*
 * Reads, builds and traces the private-data records of CSTA events. A constant layout describes
 * each record class as a row of elements with defaults, and the shared base class walks that row
 * to take a received area apart, to add up a record's size and to write its bytes; these three
 * walks must agree on the size of every element. Integers are read from the layout's defaults
 * until the object gets its own, strings are constructed on demand, and call variables and ECC
 * bytes have their own buffers. The Print methods then trace the fields by number.
 */
#include "messages/peripheral/csta/csta_private_data.h"

#include <algorithm>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/csta_names.h"
#include "platform/byte_order.h"

namespace {

// Shared by all records and not owned here: nothing in this code deletes it, so whoever sets it
// must keep it alive until it is replaced or set to null. There is no lock around it, so it should
// be set before other threads trace.
ExpandedCallContextTracer* g_eccTracer = nullptr;

// 4 bytes of call id, 64 of device id and 4 of device id type, at offsets 0, 4 and 68.
constexpr size_t kConnectionSize = 72;
constexpr size_t kDeviceIdSize = 64;
constexpr size_t kText16Size = 16;
constexpr size_t kReservedSize = 40;
// Leaves one byte of each variable's buffer for the NUL that ReadRecord puts after the characters.
constexpr size_t kCallVariableMax = kCallVariableSize - 1;

// A 2-byte length word, the characters and a NUL, rounded up to a multiple of 4. An empty string
// takes 4 bytes, "ABC" takes 8 (3 + 6 = 9, with the low two bits cleared), and 6 characters take
// 12.
size_t StringElementSize(size_t length) {
    return (length + 6) & ~size_t{3};
}
// A 4-byte length and the bytes, without a NUL, rounded up to a multiple of 4: length 0 takes 4
// bytes, 1 to 4 take 8, and 5 takes 12.
size_t ECCElementSize(size_t length) {
    return (length + 7) & ~size_t{3};
}

using E = PDElement;
constexpr PDFieldSpec Int(int32_t value) {
    return {E::kInt32, value};
}
// The first member says how the element lies in the record, the second is the integer its field
// holds until it is read or set. For a connection that integer is the call id. For strings, call
// variables and ECC it has no effect on the content, which starts out empty.
constexpr PDFieldSpec kLead{E::kLeadByte, 0};
constexpr PDFieldSpec kConn{E::kConnection, -1};
constexpr PDFieldSpec kStr{E::kString, 0};
constexpr PDFieldSpec kPVs{E::kCallVariables, 0};
constexpr PDFieldSpec kECCBlock{E::kECC, 0};
constexpr PDFieldSpec kAGExt{E::kText16, 0};
// The Print methods use kLine and kLineType as well, but there the names are field numbers from
// the class, which hide these specs.
constexpr PDFieldSpec kLine = Int(-1);
constexpr PDFieldSpec kLineType = Int(kLineTypeUnknown);
constexpr PDFieldSpec kNone = Int(-1);
constexpr PDFieldSpec kZero = Int(0);
// The largest 32-bit integer, so a field nobody filled is traced as 2147483647 and cannot be
// mistaken for 0 or -1.
constexpr PDFieldSpec kUnset = Int(0x7FFFFFFF);

// An element's position in its row is both its place in the record and the field number that
// GetInt, GetText and the setters take. Inserting, removing or swapping elements therefore changes
// the record format and the numbers of the fields behind them, and the class's field constants
// have to follow.
constexpr PDFieldSpec kCallCleared[] = {kLead, kStr, kStr};
constexpr PDFieldSpec kCallInformation[] = {kLead, kPVs, kStr, kECCBlock};
constexpr PDFieldSpec kConferenced[] = {kNone, kLine, kLineType, kStr};
// One of the two longest rows, with 15 fields. The fifth element has a kind of its own but takes 4
// bytes in the record, just as kInt32 does.
constexpr PDFieldSpec kDelivered[] = {kLine, kLineType, kNone, kNone, {E::kLow32Of64, 0},
                                      kConn, kConn,     kZero, kNone, kZero,
                                      kZero, kStr,      kStr,  kStr,  kPVs};
constexpr PDFieldSpec kDiverted[] = {kNone, kStr};
constexpr PDFieldSpec kEstablished[] = {kNone, kLine, kLineType, kNone, kConn, Int(1), kStr, kStr, kStr};
constexpr PDFieldSpec kFailed[] = {kLead, kStr};
constexpr PDFieldSpec kLineRecord[] = {kLine, kLineType, kStr};
constexpr PDFieldSpec kNetworkReached[] = {kNone, kLine, kLineType, kConn, kAGExt, kStr};
constexpr PDFieldSpec kOriginated[] = {kNone, kLine, kLineType, {E::kReserved40, 0}, kStr, kStr, kStr};
constexpr PDFieldSpec kRecording[] = {kLine, kLineType, kStr, kStr};
constexpr PDFieldSpec kRecordingTargetInfo[] = {kLine, kLineType, kUnset, kZero, kUnset, kUnset, kStr, kStr,
                                                kStr,  kStr,      kStr,   kStr,  kStr,   kStr,   kStr};
constexpr PDFieldSpec kRouteRequest[] = {kNone, kNone, kNone, kConn, kNone,
                                         kStr,  kStr,  kPVs,  kStr,  kECCBlock};
constexpr PDFieldSpec kRouteSelect[] = {kZero, kZero, kZero, kZero, kZero, kPVs, kStr, kECCBlock};
constexpr PDFieldSpec kServiceInitiated[] = {kNone,  kLine, kLineType, kNone, kConn,
                                             kAGExt, kNone, kZero,     kZero, kStr};
constexpr PDFieldSpec kTransferred[] = {kNone, kLine, kLineType, kNone, kStr};

// The layout keeps a pointer to the row, not a copy, so rows need static storage. The defaults are
// copied into a full-length array, with 0 in the places past the row, so that an object can point
// its integers straight at it.
template <size_t N>
constexpr PDLayout LayoutOf(const char* name, const PDFieldSpec (&fields)[N]) {
    // Stops the build for a row longer than the per-field arrays, instead of letting it overrun
    // them.
    static_assert(N <= kPDMaxFields);
    PDLayout layout{name, fields, static_cast<int>(N), {}};
    for (size_t i = 0; i < kPDMaxFields; ++i) layout.defaults[i] = i < N ? fields[i].defaultValue : 0;
    return layout;
}
// The class name becomes a string in the layout, and refusal reports and traces print it, so
// renaming a class changes that output. constinit makes the layouts ready before any static
// object's constructor runs.
#define QVO_LAYOUT(Class, rows) constinit const PDLayout Class::kLayout = LayoutOf(#Class, rows)

// The device id member of a ConnectionID: at most 64 characters.
std::string DeviceText(const char* text) {
    // strnlen stops at 64 characters even without a NUL, so a full fixed-width array may be
    // passed. Null gives an empty string.
    return text != nullptr ? std::string(text, strnlen(text, kDeviceIdSize)) : std::string();
}

}  // namespace

// Some rows serve two classes: kCallCleared, kDiverted and kLineRecord. An edit to one of them
// changes both records.
QVO_LAYOUT(CSTACallClearedEvent_PD, kCallCleared);
QVO_LAYOUT(CSTACallInformationEvent_PD, kCallInformation);
QVO_LAYOUT(CSTAConferencedEvent_PD, kConferenced);
QVO_LAYOUT(CSTAConnectionClearedEvent_PD, kCallCleared);
QVO_LAYOUT(CSTADeliveredEvent_PD, kDelivered);
QVO_LAYOUT(CSTADivertedEvent_PD, kDiverted);
QVO_LAYOUT(CSTAEstablishedEvent_PD, kEstablished);
QVO_LAYOUT(CSTAFailedEvent_PD, kFailed);
QVO_LAYOUT(CSTAHeldEvent_PD, kLineRecord);
QVO_LAYOUT(CSTANetworkReachedEvent_PD, kNetworkReached);
QVO_LAYOUT(CSTAOriginatedEvent_PD, kOriginated);
QVO_LAYOUT(CSTAQueuedEvent_PD, kDiverted);
QVO_LAYOUT(CSTARecordingEvent_PD, kRecording);
QVO_LAYOUT(CSTARecordingTargetInfoEvent_PD, kRecordingTargetInfo);
QVO_LAYOUT(CSTARetrievedEvent_PD, kLineRecord);
QVO_LAYOUT(CSTARouteRequest_PD, kRouteRequest);
QVO_LAYOUT(CSTARouteSelect_PD, kRouteSelect);
QVO_LAYOUT(CSTAServiceInitiatedEvent_PD, kServiceInitiated);
QVO_LAYOUT(CSTATransferredEvent_PD, kTransferred);

// Null switches ECC tracing off: TraceECC then returns at once.
void SetExpandedCallContextTracer(ExpandedCallContextTracer* tracer) {
    g_eccTracer = tracer;
}

bool HasExpandedCallContextTracer() {
    return g_eccTracer != nullptr;
}

// Strings live in raw bytes, and a bit per field in m_TextsMade tells whether one has been
// constructed there. The device id type is reset to 0 only on that first construction, so a caller
// that stores a type must do it after this call. Later calls return the existing string with its
// content. The mask has 16 bits; the longest rows use fields 0 to 14.
std::string& CSTABase_PD::MakeText(int field) {
    if (!TextMade(field)) {
        new (m_Text[field].bytes) std::string();
        m_Type[field] = 0;
        m_TextsMade = static_cast<uint16_t>(m_TextsMade | 1u << field);
    }
    return TextAt(field);
}

// Placement new made the strings, so their destructors have to be called by hand. The mask must be
// cleared with them: a bit left set would let a string be destroyed twice and make MakeText return
// a dead one.
void CSTABase_PD::DestroyTexts() {
    for (int i = 0; i < kMaxFields; ++i) {
        if (TextMade(i)) TextAt(i).~basic_string();
    }
    m_TextsMade = 0;
}

CSTABase_PD::CSTABase_PD(const CSTABase_PD& other)
    : m_Layout(other.m_Layout),
      m_Valid(other.m_Valid),
      m_PVMade(other.m_PVMade),
      m_TextsMade(other.m_TextsMade),
      m_Ints(other.m_Ints),
      m_ECCSize(other.m_ECCSize) {
    // If the other object still uses the layout's defaults, both can share them, as they are
    // constant and static. If it has integers of its own, the copied pointer leads into that
    // object and would dangle once it is gone.
    if (m_Ints == other.m_Int) OwnInts();  // the other's written integers become this one's
    std::memcpy(m_Type, other.m_Type, sizeof m_Type);
    for (int i = 0; i < kMaxFields; ++i) {
        // The mask was copied above, so it already tells which strings to make. They must be
        // constructed in place, because the bytes here hold no string yet that could be assigned
        // to.
        if (TextMade(i)) new (m_Text[i].bytes) std::string(other.TextAt(i));
    }
    if (m_PVMade) std::memcpy(m_PV, other.m_PV, sizeof m_PV);
    // Copies just the bytes in use; what lies beyond m_ECCSize in the new object is not set and
    // must not be read.
    std::memcpy(m_ECC, other.m_ECC, static_cast<size_t>(m_ECCSize));
    std::memcpy(m_Area, other.m_Area, sizeof m_Area);
}

// The integers are not rewritten: m_Ints simply goes back to the layout's constant array. A
// reference or pointer to a field's string taken before this call is invalid afterwards.
void CSTABase_PD::SetDefaults() {
    m_Ints = m_Layout.defaults;
    DestroyTexts();
    m_PVMade = false;
    m_ECCSize = 0;
}

void CSTABase_PD::SetConnection(int field, int32_t callId, const char* deviceId, int32_t deviceIdType) {
    SetInt(field, callId);
    // Must come before the type is stored, since making the string for the first time resets the
    // type to 0. DeviceText copies the characters first, so deviceId may point into this same
    // field's text.
    MakeText(field) = DeviceText(deviceId);
    m_Type[field] = deviceIdType;
}

// A negative length or a null pointer stores an empty block, and too long a block is cut: of 2500
// bytes the first 2000 are kept. bindata must not overlap m_ECC, as memcpy demands.
void CSTABase_PD::SetECC(int32_t length, const uint8_t* bindata) {
    if (length < 0 || bindata == nullptr) length = 0;
    m_ECCSize = std::min(length, kECCBindataMax);
    if (m_ECCSize > 0) std::memcpy(m_ECC, bindata, static_cast<size_t>(m_ECCSize));
}

// A new object holds the defaults; the reader gives every field its value (a lead byte or reserved field
// its default), so the defaults are set again only when it refuses the record after changing a field.
bool CSTABase_PD::ReadRecord(const uint8_t* area, size_t used, CSTAReadReporter* reporter) {
    // Comes before anything is touched, so an object refused here keeps the values it had.
    if (used > kPrivateArea2DataMax) {
        ReportCSTARefusal(reporter, kCSTAReadPrivateArea, "private-data used length beyond 2872 bytes");
        return false;
    }
    // From here on values go to the object's own integers, not to the shared constants. Once
    // SetDefaults has run, this pointer no longer leads to the values in force, so each refusal
    // below has to return at once.
    int64_t* const ints = OwnInts();
    const uint8_t* const start = PrivateDataAt(area, 0);
    const uint8_t* p = start;
    const uint8_t* const end = p + used;
    // Every element that changes a field moves p on before the next refusal can come: a refusal after
    // the first element sets the defaults again.
    auto fits = [&](size_t size) {
        // p never passes end, so the difference is not negative. Comparing sizes also avoids
        // forming a pointer beyond the area. With a used length of 0 the first element already
        // fails.
        if (static_cast<size_t>(end - p) >= size) return true;
        ReportCSTARefusal(reporter, kCSTAReadPrivateShort, m_Layout.className);
        if (p != start) SetDefaults();
        return false;
    };
    // A floating string: its characters start 2 bytes in and run to their NUL, bounded by the area's used
    // length and by maxChars (the length word does not bound them); the next element starts where the
    // length word puts it, (L + 6) & ~3 bytes on, which must lie within the used length.
    auto readString = [&](size_t maxChars, std::string* text, char* fixed) {
        // The length word itself must fit before it can be loaded; the whole element is checked
        // once its size is known.
        if (!fits(2)) return false;
        const size_t length = platform::LoadU16(p);
        const size_t size = StringElementSize(length);
        if (!fits(size)) return false;
        const char* chars = reinterpret_cast<const char*>(p + 2);
        // If the length word says 3 but the NUL comes after 5 characters, all 5 are taken, while p
        // still moves on by the 8 bytes that the word gives.
        const size_t taken = strnlen(chars, std::min(static_cast<size_t>(end - (p + 2)), maxChars));
        if (text != nullptr) text->assign(chars, taken);
        if (fixed != nullptr) {
            std::memcpy(fixed, chars, taken);
            // taken is at most maxChars, so for a call variable the NUL lands on the last byte of
            // its buffer at the latest.
            fixed[taken] = 0;
        }
        p += size;
        return true;
    };
    for (int i = 0; i < m_Layout.count; ++i) {
        switch (m_Layout.fields[i].element) {
            case E::kLeadByte:
                if (!fits(1)) return false;
                ints[i] = m_Layout.fields[i].defaultValue;
                p += 1;
                break;
            case E::kInt32:
                if (!fits(4)) return false;
                // Going through int32_t keeps the sign when the value widens to 64 bits:
                // 0xFFFFFFFF becomes -1, not 4294967295. Build stores the low 32 bits again.
                ints[i] = static_cast<int32_t>(platform::LoadU32(p));
                p += 4;
                break;
            case E::kLow32Of64:
                if (!fits(4)) return false;
                ints[i] = static_cast<int32_t>(platform::LoadU32(p));
                p += 4;
                break;
            case E::kConnection: {
                if (!fits(kConnectionSize)) return false;
                ints[i] = static_cast<int32_t>(platform::LoadU32(p));
                const char* device = reinterpret_cast<const char*>(p + 4);
                // All 64 bytes may be characters with no NUL among them, hence strnlen. The type
                // is stored after this line because MakeText may reset it.
                MakeText(i).assign(device, strnlen(device, kDeviceIdSize));
                m_Type[i] = static_cast<int32_t>(platform::LoadU32(p + 68));
                p += kConnectionSize;
                break;
            }
            case E::kText16: {
                if (!fits(kText16Size)) return false;
                const char* text = reinterpret_cast<const char*>(p);
                // A field filled to its last byte gives 16 characters, of which Build writes back
                // 15.
                MakeText(i).assign(text, strnlen(text, kText16Size));
                p += kText16Size;
                break;
            }
            case E::kReserved40:
                if (!fits(kReservedSize)) return false;
                ints[i] = m_Layout.fields[i].defaultValue;
                p += kReservedSize;
                break;
            case E::kString:
                if (!readString(SIZE_MAX, &MakeText(i), nullptr)) return false;
                break;
            case E::kCallVariables:
                for (size_t v = 0; v < kCallVariableCount; ++v) {
                    if (!readString(kCallVariableMax, nullptr, m_PV[v])) return false;
                }
                // Set only when all variables are in. If one in the middle is refused, SetDefaults
                // clears the flag, so the buffers filled so far do not count.
                m_PVMade = true;
                break;
            case E::kECC: {
                // The length word is taken unsigned and cut to 2000 (a negative one gives 2000); that many
                // bytes are copied and the rest of the record is read on.
                if (!fits(4)) return false;
                const uint32_t word = platform::LoadU32(p);
                const size_t length = std::min<size_t>(word, static_cast<size_t>(kECCBindataMax));
                if (!fits(ECCElementSize(length))) return false;
                m_ECCSize = static_cast<int32_t>(length);
                std::memcpy(m_ECC, p + 4, length);
                // Moves on by the cut length, not by the length word. That works because the ECC
                // block is the last element of each row that has one; a field behind a block of
                // more than 2000 bytes would be read from the wrong place.
                p += ECCElementSize(length);
                break;
            }
        }
    }
    // Bytes after the last field are ignored, so a longer record whose beginning fits the layout
    // is accepted.
    return true;
}

// Has to add for each element exactly what Build moves its pointer by, because Build reserves this
// many bytes before it writes. A call-cleared record with "ABC" and an empty second text takes 1 +
// 8 + 4 = 13 bytes.
size_t CSTABase_PD::RecordSize() const {
    size_t size = 0;
    for (int i = 0; i < m_Layout.count; ++i) {
        switch (m_Layout.fields[i].element) {
            case E::kLeadByte:
                size += 1;
                break;
            case E::kInt32:
            case E::kLow32Of64:
                size += 4;
                break;
            case E::kConnection:
                size += kConnectionSize;
                break;
            case E::kText16:
                size += kText16Size;
                break;
            case E::kReserved40:
                size += kReservedSize;
                break;
            case E::kString:
                size += StringElementSize(TextOf(i).size());
                break;
            case E::kCallVariables:
                for (int v = 0; v < static_cast<int>(kCallVariableCount); ++v)
                    size += StringElementSize(strlen(GetCallVariable(v)));
                break;
            case E::kECC:
                size += ECCElementSize(static_cast<size_t>(m_ECCSize));
                break;
        }
    }
    return size;
}

// The result points into the object itself: it is valid as long as the object lives, and the next
// Build overwrites it. The caller must check for null, which means the record did not fit and was
// traced as not built.
const uint8_t* CSTABase_PD::Build() {
    // The lead byte, reserved bytes, padding and the NUL after each string are never written
    // below, only stepped over, so their zeros come from here.
    std::memset(m_Area, 0, sizeof m_Area);
    const size_t size = RecordSize();
    uint8_t* p = ReservePrivateData(m_Area, size, kPrivateArea2Size);
    if (p == nullptr) {
        LNQTraceMessage("%s::Build - record of %d bytes exceeds the %d bytes of private data - Not built",
                        m_Layout.className, static_cast<int>(size), static_cast<int>(kPrivateArea2DataMax));
        return nullptr;
    }
    auto writeString = [&](const char* text, size_t length) {
        platform::StoreU16(p, static_cast<uint16_t>(length));
        std::memcpy(p + 2, text, length);
        p += StringElementSize(length);
    };
    for (int i = 0; i < m_Layout.count; ++i) {
        switch (m_Layout.fields[i].element) {
            case E::kLeadByte:
                p += 1;
                break;
            case E::kInt32:
            case E::kLow32Of64:
                platform::StoreU32(p, static_cast<uint32_t>(GetInt(i)));
                p += 4;
                break;
            case E::kConnection:
                platform::StoreU32(p, static_cast<uint32_t>(GetInt(i)));
                // A device id of 64 characters fills its field without a NUL; a shorter one is
                // followed by the zeros already there.
                std::memcpy(p + 4, TextOf(i).data(), std::min(TextOf(i).size(), kDeviceIdSize));
                platform::StoreU32(p + 68, static_cast<uint32_t>(GetDeviceIDType(i)));
                p += kConnectionSize;
                break;
            case E::kText16:
                // at most 15 characters, so that the field always holds its NUL
                std::memcpy(p, TextOf(i).data(), std::min(TextOf(i).size(), kText16Size - 1));
                p += kText16Size;
                break;
            case E::kReserved40:
                p += kReservedSize;
                break;
            case E::kString:
                writeString(TextOf(i).data(), TextOf(i).size());
                break;
            case E::kCallVariables:
                for (int v = 0; v < static_cast<int>(kCallVariableCount); ++v) {
                    const char* variable = GetCallVariable(v);
                    writeString(variable, strlen(variable));
                }
                break;
            case E::kECC:
                // Needs no cut here, since SetECC and ReadRecord both limit the size when they
                // store it.
                platform::StoreU32(p, static_cast<uint32_t>(m_ECCSize));
                std::memcpy(p + 4, m_ECC, static_cast<size_t>(m_ECCSize));
                p += ECCElementSize(static_cast<size_t>(m_ECCSize));
                break;
        }
    }
    return m_Area;
}

void CSTABase_PD::TraceECC() const {
    if (m_ECCSize <= 0 || g_eccTracer == nullptr) return;
    // A nonzero result counts as a refusal and is traced with its number; the caller of TraceECC
    // is not told.
    const int result = g_eccTracer->TraceECCBindata(m_ECCSize, m_ECC);
    if (result != 0) {
        LNQTraceMessage(
            "%s:: ExpandedCallContext refused the ECC bindata of %d bytes (error %d) - Not traced",
            m_Layout.className, m_ECCSize, result);
    }
}

namespace {

// Narrows the value to the int that %d expects, as variable arguments are not converted to fit the
// format.
int I(const CSTABase_PD& pd, int field) {
    return static_cast<int>(pd.GetInt(field));
}
// Any value but 0 gives T, -1 included.
char TF(const CSTABase_PD& pd, int field) {
    return pd.GetInt(field) != 0 ? 'T' : 'F';
}

// Labels count from 1 and indexes from 0, so variable 0 is traced as Var1. The prefix has to bring
// its own trailing space.
void TraceVariables(const CSTABase_PD& pd, const char* prefix) {
    LNQTraceMessage("%sVar1=%s Var2=%s Var3=%s Var4=%s Var5=%s Var6=%s Var7=%s Var8=%s Var9=%s Var10=%s",
                    prefix, pd.GetCallVariable(0), pd.GetCallVariable(1), pd.GetCallVariable(2),
                    pd.GetCallVariable(3), pd.GetCallVariable(4), pd.GetCallVariable(5),
                    pd.GetCallVariable(6), pd.GetCallVariable(7), pd.GetCallVariable(8),
                    pd.GetCallVariable(9));
}

}  // namespace

void CSTACallClearedEvent_PD::Print() {
    LNQTraceMessage("CSTAClearedEvent_PD:: CorrData=%s, UniqueID=%s", GetText(kCorrData), GetText(kUniqueID));
}

void CSTACallInformationEvent_PD::Print(int variables, int ecc) {
    if (variables == 1) {
        // The temporary string lives until TraceVariables has returned, so its c_str() stays valid
        // throughout the call. This line replaces the plain one below, so CorrData is traced once.
        // Only the value 1 asks for the variables; 2 gives the plain line.
        TraceVariables(
            *this,
            (std::string("CSTACallInformationEvent_PD:: CorrData=") + GetText(kCorrData) + " ").c_str());
    } else {
        LNQTraceMessage("CSTACallInformationEvent_PD:: CorrData=%s", GetText(kCorrData));
    }
    if (ecc == 1) TraceECC();
}

void CSTAConferencedEvent_PD::Print() {
    LNQTraceMessage("CSTAConferencedEvent_PD:: SG#=%d Line=%d LineType=%d CorrData=%s", I(*this, kSG),
                    I(*this, kLine), I(*this, kLineType), GetText(kCorrData));
}

void CSTAConnectionClearedEvent_PD::Print() {
    LNQTraceMessage("CSTAConnectionClearedEvent_PD:: CorrData=%s UniqueID=%s", GetText(kCorrData),
                    GetText(kUniqueID));
}

void CSTADeliveredEvent_PD::Print(int variables) {
    LNQTraceMessage(
        "CSTADeliveredEvent_PD:: AlertLine=%d AlertLineType=%d SG#=%d Service#=%d SecsDlyTime=%d ANI=%s "
        "CorrData=%s OrigConn(CID=%d DevID=%s DevIDType=%s) COC(CID=%d DevID=%s DevIDType=%s) "
        "MultipleAlert=%c "
        "AGSTID=%d RtrCallKey=(%d-%d) UniqueID=%s",
        I(*this, kAlertLine), I(*this, kAlertLineType), I(*this, kSG), I(*this, kService),
        I(*this, kSecsDlyTime), GetText(kANI), GetText(kCorrData), GetCallID(kOrigConn),
        GetDeviceID(kOrigConn), DeviceIDTypeName(GetDeviceIDType(kOrigConn)), GetCallID(kCOC),
        GetDeviceID(kCOC), DeviceIDTypeName(GetDeviceIDType(kCOC)), TF(*this, kMultipleAlert),
        I(*this, kAGSTID), I(*this, kDateOfCall), I(*this, kRouterCallID), GetText(kUniqueID));
    // The variables go out as a second message here, after the main line, which is traced in
    // either case.
    if (variables == 1) TraceVariables(*this, "CSTADeliveredEvent_PD:: ");
}

void CSTADivertedEvent_PD::Print() {
    LNQTraceMessage("CSTADivertedEvent_PD:: Svc#=%d CorrData=%s", I(*this, kSvc), GetText(kCorrData));
}

void CSTAEstablishedEvent_PD::Print() {
    LNQTraceMessage(
        "CSTAEstablishedEvent_PD:: SG#=%d Line=%d LineType=%d Svc#=%d CorrData=%s COC(CID=%d DevID=%s "
        "DevIDType=%s) RemoveQueuedConnections=%c UniqueID=%s, ANI=%s",
        I(*this, kSG), I(*this, kLine), I(*this, kLineType), I(*this, kSvc), GetText(kCorrData),
        GetCallID(kCOC), GetDeviceID(kCOC), DeviceIDTypeName(GetDeviceIDType(kCOC)),
        TF(*this, kRemoveQueuedConnections), GetText(kUniqueID), GetText(kANI));
}

void CSTAFailedEvent_PD::Print() {
    LNQTraceMessage("CSTAFailedEvent_PD:: CorrData=%s", GetText(kCorrData));
}

void CSTAHeldEvent_PD::Print() {
    LNQTraceMessage("CSTAHeldEvent_PD:: Line=%d LineType=%d CorrData=%s", I(*this, kLine),
                    I(*this, kLineType), GetText(kCorrData));
}

void CSTANetworkReachedEvent_PD::Print() {
    LNQTraceMessage(
        "CSTANetworkReached_PD:: AGExt=%s SG#=%d Line=%d LineType=%d SrcConn(CID=%d DevID=%s DevIDType=%s) "
        "CorrData=%s",
        GetText(kAGExt), I(*this, kSG), I(*this, kLine), I(*this, kLineType), GetCallID(kSrcConn),
        GetDeviceID(kSrcConn), DeviceIDTypeName(GetDeviceIDType(kSrcConn)), GetText(kCorrData));
}

// The 40 reserved bytes of this layout carry no value and do not appear in the trace.
void CSTAOriginatedEvent_PD::Print() {
    LNQTraceMessage(
        "CSTAOriginatedEvent_PD:: Svc#=%d Line=%d LineType=%d CorrData=%s DigDialed=%s UniqueID=%s",
        I(*this, kSvc), I(*this, kLine), I(*this, kLineType), GetText(kCorrData), GetText(kDigDialed),
        GetText(kUniqueID));
}

void CSTAQueuedEvent_PD::Print() {
    LNQTraceMessage("CSTAQueuedEvent_PD:: Svc#=%d CorrData=%s", I(*this, kSvc), GetText(kCorrData));
}

void CSTARecordingEvent_PD::Print() {
    LNQTraceMessage("CSTARecordingEvent_PD:: Line=%d LineType=%d CorrData=%s", I(*this, kLine),
                    I(*this, kLineType), GetText(kCorrData));
}

void CSTARecordingTargetInfoEvent_PD::Print() {
    LNQTraceMessage("CSTARecordingTargetInfoEvent_PD:: Line=%d LineType=%d CorrData=%s", I(*this, kLine),
                    I(*this, kLineType), GetText(kCorrData));
    LNQTraceMessage("RecordingType=%d MediaForkingDeviceType=%d RecorderType=%d RecorderStatus=%d",
                    I(*this, kRecordingType), I(*this, kMediaForkingDeviceType), I(*this, kRecorderType),
                    I(*this, kRecorderStatus));
    LNQTraceMessage(
        "RecorderAddress=%s TerminalName=%s MediaForkingDeviceName=%s ProtocolReferenceGUID=%s "
        "MediaForkingClusterID=%s",
        GetText(kRecorderAddress), GetText(kTerminalName), GetText(kMediaForkingDeviceName),
        GetText(kProtocolReferenceGUID), GetText(kMediaForkingClusterID));
    // Tests the first character, so an empty URI gives no message at all; the error text below is
    // handled the same way. The three messages above go out even when their texts are empty.
    if (GetText(kRecorderURI)[0] != 0) LNQTraceMessage("RecorderURI=%s ", GetText(kRecorderURI));
    if (GetText(kRecorderErrorMsg)[0] != 0)
        LNQTraceMessage("RecorderErrorMsg=%s ", GetText(kRecorderErrorMsg));
}

void CSTARetrievedEvent_PD::Print() {
    LNQTraceMessage("CSTARetrievedEvent_PD:: Line=%d LineType=%d CorrData=%s", I(*this, kLine),
                    I(*this, kLineType), GetText(kCorrData));
}

void CSTARouteRequest_PD::Print(int variables, int ecc) {
    LNQTraceMessage(
        "CSTARouteRequest_PD:: RTReqType=%d RTDev#=%d RTDevType=%d DNIS=%s ANI=%s CorrData=%s PrefAGSTID=%d "
        "COC(CID=%d DevID=%s DevIDType=%s)",
        I(*this, kRTReqType), I(*this, kRTDev), I(*this, kRTDevType), GetText(kDNIS), GetText(kANI),
        GetText(kCorrData), I(*this, kPrefAGSTID), GetCallID(kCOC), GetDeviceID(kCOC),
        DeviceIDTypeName(GetDeviceIDType(kCOC)));
    if (variables == 1) {
        TraceVariables(*this, "CSTARouteRequest_PD:: ");
    } else {
        LNQTraceMessage("CSTARouteRequest_PD::");
    }
    if (ecc == 1) TraceECC();
}

void CSTARouteSelect_PD::Print(int variables, int ecc) {
    // %X takes an unsigned value, hence the cast in place of the int helper used for the other
    // numbers.
    LNQTraceMessage(
        "CSTARouteRequest_PD:: RtrCallKey=(%d-%d) CorrData=%s EnterpriseQueueTime=%d NetworkCallFlags=%X",
        I(*this, kDateOfCall), I(*this, kRouterCallID), GetText(kCorrData), I(*this, kEnterpriseQueueTime),
        static_cast<unsigned>(GetInt(kNetworkCallFlags)));
    if (variables == 1) {
        TraceVariables(*this, "CSTARouteRequest_PD:: ");
    } else {
        LNQTraceMessage("CSTARouteRequest_PD::");
    }
    if (ecc == 1) TraceECC();
}

// Fields are fetched by number, so the trace can follow its own order: AGExt is the sixth element
// of the layout and is printed first.
void CSTAServiceInitiatedEvent_PD::Print() {
    LNQTraceMessage(
        "CSTAServiceInitiatedEvent_PD:: AGExt=%s SG#=%d Line=%d LineType=%d Dev#=%d COC(CID=%d DevID=%s "
        "DevIDType=%s)  CorrData=%s AGSTID=%d RtrCallKey=(%d-%d)",
        GetText(kAGExt), I(*this, kSG), I(*this, kLine), I(*this, kLineType), I(*this, kDev), GetCallID(kCOC),
        GetDeviceID(kCOC), DeviceIDTypeName(GetDeviceIDType(kCOC)), GetText(kCorrData), I(*this, kAGSTID),
        I(*this, kDateOfCall), I(*this, kRouterCallID));
}

void CSTATransferredEvent_PD::Print() {
    LNQTraceMessage("CSTATransferredEvent_PD:: SG#=%d Line=%d LineType=%d Src#=%d CorrData=%s", I(*this, kSG),
                    I(*this, kLine), I(*this, kLineType), I(*this, kSrc), GetText(kCorrData));
}
