/*
 * Builds the default model in a fixed order: the control block must exist before the registry
 * settings are applied, because they are written into it.
 */
#include "controller/process/controller_intake.h"

#include "controller/controller_settings.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/object/timer_master.h"

void ControllerIntake::Start() {
    GlobalInformation* info = GetGlobalInformation();
    RegisterTimers();
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    ApplyControllerSettingsFromRegistry(*info->GetQVOCB(), info->GetRegBase());
}

QVO_SEAM_DEFINE(ControllerIntake)
