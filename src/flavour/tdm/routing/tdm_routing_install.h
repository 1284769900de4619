// Installs the TDM forms of routing (qvo-tdm, after the TDM dispatch): the route request and route end
// handlers of the TDM dispatch.
#pragma once

void InstallTdmRoutingForms();
