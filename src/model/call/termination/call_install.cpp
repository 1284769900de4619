#include "model/call/termination/call_install.h"

#include "model/call/active/active_calls.h"
#include "model/call/call_model.h"
#include "model/call/termination/call_termination.h"

void InstallCalls() {
    InstallCallModel();
    InstallCallTermination();
    // The interface's own behaviour is the programs' provider: installed, so the start-up check covers it.
    static ActiveCallTable activeCalls;
    SetActiveCallTable(&activeCalls);
}
