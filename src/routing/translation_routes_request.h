// The route request of a call that reaches a translation route (a peripheral target whose route's skill
// target type is 4). The router names the target's label before or after the call arrives:
//  - pre-routed first: the KQ-wide pre-route of the target gives the call its router data (key, digits,
//    variables, ECC, network call data, routed targets, queue times) and the request is answered at once
//    with a route select of the label for the peripheral's routing client; the translation route is
//    released (code 0);
//  - the call first: a pre-routed call of the target is filed as the peripheral's pending ACD request
//    (its call source the routed connection, its cross-reference id the request's), which the router's
//    pre-route answers when it comes.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Call;
class Peripheral;
class PeripheralTarget;
struct RouteRequestEvent;
struct RouteRequestRouteData;

// A second request for the same target before the router's pre-route replaces the waiting one.
inline constexpr uint32_t kEventTranslationRouteRequestReplaced = 0xA1088055;
inline constexpr int32_t kSkillTargetTypeTranslationRoute = 4;

// What became of the request.
struct TranslationRouteOutcome {
    enum Kind {
        kAnswered,  // a route select went to the QTF (or nothing could be sent): routing ends
        kPending,   // kept for the router's pre-route: routing ends
        kReroute,   // a simplified KQ: the label goes to the router as a new request with this data
    };
    Kind kind = kAnswered;
    std::string label;
    std::array<std::string, 10> variables;
    std::vector<uint8_t> ecc;
};

// The peripheral target is a translation route.
bool IsTranslationRouteTarget(const PeripheralTarget* target);

TranslationRouteOutcome ProcessTranslationRouteRequest(Peripheral& peripheral, const RouteRequestEvent& event,
                                                       Call* call, int32_t peripheralTargetID,
                                                       const RouteRequestRouteData& routeData);
