// The scripted router of central-sim: what it reads of a NEW_CALL and the CONNECT it answers with, as
// VXRT wire bytes (the project's codec, revision 0x1261). Kept apart so the answer's bytes are tested
// against their golden form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scripted_router {

// The CONNECT a script sets up: the label, its type and the router's error code and call key.
struct ConnectScript {
    std::string label;
    int32_t labelType = 0;
    int32_t errorCode = 0;
    int32_t rtrDate = 0;
    int32_t rtrCID = 0;
    std::string pv1;          // PV1 of the answer (empty: none)
    int32_t trTargetID = -1;  // the peripheral target of a translation route the router chose (-1 none)
    int32_t agentSkillTargetID = -1;  // the agent the router chose (-1: none, the field left as it is)
    bool vru = false;                 // answer with a VRU_CONNECT instead of a CONNECT
};

// What the router reads of a NEW_CALL.
struct NewCallSeen {
    int32_t rcid = 0;
    int32_t pid = 0;
    int32_t did = 0;
    int32_t relSeqNo = 0;
    std::string calledParty;
    std::string callingParty;
    std::string originator;
};

// Decodes a wire NEW_CALL; false when the bytes are no NEW_CALL.
bool ReadNewCall(const uint8_t* wire, size_t length, NewCallSeen* seen);
// The wire form of the CONNECT (or, for a VRU script, the VRU_CONNECT) for a NEW_CALL's dialogue (empty
// after a refusal).
std::vector<uint8_t> ConnectWire(const NewCallSeen& call, const ConnectScript& script);
// The wire form of a BEGIN_RC_RESP with the state (1 routing enabled).
std::vector<uint8_t> BeginRCRespWire(int32_t rcid, int32_t pid, int32_t state);
// The wire form of a HALT_RC_REQ of the routing client.
std::vector<uint8_t> HaltRCReqWire(int32_t rcid, int32_t pid);
// The type of a wire message (its first 16-bit word), -1 when shorter.
int32_t WireType(const uint8_t* wire, size_t length);

}  // namespace scripted_router
