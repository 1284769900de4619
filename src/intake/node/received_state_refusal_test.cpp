// A partner's state that the receiving side refuses is destroyed without touching what it does not own:
// the state holds the whole model (peripherals with running timers, their calls in their pool with
// running call timers, agents with lines and skill groups, a terminal address), and the receiving side
// runs a timer service of its own with a pending and an idle timer. Whether the state is refused before
// its objects are completed (a checksum record that disagrees, an object that is missing) or after (the
// rebuilt model does not match its checksum), the receiving side keeps exactly the objects it had, its
// timer service runs its own timer, and no part of the refused state is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/object/object_list.h"
#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"
#include "foundation/state_records/transfer_record.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "foundation/transfer/transfer_receiver.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call.h"
#include "model/call/call_model.h"
#include "model/call/call_pool.h"
#include "model/call/call_timer.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/peripheral_services.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/terminal_address.h"
#include "platform/byte_order.h"
#include "routing/call_source/call_source_listeners.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"

namespace received_state_refusal_test_local {

// The receiving side's own timer: counts its runs.
class CountingTimer : public Timer {
  public:
    void Execute() override { ++runs; }
    int runs = 0;
};

std::set<const StdObjectBase*> RegisteredObjects() {
    std::set<const StdObjectBase*> objects;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        objects.insert(object);
    return objects;
}

uint16_t RecordType(const std::vector<uint8_t>& record) {
    return platform::LoadU16(record.data() + transfer::kHeaderTypeOffset);
}

uint16_t RecordWord(const std::vector<uint8_t>& record) {
    return platform::LoadU16(record.data() + transfer::kHeaderTypeWordOffset);
}

class ReceivedStateRefusalTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        // What the process holds before any model: class-wide objects (the QTF storages' array) that
        // outlive every model.
        classWide = RegisteredObjects();
        ModelTest::SetUp();
        RemovePeripheralMaker();
        RegisterPeripheralMaker(&MakeModelPeripheral);
        InstallCallModel();
        InstallCallSourceListeners();
        SetRequiredTransferClasses({&GlobalObject::StaticClassInfo(), &QVOCtrlBlock::StaticClassInfo()});
    }
    void TearDown() override {
        SetRequiredTransferClasses({});
        ModelTest::TearDown();
        SetPeripheralCallServices(nullptr);
    }

    std::set<const StdObjectBase*> classWide;

    // The sending side's model with every part a peripheral holds; its records, then the model is gone.
    transfer_test::StateRecords BuildSentState() {
        CreateModel();
        RegisterTimers();
        auto* owner = dynamic_cast<Peripheral*>(block->AddPeripheral(1, "PR1", 47));
        EXPECT_NE(owner, nullptr);
        block->AddPeripheral(2, "PR2", 13);
        EXPECT_EQ(owner->GetTimer(PeripheralTimer::kMediaLoginRequest)->IsPending(), 1);
        owner->TriggerQexSnapshot("snap1");
        CallPool* pool = CallPool::FindOrCreate(*owner);
        Call* active = pool->Allocate(500);
        owner->Calls().AddActiveCall(active);
        active->GetWrapupDataTimer()->Start(30);
        active->GetServiceLevelTimer()->Start(20);
        Call* cleared = pool->Allocate(502);
        EXPECT_EQ(owner->Calls().AddPendingClearedCall(
                      cleared, Call::KeyOf(cleared->GetDestinationConnection()), nullptr),
                  0);
        pool->Free(pool->Allocate(501));
        std::vector<StdObjectBase*> parts;
        for (const char* number : {"4711", "4712"}) {
            auto* agent = new Agent(number, owner);
            agent->Register();
            agent->SetExtensionNumber(number[3] == '1' ? "2001" : "2002", nullptr);
            agent->GetInstrument()->DefineLineType(0, 1);
            agent->AddSkillGroup(7001, 1, 12, true);
            parts.push_back(agent);
        }
        // VRU components filed in the block's tables: a received state files them again in its own block,
        // and a refused one takes them out before its block goes.
        for (const char* label : {"9000", "9001"}) {
            auto* component = new VRUComponent(owner, kStart);
            component->Register();
            component->SetLabel(block, label);
            component->SetAgentSkillTargetID(block, 5);
            component->m_WLKCall = active;
            HashInVRUComponent(*block, component, 0);
        }
        auto* address = new TerminalAddress(owner, "term1", "phone", 1);
        address->Register();
        owner->AddTerminalAddress(address);
        parts.push_back(address);
        transfer_test::StateRecords records;
        EXPECT_EQ(transfer_test::BuildStateRecords(&records), 1);
        for (StdObjectBase* part : parts) DestroyObject(part);
        controller_test::DestroyModel(info);
        EXPECT_EQ(RegisteredObjects(), classWide);
        return records;
    }

    // The receiving side: a timer service of its own with a pending timer, and an idle one where asked.
    void StartReceivingSide(bool withIdle) {
        InitTimers(0, 0, kStart, kStart);
        RegisterTimers();
        pending = new CountingTimer();
        pending->Register();
        pending->SetSeconds(5);
        idle = nullptr;
        if (withIdle) {
            idle = new CountingTimer();
            idle->Register();
        }
    }

    CountingTimer* pending = nullptr;
    CountingTimer* idle = nullptr;
};

TEST_F(ReceivedStateRefusalTest, ARefusedStateLeavesTheReceivingSideAsItWas) {
    const transfer_test::StateRecords sent = BuildSentState();
    ASSERT_GT(sent.size(), 2u);
    // The class number of the peripheral timers in this state.
    uint16_t peripheralTimerClass = 0xFFFF;
    for (const auto& record : sent) {
        if (RecordType(record) == transfer::kClassRecord &&
            std::strcmp(reinterpret_cast<const char*>(record.data() + transfer::kRecordHeaderSize),
                        "PeripheralTimer") == 0)
            peripheralTimerClass = RecordWord(record);
    }
    ASSERT_NE(peripheralTimerClass, 0xFFFF);

    struct Case {
        const char* name;
        bool dropOneTimer;     // the record of one peripheral timer left out: a reference cannot resolve
        bool damageChecksum;   // the checksum record disagrees with the records
        bool extraLiveObject;  // an object of the receiving side the state does not hold: the rebuilt
                               // model does not match its checksum (refused after its objects completed)
    } cases[] = {
        {"checksum record disagrees", false, true, false},
        {"a peripheral timer missing", true, false, false},
        {"rebuilt model does not match", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transfer_test::StateRecords records;
        bool dropped = false;
        for (const auto& record : sent) {
            if (c.dropOneTimer && !dropped && RecordType(record) == transfer::kObjectRecord &&
                RecordWord(record) == peripheralTimerClass) {
                dropped = true;
                continue;
            }
            records.push_back(record);
            if (c.damageChecksum && RecordType(record) == transfer::kChecksumRecord)
                records.back()[transfer::kRecordHeaderSize] ^= 0x5A;
        }
        // Without an object of its own beside its timer service, the side would take the state whole.
        StartReceivingSide(c.extraLiveObject);
        TimerMaster* master = GetTimerMaster();
        const std::set<const StdObjectBase*> before = RegisteredObjects();

        const int afterCompletion = TraceCount("the rebuilt model does not match its checksum");
        EXPECT_EQ(transfer_test::ReceiveStateRecords(records), 0);
        EXPECT_EQ(TraceCount("the rebuilt model does not match its checksum") - afterCompletion,
                  c.extraLiveObject ? 1 : 0);

        EXPECT_EQ(RegisteredObjects(), before);
        EXPECT_EQ(info->PeekQVOCtrlBlock(), nullptr);
        EXPECT_EQ(GetTimerMaster(), master);
        EXPECT_EQ(pending->IsScheduled(), 1);
        EXPECT_EQ(pending->GetTimeScheduled(), kStart + 5 * kTimerUnitsPerSecond);
        if (idle != nullptr) {
            EXPECT_EQ(idle->IsScheduled(), 0);
        }
        // The side's timer service goes on: its own timer runs when due, and nothing else.
        ProcessTimerTick(kStart + 6 * kTimerUnitsPerSecond, kStart + 6 * kTimerUnitsPerSecond);
        EXPECT_EQ(pending->runs, 1);
        if (idle != nullptr) {
            EXPECT_EQ(idle->runs, 0);
        }
        EXPECT_EQ(RegisteredObjects(), before);

        if (idle != nullptr) DestroyObject(idle);
        DestroyObject(pending);
        controller_test::DestroyModel(info);
        EXPECT_EQ(RegisteredObjects(), classWide);
    }
}

// The same state taken whole: the control case of the refusals above.
TEST_F(ReceivedStateRefusalTest, TheSameStateUndamagedIsTaken) {
    const transfer_test::StateRecords sent = BuildSentState();
    StartReceivingSide(false);
    EXPECT_EQ(transfer_test::ReceiveStateRecords(sent), 1);
    QVOCtrlBlock* received = info->PeekQVOCtrlBlock();
    ASSERT_NE(received, nullptr);
    auto* owner = dynamic_cast<Peripheral*>(received->FindPeripheral(1));
    ASSERT_NE(owner, nullptr);
    EXPECT_NE(owner->FindTerminalAddress("term1"), nullptr);
    EXPECT_EQ(owner->Calls().GetNumCalls(), 1);
    VRUComponentArray found;
    EXPECT_EQ(FindVRUComponentsByAgent(*received, 5, found, ~0u), 2);
    ASSERT_EQ(FindVRUComponentsByLabel(*received, "9001", found, ~0u), 1);
    EXPECT_EQ(found.front()->m_FiledIn, received);
    EXPECT_EQ(received->GetVRUComponentList().count, 2);
    // What the control block does not own goes by itself: the agents and the terminal address.
    std::vector<StdObjectBase*> parts;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        const std::string name = object->GetClassName();
        if (name == "Agent" || name == "TerminalAddress") parts.push_back(object);
    }
    EXPECT_EQ(parts.size(), 3u);
    for (StdObjectBase* part : parts) DestroyObject(part);
}

}  // namespace received_state_refusal_test_local
