/*
 * Defines the process-wide seam for the network trunk group lookup.
 */
#include "model/peripheral/download_kinds/network_trunk_group_lookup.h"

QVO_SEAM_DEFINE(NetworkTrunkGroupLookup)
