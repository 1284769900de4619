// The controller's own registry values (keys QVO, QVO\WZUData and QEX) and their rules.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controller/controller_settings.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/lnq/lnq.h"
#include "foundation/registry/registry_key.h"
#include "kqwide/registry/disk_writer_restart.h"
#include "kqwide/registry/historical_recovery.h"
#include "kqwide/registry/qex_disable_switch.h"
#include "kqwide/registry/qvo_registry.h"
#include "kqwide/registry/registry_values.h"

QVO_SEAM_DEFINE(QexDisableSwitch)
QVO_SEAM_DEFINE(DiskWriterRestart)

namespace registry_values {

namespace {

constexpr const char* kQVO = "QVO";
constexpr const char* kWZU = "QVO\\WZUData";
constexpr const char* kQEX = "QEX";
constexpr const char* kDateTime = "DateTimeForHistoricalDataRecovery";

// Each limit is also the replacement for 0, so a 0 in the registry means the largest size, not an
// empty file.
constexpr uint32_t kCaptureFileMax = 500000000u;
constexpr uint32_t kCaptureTotalMax = 2000000000u;
// Takes the place of a size below 4096 bytes; 262144 is 256 * 1024.
constexpr int32_t kDefaultDiskIOBufferSize = 262144;
// These two numbers are the modes MethodForMatchingCalls accepts; a different one is replaced by
// kMatchByNumbers.
constexpr int32_t kMatchByNumbers = 0x1111;
constexpr int32_t kMatchByCallMatrix = 0x2222;

// What a rule leaves to the callback: store the value through the controller settings table, raise the
// change event.
enum Action : int { kNothing = 0, kStore = 1, kEvent = 2, kStoreAndEvent = 3 };

// Built on the stack by OnNumber for one callback, so a rule must not keep a reference to it. The
// key and name come from the table row, not from the callback's arguments.
struct Context {
    QVORegistry& registry;
    QVOCtrlBlock& block;
    GlobalInformation& info;
    const char* key;
    const char* name;
    // Writes the replacement back (its nested callback applies it first) and applies it here too.
    void WriteBack(uint32_t* value, uint32_t replacement) {
        // The replacement must itself pass the rule that writes it, or the nested callback would
        // write again without end. For KQHHDelay, 1500 writes 1200, the nested run accepts 1200,
        // and the outer run then goes on with 1200 as well.
        registry.WriteBack(key, name, replacement);
        *value = replacement;
    }
};

using Rule = int (*)(Context& context, uint32_t* value);

// One row of kValues, whose position is the context word of its callback. A row has a rule or a
// label, not both: OnNumber looks at the label first and would pass over the rule. Text rows go to
// OnText, which reads neither.
struct ControllerValue {
    const char* key;
    const char* name;
    bool text;
    Rule rule;          // null: stored unchanged, with the event
    const char* label;  // temporary-file frequencies: the table named in the warning
};

// Reads the registry's unsigned number as signed, so 0xFFFFFFFF becomes -1 and is caught by the
// tests for zero or less.
int32_t Signed(uint32_t value) {
    return static_cast<int32_t>(value);
}

// The low argument is the substitute for zero or less, not a lower bound: with 30 and 100, 0 gives
// 30, 250 gives 100 and 5 stays 5. Only the applied value changes; the registry keeps what was
// entered.
int ClampBuffer(uint32_t* value, int32_t low, int32_t high) {
    if (Signed(*value) <= 0) {
        *value = static_cast<uint32_t>(low);
    } else if (Signed(*value) > high) {
        *value = static_cast<uint32_t>(high);
    }
    return kStoreAndEvent;
}

int MaxTCD(Context&, uint32_t* v) {
    return ClampBuffer(v, 1, 5);
}
// Substitute and upper limit are the same here: 0 and 500 both give 128, while 50 is kept.
int MaxLogout(Context&, uint32_t* v) {
    return ClampBuffer(v, 128, 128);
}
int MaxTraces(Context&, uint32_t* v) {
    return ClampBuffer(v, 100, 100);
}
int TraceFlush(Context&, uint32_t* v) {
    return ClampBuffer(v, 30, 100);
}

// The control block takes the counter itself and returns the number to store for the next start,
// so the settings table is left out and only the event is asked for.
int GenerationCounter(Context& c, uint32_t* v) {
    const int32_t next = c.block.SetGenerationCounter(Signed(*v));
    // A negative result means there is no next number to store, so the registry is not touched.
    if (next < 0) return kEvent;
    c.registry.WriteBack(c.key, c.name, static_cast<uint32_t>(next));
    // The synchronisation writes in the background; a generation that cannot be stored would be counted
    // again by the next start, so the write is made here once more and its failure traced.
    const std::string path = c.registry.GetSubKeyName() + "\\" + c.key;
    // This key is opened directly under the registry's own root and sub key, past QVORegistry, so
    // that the result of the write is known at once. Both calls report failure as 0, and SetDWORD
    // is tried only after Open has succeeded.
    RegistryKey key;
    if (key.Open(path.c_str(), platform::kKeyRead | platform::kKeyWrite, c.registry.GetRootKey()) == 0 ||
        key.SetDWORD(c.name, static_cast<uint32_t>(next)) == 0)
        LNQTraceMessage("Unable to write the next %s %d to %s.", c.name, next, path.c_str());
    // The value was not replaced, so the event carries the generation that was read, not the next
    // one.
    return kEvent;
}

// Time-outs that start a timer: 0 or less would run the timer at every clock tick (a configuration
// request per tick) or not at all (the periodic monitors), so such a value keeps the default in force.
int TimerSeconds(Context& c, uint32_t* v) {
    // A value name that gets the TimerSeconds rule needs an entry here too; without one, its zero
    // or negative value would be stored as it is.
    struct Default {
        const char* name;
        int32_t seconds;
    };
    static constexpr Default kDefaults[] = {{"ConfigurePDTimeout", 10},
                                            {"ConfigureKQTimeout", 10},
                                            {"InitializeKQAgentTimeout", 30},
                                            {"PeripheralMonitorTimeout", 1}};
    // Positive values pass unchanged. Otherwise the loop picks the default by name:
    // PeripheralMonitorTimeout 0 becomes 1, and ConfigurePDTimeout 0xFFFFFFFF, read as -1, becomes
    // 10. The default is applied but not written back to the registry.
    if (Signed(*v) > 0) return kStoreAndEvent;
    for (const Default& d : kDefaults) {
        if (std::strcmp(d.name, c.name) != 0) continue;
        LNQTraceMessage("%s of %d seconds runs no timer: %d seconds are used.", c.name, Signed(*v),
                        d.seconds);
        *v = static_cast<uint32_t>(d.seconds);
    }
    return kStoreAndEvent;
}

// Stores the value and raises the event here because the event carries TRUE or FALSE instead of a
// number. Returning kNothing keeps OnNumber from storing again and raising a second, numeric
// event.
int ErrorsSuppressDuplicates(Context& c, uint32_t* v) {
    ApplyControllerSetting(c.block, c.key, c.name, Signed(*v), nullptr);
    RaiseTextEvent(QVORegistry::kEventValueApplied, *v != 0 ? "TRUE" : "FALSE", c.name);
    return kNothing;
}

// The event is raised in both cases and carries the incoming number, even when the block keeps its
// earlier one. A 0 is stored in either state, so metering can be switched off and then on with
// another value.
int Metering(Context& c, uint32_t* v) {
    // A nonzero value while metering is on keeps the value stored first.
    if (*v != 0 && c.block.GetXRBMessageClassMetering() != 0) return kEvent;
    return kStoreAndEvent;
}

int DiskIOBufferSize(Context& c, uint32_t* v) {
    // The nested callback has already set 262144 in the global object when this returns, so the
    // comparison below finds them equal and ends here. The writer is thus restarted once and the
    // event raised once.
    if (*v < 4096u) c.WriteBack(v, kDefaultDiskIOBufferSize);
    GlobalObject* global = c.info.PeekGlobalObject();
    // Without a global object there is nowhere to keep the size, and an unchanged size must not
    // cost a restart of the writer; both end without an event.
    if (global == nullptr || global->GetDiskIOBufferSize() == Signed(*v)) return kNothing;
    // The size must be in place before the restart, since the restarted writer is to take it up.
    global->SetDiskIOBufferSize(Signed(*v));
    GetDiskWriterRestart().RestartIfRunning();
    return kEvent;
}

// The mode is kept in the global object, not in the settings table, so no path asks for kStore. A
// mode that is already in force raises no event.
int MethodForMatchingCalls(Context& c, uint32_t* v) {
    GlobalObject* global = c.info.PeekGlobalObject();
    if (global == nullptr) return kNothing;
    if (*v == 0) {
        LNQTraceMessage(
            "QVORegistry::QVOMethodForMatchingCallsCallBack - Invalid value %d specified.               "
            "Please check with Velmora HZX RNV for the valid values.",
            Signed(*v));
        // Replaced before the comparison below: the nested callback has set 0x1111 by then, so the
        // outer run finds the mode in force and stops without a second event.
        c.WriteBack(v, kMatchByNumbers);
    }
    if (Signed(*v) == global->GetMethodForMatchingCalls()) return kNothing;
    // Other unknown numbers, such as 5, are caught after the comparison. The outer run therefore
    // goes on to the setter and raises the event, even if the mode was 0x1111 all along.
    if (Signed(*v) != kMatchByNumbers && Signed(*v) != kMatchByCallMatrix) {
        LNQTraceMessage(
            "QVORegistry::QVOMethodForMatchingCallsCallBack - Invalid value %d specified.\n               "
            "Please check with Velmora HZX RNV for the valid values.",
            Signed(*v));
        c.WriteBack(v, kMatchByNumbers);
    }
    global->SetMethodForMatchingCalls(Signed(*v));
    return kEvent;
}

// The trace shows only 0 or 1, but the number is stored as read: 7 is traced as 1 and stored as 7.
// No event is raised.
int MethodForMatchRouteID(Context&, uint32_t* v) {
    LNQTraceMessage("Registry  MethodForMatchRouteID set to  %d ", *v != 0 ? 1 : 0);
    return kStore;
}

// For values that go to the settings table but are not announced by the change event.
int StoreWithoutEvent(Context&, uint32_t*) {
    return kStore;
}

int CaptureFileMax(Context& c, uint32_t* v) {
    // The comparison is unsigned, so 0xFFFFFFFF counts as too large rather than negative. Both 0
    // and 600000000 become 500000000, and 500000000 itself is accepted.
    if (*v == 0 || *v > kCaptureFileMax) {
        LNQTraceMessage("WARNING - CaptureDataFileMaxBytes was 0 and now its set to default value ");
        c.WriteBack(v, kCaptureFileMax);
    }
    return kStoreAndEvent;
}

int CaptureTotalMax(Context& c, uint32_t* v) {
    // The limit is itself accepted and lies below 2147483647, so the size stays positive when
    // OnNumber hands it on as a signed number.
    if (*v == 0 || *v > kCaptureTotalMax) {
        LNQTraceMessage("WARNING - CaptureDataFileTotalMaxBytes needs to be smaller than 2000000000");
        c.WriteBack(v, kCaptureTotalMax);
    }
    return kStoreAndEvent;
}

// "H:M:S" of the controller's local time, without leading zeros.
std::string LocalTimeText(GlobalInformation& info) {
    GlobalObject* global = info.PeekGlobalObject();
    // The local time counts units of 100 nanoseconds, so dividing by 10000000 gives seconds.
    // Without a global object the text is "0:0:0".
    const uint64_t seconds = global != nullptr ? global->GetLocalTime() / 10000000ull : 0;
    // Drops the whole days and keeps the second of the day: 3725 is printed as "1:2:5".
    const uint64_t ofDay = seconds % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%u:%u:%u", static_cast<unsigned>(ofDay / 3600),
                  static_cast<unsigned>(ofDay / 60 % 60), static_cast<unsigned>(ofDay % 60));
    return text;
}

// Shared by message and output capture; the flag picks which set of fields is used. The time is
// recorded on each callback, before the value is looked at, so a repeated or odd value also moves
// it.
int Capture(Context& c, uint32_t* v, bool output) {
    const std::string time = LocalTimeText(c.info);
    if (output) {
        c.info.SetOutputCaptureEnabledText(time);
        c.block.SetOutputCaptureEnabledDisabledTime(time.c_str());
    } else {
        c.info.SetCaptureEnabledText(time);
        c.block.SetCaptureEnabledDisabledTime(time.c_str());
    }
    const int32_t current = output ? c.block.GetCaptureOutput() : c.block.GetCaptureMessages();
    // Going from off to 1 is not stored: the block keeps 0 and only notes the request, because
    // capture begins with the next QVO start. Storing the 1 here would make the block report
    // capture as on in the meantime.
    if (current == 0 && *v == 1) {
        if (output) {
            c.block.SetOutputCaptureEnabledAfterQVOStartup(1);
            LNQTraceMessage("Output Capture was enabled at %s But waiting for QVO restart to take effect",
                            time.c_str());
        } else {
            c.block.SetCaptureEnabledAfterQVOStartup(1);
            LNQTraceMessage("Capture was enabled at %s  But waiting for QVO restart to take effect",
                            time.c_str());
        }
        return kEvent;
    }
    // Only 0 and 1 are traced; another number is stored and announced without a trace.
    if (*v == 0) {
        LNQTraceMessage(output ? "Output Capture was disabled at %s" : "Capture was disabled at %s",
                        time.c_str());
    } else if (*v == 1) {
        LNQTraceMessage(output ? "Output Capture was enabled at %s" : "Capture was enabled at %s",
                        time.c_str());
    }
    return kStoreAndEvent;
}
int CaptureMessages(Context& c, uint32_t* v) {
    return Capture(c, v, false);
}
int CaptureOutput(Context& c, uint32_t* v) {
    return Capture(c, v, true);
}

// The block's setter traces the value and restarts a pending XRB-time timer, once.
int GetXRBTimeFrequency(Context& c, uint32_t* v) {
    c.block.SetGetXRBTimeFromCCFrequency(Signed(*v));
    return kEvent;
}

// The switch keeps the state itself, so the value goes neither to the settings table nor into an
// event.
int QexDisable(Context&, uint32_t* v) {
    GetQexDisableSwitch().SetDisabled(*v);
    return kNothing;
}

// OnNumber calls this with 10 for the rows that have a label, and RTTmpFileFrequency with 20. The
// minimum itself is accepted: with 10, an entry of 5 is written back as 10 and 10 stays.
int TmpFileFrequency(Context& c, uint32_t* v, const char* label, uint32_t least) {
    if (*v < least) {
        LNQTraceMessage("WARNING - Setting the %s backup frequency smaller than %u is NOT allowed.", label,
                        least);
        c.WriteBack(v, least);
    }
    return kStoreAndEvent;
}

int RTTmpFileFrequency(Context& c, uint32_t* v) {
    return TmpFileFrequency(c, v, "Agent Data", 20);
}

int DiskQueueThreshold(Context& c, uint32_t* v) {
    // Zero asks for the default of 60 and is replaced without a warning. It must be tested first,
    // as the branch below would turn it into 10; 1 to 9 do become 10 there.
    if (*v == 0) {
        c.WriteBack(v, 60);
    } else if (*v < 10) {
        LNQTraceMessage("WARNING - Setting the %s backup frequency smaller than 10 is NOT allowed.",
                        "Agent Data");
        c.WriteBack(v, 10);
    }
    return kStoreAndEvent;
}

// Only warns: 800 and 0 are both traced and then stored unchanged, and nothing is written back.
int CTIAgentEventFlush(Context&, uint32_t* v) {
    if (*v > 500) {
        LNQTraceMessage(
            "Setting \"CTIAgentEventFlushTimeoutInMilliSeconds\" to %d is not recommended. Max. recommended "
            "value is 500 ms.",
            Signed(*v));
    } else if (*v == 0) {
        LNQTraceMessage(
            "!Setting CTIAgentEventFlushTimeoutInMilliSeconds to 0 disables agent-event buffering.");
        LNQTraceMessage(
            "! This may have an adverse effect on the network bandwith between CTI Server and QVO.");
    }
    return kStoreAndEvent;
}

int AvailableStateDelay(Context& c, uint32_t* v) {
    // Zero is let through unchanged; only 1 to 999 are raised to 1000.
    if (*v >= 1 && *v <= 999) {
        c.WriteBack(v, 1000);
        LNQTraceMessage(
            "QVO\\WZUData\\AgentAvailableStateUpdateDelayInMilliSeconds cannot be set less than 1000ms. "
            "Restoring it to 1000ms.");
    }
    return kStoreAndEvent;
}

int KQHHDelay(Context& c, uint32_t* v) {
    // A delay of exactly 1200 is accepted, and a longer one is cut to 1200 rather than switched
    // off.
    if (*v > 1200) {
        LNQTraceMessage("WARNING - KQ Half Hour delay needs to be smaller than 1200 seconds to be enabled.");
        c.WriteBack(v, 1200);
    }
    return kStoreAndEvent;
}

// The macros fill ControllerValue by position, so a new or moved field in the struct has to be
// followed in all four.
#define PLAIN(key, name)                   \
    ControllerValue {                      \
        key, name, false, nullptr, nullptr \
    }
#define RULE(key, name, rule)           \
    ControllerValue {                   \
        key, name, false, rule, nullptr \
    }
#define TEXT(key, name)                   \
    ControllerValue {                     \
        key, name, true, nullptr, nullptr \
    }
// These rows need no rule: the label alone makes OnNumber apply the minimum of 10.
#define FREQUENCY(name, label)            \
    ControllerValue {                     \
        kWZU, name, false, nullptr, label \
    }

// Registration order: the key QVO's behaviour values, QVO\WZUData, the key QVO's capture and test values,
// then QEX.
const std::vector<ControllerValue> kValues = {
    PLAIN(kQVO, "ActivationPDDelayTime"),
    PLAIN(kQVO, "CallWrapupDataTimeout"),
    RULE(kQVO, "ConfigurePDTimeout", TimerSeconds),
    RULE(kQVO, "ConfigureKQTimeout", TimerSeconds),
    PLAIN(kQVO, "ConfigureRCTimeout"),
    PLAIN(kQVO, "DebugControlFlags1"),
    PLAIN(kQVO, "DebugControlFlags2"),
    PLAIN(kQVO, "RoutingClientMonitorTimeout"),
    PLAIN(kQVO, "PendingPreRoutedCallsMonitorTimeout"),
    PLAIN(kQVO, "FailureMask"),
    RULE(kQVO, "GenerationCounter", GenerationCounter),
    RULE(kQVO, "InitializeKQAgentTimeout", TimerSeconds),
    RULE(kQVO, "PeripheralMonitorTimeout", TimerSeconds),
    PLAIN(kQVO, "QTFActiveTimeout"),
    PLAIN(kQVO, "QTFConfiguredTimeout"),
    PLAIN(kQVO, "QTFIdleRetryCount"),
    PLAIN(kQVO, "QTFIdleRetryDelayTime"),
    PLAIN(kQVO, "QTFIdleTimeout"),
    PLAIN(kQVO, "QTFNullTimeout"),
    PLAIN(kQVO, "ReportUnknownTargetAssignments"),
    PLAIN(kQVO, "ReportUnknownEstablishedCalls"),
    PLAIN(kQVO, "ReportUnknownHeldCalls"),
    PLAIN(kQVO, "ReportUnknownQueuedCalls"),
    PLAIN(kQVO, "ReportUnknownRetrievedCalls"),
    PLAIN(kQVO, "ReportPersistentStorageUpdates"),
    PLAIN(kQVO, "TranslationRouteTimeout"),
    PLAIN(kQVO, "TolvanePingTimeChecks"),
    PLAIN(kQVO, "DeactivateQTFForInvalidHalfHour"),
    PLAIN(kQVO, "ConfigErrorsSuppressionMinutes"),
    RULE(kQVO, "ErrorsSuppressDuplicates", ErrorsSuppressDuplicates),
    TEXT(kQVO, kDateTime),
    PLAIN(kQVO, "LegacyPreCallMonitorTimeout"),
    PLAIN(kQVO, "InitializationFlowControlThreshold"),
    PLAIN(kQVO, "DisableForcedLogoutReasonCodeOnQTFOutofService"),
    RULE(kQVO, "XRBMessageClassMetering", Metering),
    RULE(kQVO, "DiskIOBufferSize", DiskIOBufferSize),
    RULE(kQVO, "MethodForMatchingCalls", MethodForMatchingCalls),
    RULE(kQVO, "MethodForMatchRouteID", MethodForMatchRouteID),
    RULE(kQVO, "QVOOptionalPerfmonCounters", StoreWithoutEvent),

    RULE(kWZU, "MaxNumTCDBuffered", MaxTCD),
    RULE(kWZU, "MaxNumAgentLogoutBuffered", MaxLogout),
    RULE(kWZU, "MaxNumAgentSkillGroupLogoutBuffered", MaxLogout),
    RULE(kWZU, "MaxNumAgentStateTracesBuffered", MaxTraces),
    PLAIN(kWZU, "TCDFlushTimeout"),
    PLAIN(kWZU, "AgentLogoutFlushTimeout"),
    PLAIN(kWZU, "AgentSGLogoutFlushTimeout"),
    RULE(kWZU, "AgentStateTraceFlushTimeout", TraceFlush),
    PLAIN(kWZU, "TCDForInternalCalls"),
    PLAIN(kWZU, "PassThruFlushTimeout"),
    PLAIN(kWZU, "SkillGroupDataSyncTime"),
    PLAIN(kWZU, "ServiceDataSyncTime"),
    PLAIN(kWZU, "RouteDataSyncTime"),
    PLAIN(kWZU, "TrunkGroupDataSyncTime"),
    PLAIN(kWZU, "PeripheralDataSyncTime"),
    PLAIN(kWZU, "ControllerDataSyncTime"),
    PLAIN(kWZU, "NetworkTrunkGroupDataSyncTime"),
    PLAIN(kWZU, "RTAgentDataFlushTimeout"),
    PLAIN(kWZU, "SimulationResetsCreateHHRecords"),
    FREQUENCY("PeripheralTmpFileFrequency", "Peripheral Data"),
    FREQUENCY("SkillGroupTmpFileFrequency", "Skill Group Data"),
    FREQUENCY("ServiceTmpFileFrequency", "Service Data"),
    FREQUENCY("RouteTmpFileFrequency", "Route Data"),
    FREQUENCY("TrunkGroupTmpFileFrequency", "Trunk Group Data"),
    FREQUENCY("NetworkTrunkGroupTmpFileFrequency", "Network Trunk Group Data"),
    FREQUENCY("AgentSkillGroupTmpFileFrequency", "Agent Skill Group Data"),
    FREQUENCY("AgentTmpFileFrequency", "Agent Data"),
    PLAIN(kWZU, "EnableTCDHistFile"),
    RULE(kWZU, "RTTmpFileFrequency", RTTmpFileFrequency),
    RULE(kWZU, "DiskQueueThreshold", DiskQueueThreshold),
    RULE(kWZU, "CTIAgentEventFlushTimeoutInMilliSeconds", CTIAgentEventFlush),
    RULE(kWZU, "AgentAvailableStateUpdateDelayInMilliSeconds", AvailableStateDelay),
    RULE(kWZU, "KQHHDelay", KQHHDelay),
    PLAIN(kWZU, "AgentAttributeSGATimeout"),  // qvo-tvl only

    RULE(kQVO, "CaptureDataFileMaxBytes", CaptureFileMax),
    RULE(kQVO, "CaptureDataFileTotalMaxBytes", CaptureTotalMax),
    RULE(kQVO, "CaptureMessages", CaptureMessages),
    RULE(kQVO, "CaptureOutput", CaptureOutput),
    PLAIN(kQVO, "CaptureXRBClockTick"),
    PLAIN(kQVO, "CaptureCompression"),
    TEXT(kQVO, "CaptureCompressionCommand"),
    PLAIN(kQVO, "EnableZEPT"),
    PLAIN(kQVO, "ZEPTBlockID"),
    PLAIN(kQVO, "CaptureZipCompressionEnabled"),
    TEXT(kQVO, "CaptureZipFormat"),
    TEXT(kQVO, "CaptureZipExtension"),
    RULE(kQVO, "GetXRBTimeFromCCFrequency", GetXRBTimeFrequency),

    RULE(kQEX, "Disable", QexDisable),
};

#undef PLAIN
#undef RULE
#undef TEXT
#undef FREQUENCY

// The event names the value by its bare name in the key QVO, by key and name elsewhere.
std::string EventName(const char* key, const char* name) {
    // The whole key is compared, so QVO\WZUData does not count as QVO: KQHHDelay is reported as
    // "QVO\WZUData\KQHHDelay", CaptureMessages by its name alone.
    if (std::strcmp(key, kQVO) == 0) return name;
    return std::string(key) + "\\" + name;
}

// Fails while the registry or the control block does not exist; the callbacks then drop the value
// without storing it or raising an event.
bool Reach(QVORegistry** registry, QVOCtrlBlock** block) {
    *registry = QVORegistry::Instance();
    *block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return *registry != nullptr && *block != nullptr;
}

// Turns one registry number into a setting: the context word finds the row, its rule may replace
// the number and chooses the action, and the store and event follow from that. A write-back inside
// the rule enters this function again for the same row before the outer call goes on.
void OnNumber(const char*, const char*, uint32_t value, uintptr_t context) {
    if (context >= kValues.size()) return;
    const ControllerValue& row = kValues[context];
    QVORegistry* registry = nullptr;
    QVOCtrlBlock* block = nullptr;
    if (!Reach(&registry, &block)) return;
    Context c{*registry, *block, *GetGlobalInformation(), row.key, row.name};
    uint32_t applied = value;
    // Stays in force for rows with neither label nor rule, which are stored as read and announced.
    int action = kStoreAndEvent;
    if (row.label != nullptr) {
        action = TmpFileFrequency(c, &applied, row.label, 10);
    } else if (row.rule != nullptr) {
        action = row.rule(c, &applied);
    }
    // Stored before the event is raised, so whoever reacts to the event finds the new setting in
    // place. Both use the number as the rule left it.
    if (action & kStore) ApplyControllerSetting(*block, row.key, row.name, Signed(applied), nullptr);
    if (action & kEvent)
        RaiseValueEvent(QVORegistry::kEventValueApplied, Signed(applied), EventName(row.key, row.name));
}

void OnText(const char*, const char*, const char* text, uintptr_t context) {
    if (context >= kValues.size()) return;
    const ControllerValue& row = kValues[context];
    QVORegistry* registry = nullptr;
    QVOCtrlBlock* block = nullptr;
    if (!Reach(&registry, &block)) return;
    // The callback may write values; the text is kept for the event.
    const std::string value = text != nullptr ? text : "";
    // The date is an order to act, not a setting, so it goes to the recovery and not into the
    // settings table.
    if (std::strcmp(row.name, kDateTime) == 0) {
        historical_recovery::Recover(*block, value.c_str());
    } else {
        ApplyControllerSetting(*block, row.key, row.name, 0, value.c_str());
    }
    RaiseTextEvent(QVORegistry::kEventValueApplied, value, EventName(row.key, row.name));
}

}  // namespace

// The one observer shared by the number, text and QTF events. It is returned by reference, so
// assigning to it installs or clears the observer; while it is empty, the events go to LNQ alone.
std::function<void(uint32_t, const std::string&, const std::string&)>& EventObserver() {
    static std::function<void(uint32_t, const std::string&, const std::string&)> observer;
    return observer;
}

// The observer gets the number as decimal text, so -1 arrives as "-1".
void RaiseValueEvent(uint32_t id, int32_t value, const std::string& name) {
    LNQEventDataI1S1(id, 0, 0, 0, nullptr, value, name.c_str());
    if (EventObserver()) EventObserver()(id, std::to_string(value), name);
}

void RaiseTextEvent(uint32_t id, const std::string& text, const std::string& name) {
    LNQEventDataS2(id, 0, 0, 0, nullptr, text.c_str(), name.c_str());
    if (EventObserver()) EventObserver()(id, text, name);
}

// Registers the rows in table order with their index as the context word, which is how OnNumber
// and OnText find the row again.
void AddControllerValues(QVORegistry& registry) {
    for (size_t i = 0; i < kValues.size(); ++i) {
        const ControllerValue& row = kValues[i];
        // Skipping a row does not shift the others, because the context word is the table index
        // and not a running count.
        if (QVORegistry::IsTDMFlavour() && std::strcmp(row.name, "AgentAttributeSGATimeout") == 0) continue;
        if (row.text) {
            // The read must come before the template is written below, or the date would be
            // overwritten before OnText could hand it to the recovery.
            registry.GetString(row.key, row.name, &OnText, i);
            // A date left in the value is acted on once, at this start-up.
            if (std::strcmp(row.name, kDateTime) == 0 && !registry.IsRenewing())
                registry.SetString(row.key, row.name, historical_recovery::kTemplate);
        } else {
            registry.GetDWORD(row.key, row.name, &OnNumber, i);
        }
    }
}

}  // namespace registry_values
