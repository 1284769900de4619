// The operations subsystem's console: the monitor command pipe with its schedule and registry browser, the
// LNQ event pipe, and the console commands (call control, reset-peripheral, debug and LNQ commands).
// Installed by the program's main before the LNQ library starts.
#pragma once

void InstallOperationsConsole();
