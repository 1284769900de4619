// One configuration row being read: the fixed part at its offsets, then the floating strings and lists in
// order, every read past the fixed part checked against the end of the section; a refusal goes to the
// row reporter with its reason. Used by every row decoder of the configuration tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "platform/byte_order.h"

namespace config_rows {

class RowCursor {
  public:
    RowCursor(uint16_t table, const uint8_t* start, const uint8_t* end, uint32_t fixedLength,
              RowReporter& reporter)
        : m_Table(table), m_Start(start), m_End(end), m_Reporter(reporter) {
        m_Fits = start != nullptr && end != nullptr && start <= end &&
                 static_cast<size_t>(end - start) >= fixedLength;
        if (m_Fits) {
            m_Next = start + fixedLength;
        } else {
            reporter.RowRefused(table, "row shorter than its fixed part");
        }
    }
    bool Fits() const { return m_Fits; }

    int32_t I32(uint32_t offset) const { return static_cast<int32_t>(platform::LoadU32(m_Start + offset)); }
    int32_t I16(uint32_t offset) const { return static_cast<int16_t>(platform::LoadU16(m_Start + offset)); }
    int32_t U16(uint32_t offset) const { return platform::LoadU16(m_Start + offset); }
    int32_t U8(uint32_t offset) const { return m_Start[offset]; }

    // The next floating string; false (reported) when it runs past the section or lacks its NUL.
    bool Text(std::string& out) {
        uint32_t size = 0;
        if (const char* reason = ReadFloatingString(m_Next, m_End, &out, &size)) return Refuse(reason);
        m_Next += size;
        return true;
    }
    // `count` 32-bit values at the current position; false (reported) when they run past the section.
    bool Words(uint32_t count, std::vector<int32_t>& out) {
        if (static_cast<size_t>(m_End - m_Next) / 4 < count)
            return Refuse("list past the end of the section");
        out.clear();
        out.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(static_cast<int32_t>(platform::LoadU32(m_Next + 4 * i)));
        m_Next += 4 * static_cast<size_t>(count);
        return true;
    }
    const uint8_t* Next() const { return m_Next; }

  private:
    bool Refuse(const char* reason) {
        m_Reporter.RowRefused(m_Table, reason);
        return false;
    }

    uint16_t m_Table;
    const uint8_t* m_Start;
    const uint8_t* m_End;
    const uint8_t* m_Next = nullptr;
    RowReporter& m_Reporter;
    bool m_Fits = false;
};

}  // namespace config_rows
