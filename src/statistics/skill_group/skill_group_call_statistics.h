// The skill groups of a peripheral as its calls count in them: the call model's CallStatistics (its
// skill-group half: a skill group's elements, its call queue, an agent's voice membership) and the
// skill-group statistics' SkillGroupCallQueue (each skill group's CallQueue, made and registered with its
// pool when the group first queues a call), and the call termination's TerminationTargets (the skill
// target ids of the peripheral's skill groups and services). Routes and services keep the CallStatistics
// defaults until their statistics managers are built. Main thread only.
#pragma once

// Installs the three providers (later calls change nothing).
void InstallSkillGroupCallStatistics();
// Restores the three seams' defaults (tests).
void UninstallSkillGroupCallStatistics();
