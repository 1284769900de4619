// The handler of XRB class 17: every message from the CTI server passes ProcessCTIMsgs. It finds the CTI
// control block of the body's CTI number, checks the sender (the block's own XRB handle, or the process's own
// handle for messages it sends itself) and whether the block's state admits the message type, stamps the
// block's liveness, holds CSTA requests back while maintenance mode blocks them, and calls the handler of
// the type. The channel's own acknowledgements are handled here; the other types of the dispatch table
// belong to later handlers, which register themselves (until then a registered stub traces and drops).
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "transport/xrb/xrb_message.h"

class CTICtrlBlock;

class CTIDispatcher {
  public:
    // A type's handler: the block, the header and the whole body (CTI number first, `length` bytes).
    using Handler =
        std::function<void(CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body, size_t length)>;

    CTIDispatcher();

    // Replaces the handler of a type of the dispatch table; false (nothing changed) for another type.
    bool Register(uint8_t type, Handler handler);

    void ProcessCTIMsgs(const XrbHeader& header, const uint8_t* body);
    // Whether the message may be processed in the block's state (refusals are traced or raised, and a
    // block that is not present restarts for a type it may not send).
    bool AcceptCTIRequest(CTICtrlBlock& block, const XrbHeader& header);
    // True when the message went to the controller's queue of requests held during maintenance mode.
    bool HoldCTIRequestForMM(size_t length, const XrbHeader& header, const uint8_t* body);

    // The types of the dispatch table; the types a block that is not present may still send.
    static bool InDispatchTable(uint8_t type);
    static bool ToleratedWhileAbsent(uint8_t type);
    // A message the pair sent to its own synchronised input (the console's call-control requests among
    // them), which reaches both sides.
    static bool FromOwnInput(const XrbHeader& header) { return header.destination == kXrbSynchronisedInput; }

  private:
    void Dispatch(CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body, size_t length);

    std::array<Handler, 256> m_Handlers;
};
