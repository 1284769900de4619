// What a peripheral's reset reaches of its skill-group statistics: the skill groups of a media routing
// domain return to their created state. Installed by the program. Main thread only.
#pragma once

// Installs the provider of PeripheralStatisticsServices (the skill groups' reset).
void InstallPeripheralSkillGroupTables();
