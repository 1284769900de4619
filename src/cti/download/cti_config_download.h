// The CTI configuration download: every configuration table a CTI server needs, sent to one CTI control
// block as CTI_CONFIGURE_REQ messages (class 17, type 5), one section per table, each begun with the
// 20-byte update header (CTI number, update kind, table, record count, incremental flag), in the order of
// tables 11, 1, 2, 4, 3, 5, 6, 7, 8, 9, 12, 13 (qvo-tvl only), 14, 10 and last the end marker (table 0, no
// records). A section that is full continues in further messages that repeat the header. A record that
// fits no message ends the download there (traced), except an agent record, which only ends the agent
// section. Also the senders of one agent or all terminals again after a change. Main thread only.
#pragma once

#include <cstdint>

class Agent;
class CTICtrlBlock;
class Peripheral;
class QVOOutput;
class TerminalAddress;

namespace cti_config_download {

// The whole download to the block's CTI server, whatever the block's state.
void SendConfigurationData(CTICtrlBlock& block);
// One section of the download on its own output, by its table (11, 1, 2, 4, 3, 6, 7, 8, 9, 12, 13, 10 or
// the end marker 0), as the whole download sends it → false when a record did not fit (traced, the section
// dropped unsent: a download ends there) or for a table without a section of its own here (5 and 14 have
// their senders below).
bool SendConfigurationSection(CTICtrlBlock& block, int32_t table);
// The agent section on its own output: header (kind 1, table 5, incremental 0), every agent of every
// peripheral, flush; a record that fits no message drops the section unsent.
void SendAllAgentConfigurationData(CTICtrlBlock& block);
// Appends the agent's record to an open output → true after appending, and also without appending when
// the agent or the peripheral is missing or the agent is not configured; false when it did not fit.
bool SendAgentConfigurationData(Agent* agent, Peripheral* peripheral, QVOOutput& output);
// One agent to the block as a message of its own: header (kind, table 5, incremental 1) and the record,
// flushed only when the record was written (an agent that is not configured: a message of 0 records).
void SendAgentConfigurationData(CTICtrlBlock& block, Agent* agent, int32_t updateKind);
// The previous operation for every CTI control block.
void SendAgentConfigurationDataToAll(Agent* agent, int32_t updateKind);
// The terminal section: one output, header (kind 1, table 14, incremental 0), every terminal of every
// peripheral, flush.
void SendAllTerminalConfigurationData(CTICtrlBlock& block);
// Appends one terminal record to an open output; a missing terminal is traced and nothing is appended.
void SendTerminalConfigurationData(TerminalAddress* terminal, Peripheral& peripheral, QVOOutput& output);

}  // namespace cti_config_download

// Installs the download as the CTI control blocks' CtiConfigurationDownload and as the agent model's
// AgentCtiConfiguration (both programs).
void InstallCtiConfigurationDownload();
