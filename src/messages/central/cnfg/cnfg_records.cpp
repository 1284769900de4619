/*
 * Lays out a table record as its fixed bytes followed by its texts in index order, using the same
 * floating string form that the messages use for ErrorText.
 */
#include "messages/central/cnfg/cnfg_records.h"

#include <cstring>

#include "platform/byte_order.h"

namespace cnfg {

// Clearing the whole size first supplies the NUL and padding: "abc" takes 8 bytes, 3 0 a b c 0 0
// 0.
uint32_t WriteFloatingString(uint8_t* to, const std::string* text) {
    const size_t length = text != nullptr ? text->size() : 0;
    const uint32_t size = FloatingStringSize(length);
    std::memset(to, 0, size);
    platform::StoreU16(to, static_cast<uint16_t>(length));
    if (length != 0) std::memcpy(to + 2, text->data(), length);
    return size;
}

// Must match what Serialize writes, because AddRecord checks the room with it; an unset text still
// counts 4 bytes.
uint32_t CNFGBaseTABLE::GetRecordLength() const {
    uint32_t length = static_cast<uint32_t>(m_Fixed.size());
    for (const auto& text : m_Texts) length += FloatingStringSize(text ? text->size() : 0);
    return length;
}

void CNFGBaseTABLE::Serialize(uint8_t* dest) const {
    if (!m_Fixed.empty()) std::memcpy(dest, m_Fixed.data(), m_Fixed.size());
    uint8_t* at = dest + m_Fixed.size();
    for (const auto& text : m_Texts) at += WriteFloatingString(at, text ? &*text : nullptr);
}

bool CNFGBaseTABLE::SetText(size_t index, const char* text) {
    if (index >= m_Texts.size()) return false;
    // Null and empty both become unset, so Text returns null for either.
    if (text == nullptr || text[0] == 0) {
        m_Texts[index].reset();
    } else {
        // A floating string's length is 16 bits: a longer text is cut there.
        m_Texts[index].emplace(text, strnlen(text, 0xFFFF));
    }
    return true;
}

const std::string* CNFGBaseTABLE::Text(size_t index) const {
    return index < m_Texts.size() && m_Texts[index] ? &*m_Texts[index] : nullptr;
}

}  // namespace cnfg
