// The VXRT NEW_CALL that a peripheral sends the router for a route request: the new-call and transfer
// forms of a QTF's route request and of a CTI client's routed request. The caller gathers the routing
// data (router call key, network ids, texts) from the call; BuildNewCall applies what each form fixes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messages/central/vxrt/vxrt_messages.h"

enum class NewCallForm { Route, RouteTransfer, CTI, CTITransfer };

// Operation codes of a NEW_CALL.
inline constexpr uint16_t kOpClassic = 0;
inline constexpr uint16_t kOpBlindTransfer = 1;
inline constexpr uint16_t kOpConsultCall = 2;
inline constexpr uint16_t kOpRona = 4;
inline constexpr uint16_t kOpConsultRona = 5;
inline constexpr uint16_t kCoopNone = 0;
inline constexpr uint16_t kCoopDrop = 1;

// The 36-byte call-id set: PCID, RCID, Remote x2 (int16), DID, RemDID, Grp, Data, RtrData, CCID x2 (int32).
struct CallIdSet {
    int16_t pcid = 0;
    int16_t rcid = 0;
    int16_t remote[2] = {0, 0};
    int32_t did = 0;
    int32_t remDid = 0;
    int32_t grp = 0;
    int32_t data = 0;
    int32_t rtrData = 0;
    int32_t ccid[2] = {0, 0};
};

// Whether the network can do a consultation transfer for the call: both 16-bit halves of Data >= 2.
bool NetworkSupportsConsult(const CallIdSet& jvnCallID);

// Writes a call-id set into a 36-byte field of a message, field by field, little-endian.
void WriteCallIdSet(vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field, const CallIdSet& set);

// {PCID int16, RCID int16, DID int32}.
struct ShortCallIdSet {
    int16_t pcid = 0;
    int16_t rcid = 0;
    int32_t did = 0;
};

struct NewCallRequest {
    NewCallForm form = NewCallForm::Route;
    int32_t routingClientID = 0;
    int32_t physicalControllerID = 0;
    int32_t crossReferenceID = 0;  // the routing or CTI cross-reference id (the dialogue id)
    int32_t callID = -1;
    int32_t clientType = 0;  // of the peripheral: 13 and 15 mask the Originator with 0x7fff
    bool tvlFlavour = true;  // OrigRCCallID is carried only by the TVL flavour
    // Router call key and its sequence number (the new-call forms take -1, -1, 1 unless it is valid).
    int32_t rtrDate = -1;
    int32_t rtrCID = -1;
    int32_t sequenceNumber = 1;
    uint16_t operation = kOpClassic;  // the transfer forms' OperationCode
    uint16_t operationFlags = kCoopNone;
    uint16_t operationType = kOpClassic;  // the QTF forms only
    std::string calledParty;
    std::string callingParty;
    std::string ced;
    std::string jvnCalledParty;
    std::string uui;  // CTI forms
    int32_t priority = 0;
    int32_t deviceNumber = 0;  // route data of the QTF forms
    int32_t deviceType = 0;
    std::string dnis;
    int32_t preferredAgent = 0;
    int32_t routeRequestValue = -1;  // the two items that follow the priority in the route request event
    std::string routeRequestText;
    std::array<std::string, 10> pv;
    std::vector<uint8_t> ecc;
    CallIdSet jvnCallID;
    CallIdSet kqCallID;
    std::string callGUID;
    std::string pkid;
    std::string locationName;
    std::string sipHeader;
    std::string ccaiConfigParam;
    ShortCallIdSet origRCCallID;
};

// The NEW_CALL of the request (never null).
std::unique_ptr<vxrt::VXRTMSGNewCall> BuildNewCall(const NewCallRequest& request);

// "CLASSIC", "BLIND_TRANSFER", "CONSULT", "RONA", "CONSULT_RONA" or "INVALID OPCODE <n>".
std::string OperationCodeName(int32_t code);
// "COOP_NONE", "COOP_DROP" (odd) or "INVALID_COOP_FLAG".
std::string CoopFlagName(int32_t flags);
// The trace line of a NEW_CALL form under route-message display ("KWV_NEW_CALL_REQ: ...",
// "KWV_NEW_CALL_REQ(TRANSFER): ...", "CTI_KWV_NEW_CALL_REQ: ..." or its transfer form).
std::string NewCallTraceText(const NewCallRequest& request);
// The second line: PV1 to PV10.
std::string NewCallVariablesTraceText(const NewCallRequest& request);

// OrigType of a QTF route request from its route data's device type: 0 -> 2, 70 -> 1, 71 -> 4, else 0.
int32_t OrigTypeOfDeviceType(int32_t deviceType);
