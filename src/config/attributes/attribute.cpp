/*
 * Describes the transferred fields of an attribute and files attributes by ID in the control
 * block's table. A transferred object gets there through TransferComplete, which calls
 * HashInAttribute if a control block exists. Filing needs the link offset that the listener from
 * InstallTableSetUp sets, so that listener has to run on the table first.
 */
#include "config/attributes/attribute.h"

#include "config/config_tables.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"

IMPLEMENT_STD_CLASS(Attribute, StdObject)

void Attribute::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_AttributeID, FT_LONG);
    STD_FIELD(m_AttributeDataType, FT_LONG);
    STD_FIELD(m_EnterpriseName, FT_STD_STRING);
    STD_FIELD(m_Description, FT_STD_STRING);
    STD_FIELD(m_DepartmentID, FT_LONG);
    (void)withStatics;
}

void Attribute::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The link is not among the fields described above, so it is cleared before the table can use
    // it.
    m_Link.Reset();
    if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
        attributes::HashInAttribute(*block, this);
}

namespace attributes {

void InstallTableSetUp() {
    // The static initializer runs once, so repeated calls add a single listener.
    static const bool installed = [] {
        TableSetUpListeners().Add([](QVOCtrlBlock& block) {
            block.GetAttributeTable().SetLinkOffset(MemberOffsetOf(&Attribute::m_Link));
        });
        return true;
    }();
    (void)installed;
}

Attribute* FindAttribute(QVOCtrlBlock& block, int32_t attributeID) {
    // The predicate accepts whatever it is given, leaving the ID to decide the match.
    return static_cast<Attribute*>(
        block.GetAttributeTable().Find(attributeID, [](StdObjectBase*) { return true; }));
}

bool HashInAttribute(QVOCtrlBlock& block, Attribute* attribute) {
    if (!config_tables::AgentAttributeTablesEnabled()) {
        LNQTraceMessage(
            "HashInAttribute - attribute %d not filed: agent attributes are not used in this build",
            attribute->m_AttributeID);
        return false;
    }
    BucketTable& table = block.GetAttributeTable();
    if (table.GetLinkOffset() != MemberOffsetOf(&Attribute::m_Link)) {
        LNQTraceMessage("HashInAttribute - the attribute table is not set up; attribute %d not filed",
                        attribute->m_AttributeID);
        return false;
    }
    // The first attribute filed under an ID stays; a second is left out, and TransferComplete
    // ignores the false result.
    if (FindAttribute(block, attribute->m_AttributeID) != nullptr) {
        LNQTraceMessage("HashInAttribute - attribute %d is filed already", attribute->m_AttributeID);
        return false;
    }
    table.Add(attribute->m_AttributeID, attribute);
    return true;
}

}  // namespace attributes
