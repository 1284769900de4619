// The calls and agents of the model as call-source matching reaches them: CallSourceCalls (a call's ids,
// numbers, user-to-user data, VRU component, IVR context and active-CTI mark) and AgentExtensionCalls (the
// call to a dialed number on the instrument of the agent at an extension, the last IVR-source fallback).
// The node's providers. Main thread only.
#pragma once

// Installs both providers (later calls change nothing).
void InstallCallSourceProviders();
// Restores both seams' defaults (tests).
void UninstallCallSourceProviders();
