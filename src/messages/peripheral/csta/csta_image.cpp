/*
 * Turns CSTA images into records for the QTF channel and records back into images. Both readers
 * check the bytes in front of the record and then share one inner reader, which validates all
 * three lengths before it writes to the image. Framing goes the other way: the event class fixes
 * how much of the fixed part travels, and the areas add only their used bytes. A message object
 * keeps its own image, a copy of the invoke ids beside it and a record built on demand, which
 * stays as built until the object is reset.
 */
#include "messages/peripheral/csta/csta_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/lnq/lnq.h"

namespace {

// The constant false lets a reader report and fail in one return statement.
bool Refuse(CSTAReadReporter* reporter, uint32_t code, const char* reason) {
    ReportCSTARefusal(reporter, code, reason);
    return false;
}

// The stored length comes from the area itself, so it is capped here before it sizes a copy;
// without the cap a larger value would read past the area's data.
size_t UsedLength(const uint8_t* area, size_t dataMax) {
    return std::min<size_t>(PrivateDataLength(area), dataMax);
}

// The used length of an area that receives `length` data bytes (at most the area's data), counted as an
// append counts it: rounded up to 4, never past the area's data.
void SetUsedLength(uint8_t* area, size_t length, size_t dataMax) {
    // For example, 6 data bytes give a used length of 8, while 990 would round to 992 and is held
    // at 990 in area 1.
    platform::StoreU16(area + kPrivateDataLengthOffset,
                       static_cast<uint16_t>(std::min(RoundPrivateData(length), dataMax)));
}

// Sets the used lengths of both areas and copies their data (their lengths checked), which follow each
// other at `data`; out of line, as most events carry none. Nothing behind them is written.
[[gnu::noinline]] void CopyAreaData(CSTAImage* image, const uint8_t* data, size_t area1Length,
                                    size_t area2Length) {
    SetUsedLength(image->Area1(), area1Length, kPrivateArea1DataMax);
    SetUsedLength(image->Area2(), area2Length, kPrivateArea2DataMax);
    // Area 2's data starts directly behind the exact area 1 length of the record, not behind its
    // rounded length.
    if (area1Length > 0) std::memmove(PrivateDataAt(image->Area1(), 0), data, area1Length);
    if (area2Length > 0) std::memmove(PrivateDataAt(image->Area2(), 0), data + area1Length, area2Length);
}

// The record reader for a record whose header lies within [cursor, end), kept in this file so that the event
// body's reader takes it in whole.
[[gnu::always_inline]] inline bool ReadHeldRecord(const uint8_t* cursor, const uint8_t* end, CSTAImage* image,
                                                  CSTAReadReporter* reporter) {
    // The lengths are read as signed, so a top bit set on the wire shows up as negative and is
    // refused before any conversion to size_t.
    const int32_t fixedLength = static_cast<int32_t>(platform::LoadU32(cursor));
    const int32_t area1Length = static_cast<int32_t>(platform::LoadU32(cursor + 4));
    const int32_t area2Length = static_cast<int32_t>(platform::LoadU32(cursor + 8));
    if (fixedLength < 0 || static_cast<size_t>(fixedLength) > kCSTARecordFixedMax)
        return Refuse(reporter, kCSTAReadFixedLength, "CSTA record fixed-part length outside the image");
    if (area1Length < 0 || static_cast<size_t>(area1Length) > kPrivateArea1DataMax)
        return Refuse(reporter, kCSTAReadAreaLength, "CSTA record area-1 length beyond 990 bytes");
    if (area2Length < 0 || static_cast<size_t>(area2Length) > kPrivateArea2DataMax)
        return Refuse(reporter, kCSTAReadAreaLength, "CSTA record area-2 length beyond 2872 bytes");
    // Each length is bounded by now, so the sum is at most 18 + 1304 + 990 + 2872 = 5184 and
    // cannot wrap.
    const size_t total = kCSTARecordHeaderSize + static_cast<size_t>(fixedLength) +
                         static_cast<size_t>(area1Length) + static_cast<size_t>(area2Length);
    if (static_cast<size_t>(end - cursor) < total)
        return Refuse(reporter, kCSTAReadTruncated, "CSTA record longer than the bytes received");

    // First write to the image: every refusal lies above, so a refused record leaves the image as
    // it was.
    image->SetHeader(platform::LoadU16(cursor + 12), platform::LoadU16(cursor + 14),
                     platform::LoadU16(cursor + 16));
    const uint8_t* const fixed = cursor + kCSTARecordHeaderSize;
    // Neither length can be negative here, so the OR is zero only when both are zero.
    if ((area1Length | area2Length) != 0) {
        CopyAreaData(image, fixed + fixedLength, static_cast<size_t>(area1Length),
                     static_cast<size_t>(area2Length));
    } else {
        // The areas must still be emptied when the record has none, or the private data of an
        // earlier message would stay attached to this one.
        InitPrivateData(image->Area1());
        InitPrivateData(image->Area2());
    }
    // A library copy: inlined, a copy of this bounded length becomes a string instruction, whose stores
    // the first reads of the image (the event's header and body, at once) wait for.
    std::memmove(image->bytes + kCSTAImageInvokeID, fixed, static_cast<size_t>(fixedLength));
    // Image bytes behind the L copied ones keep their old content; a caller that reuses an image
    // has to clear them itself.
    return true;
}

bool RefuseShortRecord(CSTAReadReporter* reporter) {
    return Refuse(reporter, kCSTAReadShort, "CSTA record shorter than its 18-byte header");
}

}  // namespace

bool ReadCSTARecord(const uint8_t* cursor, const uint8_t* end, CSTAImage* image, CSTAReadReporter* reporter) {
    // The null and order tests come first, because the subtraction has a meaning only for a valid
    // range.
    if (cursor == nullptr || end < cursor || static_cast<size_t>(end - cursor) < kCSTARecordHeaderSize)
        return RefuseShortRecord(reporter);
    return ReadHeldRecord(cursor, end, image, reporter);
}

bool ReadCSTAEventBody(const uint8_t* cursor, const uint8_t* end, int32_t* peripheralId, CSTAImage* image,
                       CSTAReadReporter* reporter) {
    // The peripheral id is stored as soon as its 4 bytes are present, so a record refused later
    // still leaves *peripheralId changed; with fewer than 4 bytes it is not touched.
    if (cursor == nullptr || end < cursor || end - cursor < 4)
        return Refuse(reporter, kCSTAReadShort, "CSTA event body shorter than its peripheral id");
    *peripheralId = static_cast<int32_t>(platform::LoadU32(cursor));
    // The peripheral id and the record's header are checked as one length.
    if (static_cast<size_t>(end - cursor) < 4 + kCSTARecordHeaderSize) return RefuseShortRecord(reporter);
    return ReadHeldRecord(cursor + 4, end, image, reporter);
}

// FrameCSTAImage takes 0 as the sign for refusal, and copies L bytes from image offset 8
// otherwise. A length added here must therefore be nonzero and at most 1304, or the copy would run
// into area 1.
int32_t CSTAFrameLength(uint16_t eventClass) {
    switch (eventClass) {
        case kCSTAClassEvent:
            return kCSTAFrameLengthEvent;
        case kCSTAClassRouteAnswer:
            return kCSTAFrameLengthRouteAnswer;
        case kCSTAClassRequest:
            return kCSTAFrameLengthRequest;
        default:
            return 0;
    }
}

int32_t FrameCSTAImage(int32_t peripheralId, const CSTAImage& image, const uint8_t* area2, uint8_t* out,
                       size_t capacity) {
    const int32_t fixedLength = CSTAFrameLength(image.EventClass());
    if (fixedLength == 0) {
        LNQEventI1(kEventCSTAClassNotFramed, 0, 0, image.EventClass());
        return kCSTAFrameWrongClass;
    }
    // Area 1 is always the image's own, whereas area 2 is whatever the caller passes, so an
    // image's own area 2 is left out unless it is handed in.
    const size_t area1Length = UsedLength(image.Area1(), kPrivateArea1DataMax);
    const size_t area2Length = area2 != nullptr ? UsedLength(area2, kPrivateArea2DataMax) : 0;
    const size_t total =
        4 + kCSTARecordHeaderSize + static_cast<size_t>(fixedLength) + area1Length + area2Length;
    // The size is tested before the first store, so a refusal leaves `out` untouched. A request
    // with 752 and 2872 area bytes needs 4 + 18 + 364 + 3624 = 4010 bytes and fits a body of 4012.
    if (total > capacity) {
        LNQTraceMessage(
            "CSTA image eventClass=%d eventType=%d not framed: its record of %d bytes exceeds the "
            "message body of %d bytes",
            image.EventClass(), image.EventType(), static_cast<int>(total), static_cast<int>(capacity));
        return kCSTAFrameTooLarge;
    }
    uint8_t* p = out;
    platform::StoreU32(p, static_cast<uint32_t>(peripheralId));
    platform::StoreU32(p + 4, static_cast<uint32_t>(fixedLength));
    platform::StoreU32(p + 8, static_cast<uint32_t>(area1Length));
    platform::StoreU32(p + 12, static_cast<uint32_t>(area2Length));
    // Peripheral id, class and type lie in the image in record order and are copied as one block;
    // the two pad bytes at image offset 6 are skipped.
    std::memcpy(p + 16, image.bytes, 6);
    p += 4 + kCSTARecordHeaderSize;
    std::memcpy(p, image.bytes + kCSTAImageInvokeID, static_cast<size_t>(fixedLength));
    p += fixedLength;
    if (area1Length > 0) std::memcpy(p, PrivateDataAt(image.Area1(), 0), area1Length);
    p += area1Length;
    if (area2Length > 0) std::memcpy(p, PrivateDataAt(area2, 0), area2Length);
    return static_cast<int32_t>(total);
}

TPCSTAMsg::TPCSTAMsg(int32_t invokeId, int32_t clientInvokeId) {
    // Clears only the three header words; the invoke ids go to the members through Reset, not into
    // the image.
    std::memset(m_Image.bytes, 0, 6);
    Reset(invokeId, clientInvokeId);
}

TPCSTAMsg::TPCSTAMsg(int32_t invokeId) {
    Reset(invokeId, 0);
}

// Works on the members, the record and the areas alone: the header, the invoke id words and the
// fixed part of the image keep their bytes. SetInvokeID is the method that writes the id into the
// image too.
void TPCSTAMsg::Reset(int32_t invokeId, int32_t clientInvokeId) {
    m_FrameRecord.reset();
    m_FrameRecordSize = 0;
    InitPrivateData(m_Image.Area1());
    InitPrivateData(m_Image.Area2());
    m_InvokeID = invokeId;
    m_ClientInvokeID = clientInvokeId;
    // The low five bits give an index from 0 to 31, also for negative ids: 37 gives 5 and -1 gives
    // 31.
    m_InvokeIDHashIndex = invokeId & 0x1f;
}

// A record already built keeps the earlier id, so set the id before the first GetFrameRecord.
void TPCSTAMsg::SetInvokeID(int32_t invokeId) {
    platform::StoreU32(m_Image.bytes + kCSTAImageInvokeID, static_cast<uint32_t>(invokeId));
    m_InvokeID = invokeId;
    m_InvokeIDHashIndex = invokeId & 0x1f;
}

// The buffer belongs to this object: the pointer handed out is valid until Reset, LoadFrameRecord
// or destruction.
void TPCSTAMsg::GetFrameRecord(const uint8_t** record, size_t* size) {
    if (!m_FrameRecord) {
        const size_t area1Length = UsedLength(Area1(), kPrivateArea1DataMax);
        const size_t area2Length = UsedLength(Area2(), kPrivateArea2DataMax);
        // L is the request length whatever the image's class is, and the record has no leading
        // peripheral id as a framed body has.
        m_FrameRecordSize = kCSTARecordHeaderSize + kCSTAFrameLengthRequest + area1Length + area2Length;
        m_FrameRecord = std::make_unique<uint8_t[]>(m_FrameRecordSize);
        uint8_t* p = m_FrameRecord.get();
        platform::StoreU32(p, kCSTAFrameLengthRequest);
        platform::StoreU32(p + 4, static_cast<uint32_t>(area1Length));
        platform::StoreU32(p + 8, static_cast<uint32_t>(area2Length));
        std::memcpy(p + 12, m_Image.bytes, 6);
        p += kCSTARecordHeaderSize;
        std::memcpy(p, m_Image.bytes + kCSTAImageInvokeID, kCSTAFrameLengthRequest);
        p += kCSTAFrameLengthRequest;
        std::memcpy(p, PrivateDataAt(Area1(), 0), area1Length);
        std::memcpy(p + area1Length, PrivateDataAt(Area2(), 0), area2Length);
    }
    *record = m_FrameRecord.get();
    *size = m_FrameRecordSize;
}

// After a refusal the object stays reset, with invoke id -1, hash index 31 and both areas empty.
bool TPCSTAMsg::LoadFrameRecord(const uint8_t* cursor, const uint8_t* end, CSTAReadReporter* reporter) {
    Reset(-1, 0);
    if (!ReadCSTARecord(cursor, end, &m_Image, reporter)) return false;
    // Only the invoke id is taken over; the client invoke id member stays 0, while the record's
    // value can be read from the image.
    m_InvokeID = m_Image.InvokeID();
    m_InvokeIDHashIndex = m_InvokeID & 0x1f;
    return true;
}

void TPCSTAMsg::Print(const char* label, int, int) {
    LNQTraceMessage("TPCSTAMsg: %s InvokeID=0x%x InvokeIDHashIndex=%d, ClientInvokeID=0x%x", label,
                    m_InvokeID, m_InvokeIDHashIndex, m_ClientInvokeID);
}

// Collects lines of 16 bytes and traces them in chunks of 192, so a long area is spread over
// several traces.
void TPCSTAMsg::PrivateDataDump() const {
    const size_t length = UsedLength(Area2(), kPrivateArea2DataMax);
    if (length == 0) return;
    const uint8_t* data = PrivateDataAt(Area2(), 0);
    constexpr size_t kLineBytes = 16;
    constexpr size_t kChunkBytes = 192;
    std::string lines;
    char piece[16];
    size_t chunkStart = 0;
    for (size_t lineStart = 0; lineStart < length; lineStart += kLineBytes) {
        const size_t count = std::min(kLineBytes, length - lineStart);
        std::snprintf(piece, sizeof piece, "     %.5x  ", static_cast<unsigned>(lineStart));
        lines += piece;
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(piece, sizeof piece, "%.2x ", data[lineStart + i]);
            lines += piece;
        }
        lines.append(kLineBytes - count, ' ');
        lines += "  |";
        for (size_t i = 0; i < count; ++i) {
            // The data is unsigned, so the value is 0 to 255, as isprint requires.
            const int c = data[lineStart + i];
            lines += static_cast<char>(std::isprint(c) ? c : '.');
        }
        lines.append(kLineBytes - count, ' ');
        lines += '|';
        const size_t next = lineStart + kLineBytes;
        if (next < length) lines += '\n';
        // Flushes at the end of the data or after 12 lines. With 200 bytes, the line at 176 makes
        // next 192 and traces (0, 191); the line at 192 holds 8 bytes and traces (192, 199).
        if (next >= length || next - chunkStart >= kChunkBytes) {
            LNQTraceMessage("     PrivateDataDump Length=%d (%d, %d)\n%s", static_cast<int>(length),
                            static_cast<int>(chunkStart), static_cast<int>(lineStart + count - 1),
                            lines.c_str());
            lines.clear();
            chunkStart = next;
        }
    }
}
