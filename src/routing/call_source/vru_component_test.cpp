/*
 * Checks that VRU components stay in step with the control block's tables and list while their
 * keys change and when they are deleted, and pins down status bits, ages and the text of the
 * dumps. The fixture files two components with the same label, agent and DN, so a change to one
 * shows as a count falling from 2 to 1 while the other stays as the control. The two dump tests
 * outside the fixture need no block: they build single objects and compare whole strings.
 */
#include "routing/call_source/vru_component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "routing/call_source/call_source_listeners.h"
#include "routing/call_source/vru_component_tables.h"

namespace vru_component_test_local {

// Has all status bits set, so a search with it filters filed components by key alone.
constexpr uint32_t kAll = ~0u;

// Provides a block with peripheral 1 and two filed components. The member array keeps them in
// filing order as plain pointers, so an entry must not be used once a test has destroyed its
// component.
class VRUComponentTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        InstallCallSourceListeners();
        CreateModel();
        block->AddPeripheral(1, "wlk", 51);
        for (int i = 0; i < 2; ++i) {
            auto* component = new VRUComponent(block->FindPeripheral(1), 0);
            component->Register();
            component->SetLabel(block, "9000");
            component->SetAgentSkillTargetID(block, 5);
            component->SetDN(block, "8000");
            // The keys are set before filing, so the setters only store them and this call makes
            // the table entries.
            HashInVRUComponent(*block, component, 0);
            components.push_back(component);
        }
    }
    // Copies the list from head to tail, so comparing the result checks the order as well as the
    // members.
    std::vector<VRUComponent*> List() const {
        std::vector<VRUComponent*> out;
        ObjectList& list = block->GetVRUComponentList();
        for (StdObjectBase* e = list.first; e != nullptr; e = list.Next(e))
            out.push_back(static_cast<VRUComponent*>(e));
        return out;
    }
    std::vector<VRUComponent*> components;
};

// A keyed setter touches the key's table only: the same value again changes nothing, a new value moves the
// component to its new bucket, an unset value (-1, empty) takes it out of that table. The component stays
// filed in the other tables and keeps its place in the list (the list's order is the monitor's age order).
TEST_F(VRUComponentTest, AKeyedSetterMovesTheComponentInItsOwnTableOnly) {
    VRUComponent& first = *components[0];
    VRUComponentArray found;
    // One change to the first component, with the bucket expected in the changed table and the
    // hits expected from four searches afterwards.
    struct Case {
        const char* name;
        void (*change)(QVOCtrlBlock*, VRUComponent&);
        int32_t table;
        int32_t bucket;
        int32_t byLabel9000, byLabel9001, byAgent5, byDN8000;
    };
    // Worked out with the hash that the text search uses, so the test ties the setter's bucket to
    // the one searched and not to a fixed number.
    const int32_t label9000 = HashText37("9000");
    const int32_t label9001 = HashText37("9001");
    // The cases build on each other, since they run in order on the same component. The label 9000
    // drops from 2 hits to 1 at "new label" and stays there; agent 5 drops at "agent unset" and
    // the repeat must not lower it again.
    const std::vector<Case> cases = {
        {"same label", [](QVOCtrlBlock* b, VRUComponent& c) { c.SetLabel(b, "9000"); }, VRUComponent::kLabel,
         label9000, 2, 0, 2, 2},
        {"new label", [](QVOCtrlBlock* b, VRUComponent& c) { c.SetLabel(b, "9001"); }, VRUComponent::kLabel,
         label9001, 1, 1, 2, 2},
        {"agent unset", [](QVOCtrlBlock* b, VRUComponent& c) { c.SetAgentSkillTargetID(b, -1); },
         VRUComponent::kAgent, -1, 1, 1, 1, 2},
        {"agent unset again", [](QVOCtrlBlock* b, VRUComponent& c) { c.SetAgentSkillTargetID(b, -1); },
         VRUComponent::kAgent, -1, 1, 1, 1, 2},
        {"DN emptied", [](QVOCtrlBlock* b, VRUComponent& c) { c.SetDN(b, ""); }, VRUComponent::kCalledParty,
         -1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        c.change(block, first);
        EXPECT_EQ(first.GetBucket(c.table), c.bucket) << c.name;
        // Even with a key unset the component counts as filed, because its other tables and the
        // list still hold it.
        EXPECT_TRUE(first.IsHashed()) << c.name;
        EXPECT_EQ(FindVRUComponentsByLabel(*block, "9000", found, kAll), c.byLabel9000) << c.name;
        EXPECT_EQ(FindVRUComponentsByLabel(*block, "9001", found, kAll), c.byLabel9001) << c.name;
        EXPECT_EQ(FindVRUComponentsByAgent(*block, 5, found, kAll), c.byAgent5) << c.name;
        EXPECT_EQ(FindVRUComponentsByDN(*block, "8000", found, kAll), c.byDN8000) << c.name;
        // A setter that unfiled and refiled the whole component would put it at the tail and turn
        // the order round, which this comparison would catch.
        EXPECT_EQ(List(), components) << c.name;
    }
    // A component that is not filed only takes the key.
    RemoveVRUComponent(*block, &first);
    first.SetLabel(block, "9002");
    EXPECT_EQ(FindVRUComponentsByLabel(*block, "9002", found, kAll), 0);
    // Filing takes the buckets as they are now, so the label set in between is found. Renew can be
    // 0 because the removal cleared the filed bit.
    HashInVRUComponent(*block, &first, 0);
    EXPECT_EQ(FindVRUComponentsByLabel(*block, "9002", found, kAll), 1);
}

// A component deleted while filed leaves every table and the list; one unfiled first, or one whose block
// emptied its tables before it, is deleted without touching them.
TEST_F(VRUComponentTest, ADeletedComponentLeavesNoEntryBehind) {
    VRUComponent& first = *components[0];
    // Only the first component gets these two keys, so their searches must fall to 0 after the
    // deletion, while the shared keys fall to 1.
    first.SetRouterCallID(block, 77);
    first.SetTRTargetID(block, 15);
    // The reference is dead after this line; the checks below use the second component only.
    DestroyObject(&first);
    VRUComponentArray found;
    EXPECT_EQ(FindVRUComponentsByLabel(*block, "9000", found, kAll), 1);
    EXPECT_EQ(found, std::vector<VRUComponent*>{components[1]});
    EXPECT_EQ(FindVRUComponentsByAgent(*block, 5, found, kAll), 1);
    EXPECT_EQ(FindVRUComponentsByDN(*block, "8000", found, kAll), 1);
    EXPECT_EQ(FindVRUComponentsByRouterCallID(*block, 77, found, kAll), 0);
    EXPECT_EQ(FindVRUComponentsByTRTarget(*block, 15, found, kAll), 0);
    EXPECT_EQ(List(), std::vector<VRUComponent*>{components[1]});
    EXPECT_EQ(block->GetVRUComponentList().count, 1);

    // Unfiled by hand first, so the deletion that follows finds nothing left to unlink and the
    // list count must be exactly 0.
    RemoveVRUComponent(*block, components[1]);
    DestroyObject(components[1]);
    EXPECT_EQ(block->GetVRUComponentList().count, 0);
    // Asks the tables for their own counts, which also covers those that no search above has
    // looked at.
    for (int32_t table = 0; table < VRUComponent::kTableCount; ++table)
        EXPECT_EQ(block->GetVRUComponentTable(table).GetCount(), 0) << table;
}

// The block's dumps: the components in list order under their header (no calls: -1), the dialogue ids
// under theirs.
TEST_F(VRUComponentTest, TheBlocksDumpsListItsComponentsAndDialogueIDs) {
    // A label of its own makes the second line differ from the first, so a wrong order would fail
    // the comparison.
    components[1]->SetLabel(block, "9001");
    const std::string lines = DumpVRUComponents(*block);
    EXPECT_EQ(lines,
              VRUComponent::DumpHeader() + components[0]->DumpLine(-1, -1) + components[1]->DumpLine(-1, -1));
    EXPECT_NE(lines.find("9001"), std::string::npos);
    EXPECT_EQ(DumpDialogIDs(*block, 0), DialogID::DumpHeader());
    auto* record = new DialogID(block->FindPeripheral(1), 10, 9, 0);
    record->Register();
    block->GetDialogList().Add(record);
    EXPECT_EQ(DumpDialogIDs(*block, 0), DialogID::DumpHeader() + record->DumpLine(0));
}

TEST_F(VRUComponentTest, StatusBitsAndTheRouterCallKey) {
    VRUComponent& c = *components[1];
    EXPECT_TRUE(c.IsUnmatched());
    EXPECT_TRUE(c.IsHashed());
    c.SetAtIVR();
    EXPECT_TRUE(c.IsAtIVR());
    EXPECT_FALSE(c.IsAtWLK());
    // Moving to the WLK side has to take away the IVR state; the two exclude each other.
    c.SetAtWLK();
    EXPECT_FALSE(c.IsAtIVR());
    EXPECT_TRUE(c.IsAtWLK());
    c.SetStatusBits(VRUComponent::kQueuedAtVRU);
    EXPECT_TRUE(c.IsQueuedAtVRU());
    EXPECT_FALSE(c.IsDequeuedAtVRU());
    // The call returns the status bits under the mask, so comparing with 0x21 asks for both bits,
    // where a test for nonzero would accept either.
    EXPECT_EQ(c.TestStatus(0x21), 0x21u);

    c.m_DateOfCall = 150000;
    c.SetRouterCallID(block, 77);
    // The key is the pair of date and call ID: 77 with 150001 is a different call.
    EXPECT_TRUE(c.HasRouterCallKey(150000, 77));
    EXPECT_FALSE(c.HasRouterCallKey(150001, 77));
    c.SetRouterCallID(block, 0);
    EXPECT_FALSE(c.HasRouterCallKey(150000, 0)) << "a call id of 0 is no key";
    EXPECT_EQ(c.GetPeripheralID(), 1);
    EXPECT_EQ(VRUComponent().GetPeripheralID(), -1);
    // Ten million time units make a second. The time is one unit short of 38 seconds after the
    // component's start at 0, and the age is cut down to 37, not rounded.
    EXPECT_EQ(c.GetAge(37ull * 10000000ull + 9999999ull), 37);
}

TEST(VRUComponentDump, TheHeaderAndALineOfAComponent) {
    EXPECT_EQ(VRUComponent::DumpHeader(),
              " PID   IVRCID    WLKCID      DN        ANI     OrigANI  ASTID  CorrID     Label     RCKID     "
              "RCKDay  SN  TRID\n"
              "----- --------- --------- --------- --------- --------- ----- --------- --------- --------- "
              "--------- -- ------\n");
    // Without a block the setters can only store their values, which is enough for a component
    // that is never filed.
    VRUComponent c;
    c.SetDN(nullptr, "8000");
    c.SetANI(nullptr, "5551234");
    c.SetLabel(nullptr, "L1");
    c.SetAgentSkillTargetID(nullptr, 5001);
    c.SetRouterCallID(nullptr, 77);
    c.SetTRTargetID(nullptr, 15);
    c.m_CorrelationID = "C9";
    c.m_DateOfCall = 150000;
    c.m_SequenceNumber = 2;
    // The original ANI is left unset, so its column stays blank between 5551234 and 5001 and the
    // later columns keep their places.
    EXPECT_EQ(
        c.DumpLine(-1, 101),
        "   -1        -1       101      8000   5551234            5001        C9        L1        77    "
        "150000  2    15\n");
}

TEST(DialogIDDump, TheHeaderAndALineWithoutPeripheral) {
    EXPECT_EQ(DialogID::DumpHeader(),
              "    Peripheral            DialogID         DIDReplaced       Age    \n"
              "-----------------   --------------------   -----------   -----------\n");
    DialogID record(nullptr, 10, 9, 0);
    EXPECT_EQ(record.GetPeripheralID(), -1);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, printed as 00001:02:05.
    const std::string line = record.DumpLine(3725ull * 10000000ull);
    // The line contains the record's own address cut to 32 bits, so the expected text has to be
    // built at run time. Eight hex digits and the terminator fit in the 16 characters.
    char address[16];
    std::snprintf(address, sizeof address, "%08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(&record)));
    // A record without a peripheral prints zeros for both the peripheral's ID and its address.
    EXPECT_EQ(line,
              std::string("00000(0x00000000)   00000010(0x") + address + ")     00000009    00001:02:05\n");
    record.SetDialogIDReplaced(11);
    EXPECT_EQ(record.GetDialogIDReplaced(), 11);
    EXPECT_EQ(DialogID().GetDialogID(), -1);
}

}  // namespace vru_component_test_local
