// Auto-configuration records: the rows of one table that a QTF proposes to the central controller in an
// UPDATE_CONFIG_IND. QVO relays those bodies as bytes; the classes let a sender fill a message with
// CNFGMSGUpdateConfigInd::AddRecord. The meaning of the fixed fields and texts belongs to the QTF and the
// central controller.
//
// Serialised form (little-endian): the fixed part byte for byte, then each text in its order as a floating
// string: uint16 length, the characters, a NUL, zero padding; it occupies (length + 6) rounded down to a
// multiple of 4 bytes, an unset text 4 bytes (length 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cnfg {

// Bytes a floating string of `length` characters occupies.
constexpr uint32_t FloatingStringSize(size_t length) {
    return static_cast<uint32_t>((length + 6) & ~size_t{3});
}
// Writes a floating string at `to` (FloatingStringSize(text length) bytes); null or empty writes length 0.
uint32_t WriteFloatingString(uint8_t* to, const std::string* text);

class CNFGBaseTABLE {
  public:
    virtual ~CNFGBaseTABLE() = default;
    // Bytes the record occupies when serialised.
    virtual uint32_t GetRecordLength() const;
    // Writes the serialised form at dest (GetRecordLength() bytes; the caller checks the room).
    virtual void Serialize(uint8_t* dest) const;

    // The fixed part, zero when made.
    std::span<uint8_t> Fixed() { return m_Fixed; }
    std::span<const uint8_t> Fixed() const { return m_Fixed; }
    size_t TextCount() const { return m_Texts.size(); }
    // Stores a copy of text as text `index`, or leaves it unset for null or empty. False for an index out of
    // range.
    bool SetText(size_t index, const char* text);
    // The stored text, or null when unset.
    const std::string* Text(size_t index) const;

  protected:
    CNFGBaseTABLE(size_t fixedBytes, size_t texts) : m_Fixed(fixedBytes, 0), m_Texts(texts) {}

  private:
    std::vector<uint8_t> m_Fixed;
    std::vector<std::optional<std::string>> m_Texts;
};

// X(class, fixed bytes, texts)
#define CNFG_RECORD_LIST(X)               \
    X(AutoConfigAgent, 12, 10)            \
    X(AutoConfigPeripheralMonitor, 12, 2) \
    X(AutoConfigPeripheralTarget, 16, 2)  \
    X(AutoConfigRoute, 16, 2)             \
    X(AutoConfigService, 24, 5)           \
    X(AutoConfigServiceMember, 12, 0)     \
    X(AutoConfigSkillGroup, 32, 6)        \
    X(AutoConfigSkillGroupMember, 8, 0)

#define CNFG_RECORD_CLASS(name, fixed, texts)          \
    class name : public CNFGBaseTABLE {                \
      public:                                          \
        static constexpr size_t kFixedBytes = fixed;   \
        static constexpr size_t kTexts = texts;        \
        name() : CNFGBaseTABLE(kFixedBytes, kTexts) {} \
    };
CNFG_RECORD_LIST(CNFG_RECORD_CLASS)
#undef CNFG_RECORD_CLASS

}  // namespace cnfg
