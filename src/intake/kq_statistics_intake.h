// What the intake hands to the KQ-wide statistics (the StatisticsIntake provider of the program): a
// missing-data request for the controller and the end of the controller's missing-data thread go to the
// KQ-wide statistics service; restored records of the controller are taken by no one (they were passed on
// to the central controller when flagged for the router or logger). Main dispatch thread only.
#pragma once

// Installs the KQ-wide statistics service and this provider (the program, at start-up).
void InstallKQStatisticsIntake();
