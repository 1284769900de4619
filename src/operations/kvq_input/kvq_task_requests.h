// The multichannel tasks as the controller's task-id supply reaches them (TaskRequests): a task that waited
// for its id gets it and is filed in its peripheral's task table, and the request that made it is answered
// with the id (or refused); a task whose id never came is ended.
#pragma once

namespace kvq_task_requests {
void InstallTaskRequests();
}  // namespace kvq_task_requests
