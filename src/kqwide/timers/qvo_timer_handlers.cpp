#include "kqwide/timers/qvo_timer_handlers.h"

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/qtf_control_blocks.h"
#include "foundation/lnq/lnq.h"
#include "kqwide/timers/kq_timers.h"
#include "kqwide/timers/qex_service_registration.h"
#include "kqwide/timers/table_sync.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "statistics/peripheral/peripheral_statistics.h"

QVO_SEAM_DEFINE(TableSync)
QVO_SEAM_DEFINE(QexServiceRegistration)
QVO_SEAM_DEFINE(KQTimers)

int32_t TableSync::SyncControllerTable(QVOCtrlBlock& block, int32_t tableType) {
    return GetKQTimers().SyncTable(block, tableType);
}

namespace qvo_timers {

namespace {

// The table a data-sync kind sends again, and whether the peripherals (or the KQ-wide statistics) send it.
struct SyncKind {
    int32_t kind;
    int32_t tableType;
    bool perPeripheral;
};
constexpr SyncKind kSyncKinds[] = {
    {kTimerSkillGroupSync, 2, true},
    {kTimerServiceSync, 4, true},
    {kTimerRouteSync, 6, false},
    {kTimerTrunkGroupSync, 8, true},
    {kTimerPeripheralSync, 10, true},
    {kTimerControllerSync, 15, false},
    {kTimerNetworkTrunkGroupSync, 13, false},
};
constexpr int32_t kAgentTable = 1;

QTFCtrlBlocks* Blocks() {
    return dynamic_cast<QTFCtrlBlocks*>(&GetQtfControlBlocks());
}

// The QTF control block of a peripheral: its own, or the one of its ID and client type.
QTFCtrlBlock* QtfOf(PeripheralBase& peripheral) {
    if (QTFCtrlBlock* own = peripheral.GetQTFCtrlBlock()) return own;
    QTFCtrlBlocks* blocks = Blocks();
    return blocks != nullptr
               ? blocks->FindByPeripheralClientType(peripheral.GetPeripheralID(), peripheral.GetClientType())
               : nullptr;
}

// Every peripheral whose QTF has an agent data-sync time above 0 sends its agent table, and the timer is
// started again for that QTF's time (the last such peripheral's time holds). Without such a peripheral the
// timer stays stopped. qvo-tdm (its timer numbering) has every peripheral send its agent table, and only a
// QTF's time above 0 starts the timer again.
void SyncAgentTables(QVOTimer& timer, QVOCtrlBlock& block) {
    const bool everyPeripheral = QVOTimer::TDMNumbering();
    for (int32_t i = 0; i < block.GetPeripheralSlotCount(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheralSlot(i);
        if (peripheral == nullptr) continue;
        QTFCtrlBlock* qtf = QtfOf(*peripheral);
        const int32_t seconds = qtf != nullptr ? qtf->GetAgentDataSyncTime() : 0;
        if (seconds <= 0 && !everyPeripheral) continue;
        GetTableSync().SyncPeripheralTable(*peripheral, kAgentTable);
        if (seconds > 0) timer.Start(static_cast<uint32_t>(seconds));
    }
}

// A per-peripheral table: every peripheral sends it, and for each the timer is started again with the
// table's data-sync time when that is above 0 (so without a peripheral the timer stays stopped). A KQ-wide
// table is sent once and the timer started again with its time.
void SyncTables(QVOTimer& timer, QVOCtrlBlock& block, const SyncKind& kind) {
    const int32_t seconds = block.GetDataSyncTime(kind.kind);
    if (kind.perPeripheral) {
        for (int32_t i = 0; i < block.GetPeripheralSlotCount(); ++i) {
            PeripheralBase* peripheral = block.GetPeripheralSlot(i);
            if (peripheral == nullptr) continue;
            GetTableSync().SyncPeripheralTable(*peripheral, kind.tableType);
            if (seconds > 0) timer.Start(static_cast<uint32_t>(seconds));
        }
        return;
    }
    GetTableSync().SyncControllerTable(block, kind.tableType);
    if (seconds > 0) timer.Start(static_cast<uint32_t>(seconds));
}

// Every peripheral of client type 30 releases to its QTF the voice pre-calls whose delay has run.
void ReleaseDelayedPreCalls(QVOCtrlBlock& block) {
    for (int32_t i = 0; i < block.GetPeripheralSlotCount(); ++i) {
        auto* peripheral = dynamic_cast<Peripheral*>(block.GetPeripheralSlot(i));
        if (peripheral != nullptr && peripheral->GetClientType() == 30)
            peripheral_statistics::ManagerOf(*peripheral).ProcessDelayedPreCalls();
    }
}

void Registration(QVOTimer& timer, QVOCtrlBlock& block) {
    const bool sideA = timer.GetKind() == kTimerQEXServiceRegistrationSideA;
    if (block.GetCDServiceStatus() == 0 || block.GetLoggerReadyToReceive() == 0) {
        timer.Reschedule();
        return;
    }
    if (timer.m_ExecutionCount > 0) {
        GetQexServiceRegistration().IssueRegistrationRequest(sideA);
        timer.Reschedule();
        --timer.m_ExecutionCount;
        return;
    }
    timer.Cancel();
    LNQEventDataI2S1(kEventRegistrationGaveUp, 0, 0, 0, nullptr, GetGlobalInformation()->GetVKTSystemID(), 10,
                     sideA ? "A" : "B");
}

}  // namespace

bool Expired(QVOTimer& timer) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    const int32_t kind = timer.GetKind();
    if (kind == kTimerQEXServiceRegistrationSideA || kind == kTimerQEXServiceRegistrationSideB) {
        if (block != nullptr) Registration(timer, *block);
        return true;
    }
    if (kind >= kTimerNetworkTrunkGroupRT && kind <= kTimerNTGState) {
        if (block != nullptr) GetKQTimers().Expired(*block, timer);
        return true;
    }
    if (kind == kTimerPreCallDelay) {
        if (block != nullptr) ReleaseDelayedPreCalls(*block);
        return true;
    }
    if (kind == kTimerAgentTableSync) {
        if (block != nullptr) SyncAgentTables(timer, *block);
        return true;
    }
    for (const SyncKind& sync : kSyncKinds) {
        if (sync.kind != kind) continue;
        if (block != nullptr) SyncTables(timer, *block, sync);
        return true;
    }
    return false;
}

QVOTimer* CreateQEXServiceRegistrationTimer(QVOCtrlBlock& block, bool sideA) {
    const int32_t kind = sideA ? kTimerQEXServiceRegistrationSideA : kTimerQEXServiceRegistrationSideB;
    QVOTimer* timer = block.GetTimer(kind);
    if (timer != nullptr) {
        LNQTraceMessage(
            "QVOCtrlBlock::CreateQEXServiceRegistrationTimer - Using existing timer for KQ side%s",
            sideA ? "A" : "B");
    } else {
        timer = block.EnsureTimer(kind);
        if (timer == nullptr) return nullptr;
    }
    timer->m_ExecutionCount = static_cast<int32_t>(kRegistrationAttempts);
    return timer;
}

void InstallAgentDataSyncTimer() {
    QTFCtrlBlock::AgentDataSyncTimer() = [](int32_t period) {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        QVOTimer* timer = block != nullptr ? block->GetTimer(kTimerAgentTableSync) : nullptr;
        if (timer == nullptr) return;
        if (period > 0) {
            timer->Start(static_cast<uint32_t>(period));
        } else {
            timer->Cancel();
        }
    };
}

}  // namespace qvo_timers
