/*
 * Defines the QtfControlBlocks seam, through which callers reach the installed block provider.
 */
#include "controller/seams/qtf_control_blocks.h"

QVO_SEAM_DEFINE(QtfControlBlocks)
