/*
 * Runs the configuration's three installers in turn, before any control block is made.
 */
#include "config/attributes/configuration_install.h"

#include "config/attributes/attribute.h"
#include "config/config_tables.h"
#include "config/objects/central_table_handlers.h"

void InstallConfiguration() {
    config_tables::InstallListeners();
    config_objects::InstallCentralTableHandlers();
    attributes::InstallTableSetUp();
}
