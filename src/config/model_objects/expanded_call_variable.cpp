/*
 * Applies the rows of table 21 to the control block's variables and repeats each change to the
 * definition list, the peripherals' QTFs and the CTI servers. A row enters through
 * ConfigureExpandedCallVariables, is looked up by id and then adds, changes or removes one object
 * in the bucket table. An object can also arrive by state transfer; TransferComplete then does the
 * filing and adds the definition. The table, the block's counter and the definition list are
 * separate states, so the row path has to keep them in step itself.
 */
#include "config/model_objects/expanded_call_variable.h"

#include <cstdio>
#include <vector>

#include "config/model_objects/cti_config_update.h"
#include "config/model_objects/model_object_support.h"
#include "config/model_objects/peripheral_config_target.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/ecc_config_management.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(ExpandedCallVariable, StdObject)

void FileExpandedCallVariable(QVOCtrlBlock& block, ExpandedCallVariable* variable);
void UnfileExpandedCallVariable(ExpandedCallVariable* variable);

namespace {

// Brings a flag to 0 or 1, so a row value of 5 or -1 is stored, and handed to the definition list,
// as 1.
int32_t Flag(int32_t value) {
    return value != 0 ? 1 : 0;
}

// Lookup, filing, counting and clearing all get the table here, because it needs the offset of
// m_Link to chain variables. A negative offset means none has been set, so the first access sets
// it and later ones leave it alone.
BucketTable& VariableTable(QVOCtrlBlock& block) {
    BucketTable& table = block.GetExpandedCallVariableTable();
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&ExpandedCallVariable::m_Link));
    return table;
}

}  // namespace

// The bucket follows from the id alone: 3 % 37 and 40 % 37 both give 3. The object is not
// registered or filed yet; AddExpandedCallVariable does both.
ExpandedCallVariable::ExpandedCallVariable(const config_rows::ExpandedCallVariableConfigRecord& record)
    : m_ExpandedCallVariableID(record.GetExpandedCallVariableID()),
      m_MaximumLength(record.GetMaximumLength()),
      m_MaximumArraySize(record.GetMaximumArraySize()),
      m_Array(Flag(record.GetArray())),
      m_Enabled(Flag(record.GetEnabled())),
      m_KestrowProvided(Flag(record.GetKestrowProvided())),
      m_EnterpriseName(record.GetEnterpriseName()),
      m_Bucket(BucketTable::BucketOf(record.GetExpandedCallVariableID(), kTableSize)) {}

// Also runs after RemoveExpandedCallVariable has unfiled the object, and for one that was never
// filed, so the unfiling has to cope with a variable that is in no table.
ExpandedCallVariable::~ExpandedCallVariable() {
    UnfileExpandedCallVariable(this);
}

// Registers the members that travel in a state transfer. A new configuration member has to be
// added here as well, or the standby side keeps its default value. A version of 0 or less
// registers just what the base class does.
void ExpandedCallVariable::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_ExpandedCallVariableID, FT_LONG);
    STD_FIELD(m_MaximumLength, FT_LONG);
    STD_FIELD(m_MaximumArraySize, FT_LONG);
    STD_FIELD(m_Array, FT_BOOL);
    STD_FIELD(m_Enabled, FT_BOOL);
    STD_FIELD(m_KestrowProvided, FT_BOOL);
    STD_FIELD(m_EnterpriseName, FT_STD_STRING);
    (void)withStatics;
}

// Turns a received object into a usable one. It runs once the described fields hold their values,
// since the bucket, the filing and the definition are all derived from them.
void ExpandedCallVariable::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Bucket = BucketTable::BucketOf(m_ExpandedCallVariableID, kTableSize);
    // The link and the table pointer are local to one process, so they start out empty before the
    // object is filed here.
    m_Link.Reset();
    m_FiledIn = nullptr;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // Without a control block there is no table to file into; the object stays unfiled and its
    // definition is not added.
    if (block == nullptr) {
        QVOTraceMessage(
            FAIL_CONFIG,
            "ExpandedCallVariable::TransferComplete - no control block for ExpandedCallVariable %d!",
            m_ExpandedCallVariableID);
        return;
    }
    FileExpandedCallVariable(*block, this);
    // A refused definition is traced and nothing more: the variable stays filed, as it does in
    // AddExpandedCallVariable.
    int32_t result = ecc::ECCConfigManagement::AddVariable(
        m_ExpandedCallVariableID, m_EnterpriseName, m_MaximumLength, m_MaximumArraySize, Flag(m_Array));
    if (result != 0) {
        LNQTraceMessage(
            "ExpandedCallVariable::TransferComplete - Error %d from ECCConfigManagement::AddVariable "
            "ID=%d Name=%s",
            result, m_ExpandedCallVariableID, m_EnterpriseName.c_str());
    }
}

void ExpandedCallVariable::SetConfiguration(const config_rows::ExpandedCallVariableConfigRecord& record) {
    // The id is the key under which the object is filed. Taking over another one would leave the
    // object in the bucket of the old id, where a lookup of the new id could miss it.
    if (record.GetExpandedCallVariableID() != m_ExpandedCallVariableID) {
        QVOTraceMessage(
            FAIL_CONFIG,
            "ExpandedCallVariable::SetConfiguration - ExpandedCallVariableID %d does not match %d!",
            m_ExpandedCallVariableID, record.GetExpandedCallVariableID());
        return;
    }
    m_MaximumLength = record.GetMaximumLength();
    m_MaximumArraySize = record.GetMaximumArraySize();
    m_Array = Flag(record.GetArray());
    m_Enabled = Flag(record.GetEnabled());
    m_KestrowProvided = Flag(record.GetKestrowProvided());
    m_EnterpriseName = record.GetEnterpriseName();
}

void ExpandedCallVariable::Dump(std::string& text) const {
    // The fixed part of the row needs at most 74 characters, even with three numbers of 11
    // characters each, so 128 plus the length of the name holds the row and its terminator without
    // cutting the name.
    std::vector<char> line(128 + m_EnterpriseName.size());
    std::snprintf(line.data(), line.size(), "  %8d    %6d     %6d        %s      %s        %s    %s\n",
                  m_ExpandedCallVariableID, m_MaximumLength, m_MaximumArraySize,
                  model_objects::YesNo(m_Array), model_objects::YesNo(m_Enabled),
                  model_objects::YesNo(m_KestrowProvided), m_EnterpriseName.c_str());
    text += line.data();
}

void ExpandedCallVariable::DumpHeader(std::string& text) {
    text += "ExpCallVarID  MaxLen  MaxArraySize  Array  Enabled  Velmora Systems, Inc.  EnterpriseName\n";
}

// ---- table ----

void FileExpandedCallVariable(QVOCtrlBlock& block, ExpandedCallVariable* variable) {
    // Hands over the address of m_FiledIn along with the object, so that the unfiling can later
    // work without the control block.
    VariableTable(block).File(variable->m_ExpandedCallVariableID, variable, &variable->m_FiledIn);
}

// Takes no block, which lets the destructor call it. The id must still be the one the object was
// filed under.
void UnfileExpandedCallVariable(ExpandedCallVariable* variable) {
    BucketTable::Unfile(variable->m_ExpandedCallVariableID, variable, variable->m_Link, &variable->m_FiledIn);
}

// The predicate compares the whole id because a bucket can hold several: a search for 40 walks
// bucket 3 and has to pass over variable 3. The casts rely on the table holding nothing but
// ExpandedCallVariable objects.
ExpandedCallVariable* FindExpandedCallVariable(QVOCtrlBlock& block, int32_t id) {
    return static_cast<ExpandedCallVariable*>(VariableTable(block).Find(id, [id](StdObjectBase* element) {
        return static_cast<ExpandedCallVariable*>(element)->GetExpandedCallVariableID() == id;
    }));
}

void AddExpandedCallVariable(QVOCtrlBlock& block,
                             const config_rows::ExpandedCallVariableConfigRecord& record) {
    const int32_t id = record.GetExpandedCallVariableID();
    // Checked before anything is created, so a duplicate leaves the table, the counter and the
    // definition list as they were.
    if (FindExpandedCallVariable(block, id) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "QVOCtrlBlock::AddExpandedCallVariable - ExpandedCallVariableID %d already added!",
                        id);
        return;
    }
    auto* variable = new ExpandedCallVariable(record);
    variable->Register();
    FileExpandedCallVariable(block, variable);
    // This counter is kept by hand beside the table's own count; each path that adds or removes a
    // variable for a row has to adjust it.
    ++block.NumExpandedCallVariables();
    int32_t result =
        ecc::ECCConfigManagement::AddVariable(id, record.GetEnterpriseName(), record.GetMaximumLength(),
                                              record.GetMaximumArraySize(), Flag(record.GetArray()));
    // The error does not undo the add. If the list already holds the id, the variable is in the
    // table while the list keeps its older definition.
    if (result != 0) {
        LNQTraceMessage(
            "QVOCtrlBlock::AddExpandedCallVariable - Error %d from ECCConfigManagement::AddVariable ID=%d "
            "Name=%s",
            result, id, record.GetEnterpriseName().c_str());
    }
}

void RemoveExpandedCallVariable(QVOCtrlBlock& block, int32_t id) {
    if (ExpandedCallVariable* variable = FindExpandedCallVariable(block, id)) {
        // Unfiled before it is destroyed, so the bucket chain does not lead to a destroyed object.
        UnfileExpandedCallVariable(variable);
        DestroyObject(variable);
        --block.NumExpandedCallVariables();
    }
    // Outside the condition on purpose of the lists being separate: a definition can exist without
    // a table entry, and it goes too. An id unknown to both ends in the trace below.
    int32_t result = ecc::ECCConfigManagement::DeleteVariable(id);
    if (result != 0) {
        LNQTraceMessage(
            "QVOCtrlBlock::RemoveExpandedCallVariable - Error %d from ECCConfigManagement::DeleteVariable "
            "ID=%d",
            result, id);
    }
}

// Goes through RemoveExpandedCallVariable for each variable, so the definitions and the counter go
// down together with the table.
void RemoveAllExpandedCallVariables(QVOCtrlBlock& block) {
    BucketTable& table = VariableTable(block);
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        ObjectList& bucket = table.GetBucket(i);
        // Reads the head of the bucket again on each pass, since the removal has just destroyed
        // the element that was there.
        while (bucket.first != nullptr) {
            auto* variable = static_cast<ExpandedCallVariable*>(bucket.first);
            RemoveExpandedCallVariable(block, variable->GetExpandedCallVariableID());
            if (bucket.first == variable) {
                // Defensive: a variable the removal left in place is unfiled here, so the loop ends.
                UnfileExpandedCallVariable(variable);
                DestroyObject(variable);
                --block.NumExpandedCallVariables();
            }
        }
    }
}

// Gives the table's own count, not the counter that NumExpandedCallVariables keeps.
int32_t CountExpandedCallVariables(QVOCtrlBlock& block) {
    return VariableTable(block).GetCount();
}

// ---- table 21 ----

std::vector<uint8_t> BuildExpandedCallVariableConfigEntry(
    const config_rows::ExpandedCallVariableConfigRecord& record) {
    // Covers the six fixed words; the name is appended behind them and makes the vector grow.
    std::vector<uint8_t> entry(24, 0);
    // The order here is the order in the message: value i lands at offset 4 * i, so
    // MaximumArraySize, with i = 2, is at 8. The flags go out as the row has them, without Flag.
    const int32_t values[] = {record.GetExpandedCallVariableID(),
                              record.GetMaximumLength(),
                              record.GetMaximumArraySize(),
                              record.GetArray(),
                              record.GetEnabled(),
                              record.GetKestrowProvided()};
    for (size_t i = 0; i < 6; ++i) platform::StoreU32(entry.data() + 4 * i, static_cast<uint32_t>(values[i]));
    cti_config_update::AppendFloatingString(entry, record.GetEnterpriseName());
    return entry;
}

void ConfigureExpandedCallVariable(QVOCtrlBlock& block,
                                   const config_rows::ExpandedCallVariableConfigRecord& record) {
    const int32_t id = record.GetExpandedCallVariableID();
    // Looked up once for all cases. After a delete the pointer is no longer valid, so the code
    // below the switch works from the record.
    ExpandedCallVariable* variable = FindExpandedCallVariable(block, id);
    const bool traceConfig = (LNQGetTraceMask() & model_objects::kTraceConfigBit) != 0;
    switch (record.GetOperation()) {
        case config_rows::CONFIG_OP_ADD:
            if (variable != nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventDuplicateAdd, 0, 0, id, "ExpandedCallVariable ID");
            } else {
                AddExpandedCallVariable(block, record);
            }
            if (traceConfig) LNQTraceMessage("ExpandedCallVariable ID %d ADDED to KQ configuration.", id);
            break;
        case config_rows::CONFIG_OP_DELETE:
            if (variable != nullptr) {
                RemoveExpandedCallVariable(block, id);
                if (traceConfig)
                    LNQTraceMessage("ExpandedCallVariable ID %d REMOVED from KQ configuration.", id);
            } else {
                LNQ::ReportEventI1S1(config_events::kEventDeleteMissing, 0, 0, id, "ExpandedCallVariable ID");
            }
            break;
        case config_rows::CONFIG_OP_UPDATE:
            if (variable != nullptr) {
                variable->SetConfiguration(record);
                // Runs after the object has been updated, and an error does not roll the object
                // back.
                int32_t result = ecc::ECCConfigManagement::UpdateVariable(
                    id, record.GetEnterpriseName(), record.GetMaximumLength(), record.GetMaximumArraySize(),
                    Flag(record.GetArray()));
                if (result != 0) {
                    LNQTraceMessage(
                        "QVOCtrlBlock::ConfigureExpandedCallVariable - Error %d from "
                        "ECCConfigManagement::UpdateVariable ID=%d Name=%s",
                        result, id, record.GetEnterpriseName().c_str());
                }
                if (traceConfig)
                    LNQTraceMessage("ExpandedCallVariable ID %d Updated in KQ configuration.", id);
            } else {
                LNQ::ReportEventI1S1(config_events::kEventUpdateMissing, 0, 0, id, "ExpandedCallVariable ID");
            }
            break;
        default:
            LNQ::ReportEventI1S1(config_events::kEventBadOperation, 0, 0, record.GetOperation(),
                                 "ExpandedCallVariable");
            break;
    }

    PeripheralConfigTarget& services = GetPeripheralConfigTarget();
    // Reached for refused rows too: a delete of an unknown id reports its event and is still
    // passed on. Empty peripheral slots and peripherals whose QTF state is null are skipped.
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheral(i);
        if (peripheral != nullptr && !services.IsQTFNull(*peripheral))
            services.ConfigureExpandedCallVariable(*peripheral, record);
    }
    cti_config_update::SendToEveryCTIServer(record.GetOperation(),
                                            cti_config_update::kItemExpandedCallVariable,
                                            BuildExpandedCallVariableConfigEntry(record));
}

// The callback returns nothing, so a row that ends in an event, such as a duplicate add, still
// counts as applied.
uint16_t ConfigureExpandedCallVariables(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                        const uint8_t* rows, const uint8_t* end,
                                        config_rows::RowReporter& reporter) {
    return config_rows::ReadSection<config_rows::ExpandedCallVariableConfigRecord>(
        operation, rowCount, rows, end, reporter,
        [&block](const config_rows::ExpandedCallVariableConfigRecord& r) {
            ConfigureExpandedCallVariable(block, r);
        });
}
