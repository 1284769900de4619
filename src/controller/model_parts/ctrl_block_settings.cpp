/*
 * Describes the controller's settings to the owner's state record, one run per call. The caller's
 * order of calls places the runs, and the order of the lines within a case places the members. The
 * tdm flag leaves out some members and adds others, so the record has two layouts. Values are
 * neither checked nor changed here.
 */
#include "controller/model_parts/ctrl_block_settings.h"

#include "controller/model_parts/part_field.h"

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new run that lacks its case. The order of the cases has no effect on the record. A new setting
// needs its member in the struct and a line here, and the line's position becomes part of the
// record that sender and receiver must share.
void CtrlBlockSettings::DescribeFields(StdObjectBase& owner, Run run, bool tdm) {
    switch (run) {
        case Run::kTimeoutsAndLimits:
            // FT_LONG describes 32-bit members here, whatever the size of the platform's own long.
            // A member changed to another width needs another field type.
            QVO_PART_FIELD(owner, m_QTFHeartBeat, FT_LONG);
            QVO_PART_FIELD(owner, m_CTIHeartBeat, FT_LONG);
            QVO_PART_FIELD(owner, m_ProfileTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_InitializeKQAgentTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_ConfigureKQTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_ConfigurePDTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_ConfigureRCTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_WrapupDataTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_ActivationPDDelayTime, FT_LONG);
            QVO_PART_FIELD(owner, m_PeripheralMonitorTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_QTFNullTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_QTFIdleTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_QTFConfiguredTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_QTFActiveTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_QTFIdleRetryDelayTime, FT_LONG);
            QVO_PART_FIELD(owner, m_QTFIdleRetryCount, FT_LONG);
            QVO_PART_FIELD(owner, m_MaxNumTCDBuffered, FT_LONG);
            QVO_PART_FIELD(owner, m_MaxNumAgentLogoutBuffered, FT_LONG);
            QVO_PART_FIELD(owner, m_MaxNumAgentSkillGroupLogoutBuffered, FT_LONG);
            QVO_PART_FIELD(owner, m_MaxNumAgentStateTracesBuffered, FT_LONG);
            QVO_PART_FIELD(owner, m_MaxNumAgentEventDetailsBuffered, FT_LONG);
            QVO_PART_FIELD(owner, m_TCDFlushTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_AgentLogoutFlushTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_AgentSGLogoutFlushTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_AgentStateTraceFlushTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_AgentEventDetailFlushTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_PassThruFlushTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_AnsweredCallFlushTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_RTAgentDataFlushTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_CTIAgentEventFlushTimeout, FT_LONG);
            // The mask is unsigned, unlike its neighbours, but has the same four bytes, so FT_LONG
            // covers it too.
            QVO_PART_FIELD(owner, m_FailureMask, FT_LONG);
            QVO_PART_FIELD(owner, m_ReportUnknownTargetAssignments, FT_LONG);
            QVO_PART_FIELD(owner, m_ReportUnknownEstablishedCalls, FT_LONG);
            QVO_PART_FIELD(owner, m_ReportUnknownHeldCalls, FT_LONG);
            QVO_PART_FIELD(owner, m_ReportUnknownQueuedCalls, FT_LONG);
            QVO_PART_FIELD(owner, m_ReportUnknownRetrievedCalls, FT_LONG);
            QVO_PART_FIELD(owner, m_ReportPersistentStorageUpdates, FT_LONG);
            QVO_PART_FIELD(owner, m_TranslationRouteTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_RoutingClientMonitorTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_PendingPreRoutedCallsMonitorTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_LegacyPreCallMsgTimeout, FT_LONG);
            QVO_PART_FIELD(owner, m_InitializationFlowControlThreshold, FT_LONG);
            QVO_PART_FIELD(owner, m_PeripheralTmpFileFrequency, FT_LONG);
            QVO_PART_FIELD(owner, m_SkillGroupTmpFileFrequency, FT_LONG);
            QVO_PART_FIELD(owner, m_ServiceTmpFileFrequency, FT_LONG);
            QVO_PART_FIELD(owner, m_RouteTmpFileFrequency, FT_LONG);
            QVO_PART_FIELD(owner, m_TrunkGroupTmpFileFrequency, FT_LONG);
            QVO_PART_FIELD(owner, m_NetworkTrunkGroupTmpFileFrequency, FT_LONG);
            QVO_PART_FIELD(owner, m_AgentSkillGroupTmpFileFrequency, FT_LONG);
            QVO_PART_FIELD(owner, m_AgentTmpFileFrequency, FT_LONG);
            QVO_PART_FIELD(owner, m_RTTmpFileFrequency, FT_LONG);
            QVO_PART_FIELD(owner, m_KQHHDelay, FT_LONG);
            QVO_PART_FIELD(owner, m_HistoricalReportingInterval, FT_LONG);
            QVO_PART_FIELD(owner, m_EnableACDTime, FT_LONG);
            QVO_PART_FIELD(owner, m_DiskQueueThreshold, FT_LONG);
            QVO_PART_FIELD(owner, m_EnableTCDHistFile, FT_LONG);
            QVO_PART_FIELD(owner, m_TolvanePingTimeChecks, FT_LONG);
            QVO_PART_FIELD(owner, m_DebugControlFlags1, FT_LONG);
            QVO_PART_FIELD(owner, m_DebugControlFlags2, FT_LONG);
            QVO_PART_FIELD(owner, m_TCDForInternalCalls, FT_LONG);
            QVO_PART_FIELD(owner, m_SimulationResetsCreateHHRecords, FT_LONG);
            QVO_PART_FIELD(owner, m_DeactivateQTFForInvalidHalfHour, FT_LONG);
            QVO_PART_FIELD(owner, m_DisableForcedLogoutReasonCodeOnQTFOutofService, FT_LONG);
            // This is the setting that switches metering on for the classes in kMeteredClasses.
            // The value travels here, while the list of enabled classes is described by
            // MessageMetering itself.
            QVO_PART_FIELD(owner, m_XRBMessageClassMetering, FT_LONG);
            QVO_PART_FIELD(owner, m_AgentAvailableStateUpdateDelay, FT_LONG);
            // The FT_BOOL members are 32-bit integers in the struct, not C++ bool or single bytes.
            // The one-byte flags of CentralFlags use FT_BYTE instead.
            QVO_PART_FIELD(owner, m_DKMEnabled, FT_BOOL);
            QVO_PART_FIELD(owner, m_QueueReporting, FT_BOOL);
            return;
        case Run::kMatchingAndZept:
            QVO_PART_FIELD(owner, m_MethodForMatchRouteID, FT_BOOL);
            QVO_PART_FIELD(owner, m_QVOOptionalCounters, FT_BOOL);
            QVO_PART_FIELD(owner, m_EnableZEPT, FT_BOOL);
            QVO_PART_FIELD(owner, m_ZEPTBlockID, FT_LONG);
            // These four members stand in the middle of the run, so m_GenerationCounter is the
            // ninth member without tdm and the fifth with it. A record written with one value of
            // tdm therefore does not match a reader that uses the other.
            if (!tdm) {
                QVO_PART_FIELD(owner, m_AgentAttributeSGATimeout, FT_LONG);
                QVO_PART_FIELD(owner, m_PreCallDelay, FT_LONG);
                QVO_PART_FIELD(owner, m_GetXRBTimeFromCCFrequency, FT_LONG);
                QVO_PART_FIELD(owner, m_DeploymentType, FT_LONG);
            }
            // Described for both layouts, so it has to stay outside the condition above.
            QVO_PART_FIELD(owner, m_GenerationCounter, FT_LONG);
            return;
        case Run::kCapture:
            QVO_PART_FIELD(owner, m_CaptureMessages, FT_BOOL);
            QVO_PART_FIELD(owner, m_CaptureOutput, FT_BOOL);
            // Both byte limits are signed 32-bit values, so neither can go above 2,147,483,647.
            // The default total of 2,000,000,000 is close to that and equals four times the
            // default file limit of 500,000,000.
            QVO_PART_FIELD(owner, m_CaptureDataFileMaxBytes, FT_LONG);
            QVO_PART_FIELD(owner, m_CaptureDataFileTotalMaxBytes, FT_LONG);
            QVO_PART_FIELD(owner, m_CaptureXRBClockTick, FT_BOOL);
            QVO_PART_FIELD(owner, m_CaptureCompression, FT_BOOL);
            // The capture texts are char pointers that start as null, so a reader of these members
            // must expect null as well as text.
            QVO_PART_FIELD(owner, m_CaptureCompressionCmd, FT_C_STRING);
            QVO_PART_FIELD(owner, m_CaptureCompressionExt, FT_C_STRING);
            // Each time text goes directly before the start-up switch of the same capture setting,
            // not at the end of the run. The run has twelve members with tdm and ten without,
            // where the two texts stay out of the record.
            if (tdm) QVO_PART_FIELD(owner, m_CaptureEnabledDisabledTime, FT_C_STRING);
            QVO_PART_FIELD(owner, m_CaptureEnabledAfterQVOStartup, FT_BOOL);
            if (tdm) QVO_PART_FIELD(owner, m_OutputCaptureEnabledDisabledTime, FT_C_STRING);
            QVO_PART_FIELD(owner, m_OutputCaptureEnabledAfterQVOStartup, FT_BOOL);
            return;
        case Run::kDataSyncTimes:
            // These seven members are the same in both layouts, so tdm plays no part in this run.
            // A value of 0 is a setting of its own, no data sync for that table, and is described
            // like the others.
            QVO_PART_FIELD(owner, m_SkillGroupDataSyncTime, FT_LONG);
            QVO_PART_FIELD(owner, m_ServiceDataSyncTime, FT_LONG);
            QVO_PART_FIELD(owner, m_RouteDataSyncTime, FT_LONG);
            QVO_PART_FIELD(owner, m_TrunkGroupDataSyncTime, FT_LONG);
            QVO_PART_FIELD(owner, m_PeripheralDataSyncTime, FT_LONG);
            QVO_PART_FIELD(owner, m_ControllerDataSyncTime, FT_LONG);
            QVO_PART_FIELD(owner, m_NetworkTrunkGroupDataSyncTime, FT_LONG);
            return;
    }
}
