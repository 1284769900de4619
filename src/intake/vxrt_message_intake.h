// The intake of XRB class 136: the router's VXRT dialogue messages go to the routing client of the
// peripheral they name (routing/) inside the intake's frame (trace with the class's trace flag, capture).
// The KQ link and maintenance mode reach the same routing-client service through PeripheralRoutingLink.
#pragma once

class QVOInput;

// False when class 136 has a handler already.
bool RegisterVxrtMessageIntake(QVOInput& input);
// Installs the routing client as the KQ link's PeripheralRoutingLink.
void InstallPeripheralRoutingLink();
