// Agent: one agent of a peripheral, with its identity (skill target id, peripheral number), its peripheral
// and one MRDListEntry per media routing domain it works in (m_MRDList), each owning the agent's skill-group
// memberships of that MRD. Owned by its peripheral's agent tables; main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_array.h"
#include "foundation/object/report_base.h"
#include "foundation/object/std_object.h"

class MRDListEntry;
class PeripheralBase;

class Agent : public StdObject, public PerfObject, public ConfigReport {
    DECLARE_STD_CLASS(Agent)
  public:
    Agent() = default;
    Agent(PeripheralBase* peripheral, int32_t skillTargetID, const std::string& peripheralNumber);
    ~Agent() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t GetSkillTargetID() const { return m_SkillTargetID; }
    const std::string& GetPeripheralNumber() const { return m_PeripheralNumber; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    bool IsConfigured() const { return m_Configured != 0; }
    void SetConfigured(bool on) { m_Configured = on ? 1 : 0; }
    bool IsTraced() const { return m_Traced != 0; }
    void SetTraced(bool on) { m_Traced = on ? 1 : 0; }

    // The entry of an MRD, or none.
    MRDListEntry* FindMRDListEntry(int32_t mrdID) const;
    // The entry of an MRD, created (and registered) when missing.
    MRDListEntry* GetOrAddMRDListEntry(int32_t mrdID);
    int32_t GetNumMRDListEntries() const { return m_MRDList.GetSize(); }
    MRDListEntry* GetMRDListEntry(int32_t index) const;

  private:
    int32_t m_SkillTargetID = -1;
    std::string m_PeripheralNumber;
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_Traced = 0;
    StdArray<MRDListEntry> m_MRDList;
};
