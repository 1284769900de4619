/*
 * Runs real Trunk objects against a fake trunk group, fake calls and a fake of the three
 * interfaces a trunk calls out to. The fixture installs that fake before a trunk is made, because
 * a trunk looks up its group while it is constructed. What a trunk does is then read from the
 * group's list of moves, the fake's log and reference totals, and the traced text. The last test
 * swaps in its own tables and sends trunks and their group through the state transfer.
 */
#include "model/trunk/trunk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/object_list.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk_calls.h"
#include "model/trunk/trunk_group_perform.h"

namespace trunk_test_local {

using Moves = std::vector<std::pair<int32_t, int32_t>>;  // element, delta

// Keeps each element change as a pair in call order instead of adding it up, so a test sees an
// extra or swapped move that totals would hide.
class FakeTrunkGroupPerform : public TrunkGroupPerformBase {
  public:
    FakeTrunkGroupPerform() : TrunkGroupPerformBase(300, 2) {}
    void AddToElement(int32_t element, int32_t delta) override { moves.emplace_back(element, delta); }
    Moves moves;
};

// A call of the call model: only its ID matters here.
class FakeCall : public StdObject {
  public:
    explicit FakeCall(int32_t id, PeripheralBase* peripheral = nullptr) : callID(id), owner(peripheral) {}
    int32_t callID;
    PeripheralBase* owner;
};

// Stands behind all three interfaces at once, so the order of calls across them lands in one log.
// Reference changes go to a separate map and are not logged.
class FakeModel : public PeripheralTrunkTables, public IVRTrunkCalls, public TrunkCalls {
  public:
    TrunkGroupPerformBase* FindTrunkGroupPerform(PeripheralBase&, int32_t trunkGroupID) override {
        return trunkGroupID == 300 ? &group : nullptr;
    }
    void HashInTrunk(PeripheralBase& peripheral, Trunk& trunk) override {
        log.push_back("hash " + std::to_string(trunk.GetTrunkID()) + " on " +
                      std::to_string(peripheral.GetPeripheralID()));
    }
    void CallClearedOnTrunk(PeripheralBase& ivr, StdObjectBase*, int32_t trunkNumber) override {
        log.push_back("cleared on " + std::to_string(ivr.GetPeripheralID()) + " trunk " +
                      std::to_string(trunkNumber));
    }
    int32_t CallIDOf(StdObjectBase* call) override { return static_cast<FakeCall*>(call)->callID; }
    PeripheralBase* PeripheralOf(StdObjectBase* call) override { return static_cast<FakeCall*>(call)->owner; }
    // The tests expect kind 8. Another kind counts 100, so a wrong kind shows up as a total like
    // 100 or -99 instead of 1 or 0.
    void AddReference(StdObjectBase* call, int32_t kind) override { references[call] += kind == 8 ? 1 : 100; }
    void DropReference(StdObjectBase* call, int32_t kind) override {
        references[call] -= kind == 8 ? 1 : 100;
    }
    void SetTrunkAssigned(StdObjectBase* call, bool assigned) override {
        log.push_back(std::string(assigned ? "assigned " : "unassigned ") + std::to_string(CallIDOf(call)));
    }
    void EndStaleCall(StdObjectBase* call) override {
        log.push_back("end " + std::to_string(CallIDOf(call)));
    }

    FakeTrunkGroupPerform group;
    std::vector<std::string> log;
    std::map<StdObjectBase*, int> references;
};

class TrunkTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetPeripheralTrunkTables(&model);
        SetIVRTrunkCalls(&model);
        SetTrunkCalls(&model);
        peripheral = block->AddPeripheral(5, "PR5", 13);
    }
    void TearDown() override {
        // The fake is a member of this fixture and dies with it, so the pointers to it are taken
        // out before the model is torn down.
        SetPeripheralTrunkTables(nullptr);
        SetIVRTrunkCalls(nullptr);
        SetTrunkCalls(nullptr);
        ModelTest::TearDown();
    }
    static config_rows::TrunkConfigRecord Row(int32_t trunkID, int32_t number, int32_t trunkGroupID) {
        config_rows::TrunkConfigRecord record;
        record.SetOperation(1);
        record.SetTrunkID(trunkID);
        record.SetPeripheralNumber(number);
        record.SetTrunkGroupID(trunkGroupID);
        return record;
    }

    FakeModel model;
    PeripheralBase* peripheral = nullptr;
};

TEST_F(TrunkTest, StateChangesMoveTheTrunkGroupCounts) {
    constexpr int32_t kIdle = 3, kInService = 2, kInbound = 5, kOutbound = 7;
    struct Step {
        int32_t to;
        Moves moves;
        const char* traced;  // "" for none
    };
    // The steps run in order on one trunk, so each starts from the state the one before left.
    // State 0 counts as idle, 1 as busy inbound and 2 as busy outbound, and all three count as in
    // service; 3, 7 and -1 count as nothing. Going from 1 to 3 thus takes one off both in service
    // and inbound, while 0 to 1 leaves in service alone.
    const Step steps[] = {
        {0, {{kIdle, 1}, {kInService, 1}}, ""},       // -1 -> 0
        {0, {}, ""},                                  // the same state: nothing
        {1, {{kIdle, -1}, {kInbound, 1}}, ""},        // in service unchanged
        {3, {{kInService, -1}, {kInbound, -1}}, ""},  // 1 -> 3
        {2, {{kInService, 1}, {kOutbound, 1}}, ""},   // 3 -> 2
        {7, {{kInService, -1}, {kOutbound, -1}}, "Trunk::SetState -- invalid trunk state 7 specified."},
        {0, {{kIdle, 1}, {kInService, 1}}, "Trunk::SetState -- old trunk state 7 invalid."},
        {-1, {{kIdle, -1}, {kInService, -1}}, ""},
    };
    Trunk trunk(Row(77, 12, 300), peripheral);
    EXPECT_EQ(trunk.GetTrunkGroupPerform(), &model.group);
    EXPECT_EQ(trunk.GetTrunkGroupPeripheralNumber(), 2);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.to);
        outputs.displayed.clear();
        model.group.moves.clear();
        trunk.SetState(step.to);
        EXPECT_EQ(model.group.moves, step.moves);
        EXPECT_EQ(trunk.GetState(), step.to);  // an invalid state is stored too
        if (*step.traced != '\0') {
            EXPECT_TRUE(Traced(step.traced));
        } else {
            EXPECT_FALSE(Traced("Trunk::SetState"));
        }
    }
    model.group.moves.clear();
    // The call counts are separate from the state: each call adds 1 to element 6 or 8 and moves no
    // trunk count.
    trunk.CountInboundCall();
    trunk.CountOutboundCall();
    EXPECT_EQ(model.group.moves, (Moves{{6, 1}, {8, 1}}));
}

TEST_F(TrunkTest, ATrunkWithoutItsGroupChangesStateWithoutStatistics) {
    Trunk trunk(Row(78, 13, 999), peripheral);
    EXPECT_TRUE(Traced("Trunk::SetTrunkGroup - TrunkGroup 999 not found!"));
    EXPECT_EQ(trunk.GetTrunkGroupPerform(), nullptr);
    trunk.SetBusyInbound();
    trunk.CountInboundCall();
    EXPECT_EQ(trunk.GetState(), 1);
    EXPECT_TRUE(model.group.moves.empty());
    // Reconfigured into group 300: the group is forgotten first, so nothing is traced as invalid.
    outputs.displayed.clear();
    trunk.Reconfigure(Row(78, 14, 300));
    EXPECT_EQ(trunk.GetTrunkGroupPerform(), &model.group);
    EXPECT_EQ(trunk.GetPeripheralNumber(), 14);
    EXPECT_FALSE(Traced("invalid"));
    // Unlike Reconfigure, SetTrunkGroup does not forget the old group first. The group already
    // held has peripheral number 2, which is the number traced.
    trunk.SetTrunkGroup(300);  // a second group on top of one
    EXPECT_TRUE(Traced("Trunk::SetTrunkGroup - TrunkGroupPeripheralNumber 2 invalid!"));
    // The number is 14 by now, but the bucket is still the one from number 13 in the first row;
    // the ID bucket is 78 - 2 * 37 = 4.
    EXPECT_EQ(trunk.GetNumberBucket(), 13);  // buckets stay as computed at construction
    EXPECT_EQ(trunk.GetIDBucket(), 78 % 37);
}

TEST_F(TrunkTest, CallsAreAssignedReplacedAndCleared) {
    Trunk trunk(Row(77, 12, 300), peripheral);
    trunk.SetCall(nullptr);
    EXPECT_TRUE(Traced("Trunk::SetCall - Call Object NULL. CallID=-1, TG=2, TrunkNum=12."));
    FakeCall invalid(-1);
    trunk.SetCall(&invalid);
    EXPECT_TRUE(Traced("Trunk::SetCall - Invalid CallId. CallID=-1"));
    EXPECT_EQ(trunk.GetCall(), nullptr);

    // first and sameID are two objects with one call ID, which tells a comparison by ID from one
    // by address.
    FakeCall first(10), sameID(10), other(11);
    trunk.SetCall(&first);
    trunk.SetCall(&sameID);  // the same call ID: no stale call, the reference moves
    EXPECT_FALSE(Traced("Stale call"));
    EXPECT_EQ(model.references[&first], 0);
    EXPECT_EQ(model.references[&sameID], 1);
    trunk.SetCall(&other);
    EXPECT_TRUE(Traced("Trunk::SetCall - Stale call assignment to trunk terminated (oldCallID=10"));
    EXPECT_EQ(model.references[&sameID], 0);
    EXPECT_EQ(model.references[&other], 1);
    // The old call is ended before the new one is assigned, and no unassigned entry is written for
    // a call that is replaced.
    EXPECT_EQ(model.log, (std::vector<std::string>{"assigned 10", "assigned 10", "end 10", "assigned 11"}));

    model.log.clear();
    info->SetClientType(51);
    PeripheralBase* ivr = block->AddPeripheral(6, "VRU", 13);
    // The trunk sits on peripheral 5 and this call on peripheral 6, so the entry "cleared on 6"
    // shows that the call's peripheral is told, with the trunk's number 12.
    FakeCall ivrCall(12, ivr);
    trunk.SetCall(&ivrCall);
    trunk.ClearCall(true);
    EXPECT_EQ(trunk.GetCall(), nullptr);
    EXPECT_EQ(model.references[&ivrCall], 0);
    EXPECT_EQ(model.log,
              (std::vector<std::string>{"end 11", "assigned 12", "unassigned 12", "cleared on 6 trunk 12"}));
    trunk.ClearCall(true);  // no call: nothing
    EXPECT_EQ(model.log.size(), 4u);
}

TEST_F(TrunkTest, DumpLinesPrintThePortOfTheClientType) {
    // The port depends on the client type: type 5 turns 12345 into 345, type 47 keeps it whole,
    // type 13 drops the 3 above bit 14 and keeps 9, and type 29 turns 0xFFFF into 0.
    EXPECT_EQ(Trunk::PortOf(12345, 5), 345);
    EXPECT_EQ(Trunk::PortOf(0xFFFF, 29), 0);
    EXPECT_EQ(Trunk::PortOf((3 << 15) | 9, 13), 9);
    EXPECT_EQ(Trunk::PortOf(12345, 47), 12345);
    // 2 << 15 is 65536, so the number is 65540. The dump prints it whole under Perph# and as port
    // 4 under PortID; with no call the CallID is -1.
    Trunk trunk(Row(77, (2 << 15) | 4, 300), peripheral);
    trunk.SetIdle();
    std::string text;
    Trunk::DumpHeader(text);
    trunk.DumpLine(text);
    EXPECT_EQ(text,
              " Perph#   TrunkID    PortID      TGPeriph#   State              CallID\n"
              "  65540        77         4         2       IDLE                   -1\n");
}

TEST_F(TrunkTest, ATransferredTrunkFilesItselfAgainInItsPeripheral) {
    Trunk trunk(Row(77, 12, 300), peripheral);
    trunk.TransferComplete(1);
    EXPECT_EQ(model.log, (std::vector<std::string>{"hash 77 on 5"}));
    // A trunk made without a row has no peripheral to be filed in, so the end of its transfer is
    // traced as invalid.
    Trunk orphan;
    orphan.TransferComplete(1);
    EXPECT_TRUE(Traced("Trunk::TransferComplete - invalid state transfer!"));
}

// A peripheral's trunks and their trunk group travel with the state: the receiving side rebuilds the
// model that was sent (same checksum), and every trunk files itself again with its group and state.
TEST_F(TrunkTest, TrunksAndTheirGroupRoundTripWithTheStateChecksum) {
    struct Tables : PeripheralTrunkTables {
        TrunkGroupPerformBase* FindTrunkGroupPerform(PeripheralBase&, int32_t trunkGroupID) override {
            return trunkGroupID == 300 ? group : nullptr;
        }
        void HashInTrunk(PeripheralBase& owner, Trunk& trunk) override {
            hashed.push_back(std::to_string(trunk.GetTrunkID()) + " on " +
                             std::to_string(owner.GetPeripheralID()));
        }
        TrunkGroupPerformBase* group = nullptr;
        std::vector<std::string> hashed;
    } tables;
    SetPeripheralTrunkTables(&tables);
    tables.group = new TrunkGroupPerformBase(300, 2);
    tables.group->Register();
    std::vector<StdObjectBase*> sentObjects{tables.group};
    for (int32_t id : {77, 114}) {  // 77 and 114 share ID bucket 3
        auto* trunk = new Trunk(Row(id, id * 10, 300), peripheral);
        trunk->Register();
        trunk->SetState(id == 77 ? Trunk::kBusyInbound : Trunk::kIdle);
        sentObjects.push_back(trunk);
    }
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    // The records and the checksum are taken while the objects are alive. The trunks and their
    // group go next, then the model, so that only the records can bring the state back.
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    for (StdObjectBase* object : sentObjects) DestroyObject(object);
    controller_test::DestroyModel(info);
    // Trunks another test of the program left behind are not this model's. They are taken now, when only
    // they are alive: the received objects may take the addresses of objects destroyed above.
    std::set<const StdObjectBase*> before;
    for (StdObjectBase* object = GetObjectList()->first; object != nullptr;
         object = GetObjectList()->Next(object))
        before.insert(object);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    EXPECT_EQ(tables.hashed, (std::vector<std::string>{"77 on 5", "114 on 5"}));
    std::vector<Trunk*> trunks;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        // The class name is compared before the cast, since the list can hold objects of other
        // classes too.
        if (std::string(object->GetClassName()) == "Trunk" && before.count(object) == 0)
            trunks.push_back(static_cast<Trunk*>(object));
    }
    ASSERT_EQ(trunks.size(), 2u);
    EXPECT_EQ(trunks[0]->GetState(), Trunk::kBusyInbound);
    EXPECT_EQ(trunks[0]->GetTrunkGroupPeripheralNumber(), 2);
    ASSERT_NE(trunks[0]->GetTrunkGroupPerform(), nullptr);
    EXPECT_EQ(trunks[0]->GetTrunkGroupPerform()->GetTrunkGroupID(), 300);
    EXPECT_EQ(trunks[1]->GetIDBucket(), 114 % 37);
    EXPECT_EQ(trunks[1]->GetPeripheral(), trunks[0]->GetPeripheral());
    // tables is local and ends with this test, before TearDown runs, so the fixture's fake is put
    // back.
    SetPeripheralTrunkTables(&model);
}

}  // namespace trunk_test_local
