/*
 * Answers questions about a peripheral's trunks and trunk groups by reading the tables that the
 * peripheral keeps. GetPeripheralTrunk alone changes those tables: the client type picks a rule, a
 * filed trunk is returned as it is, and for some types an unknown number is turned into a new
 * trunk of a configured group. The network trunk group queries walk the trunk groups and leave
 * them unchanged. Two adapter classes put these queries behind the interfaces
 * NetworkTrunkGroupLookup and StatisticsTables, and each Install function hands one adapter over.
 */
#include "model/peripheral/table_config/trunk_lookup.h"

#include "config/statistics_tables.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/download_kinds/network_trunk_group_lookup.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"

namespace {

// What may be done for a trunk number: nothing, a search of the filed trunks, or a search followed
// by an add whose trunk group number comes from the trunk number itself.
enum class TrunkRule { kNone, kLookup, kGroupFromHighBits, kGroupFromThousands };

// A client type missing from this list gets kNone, for which GetPeripheralTrunk returns null
// before it searches, even if a trunk of that number is filed.
TrunkRule RuleOf(int32_t clientType) {
    switch (clientType) {
        case 1:
        case 12:
        case 13:
        case 27:
        case 51:
        case 52:
        case 54:
            return TrunkRule::kGroupFromHighBits;
        case 5:
        case 29:
            return TrunkRule::kGroupFromThousands;
        case 4:
        case 6:
        case 9:
        case 11:
        case 15:
        case 18:
        case 19:
        case 24:
        case 26:
        case 28:
        case 30:
        case 32:
        case 47:
        case 48:
        case 49:
        case 50:
        case 55:
            return TrunkRule::kLookup;
        default:
            return TrunkRule::kNone;
    }
}

}  // namespace

Trunk* GetPeripheralTrunk(Peripheral& peripheral, int32_t trunkNumber) {
    const TrunkRule rule = RuleOf(peripheral.GetClientType());
    if (rule == TrunkRule::kNone) return nullptr;
    PeripheralTables& tables = peripheral.GetTables();
    if (Trunk* trunk = tables.FindTrunkByPeripheralNumber(trunkNumber)) return trunk;
    if (rule == TrunkRule::kLookup) return nullptr;
    // The high-bits rule drops the low 15 bits: trunk number 65541 is 2 * 32768 + 5, so its group
    // is 2. The shift is done unsigned, so a negative number brings in no sign bits. The thousands
    // rule turns 12345 into group 12; 0xFFFF is kept whole, as the division would make it group
    // 65.
    const int32_t groupNumber = rule == TrunkRule::kGroupFromHighBits
                                    ? static_cast<int32_t>(static_cast<uint32_t>(trunkNumber) >> 15)
                                : trunkNumber == 0xFFFF ? 0xFFFF
                                                        : trunkNumber / 1000;
    TrunkGroupPerform* group = tables.FindTrunkGroupByPeripheralNumber(groupNumber);
    if (group == nullptr) {
        LNQTraceMessage(
            "Dynamic add of trunk: %d, for peripheral: %d, failed because the trunk is associated with a "
            "non-configured trunk group: %d.",
            trunkNumber, peripheral.GetPeripheralID(), groupNumber);
        return nullptr;
    }
    // The trunk is built from a hand-made add row, so it goes through the same constructor as a
    // configured one. The ID of -1 marks that no configured trunk ID is known, and the group is
    // named by its ID, not by the number worked out above.
    config_rows::TrunkConfigRecord row;
    row.SetOperation(1);
    row.SetTrunkID(-1);
    row.SetPeripheralID(peripheral.GetPeripheralID());
    row.SetPeripheralNumber(trunkNumber);
    row.SetTrunkGroupID(group->GetTrunkGroupID());
    auto* trunk = new Trunk(row, &peripheral);
    trunk->Register();
    tables.HashInTrunk(trunk);
    // The table is searched again instead of returning the new pointer, so the caller gets a trunk
    // only if later searches by this number will find it too.
    if (Trunk* found = tables.FindTrunkByPeripheralNumber(trunkNumber)) return found;
    QVOTraceMessage(FAIL_CONFIG, "Peripheral::GetTrunk - Trunk %d not found on PID:%d!", trunkNumber,
                    peripheral.GetPeripheralID());
    return nullptr;
}

// Searches only: unlike GetPeripheralTrunk, an unknown number adds no trunk here.
int32_t GetTrunkGroupNumberOfTrunk(Peripheral& peripheral, int32_t trunkNumber) {
    Trunk* trunk = peripheral.FindTrunkByPeripheralNumber(trunkNumber);
    return trunk != nullptr ? trunk->GetTrunkGroupPeripheralNumber() : -1;
}

int32_t HasNetworkTrunkGroup(Peripheral& peripheral, int32_t networkTrunkGroupID) {
    int32_t found = 0;
    peripheral.GetTables().ForEachTrunkGroup([&](TrunkGroupPerform& group) {
        if (group.GetNetworkTrunkGroupID() == networkTrunkGroupID) found = 1;
        // The callback returns false after the first match, as one group is enough for the answer;
        // found never goes back to 0.
        return found == 0;
    });
    return found;
}

int32_t FindPeripheralTrunkGroup(Peripheral& peripheral, int32_t networkTrunkGroupID,
                                 int32_t wantedPeripheralNumber) {
    int32_t lowest = -1;
    // Without this check, -1 would match the trunk groups whose own network trunk group ID is -1.
    if (networkTrunkGroupID == -1) return lowest;
    peripheral.GetTables().ForEachTrunkGroup([&](TrunkGroupPerform& group) {
        const int32_t number = group.GetPeripheralNumber();
        if (group.GetNetworkTrunkGroupID() != networkTrunkGroupID || number == -1) return true;
        if (wantedPeripheralNumber != -1 && number != wantedPeripheralNumber) return true;
        // Here -1 means that nothing has been found yet, which is why groups numbered -1 are
        // passed over above. Groups numbered 12, 7 and 9 leave lowest at 12, then 7, then 7. The
        // walk goes on to the end, since a later group may have a lower number.
        if (lowest == -1 || number < lowest) lowest = number;
        return true;
    });
    return lowest;
}

namespace {

class OwnTrunkGroupLookup : public NetworkTrunkGroupLookup {
  public:
    int32_t FindPeripheralTrunkGroup(int32_t networkTrunkGroupID, int32_t wantedPeripheralNumber,
                                     PeripheralBase& peripheral) override {
        // A peripheral that is not a Peripheral has no such tables to search and gets -1. The
        // leading :: is needed because this method hides the free function of the same name.
        auto* own = dynamic_cast<Peripheral*>(&peripheral);
        return own == nullptr ? -1
                              : ::FindPeripheralTrunkGroup(*own, networkTrunkGroupID, wantedPeripheralNumber);
    }
};

Peripheral* OwnPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

// The network trunk groups as the peripherals' trunk groups name them: a network trunk group is used by
// every peripheral with a trunk group of it, and its order on a peripheral is the lowest peripheral number
// of those trunk groups. Service arrays and routes keep the interface's own behaviour.
class PeripheralTrunkGroupTables : public StatisticsTables {
  public:
    std::vector<PeripheralBase*> PeripheralsOfNetworkTrunkGroup(int32_t networkTrunkGroupID) override {
        std::vector<PeripheralBase*> users;
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr || networkTrunkGroupID == -1) return users;
        // Slots may be empty or hold another kind of peripheral; both are passed over. The result
        // follows slot order, with one entry for each matching slot.
        for (int32_t i = 0; i < block->GetPeripheralSlotCount(); ++i) {
            PeripheralBase* peripheral = block->GetPeripheralSlot(i);
            Peripheral* own = peripheral != nullptr ? OwnPeripheral(*peripheral) : nullptr;
            if (own != nullptr && HasNetworkTrunkGroup(*own, networkTrunkGroupID) != 0)
                users.push_back(peripheral);
        }
        return users;
    }
    bool TrunkGroupOfTrunk(PeripheralBase& peripheral, int32_t trunkNumber,
                           int32_t* trunkGroupNumber) override {
        Peripheral* own = OwnPeripheral(peripheral);
        Trunk* trunk = own != nullptr ? own->FindTrunkByPeripheralNumber(trunkNumber) : nullptr;
        // On false the caller's trunkGroupNumber is left untouched, so it must not be read then.
        if (trunk == nullptr) return false;
        *trunkGroupNumber = trunk->GetTrunkGroupPeripheralNumber();
        return true;
    }
    bool NetworkTrunkGroupHolds(int32_t networkTrunkGroupID, PeripheralBase& peripheral,
                                int32_t trunkGroupNumber, int32_t* order) override {
        *order = -1;
        Peripheral* own = OwnPeripheral(peripheral);
        // The order is reported even when the answer is false. With trunk groups 7 and 12 in the
        // network trunk group, asking for 12 gives true and order 7, while asking for 9 gives
        // false and order 7.
        if (own == nullptr || networkTrunkGroupID == -1) return false;
        *order = ::FindPeripheralTrunkGroup(*own, networkTrunkGroupID, -1);
        return trunkGroupNumber != -1 &&
               ::FindPeripheralTrunkGroup(*own, networkTrunkGroupID, trunkGroupNumber) != -1;
    }
};

}  // namespace

void InstallStatisticsTables() {
    // Only a pointer is handed over, so the object is static and outlives this call; a repeated
    // call passes the same object again.
    static PeripheralTrunkGroupTables tables;
    SetStatisticsTables(&tables);
}

void InstallNetworkTrunkGroupLookup() {
    static OwnTrunkGroupLookup lookup;
    SetNetworkTrunkGroupLookup(&lookup);
}
