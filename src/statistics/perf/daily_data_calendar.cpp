/*
 * Supplies the definition behind the DailyDataCalendar seam its header declares.
 */
#include "statistics/perf/daily_data_calendar.h"

QVO_SEAM_DEFINE(DailyDataCalendar)
