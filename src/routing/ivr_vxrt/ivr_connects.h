// The two CONNECTs the node itself sends an IVR's QTF: the answer to a REQUEST_INSTRUCTION whose called
// number is the DNIS of an agent device target the router pre-routed a call to (the pre-routed call ends
// there: it leaves the KQ-wide list, goes back to the pool and its translation route is released), and the
// answer to a NEW_CALL while the router is congested (the congestion treatment's default label). Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "routing/ivr_link/dialogue_relay.h"

class Peripheral;
class QVOPreRoutedCall;
namespace vxrt {
class VXRTBaseMSG;
class VXRTMSGConnect;
class VXRTMSGRequestInstr;
}  // namespace vxrt

// The CONNECT for a pre-routed call: the peripheral's routing client and peripheral ids, the
// REQUEST_INSTRUCTION's dialogue, correlation id and user-to-user data, the pre-routed call's route,
// target, sequence number, call type, skill group, variables and context, and the agent's skill target id
// and extension as label 0 when the controller knows the agent.
std::unique_ptr<vxrt::VXRTMSGConnect> BuildPreRoutedVXRTConnect(Peripheral& peripheral,
                                                                const QVOPreRoutedCall& preRouted,
                                                                const vxrt::VXRTMSGRequestInstr& request);
// Builds it and sends it to the peripheral's QTF; returns the CONNECT sent (for its trace).
std::unique_ptr<vxrt::VXRTMSGConnect> SendPreRoutedVXRTConnect(Peripheral& peripheral,
                                                               const QVOPreRoutedCall& preRouted,
                                                               const vxrt::VXRTMSGRequestInstr& request);
// The REQUEST_INSTRUCTION matched the pre-routed call: the routed call and the call of the dialogue take
// the router's data, the CONNECT goes to the QTF, and the pre-routed call ends.
void ProcessPreRoutedConnect(IVRLinkContext& context, Peripheral& peripheral, QVOPreRoutedCall& preRouted,
                             const vxrt::VXRTMSGRequestInstr& request);

// The congestion CONNECT for a NEW_CALL: the peripheral's ids, the NEW_CALL's dialogue, router call key
// and user-to-user data, label 0 the given label; every target, type and context empty.
std::unique_ptr<vxrt::VXRTMSGConnect> BuildCongestionVXRTConnect(Peripheral& peripheral,
                                                                 const vxrt::VXRTBaseMSG& newCall,
                                                                 const std::string& label);
// Sends it to the QTF when the routing client holds no routed call of the dialogue; a routed call of a CTI
// request has the request answered with it instead; any other routed call gets nothing.
void SendCongestionVXRTConnect(Peripheral& peripheral, const vxrt::VXRTBaseMSG& newCall,
                               const std::string& label);

// Installs the congestion CONNECT as the routing client's answer to a congested IVR NEW_CALL.
void InstallIVRVXRTMessages();
