#include "model/call/active/active_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace active_calls_test {

using call_test::CallModelTest;

class ActiveCallTableTest : public CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        savedTrace = QtfTraceSink();
        QtfTraceSink() = [this](uint32_t, const std::string& text) { traces.push_back(text); };
    }
    void TearDown() override {
        QtfTraceSink() = savedTrace;
        CallModelTest::TearDown();
    }
    Call* NewCall(int32_t callID) { return CallPool::FindOrCreate(*peripheral)->Allocate(callID); }
    bool Traced(const std::string& part) const {
        for (const std::string& text : traces) {
            if (text.find(part) != std::string::npos) return true;
        }
        return false;
    }

    QtfTraceSinkFn savedTrace;
    std::vector<std::string> traces;
};

// The table files a Call by its own class and the peripheral's lists file any call through their entry:
// both leave the same holder bit, flag, counts and bucket order, refuse the same calls with the same traces,
// and unfile alike.
TEST_F(ActiveCallTableTest, ACallIsFiledAndUnfiledAsTheListsFileAnyCall) {
    PeripheralCallLists& lists = peripheral->Calls();
    Call* direct = NewCall(40);
    Call* listed = NewCall(40 + kCallHashSize);  // the same bucket
    GetActiveCallTable().AddActiveCall(*peripheral, *direct);
    lists.AddActiveCall(listed);
    for (Call* call : {direct, listed}) {
        EXPECT_TRUE(call->IsPeripheralActiveCall()) << call->GetCallID();
        EXPECT_EQ(call->GetReferenceCount(), 2) << call->GetCallID();
        EXPECT_EQ(call->GetReferenceHolders(), kHolderActiveCalls) << call->GetCallID();
        EXPECT_EQ(call->GetActiveCallRefCount(), 1) << call->GetCallID();
    }
    EXPECT_EQ(lists.GetNumCalls(), 2);
    const CallChain<PeripheralCall>& bucket = lists.ActiveCalls()[static_cast<size_t>(CallHashIndex(40))];
    EXPECT_EQ(bucket.Head(), static_cast<PeripheralCall*>(direct));
    EXPECT_EQ(bucket.Tail(), static_cast<PeripheralCall*>(listed));
    EXPECT_LT(direct->PeripheralLink().filed, listed->PeripheralLink().filed);
    EXPECT_EQ(GetActiveCallTable().FindCall(*peripheral, 40 + kCallHashSize), listed);

    // Filed twice, or without a call ID, or held by a list it cannot leave: refused, nothing counted.
    GetActiveCallTable().AddActiveCall(*peripheral, *direct);
    EXPECT_TRUE(Traced("Call 40 already on Peripheral 5 Active Call Hash Table"));
    Call* invalid = NewCall(41);
    invalid->SetCallID(-1);
    GetActiveCallTable().AddActiveCall(*peripheral, *invalid);
    EXPECT_TRUE(Traced("Invalid Call ID -1 on Peripheral 5"));
    Call* held = NewCall(42);
    held->AddReference(kHolderConferenceParty);
    GetActiveCallTable().AddActiveCall(*peripheral, *held);
    EXPECT_TRUE(Traced("already associated with these list 2 on Peripheral 5"));
    EXPECT_EQ(lists.GetNumCalls(), 2);
    EXPECT_EQ(direct->GetReferenceCount(), 2);
    for (Call* call : {invalid, held}) {
        EXPECT_FALSE(call->IsPeripheralActiveCall());
        EXPECT_EQ(call->GetActiveCallRefCount(), 0);
    }
    held->RemoveReference(kHolderConferenceParty);

    // Unfiled by the call itself and through the lists' entry alike.
    direct->UnfileFromPeripheral();
    lists.HashOutActiveCall(*listed);
    for (Call* call : {direct, listed}) {
        EXPECT_FALSE(call->IsPeripheralActiveCall()) << call->GetCallID();
        EXPECT_EQ(call->GetReferenceCount(), 1) << call->GetCallID();
        EXPECT_EQ(call->GetReferenceHolders(), 0u) << call->GetCallID();
        EXPECT_EQ(call->GetActiveCallRefCount(), 0) << call->GetCallID();
    }
    EXPECT_EQ(lists.GetNumCalls(), 0);
    EXPECT_EQ(bucket.Head(), nullptr);
    CallPool* pool = CallPool::Find(*peripheral);
    for (Call* call : {direct, listed, invalid, held}) EXPECT_TRUE(pool->Free(call));
}

}  // namespace active_calls_test
