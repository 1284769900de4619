/*
 * Builds, decodes and traces a family of confirmation messages with one class, where m_Spec
 * selects the fixed-part layout, the private record and the trace format. Both constructors start
 * from the defaults of Initialise; the receiving one then checks the event type, passes the fixed
 * part through the setters in CopyReceived and takes over area 2. Lists lie in area 1 and are
 * found through a count and an offset in the fixed part, which are written only after the append
 * has succeeded. A refused image leaves m_Constructed false.
 */
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/csta_names.h"
#include "platform/byte_order.h"

namespace {

// Fixed-part offsets.
constexpr size_t kConnectionCount = 72;
// Relative to the start of the private data in area 1, as are the other list offsets, not to the
// start of the image.
constexpr size_t kConnectionOffset = 76;
constexpr size_t kDeviceType = 64;
constexpr size_t kDeviceClass = 68;
// Both snapshot layouts, calls and devices, keep their count and offset in these two places.
constexpr size_t kSnapshotCount = 0;
constexpr size_t kSnapshotOffset = 4;
constexpr size_t kTextWidth = 64;
constexpr size_t kDeskText = 32;

int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(platform::LoadU32(p));
}
void Put(uint8_t* p, int32_t value) {
    platform::StoreU32(p, static_cast<uint32_t>(value));
}
// The width bounds the search for a NUL, because a text that fills its field has none.
std::string Text(const uint8_t* p, size_t width) {
    const char* text = reinterpret_cast<const char*>(p);
    return std::string(text, strnlen(text, width));
}
// Copies at most `width` characters of a C string into a zeroed field (null: empty).
void PutText(uint8_t* p, size_t width, const char* text) {
    // Clearing first removes the tail of a longer earlier text; a text of exactly `width`
    // characters leaves no NUL behind it.
    std::memset(p, 0, width);
    if (text != nullptr) std::memcpy(p, text, strnlen(text, width));
}

// Bytes that Initialise clears and appends to area 2 for each record kind; 0 stands for a message
// without a private record.
size_t RecordSize(ConfRecord record) {
    switch (record) {
        case ConfRecord::kLine:
            return 8;
        case ConfRecord::kUniversalFailure:
            return 4;
        case ConfRecord::kSnapshotCall:
            return 320;
        case ConfRecord::kQueryDeviceInfo:
            return 960;
        default:
            return 0;
    }
}

// The length comes from the area's own header, so it is capped at the area's capacity before list
// bounds are checked against it.
size_t UsedArea1(const uint8_t* area1) {
    return std::min<size_t>(PrivateDataLength(area1), kPrivateArea1DataMax);
}

// Whether count entries of `size` bytes from `offset` lie within `used` bytes.
bool ListFits(int64_t offset, int64_t count, size_t size, size_t used) {
    // The sum is done in 64 bits so that a large count cannot wrap round. With offset 80, 3
    // entries of 4 bytes end at 92: they fit when 92 bytes are used, but not when 91 are. An empty
    // list still needs an offset within the used bytes.
    return offset >= 0 && count >= 0 &&
           offset + count * static_cast<int64_t>(size) <= static_cast<int64_t>(used);
}

}  // namespace

// For a message built locally: it holds the defaults, and the setters fill in the rest.
TPCSTAConfEventMsg::TPCSTAConfEventMsg(const ConfirmationSpec& spec, uint16_t peripheralId, int32_t invokeId,
                                       int32_t clientInvokeId)
    : TPCSTAMsg(invokeId, clientInvokeId), m_Spec(spec) {
    Initialise(peripheralId, invokeId, clientInvokeId);
}

// For a received image. Each failure returns early with m_Constructed false, so a caller has to
// look at that flag before using the contents.
TPCSTAConfEventMsg::TPCSTAConfEventMsg(const ConfirmationSpec& spec, uint16_t peripheralId,
                                       const CSTAImage& received, const uint8_t* receivedArea2)
    : TPCSTAMsg(received.InvokeID(), received.ClientInvokeID()), m_Spec(spec) {
    // The defaults go in before any check, so a message refused for its event type still has a
    // well-formed image, and fields that CopyReceived does not set keep a defined value.
    Initialise(peripheralId, received.InvokeID(), received.ClientInvokeID());
    if (!CheckCSTAEventType(received, kCSTAClassConfirmation, m_Spec.eventType)) {
        LNQTraceMessage("Construction of %s failed eventClass=%d eventType=%d", m_Spec.className,
                        received.EventClass(), received.EventType());
        m_Constructed = false;
        return;
    }
    // Refuse has already traced the reason and cleared m_Constructed by the time this is false.
    if (!CopyReceived(received)) return;
    if (m_Spec.fixed == ConfFixed::kDeskSettings) return;  // keeps its own empty area 2
    // Null means that the image came without an area 2, so the area is initialised afresh over the
    // default record put there by Initialise.
    if (receivedArea2 == nullptr) {
        InitPrivateData(Area2());
        return;
    }
    // The length is the received header's own claim and sets the size of the copy below, so it has
    // to be checked first.
    if (PrivateDataLength(receivedArea2) > kPrivateArea2DataMax) {
        Refuse("its private data claims more than 2872 bytes");
        return;
    }
    // Header and data are copied together, which keeps the length in step with the bytes; anything
    // behind that length is left alone.
    std::memcpy(Area2(), receivedArea2, kPrivateDataHeaderSize + PrivateDataLength(receivedArea2));
}

// Returns false in every case, so that CopyReceived can trace, mark the message and leave in one
// statement.
bool TPCSTAConfEventMsg::Refuse(const char* what) {
    LNQTraceMessage("%s: received InvokeID=0x%x dropped: %s", m_Spec.className, m_InvokeID, what);
    m_Constructed = false;
    return false;
}

// Puts the message into its default state: ids and header first, then a cleared fixed part with
// the defaults that are not zero, then the private record. Steps that fill in fields rely on the
// clearing before them.
void TPCSTAConfEventMsg::Initialise(uint16_t peripheralId, int32_t invokeId, int32_t clientInvokeId) {
    Reset(invokeId, clientInvokeId);
    m_Image.SetHeader(peripheralId, kCSTAClassConfirmation, m_Spec.eventType);
    m_Image.SetInvokeIDs(invokeId, clientInvokeId);
    uint8_t* fixed = m_Image.Fixed();
    std::memset(fixed, 0, kCSTAFixedPartSize);
    switch (m_Spec.fixed) {
        case ConfFixed::kNewCall:
        case ConfFixed::kNewCallWithConnections:
            // Both new-call layouts begin with a connection record, whose default call id is -1
            // and so not plain zero.
            ResetConnectionID(fixed);
            break;
        case ConfFixed::kAgentState:
            Put(fixed, 1);
            break;
        case ConfFixed::kDeviceInfo:
            Put(fixed + kDeviceType, 255);
            fixed[kDeviceClass] = 0x10;
            break;
        case ConfFixed::kSnapshotDevices:
            // A count of -1 marks a device snapshot without a list, as distinct from an empty one
            // with count 0; SetDevices stores the same mark for null entries.
            Put(fixed + kSnapshotCount, -1);
            break;
        case ConfFixed::kDeskSettings:
            SetAgentDeskSettings(nullptr);
            break;
        default:
            break;
    }
    const size_t size = RecordSize(m_Spec.record);
    // Without a record nothing is appended to area 2.
    if (size == 0) return;
    uint8_t* record = Record();
    std::memset(record, 0, size);
    switch (m_Spec.record) {
        case ConfRecord::kLine:
            Put(record + LinePrivateData::kLineHandle, -1);
            Put(record + LinePrivateData::kLineType, 3);
            break;
        case ConfRecord::kSnapshotCall:
            Put(record + SnapshotCallPrivateData::kCallTypeID, -1);
            ResetConnectionID(record + SnapshotCallPrivateData::kCOC);
            break;
        case ConfRecord::kQueryDeviceInfo:
            Put(record + QueryDeviceInfoPrivateData::kPeripheralType, -1);
            Put(record + QueryDeviceInfoPrivateData::kMaxActiveCalls, -1);
            Put(record + QueryDeviceInfoPrivateData::kMaxHeldCalls, -1);
            Put(record + QueryDeviceInfoPrivateData::kMaxDevicesInConference, -1);
            // All slots get the defaults, not just those covered by the line count, so a slot
            // filled in later never starts out as handle 0 and type 0.
            for (int i = 0; i < kDeviceInfoLinesMax; ++i) {
                Put(record + QueryDeviceInfoPrivateData::kLineHandles + 4 * i, -1);
                Put(record + QueryDeviceInfoPrivateData::kLineTypes + 4 * i, 3);
            }
            break;
        default:
            break;
    }
    // Comes last because the append is handed the finished record; the defaults above have to be
    // in place by then.
    AppendPrivateData(Area2(), record, size, kPrivateArea2Size);
}

// Copies field by field through the public setters instead of copying the block, so texts are cut
// at their first NUL and padded with zeros, and lists get new offsets in this message's area 1. It
// returns false only by way of Refuse.
bool TPCSTAConfEventMsg::CopyReceived(const CSTAImage& received) {
    const uint8_t* fixed = received.Fixed();
    // Start of the received private data; the list offsets below are added to it.
    const uint8_t* area1 = PrivateDataAt(received.Area1(), 0);
    const size_t used1 = UsedArea1(received.Area1());
    switch (m_Spec.fixed) {
        case ConfFixed::kNewCall:
            // SetConnectionID does not store a type other than 0 or 1, so for a received type of 2
            // the 0 set by Initialise remains.
            SetNewCall(ConnectionCallID(fixed), ConnectionDeviceID(fixed).c_str(),
                       ConnectionDeviceIDType(fixed));
            return true;
        case ConfFixed::kNewCallWithConnections: {
            SetNewCall(ConnectionCallID(fixed), ConnectionDeviceID(fixed).c_str(),
                       ConnectionDeviceIDType(fixed));
            const int32_t count = I32(fixed + kConnectionCount);
            const int32_t offset = I32(fixed + kConnectionOffset);
            if (count < 0) return Refuse("negative connection count");
            // The offset is checked only when there are entries; an empty list may carry any
            // offset, since it is not used.
            if (count > 0 && !ListFits(offset, count, kConfConnectionRecordSize, used1))
                return Refuse("connection list outside its private data");
            if (!SetConnections(count, count > 0 ? area1 + offset : nullptr))
                return Refuse("connection list does not fit");
            return true;
        }
        case ConfFixed::kAgentState:
            SetAgentState(I32(fixed));
            return true;
        case ConfFixed::kFlagByte:
            SetFlag(fixed[0]);
            return true;
        case ConfFixed::kLastNumber:
            SetLastNumber(Text(fixed, kTextWidth).c_str());
            return true;
        case ConfFixed::kDeviceInfo:
            SetDeviceInfo(Text(fixed, kTextWidth).c_str(), I32(fixed + kDeviceType), fixed[kDeviceClass]);
            return true;
        case ConfFixed::kError:
            SetError(I32(fixed));
            return true;
        case ConfFixed::kDeskSettings:
            SetAgentDeskSettings(fixed);
            return true;
        case ConfFixed::kForwardingList:
            SetForwarding(fixed);
            return true;
        case ConfFixed::kSnapshotCalls: {
            const int32_t count = I32(fixed + kSnapshotCount);
            const int32_t offset = I32(fixed + kSnapshotOffset);
            if (count < 0) return Refuse("negative snapshot count");
            if (count > 0 && !ListFits(offset, count, kSnapshotCallEntrySize, used1))
                return Refuse("snapshot list outside its private data");
            // With count 0 nothing is called, and the zero count and offset from Initialise stand.
            if (count > 0 && !SetCalls(count, area1 + offset)) return Refuse("snapshot list does not fit");
            return true;
        }
        case ConfFixed::kSnapshotDevices: {
            const int32_t count = I32(fixed + kSnapshotCount);
            const int32_t offset = I32(fixed + kSnapshotOffset);
            // Negative counts are not refused here, because -1 is a regular value for this layout.
            if (count > 0 && !ListFits(offset, count, kSnapshotDeviceEntrySize, used1))
                return Refuse("device snapshot list outside its private data");
            // For a count of 0 or less, area1 serves as a non-null entries pointer. Null would
            // make SetDevices store -1, whereas this way a received 0 stays 0 and a received -1
            // stays -1. The state offsets in the entries are relative to area1, so that and its
            // used length go along too.
            if (!SetDevices(count, count > 0 ? area1 + offset : area1, area1, used1))
                return Refuse("device snapshot call states outside their private data");
            return true;
        }
        default:
            return true;
    }
}

// Does not test the record kind: the offset has to belong to the record that m_Spec selects.
int32_t TPCSTAConfEventMsg::RecordInt(size_t offset) const {
    return I32(Record() + offset);
}

void TPCSTAConfEventMsg::SetRecordInt(size_t offset, int32_t value) {
    Put(Record() + offset, value);
}

void TPCSTAConfEventMsg::SetNewCall(int32_t callId, const char* deviceId, int32_t deviceIdType) {
    // The connection is at offset 0 in both layouts, so one setter serves them; in another layout
    // the write would overlay different fields.
    if (m_Spec.fixed != ConfFixed::kNewCall && m_Spec.fixed != ConfFixed::kNewCallWithConnections) return;
    TCPCSTAMSG::SetConnectionID(m_Image.Fixed(), callId, deviceId, deviceIdType);
}

// Appends the list as one block. On failure the former count and offset still stand. A second call
// adds its block behind the first, which keeps its space in area 1 but is no longer pointed to.
bool TPCSTAConfEventMsg::SetConnections(int32_t count, const uint8_t* records) {
    if (m_Spec.fixed != ConfFixed::kNewCallWithConnections || count < 0) return false;
    if (count > 0 && records == nullptr) return false;
    const int32_t offset = AppendPrivateData(
        Area1(), records, static_cast<size_t>(count) * kConfConnectionRecordSize, kPrivateArea1Size);
    if (offset < 0) return false;
    Put(m_Image.Fixed() + kConnectionCount, count);
    Put(m_Image.Fixed() + kConnectionOffset, offset);
    return true;
}

// Extends the list by one record at the end of area 1. Only the first record sets the offset, so
// the records must follow one another: nothing else may be appended to area 1 between calls. With
// two records present, the third changes the count to 3 and leaves the offset alone.
bool TPCSTAConfEventMsg::AddConnection(const uint8_t* record) {
    if (m_Spec.fixed != ConfFixed::kNewCallWithConnections || record == nullptr) return false;
    const int32_t offset = AppendPrivateData(Area1(), record, kConfConnectionRecordSize, kPrivateArea1Size);
    if (offset < 0) return false;
    // A negative stored count is treated as an empty list, so the new record becomes its first.
    const int32_t count = std::max(0, ConnectionCount());
    if (count == 0) Put(m_Image.Fixed() + kConnectionOffset, offset);
    Put(m_Image.Fixed() + kConnectionCount, count + 1);
    return true;
}

int32_t TPCSTAConfEventMsg::ConnectionCount() const {
    return m_Spec.fixed == ConfFixed::kNewCallWithConnections ? I32(m_Image.Fixed() + kConnectionCount) : 0;
}

// Turns a stored count and offset into a pointer, checking them against area 1 on each call. Null
// means a negative or out-of-bounds list; for an empty list the pointer may be non-null, so
// callers must go by the count as well.
const uint8_t* TPCSTAConfEventMsg::List(size_t offsetField, size_t countField, size_t entrySize) const {
    const int32_t count = I32(m_Image.Fixed() + countField);
    const int32_t offset = I32(m_Image.Fixed() + offsetField);
    if (!ListFits(offset, count, entrySize, UsedArea1(Area1()))) return nullptr;
    return PrivateDataAt(Area1(), static_cast<size_t>(offset));
}

const uint8_t* TPCSTAConfEventMsg::ConnectionList() const {
    if (m_Spec.fixed != ConfFixed::kNewCallWithConnections) return nullptr;
    return List(kConnectionOffset, kConnectionCount, kConfConnectionRecordSize);
}

void TPCSTAConfEventMsg::SetError(int32_t code) {
    if (m_Spec.fixed == ConfFixed::kError) Put(m_Image.Fixed(), code);
}
// In another layout the result is 0, which cannot be told from a stored 0; the other numeric
// getters tied to a layout answer in the same way.
int32_t TPCSTAConfEventMsg::GetError() const {
    return m_Spec.fixed == ConfFixed::kError ? I32(m_Image.Fixed()) : 0;
}
void TPCSTAConfEventMsg::SetAgentState(int32_t state) {
    if (m_Spec.fixed == ConfFixed::kAgentState) Put(m_Image.Fixed(), state);
}
int32_t TPCSTAConfEventMsg::GetAgentState() const {
    return m_Spec.fixed == ConfFixed::kAgentState ? I32(m_Image.Fixed()) : 0;
}

void TPCSTAConfEventMsg::SetDeviceInfo(const char* device, int32_t deviceType, uint8_t deviceClass) {
    if (m_Spec.fixed != ConfFixed::kDeviceInfo) return;
    // The text takes the first 64 bytes, and the type and the class byte follow directly behind it
    // at 64 and 68.
    PutText(m_Image.Fixed(), kTextWidth, device);
    Put(m_Image.Fixed() + kDeviceType, deviceType);
    m_Image.Fixed()[kDeviceClass] = deviceClass;
}
std::string TPCSTAConfEventMsg::GetDevice() const {
    return m_Spec.fixed == ConfFixed::kDeviceInfo ? Text(m_Image.Fixed(), kTextWidth) : std::string();
}
int32_t TPCSTAConfEventMsg::GetDeviceType() const {
    return m_Spec.fixed == ConfFixed::kDeviceInfo ? I32(m_Image.Fixed() + kDeviceType) : 0;
}
uint8_t TPCSTAConfEventMsg::GetDeviceClass() const {
    return m_Spec.fixed == ConfFixed::kDeviceInfo ? m_Image.Fixed()[kDeviceClass] : 0;
}

// Stores the type, the kept length and the bytes in the device-info record. Null data or a
// negative length keeps nothing, but the type is still written. Bytes left by a longer earlier
// call stay in the buffer behind the new length.
int TPCSTAConfEventMsg::SetPrivateData(int32_t dataType, int32_t length, const uint8_t* data) {
    if (m_Spec.record != ConfRecord::kQueryDeviceInfo) return 0;
    const int32_t kept = data == nullptr ? 0 : std::clamp(length, 0, kQueryDeviceInfoDataMax);
    SetRecordInt(QueryDeviceInfoPrivateData::kDataType, dataType);
    SetRecordInt(QueryDeviceInfoPrivateData::kDataLength, kept);
    if (kept > 0) std::memcpy(Record() + QueryDeviceInfoPrivateData::kData, data, static_cast<size_t>(kept));
    // 0 reports that the data was cut, though its first kQueryDeviceInfoDataMax bytes are stored
    // all the same. Null data with a length within the limit gives 1 and a stored length of 0.
    return length <= kQueryDeviceInfoDataMax ? 1 : 0;
}

int32_t TPCSTAConfEventMsg::GetPrivateData(uint8_t* buffer, int32_t size) const {
    if (m_Spec.record != ConfRecord::kQueryDeviceInfo || buffer == nullptr) return 0;
    // The stored length may stem from a received area 2, so it is clamped to the field before the
    // buffer size limits it further. A stored 100 with a buffer of 40 copies 40; a size of 0 or
    // less ends in the return below.
    const int32_t count = std::min(
        std::clamp(RecordInt(QueryDeviceInfoPrivateData::kDataLength), 0, kQueryDeviceInfoDataMax), size);
    if (count <= 0) return 0;
    std::memcpy(buffer, Record() + QueryDeviceInfoPrivateData::kData, static_cast<size_t>(count));
    return count;
}

void TPCSTAConfEventMsg::SetFlag(uint8_t flag) {
    if (m_Spec.fixed == ConfFixed::kFlagByte) m_Image.Fixed()[0] = flag;
}
uint8_t TPCSTAConfEventMsg::GetFlag() const {
    return m_Spec.fixed == ConfFixed::kFlagByte ? m_Image.Fixed()[0] : 0;
}

// Rebuilds the list in the fixed part: a 16-bit count at 0 and entries from 4 onwards. Null leaves
// an empty list. The fixed part is cleared before the source is read, so `list` must not point
// into this message's own image.
void TPCSTAConfEventMsg::SetForwarding(const uint8_t* list) {
    if (m_Spec.fixed != ConfFixed::kForwardingList) return;
    uint8_t* fixed = m_Image.Fixed();
    std::memset(fixed, 0, kForwardingListSize);
    if (list == nullptr) return;
    // Taken as signed: 0xFFFF is -1, which passes the upper limit, is stored as it is and copies
    // no entries.
    int16_t count = static_cast<int16_t>(platform::LoadU16(list));
    if (count > kForwardingMax) count = kForwardingMax;
    platform::StoreU16(fixed, static_cast<uint16_t>(count));
    // Each entry holds an int32 at 0, a byte at 4 and a 64-character text at 5.
    for (int i = 0; i < count; ++i) {
        const uint8_t* from = list + 4 + i * kForwardingEntrySize;
        uint8_t* to = fixed + 4 + i * kForwardingEntrySize;
        Put(to, I32(from));
        to[4] = from[4];
        // The detour through a string drops whatever follows the first NUL in the source, so stray
        // bytes are not carried over.
        PutText(to + 5, kTextWidth, Text(from + 5, kTextWidth).c_str());
    }
}

// Gives the stored value, which can be negative after SetForwarding; loops over the entries have
// to clamp it, as PrintLists does.
int16_t TPCSTAConfEventMsg::GetForwardingCount() const {
    return m_Spec.fixed == ConfFixed::kForwardingList
               ? static_cast<int16_t>(platform::LoadU16(m_Image.Fixed()))
               : 0;
}

void TPCSTAConfEventMsg::SetLastNumber(const char* text) {
    if (m_Spec.fixed == ConfFixed::kLastNumber) PutText(m_Image.Fixed(), kTextWidth, text);
}
std::string TPCSTAConfEventMsg::GetLastNumber() const {
    return m_Spec.fixed == ConfFixed::kLastNumber ? Text(m_Image.Fixed(), kTextWidth) : std::string();
}

// The first 32 bytes are copied unchanged, and the next 32 as text with a zeroed tail. Null clears
// the block and writes a trace line, which also happens whenever Initialise sets up this layout.
void TPCSTAConfEventMsg::SetAgentDeskSettings(const uint8_t* settings) {
    if (m_Spec.fixed != ConfFixed::kDeskSettings) return;
    uint8_t* fixed = m_Image.Fixed();
    if (settings == nullptr) {
        std::memset(fixed, 0, kDeskSettingsSize);
        LNQTraceMessage("=====*****TPCSTAAgentDeskSettingsConfEvent::SetAgentDeskSettings - IN ELSE");
        return;
    }
    // memmove permits `settings` to overlap the fixed part. The text below is likewise read into a
    // temporary string before its field is cleared.
    std::memmove(fixed, settings, 32);
    PutText(fixed + 32, kDeskText, Text(settings + 32, kDeskText).c_str());
}

bool TPCSTAConfEventMsg::SetCalls(int32_t count, const uint8_t* entries) {
    if (m_Spec.fixed != ConfFixed::kSnapshotCalls) return false;
    // Having no entries is a success here. Just the count is reset: an older offset may remain,
    // but no entry is read through it while the count is 0.
    if (entries == nullptr || count <= 0) {
        Put(m_Image.Fixed() + kSnapshotCount, 0);
        return true;
    }
    const int32_t offset = AppendPrivateData(
        Area1(), entries, static_cast<size_t>(count) * kSnapshotCallEntrySize, kPrivateArea1Size);
    // The count and offset are still untouched at this point, so a failed append keeps the former
    // list in force.
    if (offset < 0) return false;
    Put(m_Image.Fixed() + kSnapshotCount, count);
    Put(m_Image.Fixed() + kSnapshotOffset, offset);
    return true;
}

// Writes the connection fields directly instead of calling SetConnectionID, so a type outside 0
// and 1 is stored as given, and an id over 64 characters is cut without a trace.
void TPCSTAConfEventMsg::SetConsultOriginalCall(int32_t callId, const char* deviceId, int32_t deviceIdType) {
    if (m_Spec.record != ConfRecord::kSnapshotCall) return;
    uint8_t* coc = Record() + SnapshotCallPrivateData::kCOC;
    Put(coc, callId);
    PutText(coc + 4, kConnectionIDDeviceSize, deviceId);
    Put(coc + 68, deviceIdType);
}

// Keeps at most 63 characters and sets byte 63 to NUL separately, since PutText alone would leave
// a full field unterminated. Null empties the field.
void TPCSTAConfEventMsg::SetCallGUID(const char* text) {
    if (m_Spec.record == ConfRecord::kSnapshotCall)
        PutText(Record() + SnapshotCallPrivateData::kCallGUID, 63, text);
    if (m_Spec.record == ConfRecord::kSnapshotCall) Record()[SnapshotCallPrivateData::kCallGUID + 63] = 0;
}

// Shares the field of SetCallGUID, so the later call wins. Null is ignored here, whereas
// SetCallGUID would clear the field.
void TPCSTAConfEventMsg::SetRecordingGUID(const char* text) {
    if (text != nullptr) SetCallGUID(text);
}

void TPCSTAConfEventMsg::SetCcaiConfigId(const char* text) {
    if (m_Spec.record != ConfRecord::kSnapshotCall) return;
    // The limit of 39 characters leaves byte 39 for the NUL written next, so this text is
    // terminated even at full length.
    PutText(Record() + SnapshotCallPrivateData::kCcaiConfigId, 39, text);
    Record()[SnapshotCallPrivateData::kCcaiConfigId + 39] = 0;
}

void TPCSTAConfEventMsg::SetAgentServices(const int32_t* values, int count) {
    if (m_Spec.record != ConfRecord::kSnapshotCall) return;
    // Null or a negative count stores an empty list. Values behind the kept count are not cleared:
    // setting 2 after 3 leaves the third in place, outside the count.
    const int kept = values == nullptr ? 0 : std::clamp(count, 0, kAgentServicesMax);
    SetRecordInt(SnapshotCallPrivateData::kAgentServicesCount, kept);
    for (int i = 0; i < kept; ++i) SetRecordInt(SnapshotCallPrivateData::kAgentServices + 4 * i, values[i]);
}

int32_t TPCSTAConfEventMsg::AgentServicesCount() const {
    if (m_Spec.record != ConfRecord::kSnapshotCall) return 0;
    // The record can come from a received area 2, so the stored count is limited to the slots that
    // exist.
    return std::clamp(RecordInt(SnapshotCallPrivateData::kAgentServicesCount), 0, kAgentServicesMax);
}

// Stores a two-level list: every entry has a count of 4-byte states at 72 and their offset at 76,
// relative to `states`. The states are appended first, so that the entries can be written with
// their new offsets. From an empty area 1, two entries with 1 and 2 states put states at 0 and 4
// and the entries at 12. Count and offset are set last, once nothing can fail any more.
bool TPCSTAConfEventMsg::SetDevices(int32_t count, const uint8_t* entries, const uint8_t* states,
                                    size_t stateBytes) {
    if (m_Spec.fixed != ConfFixed::kSnapshotDevices) return false;
    uint8_t* fixed = m_Image.Fixed();
    // Null entries mean that there is no snapshot at all, which is stored as -1, unlike a count of
    // 0.
    if (entries == nullptr) {
        Put(fixed + kSnapshotCount, -1);
        Put(fixed + kSnapshotOffset, 0);
        return true;
    }
    const uint16_t before = PrivateDataLength(Area1());
    std::vector<uint8_t> copies;
    if (count > 0) {
        // Bounds the size before the vector is allocated and filled; a list larger than area 1
        // could not be stored anyway.
        if (static_cast<size_t>(count) * kSnapshotDeviceEntrySize > kPrivateArea1DataMax) return false;
        // The offsets at 76 get rewritten, and the caller's entries are const, so the work is done
        // on a copy.
        copies.assign(entries, entries + static_cast<size_t>(count) * kSnapshotDeviceEntrySize);
    }
    // Restores the used length from before the call, which discards the state lists already
    // appended. The count and offset have not been written yet, so a former list stays valid.
    auto fail = [&] {
        platform::StoreU16(Area1() + kPrivateDataLengthOffset, before);
        return false;
    };
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = copies.data() + i * kSnapshotDeviceEntrySize;
        const int32_t states_count = I32(entry + 72);
        const int32_t states_offset = I32(entry + 76);
        // 2 states at offset 8 need stateBytes to be at least 16; anything outside undoes the
        // whole call.
        if (!ListFits(states_offset, states_count, 4, stateBytes)) return fail();
        const int32_t placed = AppendPrivateData(Area1(), states + states_offset,
                                                 static_cast<size_t>(states_count) * 4, kPrivateArea1Size);
        if (placed < 0) return fail();
        // From here on the entry refers to this message's area 1 and no longer to the source.
        Put(entry + 76, placed);
    }
    // A count of 0 or less skips the loop and appends nothing, but the count is still stored below
    // as given.
    const int32_t offset = AppendPrivateData(Area1(), copies.data(), copies.size(), kPrivateArea1Size);
    if (offset < 0) return fail();
    Put(fixed + kSnapshotCount, count);
    Put(fixed + kSnapshotOffset, offset);
    return true;
}

// Can be -1 for a device snapshot that has no list.
int32_t TPCSTAConfEventMsg::SnapshotCount() const {
    if (m_Spec.fixed != ConfFixed::kSnapshotCalls && m_Spec.fixed != ConfFixed::kSnapshotDevices) return 0;
    return I32(m_Image.Fixed() + kSnapshotCount);
}

// Traces the first line, then the lists, then on request the private data. firstLine serves as the
// format string, so its conversions must match in number, order and type the arguments passed
// under its print kind.
void TPCSTAConfEventMsg::Print(const char* label, int dump) {
    const uint8_t* fixed = m_Image.Fixed();
    const char* line = m_Spec.firstLine;
    switch (m_Spec.print) {
        case ConfPrint::kPlain:
            LNQTraceMessage(line, label, m_InvokeID);
            break;
        case ConfPrint::kNewCall:
            LNQTraceMessage(line, label, m_InvokeID, ConnectionCallID(fixed),
                            ConnectionDeviceID(fixed).c_str(),
                            DeviceIDTypeName(ConnectionDeviceIDType(fixed)));
            break;
        case ConfPrint::kNewCallCount:
            LNQTraceMessage(line, label, m_InvokeID, ConnectionCallID(fixed),
                            ConnectionDeviceID(fixed).c_str(),
                            DeviceIDTypeName(ConnectionDeviceIDType(fixed)), ConnectionCount());
            break;
        case ConfPrint::kAgentState:
            LNQTraceMessage(line, label, m_InvokeID, GetAgentState());
            break;
        case ConfPrint::kFlag:
            LNQTraceMessage(line, label, m_InvokeID, GetFlag());
            break;
        case ConfPrint::kForwardCount:
            LNQTraceMessage(line, label, m_InvokeID, GetForwardingCount());
            break;
        case ConfPrint::kLastNumber:
            LNQTraceMessage(line, label, m_InvokeID, GetLastNumber().c_str());
            break;
        case ConfPrint::kCount:
            LNQTraceMessage(line, label, m_InvokeID, SnapshotCount());
            break;
        case ConfPrint::kError:
            LNQTraceMessage(line, label, m_InvokeID, CSTAErrorName(GetError()));
            break;
        case ConfPrint::kDeviceInfo: {
            std::string lines;
            // Only the loop uses the clamped count, to stay within the arrays; the trace below
            // shows the stored number itself.
            const int numLines =
                std::clamp(RecordInt(QueryDeviceInfoPrivateData::kNumLines), 0, kDeviceInfoLinesMax);
            for (int i = 0; i < numLines; ++i) {
                // Handle 5 with type 3 adds " 5(3)", so the lines appear as one run separated by
                // spaces.
                lines += " " + std::to_string(RecordInt(QueryDeviceInfoPrivateData::kLineHandles + 4 * i)) +
                         "(" + std::to_string(RecordInt(QueryDeviceInfoPrivateData::kLineTypes + 4 * i)) +
                         ")";
            }
            LNQTraceMessage(line, label, m_InvokeID, GetDevice().c_str(), DeviceTypeName(GetDeviceType()),
                            MediaClassName(GetDeviceClass()),
                            RecordInt(QueryDeviceInfoPrivateData::kPeripheralType),
                            RecordInt(QueryDeviceInfoPrivateData::kDataType),
                            RecordInt(QueryDeviceInfoPrivateData::kDataLength),
                            RecordInt(QueryDeviceInfoPrivateData::kNumLines), lines.c_str(),
                            RecordInt(QueryDeviceInfoPrivateData::kMaxActiveCalls),
                            RecordInt(QueryDeviceInfoPrivateData::kMaxHeldCalls),
                            RecordInt(QueryDeviceInfoPrivateData::kMaxDevicesInConference),
                            RecordInt(QueryDeviceInfoPrivateData::kMakeCallSetup),
                            RecordInt(QueryDeviceInfoPrivateData::kTransConfSetup),
                            RecordInt(QueryDeviceInfoPrivateData::kCallEventsSupported),
                            RecordInt(QueryDeviceInfoPrivateData::kCallControlSupported),
                            RecordInt(QueryDeviceInfoPrivateData::kOtherFeaturesSupported),
                            RecordInt(QueryDeviceInfoPrivateData::kPeripheralSpecific));
            break;
        }
    }
    PrintLists();
    if (dump != 0) PrivateDataDump();
}

// Most branches here go by the fixed layout or the record, not by the print kind, so a message
// with a plain first line still gets its lists traced.
void TPCSTAConfEventMsg::PrintLists() const {
    if (m_Spec.fixed == ConfFixed::kNewCallWithConnections) {
        const uint8_t* list = ConnectionList();
        // The two formats differ in their labels only and take the same arguments in the same
        // order, so one trace call serves both.
        const char* format =
            m_Spec.eventType == 12
                ? "Party[%d](CId=%d,Dev=%s,Type=%s) StaticDevice(DevID=%s,DevIDType=%s,DevIDStatus=%s"
                : "Party[%d](CID=%d,Dev=%s,DevType=%s) StaticDevice(DevID=%s,DevIDType=%s,DevIDStatus=%s";
        // Testing the pointer on each pass makes a list that fails its bounds check print nothing.
        for (int32_t i = 0; list != nullptr && i < ConnectionCount(); ++i) {
            const uint8_t* c = list + i * kConfConnectionRecordSize;
            const int32_t status = I32(c + 140);
            LNQTraceMessage(format, i, ConnectionCallID(c), ConnectionDeviceID(c).c_str(),
                            DeviceIDTypeName(ConnectionDeviceIDType(c)),
                            status == 0 ? Text(c + 72, 64).c_str() : "", DeviceIDFormatName(I32(c + 136)),
                            DeviceIDStatusName(status));
        }
    }
    if (m_Spec.record == ConfRecord::kLine &&
        (m_Spec.print == ConfPrint::kNewCall || m_Spec.print == ConfPrint::kNewCallCount)) {
        LNQTraceMessage("PrivateData: LineHandle=%d LineType=%d", RecordInt(LinePrivateData::kLineHandle),
                        RecordInt(LinePrivateData::kLineType));
    }
    if (m_Spec.fixed == ConfFixed::kForwardingList) {
        // A stored negative count becomes 0 here and prints no entries.
        const int count = std::clamp<int>(GetForwardingCount(), 0, kForwardingMax);
        for (int i = 0; i < count; ++i) {
            const uint8_t* entry = m_Image.Fixed() + 4 + i * kForwardingEntrySize;
            LNQTraceMessage("ForwardingType=%s ForwardingOn=%d FowrardDN=%s", ForwardingTypeName(I32(entry)),
                            entry[4], Text(entry + 5, kTextWidth).c_str());
        }
    }
    if (m_Spec.fixed == ConfFixed::kSnapshotCalls) {
        // The branch is chosen by the fixed layout but reads the snapshot-call record, so a spec
        // with this layout has to select that record as well.
        const uint8_t* coc = Record() + SnapshotCallPrivateData::kCOC;
        LNQTraceMessage("PrivateData: CallType=%d CallTypeID=%d COC(CID=%d,Dev=%s,Type=%s)",
                        RecordInt(SnapshotCallPrivateData::kCallType),
                        RecordInt(SnapshotCallPrivateData::kCallTypeID), ConnectionCallID(coc),
                        ConnectionDeviceID(coc).c_str(), DeviceIDTypeName(ConnectionDeviceIDType(coc)));
        const uint8_t* list = List(kSnapshotOffset, kSnapshotCount, kSnapshotCallEntrySize);
        for (int32_t i = 0; list != nullptr && i < SnapshotCount(); ++i) {
            const uint8_t* e = list + i * kSnapshotCallEntrySize;
            // The connection shown is the one at 72 in the entry; at 72 bytes long, it ends where
            // the state at 144 begins.
            LNQTraceMessage("Party[%d](CID=%d,Dev=%s,DevType=%s) LocalConnectionState=%s", i,
                            ConnectionCallID(e + 72), ConnectionDeviceID(e + 72).c_str(),
                            DeviceIDTypeName(ConnectionDeviceIDType(e + 72)),
                            LocalConnectionStateName(I32(e + 144)));
        }
    }
    if (m_Spec.fixed == ConfFixed::kSnapshotDevices) {
        const uint8_t* list = List(kSnapshotOffset, kSnapshotCount, kSnapshotDeviceEntrySize);
        const size_t used1 = UsedArea1(Area1());
        for (int32_t i = 0; list != nullptr && i < SnapshotCount(); ++i) {
            const uint8_t* e = list + i * kSnapshotDeviceEntrySize;
            const int32_t states = I32(e + 72);
            const int32_t offset = I32(e + 76);
            // Only the first state is traced, so the bounds check asks for a single 4-byte value
            // whatever the count says. An entry without states, or with an offset outside area 1,
            // yields -1.
            const int32_t first = states > 0 && ListFits(offset, 1, 4, used1)
                                      ? I32(PrivateDataAt(Area1(), static_cast<size_t>(offset)))
                                      : -1;
            LNQTraceMessage("Party[%d](CID=%d,Dev=%s,DevType=%s) CallState=%s SMStatus=%s", i,
                            ConnectionCallID(e), ConnectionDeviceID(e).c_str(),
                            DeviceIDTypeName(ConnectionDeviceIDType(e)), ConnectionStateName(first),
                            SMStatusName(I32(e + 80)));
        }
    }
    if (m_Spec.record == ConfRecord::kUniversalFailure) {
        const int32_t code = RecordInt(UniversalFailurePrivateData::kPeripheralErrorCode);
        // The same code is given in both notations: 17 appears as 0x11(17).
        LNQTraceMessage("PRIVATE_DATA: PeripheralErrorCode=0x%x(%d)", code, code);
    }
}
