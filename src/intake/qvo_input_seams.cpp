/*
 * Holds the definitions of eight intake seams, seven of them declared in its header.
 */
#include "intake/qvo_input_seams.h"

QVO_SEAM_DEFINE(QtfIntake)
QVO_SEAM_DEFINE(PeripheralIntake)
QVO_SEAM_DEFINE(StatisticsIntake)
QVO_SEAM_DEFINE(ReportingIntake)
QVO_SEAM_DEFINE(OperationsIntake)
QVO_SEAM_DEFINE(ZelvoIntake)
QVO_SEAM_DEFINE(KQAgentIntake)
QVO_SEAM_DEFINE(RoutingIntake)
