/*
 * Writes and reads table updates and pass-through messages, and opens half-hour messages, in a
 * byte buffer the caller supplies. The set-up functions here start with Reset, and the status they
 * set then decides which later calls do anything. A table update is written element by element,
 * with a new record opened whenever the record id changes; reading follows the table directory and
 * hands back one element or end mark per call. Bad incoming bytes are reported through Refuse and
 * end the reading, while misuse by the caller goes to LNQFailMessage, after which the code relies
 * on not continuing.
 */
#include "messages/central/wzu/wzu_msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "platform/byte_order.h"

namespace {

// These four share the body of directory, tagged elements and end marks. Half-hour and
// pass-through messages have bodies of their own.
bool IsTableUpdateType(int type) {
    return type == wzu::TABLE_UPDATE_IND || type == wzu::TABLE_UPDATE_SYNC_IND ||
           type == wzu::CTRLR_TABLE_UPDATE_IND || type == wzu::CTRLR_TABLE_UPDATE_SYNC_IND;
}

// The two forms whose header is 6 bytes (a zero byte, flags, controller, peripheral); the other
// table updates carry only the 2-byte peripheral id.
bool IsCtrlrTableUpdateType(int type) {
    return type == wzu::CTRLR_TABLE_UPDATE_IND || type == wzu::CTRLR_TABLE_UPDATE_SYNC_IND;
}

// Bytes of the tag, the id byte (ids 62 and above) and a four-byte value: the largest numeric element.
constexpr uint32_t kLargestNumericElement = 6;
// Tag and four-byte value of the record-id element.
constexpr uint32_t kLargestRecordIdElement = 5;

}  // namespace

// A null reporter is replaced here, so Refuse can use m_Reporter without testing it.
WZUMsg::WZUMsg(WZUReporter* reporter) : m_Reporter(reporter != nullptr ? reporter : &DefaultWZUReporter()) {}

WZUMsg::~WZUMsg() {
    Reset();
}

// Returns the object to idle so that it can be set up for another message. m_Revision is not
// touched; Init and Open set it right after the reset. 0xFFFF stands for ids no message has
// supplied, and 30 minutes remains in force for headers that carry no interval length.
void WZUMsg::Reset() {
    Detach();
    // Has to come before SelectTable(-1), which looks at the status to decide whether the read
    // tables are filled.
    m_Status = kIdle;
    m_MsgType = 0;
    m_Flags = 0;
    m_PhysicalControllerID = 0xFFFF;
    m_PeripheralID = 0xFFFF;
    m_HeaderLength = 0;
    SelectTable(-1);
    m_BuildingUpdate = false;
    m_RecordIdDue = false;
    m_RecordID = -1;
    m_RecordOpen = false;
    m_OpenRecordKey = kNoOpenRecord;
    m_NumRecords = 0;
    m_TableCount = 0;
    m_TableIndex = 0;
    m_HHTableType = 0;
    m_HHRecordSize = 0;
    m_NumHHRecords = 0;
    m_DateTime = 0;
    m_IntervalMinutes = 30;
    m_CountOffset = 0;
}

// Caches the catalogue data of one table so that later elements need no search. Callers set
// m_Status first: the read tables are filled only while reading, and a table selected too early
// would leave them empty.
void WZUMsg::SelectTable(int tableType) {
    m_TableType = tableType;
    // No table has a negative type: a reset skips the catalogue search.
    m_ElementCount = 0;
    m_Elements = tableType >= 0 ? GetWZUElements(tableType, &m_ElementCount) : nullptr;
    m_MaxRecordLength = tableType >= 0 ? LookupMAXWZURecordLength(tableType) : 0;
    m_ReadElements = m_Status == kReading ? m_Elements : nullptr;
    if (m_ReadElements == nullptr) {
        std::memset(m_TagTypes, 0, sizeof m_TagTypes);
    } else {
        // One entry for each id a tag can hold in its low six bits. Id 0 means that the real id
        // follows in the next byte, so it gets 0 here, as do ids the table does not have.
        for (int id = 0; id < 64; ++id)
            m_TagTypes[id] =
                static_cast<int8_t>(id >= 1 && id <= m_ElementCount ? m_ReadElements[id].valueType : 0);
    }
    m_UpdateLimit = m_BuildingUpdate ? Length() : 0;
}

// Answers from the cached table when it is the selected one and searches the catalogue otherwise.
// Ids count from 1; an id outside the selected table gives -1.
int WZUMsg::ValueTypeOf(int tableType, int elementId) const {
    if (tableType != m_TableType || m_Elements == nullptr) return GetWZUVariableType(tableType, elementId);
    return elementId >= 1 && elementId <= m_ElementCount ? m_Elements[elementId].valueType : -1;
}

// Called after Reset and before anything that depends on the revision, such as the record size
// lookup in Open. An unknown revision is a caller error even when it is given for an incoming
// message.
void WZUMsg::SetPDMessageRev(uint16_t revision) {
    if (!IsWZUPDRevisionSupported(revision))
        LNQFailMessage("WZUMsg::SetPDMessageRev requested PeripheralData revision 0x%x is not supported.",
                       revision);
    m_Revision = revision;
}

// ---- Set-up ---------------------------------------------------------------------------------------------

int WZUMsg::InitTableUpdateMsg(uint16_t revision, int messageType, uint16_t physicalControllerId,
                               uint8_t flags, uint16_t peripheralId, int tableType, uint8_t* buffer,
                               uint32_t bufferLength) {
    Reset();
    SetPDMessageRev(revision);
    AttachForWriting(buffer, bufferLength);
    const bool ctrlr = IsCtrlrTableUpdateType(messageType);
    // Example with a controller header: bytes 0 to 5 are the header, byte 6 the table count, byte
    // 7 the table, bytes 8 and 9 the offset and byte 10 the marker. That takes 6 + 5 = 11 bytes.
    m_HeaderLength = ctrlr ? 6 : 2;
    // Header, table count, one directory entry and the marker.
    if (!HasRoom(m_HeaderLength + 5))
        LNQFailMessage("WZUMsg::InitTableUpdateMsg - buffer of %u bytes cannot hold a table update.",
                       bufferLength);
    if (ctrlr) {
        WriteByte(0);
        WriteByte(flags);
        WriteShort(physicalControllerId);
    }
    WriteShort(peripheralId);
    WriteByte(1);
    WriteByte(static_cast<uint8_t>(tableType));
    // The directory offset points at the marker and not at the first element: header + count byte
    // + 3-byte entry, so 10 with a controller header and 6 without. StartTable skips the marker
    // when reading.
    WriteShort(static_cast<uint16_t>(m_HeaderLength + 4));
    WriteByte(kWZUTableMarker);
    m_Status = kBuilding;
    m_MsgType = messageType;
    m_Flags = flags;
    m_PhysicalControllerID = physicalControllerId;
    m_PeripheralID = peripheralId;
    SelectTable(tableType);
    // Set only after SelectTable, which therefore leaves m_UpdateLimit at 0; the limit is filled
    // in on the next line.
    m_BuildingUpdate = true;
    m_UpdateLimit = Length();
    // Records start with a record-id element only in tables that define that element as an
    // integer. StartRecord and the room calculation both follow this flag and must agree on it.
    m_RecordIdDue = ValueTypeOf(tableType, wzu::recordElementID) == wzu::WZU_INTEGER;
    m_TableCount = 1;
    return 1;
}

int WZUMsg::InitPassThruMsg(uint16_t revision, uint16_t peripheralId, uint8_t* buffer,
                            uint32_t bufferLength) {
    Reset();
    SetPDMessageRev(revision);
    AttachForWriting(buffer, bufferLength);
    if (!HasRoom(4))
        LNQFailMessage("WZUMsg::InitPassThruMsg - buffer of %u bytes cannot hold a pass-through message.",
                       bufferLength);
    WriteShort(peripheralId);
    // The record count starts at zero and is rewritten at m_CountOffset by AddPassThruRecord after
    // each record, so the message is complete between any two calls.
    WriteShort(0);
    m_HeaderLength = 4;
    m_CountOffset = 2;
    m_Status = kBuildingPassThru;
    m_MsgType = wzu::TABLE_UPDATE_PASSTHRU_IND;
    m_PeripheralID = peripheralId;
    return 1;
}

// Sets neither a revision nor a header. GetMsgLength gives 0 in this state, as it does while
// decoding.
void WZUMsg::BeginVXRTEncoding(uint8_t* buffer, uint32_t capacity) {
    Reset();
    AttachForWriting(buffer, capacity);
    m_Status = kEncodingVXRT;
}

void WZUMsg::BeginVXRTDecoding(const uint8_t* bytes, uint32_t length) {
    Reset();
    AttachForReading(bytes, length);
    m_Status = kReadingVXRT;
}

// ---- Reading set-up -------------------------------------------------------------------------------------

int WZUMsg::Refuse(const char* format, ...) {
    // vsnprintf cuts longer reports at 255 characters and still ends them with a NUL.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_Reporter->Refused(text);
    return 0;
}

// Stops the reading without detaching the buffer or changing the status: GetMsgLength still works,
// while the cleared table and counts make further reads return 0. Every refusal in the middle of a
// message comes through here, so nothing after a bad spot is interpreted.
void WZUMsg::EndReading() {
    SelectTable(-1);
    m_RecordOpen = false;
    m_OpenRecordKey = kNoOpenRecord;
    m_NumRecords = 0;
    m_NumHHRecords = 0;
}

// Returns the message type on success and 0 on refusal. The reset comes before any test, so a
// refused message leaves the object idle and not still attached to the previous one.
int WZUMsg::Open(uint16_t revision, const uint8_t* buffer, uint32_t length, int messageType) {
    Reset();
    SetPDMessageRev(revision);
    // At least one byte is needed because the choice of half-hour header reads b[0] before the
    // full length test. Directory offsets are 16 bits wide, so no table could start beyond the
    // upper limit.
    if (buffer == nullptr || length < 1 || length > 65536) {
        Refuse("WZUMsg::Open - Invalid message length %u for message type %d.", length, messageType);
        return 0;
    }
    const bool tableUpdate = IsTableUpdateType(messageType);
    const bool ctrlrHH =
        messageType == wzu::CTRLR_TABLE_UPDATE_HH_IND || messageType == wzu::CTRLR_TABLE_UPDATE_DAILY_IND;
    const bool hh = ctrlrHH || messageType == wzu::TABLE_UPDATE_HH_IND;
    const bool passThru = messageType == wzu::TABLE_UPDATE_PASSTHRU_IND;
    if (!tableUpdate && !hh && !passThru) {
        Refuse("WZUMsg::Open - Message type %d is not a table update.", messageType);
        return 0;
    }
    const uint8_t* b = buffer;
    uint32_t header = 0;
    if (tableUpdate) {
        header = IsCtrlrTableUpdateType(messageType) ? 6 : 2;
    } else if (ctrlrHH) {
        // A first byte of 1 marks the form with the interval minutes, which is four bytes longer.
        header = b[0] == 1 ? 20 : 16;
    } else if (hh) {
        header = 12;
    } else {
        header = 4;
    }
    // A table update needs its table count too.
    if (length < header + (tableUpdate ? 1 : 0)) {
        Refuse("WZUMsg::Open - Message type %d of %u bytes is shorter than its header.", messageType, length);
        return 0;
    }
    AttachForReading(buffer, length);
    m_MsgType = messageType;
    m_HeaderLength = header;
    // Stands for the header forms without a flags byte. Where there is one, only its lowest bit is
    // kept.
    m_Flags = 1;
    m_PhysicalControllerID = 0xFFFF;
    if (tableUpdate) {
        if (header == 6) {
            m_Flags = b[1] & 1;
            m_PhysicalControllerID = platform::LoadU16(b + 2);
            m_PeripheralID = platform::LoadU16(b + 4);
        } else {
            m_PeripheralID = platform::LoadU16(b);
        }
        // Must precede StartTable, whose SelectTable fills the read tables only in this status.
        m_Status = kReading;
        m_TableCount = b[header];
        // A message with no tables is valid: the table stays at -1 from the reset and the first
        // read returns 0.
        if (m_TableCount == 0) return messageType;
        if (!StartTable(0)) {
            Reset();
            return 0;
        }
        return messageType;
    }
    if (passThru) {
        m_PeripheralID = platform::LoadU16(b);
        m_NumRecords = platform::LoadU16(b + 2);
        m_Status = kReadingPassThru;
        SetCursor(header);
        return messageType;
    }
    if (ctrlrHH) {
        m_Flags = b[1] & 1;
        m_PhysicalControllerID = platform::LoadU16(b + 2);
        m_PeripheralID = platform::LoadU16(b + 4);
        m_HHTableType = b[7];
        m_NumHHRecords = platform::LoadU16(b + 10);
        m_DateTime = platform::LoadU32(b + 12);
        // Byte 16 exists only in the 20-byte header. In the 16-byte form it already belongs to the
        // first record.
        m_IntervalMinutes = header == 20 ? b[16] : 30;
    } else {
        m_PeripheralID = platform::LoadU16(b);
        m_HHTableType = b[3];
        m_NumHHRecords = platform::LoadU16(b + 6);
        m_DateTime = platform::LoadU32(b + 8);
    }
    m_HHRecordSize = WZUHHRecordSize(m_Revision, m_HHTableType);
    // Without a size the records could not be told apart. The answer depends on the revision:
    // table 18 is accepted at 0x10B and refused at 0x10A.
    if (m_HHRecordSize == 0) {
        Refuse("WZUMsg::Open - Invalid HalfHour table %d for rev 0x%x.", m_HHTableType, m_Revision);
        Reset();
        return 0;
    }
    m_Status = kReading;
    SetCursor(header);
    return messageType;
}

// Positions the reader on the first element of directory entry n. Open uses it for the first table
// and the element reader for the following ones. On failure it has already reported and ended the
// reading.
bool WZUMsg::StartTable(int n) {
    // Entries are three bytes, table number and 16-bit offset, behind the count byte. With a
    // 6-byte header, entry 0 is at byte 7 and entry 1 at byte 10.
    const uint32_t entry = m_HeaderLength + 1 + 3 * static_cast<uint32_t>(n);
    if (entry + 3 > Length()) {
        Refuse(
            "WZUMsg::ReadNextUpdateElement - Directory entry %d lies past the end of the message (%u bytes).",
            n, Length());
        EndReading();
        return false;
    }
    const int tableType = Start()[entry];
    const uint16_t offset = platform::LoadU16(Start() + entry + 1);
    if (!IsWZURealTimeTable(tableType)) {
        Refuse("WZUMsg::ReadNextUpdateElement - Invalid table type %d in directory entry %d.", tableType, n);
        EndReading();
        return false;
    }
    // The marker byte is skipped without a test of its value.
    if (SetCursor(offset) < 0 || PushBufPosition(1) < 0) {
        Refuse("WZUMsg::ReadNextUpdateElement - Table %d starts past the end of the message (offset %u).",
               tableType, offset);
        EndReading();
        return false;
    }
    SelectTable(tableType);
    m_TableIndex = n;
    m_RecordOpen = false;
    m_OpenRecordKey = kNoOpenRecord;
    m_RecordID = -1;
    return true;
}

// ---- Writing a table update -----------------------------------------------------------------------------

void WZUMsg::CheckElementWrite(const char* caller, int tableType, int32_t recordId, int elementId) const {
    // kBuilding alone is not enough, because half-hour messages are built in that status as well;
    // m_BuildingUpdate singles out table updates.
    if (!m_BuildingUpdate || m_Status != kBuilding)
        LNQFailMessage("%s - No table update is being built (status %d, type %d).", caller, m_Status,
                       m_MsgType);
    if (elementId < 1 || elementId > 255)
        LNQFailMessage("%s - Invalid element id %d (table=%d, recordID=%d).", caller, elementId, tableType,
                       recordId);
}

// Upper bound of what StartRecord will write. For a second record in a table with record ids this
// is 1 + 5, and a numeric element adds 6 more, so 12 bytes must be free.
uint32_t WZUMsg::RecordStartRoom(bool newRecord) const {
    if (!newRecord) return 0;
    return (m_RecordOpen ? 1 : 0) + (m_RecordIdDue ? kLargestRecordIdElement : 0);
}

// Writes at p and returns the number of bytes without moving the buffer position. The caller must
// have tested the room first and must Advance by the total afterwards.
uint32_t WZUMsg::StartRecord(uint8_t* p, int32_t recordId) {
    uint32_t n = 0;
    // Close the open record first, so that two records never run together.
    const bool open = m_RecordOpen;
    const bool idDue = m_RecordIdDue;
    ++m_NumRecords;
    m_RecordID = recordId;
    m_RecordOpen = true;
    m_OpenRecordKey = recordId;
    if (open) p[n++] = kWZUEndOfRecord;
    if (idDue) n += wzu_coding::EncodeNumericElement(p + n, wzu::recordElementID, recordId);
    return n;
}

// Adds one number, opening a record first if needed. Room is tested for the largest encoding
// whatever the value, so a message can count as full with a few bytes left. Returns 1; lack of
// room is treated as a caller error and not as a result.
int WZUMsg::QuickAddNumericSlow(const char* caller, int tableType, int32_t recordId, int elementId,
                                int32_t value) {
    if (!m_BuildingUpdate || m_Status != kBuilding || elementId < 1 || elementId > 255)
        CheckElementWrite(caller, tableType, recordId, elementId);
    // The same id starts a new record too once the previous record was ended, because m_RecordOpen
    // is then false.
    const bool newRecord = !m_RecordOpen || recordId != m_RecordID;
    if (!HasRoom(RecordStartRoom(newRecord) + kLargestNumericElement))
        LNQFailMessage("%s - No space to add element to message buffer (%d, %d, %d, %d).", caller, tableType,
                       recordId, elementId, value);
    uint8_t* p = WritePosition();
    uint32_t n = newRecord ? StartRecord(p, recordId) : 0;
    n += wzu_coding::EncodeNumericElement(p + n, elementId, value);
    Advance(n);
    return 1;
}

int WZUMsg::QuickAddStringSlow(int tableType, int32_t recordId, int elementId, const char* text,
                               int textLength) {
    static const char* const kCaller = "WZUMsg::QuickAddUpdateRecordStringElement";
    if (!m_BuildingUpdate || m_Status != kBuilding || elementId < 1 || elementId > 255)
        CheckElementWrite(kCaller, tableType, recordId, elementId);
    // textLength characters (the caller's text without its NUL), at most 40 of them.
    size_t length = text != nullptr && textLength > 0 ? static_cast<size_t>(textLength) : 0;
    // Overlong text is reported and cut, and the element is still written; only lack of room
    // fails.
    if (length > kWZUMaxStringLength) {
        Refuse("%s - Text of %zu characters cut to %d (table=%d, recordID=%d, element=%d).", kCaller, length,
               kWZUMaxStringLength, tableType, recordId, elementId);
        length = kWZUMaxStringLength;
    }
    const bool newRecord = !m_RecordOpen || recordId != m_RecordID;
    // Ids from 62 up go into a byte of their own after a zero tag: id 70 is written as 0, 70. The
    // reader takes the next byte as the id when the low six bits of the tag are 0.
    const uint32_t extension = elementId >= 62 ? 1 : 0;
    // Tag, optional id byte, text, NUL and at most three bytes of padding, on top of what a new
    // record needs.
    if (!HasRoom(RecordStartRoom(newRecord) + 1 + extension + static_cast<uint32_t>(length) + 1 + 3)) {
        char shown[kWZUMaxStringLength + 1] = {};
        if (length > 0) std::memcpy(shown, text, length);
        LNQFailMessage("%s - No space to add element to message buffer (%d, %d, %d, %s).", kCaller, tableType,
                       recordId, elementId, shown);
    }
    uint8_t* p = WritePosition();
    uint32_t n = newRecord ? StartRecord(p, recordId) : 0;
    p[n++] = extension != 0 ? 0 : static_cast<uint8_t>(elementId);
    if (extension != 0) p[n++] = static_cast<uint8_t>(elementId);
    if (length > 0) std::memcpy(p + n, text, length);
    n += static_cast<uint32_t>(length);
    p[n++] = 0;
    // Zero bytes up to the next multiple of 4 from the body start.
    while ((Offset() + n) % 4 != 0) p[n++] = 0;
    Advance(n);
    return 1;
}

int WZUMsg::QuickAddEndOfRecordSlow(int tableType, int32_t recordId) {
    if (m_Status != kBuilding || !m_BuildingUpdate)
        LNQFailMessage("WZUMsg::QuickAddEndOfRecord - No table update is being built (status %d, type %d).",
                       m_Status, m_MsgType);
    // Two bytes although at most one is written here: the second keeps room for the end-of-table
    // mark that follows.
    if (!HasRoom(2))
        LNQFailMessage(
            "WZUMsg::QuickAddEndOfRecord - No space to add EOR and EOT to message buffer (%d, %d).",
            tableType, recordId);
    // With no record open nothing is written, so calling this twice does not leave two marks in a
    // row.
    if (m_RecordOpen) WriteByte(kWZUEndOfRecord);
    m_RecordOpen = false;
    m_OpenRecordKey = kNoOpenRecord;
    m_RecordID = -1;
    return 1;
}

// Can follow an element directly: the reader lets an end-of-table mark close the open record as
// well.
int WZUMsg::QuickAddEndOfTable(int tableType) {
    if (m_Status != kBuilding || !m_BuildingUpdate)
        LNQFailMessage("WZUMsg::QuickAddEndOfTable - No table update is being built (status %d, type %d).",
                       m_Status, m_MsgType);
    if (!HasRoom(1))
        LNQFailMessage("WZUMsg::QuickAddEndOfTable - No space to add EOT to message buffer (%d).", tableType);
    WriteByte(kWZUEndOfTable);
    m_RecordOpen = false;
    m_OpenRecordKey = kNoOpenRecord;
    m_RecordID = -1;
    return 1;
}

// ---- Writing pass-through records -----------------------------------------------------------------------

int WZUMsg::AddPassThruRecord(int recordType, int dataLength, const uint8_t* data) {
    // Returns 6 when no pass-through message is being built, 1 when the record does not fit, with
    // the message left as it was, and 0 when it was added.
    if (m_Status != kBuildingPassThru) return 6;
    // The first word of a record holds dataLength + 4 in 16 bits, which sets the upper limit.
    if (dataLength < 0 || dataLength > 0xFFFF - 4)
        LNQFailMessage("WZUMsg::AddPassThruRecord - Invalid data length %d (record type %d).", dataLength,
                       recordType);
    if (!HasRoom(static_cast<uint32_t>(dataLength) + 8)) return 1;
    // Ten bytes of data are written as 14, marker, type, 10 and the data, 18 bytes together. The
    // leading length covers the type and length words and the data, but not itself or the marker.
    WriteShort(static_cast<uint16_t>(dataLength + 4));
    WriteShort(kWZUPassThruMarker);
    WriteShort(static_cast<uint16_t>(recordType));
    WriteShort(static_cast<uint16_t>(dataLength));
    WriteBytes(data, static_cast<uint32_t>(dataLength));
    ++m_NumRecords;
    platform::StoreU16(WritableStart() + m_CountOffset, static_cast<uint16_t>(m_NumRecords));
    return 0;
}

// ---- Reading a table update -----------------------------------------------------------------------------

int WZUMsg::ReadNextUpdateElementSlow(int* tableType, int32_t* recordId, WZUElement* element) {
    *tableType = 0;
    *recordId = -1;
    // A table of -1 means that the message is finished or was refused; both look the same to the
    // caller, who sees 0.
    if (m_Status != kReading || !IsTableUpdateType(m_MsgType) || m_TableType == -1) return 0;
    uint8_t tag = 0;
    // At the start of a record the record-id element is read and kept in m_RecordID. It is not
    // handed out as an element: the caller gets it through recordId with each following element,
    // and the call goes on to read the first of them.
    if (!m_RecordOpen) {
        if (!ReadByte(&tag)) {
            Refuse("WZUMsg::ReadNextUpdateElement - Message ends inside table %d (offset %u).", m_TableType,
                   Offset());
            EndReading();
            return 0;
        }
        // A mark where a record should start ends the message.
        if (tag == kWZUEndOfRecord || tag == kWZUEndOfTable) {
            SelectTable(-1);
            return 0;
        }
        element->tag = tag;
        if (!ReadWZUElementData(m_TableType, element)) return 0;
        if (element->id != wzu::recordElementID) {
            Refuse("WZUMsg::ReadNextUpdateElement - Expected recordElementID missing (id=%d).", element->id);
            EndReading();
            return 0;
        }
        m_RecordID = element->value;
        m_RecordOpen = true;
        m_OpenRecordKey = m_RecordID;
    }
    if (!ReadByte(&tag)) {
        Refuse("WZUMsg::ReadNextUpdateElement - Message ends inside record %d of table %d.", m_RecordID,
               m_TableType);
        EndReading();
        return 0;
    }
    *tableType = m_TableType;
    *recordId = m_RecordID;
    element->tag = tag;
    // End marks are returned as elements too, with the mark as id and type 0, so the caller can
    // see where a record or table ends. The table and record reported with a mark are those just
    // finished, since they were stored before the switch below.
    if (tag == kWZUEndOfRecord || tag == kWZUEndOfTable) {
        element->id = tag;
        element->valueType = 0;
        element->value = 0;
        element->length = 0;
        element->text[0] = 0;
        m_RecordOpen = false;
        m_OpenRecordKey = kNoOpenRecord;
        m_RecordID = -1;
        if (tag == kWZUEndOfTable) {
            // Moves on through the directory offset, so the next table need not follow directly.
            // If StartTable fails, this mark is still returned and the next call gives 0.
            if (m_TableIndex + 1 < m_TableCount) {
                StartTable(m_TableIndex + 1);  // a directory entry that cannot be read ends the message
            } else {
                SelectTable(-1);
            }
        }
        return 1;
    }
    return ReadWZUElementData(m_TableType, element);
}

// Decodes what follows the tag already stored in element. The low six bits of the tag are the id
// and the top two give the size of a number: 0x45 is id 5 with a one-byte value.
int WZUMsg::ReadWZUElementData(int tableType, WZUElement* element) {
    const uint8_t tag = static_cast<uint8_t>(element->tag);
    int id = tag & 0x3F;
    if (id == 0) {
        uint8_t extension = 0;
        if (!ReadByte(&extension)) {
            Refuse("WZUMsg::ReadWZUElementData - Message ends inside an element (table=%d, recordID=%d).",
                   tableType, m_RecordID);
            EndReading();
            return 0;
        }
        id = extension;
    }
    element->id = id;
    // The catalogue and not the message decides whether an element is text or a number, so an id
    // the table does not know cannot be skipped and ends the reading.
    const int valueType = ValueTypeOf(tableType, id);
    element->valueType = valueType;
    element->value = 0;
    element->length = 0;
    element->text[0] = 0;
    if (valueType < wzu::WZU_INTEGER || valueType > wzu::WZU_STRING) {
        Refuse("WZUMsg::ReadWZUElementData - Invalid WZU variable type %d (table=%d, recordID=%d).",
               valueType, tableType, m_RecordID);
        EndReading();
        return 0;
    }
    if (valueType == wzu::WZU_STRING) {
        // The characters up to the NUL (at most 40 kept), the NUL, the padding to a multiple of 4.
        const uint8_t* at = Start() + Offset();
        // The search stops at the end of the message, so text without a NUL is refused and not
        // read beyond it.
        const void* nul = std::memchr(at, 0, Remaining());
        if (nul == nullptr) {
            Refuse(
                "WZUMsg::ReadWZUElementData - String element %d runs past the end of the message (table=%d, "
                "recordID=%d).",
                id, tableType, m_RecordID);
            EndReading();
            return 0;
        }
        const uint32_t characters = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - at);
        // Only the stored text is limited. The step to the next element uses the full length, or
        // the reader would land in the middle of the text.
        const uint32_t kept = characters < kWZUMaxStringLength ? characters : kWZUMaxStringLength;
        std::memcpy(element->text, at, kept);
        element->text[kept] = 0;
        element->length = static_cast<int>(kept);
        // Past the NUL and the padding to the next multiple of 4 from the body start.
        const uint32_t next = (Offset() + characters + 1 + 3) & ~3u;
        if (next > Length()) {
            Refuse(
                "WZUMsg::ReadWZUElementData - String element %d runs past the end of the message (table=%d, "
                "recordID=%d).",
                id, tableType, m_RecordID);
            EndReading();
            return 0;
        }
        AdvanceRead(next - Offset());
        return 1;
    }
    bool read = false;
    // One byte is taken as unsigned, two and four bytes as signed: a single 0xFF is 255 while
    // 0xFFFF is -1. Size 0 is valid only for text, which was handled above.
    switch (tag >> 6) {
        case 1: {
            uint8_t v = 0;
            read = ReadByte(&v);
            element->value = v;
            break;
        }
        case 2: {
            uint16_t v = 0;
            read = ReadShort(&v);
            element->value = static_cast<int16_t>(v);
            break;
        }
        case 3: {
            uint32_t v = 0;
            read = ReadLong(&v);
            element->value = static_cast<int32_t>(v);
            break;
        }
        default:
            Refuse("WZUMsg::ReadWZUElementData - Invalid WZU recordSize %d (table=%d, recordID=%d type=%d).",
                   valueType, tableType, m_RecordID, valueType);
            EndReading();
            return 0;
    }
    // One test serves all three sizes; a value that was cut off is not handed on as read.
    if (!read) {
        Refuse(
            "WZUMsg::ReadWZUElementData - Element %d runs past the end of the message (table=%d, "
            "recordID=%d).",
            id, tableType, m_RecordID);
        EndReading();
        return 0;
    }
    return 1;
}

// ---- Reading pass-through records -----------------------------------------------------------------------

int WZUMsg::ReadNextPassThruRecord(int* recordType, int* size, uint8_t* data) {
    if (m_Status != kReadingPassThru) return 0;
    if (m_MsgType != wzu::TABLE_UPDATE_PASSTHRU_IND)
        LNQFailMessage("WZUMsg::ReadNextPassThruRecord - Invalid message type specfied %d.", m_MsgType);
    // Counts down the number from the header. EndReading sets it to 0 as well, so a refused
    // message gives no further records.
    if (m_NumRecords == 0) return 0;
    --m_NumRecords;
    if (!HasRoom(8)) {
        Refuse("WZUMsg::ReadNextPassThruRecord - No enough data to read from message buffer");
        EndReading();
        return 0;
    }
    // The record header is examined in place without moving the position; the test above
    // guarantees its 8 bytes.
    const uint8_t* at = Start() + Offset();
    const uint16_t marker = platform::LoadU16(at + 2);
    if (marker != kWZUPassThruMarker) {
        Refuse("WZUMsg::ReadNextPassThruRecord - Invalid PassThru Record Marker read 0x%x.", marker);
        EndReading();
        return 0;
    }
    const int type = platform::LoadU16(at + 4);
    const int dataLength = platform::LoadU16(at + 6);
    // *size is the caller's room for the data alone, without the 8-byte record header. A record
    // that is too large ends the reading and is not skipped.
    if (dataLength > *size) {
        Refuse(
            "WZUMsg::ReadNextPassThruRecord - Provided buffer size %d is to small for next record size %d.",
            *size, dataLength + 4);
        EndReading();
        return 0;
    }
    // Second room test, possible only now that the data length is known.
    if (!HasRoom(8 + static_cast<uint32_t>(dataLength))) {
        Refuse("WZUMsg::ReadNextPassThruRecord - No enough data to read from message buffer");
        EndReading();
        return 0;
    }
    PushBufPosition(8);
    ReadBytes(data, static_cast<uint32_t>(dataLength));
    *recordType = type;
    *size = dataLength;
    return 1;
}

// Like ReadNextPassThruRecord, but copies the 8-byte record header along with the data, for
// callers that want the record as it travelled. Room must cover both: 18 bytes for 10 bytes of
// data. The two functions share the count and the position, so each call takes the next record
// whichever one is used.
int WZUMsg::ReadNextPassThruRecordWhole(uint8_t* record, int* size) {
    if (m_Status != kReadingPassThru) return 0;
    if (m_MsgType != wzu::TABLE_UPDATE_PASSTHRU_IND)
        LNQFailMessage("WZUMsg::ReadNextPassThruRecord - Invalid message type specfied %d.", m_MsgType);
    if (m_NumRecords == 0) return 0;
    --m_NumRecords;
    if (!HasRoom(8)) {
        Refuse("WZUMsg::ReadNextPassThruRecord - No enough data to read from message buffer");
        EndReading();
        return 0;
    }
    const uint8_t* at = Start() + Offset();
    const uint16_t marker = platform::LoadU16(at + 2);
    if (marker != kWZUPassThruMarker) {
        Refuse("WZUMsg::ReadNextPassThruRecord - Invalid PassThru Record Marker read 0x%x.", marker);
        EndReading();
        return 0;
    }
    const int whole = 8 + platform::LoadU16(at + 6);
    if (whole > *size) {
        Refuse(
            "WZUMsg::ReadNextPassThruRecord - Provided buffer size %d is to small for next record size %d.",
            *size, whole);
        EndReading();
        return 0;
    }
    if (!HasRoom(static_cast<uint32_t>(whole))) {
        Refuse("WZUMsg::ReadNextPassThruRecord - No enough data to read from message buffer");
        EndReading();
        return 0;
    }
    ReadBytes(record, static_cast<uint32_t>(whole));
    *size = whole;
    return 1;
}

// Gives up the remaining elements or records: later reads return 0, while the status and
// GetMsgLength stay as they were. Returns 0 if nothing is being read.
int WZUMsg::SkipRestOfMessage() {
    if (m_Status != kReading && m_Status != kReadingPassThru) return 0;
    SetCursor(Length());
    EndReading();
    return 1;
}

// ---- Header values --------------------------------------------------------------------------------------

namespace {

// Wider than IsCtrlrTableUpdateType: the controller's half-hour and daily messages also keep flags
// at byte 1, controller at 2 and peripheral at 4, which is what the setters below rely on.
bool HasControllerHeader(int messageType) {
    return messageType == wzu::CTRLR_TABLE_UPDATE_IND || messageType == wzu::CTRLR_TABLE_UPDATE_SYNC_IND ||
           messageType == wzu::CTRLR_TABLE_UPDATE_HH_IND || messageType == wzu::CTRLR_TABLE_UPDATE_DAILY_IND;
}

}  // namespace

// While a message is being built, the header is already in the buffer, so the value is patched
// there too. In other states only the member changes and received bytes are left alone.
void WZUMsg::SetPeripheralID(uint16_t peripheralId) {
    m_PeripheralID = peripheralId;
    if (m_Status != kBuilding && m_Status != kBuildingPassThru) return;
    platform::StoreU16(WritableStart() + (HasControllerHeader(m_MsgType) ? 4 : 0), peripheralId);
}

void WZUMsg::SetFlags(uint8_t flags) {
    m_Flags = flags;
    if (m_Status == kBuilding && HasControllerHeader(m_MsgType)) WritableStart()[1] = flags;
}

void WZUMsg::SetPhysicalControllerID(uint16_t physicalControllerId) {
    m_PhysicalControllerID = physicalControllerId;
    // Without this type test, the store at byte 2 would overwrite the count and directory of a
    // table update with the short header.
    if (m_Status == kBuilding && HasControllerHeader(m_MsgType))
        platform::StoreU16(WritableStart() + 2, physicalControllerId);
}

bool WZUMsg::IsRevisionInSet(uint16_t revision, const uint16_t* set, int count) {
    // kNoRevision matches nothing, even if the set happens to contain it.
    if (revision == kNoRevision || set == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        if (set[i] == revision) return true;
    }
    return false;
}

// ---- Queries --------------------------------------------------------------------------------------------

uint32_t WZUMsg::GetMsgLength() const {
    // While building, the length is the write position and grows with each element; while reading,
    // it is the whole message wherever the reader stands.
    switch (m_Status) {
        case kBuilding:
        case kBuildingPassThru:
            return Offset();
        case kReading:
        case kReadingPassThru:
            return Length();
        default:
            return 0;
    }
}

uint32_t WZUMsg::GetDateTime() const {
    return m_Status == kBuilding || m_Status == kReading ? m_DateTime : 0xFFFF;
}

int WZUMsg::GetHHTableType() const {
    return m_Status == kBuilding || m_Status == kReading ? m_HHTableType : 0;
}

int WZUMsg::GetNumRecords() const {
    // Opened table updates are excluded since their header has no record count. While reading
    // pass-through records, the result is the number still to come and not the header's total.
    if (m_Status != kBuilding && m_Status != kBuildingPassThru && m_Status != kReadingPassThru)
        LNQFailMessage("WZUMsg::GetNumRecords - invalid status %d setting.", m_Status);
    // Needed besides the status, because a half-hour message is built in kBuilding too and keeps
    // its count in m_NumHHRecords.
    if (!IsTableUpdateType(m_MsgType) && m_MsgType != wzu::TABLE_UPDATE_PASSTHRU_IND)
        LNQFailMessage("WZUMsg::GetNumRecords - Invalid MsgType %d specified.", m_MsgType);
    return m_NumRecords;
}

int WZUMsg::GetNumHHRecords() const {
    // Available only while building; a reader learns the end from the record read that returns 0.
    if (m_Status != kBuilding)
        LNQFailMessage("WZUMsg::GetNumHHRecords - invalid status %d setting.", m_Status);
    if (m_MsgType != wzu::TABLE_UPDATE_HH_IND && m_MsgType != wzu::CTRLR_TABLE_UPDATE_HH_IND &&
        m_MsgType != wzu::CTRLR_TABLE_UPDATE_DAILY_IND)
        LNQFailMessage("WZUMsg::GetNumHHRecords - Invalid MsgType %d specified.", m_MsgType);
    return m_NumHHRecords;
}
