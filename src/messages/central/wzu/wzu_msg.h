// WZUMsg builds the peripheral-data (PD) messages for the central controller in a caller's buffer and reads
// received ones back: real-time table updates coded element by element, half-hour and interval tables of
// fixed-size records, and pass-through records. It owns no buffer (the message builder hands it the body,
// 4003 bytes of the 4004 it reserves); one object serves one message after another, each set-up call and
// Open start afresh. The message type travels as the transport's type, the revision is the one agreed
// with the central controller; neither is in the body. All fields are little-endian.
//
// Headers (offsets in the body):
//   10, 11  TABLE_UPDATE(_SYNC)_IND          2 bytes: 0 int16 peripheral id
//   24, 25  CTRLR_TABLE_UPDATE(_SYNC)_IND    6 bytes: 0 uint8 0; 1 flags; 2 uint16 controller id;
//                                                     4 uint16 peripheral id
//   13      TABLE_UPDATE_HH_IND             12 bytes: 0 uint16 peripheral id; 2 uint8 1; 3 table type;
//                                                     4 uint16 header length; 6 uint16 record count;
//                                                     8 uint32 interval date-time
//   27, 36  CTRLR_TABLE_UPDATE_HH/DAILY_IND 20 bytes: 0 uint8 form 1; 1 flags; 2 uint16 controller id;
//                                                     4 uint16 peripheral id; 6 uint8 1; 7 table type;
//                                                     8 uint16 header length; 10 uint16 record count;
//                                                     12 uint32 date-time; 16 uint8 interval minutes
//           (older form, byte 0 not 1: 16 bytes, no interval minutes: 30)
//   18      TABLE_UPDATE_PASSTHRU_IND        4 bytes: 0 uint16 peripheral id; 2 uint16 record count
//
// Table-update body behind the header at H: H uint8 table count; H+1 one 3-byte directory entry per
// table (uint8 table type, uint16 offset of the table's 0xA5 marker); each table: 0xA5, records, EOT
// (0xFF); each record: the record-id element (element 1), its elements, EOR (0xFE). A message built here
// holds one table: count 1, offset H+4, marker at H+4, first element at H+5.
//
// Element: a tag byte whose bits 7-6 give the width (01 one byte, 10 two, 11 four, 00 a string) and bits
// 5-0 the id; ids 62 and above put 0 in the tag and the id in one more byte. Integers and scaled
// percentages take the shortest width for the value seen unsigned (0-126 one byte, 127-32766 two, else
// four); a reader takes one byte unsigned, two signed, four signed. A string is its characters (at most 40),
// one NUL and zero bytes to the next multiple of 4 from the body start. The value type comes from the
// table's element catalogue, not from the tag.
//
// Pass-through record: 0 uint16 data length + 4; 2 uint16 0xA5A5; 4 uint16 record type; 6 uint16 data
// length; 8 the data; back to back.
//
// A misuse by the calling code (an unknown revision, a write without the room the caller should have
// tested, a record of the wrong size) ends the process through LNQFailMessage. Received bytes that cannot
// be read (short body, unknown table type, element or record running past the end, oversize pass-through
// record) are reported through the reporter and answered with 0; the rest of that message is not read.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "messages/central/coding/wzu_cursor.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"

// Longest string value of an element.
inline constexpr int kWZUMaxStringLength = 40;
// Marks of a table update.
inline constexpr uint8_t kWZUEndOfRecord = 0xFE;  // EOR
inline constexpr uint8_t kWZUEndOfTable = 0xFF;   // EOT
inline constexpr uint8_t kWZUTableMarker = 0xA5;
inline constexpr uint16_t kWZUPassThruMarker = 0xA5A5;
// Body length the message builder gives a WZU message.
inline constexpr uint32_t kWZUMsgBufferLength = 4003;

// One decoded table-update element (or a mark: id then holds 0xFE or 0xFF).
struct WZUElement {
    int length = 0;     // characters of a string value
    int valueType = 0;  // 1 integer, 2 scaled percentage, 3 string
    int32_t value = 0;
    char text[kWZUMaxStringLength + 1] = {};  // a string value; unspecified for other elements
    int id = 0;
    int tag = 0;  // the tag byte as read
};

class WZUMsg : public WZUCursor {
  public:
    enum Status : int {
        kIdle = 0,
        kReading = 1,
        kBuilding = 2,      // a table update or a half-hour message
        kReadingVXRT = 4,   // set by the VXRT codec
        kEncodingVXRT = 8,  // set by the VXRT codec
        kReadingPassThru = 0x10,
        kBuildingPassThru = 0x20,
    };

    // reporter hears every received message that cannot be read (default: traced).
    explicit WZUMsg(WZUReporter* reporter = nullptr);
    ~WZUMsg();
    WZUMsg(const WZUMsg&) = delete;
    WZUMsg& operator=(const WZUMsg&) = delete;

    // Forgets the message: cursor to the buffer start, table, record and table-index state cleared.
    void Reset();
    // Selects the PD revision; an unknown revision ends the process.
    void SetPDMessageRev(uint16_t revision);
    uint16_t GetPDMessageRev() const { return m_Revision; }

    // Set-up of an outgoing message; each returns 1. Types 24 and 25 get the 6-byte header, other types the
    // 2-byte one; then the directory of one table and its marker.
    int InitTableUpdateMsg(uint16_t revision, int messageType, uint16_t physicalControllerId, uint8_t flags,
                           uint16_t peripheralId, int tableType, uint8_t* buffer, uint32_t bufferLength);
    // Types 27 and 36 get the 20-byte header, other types (13) the 12-byte one.
    int InitHHMsg(uint16_t revision, uint16_t physicalControllerId, uint8_t flags, uint16_t peripheralId,
                  int tableType, uint32_t dateTime, uint8_t* buffer, uint32_t bufferLength, int messageType,
                  int intervalMinutes);
    int InitCtrlrHHMsg(uint16_t revision, uint16_t physicalControllerId, uint8_t flags, uint16_t peripheralId,
                       int tableType, uint32_t dateTime, uint8_t* buffer, uint32_t bufferLength,
                       int intervalMinutes);
    int InitCtrlrDailyMsg(uint16_t revision, uint16_t physicalControllerId, uint8_t flags,
                          uint16_t peripheralId, int tableType, uint32_t dateTime, uint8_t* buffer,
                          uint32_t bufferLength, int intervalMinutes);
    int InitPassThruMsg(uint16_t revision, uint16_t peripheralId, uint8_t* buffer, uint32_t bufferLength);
    // For the VXRT wire codec: starts afresh on an output buffer of the given capacity (status encoding
    // VXRT) or on received bytes (status reading VXRT); the codec then uses the cursor's primitives.
    void BeginVXRTEncoding(uint8_t* buffer, uint32_t capacity);
    void BeginVXRTDecoding(const uint8_t* bytes, uint32_t length);

    // Opens a received body for reading → its message type; 0 (object idle, reporter told why unless the
    // arguments alone refuse it) for a length outside 1 to 65536, no buffer, a type other than 10, 11, 13,
    // 18, 24, 25, 27, 36, a body shorter than its header or directory, or a table the revision does not
    // know. Table updates are positioned behind the first table's marker, half-hour messages behind their
    // header.
    int Open(uint16_t revision, const uint8_t* buffer, uint32_t length, int messageType);

    // Table-update writers → 1. A record id other than the current one closes the open record (EOR),
    // counts a new record and writes its record-id element. The element and the record-id element due must
    // fit in their largest form, else the process ends. tableType only names the table in failure texts;
    // the message's table rules. A string longer than 40 characters is cut to 40 with a trace.
    int QuickAddUpdateRecordIntegerElement(int tableType, int32_t recordId, int elementId, int32_t value);
    int QuickAddUpdateRecordScaledPercentageElement(int tableType, int32_t recordId, int elementId,
                                                    int32_t value);
    int QuickAddUpdateRecordStringElement(int tableType, int32_t recordId, int elementId, const char* text,
                                          int textLength) {
        // Common path: an id in the tag, a text of at most 40 characters, the largest form's room.
        const uint32_t cursor = Offset();
        if (elementId < 1 || elementId > 61 || text == nullptr || textLength < 0 ||
            textLength > kWZUMaxStringLength ||
            cursor + kNewRecordRoom + 1 + kWZUMaxStringLength + 1 + 3 > m_UpdateLimit)
            return QuickAddStringSlow(tableType, recordId, elementId, text, textLength);
        uint8_t* p = WritePosition();
        uint32_t n = OpenRecord(p, recordId);
        p[n++] = static_cast<uint8_t>(elementId);
        std::memcpy(p + n, text, static_cast<size_t>(textLength));
        n += static_cast<uint32_t>(textLength);
        // The NUL and up to three padding bytes: the room checked above holds all four.
        std::memset(p + n, 0, 4);
        n = ((cursor + n + 1 + 3) & ~3u) - cursor;
        SetOffset(cursor + n);
        return 1;
    }
    // EOR (when a record is open; room for it and the closing EOT must be there) → 1.
    int QuickAddEndOfRecord(int tableType, int32_t recordId) {
        const uint32_t cursor = Offset();
        if (cursor + 2 > m_UpdateLimit) return QuickAddEndOfRecordSlow(tableType, recordId);
        if (m_RecordOpen) {  // a second EOR would read as the end of the message
            uint8_t* p = WritePosition();
            m_RecordOpen = false;
            m_OpenRecordKey = kNoOpenRecord;
            SetOffset(cursor + 1);
            *p = kWZUEndOfRecord;
        }
        m_RecordID = -1;
        return 1;
    }
    // EOT → 1.
    int QuickAddEndOfTable(int tableType);
    // Whether the table's longest record, extraBytes (when above 0), EOR and EOT fit behind the cursor.
    bool HasRoomForRecord(int tableType, int extraBytes) const {
        const int longest = tableType == m_TableType && m_MaxRecordLength > 0
                                ? m_MaxRecordLength
                                : GetMAXWZURecordLength(tableType);
        return HasRoom(static_cast<uint32_t>(longest) + 2 +
                       (extraBytes > 0 ? static_cast<uint32_t>(extraBytes) : 0));
    }

    // Appends one record of the message's table (interval tables packed) → 0; 2 when not building, 3 when
    // the message is of another type, 1 when the unpacked record does not fit (message unchanged). A
    // recordSize other than the table's ends the process.
    int AddHHRecord(int tableType, const uint8_t* record, int recordSize);
    // Appends one pass-through record → 0; 6 when not building a pass-through message, 1 when data length
    // + 8 bytes do not fit (message unchanged).
    int AddPassThruRecord(int recordType, int dataLength, const uint8_t* data);

    // The next element of a table update with its table and record id → 1 (EOR and EOT come back as
    // elements whose id is the mark); 0 when nothing more can be read.
    int ReadNextUpdateElement(int* tableType, int32_t* recordId, WZUElement* element);
    // Decodes the element whose tag is in element->tag → 1; 0 when it cannot be read.
    int ReadWZUElementData(int tableType, WZUElement* element);
    // The next record, unpacked, into record (bufferSize in: its size; out: the record size) → 1; 0 when
    // not reading a half-hour message, no record is left or the record cannot be read. A buffer smaller
    // than the record size ends the process (kMaxWZUHHRecordSize always fits).
    int ReadNextHHRecord(int* tableType, uint8_t* record, int* bufferSize);
    // The next pass-through record's data into data (size in: the buffer's size; out: the data length) →
    // 1; 0 when not reading a pass-through message, no record is left or the record cannot be read (bad
    // marker, past the end, larger than the buffer).
    int ReadNextPassThruRecord(int* recordType, int* size, uint8_t* data);
    // The next pass-through record whole, its 8-byte header and its data, into record (size in: the
    // buffer's size; out: the bytes copied) → 1; 0 as ReadNextPassThruRecord (a buffer too small for the
    // whole record is reported and ends the reading).
    int ReadNextPassThruRecordWhole(uint8_t* record, int* size);
    // Skips the rest of the message being read: the cursor goes to its end and nothing more is read from
    // it → 1; 0 when not reading.
    int SkipRestOfMessage();
    // Unpacks the packed interval record at the cursor into record (4 + 4 x (bitmapWords + dataWords)
    // bytes) → 1; 0 when it runs past the message or does not match its counts.
    int RestoreRecord(uint8_t* record, int dataWords, int bitmapWords);

    // Record size of a table at the object's revision; a table without one ends the process.
    int GetHHRecordSize(int tableType) const;

    // Bytes written so far while building; the received length while reading; 0 when idle or VXRT.
    uint32_t GetMsgLength() const;
    int GetMsgType() const { return m_Status == kIdle ? 0 : m_MsgType; }
    uint16_t GetPeripheralID() const { return m_Status == kIdle ? 0xFFFF : m_PeripheralID; }
    uint32_t GetDateTime() const;
    int GetHHTableType() const;
    int GetIntervalMinutes() const { return m_IntervalMinutes; }
    uint8_t GetFlags() const { return m_Flags; }
    uint16_t GetPhysicalControllerID() const { return m_PhysicalControllerID; }
    int GetStatus() const { return m_Status; }
    // Header setters. While a message is being built, the value is also written into the header where the
    // message type has the field (peripheral id: types 10, 11, 13, 18 at 0, types 24, 25, 27, 36 at 4;
    // flags at 1 and controller id at 2 of types 24, 25, 27, 36); otherwise only the object keeps it.
    void SetPeripheralID(uint16_t peripheralId);
    void SetFlags(uint8_t flags);
    void SetPhysicalControllerID(uint16_t physicalControllerId);
    // The type the message travels as; the body keeps the layout of its set-up.
    void SetMsgType(int messageType) { m_MsgType = messageType; }
    // Whether revision is one of the count revisions of set (kNoRevision never is).
    static bool IsRevisionInSet(uint16_t revision, const uint16_t* set, int count);
    // Records of a table update or pass-through message written so far (or, reading pass-through, still
    // unread); any other state or type ends the process.
    int GetNumRecords() const;
    // Records of a half-hour message being built; any other state or type ends the process.
    int GetNumHHRecords() const;

  private:
    // The element writers' common path (inline: one call per element of every real-time update) and the
    // out-of-line rest: misuse, a new record, no room.
    int QuickAddNumeric(const char* caller, int tableType, int32_t recordId, int elementId, int32_t value);
    int QuickAddNumericSlow(const char* caller, int tableType, int32_t recordId, int elementId,
                            int32_t value);
    int QuickAddStringSlow(int tableType, int32_t recordId, int elementId, const char* text, int textLength);
    int QuickAddEndOfRecordSlow(int tableType, int32_t recordId);
    // Room the inline writers reserve for a new record: EOR and the largest record-id element.
    static constexpr uint32_t kNewRecordRoom = 6;
    // The reader's out-of-line path: record starts, marks, strings, anything that cannot be read.
    int ReadNextUpdateElementSlow(int* tableType, int32_t* recordId, WZUElement* element);
    // The string element (id in the tag) of the open record at the cursor; anything that runs past the end
    // goes to ReadNextUpdateElementSlow.
    int ReadStringElement(int* tableType, int32_t* recordId, WZUElement* element);
    // Fails unless a table update is being built and elementId is 1 to 255.
    void CheckElementWrite(const char* caller, int tableType, int32_t recordId, int elementId) const;
    // Bytes a new record costs before its first element: EOR of the open record, the record-id element.
    uint32_t RecordStartRoom(bool newRecord) const;
    // Closes the open record and writes the record-id element at p → bytes written.
    uint32_t StartRecord(uint8_t* p, int32_t recordId);
    // StartRecord when recordId is not the open record's → bytes written (0 for the open record).
    uint32_t OpenRecord(uint8_t* p, int32_t recordId) {
        if (recordId == m_OpenRecordKey) return 0;
        return StartRecord(p, recordId);
    }
    // Moves the cursor behind the marker of directory entry n; false when the entry cannot be read.
    bool StartTable(int n);
    int AddIntervalRecord(const uint8_t* record);
    // Refuses the rest of the message being read: reports text and returns 0.
    int Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void EndReading();
    void SelectTable(int tableType);
    int ValueTypeOf(int tableType, int elementId) const;

    WZUReporter* m_Reporter;
    int m_Status = kIdle;
    uint16_t m_Revision = kNoRevision;
    int m_MsgType = 0;
    uint8_t m_Flags = 0;
    uint16_t m_PhysicalControllerID = 0xFFFF;
    uint16_t m_PeripheralID = 0xFFFF;
    uint32_t m_HeaderLength = 0;
    // Table update.
    int m_TableType = -1;
    bool m_BuildingUpdate = false;               // building a table update (types 10, 11, 24, 25)
    bool m_RecordIdDue = false;                  // element 1 of the message's table is an integer
    const WZUElementInfo* m_Elements = nullptr;  // catalogue of m_TableType
    int m_ElementCount = 0;
    int m_MaxRecordLength = 0;  // of m_TableType, 0 for a table without one
    // The inline paths' one test each: the catalogue of the table being read (null unless reading a table
    // update of a known table), and the buffer length while building a table update (0 otherwise).
    const WZUElementInfo* m_ReadElements = nullptr;
    int8_t m_TagTypes[64] = {};  // value type by the id bits of a tag while reading (0: not in the table)
    uint32_t m_UpdateLimit = 0;
    // The open record's id while building (kNoOpenRecord when none): one compare per element.
    static constexpr int64_t kNoOpenRecord = INT64_MIN;
    int64_t m_OpenRecordKey = kNoOpenRecord;
    int32_t m_RecordID = -1;
    bool m_RecordOpen = false;
    int m_NumRecords = 0;
    int m_TableCount = 0;
    int m_TableIndex = 0;
    // Half-hour message.
    int m_HHTableType = 0;
    int m_HHRecordSize = 0;
    int m_NumHHRecords = 0;
    uint32_t m_DateTime = 0;
    int m_IntervalMinutes = 30;
    uint32_t m_CountOffset = 0;  // offset of the record count in the header
};

namespace wzu_coding {

// Encodes a numeric element at p in the shortest width for the value seen unsigned → bytes written (at
// most 6: tag, id byte for ids 62 and above, four value bytes).
template <typename T>
inline void StoreLittleEndian(uint8_t* p, T value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, sizeof value);  // one store
    } else {
        for (size_t i = 0; i < sizeof value; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
inline uint32_t EncodeNumericElement(uint8_t* p, int elementId, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    const bool extension = elementId >= 62;
    const uint8_t idBits = extension ? 0 : static_cast<uint8_t>(elementId);
    uint32_t n = 0;
    if (u < 127) {
        p[n++] = static_cast<uint8_t>(0x40 | idBits);
        if (extension) p[n++] = static_cast<uint8_t>(elementId);
        p[n++] = static_cast<uint8_t>(u);
    } else if (u < 32767) {
        p[n++] = static_cast<uint8_t>(0x80 | idBits);
        if (extension) p[n++] = static_cast<uint8_t>(elementId);
        StoreLittleEndian(p + n, static_cast<uint16_t>(u));
        n += 2;
    } else {
        p[n++] = static_cast<uint8_t>(0xC0 | idBits);
        if (extension) p[n++] = static_cast<uint8_t>(elementId);
        StoreLittleEndian(p + n, u);
        n += 4;
    }
    return n;
}

}  // namespace wzu_coding

inline int WZUMsg::QuickAddNumeric(const char* caller, int tableType, int32_t recordId, int elementId,
                                   int32_t value) {
    // Common path: the largest form's room (and a new record's) behind the cursor.
    const uint32_t cursor = Offset();
    if (elementId < 1 || elementId > 255 || cursor + kNewRecordRoom + 6 > m_UpdateLimit)
        return QuickAddNumericSlow(caller, tableType, recordId, elementId, value);
    uint8_t* p = WritePosition();
    const uint32_t n = OpenRecord(p, recordId);
    SetOffset(cursor + n + wzu_coding::EncodeNumericElement(p + n, elementId, value));
    return 1;
}

inline int WZUMsg::QuickAddUpdateRecordIntegerElement(int tableType, int32_t recordId, int elementId,
                                                      int32_t value) {
    return QuickAddNumeric("WZUMsg::QuickAddUpdateRecordIntegerElement", tableType, recordId, elementId,
                           value);
}

inline int WZUMsg::QuickAddUpdateRecordScaledPercentageElement(int tableType, int32_t recordId, int elementId,
                                                               int32_t value) {
    return QuickAddNumeric("WZUMsg::QuickAddUpdateRecordScaledPercentageElement", tableType, recordId,
                           elementId, value);
}

namespace wzu_coding {

// Decodes the value of a numeric element whose tag's width bits (1, 2 or 3) are width, at p.
inline int32_t DecodeNumericValue(const uint8_t* p, int width) {
    if (width == 1) return p[0];
    if constexpr (std::endian::native == std::endian::little) {
        if (width == 2) {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (width == 2) return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

inline uint32_t NumericValueBytes(int width) {
    return width == 3 ? 4u : static_cast<uint32_t>(width);
}

}  // namespace wzu_coding

__attribute__((always_inline)) inline int WZUMsg::ReadStringElement(int* tableType, int32_t* recordId,
                                                                    WZUElement* element) {
    const uint8_t* b = Start();
    const uint32_t end = Length();
    const uint32_t pos = Offset();
    const uint8_t* text = b + pos + 1;
    // The NUL of a short text is found in line; a longer one through memchr.
    const uint32_t available = end - pos - 1;
    const uint32_t quick = available < 16 ? available : 16;
    uint32_t characters = 0;
    while (characters < quick && text[characters] != 0) ++characters;
    if (characters == quick) {
        const void* nul = characters < available ? std::memchr(text + quick, 0, available - quick) : nullptr;
        if (nul == nullptr) return ReadNextUpdateElementSlow(tableType, recordId, element);
        characters = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - text);
    }
    const uint32_t next = (pos + 1 + characters + 1 + 3) & ~3u;
    if (next > end) return ReadNextUpdateElementSlow(tableType, recordId, element);
    SetOffset(next);
    const uint32_t kept = characters < kWZUMaxStringLength ? characters : kWZUMaxStringLength;
    const int tag = b[pos];
    *tableType = m_TableType;
    *recordId = m_RecordID;
    element->valueType = wzu::WZU_STRING;
    element->value = 0;
    element->length = static_cast<int>(kept);
    element->id = tag & 0x3F;
    element->tag = tag;
    std::memcpy(element->text, text, kept);
    element->text[kept] = 0;
    return 1;
}

__attribute__((always_inline)) inline int WZUMsg::ReadNextUpdateElement(int* tableType, int32_t* recordId,
                                                                        WZUElement* element) {
    // Common path, within a known table and wholly inside the message: the record-id element of a new
    // record (id in the tag), then a numeric element or EOR. Anything else (strings, and any
    // element that runs past the end) is left at the cursor for the out-of-line reader. The object's own
    // state is updated before the element is stored.
    const WZUElementInfo* elements = m_ReadElements;
    if (elements == nullptr) return ReadNextUpdateElementSlow(tableType, recordId, element);
    const uint8_t* b = Start();
    const uint32_t end = Length();
    uint32_t pos = Offset();
    int64_t key = m_OpenRecordKey;
    if (key == kNoOpenRecord) {
        if (end - pos < 6) return ReadNextUpdateElementSlow(tableType, recordId, element);
        const uint8_t tag = b[pos];
        const int width = tag >> 6;
        const int valueType = m_TagTypes[wzu::recordElementID];
        if ((tag & 0x3F) != wzu::recordElementID || width == 0 || tag >= kWZUEndOfRecord ||
            (valueType != wzu::WZU_INTEGER && valueType != wzu::WZU_SCALED_PERCENTAGE))
            return ReadNextUpdateElementSlow(tableType, recordId, element);
        const int32_t id = wzu_coding::DecodeNumericValue(b + pos + 1, width);
        key = id;
        m_OpenRecordKey = key;
        m_RecordID = id;
        m_RecordOpen = true;
        pos += 1 + wzu_coding::NumericValueBytes(width);
        SetOffset(pos);
    }
    if (end - pos < 5) return ReadNextUpdateElementSlow(tableType, recordId, element);
    const uint8_t tag = b[pos];
    const int table = m_TableType;
    const int32_t record = static_cast<int32_t>(key);
    if (tag == kWZUEndOfRecord) {
        m_RecordOpen = false;
        m_OpenRecordKey = kNoOpenRecord;
        m_RecordID = -1;
        SetOffset(pos + 1);
        *tableType = table;
        *recordId = record;
        element->valueType = 0;
        element->value = 0;
        element->length = 0;
        element->id = tag;
        element->tag = tag;
        return 1;
    }
    const int valueType = m_TagTypes[tag & 0x3F];
    const int width = tag >> 6;
    if (valueType == wzu::WZU_STRING) return ReadStringElement(tableType, recordId, element);
    if (width == 0 || tag == kWZUEndOfTable ||
        (valueType != wzu::WZU_INTEGER && valueType != wzu::WZU_SCALED_PERCENTAGE))
        return ReadNextUpdateElementSlow(tableType, recordId, element);
    const int id = tag & 0x3F;
    SetOffset(pos + 1 + wzu_coding::NumericValueBytes(width));
    *tableType = table;
    *recordId = record;
    element->valueType = valueType;
    element->value = wzu_coding::DecodeNumericValue(b + pos + 1, width);
    element->length = 0;
    element->id = id;
    element->tag = tag;
    return 1;
}
