/*
 * Passes statistics events on to the KQ-wide statistics service, adapting their arguments on the
 * way. Each call looks up the controller's block afresh and is dropped silently when there is
 * none. The peripheral id, where one is given, is ignored.
 */
#include "intake/kq_statistics_intake.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "intake/services/statistics_intake.h"
#include "kqwide/kq_reporting/kq_statistics_service.h"

namespace {

class KQStatisticsIntake : public StatisticsIntake {
  public:
    explicit KQStatisticsIntake(KQStatisticsService& service) : m_Service(service) {}

    void MissingDataThreadCompleted(int32_t /*peripheralID*/, uint32_t sideA, uint32_t result,
                                    uint32_t run) override {
        GlobalInformation* info = GetGlobalInformation();
        QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
        if (block != nullptr)
            m_Service.MissingDataThreadCompleted(*block, sideA, result, info->IsSideA() != 0, run);
    }
    // Widening high before the shift matters, as a 32-bit value can't be shifted by 32; high 1 and
    // low 2 give 0x100000002.
    void SetDiskQueueSnapshotTime(uint32_t low, uint32_t high) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block != nullptr)
            KQStatisticsService::ProcessSetDiskQueueSnapshotTime(
                *block, (static_cast<uint64_t>(high) << 32) | static_cast<uint64_t>(low));
    }
    void AnswerMissingData(int32_t /*peripheralID*/, const uint8_t* record, size_t length) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block != nullptr) m_Service.AnswerMissingData(*block, record, length);
    }

  private:
    KQStatisticsService& m_Service;
};

}  // namespace

void InstallKQStatisticsIntake() {
    // Being static, the provider outlives this call, as the pointer registered below requires.
    static KQStatisticsIntake intake(InstallKQStatisticsService());
    SetStatisticsIntake(&intake);
}
