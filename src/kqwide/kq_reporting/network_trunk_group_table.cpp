/*
 * Turns configuration rows into changes of a control block's network trunk groups, and reads those
 * same groups back for the dump of peripheral targets. Installation connects both ends: the table
 * handler decodes a section and hands its rows to ConfigureNetworkTrunkGroupTable, which looks the
 * id up before changing anything. The dump looks up the process's control block at each request,
 * so it reflects the rows applied to that block so far.
 */
#include "kqwide/kq_reporting/network_trunk_group_table.h"

#include <mutex>

#include "config/decoders/config_rows.h"
#include "config/peripheral_target_trunk_groups.h"
#include "config/rows/network_trunk_group_row.h"
#include "config/table_catalogue.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "platform/message_table.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"

namespace {

const platform::MessageText kTableEventTexts[] = {
    {kEventNetworkTrunkGroupExists,
     "NetworkTrunkGroup ID %1 is already in the KQ configuration: row not added."},
    {kEventNetworkTrunkGroupMissingOnRemove,
     "NetworkTrunkGroup ID %1 is not in the KQ configuration: not removed."},
    {kEventNetworkTrunkGroupMissingOnUpdate,
     "NetworkTrunkGroup ID %1 is not in the KQ configuration: not updated."},
};

// Called for each row, but the texts are added only once. The count comes from the array's size,
// so a new entry needs no other change here.
void AddTableEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kTableEventTexts,
                                            sizeof kTableEventTexts / sizeof kTableEventTexts[0]);
    });
}

// Gates the trace lines only; the events for unknown or duplicate ids are raised whatever the
// mask.
bool Traced() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

}  // namespace

void ConfigureNetworkTrunkGroupTable(QVOCtrlBlock& block,
                                     const config_rows::NetworkTrunkGroupConfigRow& row) {
    AddTableEventTexts();
    const int32_t id = row.GetNetworkTrunkGroupID();
    // Looked up before the switch, so it tells the state before this row. For example, adding id
    // 10 with peripheral 5000 and then again with 5001 reports the second row and leaves 5000 in
    // place.
    const bool exists = NetworkTrunkGroups::Find(block, id) != nullptr;
    // The row holds the time signed; the cast keeps its bits, so a value with the top bit set
    // becomes a large unsigned number.
    const auto lastHHUpdateTime = static_cast<uint32_t>(row.GetLastHHUpdateTime());
    switch (row.GetOperation()) {
        case 1:
            if (exists) {
                LNQ::ReportEventI1(kEventNetworkTrunkGroupExists, 0, 0, id);
                return;
            }
            NetworkTrunkGroups::Configure(block, 1, id, row.GetPeripheralID(), lastHHUpdateTime);
            if (Traced()) LNQTraceMessage("NetworkTrunkGroup ID %d ADDED to KQ configuration.", id);
            return;
        case 2:
            if (!exists) {
                LNQ::ReportEventI1(kEventNetworkTrunkGroupMissingOnRemove, 0, 0, id);
                return;
            }
            NetworkTrunkGroups::Configure(block, 2, id, row.GetPeripheralID(), lastHHUpdateTime);
            if (Traced()) LNQTraceMessage("NetworkTrunkGroup ID %d REMOVED from KQ configuration.", id);
            return;
        case 3:
            if (!exists) {
                LNQ::ReportEventI1(kEventNetworkTrunkGroupMissingOnUpdate, 0, 0, id);
                return;
            }
            NetworkTrunkGroups::Configure(block, 3, id, row.GetPeripheralID(), lastHHUpdateTime);
            if (Traced()) LNQTraceMessage("NetworkTrunkGroup ID %d Updated in KQ configuration.", id);
            return;
        // An unknown operation raises no event and shows up only in the trace.
        default:
            if (Traced())
                LNQTraceMessage("ConfigureNetworkTrunkGroupTable: Invalid CFG OP specified %d on KQ.",
                                row.GetOperation());
            return;
    }
}

namespace {

// The members of a network trunk group of the process's control block, for the dump of peripheral targets.
class TargetTrunkGroups : public PeripheralTargetTrunkGroups {
  public:
    // An empty result can mean no control block, an unknown group or a group without members; the
    // caller can't tell which.
    std::vector<PeripheralTargetTrunkGroup> TrunkGroupsOf(int32_t networkTrunkGroupID) override {
        std::vector<PeripheralTargetTrunkGroup> groups;
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return groups;
        NetworkTrunkGroupPerform* group = NetworkTrunkGroups::Find(*block, networkTrunkGroupID);
        if (group == nullptr) return groups;
        for (int32_t i = 0; i < group->GetMemberCount(); ++i) {
            // Null members are skipped, so the result may be shorter than GetMemberCount().
            if (const PeripheralTrunkGroup* member = group->MemberAt(i))
                groups.push_back({member->m_PeripheralID, member->m_PeripheralNumber});
        }
        return groups;
    }
};

}  // namespace

void InstallNetworkTrunkGroupTable() {
    // Static because its address stays installed after this function returns.
    static TargetTrunkGroups targetTrunkGroups;
    SetPeripheralTargetTrunkGroups(&targetTrunkGroups);
    // The static initialiser registers the handler on the first call only, so a repeated install
    // doesn't register it twice.
    static const bool registered = config_tables::RegisterTableHandler(
        config_rows::kTableNetworkTrunkGroups, [](QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                                  const uint8_t* rows, const uint8_t* end) {
            const uint8_t* cursor = rows;
            config_rows::ReadSection<config_rows::NetworkTrunkGroupConfigRow>(
                operation, rowCount, cursor, end, config_rows::DefaultRowReporter(),
                [&block](const config_rows::NetworkTrunkGroupConfigRow& row) {
                    ConfigureNetworkTrunkGroupTable(block, row);
                });
        });
    (void)registered;
}
