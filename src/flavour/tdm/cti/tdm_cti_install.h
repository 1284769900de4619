// The TDM forms of the CTI clients: the control blocks' state form and acknowledgements, the configuration
// download, the CTI server's requests, the CSTA service requests of CTI clients and the application paths.
// Called by qvo-tdm's entry after the common installs, with the class-17 dispatcher.
#pragma once

class CTIDispatcher;

void InstallTdmCtiForms(CTIDispatcher& dispatcher);
