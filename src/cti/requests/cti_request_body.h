// Reading the bodies of the CTI server's requests and writing their answers. Every body begins with the
// int32 CTI number; integers are little-endian, 32-bit unless a field says u16; a floating string is
// {u16 length L, L characters, NUL, zeros up to (L + 6) & ~3 bytes in all}.
// The reader takes a cursor and an end: it never reads past the bytes received, and once a field does not
// fit every later field reads as empty and Ok() stays false, so a handler checks once, after its reads.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTICtrlBlock;

namespace cti_requests {

// The longest text kept of a floating string of a request.
inline constexpr size_t kTextMax = 255;

class BodyReader {
  public:
    BodyReader(const uint8_t* body, size_t length)
        : m_At(body), m_End(body != nullptr ? body + length : body) {}
    int32_t I32();
    int32_t U16();
    void Skip(size_t bytes);
    // The next `bytes` bytes as they are (none, and not Ok, when they do not fit).
    const uint8_t* Bytes(size_t bytes);
    // A floating string, cut to `limit` characters (and at its first NUL).
    std::string Text(size_t limit = kTextMax);
    // The floating string of the client's unique instance id: its text where the program's requests carry
    // one, else read past and empty (so the answers send it empty).
    std::string InstanceID();
    bool Ok() const { return m_Ok; }
    // Bytes still unread.
    size_t Left() const { return m_Ok ? static_cast<size_t>(m_End - m_At) : 0; }

  private:
    bool Take(size_t bytes);
    const uint8_t* m_At;
    const uint8_t* m_End;
    bool m_Ok = true;
};

// Whether the CTI server's requests carry the client's unique instance id (the default, qvo-tvl); qvo-tdm's
// carry none (InstallTdmCtiForms).
void SetUniqueInstanceIDCarried(bool carried);
bool UniqueInstanceIDCarried();

// An answer body under construction: the answering block's CTI number first.
class AnswerWriter {
  public:
    explicit AnswerWriter(int32_t ctiNumber) { I32(ctiNumber); }
    void I32(int32_t value);
    void U16(int32_t value);
    // A floating string of the text cut to `limit` characters.
    void Text(const std::string& text, size_t limit = kTextMax);
    // A fixed part of `size` bytes of `fill`; its fields are then set with Put32 and Put16.
    size_t Fixed(size_t size, uint8_t fill);
    void Put32(size_t at, int32_t value);
    void Put16(size_t at, int32_t value);
    size_t Size() const { return m_Bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

  private:
    std::vector<uint8_t> m_Bytes;
};

// The size of a floating string of `text` cut to `limit`.
size_t TextSize(const std::string& text, size_t limit = kTextMax);

// Sends an answer to one block (not to a block whose XRB handle is 255).
void SendTo(CTICtrlBlock& block, uint8_t type, const AnswerWriter& answer);
// The blocks that are present, in block order.
std::vector<CTICtrlBlock*> PresentBlocks();

}  // namespace cti_requests
