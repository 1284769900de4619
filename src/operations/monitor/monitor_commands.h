// The monitor pipe's own commands (help, terminate, the schedule, the registry browser) are registered
// command classes; an install function calls this so that a program that opens the pipe links them.
#pragma once

void LinkMonitorCommands();
