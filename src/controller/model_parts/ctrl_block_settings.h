// The settings of the controller: the time-outs, heartbeats, limits, switches and capture settings the
// registry (controller/controller_settings.h) and the configuration set for the whole controller, held by
// the control block as one typed part (QVOCtrlBlock::Settings) and carried by its state transfer. The
// setters with clamps and side effects stay the control block's; the part is plain data, so a test gives
// a subsystem the settings it reads without a control block.
#pragma once

#include <cstdint>

class StdObjectBase;

struct CtrlBlockSettings {
    // The settings take four runs of the control block's state record (see QVOCtrlBlock::DefineFields).
    enum class Run {
        kTimeoutsAndLimits,  // m_QTFHeartBeat ... m_QueueReporting
        kMatchingAndZept,    // m_MethodForMatchRouteID ... m_GenerationCounter
        kCapture,            // m_CaptureMessages ... m_OutputCaptureEnabledAfterQVOStartup (qvo-tdm: with the
                             // capture time texts)
        kDataSyncTimes,      // m_SkillGroupDataSyncTime ... m_NetworkTrunkGroupDataSyncTime (earlier)
    };
    // Adds the run's members to the owner's record, in record order, under their own names. qvo-tdm's record
    // (`tdm`) has no agent-attribute, pre-call delay, XRB time or deployment-type members.
    void DescribeFields(StdObjectBase& owner, Run run, bool tdm = false);

    // Time-outs, heartbeats and limits (seconds unless stated), switches of reporting and tracing.
    int32_t m_QTFHeartBeat = -1;
    int32_t m_CTIHeartBeat = -1;
    int32_t m_ProfileTimeout = 0;
    int32_t m_InitializeKQAgentTimeout = 30;
    int32_t m_ConfigureKQTimeout = 10;
    int32_t m_ConfigurePDTimeout = 10;
    int32_t m_ConfigureRCTimeout = 10;
    int32_t m_WrapupDataTimeout = 0;
    int32_t m_ActivationPDDelayTime = 10;
    int32_t m_PeripheralMonitorTimeout = 1;
    int32_t m_QTFNullTimeout = 10;
    int32_t m_QTFIdleTimeout = 20;
    int32_t m_QTFConfiguredTimeout = 30;
    int32_t m_QTFActiveTimeout = 20;
    int32_t m_QTFIdleRetryDelayTime = 10;
    int32_t m_QTFIdleRetryCount = 2;
    int32_t m_MaxNumTCDBuffered = 5;
    int32_t m_MaxNumAgentLogoutBuffered = 128;
    int32_t m_MaxNumAgentSkillGroupLogoutBuffered = 128;
    int32_t m_MaxNumAgentStateTracesBuffered = 100;
    int32_t m_MaxNumAgentEventDetailsBuffered = 100;
    int32_t m_TCDFlushTimeout = 1;
    int32_t m_AgentLogoutFlushTimeout = 1;
    int32_t m_AgentSGLogoutFlushTimeout = 1;
    int32_t m_AgentStateTraceFlushTimeout = 1;
    int32_t m_AgentEventDetailFlushTimeout = 1;
    int32_t m_PassThruFlushTimeout = 1;
    int32_t m_AnsweredCallFlushTimeout = 1000;
    int32_t m_RTAgentDataFlushTimeout = 1;
    int32_t m_CTIAgentEventFlushTimeout = 500;
    uint32_t m_FailureMask = 0;
    int32_t m_ReportUnknownTargetAssignments = 1;
    int32_t m_ReportUnknownEstablishedCalls = 1;
    int32_t m_ReportUnknownHeldCalls = 1;
    int32_t m_ReportUnknownQueuedCalls = 1;
    int32_t m_ReportUnknownRetrievedCalls = 1;
    int32_t m_ReportPersistentStorageUpdates = 1;
    int32_t m_TranslationRouteTimeout = 15;
    int32_t m_RoutingClientMonitorTimeout = 60;
    int32_t m_PendingPreRoutedCallsMonitorTimeout = 60;
    int32_t m_LegacyPreCallMsgTimeout = 300;
    int32_t m_InitializationFlowControlThreshold = 10;
    int32_t m_PeripheralTmpFileFrequency = 0;
    int32_t m_SkillGroupTmpFileFrequency = 0;
    int32_t m_ServiceTmpFileFrequency = 0;
    int32_t m_RouteTmpFileFrequency = 0;
    int32_t m_TrunkGroupTmpFileFrequency = 0;
    int32_t m_NetworkTrunkGroupTmpFileFrequency = 0;
    int32_t m_AgentSkillGroupTmpFileFrequency = 0;
    int32_t m_AgentTmpFileFrequency = 0;
    int32_t m_RTTmpFileFrequency = 0;
    int32_t m_KQHHDelay = 0;
    int32_t m_HistoricalReportingInterval = 0;
    int32_t m_EnableACDTime = 0;
    int32_t m_DiskQueueThreshold = 0;
    int32_t m_EnableTCDHistFile = 1;
    int32_t m_TolvanePingTimeChecks = 0;
    int32_t m_DebugControlFlags1 = 0;
    int32_t m_DebugControlFlags2 = 0;
    int32_t m_TCDForInternalCalls = 0;
    int32_t m_SimulationResetsCreateHHRecords = 0;
    int32_t m_DeactivateQTFForInvalidHalfHour = 0;
    int32_t m_DisableForcedLogoutReasonCodeOnQTFOutofService = 0;
    int32_t m_XRBMessageClassMetering = 0;
    int32_t m_AgentAvailableStateUpdateDelay = 0;
    int32_t m_DKMEnabled = 0;
    int32_t m_QueueReporting = 0;

    // Route matching, optional counters, ZEPT, pre-call delay, XRB time requests, deployment, and the
    // generation of the call counter (-1 once the registry value was taken).
    int32_t m_MethodForMatchRouteID = 0;
    int32_t m_QVOOptionalCounters = 0;
    int32_t m_EnableZEPT = 0;
    int32_t m_ZEPTBlockID = 0;
    int32_t m_AgentAttributeSGATimeout = 1;
    int32_t m_PreCallDelay = 0;
    int32_t m_GetXRBTimeFromCCFrequency = 300;
    int32_t m_DeploymentType = 0;
    int32_t m_GenerationCounter = -1;

    // Capture of messages and output (the texts are allocated with malloc and owned by the block). The two
    // time texts of the last change of each capture setting are members of qvo-tdm's record only.
    int32_t m_CaptureMessages = 1;
    int32_t m_CaptureOutput = 1;
    int32_t m_CaptureDataFileMaxBytes = 500000000;
    int32_t m_CaptureDataFileTotalMaxBytes = 2000000000;
    int32_t m_CaptureXRBClockTick = 1;
    int32_t m_CaptureCompression = 0;
    char* m_CaptureCompressionCmd = nullptr;
    char* m_CaptureCompressionExt = nullptr;
    char* m_CaptureEnabledDisabledTime = nullptr;
    char* m_OutputCaptureEnabledDisabledTime = nullptr;
    int32_t m_CaptureEnabledAfterQVOStartup = 0;
    int32_t m_OutputCaptureEnabledAfterQVOStartup = 0;

    // The data-sync times (seconds; 0: no data sync of the table).
    int32_t m_SkillGroupDataSyncTime = 0;
    int32_t m_ServiceDataSyncTime = 0;
    int32_t m_RouteDataSyncTime = 0;
    int32_t m_TrunkGroupDataSyncTime = 0;
    int32_t m_PeripheralDataSyncTime = 0;
    int32_t m_ControllerDataSyncTime = 0;
    int32_t m_NetworkTrunkGroupDataSyncTime = 0;
};
