// The intake of XRB class 136: the router's VXRT dialogue messages go to the routing client of the
// peripheral they name (routing/) inside the intake's frame (trace with the class's trace flag, capture,
// one Zelvo batch).
// The KQ link and maintenance mode reach the same routing-client service through PeripheralRoutingLink.
#pragma once

class QVOInput;
class QtfMessageIntake;

// False when class 136 has a handler already.
bool RegisterVxrtMessageIntake(QVOInput& input);
// QTF_ROUTING_CLIENT_CONTROL_IND (QTF message type 20) to the peripheral's routing client.
bool RegisterRoutingClientControl(QtfMessageIntake& intake);
// Installs the routing client as the KQ link's PeripheralRoutingLink.
void InstallPeripheralRoutingLink();
