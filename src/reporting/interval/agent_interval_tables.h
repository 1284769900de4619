// The agents' part of the interval cycle: at each interval close every agent's memberships compute their
// interval state times and each MRD entry its interval data with the largest logged-on time of its
// memberships (RollUpAgentIntervalStateTimes); then the agent skill-group table (23, one record per
// membership) and the agent table (24, one record per MRD entry) go out in their places of the fixed order,
// each record also queued for its history file (ASGINT, AGINT), or kept in its object while sending is
// suspended. The agents' temporary records (the running interval of every configured agent's MRD entries
// and memberships) go to the ASGINT and AGINT temporary files on the peripheral table's real-time passes,
// through the disk writer (the provider of AgentIntervalDiskWriter). Main input thread only.
#pragma once

#include <cstdint>

class Peripheral;

// Every agent's memberships and MRD entries compute (and keep) their interval values of interval
// `intervalDateTime` (the closing one).
void RollUpAgentIntervalStateTimes(Peripheral& peripheral, uint32_t intervalDateTime, int32_t minutes,
                                   int traceFlag);
// Registers tables 23 and 24 with the interval cycle, the agents' temporary-file passes with the real-time
// cycle, and installs the agents' disk writer (later calls change nothing).
void RegisterAgentIntervalTables();
