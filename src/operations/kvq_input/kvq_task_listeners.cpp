/*
 * The listener list is a function-local static, built on first use.
 */
#include "operations/kvq_input/kvq_task_listeners.h"

ListenerList<Agent&, TaskObj&, int32_t>& TaskStartedListeners() {
    static ListenerList<Agent&, TaskObj&, int32_t> listeners;
    return listeners;
}
