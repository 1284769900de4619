// The NEW_CALL that an IVR peripheral's QTF sends for a call being transferred from another peripheral:
// before it goes on to the router it takes the transferred call's data and an operation code derived from
// the third-party request that started the transfer. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/peripheral/routing/new_call_request.h"

// How the transfer was started.
struct TransferOrigin {
    int32_t callID = -1;
    bool validRouterCallKey = false;
    // The type of the third-party invocation filed under the call's router call key, 0 none.
    int32_t invocationType = 0;
    // The call's recorded original third-party request type (0 none) and its age in ms.
    int32_t originalTPRequestType = 0;
    int64_t originalTPRequestAgeMs = 0;
    bool traceNCT = false;
};

// The requested operation: 2 (consult) for a conference or consultation, 1 (blind transfer) for a
// transfer, else 0. An original request type older than 3000 ms is not used.
uint16_t TransferOperation(const TransferOrigin& origin);

// OperationCode: 1 with a valid router call key (else 0) when the network cannot carry the operation
// (low half of Data below 2, or high half below 2 for a consultation) or the operation is 0.
uint16_t TransferOperationCode(uint16_t operation, bool validRouterCallKey, const CallIdSet& networkCallID);

// The transferred call's data for the NEW_CALL.
struct TransferCallData {
    std::array<std::string, 10> variables;  // the call's merged peripheral variables
    std::vector<uint8_t> ecc;               // the call's ECC; empty leaves the message's
    int32_t rtrDate = -1;
    int32_t rtrCID = -1;
    int32_t sequenceNumber = 1;
    CallIdSet jvnCallID;
    CallIdSet kqCallID;
    std::string jvnCalledParty;
    bool qtfSupportsClearConnection = false;
    int32_t peripheralID = 0;
};

// Completes the NEW_CALL; gives the operation code written.
uint16_t UpdateTransferNewCallRequest(vxrt::VXRTMSGNewCall& msg, const TransferOrigin& origin,
                                      const TransferCallData& data);
