// KVQPreCallForm: what a flavour adds when the router's pre-call names a task the agent has already (the
// application offered it before the router's word came). The interface's default adds nothing (qvo-tvl's
// form); qvo-tdm installs its own, which counts a pre-call whose router asked for a service on the task's
// skill group (src/flavour/tdm/kvq). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class MRDListEntry;
class TaskRecord;

class KVQPreCallForm {
  public:
    virtual ~KVQPreCallForm() = default;
    // The pre-call has been taken by the existing task; `serviceRequested` is the pre-routed call's.
    virtual void PreCallForExistingTask(Agent& /*agent*/, MRDListEntry& /*entry*/, TaskRecord& /*task*/,
                                        int32_t /*serviceRequested*/) {}
};

// qvo-tvl keeps the interface's default; qvo-tdm installs its form (InstallTdmKvqForms).
QVO_SEAM(KVQPreCallForm)
