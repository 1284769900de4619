/*
 * Hands the recovery text to the installed MissingDataRecovery, with an empty string in place of a
 * null pointer.
 */
#include "kqwide/registry/historical_recovery.h"

#include "kqwide/registry/missing_data_recovery.h"

QVO_SEAM_DEFINE(MissingDataRecovery)

namespace historical_recovery {

void Recover(QVOCtrlBlock& block, const char* text) {
    GetMissingDataRecovery().SetDateTimeForHistoricalDataRecovery(block, text != nullptr ? text : "");
}

}  // namespace historical_recovery
