// What the intake hands to a peripheral's reporting (the PeripheralIntake provider of the programs): its
// missing-data requests, the records its missing-data thread posted back through the synchronised input and
// the thread's end go to the peripheral's missing data (reporting/interval/missing_data.h). The buffered
// records of the delayed half hour keep the interface's default until that queue is built. Main dispatch
// thread only.
#pragma once

void InstallPeripheralReportingIntake();
