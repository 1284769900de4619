// Every VXRT message class, by group.
#pragma once

#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_network.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/central/vxrt/vxrt_script.h"
#include "messages/central/vxrt/vxrt_wrap.h"
