// The programs' provider of the trunk groups' statistics halves: it makes the half of every trunk group a
// peripheral adds (TrunkGroupStatisticsHooks), takes the group's element changes, configuration rows, QTF
// records and resets to it, and answers the network trunk groups about their members
// (NetworkTrunkGroupMembers); a group joins and leaves the network trunk group its row names. Installed at
// start-up by both programs. Main thread only.
#pragma once

#include "model/trunk/trunk_group_statistics_hooks.h"
#include "statistics/kq_statistics/network_trunk_group_members.h"

class TrunkGroupStatistics;

// The statistics half of a group, none when it has none.
TrunkGroupStatistics* StatisticsOf(TrunkGroupPerform& group);

class TrunkGroupStatisticsProvider : public TrunkGroupStatisticsHooks, public NetworkTrunkGroupMembers {
  public:
    StdObjectBase* Create(TrunkGroupPerform& group) override;
    void AddToElement(TrunkGroupPerform& group, int32_t element, int32_t delta) override;
    void Configured(TrunkGroupPerform& group, const config_rows::TrunkGroupConfigRecord& row,
                    int32_t oldNumber) override;
    void ApplyTrunkGroupRecord(TrunkGroupPerform& group, const uint8_t* record) override;
    void Reset(TrunkGroupPerform& group) override;
    void SetLastHHUpdateTime(TrunkGroupPerform& group, uint32_t dateTime) override;
    // The node's network trunk group the group names takes it as a member (or gives it up); an unknown
    // network trunk group is traced.
    void JoinNetworkTrunkGroup(TrunkGroupPerform& group) override;
    void LeaveNetworkTrunkGroup(TrunkGroupPerform& group) override;

    bool AllTrunksBusyNow(int32_t peripheralID, int32_t trunkGroupID, int32_t* value) override;
    bool Contribute(int32_t peripheralID, int32_t trunkGroupID, NetworkTrunkGroupPerform& group,
                    int32_t sign) override;
    bool SuppliesElement(int32_t peripheralID, int32_t perfElement) override;
};

// Installs the provider as both seams (null restores the defaults).
void InstallTrunkGroupStatistics();
void UninstallTrunkGroupStatistics();
