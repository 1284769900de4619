// ServiceArray: a service spread over several peripherals, as the central controller's service array
// table defines it: its skill target ID and, in row order, the member services with the peripheral each
// belongs to (found through the control block's skill targets). Filed in the control block's service
// array table (37 buckets by ID), owned by the control block, state-transferred; after a transfer it files
// itself again. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "config/rows/central_rows.h"
#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;
class QVOCtrlBlock;

class ServiceArrayMember : public StdObject {
    DECLARE_STD_CLASS(ServiceArrayMember)
  public:
    ServiceArrayMember() = default;
    ServiceArrayMember(int32_t skillTargetID, PeripheralBase* peripheral)
        : m_SkillTargetID(skillTargetID), m_Peripheral(peripheral) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t m_SkillTargetID = -1;  // the member service's skill target ID
    PeripheralBase* m_Peripheral = nullptr;
};

class ServiceArray : public StdObject {
    DECLARE_STD_CLASS(ServiceArray)
  public:
    ServiceArray() = default;
    // From a row: the ID, the bucket, then SetConfiguration.
    ServiceArray(const config_rows::ServiceArrayConfigRecord& record, QVOCtrlBlock& block);
    ~ServiceArray() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // A row of another ID is traced and changes nothing. Otherwise every member goes and the row's
    // members come in row order; a member whose skill target has no peripheral is skipped (traced with
    // trace mask 0x1).
    void SetConfiguration(const config_rows::ServiceArrayConfigRecord& record, QVOCtrlBlock& block);
    // A peripheral that leaves the configuration: its members go, as a member without a peripheral never
    // comes in. Returns the number removed.
    int32_t RemoveMembersOf(const PeripheralBase* peripheral);
    // The members' peripherals in member order.
    std::vector<PeripheralBase*> GetMemberPeripherals() const;
    // The skill target ID of the first member on the peripheral, or -1.
    int32_t GetMemberSkillTargetID(const PeripheralBase* peripheral) const;
    int32_t GetSkillTargetID() const { return m_SkillTargetID; }
    int32_t GetNumServiceMembers() const { return m_NumServiceMembers; }
    ServiceArrayMember* GetMember(int32_t index) const {
        return static_cast<ServiceArrayMember*>(m_ServiceMembers.GetAt(index));
    }

    int32_t m_SkillTargetID = -1;
    int32_t m_NumServiceMembers = 0;
    StdObjectArray m_ServiceMembers;
    int32_t m_Bucket = -1;  // not transferred: recomputed
    ObjectLink m_Link;

  private:
    void DestroyMembers();
};
