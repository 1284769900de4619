/*
 * Implements the part of a peripheral that needs no peripheral model: its transferable fields and
 * its links to other peripherals. The rest of the class is left to the deriving class.
 */
#include "controller/peripheral_base/peripheral_base.h"

// The class has pure virtual methods, so no object of it can be created on its own.
IMPLEMENT_STD_CLASS_NO_FACTORY(PeripheralBase, StdObject)

PeripheralBase::PeripheralBase(int32_t peripheralID, const char* name, int32_t clientType)
    : m_PeripheralID(peripheralID), m_Name(name != nullptr ? name : ""), m_ClientType(clientType) {}

void PeripheralBase::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // At version 0 or below only the StdObject fields are registered.
    if (version <= 0) return;
    STD_FIELD(m_PeripheralID, FT_LONG);
    STD_FIELD(m_Name, FT_STD_STRING);
    STD_FIELD(m_ClientType, FT_LONG);
    AddField(&m_IVRPeripherals, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_IVRPeripherals)),
             "m_IVRPeripherals");
    AddField(&m_AgentPeripherals, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_AgentPeripherals)),
             "m_AgentPeripherals");
    STD_FIELD(m_AgentDeskSettingsID, FT_LONG);
    STD_FIELD(m_MultilineAgentControl, FT_BOOL);
    STD_FIELD(m_RCServiceRoutingClientID, FT_LONG);
    (void)withStatics;
}

namespace {

// Goes backwards so that removals do not disturb the indexes still ahead, and takes out duplicates
// too.
void RemoveFrom(StdObjectArray& array, StdObjectBase* element) {
    for (int32_t i = array.GetSize() - 1; i >= 0; --i) {
        if (array.GetAt(i) == element) array.RemoveAt(i);
    }
}

}  // namespace

// Clears one direction only; the IVR peripheral keeps its link back.
void PeripheralBase::RemoveIVRPeripheral(PeripheralBase* ivr) {
    RemoveFrom(m_IVRPeripherals, ivr);
}

void PeripheralBase::RemoveAgentPeripheral(PeripheralBase* agent) {
    RemoveFrom(m_AgentPeripherals, agent);
}

void PeripheralBase::RemoveAllIVRPeripherals(int32_t /*flag*/) {
    for (int32_t i = 0; i < m_IVRPeripherals.GetSize(); ++i) {
        static_cast<PeripheralBase*>(m_IVRPeripherals.GetAt(i))->RemoveAgentPeripheral(this);
    }
    // Comes after the loop, which needs the pointers to undo the links back.
    m_IVRPeripherals.RemoveAll();
}
