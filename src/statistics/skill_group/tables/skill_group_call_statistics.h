// The skill groups of a peripheral as its calls count in them: the call model's CallStatistics (its
// skill-group half: a skill group's elements, its call queue, an agent's voice membership) and the call
// termination's TerminationTargets (the skill target ids of the peripheral's skill groups and services).
// Routes and services keep the CallStatistics defaults until their statistics managers are built. Main
// thread only.
#pragma once

// Installs the two providers (later calls change nothing).
void InstallSkillGroupCallStatistics();
// Restores the two seams' defaults (tests).
void UninstallSkillGroupCallStatistics();
