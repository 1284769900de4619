// The peripheral reporting of the programs: the record streams to the central controller and the
// real-time cycle of the statistics tables.
#pragma once

void InstallPeripheralReporting();
