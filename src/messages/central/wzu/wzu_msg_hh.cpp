// WZUMsg: half-hour, daily and interval messages (types 13, 27, 36), with the packing of interval records.
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"

namespace {

// Both record methods, AddHHRecord and ReadNextHHRecord, ask this first, so a table update or
// pass-through message held by the same object is turned away before its bytes are taken for
// half-hour records.
bool IsHHType(int type) {
    return type == wzu::TABLE_UPDATE_HH_IND || type == wzu::CTRLR_TABLE_UPDATE_HH_IND ||
           type == wzu::CTRLR_TABLE_UPDATE_DAILY_IND;
}

// Most bitmap words of any interval table.
constexpr int kMaxBitmapWords = 3;

}  // namespace

// Gives the unpacked size of one record. The lookup depends on m_Revision, so the revision has to
// be set before this is called. A size of 0 is the lookup's answer for a table it does not know,
// and is treated as a caller error.
int WZUMsg::GetHHRecordSize(int tableType) const {
    if (!IsWZUPDRevisionSupported(m_Revision))
        LNQFailMessage(
            "WZUMsg::GetHHRecordSize requested PeripheralData revsion 0x%x not supported (tableType=%d).",
            m_Revision, tableType);
    const int size = WZUHHRecordSize(m_Revision, tableType);
    if (size == 0)
        LNQFailMessage("WZUMsg::GetHHRecordSize - Invalid HalfHour table %d specified for rev 0x%x.",
                       tableType, m_Revision);
    return size;
}

// Writes the header and leaves the object ready for AddHHRecord. The two controller types get a
// 20-byte header with flags, controller and interval length; other types get the 12-byte form
// without them. Problems end in LNQFailMessage, so the return value is 1 whenever the end is
// reached.
int WZUMsg::InitHHMsg(uint16_t revision, uint16_t physicalControllerId, uint8_t flags, uint16_t peripheralId,
                      int tableType, uint32_t dateTime, uint8_t* buffer, uint32_t bufferLength,
                      int messageType, int intervalMinutes) {
    Reset();
    // Has to come before GetHHRecordSize, which looks the size up by m_Revision.
    SetPDMessageRev(revision);
    m_HHRecordSize = GetHHRecordSize(tableType);
    AttachForWriting(buffer, bufferLength);
    const bool ctrlr =
        messageType == wzu::CTRLR_TABLE_UPDATE_HH_IND || messageType == wzu::CTRLR_TABLE_UPDATE_DAILY_IND;
    m_HeaderLength = ctrlr ? 20 : 12;
    // One check covers the whole header, because the results of the writes below are not looked
    // at.
    if (!HasRoom(m_HeaderLength))
        LNQFailMessage("WZUMsg::InitHHMsg - buffer of %u bytes cannot hold a half-hour message.",
                       bufferLength);
    if (ctrlr) {
        WriteByte(1);  // the form with the interval length
        WriteByte(flags);
        WriteShort(physicalControllerId);
        WriteShort(peripheralId);
        WriteByte(1);
        WriteByte(static_cast<uint8_t>(tableType));
        // The header length doubles as the offset of the first record, which follows the header
        // directly.
        WriteShort(static_cast<uint16_t>(m_HeaderLength));
        // Remembers where the record count sits (offset 10 here, 6 in the short form). It starts
        // as 0, and AddHHRecord overwrites it in place.
        m_CountOffset = Offset();
        WriteShort(0);
        WriteLong(dateTime);
        WriteByte(static_cast<uint8_t>(intervalMinutes));
        WriteByte(0);
        WriteShort(0);
    } else {
        WriteShort(peripheralId);
        WriteByte(1);
        WriteByte(static_cast<uint8_t>(tableType));
        WriteShort(static_cast<uint16_t>(m_HeaderLength));
        m_CountOffset = Offset();
        WriteShort(0);
        WriteLong(dateTime);
    }
    m_Status = kBuilding;
    m_MsgType = messageType;
    m_Flags = flags;
    m_PhysicalControllerID = physicalControllerId;
    m_PeripheralID = peripheralId;
    m_HHTableType = tableType;
    m_DateTime = dateTime;
    // The short header has no field for the interval, so the object reports 30 there, whatever the
    // caller passed.
    m_IntervalMinutes = ctrlr ? intervalMinutes : 30;
    return 1;
}

int WZUMsg::InitCtrlrHHMsg(uint16_t revision, uint16_t physicalControllerId, uint8_t flags,
                           uint16_t peripheralId, int tableType, uint32_t dateTime, uint8_t* buffer,
                           uint32_t bufferLength, int intervalMinutes) {
    return InitHHMsg(revision, physicalControllerId, flags, peripheralId, tableType, dateTime, buffer,
                     bufferLength, wzu::CTRLR_TABLE_UPDATE_HH_IND, intervalMinutes);
}

int WZUMsg::InitCtrlrDailyMsg(uint16_t revision, uint16_t physicalControllerId, uint8_t flags,
                              uint16_t peripheralId, int tableType, uint32_t dateTime, uint8_t* buffer,
                              uint32_t bufferLength, int intervalMinutes) {
    return InitHHMsg(revision, physicalControllerId, flags, peripheralId, tableType, dateTime, buffer,
                     bufferLength, wzu::CTRLR_TABLE_UPDATE_DAILY_IND, intervalMinutes);
}

// Appends one record: 0 when added, 1 when there is no room, 2 when no message is being built, 3
// for a message type without half-hour records. A record size other than the one fixed by
// InitHHMsg is a caller error. The tableType argument serves the error text; the packing follows
// m_HHTableType.
int WZUMsg::AddHHRecord(int tableType, const uint8_t* record, int recordSize) {
    if (m_Status != kBuilding) return 2;
    if (!IsHHType(m_MsgType)) return 3;
    if (recordSize != m_HHRecordSize)
        LNQFailMessage("WZUMsg::AddHHRecord - Invalid HalfHour record size specified for table %d (%d, %d)",
                       tableType, m_HHRecordSize, recordSize);
    // Room for the whole unpacked record, even when it travels packed.
    if (!HasRoom(static_cast<uint32_t>(recordSize))) return 1;
    // AddIntervalRecord writes nothing when it answers 0, so the record can then go out unchanged.
    if (AddIntervalRecord(record) == 0) WriteBytes(record, static_cast<uint32_t>(recordSize));
    ++m_NumHHRecords;
    // Stored straight into the header without moving the cursor, so the count is right after each
    // added record and no closing call is needed for it.
    platform::StoreU16(WritableStart() + m_CountOffset, static_cast<uint16_t>(m_NumHHRecords));
    return 0;
}

// Packs an interval record behind the cursor → 1; 0 when the message's table is not an interval table.
int WZUMsg::AddIntervalRecord(const uint8_t* record) {
    WZUIntervalCounts counts;
    if (!WZUIntervalPacking(m_Revision, m_HHTableType, &counts)) return 0;
    // One bit per data word; three words cover up to 96 data words.
    uint32_t bitmap[kMaxBitmapWords] = {};
    // Skips the counts and bitmap at the front of the caller's record. They are not read: both are
    // worked out again from the data. With 2 bitmap words the data starts at byte 12.
    const uint8_t* data = record + 4 + 4 * counts.bitmapWords;
    uint16_t nonZero = 0;
    for (int k = 0; k < counts.dataWords; ++k) {
        if (platform::LoadU32(data + 4 * k) == 0) continue;
        // Data word 37, for example, sets bit 5 of bitmap[1].
        bitmap[k / 32] |= 1u << (k % 32);
        ++nonZero;
    }
    // RestoreRecord expects this order: count, bitmap words, bitmap, non-zero words. With 48 data
    // words, 2 bitmap words and values in words 0 and 33, it writes 2, 2, 0x1, 0x2 and the two
    // values: 20 bytes instead of 204.
    WriteShort(nonZero);
    WriteShort(static_cast<uint16_t>(counts.bitmapWords));
    for (int i = 0; i < counts.bitmapWords; ++i) WriteLong(bitmap[i]);
    for (int k = 0; k < counts.dataWords; ++k) {
        const uint32_t word = platform::LoadU32(data + 4 * k);
        if (word != 0) WriteLong(word);
    }
    return 1;
}

// Returns 1 with one unpacked record, or 0 when there is none or it cannot be read. bufferSize
// goes in as the capacity and comes back as the record size. The capacity must hold the unpacked
// record, however short its packed form is.
int WZUMsg::ReadNextHHRecord(int* tableType, uint8_t* record, int* bufferSize) {
    *tableType = 0;
    if (m_Status != kReading || !IsHHType(m_MsgType)) return 0;
    if (*bufferSize < m_HHRecordSize)
        LNQFailMessage(
            "WZUMsg::ReadNextHHRecord supplied buffer not large enough to read next record for table %d "
            "(%d, %d).",
            m_HHTableType, m_HHRecordSize, *bufferSize);
    *bufferSize = m_HHRecordSize;
    if (m_NumHHRecords == 0) return 0;
    --m_NumHHRecords;
    *tableType = m_HHTableType;
    WZUIntervalCounts counts;
    if (WZUIntervalPacking(m_Revision, m_HHTableType, &counts))
        return RestoreRecord(record, counts.dataWords, counts.bitmapWords);
    if (!HasRoom(static_cast<uint32_t>(m_HHRecordSize))) {
        Refuse("WZUMsg::ReadNextHHRecord - No enough data to read from message buffer");
        EndReading();
        return 0;
    }
    ReadBytes(record, static_cast<uint32_t>(m_HHRecordSize));
    return 1;
}

// Reverses AddIntervalRecord. The packed record is checked completely before the first byte is
// copied, so a refused record leaves the caller's buffer untouched.
int WZUMsg::RestoreRecord(uint8_t* record, int dataWords, int bitmapWords) {
    if (dataWords < 0 || bitmapWords < 0 || dataWords > 32 * bitmapWords || bitmapWords > kMaxBitmapWords)
        LNQFailMessage("WZUMsg::RestoreRecord - Invalid packing counts (%d, %d).", dataWords, bitmapWords);
    if (!HasRoom(4)) {
        Refuse("WZUMsg::RestoreRecord supplied buffer not large enough to read next record");
        EndReading();
        return 0;
    }
    // Reads through a pointer; the cursor stays put until the record is accepted.
    const uint8_t* at = Start() + Offset();
    const uint32_t count = platform::LoadU16(at);
    const uint32_t packedBitmapWords = platform::LoadU16(at + 2);
    // Uses the table's bitmap size, not the one in the message, so the bitmap can be loaded below
    // before the two are compared. The largest count, 65535, stays far below the 32-bit limit.
    const uint32_t packedLength = 4 + 4 * static_cast<uint32_t>(bitmapWords) + 4 * count;
    if (!HasRoom(packedLength)) {
        Refuse("WZUMsg::RestoreRecord supplied buffer not large enough to read next record");
        EndReading();
        return 0;
    }
    // The bitmap must name exactly the words that travel, and only data words of the table.
    uint32_t bitsSet = 0;
    bool outside = false;
    for (int i = 0; i < bitmapWords; ++i) {
        const uint32_t word = platform::LoadU32(at + 4 + 4 * i);
        bitsSet += static_cast<uint32_t>(__builtin_popcount(word));
        // With 48 data words, bitmap word 0 may use all 32 bits and word 1 its low 16. The tests
        // for 32 and 0 also keep the shift within the width of the word.
        const int valid = dataWords - 32 * i;
        if (valid < 32 && (valid <= 0 ? word != 0 : (word >> valid) != 0)) outside = true;
    }
    // The copy loop takes 4 bytes per set bit, so bitsSet must equal count or it would leave the
    // length checked above. A bit beyond the data words would be counted but never copied.
    if (packedBitmapWords != static_cast<uint32_t>(bitmapWords) || bitsSet != count || outside) {
        Refuse(
            "WZUMsg::RestoreRecord - Packed record does not match its table (count %u, bitmap words %u, bits "
            "%u).",
            count, packedBitmapWords, bitsSet);
        EndReading();
        return 0;
    }
    std::memcpy(record, at, 4 + 4 * static_cast<size_t>(bitmapWords));
    uint8_t* data = record + 4 + 4 * bitmapWords;
    const uint8_t* packed = at + 4 + 4 * bitmapWords;
    for (int k = 0; k < dataWords; ++k) {
        const uint32_t word = platform::LoadU32(at + 4 + 4 * (k / 32));
        if ((word >> (k % 32)) & 1u) {
            std::memcpy(data + 4 * k, packed, 4);
            packed += 4;
        } else {
            // Omitted words were zero. They are written out so that nothing from the caller's
            // buffer remains in the record.
            std::memset(data + 4 * k, 0, 4);
        }
    }
    // Moves by the packed length, not the record size, to land on the next record.
    PushBufPosition(packedLength);
    return 1;
}
