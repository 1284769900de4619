#include "flavour/tdm/controller/tdm_controller_install.h"

#include "config/config_exchange.h"
#include "config/table_catalogue.h"
#include "controller/process/node_manager.h"
#include "flavour/tdm/controller/tdm_config_tables.h"
#include "flavour/tdm/controller/tdm_controller_block.h"
#include "flavour/tdm/controller/tdm_kq_timers.h"
#include "flavour/tdm/controller/tdm_maintenance_mode_form.h"
#include "kqwide/qex_registration/qex_registration.h"
#include "operations/kq_link/kq_link.h"

namespace {
constexpr uint16_t kTableCongestionControl = 40;
}  // namespace

void InstallTdmControllerForms() {
    // Maintenance mode: the TDM course in place of the common one.
    InstallTdmMaintenanceMode();
    // The configuration request ends after the offline peripherals.
    config_exchange::SetConfigureRequestForm(config_exchange::ConfigureRequestForm::kShort);
    // Capability notices go with sub-header type 2.
    CapabilityNoticeForm capabilities;
    capabilities.subHeaderType = 2;
    capabilities.colonTrace = true;
    SetCapabilityNoticeForm(capabilities);
    // A side's machine details go out as the QEX service registration or the KQ service request.
    qex_registration::SetRequestForm(&TdmRegistrationRequest);
    // The congestion-control row decides on KQ service auto configuration.
    config_tables::ReplaceTableHandler(kTableCongestionControl, &ConfigureTdmCongestionControl);
    // The precision queue, attribute, agent attribute and agent target rule tables in their TDM forms; a
    // peripheral row is not told to the CTI servers on its own.
    tdm_config_tables::InstallTdmConfigTables();
    // The interval time-out stands in for the central controller's time change on every expiry.
    tdm_kq_timers::InstallTdmKQTimers();
    // The node manager's maintenance-mode request before the model exists is rejected with a trace.
    NodeManagerHandler::SetTraceMissingControlBlock(true);
    // A shutdown stops the disk writer and reports itself before the process services stop.
    NodeManagerHandler::SetShutdownStopsDiskWriterFirst(true);
}
