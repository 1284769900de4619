// QVOOutput: the builder of every message QVO sends (its own synchronised input, the central controller, a
// QTF, the CTI server, the debug output). It owns one 4012-byte message body at a time: the producer
// reserves a header, then records; a 16- or 32-bit record count inside the header is kept up to date, and a
// record that does not fit sends the full message and continues in a new one that repeats the header with
// the count restarted. Flush hands the body to XRB or to the pipe paths. One builder belongs to one thread.
//
// Body layout: classes 128 and above start with the 8-byte sub-header {own VKT id, destination system id,
// sub-header type, 0, u32 0}, leaving 4004 bytes for header and records; other classes have 4012 bytes.
// Every byte handed out is zeroed first, so nothing uninitialised reaches a peer, a pipe or a capture.
#pragma once

#include <cstddef>
#include <cstdint>

// Who a message goes to.
enum DestinationKind : int32_t {
    kDestinationOwnInput = 0,
    kDestinationCentralController = 1,
    kDestinationQTF = 2,
    kDestinationCTI = 3,
    kDestinationDebug = 4,
};

// The 16-byte frame header written in front of a body for the pipe paths and capture (the XRB header
// layout): u8 version 0, u8 header length 16, u16 body length, u8 source, u8 destination, u8 flags,
// u8 priority, i32 vtime, u16 sequence, u8 class, u8 type.
namespace frame_header {
inline constexpr size_t kVersion = 0;
inline constexpr size_t kHeaderLength = 1;
inline constexpr size_t kBodyLength = 2;
inline constexpr size_t kSource = 4;
inline constexpr size_t kDestination = 5;
inline constexpr size_t kFlags = 6;
inline constexpr size_t kPriority = 7;
inline constexpr size_t kVTime = 8;
inline constexpr size_t kSequence = 12;
inline constexpr size_t kClass = 14;
inline constexpr size_t kType = 15;
inline constexpr size_t kSize = 16;
inline constexpr uint8_t kFlagSideA = 0x2;
}  // namespace frame_header

// Writes a frame header with the given body length, source, flags, class and type; every other field 0.
void WriteFrameHeader(uint8_t* out, uint16_t bodyLength, uint8_t source, uint8_t flags, uint8_t messageClass,
                      uint8_t messageType);

// Output buffers: with XRB input an XRB message buffer, else a 4028-byte heap block whose body starts 16
// bytes in. Either way the 16 bytes in front of the body may hold a frame header. The body is zeroed.
uint8_t* AllocOutputBuffer();
void FreeOutputBuffer(uint8_t* body);

class QVOOutput {
  public:
    static constexpr int32_t kBodySize = 4012;
    static constexpr int32_t kSubHeaderSize = 8;
    static constexpr int32_t kHeapBlockSize = 4028;
    static constexpr uint8_t kNoHandle = 255;

    // Destination handle and system id 255, sub-header type 1; starts a message.
    QVOOutput(int32_t destinationKind, uint8_t messageClass, uint8_t messageType);
    QVOOutput(int32_t destinationKind, uint8_t destinationHandle, uint8_t destinationSystemID,
              uint8_t messageClass, uint8_t messageType, uint8_t subHeaderType);
    // Frees a buffer still held without sending it.
    ~QVOOutput();
    QVOOutput(const QVOOutput&) = delete;
    QVOOutput& operator=(const QVOOutput&) = delete;

    // Takes a new body (a body still held is traced and dropped).
    void NewMessage();
    uint8_t* NewMessageWithHeader(int32_t headerSize);
    // The header area at the body start (after the sub-header); records follow it. Null when there is no
    // body or the header cannot fit (traced).
    uint8_t* ReserveHeader(int32_t headerSize);
    // Where a record of recordSize bytes goes; continues into a new message first when recordSize plus
    // furtherSize do not fit. A record that cannot fit even in an empty message is refused: traced, null.
    uint8_t* ReserveSpace(int32_t recordSize, int32_t furtherSize);
    uint8_t* ReserveRecord(int32_t recordSize) { return ReserveSpace(recordSize, 0); }
    // A 16-bit (32-bit) little-endian record count inside the reserved header: set to 0, and every later
    // reservation adds one. At most one count per message.
    void SetCountLocation(uint8_t* location);
    void SetLongCountLocation(uint8_t* location);
    // Sends the pending (full) message when there is one, else the current one.
    void Flush();
    // For producers that wrote the body directly: body size = length (+8 with a sub-header), then Flush.
    void FlushLength(int32_t bodyLength);
    void SetSubHeader(uint8_t destinationHandle, uint8_t destinationSystemID);
    int32_t GetBytesLeft() const { return m_BytesLeft; }

    // The current body (sub-header included) and its used size; for producers and tests.
    uint8_t* GetBuffer() const { return m_Buffer; }
    uint16_t GetBodySize() const { return m_BodySize; }
    int32_t GetHeaderSize() const { return m_HeaderSize; }

  private:
    void SetCount(uint8_t* location, int32_t width);
    void Send(uint8_t* body, uint16_t bodySize);
    void SendToXRB(uint8_t* body, uint16_t bodySize);
    uint8_t FrameFlags() const;

    uint8_t* m_Buffer = nullptr;
    uint16_t m_BodySize = 0;
    uint8_t* m_PendingBuffer = nullptr;
    uint16_t m_PendingBodySize = 0;
    int32_t m_HeaderSize = -1;
    uint8_t* m_TwoByteCount = nullptr;
    uint8_t* m_LongCount = nullptr;
    int32_t m_CountOffset = -1;
    uint8_t* m_NextByte = nullptr;
    int32_t m_BytesLeft = 0;
    int32_t m_DestinationKind;
    uint8_t m_DestinationHandle;
    uint8_t m_DestinationSystemID;
    uint8_t m_MessageClass;
    uint8_t m_MessageType;
    uint8_t m_SubHeaderType;
    uint8_t* m_BodyStart = nullptr;
    uint8_t* m_SubHeader = nullptr;
};

// Copies text into a field of n bytes: at most n - 1 characters, the rest (at least one byte) zero; a
// null text gives a field of zeros.
void CopyPaddedString(char* field, size_t n, const char* text);
