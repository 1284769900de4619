// The LNQ trace and event library: include this for the print calls, the report calls and the
// library's initialisation and exit path.
#pragma once

#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_library.h"
#include "foundation/lnq/lnq_trace.h"
