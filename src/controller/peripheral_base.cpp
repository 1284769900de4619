#include "controller/peripheral_base.h"

IMPLEMENT_STD_CLASS(PeripheralBase, StdObject)

PeripheralBase::PeripheralBase(int32_t peripheralID, const char* name, int32_t clientType)
    : m_PeripheralID(peripheralID), m_Name(name != nullptr ? name : ""), m_ClientType(clientType) {}

void PeripheralBase::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_PeripheralID, FT_LONG);
    STD_FIELD(m_Name, FT_STD_STRING);
    STD_FIELD(m_ClientType, FT_LONG);
    AddField(&m_IVRPeripherals, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_IVRPeripherals)),
             "m_IVRPeripherals");
    AddField(&m_AgentPeripherals, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_AgentPeripherals)),
             "m_AgentPeripherals");
    (void)withStatics;
}

bool PeripheralBase::SetQTFCtrlBlock(void* block) {
    m_QTFCtrlBlock = block;
    return block != nullptr;
}
