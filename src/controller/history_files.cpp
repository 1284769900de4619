/*
 * Expands QVO_SEAM_DEFINE for HistoryFiles, in this one source file.
 */
#include "controller/history_files.h"

QVO_SEAM_DEFINE(HistoryFiles)
