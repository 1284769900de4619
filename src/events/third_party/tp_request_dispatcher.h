// The road of a CTI client's (or the console's) third-party request into the call model: the request is
// checked against its peripheral (known, its QTF active) and its type, then handed to the request handler
// registered for the type; a request that cannot be served is answered at once with a universal failure
// confirmation. Where an answer goes is decided by the road the request came in on: a request of the CTI
// channel is answered to the CTI clients (only while a CTI server is active), one of the console is traced.
// Main thread only; nothing kept between requests.
#pragma once

#include <cstdint>
#include <string>

#include "messages/peripheral/csta/csta_image.h"

class Peripheral;

// Who asked: 1 a CTI client, 2 the process itself, 3 the console (inside the KQ process).
enum class TPInvokeSource : int32_t { kCTIClient = 1, kProcess = 2, kKQInternal = 3 };

// Universal-failure error values of the third-party requests.
inline constexpr int32_t kUFGenericUnspecified = 0;
inline constexpr int32_t kUFInvalidConnectionIdentifier = 13;
inline constexpr int32_t kUFNoActiveCall = 24;
inline constexpr int32_t kUFResourceOutOfService = 34;
inline constexpr int32_t kUFPerformanceLimitExceeded = 52;
inline constexpr int32_t kUFGenericOperationRejection = 71;
inline constexpr int32_t kUFTooMuchECCData = 297;
inline constexpr int32_t kUFUnknownPID = 1004;

// The confirmation class of a universal failure (class 5, type 53).
inline constexpr uint16_t kCSTAUniversalFailureConfType = 53;

// One request as its handler receives it.
struct TPRequest {
    Peripheral* peripheral = nullptr;
    const CSTAImage* image = nullptr;
    const uint8_t* area2 = nullptr;  // the request's private data (area 2), may be none
    std::string uniqueInstanceID;
    TPInvokeSource source = TPInvokeSource::kCTIClient;
    int32_t ctiNumber = 0;  // the CTI server that sent a CTI client's request
};
using TPRequestHandler = void (*)(const TPRequest& request);

// The request types a peripheral may be asked for, each with its handler's name; 209 and 211 only in the
// TVL flavour. False for any other type.
bool IsTPRequestType(uint16_t type, bool tvlFlavour);
const char* TPRequestHandlerName(uint16_t type);
// The handler subsystems register the handler of each type they serve; false for a type outside the list.
bool RegisterTPRequestHandler(uint16_t type, TPRequestHandler handler);
// Restores the dispatcher with no handlers (tests).
void ClearTPRequestHandlers();

class CTIApplication {
  public:
    // A third-party request: unknown peripheral 1004, QTF not active 34, a type outside the list (or
    // whose handler is not installed) 71 with the trace "CTIApplication::ProcessCTIThirdPartyServiceReq:
    // Non-supported CSTAEvent %s (%d) received"; otherwise the type's handler.
    static void ProcessCTIThirdPartyServiceReq(int32_t peripheralID, const std::string& secondText,
                                               const std::string& uniqueInstanceID, const CSTAImage& request,
                                               const uint8_t* area2, TPInvokeSource source,
                                               int32_t ctiNumber = 0);
    // Answers one request at once with a universal failure of `error`, with the request's invoke id and
    // client invoke id, to its requester.
    static void ReplyUniversalFailure(int32_t peripheralID, int32_t error, const CSTAImage& request,
                                      const uint8_t* area2, const std::string& uniqueInstanceID,
                                      TPInvokeSource source);
    // Answers a registered invocation with a universal failure: a CTI client's (source 1) with its CTI
    // invoke id while a CTI server is active, the console's (source 3) with the QVO invoke id through
    // TPProcmonConf; any other source gets nothing.
    static void SendUniversalFailureConf(int32_t peripheralID, int32_t error, int32_t invokeSource,
                                         int32_t qvoInvokeID, int32_t ctiInvokeID, const uint8_t* area2,
                                         const std::string& uniqueInstanceID);
};

// An answer to its requester: the console's is traced (TPProcmonConf), a CTI client's relayed to the CTI
// clients while at least one CTI server is active (dropped silently otherwise).
void AnswerTPRequester(const CSTAImage& answer, const uint8_t* area2, const std::string& uniqueInstanceID,
                       TPInvokeSource source);
// The answer to the console: "TPProcmonConf: %s InvokeID=0x%x" with the answer's type name.
void TPProcmonConf(const CSTAImage& answer);
