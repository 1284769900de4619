/*
 * Runs the three KVQ registrations in a fixed order: dispatcher handlers, task-id supply, then
 * task initialisation processing.
 */
#include "operations/kvq_input/kvq_input_install.h"

#include "operations/kvq_input/kvq_input.h"
#include "operations/kvq_input/kvq_task_input.h"
#include "operations/kvq_input/kvq_task_requests.h"

void InstallKVQInput(CTIDispatcher& dispatcher) {
    kvq_input::Register(dispatcher);
    kvq_task_requests::InstallTaskRequests();
    kvq_task_input::InstallTaskInitProcessing();
}
