// The console commands of the operations subsystem are registered command classes; the install function
// calls these so that a program that installs the subsystem links them.
#pragma once

#include <cstdint>
#include <functional>

void LinkCallControlCommands();
void LinkDiagnosticCommands();

// How the debug commands end the process (tests replace them; null restores the process's own).
struct ConsoleProcessEnd {
    std::function<void(uint32_t exitCode)> exit;
    std::function<void(const char* text)> fail;
    std::function<void()> debugBreak;
};
void SetConsoleProcessEnd(const ConsoleProcessEnd& end);
