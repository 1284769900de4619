// Test fixture of the controller model (tests only): the GlobalInformation settings of a fresh model
// with every optional timer off, the timer service started at a fixed time, and the tear-down that
// removes the model, the timers and the LNQ table the model registered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/test_peripheral_test_support.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"

namespace controller_test {

// The time (FILETIME units) the timer service of a fresh model starts at.
inline constexpr uint64_t kModelStart = 133000000000000000ull;

// The settings of a fresh model: no system id, no logical controller, no QTF heartbeat, no profile
// timeout, no ZEPT and the default client type.
inline void SetFreshModelDefaults(GlobalInformation* info) {
    info->SetVKTSystemID(-1);
    info->SetLogicalControllerID(-1);
    info->SetQTFHeartBeat(-1);
    info->SetProfileTimeout(0);
    info->SetZEPT(0);
    info->SetClientType(GlobalInformation::kDefaultClientType);
}

// Removes the control block, the GlobalObject and the timer service; what is already gone is skipped.
inline void DestroyModel(GlobalInformation* info) {
    info->DestroyQVOCtrlBlock();
    info->DestroyGlobalObject();
    DeleteTimers();
}

// Forgets the LNQ table of the model and the LNQ settings.
inline void ResetModelLnq() {
    LNQ::DeleteTable(1);
    LNQ::ResetSettings();
}

// A fresh model's settings, timer service and test peripherals per test; the test creates the GlobalObject
// and the control block it needs (CreateModel makes both). The tear-down removes whatever the test left.
class ModelTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        info = GetGlobalInformation();
        SetFreshModelDefaults(info);
        InitTimers(0, 0, kStart, kStart);
        UseTestPeripherals();
    }
    void TearDown() override {
        DestroyModel(info);
        // The next test of the program starts from a fresh model's settings, whatever this one set.
        SetFreshModelDefaults(info);
        RemovePeripheralMaker();
        ResetModelLnq();
        LnqTest::TearDown();
    }
    // Creates the GlobalObject and the control block and keeps the block in `block`.
    void CreateModel() {
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
    }

    static constexpr uint64_t kStart = kModelStart;
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
};

}  // namespace controller_test
