/*
 * Turns three of the controller's tables into entries of a peripheral's configuration download.
 * Installation registers one source per kind; when a source runs, it looks up the process's
 * control block, walks the matching table, builds an entry from each object and appends it to the
 * writer. A false from the writer stops the walk and travels back through the source as the result
 * of the kind. Objects that are left out and an absent control block count as success.
 */
#include "model/peripheral/download_kinds/controller_table_kinds.h"

#include "config/config_table_objects.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/expanded_call_variable.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral/download_kinds/network_trunk_group_lookup.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"

namespace download_kinds {

namespace {

// Calls `visit` for every element of the table, bucket 0 upwards, each chain from its head, until it
// returns false; false then.
template <class Object, class Visit>
bool Walk(BucketTable& table, Visit&& visit) {
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        ObjectList& bucket = table.GetBucket(i);
        for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
            // The cast is unchecked, so the caller must name the class that the table really
            // holds.
            if (!visit(*static_cast<Object*>(element))) return false;
        }
    }
    return true;
}

// A std::string must not be built from a null pointer, so null is caught here.
std::string TextOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// May be null, which the sources below take as a kind without entries. The block is looked up at
// each run, so one created after the installation is still found.
QVOCtrlBlock* ProcessBlock() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

}  // namespace

qtf_config::DeviceTargetConfigEntry DeviceTargetEntry(const DeviceTarget& target) {
    qtf_config::DeviceTargetConfigEntry entry;
    entry.m_NetworkTargetID = target.GetNetworkTargetID();
    entry.m_DeviceTargetType = target.GetDeviceTargetType();
    entry.m_DeviceAddressType = target.GetDeviceAddressType();
    entry.m_GlobalAddress = TextOf(target.GetGlobalAddress());
    entry.m_ConfigParam = TextOf(target.GetConfigParam());
    return entry;
}

qtf_config::ExpandedCallVariableConfigEntry ExpandedCallVariableEntry(const ExpandedCallVariable& variable) {
    qtf_config::ExpandedCallVariableConfigEntry entry;
    entry.m_ExpandedCallVariableID = variable.GetExpandedCallVariableID();
    entry.m_MaximumLength = variable.GetMaximumLength();
    entry.m_MaximumArraySize = variable.GetMaximumArraySize();
    entry.m_Array = variable.GetArray();
    entry.m_Enabled = variable.GetEnabled();
    entry.m_KestrowProvided = variable.GetKestrowProvided();
    entry.m_EnterpriseName = variable.GetEnterpriseName();
    return entry;
}

// The trunk group number comes from the caller because the target names only a network trunk
// group; which trunk group stands for it depends on the peripheral being configured.
qtf_config::PeripheralTargetConfigEntry PeripheralTargetEntry(const PeripheralTarget& target,
                                                              int32_t trunkGroupPeripheralNumber) {
    qtf_config::PeripheralTargetConfigEntry entry;
    entry.m_RouteID = target.m_RouteID;
    entry.m_ServicePeripheralNumber = target.m_ServicePeripheralNumber;
    entry.m_SkillTargetType = target.m_SkillTargetType;
    entry.m_TrunkGroupPeripheralNumber = trunkGroupPeripheralNumber;
    entry.m_DelayBeforeQueue = target.m_DelayBeforeQueue;
    entry.m_PeripheralTargetID = target.m_PeripheralTargetID;
    entry.m_NetworkTrunkGroupID = target.m_NetworkTrunkGroupID;
    entry.m_DNIS = target.m_DNIS;
    return entry;
}

bool WriteDeviceTargets(QVOCtrlBlock& block, ConfigKindWriter& writer) {
    return Walk<DeviceTarget>(block.GetDeviceTargetTable(), [&](const DeviceTarget& target) {
        return writer.Append(DeviceTargetEntry(target));
    });
}

bool WriteExpandedCallVariables(QVOCtrlBlock& block, ConfigKindWriter& writer) {
    return Walk<ExpandedCallVariable>(
        block.GetExpandedCallVariableTable(),
        [&](const ExpandedCallVariable& v) { return writer.Append(ExpandedCallVariableEntry(v)); });
}

// Unlike the other two tables, this one gives different entries for different peripherals, since
// the lookup is asked on behalf of the one given.
bool WritePeripheralTargets(QVOCtrlBlock& block, Peripheral& peripheral, ConfigKindWriter& writer) {
    NetworkTrunkGroupLookup& lookup = GetNetworkTrunkGroupLookup();
    return Walk<PeripheralTarget>(block.GetPeripheralTargetTable(), [&](const PeripheralTarget& target) {
        // True means go on with the walk, so a target without a network trunk group is left out
        // without failing the kind.
        if (target.m_NetworkTrunkGroupID == -1) return true;
        // A wanted number of -1 accepts any trunk group of this peripheral. If it has the numbers
        // 7 and 3 in the network trunk group, the lookup answers 3; if it has none, the answer is
        // -1 and the target is skipped.
        const int32_t number = lookup.FindPeripheralTrunkGroup(target.m_NetworkTrunkGroupID, -1, peripheral);
        if (number == -1) return true;
        return writer.Append(PeripheralTargetEntry(target, number));
    });
}

void InstallControllerTableKinds() {
    RegisterConfigKindSource(qtf_config::kEntryDeviceTarget, [](Peripheral&, ConfigKindWriter& writer) {
        QVOCtrlBlock* block = ProcessBlock();
        // Without a block the result is true, so the kind succeeds with no entries; false would be
        // taken as a failed entry.
        return block == nullptr || WriteDeviceTargets(*block, writer);
    });
    RegisterConfigKindSource(qtf_config::kEntryExpandedCallVariable,
                             [](Peripheral&, ConfigKindWriter& writer) {
                                 QVOCtrlBlock* block = ProcessBlock();
                                 return block == nullptr || WriteExpandedCallVariables(*block, writer);
                             });
    RegisterConfigKindSource(
        qtf_config::kEntryPeripheralTarget, [](Peripheral& peripheral, ConfigKindWriter& writer) {
            QVOCtrlBlock* block = ProcessBlock();
            return block == nullptr || WritePeripheralTargets(*block, peripheral, writer);
        });
}

}  // namespace download_kinds
