// What the peripheral reaches of the subsystems that come with later work, one interface per providing
// subsystem (services/): the agent model, the call model, the trunks, the peripheral-data service, the
// routing client, the CTI clients' third-party requests and maintenance mode; statistics and reporting
// register the handlers of their timer kinds and listen to the QTF link instead. Every default does nothing
// and reports nothing, so a peripheral without those subsystems brings its QTF link up and down on its own.
#pragma once

#include "model/peripheral/services/peripheral_agent_services.h"
#include "model/peripheral/services/peripheral_call_services.h"
#include "model/peripheral/services/peripheral_cti_services.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "model/peripheral/services/peripheral_maintenance_services.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "model/peripheral/services/peripheral_qtf_form.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "model/peripheral/services/peripheral_statistics_services.h"
#include "model/peripheral/services/peripheral_timer_handlers.h"
#include "model/peripheral/services/peripheral_trunk_services.h"
