/*
 * Checks call-source matching against a small model: which waiting component an arriving IVR call
 * or an offered call gets, what stays filed, and how the time-out scan, the dialogue IDs and the
 * routing-client choice behave. The fixture builds three peripherals and installs in-memory
 * replacements for the call model and the agent extension search. File puts components into the
 * model's tables, the function under test runs, and Filed reads the remaining list back as indices
 * into `components`. Those indices follow the order of filing, so expected results name components
 * by position. Matching takes a component off the list without deleting it, which leaves the
 * matched object to the test.
 */
#include "routing/call_source/call_source_matching.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_rows_test_support.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "routing/call_source/agent_extension_calls.h"
#include "routing/call_source/call_source_calls.h"
#include "routing/call_source/call_source_listeners.h"
#include "routing/call_source/routing_client_peripherals.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"

// The call model's call, as this test needs it.
class Call {
  public:
    int32_t id = -1;
    std::string dn, ani;
    PeripheralBase* peripheral = nullptr;
    int32_t xref = -1;
    std::string uui;
    // Both this link and the component's own m_IVRCall or m_WLKCall are plain pointers that
    // nothing here keeps in step, so a test that needs both directions sets both.
    VRUComponent* component = nullptr;
    // Written by TestCalls::TransferIVRContext only. It names the call whose context was handed
    // over, which shows which component the matching picked.
    Call* ivrContextFrom = nullptr;
    Call* activeCTIWith = nullptr;
};

namespace call_source_matching_test_local {

// Answers from the fields of the test's Call and writes changes back to them, so a test can read
// off what the matching did. The ID, peripheral, cross-reference, user-to-user data and component
// getters accept a null call and give the unset value; GetDN and GetANI need a real call.
struct TestCalls : CallSourceCalls {
    int32_t GetCallID(const Call* c) override { return c != nullptr ? c->id : -1; }
    PeripheralBase* GetPeripheral(const Call* c) override { return c != nullptr ? c->peripheral : nullptr; }
    std::string GetDN(const Call* c) override { return c->dn; }
    std::string GetANI(const Call* c) override { return c->ani; }
    int32_t GetRoutingXRefID(const Call* c) override { return c != nullptr ? c->xref : -1; }
    void SetRoutingXRefID(Call* c, int32_t id) override { c->xref = id; }
    std::string GetUserToUserData(const Call* c) override { return c != nullptr ? c->uui : ""; }
    void SetVRUComponent(Call* c, VRUComponent* component) override { c->component = component; }
    VRUComponent* GetVRUComponent(const Call* c) override { return c != nullptr ? c->component : nullptr; }
    // With `deleteOnHandover`, the handover lets the IVR call's component go as the call model does: the
    // component forgets the IVR call and is deleted once it links no call.
    void TransferIVRContext(Call* to, Call* from, int32_t, int32_t) override {
        to->ivrContextFrom = from;
        // The component is read from the IVR call, not found through the model, so a test that
        // wants the deletion must set the call's component link itself.
        VRUComponent* component = from != nullptr ? from->component : nullptr;
        if (!deleteOnHandover || component == nullptr) return;
        // The call lets go of the component before the component can be deleted, so no pointer to
        // freed memory stays in the call.
        from->component = nullptr;
        if (component->m_IVRCall == from) component->m_IVRCall = nullptr;
        // A component that still links a WLK call survives the handover; only one with both links
        // empty is destroyed.
        if (component->m_IVRCall == nullptr && component->m_WLKCall == nullptr) DestroyObject(component);
    }
    void SetActiveCTICall(Call* call, Call* other) override { call->activeCTIWith = other; }
    bool deleteOnHandover = false;
};

// Finds an agent's call by one text key made of peripheral, extension and dialed number. A lookup
// that misses in any of the three gives null, so a test decides exactly which peripheral holds the
// call.
struct TestAgentCalls : AgentExtensionCalls {
    std::map<std::string, Call*> byExtensionAndDN;  // "<peripheral>:<extension>:<dn>"
    Call* FindCallOnAgentExtension(PeripheralBase& p, const std::string& ext,
                                   const std::string& dn) override {
        // For peripheral 2, extension 4711 and number 9000 the key is "2:4711:9000".
        auto found = byExtensionAndDN.find(std::to_string(p.GetPeripheralID()) + ":" + ext + ":" + dn);
        return found != byExtensionAndDN.end() ? found->second : nullptr;
    }
};

// One component to file, written by position in the case tables, so the order of the fields
// matters to all rows below. A row that stops early leaves the other keys unset and gets a
// component waiting at the WLK side, which is the state an arriving IVR call can match.
struct Component {
    int32_t peripheral = 1;
    std::string dn{}, ani{}, origANI{}, label{};
    int32_t trTarget = -1, wlkCallID = -1, agent = -1, routerCall = -1;
    // Creation time in units of which 10000000 make a second, the unit the time-out scan's test
    // uses for its ages.
    uint64_t created = 0;
    uint32_t status = VRUComponent::kWaiting | VRUComponent::kAtWLK;
};

// Holds the model, the replaced call services and the objects the tests file. The case-table tests
// call TearDown and SetUp by hand between rows, so both must work repeatedly on one fixture
// object.
class CallSourceTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        InstallCallSourceListeners();
        CreateModel();
        SetCallSourceCalls(&calls);
        SetAgentExtensionCalls(&agentCalls);
        // Types 51 and 52 make peripherals 1 and 2 possible routing clients; type 13 keeps
        // peripheral 3 out, so it can serve as the IVR side without being picked as a source.
        block->AddPeripheral(1, "wlk", 51);
        block->AddPeripheral(2, "wlk2", 52);
        block->AddPeripheral(3, "ivr", 13);
    }
    void TearDown() override {
        // The installed pointers refer to members of this fixture, so they are withdrawn before it
        // can go away.
        SetCallSourceCalls(nullptr);
        SetAgentExtensionCalls(nullptr);
        ModelTest::TearDown();
    }
    // Files the components, each with a WLK call whose routing cross-reference ID is 1000 + its index.
    void File(const std::vector<Component>& list) {
        for (const Component& c : list) {
            // The model takes over the component once it is filed; `components` keeps only a plain
            // pointer for comparison and for later cleanup.
            auto* component = new VRUComponent(block->FindPeripheral(c.peripheral), c.created);
            component->Register();
            component->SetDN(block, c.dn);
            component->SetANI(block, c.ani);
            component->SetOrigANI(block, c.origANI);
            component->SetLabel(block, c.label);
            component->SetTRTargetID(block, c.trTarget);
            component->SetWLKCallID(block, c.wlkCallID);
            component->SetAgentSkillTargetID(block, c.agent);
            component->SetRouterCallID(block, c.routerCall);
            // The status must be exactly the row's, so whatever the constructor set is wiped
            // first. This comes before filing, because clearing all bits afterwards would also
            // take away the kFiled bit.
            component->ClearStatusBits(~0u);
            component->SetStatusBits(c.status);
            wlkCalls.push_back(std::make_unique<Call>());
            // The size is read before the component is pushed, so it equals the new index: the
            // third component filed gets call ID 502 and cross-reference ID 1002. A second File
            // without clearing carries on counting.
            wlkCalls.back()->id = 500 + static_cast<int32_t>(components.size());
            wlkCalls.back()->xref = 1000 + static_cast<int32_t>(components.size());
            // The link is set directly, not through SetWLKCall, which would key the component by
            // the call's own ID and replace the WLK call ID the row asks for.
            component->m_WLKCall = wlkCalls.back().get();
            HashInVRUComponent(*block, component, 0);
            components.push_back(component);
        }
    }
    // Compares addresses only and never looks into the component, so the pointer passed in need
    // not be alive. A pointer that is not in the list gives -1.
    int32_t IndexOf(const VRUComponent* component) const {
        for (size_t i = 0; i < components.size(); ++i)
            if (components[i] == component) return static_cast<int32_t>(i);
        return -1;
    }
    // Walks the model's component list from its first entry, so the result shows the order as well
    // as the membership, and an expected {0, 2} also says that 0 stands before 2.
    std::vector<int32_t> Filed() const {
        std::vector<int32_t> filed;
        ObjectList& list = block->GetVRUComponentList();
        for (StdObjectBase* e = list.first; e != nullptr; e = list.Next(e))
            filed.push_back(IndexOf(static_cast<VRUComponent*>(e)));
        return filed;
    }

    TestCalls calls;
    TestAgentCalls agentCalls;
    // Plain pointers that do not own. An entry whose component has been deleted must be cleared or
    // dropped before its address is used again.
    std::vector<VRUComponent*> components;
    // Held one by one on the heap so that the addresses stored in components stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<Call>> wlkCalls;
};

// The matching cascade of an arriving IVR call, one row per case: the filed components, the IVR call's
// DN, ANI, user-to-user data and translation-route text, and the outcome: the tag, the component linked
// (its index; -1 none), the peripheral returned and the components still filed.
TEST_F(CallSourceTest, TheVRUMatchingCascade) {
    struct Case {
        const char* name;
        std::vector<Component> components;
        const char* dn;
        const char* ani;
        // The WLK call ID is given as "low/high" with the second number in the bits from 24 up: "
        // 100/2 ", blanks included, finds the component keyed (2 << 24) | 100, and "77/0" finds
        // 77. Text without a slash, such as "77", is not taken as an ID and the search goes on to
        // the label.
        std::string uui;
        // "T15" finds the components whose translation-route target is 15. When none has the
        // target, as with "T99", the later steps still run; null leaves the route step out.
        const char* tr;
        // With 1 the cascade ends after the label and number steps. Only a 0 lets it look for an
        // agent's call, where the ANI is taken as the extension.
        int32_t noFallback;
        // Names the step that decided, so a row fails even when the right component was reached by
        // the wrong step. With \"(1)\" the oldest wins: creation times 50, 20 and 20 pick index 1,
        // the first filed of the two equal ones.
        std::string tag;
        // An agent's call found by the fallback also has -1 here, because its component is newly
        // made and has no index; the tag tells that case from a plain miss.
        int32_t linked;
        int32_t peripheral;
        // More than the linked component can be missing: the translation route matching two
        // components takes both off the list though only the first is linked.
        std::vector<int32_t> filedAfter;
    };
    // Still waiting, but already at the IVR. The row using it has the right label and ANI and must
    // find nothing, which shows that the arriving side looks at status as well as keys.
    const uint32_t atIVR = VRUComponent::kWaiting | VRUComponent::kAtIVR;
    const std::vector<Case> cases = {
        {"a translation route that matches two links the first and unfiles both",
         {{1, "", "", "", "", 15}, {2, "", "", "", "", 15}, {2, "", "", "", "", 16}},
         "9000",
         "555",
         "",
         "T15",
         1,
         "(TR MATCHING)",
         0,
         1,
         {2}},
        {"a translation route that matches one",
         {{1, "", "", "", "", 15}, {2, "", "", "", "", 16}},
         "9000",
         "555",
         "",
         "T16",
         1,
         "(TR MATCHING)",
         1,
         2,
         {0}},
        {"an unmatched translation route goes on to the label",
         {{1, "", "", "", "9000"}},
         "9000",
         "555",
         "",
         "T99",
         1,
         "(3)",
         0,
         1,
         {}},
        {"user-to-user data naming one WLK call",
         {{1, "", "", "", "", -1, (2 << 24) | 100}, {2, "", "555"}},
         "9000",
         "555",
         " 100/2 ",
         nullptr,
         1,
         "(UUI DATA)",
         0,
         1,
         {1}},
        {"several by user-to-user data: each member against label, ANI, original ANI in turn",
         {{1, "", "555", "", "", -1, 77}, {2, "", "", "", "9000", -1, 77}},
         "9000",
         "555",
         "77/0",
         nullptr,
         1,
         "(ANI)",
         0,
         1,
         {1}},
        {"several by user-to-user data, one by label",
         {{1, "", "", "", "", -1, 77}, {2, "", "", "", "9000", -1, 77}},
         "9000",
         "555",
         "77/0",
         nullptr,
         1,
         "(LABEL)",
         1,
         2,
         {0}},
        {"several by user-to-user data, one by original ANI",
         {{1, "", "", "", "", -1, 77}, {2, "", "", "555", "", -1, 77}},
         "9000",
         "555",
         "77/0",
         nullptr,
         1,
         "(ORIG ANI)",
         1,
         2,
         {0}},
        {"several by user-to-user data in no other list: the oldest",
         {{1, "", "", "", "", -1, 77, -1, -1, 50},
          {2, "", "", "", "", -1, 77, -1, -1, 20},
          {1, "", "", "", "", -1, 77, -1, -1, 20}},
         "9000",
         "555",
         "77/0",
         nullptr,
         1,
         "(1)",
         1,
         2,
         {0, 2}},
        {"user-to-user data without a slash is no call ID",
         {{1, "", "", "", "9000", -1, 77}},
         "9000",
         "777",
         "77",
         nullptr,
         1,
         "(3)",
         0,
         1,
         {}},
        {"one label match that is also an ANI match",
         {{1, "", "555", "", "9000"}, {2, "", "555"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(DN)",
         0,
         1,
         {1}},
        {"one label match that is an original ANI match",
         {{2, "", "", "555", "9000"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(2)",
         0,
         2,
         {}},
        {"one label match alone",
         {{1, "", "", "", "9000"}, {2, "", "555"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(3)",
         0,
         1,
         {1}},
        {"several labels, the second also by ANI",
         {{1, "", "", "", "9000"}, {2, "", "555", "", "9000"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(MULTIPLE DNs)",
         1,
         2,
         {0}},
        {"several labels, the second also by original ANI",
         {{1, "", "", "", "9000"}, {2, "", "", "555", "9000"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(4)",
         1,
         2,
         {0}},
        {"several labels, none in the other lists: the first ANI match",
         {{1, "", "", "", "9000"}, {1, "", "", "", "9000"}, {2, "", "555"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(5)",
         2,
         2,
         {0, 1}},
        {"several labels: the first original ANI match",
         {{1, "", "", "", "9000"}, {1, "", "", "", "9000"}, {2, "", "", "555"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(6)",
         2,
         2,
         {0, 1}},
        {"several labels alone: the first",
         {{2, "", "", "", "9000"}, {1, "", "", "", "9000"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(7)",
         0,
         2,
         {1}},
        {"no label: the first ANI match",
         {{2, "", "555"}, {1, "", "555"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(8)",
         0,
         2,
         {1}},
        {"no label: the first original ANI match",
         {{2, "", "", "555"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "(9)",
         0,
         2,
         {}},
        {"texts match exactly, in the same bucket or not",
         {{1, "", "5550"}, {1, "", "55"}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "",
         -1,
         -1,
         {0, 1}},
        {"a component at the IVR already is not matched",
         {{1, "", "555", "", "9000", -1, -1, -1, -1, 0, atIVR}},
         "9000",
         "555",
         "",
         nullptr,
         1,
         "",
         -1,
         -1,
         {0}},
        {"nothing and no fallback", {}, "9000", "555", "", nullptr, 1, "", -1, -1, {}},
        {"nothing: an agent's call to the DN on the extension that is the ANI",
         {},
         "9000",
         "4711",
         "",
         nullptr,
         0,
         "(AGENT EXTENSION)",
         -1,
         2,
         {}},
        {"nothing, not even an agent's call", {}, "9000", "4712", "", nullptr, 0, "", -1, -1, {}},
    };
    // Lives outside the loop because the lookup table set for every row points at it, though only
    // the row with ANI 4711 and fallback allowed reaches it.
    Call agentCall;
    agentCall.id = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts on a new model, so nothing filed by the row before can match. The WLK
        // calls are freed only after TearDown, since components left in the old model still point
        // at them.
        TearDown();
        components.clear();
        wlkCalls.clear();
        SetUp();
        // The call sits on peripheral 2 only, so the fallback has to pass over peripheral 1 and
        // return 2.
        agentCalls.byExtensionAndDN = {{"2:4711:9000", &agentCall}};
        File(c.components);
        Call ivr;
        ivr.id = 77;
        ivr.peripheral = block->FindPeripheral(3);
        ivr.uui = c.uui;
        std::string tag;
        // DN and ANI come from the arguments; the IVR call's own two fields stay empty here and
        // play no part. FindSourceofIVRCallForCall, which reads them, has its own test.
        PeripheralBase* source = FindSourceofIVRCall(*block, c.dn, c.ani, &ivr, c.noFallback, c.tr, &tag);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(source != nullptr ? source->GetPeripheralID() : -1, c.peripheral);
        EXPECT_EQ(Filed(), c.filedAfter);
        if (c.linked >= 0) {
            VRUComponent* linked = components[static_cast<size_t>(c.linked)];
            // The link must exist in both directions, and the component must stop waiting so that
            // a later IVR call cannot match it again.
            EXPECT_EQ(ivr.component, linked);
            EXPECT_EQ(linked->m_IVRCall, &ivr);
            EXPECT_EQ(linked->GetStatus() & VRUComponent::kWaiting, 0u);
            EXPECT_EQ(ivr.xref, 1000 + c.linked) << "the IVR call takes the WLK call's cross-reference ID";
        } else if (c.tag == "(AGENT EXTENSION)") {
            // A new component of the agent's peripheral, not filed, linking both calls.
            ASSERT_NE(ivr.component, nullptr);
            // The agent's call takes the WLK place and the IVR call the other, both tied to the
            // same new component. As that one was never filed, the model's list does not lead to
            // it and the test deletes it.
            EXPECT_EQ(agentCall.component, ivr.component);
            EXPECT_EQ(ivr.component->m_WLKCall, &agentCall);
            EXPECT_EQ(ivr.component->GetStatus() & VRUComponent::kFiled, 0u);
            DestroyObject(ivr.component);
        } else {
            EXPECT_EQ(ivr.component, nullptr);
        }
        // What was matched is unfiled but still owned by its routing client.
        for (VRUComponent* component : components)
            if ((component->GetStatus() & VRUComponent::kFiled) == 0) DestroyObject(component);
    }
}

// A call offered back to an agent takes the IVR context of the component found by agent skill target
// and router call ID (status at the IVR).
TEST_F(CallSourceTest, AnOfferedCallFindsItsIVRSide) {
    struct Case {
        const char* name;
        std::vector<Component> components;
        int32_t agent, routerCall;
        bool method2222;
        std::string tag;
        // The index of the component the search returned, or -1. Matching by method 0x2222 also
        // gives -1, since it hands over the pre-routed call's IVR call without using a component.
        int32_t used;
        bool activeCTI;
    };
    // No waiting bit here, unlike the constant of the same name in the test above: the offered
    // call's search needs only the status at the IVR. The row \"none at all\" has the right agent
    // 5 and router call 9 but the default status at the WLK, and so ends in step 7.
    const uint32_t atIVR = VRUComponent::kAtIVR;
    // The searched keys are agent 5 and router call 9 in all rows. With one component found by
    // agent the step is 1 whether or not the router call agrees; agreement only adds RTRCID to the
    // tag and makes the call active. With several by agent, a router call match outside that group
    // wins as step 2, while one inside it gives step 3. The last row would be a clean step 1, so
    // its tag proves that method 0x2222 is tried first.
    const std::vector<Case> cases = {
        {"one by agent, also by router call",
         {{1, "", "", "", "", -1, -1, 5, 9, 0, atIVR}},
         5,
         9,
         false,
         ".1 AGTSTID and RTRCID",
         0,
         true},
        {"one by agent only",
         {{1, "", "", "", "", -1, -1, 5, 8, 0, atIVR}},
         5,
         9,
         false,
         ".1 AGTSTID",
         0,
         false},
        {"none by agent, one by router call",
         {{1, "", "", "", "", -1, -1, 6, 9, 0, atIVR}},
         5,
         9,
         false,
         ".4 RTRCID",
         0,
         false},
        {"none at all", {{1, "", "", "", "", -1, -1, 5, 9}}, 5, 9, false, ".7 none", -1, false},
        {"several by agent, the second by router call",
         {{1, "", "", "", "", -1, -1, 5, 8, 0, atIVR}, {1, "", "", "", "", -1, -1, 5, 9, 0, atIVR}},
         5,
         9,
         false,
         ".3 AGTSTID and RTRCID",
         1,
         false},
        {"several by agent, another by router call",
         {{1, "", "", "", "", -1, -1, 5, 8, 0, atIVR},
          {1, "", "", "", "", -1, -1, 5, 7, 0, atIVR},
          {1, "", "", "", "", -1, -1, 6, 9, 0, atIVR}},
         5,
         9,
         false,
         ".2 RTRCID",
         2,
         true},
        {"several by agent only: the first",
         {{1, "", "", "", "", -1, -1, 5, 8, 0, atIVR}, {1, "", "", "", "", -1, -1, 5, 7, 0, atIVR}},
         5,
         9,
         false,
         ".3 AGTSTID",
         0,
         false},
        {"matched by method 0x2222: the pre-routed call's own IVR call",
         {{1, "", "", "", "", -1, -1, 5, 9, 0, atIVR}},
         5,
         9,
         true,
         "2222",
         -1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        components.clear();
        wlkCalls.clear();
        SetUp();
        File(c.components);
        std::vector<std::unique_ptr<Call>> ivrCalls;
        // Each component gets an IVR call of its own, so the context's source tells which
        // component was used.
        for (VRUComponent* component : components) {
            ivrCalls.push_back(std::make_unique<Call>());
            component->m_IVRCall = ivrCalls.back().get();
        }
        Call preRoutedIVR, offered;
        // The third key is filled in for all rows but may be taken only with method 0x2222;
        // otherwise the context must come from the component.
        PreRoutedCallKeys keys{c.agent, c.routerCall, &preRoutedIVR};
        std::string tag;
        VRUComponent* used = FindSourceofOfferedCall(*block, keys, &offered, c.method2222, &tag);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(IndexOf(used), c.used);
        if (c.method2222) {
            EXPECT_EQ(offered.ivrContextFrom, &preRoutedIVR);
            // The key is emptied with the handover, so the same IVR call's context cannot be given
            // away a second time.
            EXPECT_EQ(keys.ivrCall, nullptr);
        } else if (used != nullptr) {
            // The component can still be read here because deleteOnHandover is off in this test,
            // so the handover leaves it alive and linked.
            EXPECT_EQ(offered.ivrContextFrom, used->m_IVRCall);
            EXPECT_EQ(used->GetStatus() & VRUComponent::kFiled, 0u);
            // Where the row expects no active CTI call the pointer must still be null, so an
            // unwanted SetActiveCTICall is caught too.
            EXPECT_EQ(offered.activeCTIWith, c.activeCTI ? used->m_IVRCall : nullptr);
            DestroyObject(used);
        } else {
            EXPECT_EQ(offered.ivrContextFrom, nullptr);
        }
    }
}

// The component found by agent and router call waits at the IVR without a WLK call, so the handover of its
// IVR call's context deletes it: the offered call still becomes the active CTI call opposite that IVR call.
TEST_F(CallSourceTest, AnOfferedCallIsActiveOppositeItsIVRCallWhenTheHandoverDeletesTheComponent) {
    // From here the handover behaves like the call model and may delete the component in the
    // middle of FindSourceofOfferedCall. The IVR call must therefore be remembered before the
    // handover, or making it the active call would read freed memory.
    calls.deleteOnHandover = true;
    File({{1, "", "", "", "", -1, -1, 5, 9, 0, VRUComponent::kWaiting | VRUComponent::kAtIVR}});
    VRUComponent* component = components.front();
    // The address is about to become invalid, so the fixture forgets it; the local pointer is used
    // only until the search runs.
    components.clear();
    Call ivr, offered;
    // File linked a WLK call, which would keep the component alive. With it gone, the IVR call is
    // the last link, and the handover drops that one.
    component->m_WLKCall = nullptr;
    component->m_IVRCall = &ivr;
    ivr.component = component;
    PreRoutedCallKeys keys{5, 9, nullptr};
    std::string tag;
    // The result is left aside on purpose: the component it names has been deleted by then, so
    // only the calls and the tag are checked.
    FindSourceofOfferedCall(*block, keys, &offered, false, &tag);
    EXPECT_EQ(tag, ".1 AGTSTID and RTRCID");
    EXPECT_EQ(offered.ivrContextFrom, &ivr);
    EXPECT_EQ(offered.activeCTIWith, &ivr);
    // The deleted component must not remain in the list, where the next walk would run into freed
    // memory.
    EXPECT_TRUE(Filed().empty());
}

// The choice among the components found by agent (S) and by router call (R), null entries included: every
// step with its trace level, how it was mapped, the active CTI call, and the "did not have" forms.
TEST(OfferedCallSourceChoice, EveryStepAndEveryDidNotHaveForm) {
    // Only the addresses matter, since the choice compares entries and checks them for null. That
    // is why this test needs neither a model nor filed components.
    VRUComponent a, b, c;
    struct Case {
        const char* name;
        // The order inside a list counts: where no common entry decides, the first entry is taken,
        // and a null in that place gives no component instead of moving on to the next.
        VRUComponentArray byAgent, byRouterCall;
        VRUComponent* component;
        const char* step;
        const char* level;
        // True for steps 1 and 2 in the rows where the router call had a say. Step 2 keeps it true
        // even when the chosen entry is null, so a caller has to check the component separately.
        bool activeCTI;
        const char* tag;
    };
    // Two rows with nulls fix the fine points. A null present in both lists does not count as a
    // common entry, so {null, a} against {null} ends in step 2 with none and not in step 3. The
    // lone agent entry is searched for in the whole router call list: a is found behind b and
    // gives step 1.
    const Case cases[] = {
        {"one by agent, also by router call",
         {&a},
         {&b, &a},
         &a,
         "1",
         "INFORM",
         true,
         ".1 AGTSTID and RTRCID"},
        {"one by agent only", {&a}, {&b}, &a, "1", "WARNING", false, ".1 AGTSTID"},
        {"one by agent, a null entry", {nullptr}, {&b}, nullptr, "5", "WARNING", false, ".5 none"},
        {"none by agent, the first by router call", {}, {&b, &a}, &b, "4", "WARNING", false, ".4 RTRCID"},
        {"none by agent, a null first by router call",
         {},
         {nullptr, &a},
         nullptr,
         "4",
         "WARNING",
         false,
         ".4 none"},
        {"nothing at all", {}, {}, nullptr, "7", "INFORM", false, ".7 none"},
        {"several by agent, the second by router call",
         {&a, &b},
         {&c, &b},
         &b,
         "3",
         "INFORM",
         false,
         ".3 AGTSTID and RTRCID"},
        {"several by agent with a null, a null by router call is no match",
         {nullptr, &a},
         {nullptr},
         nullptr,
         "2",
         "WARNING",
         true,
         ".2 none"},
        {"several by agent, another by router call", {&a, &b}, {&c}, &c, "2", "WARNING", true, ".2 RTRCID"},
        {"several by agent only: the first", {&a, &b}, {}, &a, "3", "WARNING", false, ".3 AGTSTID"},
        {"several by agent only, a null first", {nullptr, &b}, {}, nullptr, "6", "WARNING", false, ".6 none"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const OfferedCallSource choice = ChooseOfferedCallSource(t.byAgent, t.byRouterCall);
        EXPECT_EQ(choice.component, t.component);
        // The fields are C strings, so their text is compared; comparing the pointers would depend
        // on how literals are stored.
        EXPECT_STREQ(choice.step, t.step);
        EXPECT_STREQ(choice.level, t.level);
        EXPECT_EQ(choice.activeCTI, t.activeCTI);
        EXPECT_EQ(choice.tag, t.tag);
    }
}

// The periodic scan stops at the first young or already matched component even when older waiting ones
// follow it; each timed-out one takes its dialogue ID with it.
TEST_F(CallSourceTest, MonitorStopsAtTheFirstYoungOrMatchedComponent) {
    const uint64_t now = controller_test::kModelStart;
    // Ages of 61 and 59 seconds lie on either side of the 60-second time-out set below.
    const uint64_t old = now - 61 * 10000000ull, young = now - 59 * 10000000ull;
    const uint32_t waiting = VRUComponent::kWaiting | VRUComponent::kAtWLK;
    info->SetCurrentTime(now, 0);
    block->SetPendingPreRoutedCallsMonitorTimeout(60);
    // Indices 0 and 1 are old and waiting and go. Index 2 is just as old but no longer waits, so
    // the scan stops there; index 3 stays although it is old and waiting, and the young index 4 is
    // not reached.
    File({{1, "", "1", "", "", -1, -1, -1, -1, old, waiting},
          {1, "", "2", "", "", -1, -1, -1, -1, old, waiting},
          {1, "", "3", "", "", -1, -1, -1, -1, old, VRUComponent::kAtWLK},
          {1, "", "4", "", "", -1, -1, -1, -1, old, waiting},
          {1, "", "5", "", "", -1, -1, -1, -1, young, waiting}});
    AddDialogID(*block, block->FindPeripheral(1), 1000, -1);  // the first one's WLK call's
    // This ID belongs to the WLK call of index 3, which stands behind the stopping point, so its
    // record has to survive while that of index 0 goes.
    AddDialogID(*block, block->FindPeripheral(1), 1003, -1);
    EXPECT_EQ(MonitorVRUComponents(*block), 2);
    // The entries are cleared because a component filed later may be placed at a freed address,
    // and IndexOf would then report the old index.
    components[0] = components[1] = nullptr;  // deleted
    EXPECT_EQ(Filed(), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(FindDialogID(*block, 1000), nullptr);
    EXPECT_NE(FindDialogID(*block, 1003), nullptr);
    // A young head keeps every one behind it; a time-out of 0 scans nothing.
    File({{1, "", "6", "", "", -1, -1, -1, -1, young, waiting},
          {1, "", "7", "", "", -1, -1, -1, -1, old, waiting}});
    block->SetPendingPreRoutedCallsMonitorTimeout(0);
    EXPECT_EQ(MonitorVRUComponents(*block), 0);
    // The new components join at the end with indices 5 and 6, as the two cleared entries still
    // count in `components`.
    EXPECT_EQ(Filed(), (std::vector<int32_t>{2, 3, 4, 5, 6}));
}

TEST_F(CallSourceTest, DialogueIDs) {
    // Set two steps before the wrap: the first call gives the highest ID, the second starts again
    // at 1, so neither 0x7FFFFFFF nor 0 is handed out.
    block->DialogIDCounter() = 0x7FFFFFFD;
    EXPECT_EQ(GetNextDialogID(*block), 0x7FFFFFFE);
    EXPECT_EQ(GetNextDialogID(*block), 1) << "after 0x7FFFFFFE";
    EXPECT_EQ(GetNextDialogID(*block), 2);
    const uint64_t now = controller_test::kModelStart;
    // A record takes the model's current time when it is added, so the clock is set back first and
    // moved forward again before the clean-up.
    info->SetCurrentTime(now - 3600 * 10000000ull, 0);
    PeripheralBase* p = block->FindPeripheral(1);
    AddDialogID(*block, p, 10, -1);  // lingers an hour later
    // Exactly 3599 seconds old is not yet too old: of the four records only ID 10, one second
    // older, is deleted.
    info->SetCurrentTime(now - 3599 * 10000000ull, 0);
    AddDialogID(*block, p, 11, 10);
    AddDialogID(*block, p, 12, 10);
    AddDialogID(*block, p, 11, -1);
    info->SetCurrentTime(now, 0);
    // IDs 11 and 12 both replaced 10; the search gives the one added first.
    EXPECT_EQ(FindDialogIDByReplaced(*block, 10)->m_DialogID, 11);
    EXPECT_EQ(DeleteLingeringDialog(*block), 1);
    EXPECT_EQ(FindDialogID(*block, 10), nullptr);
    EXPECT_EQ(DeleteDialogID(*block, -1), 0);
    // ID 11 was added twice with different replaced IDs and both go. That leaves only ID 12, which
    // the deletion by replaced ID 10 then removes.
    EXPECT_EQ(DeleteDialogID(*block, 11), 2) << "every entry of the ID";
    // -1 marks a record that replaced nothing, so deleting by it must do nothing; otherwise it
    // would sweep away all records without a replaced ID.
    EXPECT_EQ(DeleteReplacedDialogID(*block, -1), 0);
    EXPECT_EQ(DeleteReplacedDialogID(*block, 10), 1);
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);
    AddDialogID(*block, p, 13, -1);
    DeleteAllDialogIDs(*block);
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);
}

// Knows one trunk, 7, and one number, "9000", and lets each test say which peripherals have them.
// A peripheral missing from the map is added by the lookup with both answers false.
struct TestRoutingPeripherals : RoutingClientPeripherals {
    std::map<int32_t, std::pair<bool, bool>> has;  // peripheral -> trunk 7, dialed number "9000"
    bool HasTrunk(PeripheralBase& p, int32_t trunk) override {
        return trunk == 7 && has[p.GetPeripheralID()].first;
    }
    bool HasDialedNumber(PeripheralBase& p, const std::string& dn) override {
        return dn == "9000" && has[p.GetPeripheralID()].second;
    }
};

TEST_F(CallSourceTest, TheRoutingClientOfACall) {
    struct Peripheral {
        int32_t id, clientType;
        bool trunk, number;
    };
    struct Case {
        const char* name;
        std::vector<Peripheral> peripherals;
        int32_t expected;
    };
    // A sole peripheral is returned even with client type 5, without asking for number or trunk.
    // Otherwise only types 51, 52 and 54 count, and the tests run from strict to loose: both, then
    // number, then trunk. A step with exactly one hit decides, but two hits end the search with
    // none, as guessing between two clients would be wrong.
    const std::vector<Case> cases = {
        {"a single-peripheral KQ: its peripheral, whatever DN and trunk", {{4, 5, false, false}}, 4},
        {"two candidates with both the DN and the trunk: none",
         {{1, 51, true, true}, {2, 52, true, true}},
         -1},
        {"one with both", {{1, 51, true, false}, {2, 52, true, true}}, 2},
        {"none with both: the one with the DN", {{1, 51, true, false}, {2, 54, false, true}}, 2},
        {"none with both or the DN: the one with the trunk",
         {{1, 51, true, false}, {2, 54, false, false}},
         1},
        {"two with the DN only: none", {{1, 51, false, true}, {2, 52, false, true}}, -1},
        {"nothing anywhere: none", {{1, 51, false, false}, {2, 52, false, false}}, -1},
        {"a peripheral that is no routing client does not count",
         {{1, 13, true, true}, {2, 51, false, true}},
         2},
    };
    TestRoutingPeripherals routing;
    SetRoutingClientPeripherals(&routing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's own three peripherals must go as well, or the single-peripheral row would
        // see more than one and other rows extra candidates.
        block->RemoveAllPeripherals();
        routing.has.clear();
        for (const Peripheral& p : c.peripherals) {
            block->AddPeripheral(p.id, "p", p.clientType);
            routing.has[p.id] = {p.trunk, p.number};
        }
        PeripheralBase* chosen = FindPeripheralRoutingClient(*block, "9000", "555", 7);
        EXPECT_EQ(chosen != nullptr ? chosen->GetPeripheralID() : -1, c.expected);
    }
    block->RemoveAllPeripherals();
    block->AddPeripheral(1, "ivr", 13);
    block->AddPeripheral(2, "a", 51);
    block->AddPeripheral(3, "b", 52);
    // Peripheral 1 has the number but not a routing client's type, and peripheral 2 has the type
    // but not the number, so the search must get past both to reach 3.
    routing.has = {{1, {false, true}}, {2, {false, false}}, {3, {false, true}}};
    EXPECT_EQ(FindPeripheralRoutingClientByLabel(*block, "9000")->GetPeripheralID(), 3);
    EXPECT_EQ(FindPeripheralRoutingClientByLabel(*block, "9001"), nullptr);
    // `routing` is a local object, so its pointer is withdrawn before the test returns.
    SetRoutingClientPeripherals(nullptr);
}

TEST(CallSourceHelpersTest, TextHashCodeNamesAndPreCallFlags) {
    EXPECT_EQ(HashText37(nullptr), 0);
    EXPECT_EQ(HashText37(""), 0);
    EXPECT_EQ(HashText37("A"), 1);  // 0x41 & 0x1F
    // The low five bits of the characters are 25 for '9' and 16 for '0', which add up to 73, and
    // 73 % 37 is 36, the highest bucket there is.
    EXPECT_EQ(HashText37("9000"), (25 + 16 + 16 + 16) % 37);
    // Both cases of a letter share the low five bits and so the bucket. The bucket only narrows
    // the search; the texts themselves are still compared.
    EXPECT_EQ(HashText37("a"), HashText37("A"));
    EXPECT_STREQ(GetCallInformationCodeName(0), "CI_CODE_REQUERY_ANSWER");
    EXPECT_STREQ(GetCallInformationCodeName(6), "CI_CODE_PARENT_RNA");
    EXPECT_STREQ(GetCallInformationCodeName(11), "CI_CODE_REQUERY_ANSWERED");
    EXPECT_STREQ(GetCallInformationCodeName(12), "Unknown");
    EXPECT_STREQ(GetCallInformationCodeName(-1), "Unknown");
    // Flag 1 is bit 0 and flag 2 is bit 1. The value 3 carries both and shows that other set bits
    // do not disturb the answer.
    EXPECT_EQ(HasPreCallFlag1(3), 1);
    EXPECT_EQ(HasPreCallFlag1(2), 0);
    EXPECT_EQ(HasPreCallFlag2(2), 1);
    EXPECT_EQ(HasPreCallFlag2(1), 0);
}

// A filed component whose key changes is filed again under the new key; searches return 0 for unset IDs.
TEST_F(CallSourceTest, AKeyChangeRefilesAndUnsetKeysFindNothing) {
    File({{1, "", "555", "", "", -1, -1, 5, 9}});
    VRUComponentArray found;
    // A mask with all bits set lets any component with a status bit through, so these searches
    // test the keys alone.
    const uint32_t all = ~0u;
    EXPECT_EQ(FindVRUComponentsByANI(*block, "555", found, all), 1);
    // No new call of HashInVRUComponent follows: the setter itself has to move a filed component
    // to its new bucket, or the old text would still find it and the new one would not.
    components[0]->SetANI(block, "556");
    EXPECT_EQ(FindVRUComponentsByANI(*block, "555", found, all), 0);
    EXPECT_EQ(FindVRUComponentsByANI(*block, "556", found, all), 1);
    EXPECT_EQ(FindVRUComponentsByAgent(*block, 5, found, all), 1);
    // The component's other IDs are themselves unset. A search for an unset value must give
    // nothing at once, or it would match components that merely lack the key.
    EXPECT_EQ(FindVRUComponentsByAgent(*block, -1, found, all), 0);
    EXPECT_EQ(FindVRUComponentsByRouterCallID(*block, -1, found, all), 0);
    EXPECT_EQ(FindVRUComponentsByTRTarget(*block, 0, found, all), 0);
    EXPECT_EQ(FindVRUComponentsByWLKCallID(*block, 0, found, all), 0);
    EXPECT_EQ(FindVRUComponentsByDN(*block, nullptr, found, all), 0);
    // The text matches, but the component is at the WLK, so the mask alone turns it down.
    EXPECT_EQ(FindVRUComponentsByANI(*block, "556", found, VRUComponent::kAtIVR), 0) << "status mask";
    // Filing twice changes nothing; unfiling twice neither.
    HashInVRUComponent(*block, components[0], 0);
    EXPECT_EQ(Filed(), (std::vector<int32_t>{0}));
    RemoveVRUComponent(*block, components[0]);
    RemoveVRUComponent(*block, components[0]);
    EXPECT_EQ(Filed(), (std::vector<int32_t>{}));
    // Unfiling keeps the object and its keys, so it can be filed again and is found by router call
    // ID 9 without setting anything anew.
    HashInVRUComponent(*block, components[0], 1);
    EXPECT_EQ(FindVRUComponentsByRouterCallID(*block, 9, found, all), 1);
}

// The standby side receives the filed components with the model and files them again in the same order:
// the searches find them, and matching unfiles them, as on the side that sent them.
TEST_F(CallSourceTest, AStandbySideFilesTheReceivedComponentsAgain) {
    File({{1, "", "555", "", "9000"}, {2, "", "555", "", "", 15}, {2, "", "556"}});
    // Taken off the list before it is deleted, so that only the first two components are sent.
    RemoveVRUComponent(*block, components[2]);
    DestroyObject(components[2]);
    // This test's calls are not model objects: the components travel without them.
    for (size_t i = 0; i < 2; ++i) components[i]->m_WLKCall = nullptr;
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    // Takes the sender's components with it. The pointers in `components` are invalid from here
    // on, so the rest of the test goes through the received model's list.
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    // The fixture's pointer still refers to the destroyed model and must be renewed before
    // anything uses it.
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    // Filed again, with their bucket numbers computed again, the components leave the checksum as sent.
    TransferBuilder standby;
    EXPECT_EQ(standby.ComputeChecksum(1), checksum);
    // With two components received, the first and the last entry of the list are both of them.
    for (const VRUComponent* c : {static_cast<VRUComponent*>(block->GetVRUComponentList().first),
                                  static_cast<VRUComponent*>(block->GetVRUComponentList().last)}) {
        EXPECT_TRUE(c->IsHashed());
        EXPECT_EQ(c->GetBucket(VRUComponent::kCallingParty), HashText37("555"));
    }
    VRUComponentArray found;
    ASSERT_EQ(FindVRUComponentsByANI(*block, "555", found, VRUComponent::kAtWLK), 2);
    // The label marks the component filed first and target 15 the second, so the two checks prove
    // that the order survived the transfer.
    EXPECT_EQ(found[0]->GetLabel(), "9000");
    EXPECT_EQ(found[1]->GetTRTargetID(), 15);
    EXPECT_EQ(found[1]->GetPeripheral(), block->FindPeripheral(2));
    Call ivr;
    std::string tag;
    // Label 9000 with ANI 555 would lead to the first component on peripheral 1. The translation
    // route is tried before that, so the answer is peripheral 2.
    EXPECT_EQ(FindSourceofIVRCall(*block, "9000", "555", &ivr, 1, "T15", &tag), block->FindPeripheral(2));
    EXPECT_EQ(tag, "(TR MATCHING)");
    EXPECT_EQ(FindVRUComponentsByANI(*block, "555", found, VRUComponent::kAtWLK), 1);
    DestroyObject(ivr.component);
}

// A component's WLK call keys the WLK-call table with its call id; a call replaced forgets the component
// (one that held another component is traced as an error); a dialogue id record of the call's routing
// cross-reference id is noted. The IVR call has no table.
TEST_F(CallSourceTest, TheCallsOfAComponentAreReplacedAndTheirDialogueNoted) {
    File({{1, "", "555"}});
    VRUComponent& c = *components[0];
    // Removes the call that File linked directly, so the test starts without a WLK call.
    c.SetWLKCall(block, nullptr);
    VRUComponent other;
    Call first, second, ivr;
    first.id = 700;
    first.xref = 42;
    // The call is made to claim a different component, which is what must be traced as an error
    // once it is replaced.
    first.component = &other;
    second.id = 701;
    second.xref = 43;
    ivr.xref = 44;
    // Only 42 has a record, so the cross-reference ID of `first` can be noted and that of `second`
    // cannot.
    AddDialogID(*block, block->FindPeripheral(1), 42, -1);
    VRUComponentArray found;
    c.SetWLKCall(block, &first);
    EXPECT_EQ(c.m_WLKCall, &first);
    EXPECT_EQ(c.m_WLKRoutingCrossRefID, 42);
    EXPECT_EQ(FindVRUComponentsByWLKCallID(*block, 700, found, ~0u), 1);
    // Replacing the call has to do three things at once: detach the old call, move the component
    // from key 700 to 701, and leave the noted dialogue ID alone when the new call has no record.
    c.SetWLKCall(block, &second);
    EXPECT_EQ(first.component, nullptr);
    EXPECT_TRUE(Traced("VRUComponent::SetWLKCall.1 - !ERROR! - BAD VRUComponent:0x"));
    EXPECT_EQ(c.m_WLKRoutingCrossRefID, 42) << "no record of 43: the noted id stays";
    EXPECT_EQ(FindVRUComponentsByWLKCallID(*block, 700, found, ~0u), 0);
    EXPECT_EQ(FindVRUComponentsByWLKCallID(*block, 701, found, ~0u), 1);
    c.SetWLKCall(block, nullptr);
    // Without a WLK call the component has no bucket in that table, shown as -1, but it stays
    // filed under its other keys such as ANI 555.
    EXPECT_EQ(c.GetBucket(VRUComponent::kWLKCall), -1);
    EXPECT_EQ(FindVRUComponentsByWLKCallID(*block, 701, found, ~0u), 0);
    EXPECT_TRUE(c.IsHashed());
    c.SetIVRCall(block, &ivr);
    EXPECT_EQ(c.m_IVRCall, &ivr);
    EXPECT_EQ(c.m_IVRRoutingCrossRefID, -1);
    AddDialogID(*block, block->FindPeripheral(1), 44, -1);
    // The ID is noted while a call is being set, so a record added later has no effect by itself.
    // The call is taken out and set again to have 44 picked up.
    c.SetIVRCall(block, nullptr);
    c.SetIVRCall(block, &ivr);
    EXPECT_EQ(c.m_IVRRoutingCrossRefID, 44);
}

// The call's own numbers, fallback allowed: an agent's call is found when nothing is filed.
TEST_F(CallSourceTest, AnIVRCallIsMatchedWithItsOwnNumbers) {
    File({{1, "", "556", "", "9000"}});
    Call ivr;
    ivr.dn = "9000";
    ivr.ani = "556";
    std::string tag;
    EXPECT_EQ(FindSourceofIVRCallForCall(*block, &ivr, nullptr, &tag), block->FindPeripheral(1));
    EXPECT_EQ(tag, "(DN)");
    // The match took the component off the list but did not delete it. With nothing filed any
    // more, the second call can only be placed by the fallback.
    DestroyObject(components[0]);
    Call agentCall, second;
    // The second call's ANI, 4711, is the agent's extension and its DN, 9000, the number the agent
    // called; both must fit for the call to be found.
    agentCalls.byExtensionAndDN = {{"1:4711:9000", &agentCall}};
    second.dn = "9000";
    second.ani = "4711";
    EXPECT_EQ(FindSourceofIVRCallForCall(*block, &second, nullptr, &tag), block->FindPeripheral(1));
    EXPECT_EQ(tag, "(AGENT EXTENSION)");
    DestroyObject(second.component);
}

// A peripheral that leaves the configuration, by a peripheral row that deletes it or by the wipe before a
// new download, takes the components waiting on its side and its dialogue ids with it: an IVR call that
// arrives afterwards is not handed the deleted peripheral, nor is a router message of its dialogue.
TEST_F(CallSourceTest, APeripheralThatLeavesTakesItsComponentsAndDialoguesAlong) {
    // The row of table 10 that deletes peripheral 1: its id, the rest of the fixed part, three strings.
    config_rows_test::Row deleteRow;
    deleteRow.U16(1);
    // The resize counts the two bytes of the ID already written, so the fixed part is 44 bytes
    // long in all, and the strings follow directly behind it.
    deleteRow.bytes.resize(44, 0);
    deleteRow.Str("").Str("").Str("");
    struct Case {
        const char* how;
        std::function<void()> leave;
        std::vector<int32_t> filed;  // the components still filed
        // False for the wipe, which removes peripheral 2 as well, so there is no survivor to look
        // at.
        bool survivorKept;
    };
    // The lambdas capture by reference and run only inside the loop, so they act on the model as
    // it is at that moment, after the components and dialogue IDs have been added.
    const Case cases[] = {
        {"row",
         [&] {
             config_tables::DispatchTableRows(*block, 10, 2, 1, deleteRow.bytes.data(),
                                              deleteRow.bytes.data() + deleteRow.bytes.size());
         },
         {1},
         true},
        {"wipe", [&] { config_tables::WipeTables(*block); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The deleted row leaves peripherals 2 and 3 in place, so only missing ones are added
        // again for the next round.
        if (block->FindPeripheral(1) == nullptr) block->AddPeripheral(1, "wlk", 51);
        if (block->FindPeripheral(2) == nullptr) block->AddPeripheral(2, "wlk2", 52);
        if (block->FindPeripheral(3) == nullptr) block->AddPeripheral(3, "ivr", 13);
        // Restarts the numbering at 0 for this round. Nothing is left filed from the round before,
        // because its last search matched the surviving component.
        components.clear();
        // The two labels differ, so a search by DN 5000 can only mean the side that leaves and
        // 6000 only the side that stays.
        File({{.peripheral = 1, .label = "5000"}, {.peripheral = 2, .label = "6000"}});
        AddDialogID(*block, block->FindPeripheral(1), 41, 7);
        AddDialogID(*block, block->FindPeripheral(2), 42, 8);

        c.leave();
        ASSERT_EQ(block->FindPeripheral(1), nullptr);
        EXPECT_EQ(Filed(), c.filed);
        EXPECT_EQ(FindDialogID(*block, 41), nullptr);
        Call ivr;
        ivr.id = 9;
        // The component of peripheral 1 would match by its label if it were still filed, and the
        // search would then return a deleted peripheral. Fallback is off, so null can only mean
        // that nothing was found.
        EXPECT_EQ(FindSourceofIVRCall(*block, "5000", "", &ivr, 1, nullptr, nullptr), nullptr);
        if (!c.survivorKept) continue;
        // Asserted, not just expected, because the next line reads the record.
        ASSERT_NE(FindDialogID(*block, 42), nullptr);
        EXPECT_EQ(FindDialogID(*block, 42)->GetPeripheral(), block->FindPeripheral(2));
        EXPECT_EQ(FindSourceofIVRCall(*block, "6000", "", &ivr, 1, nullptr, nullptr),
                  block->FindPeripheral(2));
    }
}

}  // namespace call_source_matching_test_local
