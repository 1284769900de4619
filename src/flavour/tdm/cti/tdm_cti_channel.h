// The CTI control blocks of qvo-tdm: the state form (the configuration goes with the set-active request, no
// maintenance-mode hooks, a restart asks its side to go idle again with a new transaction id) and the
// CTI server's acknowledgements in their TDM form. Main thread only.
#pragma once

#include <cstdint>

class CTICtrlBlock;
class CTIDispatcher;

namespace tdm_cti {

// CTI_OK_ACK: the side word (0 side B, else side A), the acknowledged request type, the transaction id.
// An acknowledgement from the side the block does not use is ignored. Type 1 (set active): CTI_IDLE goes
// to CTI_ACTIVE, any other state to CTI_NULL. Type 0 (set idle): a block not in CTI_NULL goes to CTI_NULL;
// in CTI_NULL the block's idle transaction id takes it to CTI_IDLE, another id is stale (traced under
// trace mask bit 0x80). Any other type is reported.
void ProcessCTIOkAck(CTICtrlBlock& block, int32_t sideFlag, int32_t requestType, int32_t transactionID);
// CTI_ERROR_ACK: ignored from the side the block does not use, and when its transaction id is 0x7FFFFFFF
// while that side's CTI server is not present; otherwise the error event (CTI number, error code, state),
// the lost-contact flag, and CTI_NULL.
void ProcessCTIErrorAck(CTICtrlBlock& block, int32_t sideFlag, int32_t requestType, int32_t errorCode);

// The TDM state form of the blocks (CtiStateForm) and the acknowledgement handlers on the dispatcher; the
// KVQ types the TDM flavour does not know raise the unknown-message event.
void InstallTdmCtiChannel(CTIDispatcher& dispatcher);

}  // namespace tdm_cti
