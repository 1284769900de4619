// The intake of XRB class 130: the peripheral-data messages of the central controller go to the PD service
// (operations/pd_service) inside the intake's frame (trace with the class's trace flag, capture).
#pragma once

class QVOInput;

// False when class 130 has a handler already.
bool RegisterPdMessageIntake(QVOInput& input);
