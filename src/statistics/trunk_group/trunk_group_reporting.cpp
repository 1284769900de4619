/*
 * Advances the statistics buckets of a peripheral's trunk groups and writes their real-time
 * changes into a WZU message. The functions that take a peripheral start from ListStatistics, and
 * those that also deal with network trunk groups reach them through UnsharedNetworkGroup, so
 * shared ones are left out. The append functions return 1 when they closed a record and 0 when
 * there was nothing to send, which lets a caller add up the records.
 */
#include "statistics/trunk_group/trunk_group_reporting.h"

#include <algorithm>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk_group.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/trunk_group/trunk_group_providers.h"

namespace trunk_group_reporting {

// An unset id, an unknown group and a shared group all give null, so callers can't tell these
// cases apart and simply skip them.
NetworkTrunkGroupPerform* UnsharedNetworkGroup(TrunkGroupStatistics& group) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    const int32_t id = group.GetNetworkTrunkGroupID();
    if (block == nullptr || id == -1) return nullptr;
    NetworkTrunkGroupPerform* network = NetworkTrunkGroups::Find(*block, id);
    return network != nullptr && !network->IsShared() ? network : nullptr;
}

// Groups without a statistics half are left out. The pointers are borrowed, so the list should not
// be kept beyond the life of the groups.
std::vector<TrunkGroupStatistics*> ListStatistics(Peripheral& peripheral) {
    std::vector<TrunkGroupStatistics*> list;
    peripheral.GetTables().ForEachTrunkGroup([&list](TrunkGroupPerform& group) {
        if (TrunkGroupStatistics* statistics = StatisticsOf(group)) list.push_back(statistics);
        return true;
    });
    return list;
}

int32_t AppendRTDelta(TrunkGroupStatistics& group, WZUMsg& message, int32_t messageType, bool serviceActive) {
    if (group.ConstructWZUDelta(message, messageType, serviceActive) == 0) return 0;
    // The end marker follows the group's fields and carries the table and id they belong to, so
    // nothing else may be appended in between. With no fields there is no marker either.
    message.QuickAddEndOfRecord(kTrunkGroupTable, group.GetTrunkGroupID());
    return 1;
}

std::vector<NetworkTrunkGroupPerform*> ListNetworkGroups(Peripheral& peripheral) {
    std::vector<NetworkTrunkGroupPerform*> list;
    for (TrunkGroupStatistics* group : ListStatistics(peripheral)) {
        NetworkTrunkGroupPerform* network = UnsharedNetworkGroup(*group);
        // Two trunk groups that name the same network trunk group give one entry, in order of
        // first appearance. Naming it is not enough: it must also hold an assignment for this
        // peripheral.
        if (network != nullptr && std::find(list.begin(), list.end(), network) == list.end() &&
            network->HasPeripheralTrunkGroupAssignment(peripheral.GetPeripheralID()) != 0)
            list.push_back(network);
    }
    return list;
}

int32_t AppendNetworkRTDelta(NetworkTrunkGroupPerform& group, WZUMsg& message, int32_t messageType,
                             bool serviceActive) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // The integer division drops the remainder, so 25,009,999 becomes 2500. Without a global
    // object the time is 0.
    const auto nowMs = static_cast<int64_t>((global != nullptr ? global->GetCurrentTime() : 0) / 10000);
    const uint32_t before = message.GetMsgLength();
    group.ConstructWZUDelta(message, messageType, serviceActive, nowMs);
    // The message length, taken before the call, shows whether any field was written; an unchanged
    // length means no record to close.
    if (message.GetMsgLength() == before) return 0;
    message.QuickAddEndOfRecord(kNetworkTrunkGroupTable, group.GetNetworkTrunkGroupID());
    return 1;
}

void ActivateNextRTBucket(Peripheral& peripheral) {
    // A network trunk group advances once per period however many of its members the peripheral holds.
    std::vector<NetworkTrunkGroupPerform*> advanced;
    for (TrunkGroupStatistics* group : ListStatistics(peripheral)) {
        // The trunk group's own bucket advances before the test below, so the continue skips only
        // the network trunk group's step.
        group->SelectNextBucket();
        NetworkTrunkGroupPerform* network = UnsharedNetworkGroup(*group);
        if (network == nullptr || std::find(advanced.begin(), advanced.end(), network) != advanced.end())
            continue;
        network->SelectNextBucket();
        advanced.push_back(network);
    }
}

void UpdateTrunkGroupStates(Peripheral& peripheral) {
    // Only the trunk groups' own times are brought up to date here; their network trunk groups are
    // not called.
    for (TrunkGroupStatistics* group : ListStatistics(peripheral)) group->UpdateTrunkStateTimes();
}

void SelectNextHHBucket(Peripheral& peripheral, int32_t halfHour, int32_t localHalfHour, uint32_t dateTime) {
    for (TrunkGroupStatistics* group : ListStatistics(peripheral)) {
        // A trunk group whose network trunk group is shared, unknown or unset advances alone;
        // otherwise both get the same half hour, local half hour and time.
        group->SelectNextHHBucket(halfHour, localHalfHour, dateTime);
        if (NetworkTrunkGroupPerform* network = UnsharedNetworkGroup(*group))
            network->SelectNextHHBucket(halfHour, localHalfHour, dateTime);
    }
}

void ResetAllTrunksBusyTime(Peripheral& peripheral) {
    for (TrunkGroupStatistics* group : ListStatistics(peripheral)) group->ResetAllTrunksBusyTime();
}

}  // namespace trunk_group_reporting
