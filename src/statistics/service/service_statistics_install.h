// The service statistics of the programs: every peripheral service gets its statistics half.
#pragma once

void InstallServiceStatistics();
