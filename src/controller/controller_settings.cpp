/*
 * Maps registry values to control-block setters through one constant table, which is walked in two
 * ways. At start-up each key is opened, and the table's rows for it are looked up and passed to
 * their setters; a later change arrives by name and goes to the first row that matches. The
 * generation counter is the exception at start-up: it bypasses its row, because the setter's
 * result has to be written back. The table holds no values itself; they live in the control block
 * or, for two rows, in LNQ.
 */
#include "controller/controller_settings.h"

#include <cstring>

#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/registry/registry_key.h"

namespace {

constexpr const char* kQVO = "QVO";
constexpr const char* kWZU = "QVO\\WZUData";
// One constant names both the table row and the special case in the start-up loop. If the two
// differed, the counter would go through its plain row and the next generation would not be
// written back.
constexpr const char* kGenerationCounter = "GenerationCounter";

// Builds a numeric row around a lambda without captures, which is what lets it convert to the
// plain function pointer in ControllerSetting. Rows that call LNQ leave b unused, hence the cast
// to void. The text pointer stays null, so isText must be tested before either pointer is called.
#define NUMBER(key, name, body)              \
    ControllerSetting {                      \
        key, name, false,                    \
            [](QVOCtrlBlock& b, int32_t v) { \
                (void)b;                     \
                body;                        \
            },                               \
            nullptr                          \
    }
#define PLAIN(key, name, setter) NUMBER(key, name, b.setter(v))
#define TEXT(key, name, setter)                                                       \
    ControllerSetting {                                                               \
        key, name, true, nullptr, [](QVOCtrlBlock& b, const char* t) { b.setter(t); } \
    }

// Row order is the order of application at start-up. Where two rows share a setter, the later row
// calls it last: with both CaptureCompressionCommand and CaptureZipFormat present, the setter sees
// the CaptureZipFormat text last. Some rows feed two members from one value, as
// MaxNumAgentStateTracesBuffered does. The sync-time rows pass their timer kind, 17 to 23, along
// with the value.
const std::vector<ControllerSetting> kSettings = {
    PLAIN(kQVO, "ActivationPDDelayTime", SetActivationPDDelayTime),
    PLAIN(kQVO, "CallWrapupDataTimeout", SetWrapupDataTimeout),
    PLAIN(kQVO, "ConfigurePDTimeout", SetConfigurePDTimeout),
    PLAIN(kQVO, "ConfigureKQTimeout", SetConfigureKQTimeout),
    PLAIN(kQVO, "ConfigureRCTimeout", SetConfigureRCTimeout),
    NUMBER(kQVO, "DebugControlFlags1", b.SetDebugControlFlag(v, 1)),
    NUMBER(kQVO, "DebugControlFlags2", b.SetDebugControlFlag(v, 2)),
    PLAIN(kQVO, "RoutingClientMonitorTimeout", SetRoutingClientMonitorTimeout),
    PLAIN(kQVO, "PendingPreRoutedCallsMonitorTimeout", SetPendingPreRoutedCallsMonitorTimeout),
    NUMBER(kQVO, "FailureMask", b.SetFailureMask(static_cast<uint32_t>(v))),
    NUMBER(kQVO, kGenerationCounter, (void)b.SetGenerationCounter(v)),
    PLAIN(kQVO, "InitializeKQAgentTimeout", SetInitializeKQAgentTimeout),
    PLAIN(kQVO, "PeripheralMonitorTimeout", SetPeripheralMonitorTimeout),
    PLAIN(kQVO, "QTFActiveTimeout", SetQTFActiveTimeout),
    PLAIN(kQVO, "QTFConfiguredTimeout", SetQTFConfiguredTimeout),
    PLAIN(kQVO, "QTFIdleRetryCount", SetQTFIdleRetryCount),
    PLAIN(kQVO, "QTFIdleRetryDelayTime", SetQTFIdleRetryDelayTime),
    PLAIN(kQVO, "QTFIdleTimeout", SetQTFIdleTimeout),
    PLAIN(kQVO, "QTFNullTimeout", SetQTFNullTimeout),
    PLAIN(kQVO, "ReportUnknownTargetAssignments", SetReportUnknownTargetAssignments),
    PLAIN(kQVO, "ReportUnknownEstablishedCalls", SetReportUnknownEstablishedCalls),
    PLAIN(kQVO, "ReportUnknownHeldCalls", SetReportUnknownHeldCalls),
    PLAIN(kQVO, "ReportUnknownQueuedCalls", SetReportUnknownQueuedCalls),
    PLAIN(kQVO, "ReportUnknownRetrievedCalls", SetReportUnknownRetrievedCalls),
    PLAIN(kQVO, "ReportPersistentStorageUpdates", SetReportPersistentStorageUpdates),
    PLAIN(kQVO, "TranslationRouteTimeout", SetTranslationRouteTimeout),
    PLAIN(kQVO, "TolvanePingTimeChecks", SetTolvanePingTimeChecks),
    PLAIN(kQVO, "DeactivateQTFForInvalidHalfHour", SetDeactivateQTFForInvalidHalfHour),
    PLAIN(kQVO, "LegacyPreCallMonitorTimeout", SetLegacyPreCallMsgTimeout),
    PLAIN(kQVO, "InitializationFlowControlThreshold", SetInitializationFlowControlThreshold),
    PLAIN(kQVO, "DisableForcedLogoutReasonCodeOnQTFOutofService",
          SetDisableForcedLogoutReasonCodeOnQTFOutofService),
    PLAIN(kQVO, "XRBMessageClassMetering", SetXRBMessageClassMetering),
    PLAIN(kQVO, "MethodForMatchRouteID", SetMethodForMatchRouteID),
    PLAIN(kQVO, "QVOOptionalPerfmonCounters", SetQVOOptionalCounters),
    PLAIN(kQVO, "CaptureDataFileMaxBytes", SetCaptureDataFileMaxBytes),
    PLAIN(kQVO, "CaptureDataFileTotalMaxBytes", SetCaptureDataFileTotalMaxBytes),
    PLAIN(kQVO, "CaptureMessages", SetCaptureMessages),
    PLAIN(kQVO, "CaptureOutput", SetCaptureOutput),
    PLAIN(kQVO, "CaptureXRBClockTick", SetCaptureXRBClockTick),
    PLAIN(kQVO, "CaptureCompression", SetCaptureCompression),
    PLAIN(kQVO, "CaptureZipCompressionEnabled", SetCaptureCompression),
    TEXT(kQVO, "CaptureCompressionCommand", SetCaptureCompressionCmd),
    TEXT(kQVO, "CaptureZipFormat", SetCaptureCompressionCmd),
    TEXT(kQVO, "CaptureZipExtension", SetCaptureCompressionExt),
    PLAIN(kQVO, "EnableZEPT", SetEnableZEPT),
    PLAIN(kQVO, "ZEPTBlockID", SetZEPTBlockID),
    PLAIN(kQVO, "GetXRBTimeFromCCFrequency", SetGetXRBTimeFromCCFrequency),
    NUMBER(kQVO, "ConfigErrorsSuppressionMinutes", LNQ::SetInterval(static_cast<uint32_t>(v))),
    NUMBER(kQVO, "ErrorsSuppressDuplicates", LNQ::SetEnabled(v != 0 ? 1 : 0)),
    PLAIN(kWZU, "MaxNumTCDBuffered", SetMaxNumTCDBuffered),
    PLAIN(kWZU, "MaxNumAgentLogoutBuffered", SetMaxNumAgentLogoutBuffered),
    PLAIN(kWZU, "MaxNumAgentSkillGroupLogoutBuffered", SetMaxNumAgentSkillGroupLogoutBuffered),
    NUMBER(kWZU, "MaxNumAgentStateTracesBuffered",
           (b.SetMaxNumAgentStateTracesBuffered(v), b.SetMaxNumAgentEventDetailsBuffered(v))),
    PLAIN(kWZU, "TCDFlushTimeout", SetTCDFlushTimeout),
    PLAIN(kWZU, "AgentLogoutFlushTimeout", SetAgentLogoutFlushTimeout),
    PLAIN(kWZU, "AgentSGLogoutFlushTimeout", SetAgentSGLogoutFlushTimeout),
    PLAIN(kWZU, "PassThruFlushTimeout", SetPassThruFlushTimeout),
    NUMBER(kWZU, "AgentStateTraceFlushTimeout",
           (b.SetAgentStateTraceFlushTimeout(v), b.SetAgentEventDetailFlushTimeout(v))),
    PLAIN(kWZU, "TCDForInternalCalls", SetTCDForInternalCalls),
    NUMBER(kWZU, "SkillGroupDataSyncTime", b.SetDataSyncTime(17, v)),
    NUMBER(kWZU, "ServiceDataSyncTime", b.SetDataSyncTime(18, v)),
    NUMBER(kWZU, "RouteDataSyncTime", b.SetDataSyncTime(19, v)),
    NUMBER(kWZU, "TrunkGroupDataSyncTime", b.SetDataSyncTime(20, v)),
    NUMBER(kWZU, "PeripheralDataSyncTime", b.SetDataSyncTime(21, v)),
    NUMBER(kWZU, "ControllerDataSyncTime", b.SetDataSyncTime(22, v)),
    NUMBER(kWZU, "NetworkTrunkGroupDataSyncTime", b.SetDataSyncTime(23, v)),
    PLAIN(kWZU, "RTAgentDataFlushTimeout", SetRTAgentDataFlushTimeout),
    PLAIN(kWZU, "SimulationResetsCreateHHRecords", SetSimulationResetsCreateHHRecords),
    PLAIN(kWZU, "PeripheralTmpFileFrequency", SetPeripheralTmpFileFrequency),
    PLAIN(kWZU, "SkillGroupTmpFileFrequency", SetSkillGroupTmpFileFrequency),
    PLAIN(kWZU, "ServiceTmpFileFrequency", SetServiceTmpFileFrequency),
    PLAIN(kWZU, "RouteTmpFileFrequency", SetRouteTmpFileFrequency),
    PLAIN(kWZU, "TrunkGroupTmpFileFrequency", SetTrunkGroupTmpFileFrequency),
    PLAIN(kWZU, "NetworkTrunkGroupTmpFileFrequency", SetNetworkTrunkGroupTmpFileFrequency),
    PLAIN(kWZU, "AgentSkillGroupTmpFileFrequency", SetAgentSkillGroupTmpFileFrequency),
    PLAIN(kWZU, "AgentTmpFileFrequency", SetAgentTmpFileFrequency),
    PLAIN(kWZU, "RTTmpFileFrequency", SetRTTmpFileFrequency),
    PLAIN(kWZU, "EnableTCDHistFile", SetEnableTCDHistFile),
    PLAIN(kWZU, "DiskQueueThreshold", SetDiskQueueThreshold),
    PLAIN(kWZU, "CTIAgentEventFlushTimeoutInMilliSeconds", SetCTIAgentEventFlushTimeout),
    PLAIN(kWZU, "AgentAvailableStateUpdateDelayInMilliSeconds", SetAgentAvailableStateUpdateDelay),
    PLAIN(kWZU, "KQHHDelay", SetKQHHDelay),
    PLAIN(kWZU, "AgentAttributeSGATimeout", SetAgentAttributeSGATimeout),
};

#undef NUMBER
#undef PLAIN
#undef TEXT

}  // namespace

const std::vector<ControllerSetting>& ControllerSettings() {
    return kSettings;
}

// The base may hold a backslash of its own: HZX\kq1 adds two key levels. The result ends without a
// backslash, so a caller adds one before the sub-key.
std::string ControllerSettingsRoot(const std::string& regBase) {
    return "SOFTWARE\\Velmora Systems, Inc.\\" + regBase + "\\KQ\\CurrentVersion";
}

// The row's isText decides whether number or text is used; the other is ignored and may be null or
// 0. GenerationCounter goes through its plain row here, so the next generation is dropped and not
// written to the registry.
bool ApplyControllerSetting(QVOCtrlBlock& block, const char* subKey, const char* valueName, int32_t number,
                            const char* text) {
    for (const ControllerSetting& setting : kSettings) {
        // Both parts must match, and strcmp makes case count. KQHHDelay given with the key QVO
        // runs through the whole table and ends in false, because its row belongs to the other
        // key.
        if (std::strcmp(setting.subKey, subKey) != 0 || std::strcmp(setting.valueName, valueName) != 0)
            continue;
        if (setting.isText) {
            setting.applyText(block, text);
        } else {
            setting.applyNumber(block, number);
        }
        return true;
    }
    return false;
}

int ApplyControllerSettingsFromRegistry(QVOCtrlBlock& block, const std::string& regBase, RegHandle root) {
    const std::string settingsRoot = ControllerSettingsRoot(regBase);
    int applied = 0;
    for (const char* subKey : {kQVO, kWZU}) {
        std::string path = settingsRoot + "\\" + subKey;
        RegistryKey key;
        // Write access is needed only for the generation counter. A key that grants reading alone
        // still has its settings applied, and one that cannot be opened keeps its defaults without
        // stopping the other key.
        if (!key.Open(path.c_str(), platform::kKeyRead | platform::kKeyWrite, root) &&
            !key.Open(path.c_str(), platform::kKeyRead, root)) {
            continue;
        }
        for (const ControllerSetting& setting : kSettings) {
            if (std::strcmp(setting.subKey, subKey) != 0) continue;
            if (setting.isText) {
                std::string text;
                // A failed read skips the row before the count, so the setter is not called and
                // the default stays.
                if (!RegReadString(key.GetHandle(), setting.valueName, &text)) continue;
                setting.applyText(block, text.c_str());
            } else {
                uint32_t value = 0;
                if (!RegReadDWORD(key.GetHandle(), setting.valueName, &value)) continue;
                if (std::strcmp(setting.valueName, kGenerationCounter) == 0) {
                    // The setter takes the stored generation and returns the next one, wrapping at
                    // 8: a stored 7 is taken as 7 and 0 is written back. A negative result means a
                    // generation was taken earlier, and the stored value is then left alone.
                    int32_t next = block.SetGenerationCounter(static_cast<int32_t>(value));
                    // Not written, the next start would count calls in this generation again.
                    if (next >= 0 && !key.SetDWORD(kGenerationCounter, static_cast<uint32_t>(next)))
                        LNQTraceMessage("Unable to write the next %s %d to %s.", kGenerationCounter, next,
                                        path.c_str());
                } else {
                    // The DWORD is taken as signed, so 0xFFFFFFFF reaches the setter as -1.
                    // Setters that treat zero and negative values specially depend on this.
                    setting.applyNumber(block, static_cast<int32_t>(value));
                }
            }
            // Counts values handed over, not values kept: a number that its setter limits counts
            // too, as does a generation counter whose successor could not be written.
            ++applied;
        }
    }
    return applied;
}
