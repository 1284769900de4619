// qvo-tdm's forms of the CTI call-control confirmations and of the network consult transfer events
// (installed after the common third-party services and routing).
#pragma once

void InstallTdmRequestForms();
