/*
 * Forwards each call to the KQ-wide statistics service together with the current control block,
 * which is looked up anew on every call and not kept between calls. A null block ends the call
 * without a trace or an error.
 */
#include "intake/central/kq_statistics_intake.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "kqwide/kq_reporting/kq_statistics_service.h"

namespace kq_statistics_intake {

void MissingDataThreadCompleted(uint32_t sideA, uint32_t result, uint32_t run) {
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    if (block != nullptr)
        ProcessKQStatisticsService().MissingDataThreadCompleted(*block, sideA, result, info->IsSideA() != 0,
                                                                run);
}

void SetDiskQueueSnapshotTime(uint32_t low, uint32_t high) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // The high word is widened to 64 bits before the shift, because shifting a 32-bit value by 32
    // is undefined. High 1 and low 2 give 0x100000002.
    if (block != nullptr)
        KQStatisticsService::ProcessSetDiskQueueSnapshotTime(
            *block, (static_cast<uint64_t>(high) << 32) | static_cast<uint64_t>(low));
}

void AnswerMissingData(const uint8_t* record, size_t length) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block != nullptr) ProcessKQStatisticsService().AnswerMissingData(*block, record, length);
}

void RestoredRecords(const uint8_t* body, size_t length) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block != nullptr) ProcessKQStatisticsService().RestoredRecords(*block, body, length);
}

}  // namespace kq_statistics_intake
