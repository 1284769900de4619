/*
 * Connects the default form's state check to the shared task state rules.
 */
#include "operations/kvq_input/kvq_input_form.h"

#include "model/tasks/task_state_rules.h"

QVO_SEAM_DEFINE(KVQInputForm)

bool KVQInputForm::IsTaskMessageAllowed(const TaskObj* task, int32_t messageType) {
    return IsTaskMsgValidInState(task, messageType);
}
