// What the KQ agent link and maintenance mode do with the CTI control blocks of the CTI subsystem (one per
// CTI server client, in list order; cti/cti_ctrl_block.h). Sides here: 1 side A, 0 side B, unless an active
// side (1 A, 2 B). A held-back third-party request is handed back to the CTI dispatcher through the replay
// the program installs (InstallLinkProviders). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "transport/xrb/xrb_message.h"

// One CTI control block as seen here.
struct CtiBlockView {
    int32_t ctiNumber = 0;
    uint8_t xrbHandle = 255;
    int32_t state = 0;       // 2: active
    int32_t activeSide = 0;  // 1 side A, 2 side B
    int32_t sideAPresent = 0;
    int32_t sideBPresent = 0;
};

// Hands a held-back CTI request (maintenance mode) to the CTI dispatcher as if it had just arrived.
using CtiReplayFn = std::function<void(const XrbHeader& header, const uint8_t* body)>;

namespace cti_link {

std::vector<CtiBlockView> Blocks();
// The block of an XRB handle takes the presence of a side → false when no block has the handle.
bool SetCTIPresentState(uint8_t handle, int32_t side, int32_t present);
// Every block marked not present on the side.
void ResetSide(int32_t side);
// Every block drops its connection through the side.
void SideOutOfService(int32_t side);
// Maintenance mode of the block at `index` of the list.
void SendMaintenanceModeReq(int32_t index, int32_t maintainedSide);
void SendMaintenanceInProgress(int32_t index, int32_t inProgress, int32_t side);
// Sets the block's active side (1, 2) and sends it the set-active request.
void SetActiveSide(int32_t index, int32_t activeSide);
// Sends the block the set-idle request towards the side.
void SendSetIdle(int32_t index, int32_t side);
// A held-back third-party request (its 16-byte XRB header, then its body) handed to the replay; dropped
// when it is shorter than its header says or no replay is installed.
void ProcessCTIMsg(int32_t ctiNumber, const std::vector<uint8_t>& message);
// The replay of held-back requests (the program's CTI message intake; null: none).
void SetReplay(CtiReplayFn replay);

}  // namespace cti_link
