#include "intake/services/zelvo_intake.h"

QVO_SEAM_DEFINE(ZelvoIntake)
