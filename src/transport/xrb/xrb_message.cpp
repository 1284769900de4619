/*
 * Builds and checks the bytes of XRB packets, and carries state records of varying length over a
 * stream of bounded frames. On receipt, ReadXrbPacket checks the outer packet and fills a view,
 * from which ReadXrbDataMessage checks and decodes the inner header. XrbFrameWriter packs
 * length-prefixed records into frames, and XrbRecordAssembler rebuilds them wherever the frames
 * were cut. Both keep state between calls, so the sender must call Flush after its last record and
 * the receiver End after its last frame.
 */
#include "transport/xrb/xrb_message.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;

// bodyLength counts everything after these 4 bytes: a data message with a 10-byte body passes 26,
// as its 16-byte XRB header counts too.
void EncodeXrbPacketHeader(uint16_t bodyLength, uint8_t subtype, uint8_t* out) {
    StoreU16(out + 0, bodyLength);
    out[2] = kXrbPacketClass;
    out[3] = subtype;
}

void EncodeXrbHeader(const XrbHeader& header, uint8_t* out) {
    out[0] = header.version;
    out[1] = header.headerLength;
    StoreU16(out + 2, header.bodyLength);
    out[4] = header.source;
    out[5] = header.destination;
    out[6] = header.flags;
    out[7] = header.priority;
    StoreU32(out + 8, static_cast<uint32_t>(header.vtime));
    StoreU16(out + 12, header.sequence);
    out[14] = header.messageClass;
    out[15] = header.messageType;
}

// Reads 16 bytes unchecked, so the caller must know they are there. The offsets must stay in step
// with EncodeXrbHeader.
XrbHeader DecodeXrbHeader(const uint8_t* in) {
    XrbHeader header;
    header.version = in[0];
    header.headerLength = in[1];
    header.bodyLength = LoadU16(in + 2);
    header.source = in[4];
    header.destination = in[5];
    header.flags = in[6];
    header.priority = in[7];
    header.vtime = static_cast<int32_t>(LoadU32(in + 8));
    header.sequence = LoadU16(in + 12);
    header.messageClass = in[14];
    header.messageType = in[15];
    return header;
}

// On success the body points into the caller's bytes, which must outlive the view; on refusal
// `out` is left untouched.
bool ReadXrbPacket(const uint8_t* cursor, const uint8_t* end, XrbPacketView* out, XrbReporter* reporter) {
    if (cursor == nullptr || end < cursor || static_cast<size_t>(end - cursor) < kXrbPacketHeaderSize) {
        reporter->Refused("packet shorter than its 4-byte header");
        return false;
    }
    const uint16_t length = LoadU16(cursor);
    // The match is exact, so trailing bytes are refused as well: 30 bytes received need a length
    // of 26.
    if (static_cast<size_t>(end - cursor) - kXrbPacketHeaderSize != length) {
        reporter->Refused("packet body length does not match the bytes received");
        return false;
    }
    if (cursor[2] != kXrbPacketClass) {
        reporter->Refused("packet class is not 2");
        return false;
    }
    out->subtype = cursor[3];
    out->bodyLength = length;
    out->body = cursor + kXrbPacketHeaderSize;
    return true;
}

bool ReadXrbDataMessage(const XrbPacketView& packet, XrbHeader* header, XrbReporter* reporter) {
    if (packet.bodyLength < kXrbHeaderSize) {
        reporter->Refused("data packet shorter than the 16-byte XRB header");
        return false;
    }
    // Decoded into a local so that the caller's header changes only once every check has passed.
    XrbHeader decoded = DecodeXrbHeader(packet.body);
    if (decoded.headerLength != kXrbHeaderSize) {
        reporter->Refused("XRB header length is not 16");
        return false;
    }
    if (decoded.bodyLength > kXrbMaxBody) {
        reporter->Refused("message body longer than 4012 bytes");
        return false;
    }
    if (kXrbHeaderSize + decoded.bodyLength != packet.bodyLength) {
        reporter->Refused("XRB body length does not match the packet");
        return false;
    }
    *header = decoded;
    return true;
}

void EncodeXrbStatusPacket(uint8_t subtype, uint32_t value, uint8_t out[8]) {
    EncodeXrbPacketHeader(4, subtype, out);
    StoreU32(out + 4, value);
}

void EncodeXrbHandlePacket(uint8_t subtype, uint8_t handle, uint8_t out[8]) {
    EncodeXrbPacketHeader(4, subtype, out);
    out[4] = handle;
    out[5] = out[6] = out[7] = 0;
}

void EncodeXrbStateRequest(uint8_t handle, uint8_t mode, int32_t value, uint8_t out[12]) {
    EncodeXrbPacketHeader(kXrbStateRequestSize, kXrbStateRequest, out);
    out[4] = handle;
    out[5] = mode;
    out[6] = out[7] = 0;
    StoreU32(out + 8, static_cast<uint32_t>(value));
}

XrbFrameWriter::XrbFrameWriter(Sink sink) : sink_(std::move(sink)) {}

bool XrbFrameWriter::Emit() {
    const uint32_t used = used_;
    // Reset before the sink runs, so a frame whose sink fails is not offered again.
    used_ = 0;
    return sink_(frame_, used);
}

bool XrbFrameWriter::PutRecord(const uint8_t* record, uint32_t length) {
    // The writer never splits a length prefix: with 4026 bytes used, the frame goes out 2 bytes
    // short.
    if (kXrbStateFrameCapacity - used_ < 4 && !Emit()) return false;
    StoreU32(frame_ + used_, length);
    used_ += 4;
    uint32_t done = 0;
    while (done < length) {
        // A full frame leaves only when more bytes wait. In an empty frame, a 5000-byte record
        // puts 4 + 4024 bytes in the first and 976 in the next.
        if (used_ == kXrbStateFrameCapacity && !Emit()) return false;
        const uint32_t part = std::min(length - done, kXrbStateFrameCapacity - used_);
        std::memcpy(frame_ + used_, record + done, part);
        used_ += part;
        done += part;
    }
    return true;
}

bool XrbFrameWriter::Flush() {
    // An empty frame is not sent, since PutFrame refuses length 0.
    return used_ == 0 || Emit();
}

XrbRecordAssembler::XrbRecordAssembler(RecordSink sink, uint32_t maxRecord, XrbReporter* reporter)
    : sink_(std::move(sink)), maxRecord_(maxRecord), reporter_(reporter) {}

bool XrbRecordAssembler::PutFrame(const uint8_t* frame, uint32_t length) {
    // A failure is final: later frames and End fail too, without a second report.
    if (failed_) return false;
    if (length == 0 || length > kXrbStateFrameCapacity) {
        failed_ = true;
        reporter_->Refused("state frame of 0 or more than 4028 bytes");
        return false;
    }
    uint32_t at = 0;
    while (at < length) {
        if (!inRecord_) {
            // The prefix may arrive in pieces: with 3 bytes at the end of one frame, lengthHave_
            // stays 3 and the next frame supplies the last.
            const uint32_t part = std::min(4 - lengthHave_, length - at);
            std::memcpy(lengthBytes_ + lengthHave_, frame + at, part);
            lengthHave_ += part;
            at += part;
            if (lengthHave_ < 4) break;
            lengthHave_ = 0;
            recordLength_ = LoadU32(lengthBytes_);
            // Checked before the resize, so a received length cannot force an allocation above
            // maxRecord_.
            if (recordLength_ > maxRecord_) {
                failed_ = true;
                reporter_->Refused("state record longer than the receiver accepts");
                return false;
            }
            record_.resize(recordLength_);
            recordHave_ = 0;
            inRecord_ = true;
        }
        const uint32_t part = std::min(recordLength_ - recordHave_, length - at);
        // An empty record copies nothing and completes in this same pass, even when its prefix
        // ends the frame.
        if (part > 0) std::memcpy(record_.data() + recordHave_, frame + at, part);
        recordHave_ += part;
        at += part;
        if (recordHave_ == recordLength_) {
            inRecord_ = false;
            ++records_;
            // The next record reuses record_, so the sink must copy whatever it keeps.
            if (!sink_(record_.data(), recordLength_)) {
                failed_ = true;
                return false;
            }
        }
    }
    return true;
}

bool XrbRecordAssembler::End() {
    if (failed_) return false;
    // A partial prefix counts as a cut record too; a stream without any frames ends well.
    if (inRecord_ || lengthHave_ != 0) {
        failed_ = true;
        reporter_->Refused("state stream ended inside a record");
        return false;
    }
    return true;
}
