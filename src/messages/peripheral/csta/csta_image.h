// The CSTA image: the fixed-layout block in which every CSTA message between QVO and a QTF travels
// (requests, confirmations, events), and its CSTA record on the QTF channel (QTF message type 7). The
// image is a header, a 1296-byte fixed part (the body of the eventType) and two private-data areas:
//   0 uint16 peripheral id | 2 uint16 eventClass | 4 uint16 eventType | 6 two pad bytes
//   8 int32 invoke id | 12 int32 client invoke id | 16 fixed part | 1312 area 1 (1024) | 2336 area 2 (2906)
// The CSTA record: int32 L, int32 A1, int32 A2, uint16 peripheral id, eventClass, eventType, then L image
// bytes from offset 8, A1 bytes of area-1 data and A2 bytes of area-2 data. All little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "messages/peripheral/csta/csta_read.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

inline constexpr size_t kCSTAImagePeripheralID = 0;
inline constexpr size_t kCSTAImageEventClass = 2;
inline constexpr size_t kCSTAImageEventType = 4;
inline constexpr size_t kCSTAImageInvokeID = 8;
inline constexpr size_t kCSTAImageClientInvokeID = 12;
inline constexpr size_t kCSTAImageFixedPart = 16;
inline constexpr size_t kCSTAFixedPartSize = 1296;
inline constexpr size_t kCSTAImageArea1 = 1312;
inline constexpr size_t kCSTAImageArea2 = 2336;
inline constexpr size_t kCSTAImageSize = 5244;  // two pad bytes behind area 2
static_assert(kCSTAImageArea1 == kCSTAImageFixedPart + kCSTAFixedPartSize);
static_assert(kCSTAImageArea2 == kCSTAImageArea1 + kPrivateArea1Size);
static_assert(kCSTAImageSize == kCSTAImageArea2 + kPrivateArea2Size + 2);

inline constexpr size_t kCSTARecordHeaderSize = 18;
// The bytes that the fixed-part length L may cover: the invoke ids and the whole fixed part.
inline constexpr size_t kCSTARecordFixedMax = kCSTAImageArea1 - kCSTAImageInvokeID;  // 1304

// eventClass values.
inline constexpr uint16_t kCSTAClassConfirmation = 5;
inline constexpr uint16_t kCSTAClassEvent = 6;
inline constexpr uint16_t kCSTAClassRouteAnswer = 7;  // route select and route end to the switch
inline constexpr uint16_t kCSTAClassRequest = 8;

// Fixed-part length L of a framed image by eventClass: invoke ids and the largest body of the class.
inline constexpr int32_t kCSTAFrameLengthEvent = 140;
inline constexpr int32_t kCSTAFrameLengthRouteAnswer = 88;
inline constexpr int32_t kCSTAFrameLengthRequest = 364;

// QTF message type of a CSTA record (CSTA_EVENT) and the event raised for an image that cannot be framed.
inline constexpr uint8_t kQTFMsgCSTAEvent = 7;
inline constexpr uint32_t kEventCSTAClassNotFramed = 0xE108C00A;

// The largest private data behind a request's record in one message body (4012 bytes less the peripheral
// id, the record header and L = 364).
inline constexpr size_t kCSTARequestAreasMax = 4012 - 4 - kCSTARecordHeaderSize - kCSTAFrameLengthRequest;

struct CSTAImage {
    alignas(4) uint8_t bytes[kCSTAImageSize];

    uint16_t PeripheralID() const { return platform::LoadU16(bytes + kCSTAImagePeripheralID); }
    uint16_t EventClass() const { return platform::LoadU16(bytes + kCSTAImageEventClass); }
    uint16_t EventType() const { return platform::LoadU16(bytes + kCSTAImageEventType); }
    int32_t InvokeID() const { return static_cast<int32_t>(platform::LoadU32(bytes + kCSTAImageInvokeID)); }
    int32_t ClientInvokeID() const {
        return static_cast<int32_t>(platform::LoadU32(bytes + kCSTAImageClientInvokeID));
    }
    void SetHeader(uint16_t peripheralId, uint16_t eventClass, uint16_t eventType) {
        platform::StoreU16(bytes + kCSTAImagePeripheralID, peripheralId);
        platform::StoreU16(bytes + kCSTAImageEventClass, eventClass);
        platform::StoreU16(bytes + kCSTAImageEventType, eventType);
    }
    void SetInvokeIDs(int32_t invokeId, int32_t clientInvokeId) {
        platform::StoreU32(bytes + kCSTAImageInvokeID, static_cast<uint32_t>(invokeId));
        platform::StoreU32(bytes + kCSTAImageClientInvokeID, static_cast<uint32_t>(clientInvokeId));
    }
    uint8_t* Fixed() { return bytes + kCSTAImageFixedPart; }
    const uint8_t* Fixed() const { return bytes + kCSTAImageFixedPart; }
    uint8_t* Area1() { return bytes + kCSTAImageArea1; }
    const uint8_t* Area1() const { return bytes + kCSTAImageArea1; }
    uint8_t* Area2() { return bytes + kCSTAImageArea2; }
    const uint8_t* Area2() const { return bytes + kCSTAImageArea2; }
};

// The peripheral id of an image, widened without sign.
inline uint32_t CSTAPeripheralID(const CSTAImage& image) {
    return image.PeripheralID();
}
inline bool CheckCSTAEventType(const CSTAImage& image, uint16_t eventClass, uint16_t eventType) {
    return image.EventClass() == eventClass && image.EventType() == eventType;
}

// Reads one CSTA record at [cursor, end) into `image`: the header words, L bytes at image offset 8, and
// the area data into both areas (emptied first). Refuses (reporting why, nothing read past `end`) a record
// shorter than its header or than its lengths, an L outside 0..1304, an A1 outside 0..990 and an A2
// outside 0..2872. Bytes behind the record are not read.
bool ReadCSTARecord(const uint8_t* cursor, const uint8_t* end, CSTAImage* image, CSTAReadReporter* reporter);
// The body of QTF message type 7: the int32 peripheral id, then one CSTA record.
bool ReadCSTAEventBody(const uint8_t* cursor, const uint8_t* end, int32_t* peripheralId, CSTAImage* image,
                       CSTAReadReporter* reporter);

// L of a framed image by its eventClass (140, 88 or 364); 0 for a class that is not framed.
int32_t CSTAFrameLength(uint16_t eventClass);
// Result codes of FrameCSTAImage besides the size written.
inline constexpr int32_t kCSTAFrameWrongClass = -1;  // event 0xE108C00A raised with the class
inline constexpr int32_t kCSTAFrameTooLarge = -2;    // traced; does not fit `capacity`
// Writes the body of QTF message type 7 for `image` into out[0..capacity): the peripheral's 32-bit id,
// then the CSTA record with L by eventClass, area 1's data and the data of `area2` (any area image, often
// the image's own area 2; null: none) → the bytes written, or a code above (nothing useful written).
int32_t FrameCSTAImage(int32_t peripheralId, const CSTAImage& image, const uint8_t* area2, uint8_t* out,
                       size_t capacity);

// The message object that holds one CSTA image: the base of every TPCSTA request and confirmation.
// Objects live on their handler's stack; only the record buffer is allocated, on request.
class TPCSTAMsg {
  public:
    // No record, image header bytes 0 to 5 zero, then Reset.
    TPCSTAMsg(int32_t invokeId, int32_t clientInvokeId);
    // The same without zeroing the header; client invoke id 0 (before LoadFrameRecord).
    explicit TPCSTAMsg(int32_t invokeId);
    virtual ~TPCSTAMsg() = default;
    TPCSTAMsg(const TPCSTAMsg&) = delete;
    TPCSTAMsg& operator=(const TPCSTAMsg&) = delete;

    // Frees the record, empties both areas, stores the invoke ids and the hash index (invoke id AND 0x1f).
    void Reset(int32_t invokeId, int32_t clientInvokeId);
    // The CSTA record of the image (L = 364, the areas' used lengths), built on the first call; later
    // calls return the same record even when the image changed meanwhile.
    void GetFrameRecord(const uint8_t** record, size_t* size);
    // Resets with invoke id -1, reads a CSTA record (ReadCSTARecord) and takes the invoke id from it.
    bool LoadFrameRecord(const uint8_t* cursor, const uint8_t* end, CSTAReadReporter* reporter);
    // Traces area 2's data as a hex dump (nothing when empty).
    void PrivateDataDump() const;
    // Files the message under a new invoke id: image offset 8, the invoke id and its hash index.
    void SetInvokeID(int32_t invokeId);

    virtual void Trace(const char* label, int dump, int, int, int detail) { Print(label, dump, detail); }
    virtual void Print(const char* label, int dump, int detail);

    int32_t GetInvokeID() const { return m_InvokeID; }
    int32_t GetClientInvokeID() const { return m_ClientInvokeID; }
    int32_t GetInvokeIDHashIndex() const { return m_InvokeIDHashIndex; }
    CSTAImage& Image() { return m_Image; }
    const CSTAImage& Image() const { return m_Image; }
    uint8_t* Area1() { return m_Image.Area1(); }
    const uint8_t* Area1() const { return m_Image.Area1(); }
    uint8_t* Area2() { return m_Image.Area2(); }
    const uint8_t* Area2() const { return m_Image.Area2(); }

  protected:
    CSTAImage m_Image{};
    std::unique_ptr<uint8_t[]> m_FrameRecord;
    size_t m_FrameRecordSize = 0;
    int32_t m_InvokeID = 0;
    int32_t m_ClientInvokeID = 0;
    int32_t m_InvokeIDHashIndex = 0;
};
