// The CTI server's call-manager route events (HBFO): a CTI application registers for the route requests of a
// dialed number (route register, answered with the register reply), and answers a route request it was
// offered with a route select or a route end. The handlers decode the messages, find the peripheral or the
// routed request and hand them to the route interface of the peripheral, which the KQ-wide jobs provide
// through CtiRouteInterface. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "controller/seams/installed.h"
#include "transport/xrb/xrb_message.h"

class CTICtrlBlock;
class CTIDispatcher;
class Peripheral;

inline constexpr uint8_t kHBFORouteRegisterEvent = 106;
inline constexpr uint8_t kHBFORouteRegisterReply = 107;
inline constexpr uint8_t kHBFORouteSelectEventType = 109;
inline constexpr uint8_t kHBFORouteEndEventType = 110;
// The register reply's cause when the peripheral is not known.
inline constexpr int32_t kHBFORegisterNoPeripheral = 6;
// The route end answer to a route select whose request is no longer pending.
inline constexpr int16_t kHBFORequestTimeoutRejection = 78;

// The routed connection of a routed request, as the traces show it.
struct CtiRoutedConnection {
    int32_t callID = -1;
    std::string deviceID;
    int32_t deviceIDType = 0;
};

class CtiRouteInterface {
  public:
    virtual ~CtiRouteInterface() = default;
    // The route register of `dn` with the 16-bit control value: 0 granted or taken back, 4 not configured,
    // 5 not permitted.
    virtual int32_t PermissibleForApplicationControl(Peripheral& /*peripheral*/, const std::string& /*dn*/,
                                                     uint32_t /*value*/) {
        return 4;
    }
    // The connection of the routed request's call (`callID` of the peripheral); call id -1 without one.
    virtual CtiRoutedConnection RoutedConnection(Peripheral& /*peripheral*/, int32_t /*callID*/) {
        return {};
    }
    // The application's route select: `record` is the body from the invoke id on.
    virtual void ProcessRouteSelect(Peripheral& /*peripheral*/, int32_t /*crossReferenceID*/,
                                    int32_t /*callID*/, std::span<const uint8_t> /*record*/) {}
    // The application's route end with its status.
    virtual void ProcessRouteEnd(Peripheral& /*peripheral*/, int32_t /*crossReferenceID*/, int32_t /*callID*/,
                                 int32_t /*status*/) {}
};
QVO_SEAM(CtiRouteInterface)

namespace cti_route_events {

// The handlers (block, header, whole body with the CTI number first).
void ProcessHBFORouteRegisterEvent(CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body,
                                   size_t length);
void ProcessHBFORouteSelectEvent(CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body,
                                 size_t length);
void ProcessHBFORouteEndEvent(CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body,
                              size_t length);
// Registers the three handlers with the dispatcher.
void Register(CTIDispatcher& dispatcher);

}  // namespace cti_route_events
