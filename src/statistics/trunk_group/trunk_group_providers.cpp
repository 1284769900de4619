/*
 * Links trunk groups to their statistics halves and to the network trunk groups they name. One
 * provider object serves two hook interfaces: calls that already hold a group go straight to its
 * half, while queries by id first find the group through the control block. A failed lookup is not
 * fatal: updates are dropped, queries answer false, and joining or leaving traces a message.
 * Create has to have supplied a group's half before forwarded changes have any effect.
 */
#include "statistics/trunk_group/trunk_group_providers.h"

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk_group.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/trunk_group/trunk_group_statistics.h"

namespace {

// Both hooks receive the address of this one object, which has static storage and no data members
// of its own declared, so installing it passes on no ownership.
TrunkGroupStatisticsProvider g_Provider;

// The trunk group of that id on the peripheral of that id, none when either is unknown.
TrunkGroupPerform* FindGroup(int32_t peripheralID, int32_t trunkGroupID) {
    // The block can be absent, in which case the peripheral counts as unknown and the lookup ends
    // with null.
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    PeripheralBase* peripheral = block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    if (peripheral == nullptr) return nullptr;
    // The cast gives null both for a group that was not found and for an object of another type,
    // so callers need just one null test.
    return dynamic_cast<TrunkGroupPerform*>(
        GetPeripheralTrunkTables().FindTrunkGroupPerform(*peripheral, trunkGroupID));
}

// The node's network trunk group of that id, none when unknown.
NetworkTrunkGroupPerform* FindNetworkGroup(int32_t networkTrunkGroupID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // An id of -1 means the group names no network trunk group, so it is answered without a
    // search.
    if (block == nullptr || networkTrunkGroupID == -1) return nullptr;
    return NetworkTrunkGroups::Find(*block, networkTrunkGroupID);
}

}  // namespace

TrunkGroupStatistics* StatisticsOf(TrunkGroupPerform& group) {
    StdObjectBase* half = group.GetStatistics();
    // The half is held as a plain StdObjectBase, so its class is tested before the static_cast,
    // which checks nothing itself. A half of another class counts as none.
    if (half == nullptr || !half->IsKindOf(&TrunkGroupStatistics::StaticClassInfo())) return nullptr;
    return static_cast<TrunkGroupStatistics*>(half);
}

StdObjectBase* TrunkGroupStatisticsProvider::Create(TrunkGroupPerform& group) {
    PeripheralBase* peripheral = group.GetPeripheral();
    // A group without a peripheral starts with half hour -1, as there is nothing to ask for the
    // current one.
    const int32_t halfHour =
        peripheral != nullptr ? GetSkillGroupPeripheral().GetPeriphHalfHour(*peripheral) : -1;
    auto* statistics = new TrunkGroupStatistics(group, peripheral, halfHour);
    // Registration follows construction, and the new object then goes to the caller; the provider
    // keeps no pointer to it.
    statistics->Register();
    return statistics;
}

void TrunkGroupStatisticsProvider::AddToElement(TrunkGroupPerform& group, int32_t element, int32_t delta) {
    // A change for a group that has no half is dropped without a trace, and the same holds for the
    // forwarding methods below.
    if (TrunkGroupStatistics* statistics = StatisticsOf(group)) statistics->AddToElement(element, delta);
}

void TrunkGroupStatisticsProvider::Configured(TrunkGroupPerform& group,
                                              const config_rows::TrunkGroupConfigRecord& row,
                                              int32_t oldNumber) {
    if (TrunkGroupStatistics* statistics = StatisticsOf(group)) statistics->Configure(row, oldNumber);
}

void TrunkGroupStatisticsProvider::ApplyTrunkGroupRecord(TrunkGroupPerform& group, const uint8_t* record) {
    // The record comes without a length, so the caller has to pass a complete one.
    if (TrunkGroupStatistics* statistics = StatisticsOf(group)) statistics->UpdateFromTrunkGroupTable(record);
}

void TrunkGroupStatisticsProvider::Reset(TrunkGroupPerform& group) {
    if (TrunkGroupStatistics* statistics = StatisticsOf(group)) statistics->ResetPerfBuckets();
}

void TrunkGroupStatisticsProvider::SetLastHHUpdateTime(TrunkGroupPerform& group, uint32_t dateTime) {
    if (TrunkGroupStatistics* statistics = StatisticsOf(group)) statistics->SetLastHHUpdateTime(dateTime);
    // The network trunk group the trunk group belongs to is reported by its peripheral unless it is shared
    // (a shared one takes its time with the KQ-wide tables).
    NetworkTrunkGroupPerform* network = FindNetworkGroup(group.GetNetworkTrunkGroupID());
    // This step does not depend on the one above: a group without a half still passes the time on
    // to its unshared network trunk group.
    if (network != nullptr && !network->IsShared()) network->SetLastHHUpdateTime(dateTime);
}

void TrunkGroupStatisticsProvider::JoinNetworkTrunkGroup(TrunkGroupPerform& group) {
    PeripheralBase* peripheral = group.GetPeripheral();
    // The network trunk group is found through the id the group holds now, so the id must be set
    // before this call.
    NetworkTrunkGroupPerform* network = FindNetworkGroup(group.GetNetworkTrunkGroupID());
    // An id of -1 is traced here as well, because FindNetworkGroup returns null for it.
    if (network == nullptr || peripheral == nullptr) {
        LNQTraceMessage(
            "NetworkTrunkGroupPerform::AddPeripheralTrunkGroup - Invalid Network Trunk Group %d "
            "specified",
            group.GetNetworkTrunkGroupID());
        return;
    }
    // Trunk group id and peripheral id together identify the member, and removal uses the same
    // pair. The peripheral number is passed only on joining.
    network->AddPeripheralTrunkGroup(group.GetTrunkGroupID(), peripheral->GetPeripheralID(),
                                     group.GetPeripheralNumber());
}

void TrunkGroupStatisticsProvider::LeaveNetworkTrunkGroup(TrunkGroupPerform& group) {
    PeripheralBase* peripheral = group.GetPeripheral();
    // The group must still name the network trunk group it is leaving; once its id has been
    // changed or forgotten, the old one can't be found from here.
    NetworkTrunkGroupPerform* network = FindNetworkGroup(group.GetNetworkTrunkGroupID());
    if (network == nullptr || peripheral == nullptr) {
        LNQTraceMessage(
            "NetworkTrunkGroupPerform::RemovePeripheralTrunkGroup - Invalid Network Trunk Group "
            "%d specified",
            group.GetNetworkTrunkGroupID());
        return;
    }
    network->RemovePeripheralTrunkGroup(group.GetTrunkGroupID(), peripheral->GetPeripheralID());
}

bool TrunkGroupStatisticsProvider::AllTrunksBusyNow(int32_t peripheralID, int32_t trunkGroupID,
                                                    int32_t* value) {
    TrunkGroupPerform* group = FindGroup(peripheralID, trunkGroupID);
    TrunkGroupStatistics* statistics = group != nullptr ? StatisticsOf(*group) : nullptr;
    if (statistics == nullptr) return false;
    // The caller may pass null to learn only whether the group has statistics. When the answer is
    // false, *value is left as it was.
    if (value != nullptr) *value = statistics->Current().Value(kNtgAllTrunksBusyNow)->GetLong();
    return true;
}

bool TrunkGroupStatisticsProvider::Contribute(int32_t peripheralID, int32_t trunkGroupID,
                                              NetworkTrunkGroupPerform& group, int32_t sign) {
    TrunkGroupPerform* member = FindGroup(peripheralID, trunkGroupID);
    TrunkGroupStatistics* statistics = member != nullptr ? StatisticsOf(*member) : nullptr;
    if (statistics == nullptr) return false;
    // The levels move against the network trunk group passed in, not one looked up from the
    // member, and this happens before a negative sign clears the member's own link.
    statistics->MoveLevels(group, sign);
    // A group that left keeps no network trunk group: its changes and levels go nowhere any more.
    if (sign < 0) member->ForgetNetworkTrunkGroup();
    return true;
}

bool TrunkGroupStatisticsProvider::SuppliesElement(int32_t peripheralID, int32_t perfElement) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    PeripheralBase* peripheral = block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    // An unknown peripheral gets the same false as one that supplies nothing. For client type 30,
    // element 2 gives true and element 4 gives false.
    return peripheral != nullptr && TrunkGroupElementSupplied(peripheral->GetClientType(), perfElement);
}

void InstallTrunkGroupStatistics() {
    // The two hooks are set separately, so both calls are needed: the first brings group events
    // here, the second the questions about members.
    SetTrunkGroupStatisticsHooks(&g_Provider);
    SetNetworkTrunkGroupMembers(&g_Provider);
}

void UninstallTrunkGroupStatistics() {
    // Only the hooks are cleared; halves already created are not deleted here.
    SetTrunkGroupStatisticsHooks(nullptr);
    SetNetworkTrunkGroupMembers(nullptr);
}
