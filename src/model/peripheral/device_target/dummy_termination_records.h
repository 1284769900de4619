// The termination call detail of a pre-routed call that never became a call of the peripheral (a
// device-target pre-call that timed out, was aborted or rang without answer; a translation route that timed
// out): the peripheral's record streams build it and send it on the TCD stream (or keep it in the TCD
// history file while the PD service is down). The pre-routed call paths of the controller and of the
// device-target abort reach it here. Installed by the record streams (InstallRecordStreams); the default
// sends nothing. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;
class QVOPreRoutedCall;

class DummyTerminationRecords {
  public:
    virtual ~DummyTerminationRecords() = default;
    // `kind` chooses the record's call disposition flag (1 and 9 have their own; any other value the
    // general one).
    virtual void SendDummyTerminationCallDetail(Peripheral& /*peripheral*/, QVOPreRoutedCall& /*call*/,
                                                int32_t /*networkTargetID*/, int32_t /*kind*/) {}
};
QVO_SEAM(DummyTerminationRecords)
