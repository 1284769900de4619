// Installs qvo-tdm's forms of the IVR link: the CONNECT towards an IVR that keeps the router's context as
// it came and hands the IVR call's context to the call-manager call. The VRU components, their tables and
// the call lookup by dialog id (installed with the call lists, InstallTdmAgentConfigForms) keep the forms
// they share with the common code. qvo-tdm's main calls it after the TDM peripheral forms.
#pragma once

void InstallTdmVruForms();
