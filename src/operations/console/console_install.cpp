#include "operations/console/console_install.h"

#include "controller/operations_services.h"
#include "controller/seams/controller_notifications.h"
#include "foundation/lnq/lnq_server.h"
#include "operations/console/console_commands.h"
#include "operations/lnq_pipe/lnq_pipe_server.h"
#include "operations/monitor/model_requests.h"
#include "operations/monitor/monitor_commands.h"
#include "operations/monitor/monitor_server.h"

namespace {

// Start-up opens the monitor command pipe through the operations services.
class ConsoleOperationsServices : public OperationsServices {
  public:
    void StartMonitorServer(const char* regBaseFromSlash, const char* processName) override {
        GetMonitorServer().Init(regBaseFromSlash, processName);
    }
};

}  // namespace

void InstallOperationsConsole() {
    static ConsoleOperationsServices services;
    SetOperationsServices(&services);
    LnqSetServer(&GetLnqPipeServer());
    // The model-reading work of the monitor's threads runs on the main thread at each clock tick.
    GetControllerNotifications().clockTick.Add([](uint64_t) { GetModelRequests().RunPending(); });
    LinkMonitorCommands();
    LinkCallControlCommands();
    LinkDiagnosticCommands();
}
