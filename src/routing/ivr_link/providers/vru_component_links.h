// The VRU components as the call model reaches them (its VRUComponents seam): the IVR call and the
// call-manager (WLK) call a component links, its peripheral, what the router gave it (calling and called
// numbers, label, translation-route peripheral target id), forgetting a call, re-keying it when the
// call-manager call changes its call id, and deleting it (out of the control block's tables, forgotten by
// both calls). The IVR link makes the components at CONNECT and VRU_CONNECT. Main thread only.
#pragma once

// Installs the provider of the call model's VRUComponents.
void InstallVRUComponentLinks();
