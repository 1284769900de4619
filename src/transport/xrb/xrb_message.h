// The bytes on an XRB connection: FWZ packets of class 2 whose subtype says what they are, the 16-byte XRB
// header of every data message, the message classes, and the record-stream framing of the state-transfer
// connection. Pure codecs, shared by the client library and the simulated XRB node of the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Packet header (4 bytes, little-endian): 0 body length (16-bit), 2 packet class (always 2 on XRB
// connections), 3 subtype.
inline constexpr size_t kXrbPacketHeaderSize = 4;
inline constexpr uint8_t kXrbPacketClass = 2;

enum XrbSubtype : uint8_t {
    kXrbData = 1,               // XRB header + body
    kXrbRegister = 2,           // client → XRB: handle, 3 bytes unused
    kXrbRegisterResponse = 3,   // XRB → client: 32-bit status
    kXrbStart = 4,              // client → XRB: no body
    kXrbStop = 5,               // client → XRB: 32-bit stop type
    kXrbReconnect = 6,          // client → XRB: handle, 3 bytes unused
    kXrbReconnectResponse = 7,  // XRB → client: 32-bit status
    kXrbStateRequest = 12,      // client → XRB, state connection: 8 bytes (below)
    kXrbStateAccepted = 13,     // XRB → client, body not read
    kXrbStateData = 14,         // both: 1 to 4028 bytes of the record stream
    kXrbStateEnd = 15,          // both: end of the record stream
    kXrbStateReceived = 16,     // receiver → XRB → sender
    kXrbStopAck = 22,           // XRB → client, body not read
};

// XRB header (16 bytes, little-endian), at the start of a data packet's body:
//   0 version (0)   1 header length (16)   2 body length (16-bit, at most 4012)   4 source handle
//   5 destination handle   6 flags   7 priority   8 vtime (signed 32-bit, -1 none)   12 sequence (16-bit,
//   0xFFFF in checkpoints)   14 message class   15 message type
inline constexpr size_t kXrbHeaderSize = 16;
inline constexpr size_t kXrbMessageHeaderRoom = kXrbPacketHeaderSize + kXrbHeaderSize;  // 20
inline constexpr uint32_t kXrbMaxBody = 4012;
inline constexpr uint32_t kXrbMaxDataPacket = kXrbMessageHeaderRoom + kXrbMaxBody;  // 4032
static_assert(kXrbMaxDataPacket == 4032, "a whole data packet is at most 4032 bytes");

inline constexpr uint8_t kXrbNoHandle = 255;
inline constexpr uint8_t kXrbSynchronisedInput = 1;  // destination of checkpoints and input messages
inline constexpr uint16_t kXrbCheckpointSequence = 0xFFFF;
inline constexpr uint8_t kXrbOutputPriority = 255;

// Flag bits of the header.
inline constexpr uint8_t kXrbFlagSynchronised = 0x1;
inline constexpr uint8_t kXrbFlagSideA = 0x2;
inline constexpr uint8_t kXrbFlagCheckpoint = 0x4;

// Message classes the client library itself handles or makes.
inline constexpr uint8_t kXrbClassService = 0;
inline constexpr uint8_t kXrbClassConnection = 1;
// Class 0 types the library reads.
inline constexpr uint8_t XRB_MSG_IN_SERVICE = 0;
inline constexpr uint8_t XRB_MSG_OUT_OF_SERVICE = 1;
inline constexpr uint8_t XRB_MSG_CLOCK_TICK = 2;
inline constexpr uint8_t XRB_MSG_CLIENT_STATUS_REQ = 9;       // body: the client's handle, 3 bytes 0
inline constexpr uint8_t XRB_MSG_OTHER_SIDE_STATUS_REQ = 12;  // no body
// Class 1 types.
inline constexpr uint8_t kXrbConnected = 3;
inline constexpr uint8_t kXrbDisconnected = 4;
// Clock tick body (12 bytes): 0 XRB time (64-bit, 100 ns since 1601-01-01 UTC), 8 zone delta in minutes.
inline constexpr size_t kXrbClockTickSize = 12;

struct XrbHeader {
    uint8_t version = 0;
    uint8_t headerLength = kXrbHeaderSize;
    uint16_t bodyLength = 0;
    uint8_t source = 0;
    uint8_t destination = 0;
    uint8_t flags = 0;
    uint8_t priority = 0;
    int32_t vtime = -1;
    uint16_t sequence = 0;
    uint8_t messageClass = 0;
    uint8_t messageType = 0;
};

void EncodeXrbPacketHeader(uint16_t bodyLength, uint8_t subtype, uint8_t* out);
void EncodeXrbHeader(const XrbHeader& header, uint8_t* out);
XrbHeader DecodeXrbHeader(const uint8_t* in);

// Reports why received bytes were refused.
class XrbReporter {
  public:
    virtual ~XrbReporter() = default;
    virtual void Refused(const char* reason) = 0;
};

// A whole received packet, packet header included, in [cursor, end).
struct XrbPacketView {
    uint8_t subtype = 0;
    uint16_t bodyLength = 0;
    const uint8_t* body = nullptr;
};
// Reads the packet header and checks that its body length matches the bytes received and its class is 2.
bool ReadXrbPacket(const uint8_t* cursor, const uint8_t* end, XrbPacketView* out, XrbReporter* reporter);
// Checks a data packet's XRB header against its packet: version-independent header length of 16, a body
// length that with the header fills the packet exactly, and at most 4012 body bytes.
bool ReadXrbDataMessage(const XrbPacketView& packet, XrbHeader* header, XrbReporter* reporter);

// Builds a whole packet of a subtype with a 32-bit body (status, stop type) or the handle form.
void EncodeXrbStatusPacket(uint8_t subtype, uint32_t value, uint8_t out[8]);
void EncodeXrbHandlePacket(uint8_t subtype, uint8_t handle, uint8_t out[8]);

// State-transfer request (8-byte body): 0 client handle, 1 request mode, 2 two unused bytes, 4 32-bit value
// (the sender's transfer tag or the receiver's vtime).
inline constexpr size_t kXrbStateRequestSize = 8;
enum XrbStateMode : uint8_t {
    kXrbSendState = 1,
    kXrbReceiveState = 2,
    kXrbSendStateAlt = 3,
    kXrbReceiveStateAlt = 4
};
void EncodeXrbStateRequest(uint8_t handle, uint8_t mode, int32_t value, uint8_t out[12]);

// The record stream of a state transfer: each record as a 32-bit length and its bytes, cut into frames of at
// most 4028 bytes. A length word is never split: when fewer than 4 bytes are free, the frame goes as it is.
inline constexpr uint32_t kXrbStateFrameCapacity = 4028;

class XrbFrameWriter {
  public:
    // frame: the frame's bytes and used length; false stops the writer.
    using Sink = std::function<bool(const uint8_t* frame, uint32_t length)>;
    explicit XrbFrameWriter(Sink sink);
    // Appends one record; false when the sink failed.
    bool PutRecord(const uint8_t* record, uint32_t length);
    // Sends the last frame (with at least one byte) → false when the sink failed.
    bool Flush();

  private:
    bool Emit();
    Sink sink_;
    uint8_t frame_[kXrbStateFrameCapacity];
    uint32_t used_ = 0;
};

// Reassembles records from received frames. Each call takes one frame; records completed in it go to the
// record callback. A frame that is empty or longer than 4028 bytes, or a stream that ends inside a record,
// is refused.
class XrbRecordAssembler {
  public:
    using RecordSink = std::function<bool(const uint8_t* record, uint32_t length)>;
    // maxRecord: a record length above it is refused before anything is allocated.
    XrbRecordAssembler(RecordSink sink, uint32_t maxRecord, XrbReporter* reporter);
    bool PutFrame(const uint8_t* frame, uint32_t length);
    // The end of the stream: true when no record is left half-received.
    bool End();
    uint32_t RecordCount() const { return records_; }

  private:
    RecordSink sink_;
    uint32_t maxRecord_;
    XrbReporter* reporter_;
    uint8_t lengthBytes_[4] = {};
    uint32_t lengthHave_ = 0;
    bool inRecord_ = false;
    uint32_t recordLength_ = 0;
    std::vector<uint8_t> record_;
    uint32_t recordHave_ = 0;
    uint32_t records_ = 0;
    bool failed_ = false;
};
