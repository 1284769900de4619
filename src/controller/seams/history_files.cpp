/*
 * Holds the history files provider and defines its accessors.
 */
#include "controller/seams/history_files.h"

QVO_SEAM_DEFINE(HistoryFiles)
