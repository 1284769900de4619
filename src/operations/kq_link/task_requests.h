// TaskRequests: what the task ids ask of the multichannel tasks of the CTI and KVQ subsystem (a task that
// waits for its id, the request that needs it, the answer it gets). The subsystem implements it and installs
// it at start-up. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class StdObjectBase;

// The requests that wait for a task id.
inline constexpr int32_t kOfferApplicationTask = 1;
inline constexpr int32_t kStartApplicationTask = 2;
inline constexpr int32_t kTaskInitialisation = 3;

class TaskRequests {
  public:
    virtual ~TaskRequests() = default;
    // The task's m_TypeOfRequestNeedingTaskID.
    virtual int32_t TypeOfRequestNeedingTaskID(StdObjectBase& /*task*/) { return 0; }
    // Gives the task its id (day, router call key, sequence), clears bit 3 of its status and files it in
    // its peripheral's task table.
    virtual void AssignTaskID(StdObjectBase& /*task*/, int32_t /*day*/, int32_t /*routerCallKey*/,
                              int32_t /*sequence*/) {}
    // Answers the request that needed the id (1, 2 or 3) with the task's invoke id, client invoke id and
    // unique instance id for returning it: with the task id and status 0, or with an empty id and `status`.
    virtual void Answer(StdObjectBase& /*task*/, int32_t /*type*/, bool /*withID*/, int32_t /*status*/) {}
    // The agent of the task (m_AgentSTID) exists: its peripheral reserves its agent state records, the task
    // gets disposition 39 and is ended → false when there is no such agent.
    virtual bool EndTaskWithoutID(StdObjectBase& /*task*/) { return false; }
    virtual int32_t AgentSTID(StdObjectBase& /*task*/) { return -1; }
};
// The programs install the multichannel tasks' provider (InstallTaskRequests, src/operations/kvq_input);
// the default knows no task and answers nothing (tests install doubles).
QVO_SEAM(TaskRequests)
