// For tests that use a RoutingClient without a model: the routing client's clock (the peripheral model's
// time) fixed at a time of the test, installed for the life of the object. Declare it before the client.
#pragma once

#include <cstdint>

#include "model/peripheral/qtf_link/qtf_link_environment.h"

namespace routing_client_test {

class FixedRoutingClock {
  public:
    explicit FixedRoutingClock(uint64_t now = 1'000'000'000) : m_Clock(now) {
        SetQtfLinkEnvironment(&m_Clock);
    }
    ~FixedRoutingClock() { SetQtfLinkEnvironment(nullptr); }
    FixedRoutingClock(const FixedRoutingClock&) = delete;
    FixedRoutingClock& operator=(const FixedRoutingClock&) = delete;

  private:
    struct Clock : QtfLinkEnvironment {
        explicit Clock(uint64_t now) : now(now) {}
        uint64_t Now() override { return now; }
        uint64_t now;
    } m_Clock;
};

}  // namespace routing_client_test
