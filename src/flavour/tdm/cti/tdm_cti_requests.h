// The CTI server's requests in their qvo-tdm form. None carries the client's unique instance id: where the
// common request has that text it is skipped unread, and every answer has an empty text in its place.
// CTI_SET_CLIENT_STATUS_REQ (16) after the CTI number: invoke id, peripheral id, client status, agent id
// and client signature as floating strings (no list of MRDs); answered with CTI_SET_CLIENT_STATUS_RESP (17)
// {invoke id, result}: 0, -2 no peripheral, -3 no agent.
// CTI_SET_APP_DATA_REQ (41) after the CTI number: invoke id, a word not read, a word not read, pre-call
// invoke id, call type id, call id, a floating string skipped, ten variables (40 characters kept); the
// call of that id on the first peripheral that has it takes the call type id and the pre-call invoke id;
// answered with CTI_SET_APP_DATA_RESP (42) {invoke id, result (0, -4 no call), flags 0, 0, empty text}.
// CTI_GET_AGENT_STATE_REQ (12) after the CTI number: invoke id, peripheral id (-1: the node's only
// peripheral), MRD id, agent skill target id, the mode word, a floating string skipped, extension, agent id,
// instrument. With mode word 1, an active QTF and a switch that answers agent-state queries (CSTA type 33)
// the switch is asked for the agent's extension (else the request's extension, else its instrument) and its
// confirmation answers; otherwise (or with no device to ask for) the answer for the MRD comes at once from
// the model. Traced only with an agent found.
// A set-call-data request whose connections find no call
// is applied to the call its call id names (active, else cleared), which lends the request the agent id and
// connection of its destination (else its source) connection; the call must carry the agent the request
// names. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CTICtrlBlock;
class CTIDispatcher;
class Call;
class Peripheral;
struct SetCallDataLoan;

namespace tdm_cti {

// The call of `callID` (active, else cleared) and what it lends the request → none (traced under trace
// mask bit 0x40) when there is no such call, when neither connection carries an agent id, or when the
// request names an agent (`agentID` not empty) the call does not carry.
Call* FindSetCallDataCallByCallID(Peripheral& peripheral, int32_t invokeID, int32_t callID,
                                  const std::string& agentID, SetCallDataLoan* loan);

inline constexpr int32_t kGetAgentStateAskSwitch = 1;
void ProcessTdmGetAgentStateReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessTdmSetClientStatusReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessTdmSetAppDataReq(CTICtrlBlock& block, const uint8_t* body, size_t length);

// The set-call-data search (SetCallDataForm), requests read without the unique instance id, and the
// handlers of types 12, 16 and 41 on the dispatcher.
void InstallTdmCtiRequests(CTIDispatcher& dispatcher);

}  // namespace tdm_cti
