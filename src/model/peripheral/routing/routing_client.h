// The routing client of a peripheral as its routing-client service and its route requests reach it: the
// pending route requests by cross-reference id, the CTI cross-reference counter, the active flag, the
// time-outs, the congestion data and the VXRT meters. One provider per peripheral; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// VXRT meter words counted per message type (66 words).
using VXRTMeterWords = std::array<int32_t, 66>;

class RoutingClient {
  public:
    virtual ~RoutingClient() = default;
    // Registers a pending route request under its cross-reference id for the call (-1 none). False when
    // the routing client is inactive (and force is false) or the id is already held.
    virtual bool AddRoutedCall(int32_t crossReferenceID, int32_t callID, bool force) = 0;
    // The next CTI cross-reference id: a 24-bit counter plus 0xC1000000.
    virtual int32_t NextCTICrossReferenceID() = 0;
    virtual void SetActive() = 0;
    virtual void SetInactive() = 0;
    virtual void SetTimeouts(int32_t timeoutThreshold, int32_t lateThreshold, int32_t timeoutLimit) = 0;
    virtual void SetCongestionTreatmentMode(int32_t mode) = 0;
    virtual int32_t GetCongestionTreatmentMode() const = 0;
    virtual void SetDefaultLabel(const std::string& label) = 0;
    virtual std::string GetDefaultLabel() const = 0;
    virtual const VXRTMeterWords& GetVXRTMeters() const = 0;
    virtual int32_t GetTranslationRouteAborted() const = 0;
    virtual int32_t GetTranslationRouteTimedOut() const = 0;
    virtual void ResetMeters() = 0;
};
