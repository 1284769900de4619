#include "model/agent/agent.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "model/agent/mrd_list_entry.h"

IMPLEMENT_STD_CLASS(Agent, StdObject)

Agent::Agent(PeripheralBase* peripheral, int32_t skillTargetID, const std::string& peripheralNumber)
    : m_SkillTargetID(skillTargetID), m_PeripheralNumber(peripheralNumber), m_Peripheral(peripheral) {}

Agent::~Agent() {
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) DestroyObject(m_MRDList.GetAt(i));
}

void Agent::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_NumReferenced, FT_LONG);
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_PeripheralNumber, FT_STD_STRING);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_Traced, FT_BOOL);
    AddField(&m_MRDList, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_MRDList)), "m_MRDList");
    (void)withStatics;
}

MRDListEntry* Agent::FindMRDListEntry(int32_t mrdID) const {
    for (int32_t i = 0; i < m_MRDList.GetSize(); ++i) {
        MRDListEntry* entry = m_MRDList.GetAt(i);
        if (entry != nullptr && entry->GetMRDomainID() == mrdID) return entry;
    }
    return nullptr;
}

MRDListEntry* Agent::GetOrAddMRDListEntry(int32_t mrdID) {
    if (MRDListEntry* entry = FindMRDListEntry(mrdID)) return entry;
    auto* entry = new MRDListEntry(mrdID, m_SkillTargetID);
    entry->Register();
    m_MRDList.Add(entry);
    return entry;
}

MRDListEntry* Agent::GetMRDListEntry(int32_t index) const {
    return m_MRDList.GetAt(index);
}
