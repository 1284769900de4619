#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "controller/global_object.h"
#include "flavour/tdm/vru/tdm_ivr_connect.h"
#include "flavour/tdm/vru/tdm_vru_install.h"
#include "model/call/call_test_support.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_vru.h"
#include "routing/call_source/call_source_listeners.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"
#include "routing/ivr_link/ivr_connect_form.h"
#include "routing/ivr_link/providers/call_source_providers.h"
#include "routing/ivr_link/providers/vru_component_links.h"

namespace tdm_vru_test_local {

// The ends of a call the call model was asked for (call id, marked failed); each call then ends as the
// default does.
struct RecordingCallEnding : CallEnding {
    std::vector<std::pair<int32_t, int32_t>> ended;
    void EndCall(Call& call, int32_t failed, int32_t notifyCTI) override {
        ended.emplace_back(call.GetCallID(), failed);
        CallEnding::EndCall(call, failed, notifyCTI);
    }
};

// A call-manager peripheral (5) and an IVR (6) with the TDM call model and the call model's links to the
// components installed.
class TdmVruTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        InstallCallSourceListeners();
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
        ivrPeripheral = AddPeripheral(6, 13);
        info->SetCurrentTime(kStart, 0);
        info->SetClientType(51);
        VRUComponent::SetUpTables(*block);
        InstallCallSourceProviders();
        InstallVRUComponentLinks();
        SetCallEnding(&ending);
    }
    void TearDown() override {
        SetCallEnding(nullptr);
        SetVRUComponents(nullptr);
        SetIVRConnectForm(nullptr);
        UninstallCallSourceProviders();
        Call::SetTVLForm(true);
        CallModelTest::TearDown();
    }
    VRUComponent* Component(Call* wlkCall, Call* ivrCall) {
        auto* component = new VRUComponent(peripheral, info->GetCurrentTime());
        component->Register();
        component->SetANI(block, "4085550100");
        component->SetWLKCall(block, wlkCall);
        wlkCall->SetVRUComponent(component);
        component->SetIVRCall(block, ivrCall);
        ivrCall->SetVRUComponent(component);
        HashInVRUComponent(*block, component, 0);
        return component;
    }

    Peripheral* ivrPeripheral = nullptr;
    RecordingCallEnding ending;
};

// A keyed setter refiles the component only when the key changes (an emptied number takes it out of that
// table, a new one files it under its new bucket). Deleted while it still holds its calls, it ends both
// (marked failed) through the TDM call model.
TEST_F(TdmVruTest, AComponentRefilesByItsKeysAndEndsItsCallsWhenDeleted) {
    Call* wlkCall = NewActiveCall(600);
    Call* ivrCall = NewActiveCall(700, ivrPeripheral);
    VRUComponent* component = Component(wlkCall, ivrCall);
    const int32_t bucket = HashText37("4085550100");
    VRUComponentArray found;
    component->SetANI(block, "4085550100");
    EXPECT_EQ(component->GetBucket(VRUComponent::kCallingParty), bucket);
    EXPECT_EQ(FindVRUComponentsByANI(*block, "4085550100", found, ~0u), 1);
    component->SetANI(block, "");
    EXPECT_EQ(component->GetBucket(VRUComponent::kCallingParty), -1);
    EXPECT_EQ(FindVRUComponentsByANI(*block, "4085550100", found, ~0u), 0);
    EXPECT_EQ(FindVRUComponentsByWLKCallID(*block, 600, found, ~0u), 1);

    component->SetANI(block, "4085550111");
    EXPECT_EQ(component->GetBucket(VRUComponent::kCallingParty), HashText37("4085550111"));
    EXPECT_EQ(FindVRUComponentsByANI(*block, "4085550111", found, ~0u), 1);
    EXPECT_EQ(component->GetBucket(VRUComponent::kWLKCall), 600 % VRUComponent::kBuckets);

    DestroyObject(component);
    EXPECT_EQ(ending.ended, (std::vector<std::pair<int32_t, int32_t>>{{600, 1}, {700, 1}}));
    EXPECT_EQ(peripheral->Calls().FindCall(600), nullptr);
    EXPECT_EQ(ivrPeripheral->Calls().FindCall(700), nullptr);
    EXPECT_EQ(block->GetVRUComponentList().count, 0);
}

// The CONNECT's form in qvo-tdm: the whisper text stays, and the call-manager call takes the IVR call's
// context (its variables, and its ANI as the original ANI).
TEST_F(TdmVruTest, TheConnectHandsTheIVRCallsContextToTheCallManagerCall) {
    InstallTdmVruForms();
    IVRConnectForm& form = GetIVRConnectForm();
    EXPECT_FALSE(form.EmptiesWhisper());
    Call* wlkCall = NewActiveCall(600);
    Call* ivrCall = NewActiveCall(700, ivrPeripheral);
    ivrCall->SetANI("4085550100");
    Call::PeripheralVariables variables = {};
    std::strcpy(variables[0], "first");
    std::strcpy(variables[9], "tenth");
    ivrCall->SetPeripheralVariables(&variables, 2, 1);
    form.TakeIVRCallData(*wlkCall, *ivrCall);
    EXPECT_STREQ(wlkCall->GetPeripheralVariable(0), "first");
    EXPECT_STREQ(wlkCall->GetPeripheralVariable(9), "tenth");
    ASSERT_NE(wlkCall->GetOriginalANI(), nullptr);
    EXPECT_STREQ(wlkCall->GetOriginalANI(), "4085550100");
}

}  // namespace tdm_vru_test_local
