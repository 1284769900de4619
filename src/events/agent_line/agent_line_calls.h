// The call model as the agent real-time records reach it: the active call of the connection on an agent's
// line (the call id and device of the line's connection, among the peripheral's active calls) and what the
// record takes of it. Installed by the program. Main thread only.
#pragma once

class AgentLine;
class Call;
class Peripheral;

// The active call of the line's connection, or none (a line without a call id has none).
Call* FindCallOfAgentLine(Peripheral& peripheral, const AgentLine& line);
// Installs the provider of AgentLineCalls.
void InstallAgentLineCalls();
