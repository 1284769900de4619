// The skill groups of a peripheral as its calls count in them: the call model's CallStatistics (its
// skill-group half: a skill group's elements, its call queue, an agent's voice membership) and the
// skill-group statistics' SkillGroupCallQueue (each skill group's CallQueue, made and registered with its
// pool when the group first queues a call). Routes and services keep the CallStatistics defaults until
// their statistics managers are built. Main thread only.
#pragma once

// Installs both providers (later calls change nothing).
void InstallSkillGroupCallStatistics();
// Restores both seams' defaults (tests).
void UninstallSkillGroupCallStatistics();
