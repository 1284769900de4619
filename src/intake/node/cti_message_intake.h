// The intake of XRB class 17 (the CTI server and KVQ messages): the CTI dispatcher registered in the class
// table, inside a Zelvo per-message batch. A message after which a CTI server became active is followed
// by the trace of the model checksum: both sides of a pair reach that point at the same place of their
// common input, so their checksums there are the same.
#pragma once

class CTIDispatcher;
class QVOInput;

// False when class 17 has a handler already.
bool RegisterCtiMessageIntake(QVOInput& input, CTIDispatcher& dispatcher);
