// CallType: the service level settings of one call type, as the central controller's call type table
// defines them; the CTI clients hear every row. Filed in the control block's call type table (37 buckets
// by ID), owned by the control block, state-transferred; after a transfer it files itself again. Main
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "config/rows/central_rows.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class CallType : public StdObject {
    DECLARE_STD_CLASS(CallType)
  public:
    CallType() = default;
    explicit CallType(const config_rows::CallTypeConfigRecord& record);
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // Takes the threshold, the type and the peripheral name of the row.
    void SetConfiguration(const config_rows::CallTypeConfigRecord& record);
    int32_t GetCallTypeID() const { return m_CallTypeID; }
    int32_t GetServiceLevelThreshold() const { return m_ServiceLevelThreshold; }
    int32_t GetServiceLevelType() const { return m_ServiceLevelType; }
    const std::string& GetPeripheralName() const { return m_PeripheralName; }
    // The admin dump: one line per call type under the header.
    void DumpLine(std::string& text) const;
    static void DumpHeader(std::string& text);

    int32_t m_CallTypeID = -1;
    int32_t m_ServiceLevelThreshold = 0;
    int32_t m_ServiceLevelType = -1;
    int32_t m_Bucket = -1;  // not transferred: recomputed
    std::string m_PeripheralName;
    ObjectLink m_Link;
};
