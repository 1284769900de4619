// What the peripheral's QTF state machine reads of the controller: the model time, the QTF link settings
// of the control block and the process, and the recomputation of the two sides' weights after a
// transition. The default reads the GlobalInformation and the control block and leaves the weights alone;
// the program installs the operations subsystem's provider (operations/kq_link/link_providers.h), which
// recomputes them; tests install their own.
// Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

struct QtfLinkSettings {
    int32_t QTFNullTimeout = 10;
    int32_t QTFIdleTimeout = 20;
    int32_t QTFConfiguredTimeout = 30;
    int32_t QTFActiveTimeout = 20;
    int32_t QTFIdleRetryDelayTime = 10;
    int32_t QTFIdleRetryCount = 2;
    int32_t DisableForcedLogoutReasonCodeOnQTFOutofService = 0;
    int32_t QTFHeartBeat = -1;  // the command line's /qhb
    // Duplex running in step with the partner; otherwise only the QTF side equal to the own side is used.
    bool Synchronized = false;
    bool OwnSideA = true;
    int32_t KQClientType = -1;
    int32_t PhysicalControllerID = -1;
    int16_t SSOEnabled = 0;
    int32_t DeploymentType = 0;
    uint8_t GlobalSecureFlag = 0;
    bool TVLFlavour = true;
    int32_t RTAgentDataFlushTimeout = 1;
    int32_t AgentAttributeSGATimeout = 1;
    // Seconds a pending pre-routed call waits at the peripheral (0 or below: no limit).
    int32_t PendingPreRoutedCallsMonitorTimeout = 60;
    int32_t NumCTIServers = 0;
    // The simplified-deployment traces are on.
    bool TraceSimplified = false;
    bool TraceCTIMsg = false;
    // VXRT message tracing is on.
    bool TraceVXRTMessages = false;
    // Task-event or peripheral-data message tracing is on.
    bool TraceTaskOrPDMessages = false;
    // Calls of an IVR and its call manager are matched through call matrices (method 0x2222).
    bool MatchCallsByMethod2222 = false;
};

class QtfLinkEnvironment {
  public:
    virtual ~QtfLinkEnvironment() = default;
    // The model time (100 ns units).
    virtual uint64_t Now();
    virtual QtfLinkSettings Settings();
    virtual void CalculateWeightOnBothSides() {}
    // The program's flavour as the default settings report it (qvo-tvl's until the program says otherwise:
    // the libraries are built once for both programs).
    static void SetTVLFlavour(bool tvlFlavour);
};
QVO_SEAM(QtfLinkEnvironment)
