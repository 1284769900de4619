// The CTI clients' install function: the CTI control blocks (made with the model), the agent-event buffers
// of the blocks, the CTI call events (the CSTA relay to the blocks' clients and the notices of a call's
// end) and the dispatcher of the CTI server's class-17 messages, which it gives back for the intake and the
// KQ link. The program entry calls it once at start-up.
#pragma once

class CTIDispatcher;

CTIDispatcher& InstallCtiClients();
