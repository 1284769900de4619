// PeripheralMonitor: one device of a peripheral that its QTF monitors, as the central controller's
// peripheral monitor table configures it (ID, monitor type, extension, parameter string), and the decoded
// row of that table. The peripheral files its monitors in one 37-bucket table by ID; a monitor is
// state-transferred and files itself again. Main thread only.
//
// Row of table 15 (little-endian): @0 int32 monitor ID, @4 int32 monitor type, @8 u16 peripheral ID,
// 2 bytes, then the floating strings extension and parameter string. A row that runs past its section is
// refused through the row reporter.
#pragma once

#include <cstdint>
#include <string>

#include "config/decoders/config_rows.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;

namespace config_rows {

inline constexpr uint16_t kTablePeripheralMonitor = 15;

class PeripheralMonitorConfigRecord {
  public:
    static constexpr uint16_t kTable = kTablePeripheralMonitor;
    static constexpr uint32_t kFixedLength = 12;
    static bool Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                     PeripheralMonitorConfigRecord& out, RowReporter& reporter);

    int32_t GetOperation() const { return m_Operation; }
    int32_t GetPeripheralMonitorID() const { return m_PeripheralMonitorID; }
    int32_t GetPeripheralMonitorType() const { return m_PeripheralMonitorType; }
    int32_t GetPeripheralID() const { return m_PeripheralID; }
    const std::string& GetExtension() const { return m_Extension; }
    const std::string& GetParamString() const { return m_ParamString; }

    int32_t m_Operation = -1;
    int32_t m_PeripheralMonitorID = -1;
    int32_t m_PeripheralMonitorType = -1;
    int32_t m_PeripheralID = -1;
    std::string m_Extension;
    std::string m_ParamString;
};

}  // namespace config_rows

class PeripheralMonitor : public StdObject {
    DECLARE_STD_CLASS(PeripheralMonitor)
  public:
    static constexpr int32_t kBuckets = 37;

    PeripheralMonitor() = default;
    PeripheralMonitor(const config_rows::PeripheralMonitorConfigRecord& record, PeripheralBase* peripheral);
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Without peripheral: traced, not filed. Else the bucket again and filed in the peripheral's table.
    void TransferComplete(int16_t version) override;

    // Copies the row; a row of another ID leaves the monitor unchanged (traced, category 8) → false.
    bool SetConfiguration(const config_rows::PeripheralMonitorConfigRecord& record);

    int32_t GetPeripheralMonitorID() const { return m_PeripheralMonitorID; }
    int32_t GetPeripheralMonitorType() const { return m_PeripheralMonitorType; }
    const std::string& GetExtension() const { return m_Extension; }
    const std::string& GetParamString() const { return m_ParamString; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    int32_t GetBucket() const { return m_Bucket; }
    // 1 "RCG", 2 "VVDN", 3 "ACD_DN", 4 "MERIDIAN_POSITION", 5 "STATION", 6 "ROUTING_DEVICE",
    // 7 "VIRTUAL_ROUTING_DEVICE", any other "Unknown".
    static const char* TypeName(int32_t type);

    using StdObject::Dump;
    // "   %8d      %-22s(%8d)   %-16s  %s\n": ID, type name, type, extension, parameter string.
    void Dump(std::string& text) const;
    static void DumpHeader(std::string& text);

    ObjectLink m_Link;  // the monitor table; not described

  private:
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_PeripheralMonitorID = -1;
    int32_t m_PeripheralMonitorType = -1;
    std::string m_Extension;
    std::string m_ParamString;
    int32_t m_Bucket = -1;  // ID mod 37; not described
};
