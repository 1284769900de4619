// PeripheralBase: what the control block knows of a peripheral of its peripheral table (ID, name,
// client type, the attached QTF control block and the links between an agent peripheral and its
// simplified VRU peripherals). The peripheral model derives its Peripheral from it and creates it
// through the installed PeripheralFactory. Owned by the control block's peripheral table.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"

class PeripheralBase : public StdObject {
    DECLARE_STD_CLASS(PeripheralBase)
  public:
    PeripheralBase() = default;
    PeripheralBase(int32_t peripheralID, const char* name, int32_t clientType);
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t GetPeripheralID() const { return m_PeripheralID; }
    const std::string& GetName() const { return m_Name; }
    int32_t GetClientType() const { return m_ClientType; }
    void* GetQTFCtrlBlock() const { return m_QTFCtrlBlock; }

    // Attaches the QTF control block; true when the peripheral took it.
    virtual bool SetQTFCtrlBlock(void* block);
    virtual void AddIVRPeripheral(PeripheralBase* ivr) { m_IVRPeripherals.Add(ivr); }
    virtual void AddAgentPeripheral(PeripheralBase* agent) { m_AgentPeripherals.Add(agent); }
    StdObjectArray& GetIVRPeripherals() { return m_IVRPeripherals; }
    StdObjectArray& GetAgentPeripherals() { return m_AgentPeripherals; }

  protected:
    int32_t m_PeripheralID = 0;
    std::string m_Name;
    int32_t m_ClientType = 0;
    void* m_QTFCtrlBlock = nullptr;  // not transferred: the QTF blocks re-attach themselves
    StdObjectArray m_IVRPeripherals;
    StdObjectArray m_AgentPeripherals;
};
