// The peripheral's skill-group tables as the skill-group statistics reach them: a skill group received by
// state transfer files itself again in its peripheral's agent tables (by key and by skill target id). The
// other facts of the skill-group peripheral interface keep their defaults. Installed by the program. Main
// thread only.
#pragma once

// Installs the provider of SkillGroupPeripheral.
void InstallPeripheralSkillGroupTables();
