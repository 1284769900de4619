// What a peripheral's reset reaches of its statistics: the skill groups and services of a media routing
// domain and every trunk group return to their created state; a service restart stamps the skill groups,
// services, trunk groups and unshared routes with the last half-hour update time. Installed by the program.
// Main thread only.
#pragma once

// Installs the provider of PeripheralStatisticsServices (the peripheral's statistics resets).
void InstallPeripheralSkillGroupTables();
