// Attribute: a KQ-wide definition of an agent attribute (id, data type, name, description, department),
// kept in the control block's attribute table (256 buckets by id). Rows of the central controller's
// attribute table are read and dropped, so the table holds only what a state transfer brings. A feature of
// qvo-tvl: the table takes attributes only while the agent attribute tables are enabled (the program entry
// enables them in qvo-tvl); qvo-tdm reports the attribute table as unknown and files none.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class QVOCtrlBlock;

class Attribute : public StdObject {
    DECLARE_STD_CLASS(Attribute)
  public:
    Attribute() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Files the received attribute into the receiving control block's table.
    void TransferComplete(int16_t version) override;

    int32_t m_AttributeID = -1;
    int32_t m_AttributeDataType = -1;
    std::string m_EnterpriseName;
    std::string m_Description;
    int32_t m_DepartmentID = -1;
    ObjectLink m_Link;
};

namespace attributes {

// Sets the attribute table's link offset whenever the control block sets up its tables (at start-up,
// before any control block is made).
void InstallTableSetUp();
// The attribute of the id, or none.
Attribute* FindAttribute(QVOCtrlBlock& block, int32_t attributeID);
// Files the attribute under its id → false (traced, not filed) when the agent attribute tables are off
// or an attribute of the id is filed already.
bool HashInAttribute(QVOCtrlBlock& block, Attribute* attribute);

}  // namespace attributes
