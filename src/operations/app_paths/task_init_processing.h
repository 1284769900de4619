// TaskInitProcessing: the KVQ task-initialisation processing that a completed agent initialisation runs for
// each task initialisation it buffered (the task is created or refreshed, counted and told to the CTI
// servers). The KVQ input implements it and installs it with its handlers (InstallKVQInput,
// src/operations/kvq_input); the default processes nothing (tests install doubles). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class KVQTaskInitMsg;

class TaskInitProcessing {
  public:
    virtual ~TaskInitProcessing() = default;
    // The task of a stored task initialisation; `flag` is the application path's down cause, and chooses
    // which task events the CTI servers are sent.
    virtual void ProcessKVQTaskInitIndOrReq(const KVQTaskInitMsg& /*message*/, int32_t /*flag*/) {}
};
QVO_SEAM(TaskInitProcessing)
