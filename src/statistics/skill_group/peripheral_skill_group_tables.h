// The peripheral's skill-group tables as the skill-group statistics reach them: a skill group received by
// state transfer files itself again in its peripheral's agent tables (by key and by skill target id); the
// half hour of the day, the interval (length and date-time) and the router's midnight come from the
// model's clock, the KQ's reporting interval and the router-midnight calendar. The QTF's agent state time
// source and the reuse of released objects keep the interface's defaults. Installed by the program. Main
// thread only.
#pragma once

// Installs the providers of SkillGroupPeripheral and of PeripheralStatisticsServices (the skill groups'
// reset).
void InstallPeripheralSkillGroupTables();
