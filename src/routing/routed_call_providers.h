// The providers of what the routing client does to calls: RoutedCallCalls (route pending, the delayed clear),
// PostRouteClearing (the routed call of a clearing call), PreRoutedCallMembers (the routing client's members
// of a pre-routed call) and PreRoutedCallCalls (the link a pre-routed call holds on its IVR call).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/std_object.h"

// One routing client of a pre-routed call: its id (-1 by default) and the label the router selected for it.
class PreRoutedCallMember : public StdObject {
    DECLARE_STD_CLASS(PreRoutedCallMember)
  public:
    PreRoutedCallMember() = default;
    PreRoutedCallMember(int32_t routingClientID, const char* label);
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t GetRoutingClientID() const { return m_RoutingClientID; }
    const std::string& GetRouteSelected() const { return m_RouteSelected; }
    void SetRouteSelected(const char* label) { m_RouteSelected = label != nullptr ? label : ""; }

    int32_t m_RoutingClientID = -1;
    std::string m_RouteSelected;
};

// Installs the four providers. Once at start-up.
void InstallRoutedCallProviders();
