// The byte cursor of the central controller's message formats: a position in a caller's buffer with the
// little-endian primitives that the WZU peripheral-data messages and the VXRT wire codec write and read.
// The cursor owns no bytes; the caller keeps the buffer alive while the cursor points into it.
//
// Every primitive checks the bounds. A write that does not fit writes nothing; a read that would pass the
// end reads nothing and yields zeros; both set the sticky overrun flag, which stays until the cursor is
// attached again. Callers that reserve their room first (the WZU writers) never see it; readers of received
// bytes test Overrun() (or each result) and drop what they could not read.
//
// Alignment counts from the start of the attached buffer: message bodies start on a 4-byte boundary, so
// that equals the alignment of the cursor's address.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Hears why received bytes could not be read (or a written text was cut); the text is the whole trace line.
class WZUReporter {
  public:
    virtual ~WZUReporter() = default;
    virtual void Refused(const char* text) = 0;
};

// Traces every refusal through LNQTraceMessage.
class WZUTraceReporter : public WZUReporter {
  public:
    void Refused(const char* text) override;
};
// One process-wide WZUTraceReporter.
WZUReporter& DefaultWZUReporter();

class WZUCursor {
  public:
    // Revision value that stands for none.
    static constexpr uint16_t kNoRevision = 0xFFFF;

    enum class Mode : uint8_t { kWrite, kRead };

    // Points the cursor at the start of a buffer to be written (length bytes) or of received bytes.
    void AttachForWriting(uint8_t* buffer, uint32_t length);
    void AttachForReading(const uint8_t* buffer, uint32_t length);
    // Forgets the buffer.
    void Detach();

    // Writes, little-endian; false (nothing written) when the bytes do not fit or the buffer is read-only.
    bool WriteByte(uint8_t value) {
        uint8_t* at = Claim(1);
        if (at == nullptr) return false;
        *at = value;
        return true;
    }
    bool WriteShort(uint16_t value) {
        uint8_t* at = Claim(2);
        if (at == nullptr) return false;
        StoreLE(at, value);
        return true;
    }
    bool WriteLong(uint32_t value) {
        uint8_t* at = Claim(4);
        if (at == nullptr) return false;
        StoreLE(at, value);
        return true;
    }
    bool WriteBytes(const void* bytes, uint32_t count) {
        uint8_t* at = Claim(count);
        if (at == nullptr) return false;
        if (count != 0) std::memcpy(at, bytes, count);
        return true;
    }
    // At most fieldSize - 1 characters of text (up to its first NUL), then one NUL.
    bool WriteText(const char* text, int fieldSize) {
        if (fieldSize <= 0) return true;
        const size_t length = text != nullptr ? strnlen(text, static_cast<size_t>(fieldSize - 1)) : 0;
        uint8_t* at = Claim(static_cast<uint32_t>(length) + 1);
        if (at == nullptr) return false;
        if (length != 0) std::memcpy(at, text, length);
        at[length] = 0;
        return true;
    }
    // WriteText, then Align(4).
    bool WriteTextAligned(const char* text, int fieldSize);
    // One NUL, then Align(n).
    bool WriteNulAndAlign(uint32_t n = 4);
    // Moves to the next multiple of n from the buffer start: zero bytes in write mode, skipped in read mode.
    bool Align(uint32_t n = 4) {
        if (n <= 1) return true;
        const uint32_t pad = (n - m_Cursor % n) % n;
        if (m_Mode == Mode::kRead) return Take(pad) != nullptr;
        uint8_t* at = Claim(pad);
        if (at == nullptr) return false;
        std::memset(at, 0, pad);
        return true;
    }

    // Reads, little-endian; false (value 0, cursor unchanged) when the bytes are not there.
    bool ReadByte(uint8_t* value) {
        const uint8_t* at = Take(1);
        *value = at != nullptr ? *at : 0;
        return at != nullptr;
    }
    bool ReadShort(uint16_t* value) {
        const uint8_t* at = Take(2);
        *value = at != nullptr ? LoadLE<uint16_t>(at) : 0;
        return at != nullptr;
    }
    bool ReadLong(uint32_t* value) {
        const uint8_t* at = Take(4);
        *value = at != nullptr ? LoadLE<uint32_t>(at) : 0;
        return at != nullptr;
    }
    bool ReadBytes(void* out, uint32_t count) {
        const uint8_t* at = Take(count);
        if (at == nullptr) return false;
        if (count != 0) std::memcpy(out, at, count);
        return true;
    }
    // Up to the first NUL, at most size - 1 characters copied and NUL-terminated in buffer; the cursor moves
    // past the characters taken and one byte more. Returns the characters taken, or -1 when size is 0 or
    // less or the bytes run past the end (buffer then holds an empty text).
    int ReadText(char* buffer, int size) {
        m_Mode = Mode::kRead;
        if (size <= 0) return -1;
        buffer[0] = 0;
        const uint32_t remaining = Remaining();
        const uint32_t limit =
            static_cast<uint32_t>(size - 1) < remaining ? static_cast<uint32_t>(size - 1) : remaining;
        const uint8_t* from = m_Start + m_Cursor;
        const void* nul = limit != 0 ? std::memchr(from, 0, limit) : nullptr;
        const uint32_t taken =
            nul != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - from) : limit;
        // The characters taken and the byte after them (the NUL, or the first character beyond the field).
        if (taken + 1 > remaining) {
            m_Overrun = true;
            return -1;
        }
        std::memcpy(buffer, from, taken);
        buffer[taken] = 0;
        m_Cursor += taken + 1;
        return static_cast<int>(taken);
    }
    // ReadText, then Align(4).
    int ReadTextAligned(char* buffer, int size);

    // Moves the cursor to offset (at most the length) and returns the previous offset; -1 (cursor unchanged,
    // overrun set) for an offset beyond the end.
    int32_t SetCursor(uint32_t offset);
    // Moves the cursor n bytes on and returns the previous offset. A write buffer without the room is a
    // caller's fault and ends the process; received bytes without them give -1 (cursor unchanged, overrun).
    int32_t PushBufPosition(uint32_t n);
    // Whether n more bytes lie between the cursor and the end.
    bool HasRoom(uint32_t n) const { return n <= Remaining(); }

    uint32_t Offset() const { return m_Cursor; }
    uint32_t Remaining() const { return m_Length - m_Cursor; }
    uint32_t Length() const { return m_Length; }
    const uint8_t* Start() const { return m_Start; }
    uint8_t* WritableStart() const { return m_WriteStart; }
    Mode LastMode() const { return m_Mode; }
    bool Overrun() const { return m_Overrun; }

    // Whether revision is minimum or later: major byte above minimum's, or equal with a minor byte not
    // smaller. False when either is kNoRevision.
    static bool IsRevisionAtLeast(uint16_t minimum, uint16_t revision);

  protected:
    // Little-endian stores and loads of 2 or 4 bytes: one move each on a little-endian host.
    template <typename T>
    static void StoreLE(uint8_t* at, T value) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &value, sizeof value);
        } else {
            for (size_t i = 0; i < sizeof value; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    template <typename T>
    static T LoadLE(const uint8_t* at) {
        T value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, at, sizeof value);
        } else {
            for (size_t i = 0; i < sizeof value; ++i)
                value |= static_cast<T>(static_cast<T>(at[i]) << (8 * i));
        }
        return value;
    }

    // Writable bytes at the cursor after a successful room check; moves the cursor on.
    uint8_t* Claim(uint32_t count) {
        m_Mode = Mode::kWrite;
        if (m_WriteStart == nullptr || count > m_Length - m_Cursor) {
            m_Overrun = true;
            return nullptr;
        }
        uint8_t* at = m_WriteStart + m_Cursor;
        m_Cursor += count;
        return at;
    }
    const uint8_t* Take(uint32_t count) {
        m_Mode = Mode::kRead;
        if (m_Start == nullptr || count > m_Length - m_Cursor) {
            m_Overrun = true;
            return nullptr;
        }
        const uint8_t* at = m_Start + m_Cursor;
        m_Cursor += count;
        return at;
    }
    void SetOverrun() { m_Overrun = true; }
    // For coders that tested HasRoom(n) first: the write position, then Advance(n) past what they stored.
    uint8_t* WritePosition() const { return m_WriteStart + m_Cursor; }
    void Advance(uint32_t n) {
        m_Mode = Mode::kWrite;
        m_Cursor += n;
    }
    // Moves the cursor to an offset at most the length, the mode unchanged (for coders whose mode is
    // already set and that keep the offset in a local while they store bytes).
    void SetOffset(uint32_t offset) { m_Cursor = offset; }
    // For readers that tested Remaining() first: moves past n bytes read in place.
    void AdvanceRead(uint32_t n) {
        m_Mode = Mode::kRead;
        m_Cursor += n;
    }

  private:
    const uint8_t* m_Start = nullptr;
    uint8_t* m_WriteStart = nullptr;  // null while reading
    uint32_t m_Length = 0;
    uint32_t m_Cursor = 0;
    Mode m_Mode = Mode::kWrite;
    bool m_Overrun = false;
};
