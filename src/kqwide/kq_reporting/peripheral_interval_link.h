// What the router time change and the manual recovery of historical data reach of each peripheral's
// interval cycle and missing-data requests: the providers of IntervalReporting and MissingDataRequests over
// the peripheral reporting (reporting/interval), the KQ-wide requests going to the KQ-wide statistics.
#pragma once

class KQStatisticsService;

void InstallPeripheralIntervalLink(KQStatisticsService& service);
