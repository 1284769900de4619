// The peripheral's interval cycle, missing data and restore as the programs install them: the interval
// tables of the statistics kinds built so far (skill groups, trunk groups, network trunk groups, services,
// routes and the peripheral; agents register theirs as they come), the agents' interval clock and the
// missing-data activity that holds back the automatic checksum.
#pragma once

class PeripheralPerformServices;

// Registers the statistics kinds' interval tables (interval_statistics_tables.cpp).
void RegisterStatisticsIntervalTables();
// The tables and providers named above (later calls change nothing).
void InstallIntervalCycle();
// The peripheral statistics' provider the interval cycle installs: the real-time start, the re-close of the
// current interval at the statistics' re-initialisation and the inactive time-out.
PeripheralPerformServices& IntervalPerformServices();
