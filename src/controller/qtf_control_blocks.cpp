/*
 * Holds the QVO_SEAM_DEFINE expansion for QtfControlBlocks and no other code.
 */
#include "controller/qtf_control_blocks.h"

QVO_SEAM_DEFINE(QtfControlBlocks)
