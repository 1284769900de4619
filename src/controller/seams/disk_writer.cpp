/*
 * Holds the disk writer provider and defines its accessors.
 */
#include "controller/seams/disk_writer.h"

QVO_SEAM_DEFINE(DiskWriter)
