// Every subsystem's event texts in the built-in message table, so that each event the process raises is
// shown with its text. Called when the intake's controller actions are made; later calls do nothing more.
#pragma once

void InstallEventTexts();
