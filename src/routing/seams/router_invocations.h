// The CTI clients' third-party requests as the router's answers meet them: the router confirms a request
// that the node sent on for a network call (alternate, reconnect, consultative transfer, conference) by the
// node's invoke id, and a blind transfer with a cooperative drop clears a connection through the QTF under
// a new invoke id. The CTI clients' third-party services (their table of pending requests by invoke id)
// provide it when they are built; the default knows no request, so every confirmation is dropped (traced)
// and a cooperative clear goes out under invoke id 0 without being filed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "controller/seams/installed.h"

class Call;
class Peripheral;
class TPCSTARequestMsg;

// A pending third-party request: the peripheral it was made for and its TPCSTA request type.
struct PendingInvocation {
    int32_t peripheralID = -1;
    int32_t requestType = 0;
};

// The TPCSTA confirmation type of a universal failure (any request).
inline constexpr int32_t kUniversalFailureConfType = 53;

class RouterInvocations {
  public:
    virtual ~RouterInvocations() = default;
    // The pending request of the invoke id, or none.
    virtual std::optional<PendingInvocation> FindByQVOInvokeID(int32_t /*qvoInvokeID*/) {
        return std::nullopt;
    }
    // Returns the confirmation of the event type (the request's type plus one, or the universal failure) to
    // the CTI client that made the request, and ends the request.
    virtual void ConfirmInvocation(Peripheral& /*peripheral*/, int32_t /*qvoInvokeID*/,
                                   int32_t /*confirmationType*/) {}
    virtual int32_t NextQVOInvokeID() { return 0; }
    // Files a request the node itself sends the QTF, so its confirmation finds it.
    virtual void AddInvocationByQVOInvokeID(Peripheral& /*peripheral*/, const TPCSTARequestMsg& /*request*/) {
    }
    // A CONNECT whose label starts with "DTMF" for a QTF without its own take-back service: the network takes
    // the call back and transfers it with the label's digits (a third-party request of the node). The default
    // sends nothing; the routed call then waits for the monitor.
    virtual void ProcessNetTakeBacknXfer(Peripheral& /*peripheral*/, int32_t /*dialogID*/,
                                         const std::string& /*label*/, Call* /*call*/) {}
};
QVO_SEAM(RouterInvocations)
