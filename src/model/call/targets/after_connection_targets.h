// Installs the call's target assignment as the provider of the calls answered before they were routed
// (model/call/seams/call_after_connection.h). Once at start-up.
#pragma once

void InstallCallAfterConnectionTargets();
