/*
 * Forwards the install call to the service statistics provider.
 */
#include "statistics/service/service_statistics_install.h"

#include "statistics/service/service_statistics_provider.h"

void InstallServiceStatistics() {
    InstallServiceStatisticsProvider();
}
