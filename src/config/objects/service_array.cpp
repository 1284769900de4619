/*
 * Builds a service array's member list from configuration rows and answers lookups from it.
 * SetConfiguration resolves each skill target ID through the control block, so a member's skill
 * target has to be filed before the row arrives or the member is left out. The array owns its
 * member objects but merely points at the peripherals, so RemoveMembersOf has to run before a
 * peripheral goes away.
 */
#include "config/objects/service_array.h"

#include "config/kq_config_tables.h"
#include "config/objects/control_objects.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"

IMPLEMENT_STD_CLASS(ServiceArrayMember, StdObject)
IMPLEMENT_STD_CLASS(ServiceArray, StdObject)

void ServiceArrayMember::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    (void)withStatics;
}

ServiceArray::ServiceArray(const config_rows::ServiceArrayConfigRecord& record, QVOCtrlBlock& block)
    : m_SkillTargetID(record.GetSkillTargetID()),
      m_Bucket(BucketTable::BucketOf(record.GetSkillTargetID(), QVOCtrlBlock::kDefaultTableSize)) {
    // The initializer took the ID from this same record, so the mismatch check in SetConfiguration
    // cannot refuse it.
    SetConfiguration(record, block);
}

ServiceArray::~ServiceArray() {
    DestroyMembers();
}

void ServiceArray::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_NumServiceMembers, FT_LONG);
    // m_Bucket and m_Link are not among the fields; TransferComplete sets both again on the
    // receiving side.
    AddField(&m_ServiceMembers, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_ServiceMembers)),
             "m_ServiceMembers");
    (void)withStatics;
}

void ServiceArray::DestroyMembers() {
    for (int32_t i = 0; i < m_ServiceMembers.GetSize(); ++i) DestroyObject(m_ServiceMembers.GetAt(i));
    // The loop leaves pointers to destroyed members behind, so the array is emptied and the count
    // reset before anyone can read them.
    m_ServiceMembers.RemoveAll();
    m_NumServiceMembers = 0;
}

void ServiceArray::SetConfiguration(const config_rows::ServiceArrayConfigRecord& record,
                                    QVOCtrlBlock& block) {
    if (record.GetSkillTargetID() != m_SkillTargetID) {
        LNQTraceMessage("ServiceArray::SetConfiguration - serviceArray %d mismatch %d!", m_SkillTargetID,
                        record.GetSkillTargetID());
        return;
    }
    // The list is rebuilt, not merged: a ServiceArrayMember pointer taken before this call must
    // not be used after it.
    DestroyMembers();
    KQConfigTables tables(block);
    for (int32_t skillTargetID : record.GetMembers()) {
        PeripheralBase* peripheral = tables.FindPeripheralBySkillTargetID(skillTargetID);
        if (peripheral == nullptr) {
            if (LNQGetTraceMask() & 0x1) {
                LNQTraceMessage(
                    "ServiceArray::SetConfiguration - No peripheral for Service Array %d member %d.",
                    m_SkillTargetID, skillTargetID);
            }
            continue;
        }
        auto* member = new ServiceArrayMember(skillTargetID, peripheral);
        member->Register();
        m_ServiceMembers.Add(member);
        // Counts resolved members, not IDs in the row: three IDs of which one has no peripheral
        // give 2. An ID named twice gives two members.
        ++m_NumServiceMembers;
    }
}

int32_t ServiceArray::RemoveMembersOf(const PeripheralBase* peripheral) {
    int32_t removed = 0;
    // The index advances only past a member that stays, because RemoveAt moves the next one into
    // slot i. With peripherals A, B, B, C and B leaving, i stays at 1 for both removals.
    for (int32_t i = 0; i < m_ServiceMembers.GetSize();) {
        ServiceArrayMember* member = GetMember(i);
        if (member->m_Peripheral != peripheral) {
            ++i;
            continue;
        }
        m_ServiceMembers.RemoveAt(i);
        DestroyObject(member);
        --m_NumServiceMembers;
        ++removed;
    }
    return removed;
}

// A peripheral with two member services appears twice; the list is not made unique.
std::vector<PeripheralBase*> ServiceArray::GetMemberPeripherals() const {
    std::vector<PeripheralBase*> peripherals;
    for (int32_t i = 0; i < m_ServiceMembers.GetSize(); ++i)
        peripherals.push_back(GetMember(i)->m_Peripheral);
    return peripherals;
}

int32_t ServiceArray::GetMemberSkillTargetID(const PeripheralBase* peripheral) const {
    for (int32_t i = 0; i < m_ServiceMembers.GetSize(); ++i) {
        if (GetMember(i)->m_Peripheral == peripheral) return GetMember(i)->m_SkillTargetID;
    }
    return -1;
}

void ServiceArray::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Link.Reset();
    m_Bucket = BucketTable::BucketOf(m_SkillTargetID, QVOCtrlBlock::kDefaultTableSize);
    // Without a control block the array stays unfiled here.
    if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
        config_objects::FileServiceArray(*block, this);
}
