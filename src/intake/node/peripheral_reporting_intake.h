// What the intake hands to a peripheral's reporting (the PeripheralIntake provider of the programs): its
// missing-data requests, the records its missing-data thread posted back through the synchronised input and
// the thread's end go to the peripheral's missing data (reporting/interval/missing_data.h); the delayed
// half-hour decision goes to the peripheral's delayed half hour (reporting/half_hour). Main dispatch thread
// only.
#pragma once

void InstallPeripheralReportingIntake();
