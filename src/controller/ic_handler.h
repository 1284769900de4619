// The class-129 handler for the interface-controller messages of the configuration exchange and the
// clock: it checks that a message is meant for this controller, reads its record against the received
// length and hands the work to the configuration exchange and to ICHandlerActions. Types that belong to
// later subsystems (pre-routed calls, missing data, router call keys, CNFG relays, congestion) are traced
// and dropped here until those subsystems take them. Main dispatch thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/config_exchange.h"
#include "transport/xrb_message.h"

namespace ic_handler {

inline constexpr uint32_t kEventICErrorReceived = 0xA108800F;
inline constexpr uint32_t kEventSystemTimeAdjusted = 0x61080036;

class ICHandlerActions {
  public:
    virtual ~ICHandlerActions() = default;
    // Sends an interface-controller message to the central controller (sub-header type, header bytes).
    virtual void SendIC(uint8_t type, uint8_t subHeaderType, const uint8_t* header, uint32_t length) = 0;
    // A checkpoint of class 0, type 11 whose 8-byte body is the new system time.
    virtual void SetSystemTime(const uint8_t* body, uint32_t length) = 0;
    virtual uint64_t CurrentTime() = 0;
    virtual void SetCentralControllerOffset(int64_t offset) = 0;
    virtual void TimerNotification(uint32_t dosDateTime) = 0;
    virtual void RemoveAllPeripherals() = 0;
    virtual void StoreRouterMidnight(uint32_t midnight, uint8_t dailyData) = 0;
    virtual void Event(uint32_t id, const std::string& text) = 0;
    virtual void Trace(const std::string& text) = 0;
};

class ICHandler {
  public:
    ICHandler(ICHandlerActions& actions, config_exchange::ConfigExchange& exchange)
        : m_Actions(actions), m_Exchange(exchange) {}
    void ProcessICMsgs(const XrbHeader& header, const uint8_t* body);
    // Kind of the outstanding router midnight request (-2, -3, or 0 when none); set by whoever sends the
    // request for the exchange (its RequestRouterMidnight action).
    int32_t m_PendingMidnight = 0;

  private:
    bool Addressed(uint16_t physicalControllerID, uint8_t type);
    void SendError(uint8_t type);
    void RefuseShort(const XrbHeader& header);

    ICHandlerActions& m_Actions;
    config_exchange::ConfigExchange& m_Exchange;
};

}  // namespace ic_handler
