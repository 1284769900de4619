#include "routing/call_source/vru_component.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "routing/call_source/vru_component_tables.h"

IMPLEMENT_STD_CLASS(VRUComponent, StdObject)
IMPLEMENT_STD_CLASS(DialogID, StdObject)

namespace {

int32_t IDBucket(int32_t id) {
    return id == -1 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(id) % VRUComponent::kBuckets);
}
int32_t TextBucket(const std::string& text) {
    return text.empty() ? -1 : HashText37(text.c_str());
}

}  // namespace

int32_t HashText37(const char* text) {
    if (text == nullptr) return 0;
    uint32_t sum = 0;
    for (const char* c = text; *c != '\0'; ++c) sum += static_cast<uint8_t>(*c) & 0x1F;
    return static_cast<int32_t>(sum % 37);
}

VRUComponent::VRUComponent(PeripheralBase* peripheral, uint64_t creationTime)
    : m_Peripheral(peripheral), m_CreationTime(creationTime) {}

void VRUComponent::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_DN, FT_STD_STRING);
    STD_FIELD(m_ANI, FT_STD_STRING);
    STD_FIELD(m_OrigANI, FT_STD_STRING);
    STD_FIELD(m_Label, FT_STD_STRING);
    STD_FIELD(m_AgentSkillTargetID, FT_LONG);
    STD_FIELD(m_RouterCallID, FT_LONG);
    STD_FIELD(m_TRTargetID, FT_LONG);
    STD_FIELD(m_WLKCallID, FT_LONG);
    STD_FIELD(m_CreationTime, FT_TIME);
    STD_FIELD(m_Status, FT_ULONG);
    AddField(m_Bucket, FT_OPAQUE, static_cast<int32_t>(sizeof m_Bucket), "m_Bucket");
    STD_FIELD(m_ListLink, FT_OBJECT_LINK);
    STD_FIELD(m_DateOfCall, FT_LONG);
    STD_FIELD(m_SequenceNumber, FT_LONG);
    STD_FIELD(m_RoutingXrefID, FT_LONG);
    STD_FIELD(m_CorrelationID, FT_STD_STRING);
}

void VRUComponent::SetUpTables(QVOCtrlBlock& block) {
    const int32_t first = MemberOffsetOf(&VRUComponent::m_Links);
    for (int32_t table = 0; table < kTableCount; ++table) {
        BucketTable& bucketTable = block.GetVRUComponentTable(table);
        if (bucketTable.GetCount() == 0)
            bucketTable.SetLinkOffset(first + table * static_cast<int32_t>(sizeof(ObjectLink)));
    }
    block.GetVRUComponentList().linkOffset = MemberOffsetOf(&VRUComponent::m_ListLink);
}

void VRUComponent::Rekey(QVOCtrlBlock* block, int32_t table, int32_t bucket) {
    const bool refile = block != nullptr && (m_Status & kFiled) != 0;
    if (refile) RemoveVRUComponent(*block, this);
    m_Bucket[table] = bucket;
    if (refile) HashInVRUComponent(*block, this, 0);
}

void VRUComponent::SetDN(QVOCtrlBlock* block, const std::string& dn) {
    m_DN = dn;
    Rekey(block, kCalledParty, TextBucket(dn));
}
void VRUComponent::SetANI(QVOCtrlBlock* block, const std::string& ani) {
    m_ANI = ani;
    Rekey(block, kCallingParty, TextBucket(ani));
}
void VRUComponent::SetOrigANI(QVOCtrlBlock* block, const std::string& origANI) {
    m_OrigANI = origANI;
    Rekey(block, kOrigCallingParty, TextBucket(origANI));
}
void VRUComponent::SetLabel(QVOCtrlBlock* block, const std::string& label) {
    m_Label = label;
    Rekey(block, kLabel, TextBucket(label));
}
void VRUComponent::SetAgentSkillTargetID(QVOCtrlBlock* block, int32_t id) {
    m_AgentSkillTargetID = id;
    Rekey(block, kAgent, IDBucket(id));
}
void VRUComponent::SetRouterCallID(QVOCtrlBlock* block, int32_t id) {
    m_RouterCallID = id;
    Rekey(block, kRouterCall, IDBucket(id));
}
void VRUComponent::SetTRTargetID(QVOCtrlBlock* block, int32_t id) {
    m_TRTargetID = id;
    Rekey(block, kTranslationRoute, IDBucket(id));
}
void VRUComponent::SetWLKCallID(QVOCtrlBlock* block, int32_t id) {
    m_WLKCallID = id;
    Rekey(block, kWLKCall, IDBucket(id));
}

void DialogID::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_DialogID, FT_LONG);
    STD_FIELD(m_ReplacedDialogID, FT_LONG);
    STD_FIELD(m_CreationTime, FT_TIME);
}
