// The skill-group statistics' install function: the agents' memberships and their statistics, the
// peripheral's skill-group tables, the calls' skill-group statistics and queue, and the skill groups'
// configuration. The program entry calls it once at start-up.
#pragma once

void InstallSkillGroupStatistics();
