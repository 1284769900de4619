// TrunkGroupPerform: one trunk group of a peripheral as the central controller's trunk group table
// configures it (ID, number on the peripheral, configured trunk count, network trunk group, extension and
// configuration parameter), on the trunk-group object that its trunks move the counts of. The statistics
// subsystem adds the real-time and interval data on this object. The peripheral files it in two tables (by
// peripheral number and by ID, 37 buckets each); it is state-transferred and files itself again. Main
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "config/rows/central_rows.h"
#include "foundation/object/object_list.h"
#include "model/trunk/trunk_group_perform.h"

class PeripheralBase;

class TrunkGroupPerform : public TrunkGroupPerformBase {
    DECLARE_STD_CLASS(TrunkGroupPerform)
  public:
    static constexpr int32_t kBuckets = 37;

    TrunkGroupPerform() = default;
    // A group of a peripheral also gets its statistics half from the installed TrunkGroupStatisticsHooks.
    TrunkGroupPerform(const config_rows::TrunkGroupConfigRecord& record, PeripheralBase* peripheral);
    // Destroys the statistics half.
    ~TrunkGroupPerform() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Without peripheral: traced, not filed. Else filed again in the peripheral's two tables.
    void TransferComplete(int16_t version) override;

    // Copies the row's ID, number, network trunk group, trunk count and texts (no ID comparison); the
    // statistics half hears of it.
    void SetConfiguration(const config_rows::TrunkGroupConfigRecord& record);

    // Trunks and calls move the group's elements through its statistics half; without one the element is
    // only checked (TrunkGroupPerformBase).
    void AddToElement(int32_t element, int32_t delta) override;
    // The QTF's 124-byte record of the group and its reset, handed to the statistics half.
    void ApplyTrunkGroupRecord(const uint8_t* record);
    void ResetStatistics();
    void SetLastHHUpdateTime(uint32_t dateTime);
    // The statistics half (owned), none without an installed provider.
    StdObjectBase* GetStatistics() const { return m_Statistics; }

    // Membership of the network trunk group the row names (none for -1): the node's network trunk group
    // of that id lists the group among its members.
    void JoinNetworkTrunkGroup();
    void LeaveNetworkTrunkGroup();
    // The group no longer belongs to a network trunk group (it left it).
    void ForgetNetworkTrunkGroup() { m_NetworkTrunkGroupID = -1; }

    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    int32_t GetNetworkTrunkGroupID() const { return m_NetworkTrunkGroupID; }
    int32_t GetNumTrunksConfigured() const { return m_NumTrunksConfigured; }
    const std::string& GetExtension() const { return m_Extension; }
    const std::string& GetConfigParam() const { return m_ConfigParam; }
    // The IVR peripheral that owns the group (a CTI port group of a call-manager peripheral; -1: none).
    int32_t GetIVRPeripheralID() const { return m_IVRPeripheralID; }
    void SetIVRPeripheralID(int32_t id) { m_IVRPeripheralID = id; }

    ObjectLink m_NumberLink;  // trunk groups by peripheral number; not described
    ObjectLink m_IDLink;      // trunk groups by ID; not described

  private:
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_NetworkTrunkGroupID = -1;
    int32_t m_NumTrunksConfigured = 0;
    std::string m_Extension;
    std::string m_ConfigParam;
    int32_t m_IVRPeripheralID = -1;
    StdObjectBase* m_Statistics = nullptr;
};
