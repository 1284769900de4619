// The CTI configuration download of qvo-tdm: the configuration types go in the order 11, 1, 2, 4, 3, 5, 6,
// 7, 8, 9, 10, 12 and the end marker 0 (no MRD and no terminal section; the configuration keys before the
// desk settings), and the agents go as the TDM agent record below. A record that cannot be written ends the
// download there, without the end marker. Main thread only (it reads the model).
//
// TDM agent record (configuration type 5), little-endian, one per agent:
//   @0 skill target id  @4 desk settings id  @8 N skill groups  @12 M MRD entries  @16 temp agent
//   @20 supervisor  @24 login disabled  @28 user deletable  @32 peripheral id  @36 department id
//   @40 0  @44 0  @48 nine floating strings (configuration parameter, password, peripheral number,
//   enterprise name, first name, last name, login name, description, an empty text)
//   then N x u32 skill-group skill target ids, then M x {u32 MRD id, u16 the agent's state there, u16 0}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Agent;
class CTICtrlBlock;
class Peripheral;

namespace tdm_cti {

inline constexpr size_t kTdmAgentFixedPart = 48;

// Whether the agent goes to the CTI servers: configured, and its peripheral number does not begin with
// the letters N and V (either case).
bool IsAgentSent(const Agent& agent);
// The agent's record; `mrdIDs` are the MRDs of the controller's table in table order. An MRD without an
// entry on the agent is reported and left out.
std::vector<uint8_t> TdmAgentRecord(Peripheral& peripheral, const Agent& agent,
                                    const std::vector<int32_t>& mrdIDs);
// The agent section: header (kind 1, table 5, incremental 0), every agent sent of every peripheral →
// false when a record could not be written (the message is dropped).
bool SendTdmAgentSection(CTICtrlBlock& block);
// The whole download to the block's CTI server.
void SendTdmConfigurationData(CTICtrlBlock& block);

}  // namespace tdm_cti
