// Rows of the KQ-wide configuration tables that the control block applies itself: routes (3), peripheral
// targets (7), peripherals (10), precision queues (37), machine details (43) and the raw rows of the
// physical controller (14), congestion control (40) and the KQ globals (44).
//
// A section's rows lie back to back, each starting on a 4-byte boundary, little-endian. A floating string
// is a 16-bit length L, L characters, a NUL and zero padding: it occupies (L + 6) & ~3 bytes counted from
// its length word; its value is the characters up to the first NUL among the L; a string without the
// NUL after its L characters refuses its row. Every reader takes the
// row's cursor and the end of the section; a row whose fixed part or strings run past the end is refused
// (false) and the cursor is left where it was. Fields a row does not carry keep -1 (numbers) or "" (texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/peripheral_base/peripheral_config_record.h"

namespace config_rows_kq {

// Checked reads inside one row [row, end).
class RowView {
  public:
    RowView(const uint8_t* row, const uint8_t* end) : m_Row(row), m_End(end) {}
    // Whether the row holds at least `bytes` bytes.
    bool Has(size_t bytes) const { return static_cast<size_t>(m_End - m_Row) >= bytes; }
    int32_t I32(size_t offset) const;
    int16_t I16(size_t offset) const;
    uint16_t U16(size_t offset) const;
    uint8_t U8(size_t offset) const { return m_Row[offset]; }
    // Reads the floating string whose length word is at *offset into *text and moves *offset past its
    // padding (config_rows::ReadFloatingString, the one rule of every row reader); false (nothing changed)
    // when the string runs past the end or lacks its NUL.
    bool FloatingString(size_t* offset, std::string* text) const;

  private:
    const uint8_t* m_Row;
    const uint8_t* m_End;
};

// Bytes a floating string of L characters occupies.
constexpr size_t FloatingStringSize(size_t length) {
    return (length + 6) & ~static_cast<size_t>(3);
}

// Table 3, 20 bytes.
struct RouteConfigRecord {
    static constexpr size_t kRouteID = 0;
    static constexpr size_t kServiceSkillTargetID = 4;
    static constexpr size_t kLastHHUpdateTime = 8;
    static constexpr size_t kSkillTargetID = 12;
    static constexpr size_t kSkillTargetType = 16;
    static constexpr size_t kSize = 20;

    int32_t Operation = -1;
    int32_t RouteID = -1;
    int32_t ServiceSkillTargetID = -1;
    int32_t LastHHUpdateTime = -1;
    int32_t SkillTargetID = -1;    // the peripheral skill target of the route's target
    int32_t SkillTargetType = -1;  // 1 skill group, 2 service, 3 agent, 5 service array

    static bool Read(int32_t operation, const uint8_t** cursor, const uint8_t* end, RouteConfigRecord* out);
};

// Table 7, 16 bytes and the DNIS.
struct PeripheralTargetConfigRecord {
    static constexpr size_t kPeripheralTargetID = 0;
    static constexpr size_t kRouteID = 4;
    static constexpr size_t kDelayBeforeQueue = 8;
    static constexpr size_t kNetworkTrunkGroupID = 12;
    static constexpr size_t kDNIS = 16;

    int32_t Operation = -1;
    int32_t PeripheralTargetID = -1;
    int32_t RouteID = -1;
    int32_t DelayBeforeQueue = -1;
    int32_t NetworkTrunkGroupID = -1;
    std::string DNIS;

    static bool Read(int32_t operation, const uint8_t** cursor, const uint8_t* end,
                     PeripheralTargetConfigRecord* out);
};

// Table 10: the record lives with the peripheral (controller/peripheral_base/peripheral_config_record.h),
// which applies it; its reader is here.
bool ReadPeripheralConfigRecord(int32_t operation, const uint8_t** cursor, const uint8_t* end,
                                PeripheralConfigRecord* out);

// Table 37, 8 bytes and two strings.
struct PrecisionQueueConfigRecord {
    static constexpr size_t kPrecisionQueueID = 0;
    static constexpr size_t kNumSkillGroupMembers = 4;
    static constexpr size_t kEnterpriseName = 8;

    int32_t Operation = -1;
    int32_t PrecisionQueueID = -1;
    int32_t NumSkillGroupMembers = -1;
    std::string EnterpriseName;
    std::string Description;

    static bool Read(int32_t operation, const uint8_t** cursor, const uint8_t* end,
                     PrecisionQueueConfigRecord* out);
};

// Table 43, 20 bytes (eight 16-bit fields, 4 bytes not read) and three strings.
struct MachineDetailsConfigRecord {
    static constexpr size_t kSide = 0;
    static constexpr size_t kMachineHostID = 2;
    static constexpr size_t kMachineAddressID = 4;
    static constexpr size_t kQEXMachineServiceID = 6;
    static constexpr size_t kWUJMachineServiceID = 8;
    static constexpr size_t kQexPort = 10;
    static constexpr size_t kWujPort = 12;
    static constexpr size_t kAddressType = 14;
    static constexpr size_t kAddress = 20;

    int32_t Operation = -1;
    int32_t Side = -1;
    int32_t MachineHostID = -1;
    int32_t MachineAddressID = -1;
    int32_t QEXMachineServiceID = -1;
    int32_t WUJMachineServiceID = -1;
    int32_t QexPort = -1;
    int32_t WujPort = -1;
    int32_t AddressType = -1;
    std::string Address;
    std::string Hostname;
    std::string Pairing;

    static bool Read(int32_t operation, const uint8_t** cursor, const uint8_t* end,
                     MachineDetailsConfigRecord* out);
};

// Table 14, raw row of 12 bytes.
struct PhysicalControllerRow {
    static constexpr size_t kHeartBeatInterval = 0;
    static constexpr size_t kReportingInterval = 8;  // 16-bit signed, minutes
    static constexpr size_t kTimeSource = 10;        // 1 = ACD time
    static constexpr size_t kSSOEnabled = 11;
    static constexpr size_t kSize = 12;

    int32_t HeartBeatInterval = -1;
    int32_t ReportingInterval = -1;
    int32_t TimeSource = -1;
    int32_t SSOEnabled = -1;

    static bool Read(const uint8_t** cursor, const uint8_t* end, PhysicalControllerRow* out);
};

// Table 40, raw row: 8 bytes and the label.
struct CongestionControlRow {
    static constexpr size_t kTreatmentMode = 0;
    static constexpr size_t kDeploymentType = 4;
    static constexpr size_t kLabel = 8;

    int32_t TreatmentMode = -1;
    int32_t DeploymentType = -1;
    std::string Label;

    static bool Read(const uint8_t** cursor, const uint8_t* end, CongestionControlRow* out);
};

// Table 44, raw row: the global secure flag byte (the row takes 4 bytes).
struct KwvGlobalsRow {
    static constexpr size_t kSecureFlag = 0;
    static constexpr size_t kSize = 1;

    uint8_t SecureFlag = 0;

    static bool Read(const uint8_t** cursor, const uint8_t* end, KwvGlobalsRow* out);
};

// The number a DNIS or key text stands for: hexadecimal when the text holds an 'x' and that reading is not
// 0, else decimal; 32 bits, wrapping ("-5" and "0xFFFFFFFB" are the same number). An empty text is 0.
int32_t ParseHexOrDecimal(const std::string& text);

}  // namespace config_rows_kq
