#include "model/peripheral_time/peripheral_install.h"

#include "controller/qtf_storage/qtf_persistent_storage.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/device_target/pre_routed_call_peripherals.h"
#include "model/peripheral/download_kinds/controller_table_kinds.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/process_qtf_blocks.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/qtf_link/qtf_storage_requests.h"
#include "model/peripheral/routing/port_map_config.h"
#include "model/peripheral/table_config/table_rows.h"
#include "model/peripheral_time/peripheral_time_notification.h"

void InstallPeripherals(bool tvlForm) {
    // A Peripheral for every configured peripheral, its QTF link state machine, the configuration rows it
    // passes on to its QTF, and the end of its configuration.
    InstallPeripheralModel();
    // The QTF link's checks of the peripheral's client type and configuration follow the program's flavour.
    QtfLinkEnvironment::SetTVLFlavour(tvlForm);
    // The interface's own behaviour is the programs' provider: installed, so the start-up check covers it.
    static PeripheralOutput peripheralOutput;
    SetPeripheralOutput(&peripheralOutput);
    // The download's device targets, expanded call variables and peripheral targets of the control block.
    download_kinds::InstallControllerTableKinds();
    InstallPeripheralTableConfig();
    static QtfOutputSink qtfOutput;
    // The configuration services also keep the control block's inter-peripheral port maps.
    static PortMapConfigServices peripheralConfigServices(&qtfOutput);
    SetPeripheralConfigTarget(&peripheralConfigServices);
    // The QTF's persistent storage answers through the peripheral's QTF.
    static QtfStorageQtfLink qtfStorageLink(&qtfOutput);
    SetQtfStorageLink(&qtfStorageLink);
    // A client-type-47 peripheral of qvo-tdm keeps its calls through a graceful shutdown in maintenance mode.
    if (!tvlForm) PeripheralCallLists::SetGracefulShutdownForm(true);
    // The central controller's timer notification reaches every peripheral of the model.
    InstallPeripheralTimerNotification();
    // The QTF control blocks (built from the XRB clients "qtfN" when the model is).
    ProcessQtfBlocks();
    // A received pre-routed call waiting for its ring-no-answer abort is filed again with its peripheral.
    InstallPreRoutedCallPeripherals();
}
