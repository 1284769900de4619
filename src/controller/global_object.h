// GlobalObject: the process-wide values that must be identical on both duplex sides and so travel with
// the model: the controller clock and its derived local calendar, sequence numbers, trace and display
// flags, interface revisions, the VKT system and logical controller ids, and the random generator that
// holds both sides' samples in step. Created once by GlobalInformation or rebuilt by state transfer;
// used on the main thread, except the current time, which other threads read under "GlobalTimeLock".
#pragma once

#include <cstdint>
#include <memory>

#include "controller/model_parts/config_download_state.h"
#include "foundation/object/std_object.h"

class LockObject;

// The model's random generator: a fixed linear congruential algorithm (state = state * 214013 + 2531011,
// sample = bits 16..30 of the state, 0..32767), so that both sides and every build draw the same values.
class ModelRandom {
  public:
    static constexpr int32_t kMax = 0x7FFF;
    static uint32_t Step(uint32_t state) { return state * 214013u + 2531011u; }
    static int32_t SampleOf(uint32_t state) { return static_cast<int32_t>((state >> 16) & 0x7FFF); }
    // Advances *state and returns the sample.
    static int32_t Next(uint32_t* state) {
        *state = Step(*state);
        return SampleOf(*state);
    }
};

class GlobalObject : public StdObject {
    DECLARE_STD_CLASS(GlobalObject)
  public:
    // Maintenance-mode states.
    enum MaintenanceModeState : int32_t {
        MM_NONE = 0,
        MM_INITIATED = 1,
        MM_CTI_CHECK = 2,
        MM_ROUTER_CHECK = 3,
        MM_IN_PROGRESS_PHASE1 = 4,
        MM_IN_PROGRESS_PHASE2 = 5,
        MM_IN_PROGRESS_PHASE3 = 6,
        MM_COMPLETE = 7,
    };
    static constexpr int32_t kDefaultRevision = ConfigVersions::kBaseRevision;
    static constexpr uint64_t kTicksPerSecond = 10000000ull;
    static constexpr uint64_t kTicksPerMinute = 600000000ull;
    // Time events reported when the local date changes.
    static constexpr uint32_t kExitVKTSystemIDMismatch = 765;
    static constexpr uint32_t kExitLogicalControllerIDMismatch = 654;

    GlobalObject();
    ~GlobalObject() override;

    // qvo-tdm's form (off): no offset to the central controller's time among the members, and a random
    // seed printed without a sample. Set once at start-up, before the member table is built.
    static void SetTVLForm(bool tvlForm);
    static bool IsTVLForm();

    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferSetup(int16_t version) override;
    void TransferComplete(int16_t version) override;

    // ---- time ----
    // Creates the "GlobalTimeLock" once; later calls keep the lock that other threads may hold.
    void CreateTimeLock();
    // Clock tick: controller time and zone delta in minutes (UTC minus local).
    void SetCurrentTime(uint64_t time, int32_t zoneDelta);
    uint64_t GetCurrentTime() const { return m_CurrentTime; }
    // The current time read under "GlobalTimeLock" (threads other than the main thread).
    uint64_t GetCurrentTimeLocked();
    uint64_t GetCurrentTimePlusSeconds(int32_t seconds) const {
        return m_CurrentTime + static_cast<uint64_t>(static_cast<int64_t>(seconds)) * kTicksPerSecond;
    }
    // Controller time of the local midnight of the day holding `time`; 0 when a conversion fails.
    uint64_t GetMidnightOf(uint64_t time) const;
    uint64_t GetLocalTime() const { return m_LocalTime; }
    uint64_t GetMidnight() const { return m_Midnight; }
    int32_t GetZoneDelta() const { return m_ZoneDelta; }
    uint64_t GetZoneDeltaLong() const { return m_ZoneDeltaLong; }
    uint64_t GetQVOStartTime() const { return m_QVOStartTime; }
    uint64_t GetQVOSyncTime() const { return m_QVOSyncTime; }
    char GetQVOSyncFrom() const { return static_cast<char>(m_QVOSyncFrom); }
    uint64_t GetCentralControllerOffset() const { return m_CentralControllerOffset; }
    // Nothing in qvo-tdm's form, which keeps no offset (it stays 0).
    void SetCentralControllerOffset(uint64_t offset) {
        if (IsTVLForm()) m_CentralControllerOffset = offset;
    }
    uint64_t GetTransferCurrentTime() const { return m_TransferCurrentTime; }
    int32_t GetYear() const { return m_Year; }
    int32_t GetMonth() const { return m_Month; }
    int32_t GetDay() const { return m_Day; }
    int32_t GetWeekDay() const { return m_WeekDay; }
    int32_t GetHour() const { return m_Hour; }
    int32_t GetMinute() const { return m_Minute; }
    int32_t GetSecond() const { return m_Second; }
    int32_t GetDosYear() const { return m_Year - 1980; }
    int32_t GetDosSecond() const { return m_Second / 2; }
    void ClearDateParts();
    // "%d/%d/%d" (month, day, year), or "??/??/??" when the time does not convert; out holds 32 bytes.
    void FormatDate(uint64_t time, char* out, size_t size) const;
    // Reports an information event whose string is the time as "%02d/%02d/%04d %02d:%02d:%02d.%03d".
    void ReportTime(uint32_t messageId, uint64_t time) const;

    // ---- synchronisation ----
    // Sync time = current time, sync-from letter = this side's letter ('A' or 'B').
    void MarkSynchronized(char sideLetter);
    void ClearSync();

    // ---- random generator ----
    // Sending side before the state is written: m_TransferCurrentTime = current time; a sample is drawn
    // from the live generator state (m_RandomSeed keeps the state it was drawn from).
    void NewRandomSample();
    // m_RandomSeed = low 32 bits of the current time; the generator restarts from it.
    void SeedRandomFromTime();
    // Receiving side: checks that the seed reproduces the sender's sample (traced under FAIL_MESSAGE).
    // The live generator state itself arrived with the model and is not changed.
    void ResetRandomSeed();
    // The next sample of the model's generator, 0..32767.
    int32_t Random() { return ModelRandom::Next(&m_RandomState); }
    int32_t GetRandomSeed() const { return m_RandomSeed; }
    int32_t GetRandomSample() const { return m_RandomSample; }
    uint32_t GetRandomState() const { return m_RandomState; }

    // ---- sequence numbers: each returns the member, then adds one ----
    int32_t GetNextQVOCCASeq() { return m_QVOCCASeq++; }
    int32_t GetNextAutoCheckSeq() { return m_AutoCheckSeq++; }
    int32_t GetNextQVODebugSeq() { return m_QVODebugSeq++; }
    int32_t GetNextQVOQTFSeq() { return m_QVOQTFSeq++; }
    int32_t GetNextQVOCTISeq() { return m_QVOCTISeq++; }
    int32_t GetNextTimeCheckTransactionID() { return m_TimeCheckTransactionID++; }

    // ---- display and trace flags ----
#define QVO_GLOBAL_FLAG(Name)    \
    int32_t Get##Name() const {  \
        return m_##Name;         \
    }                            \
    void Set##Name(int32_t on) { \
        m_##Name = on ? 1 : 0;   \
    }
    // Flags whose getter also answers true when m_TraceDefault is set.
#define QVO_GLOBAL_FLAG_OR_DEFAULT(Name)             \
    int32_t Get##Name() const {                      \
        return (m_##Name || m_TraceDefault) ? 1 : 0; \
    }                                                \
    void Set##Name(int32_t on) {                     \
        m_##Name = on ? 1 : 0;                       \
    }
    QVO_GLOBAL_FLAG(DisplayRealTimeMsg)
    QVO_GLOBAL_FLAG(DisplayHalfHourMsg)
    QVO_GLOBAL_FLAG_OR_DEFAULT(DisplayRouteMsg)
    QVO_GLOBAL_FLAG(DisplayRCMeters)
    QVO_GLOBAL_FLAG_OR_DEFAULT(DisplayAgentChanges)
    QVO_GLOBAL_FLAG(DisplaySkillGroupData)
    QVO_GLOBAL_FLAG_OR_DEFAULT(DisplayClosedCallInd)
    QVO_GLOBAL_FLAG_OR_DEFAULT(DisplayCSTACallEventMsg)
    QVO_GLOBAL_FLAG(DisplayPassThruRecords)
    QVO_GLOBAL_FLAG(TraceQTFMsg)
    QVO_GLOBAL_FLAG(TraceVKTMessages)
    QVO_GLOBAL_FLAG(TraceICMessages)
    QVO_GLOBAL_FLAG(TraceQVOMessages)
    QVO_GLOBAL_FLAG(TraceXRBMessages)
    QVO_GLOBAL_FLAG(TracePDMessages)
    QVO_GLOBAL_FLAG_OR_DEFAULT(TraceRCMessages)
    QVO_GLOBAL_FLAG(TraceCTIMsg)
    QVO_GLOBAL_FLAG(TraceTPMessages)
    QVO_GLOBAL_FLAG_OR_DEFAULT(TraceVXRTMessages)
    QVO_GLOBAL_FLAG(TracePhysicalController)
    QVO_GLOBAL_FLAG(TracePeripheral)
    QVO_GLOBAL_FLAG(TraceDailyData)
    QVO_GLOBAL_FLAG(TraceMissingData)
    QVO_GLOBAL_FLAG(TraceTaskEvents)
    QVO_GLOBAL_FLAG(TraceDiskIO)
    QVO_GLOBAL_FLAG_OR_DEFAULT(TraceSimplified)
    QVO_GLOBAL_FLAG(TraceNCT)
    QVO_GLOBAL_FLAG(TraceAutoConfigMessages)
    QVO_GLOBAL_FLAG(TraceDefault)
    QVO_GLOBAL_FLAG(TraceCallStatus)
    QVO_GLOBAL_FLAG(TraceECCVars)
    QVO_GLOBAL_FLAG(TracePeriphVars)
    QVO_GLOBAL_FLAG(CallAlertingConnectsAgentLine)
    QVO_GLOBAL_FLAG(WBXREnabled)
    QVO_GLOBAL_FLAG(MaintenanceModeSide)
#undef QVO_GLOBAL_FLAG
#undef QVO_GLOBAL_FLAG_OR_DEFAULT

    // ---- revisions and configuration sequence numbers ----
    int32_t GetICRevisionNumber() const {
        return m_ConfigVersions.m_ICRevisionNumber;
    }
    int32_t GetPDRevisionNumber() const {
        return m_ConfigVersions.m_PDRevisionNumber;
    }
    int32_t GetRCRevisionNumber() const {
        return m_ConfigVersions.m_RCRevisionNumber;
    }
    void SetICRevisionNumber(int32_t v) {
        m_ConfigVersions.m_ICRevisionNumber = v;
    }
    void SetPDRevisionNumber(int32_t v) {
        m_ConfigVersions.m_PDRevisionNumber = v;
    }
    void SetRCRevisionNumber(int32_t v) {
        m_ConfigVersions.m_RCRevisionNumber = v;
    }
    // "%d.%d" (high byte, low byte) into a buffer of at least 16 characters.
    static void FormatRevision(int32_t revision, char* out, size_t size);
    void ResetRevisions();
    double GetCurrentConfigSequenceNumber() const {
        return m_ConfigVersions.m_CurrentConfigSequenceNumber;
    }
    double GetLastGoodConfigSequenceNumber() const {
        return m_ConfigVersions.m_LastGoodConfigSequenceNumber;
    }
    double GetControllerConfigSequenceNumber() const {
        return m_ConfigVersions.m_ControllerConfigSequenceNumber;
    }
    void SetCurrentConfigSequenceNumber(double v) {
        m_ConfigVersions.m_CurrentConfigSequenceNumber = v;
    }
    void SetLastGoodConfigSequenceNumber(double v) {
        m_ConfigVersions.m_LastGoodConfigSequenceNumber = v;
    }
    void SetControllerConfigSequenceNumber(double v) {
        m_ConfigVersions.m_ControllerConfigSequenceNumber = v;
    }
    void SetConfigSequenceNumbers(double current, double lastGood, double controller);

    // ---- identity and settings ----
    int32_t GetVKTSystemID() const {
        return m_VKTSystemID;
    }
    void SetVKTSystemID(int32_t id) {
        m_VKTSystemID = id;
    }
    int32_t GetLogicalControllerID() const {
        return m_LogicalControllerID;
    }
    void SetLogicalControllerID(int32_t id) {
        m_LogicalControllerID = id;
    }
    // The revisions, sequence numbers and client type as one part (the configuration exchange works on it
    // in place).
    ConfigVersions& ConfigVersionsPart() {
        return m_ConfigVersions;
    }
    int32_t GetClientType() const {
        return m_ConfigVersions.m_ClientType;
    }
    void SetClientType(int32_t type) {
        m_ConfigVersions.m_ClientType = type;
    }
    int32_t GetDiskIOBufferSize() const {
        return m_DiskIOBufferSize;
    }
    void SetDiskIOBufferSize(int32_t size) {
        m_DiskIOBufferSize = size;
    }
    int32_t GetMethodForMatchingCalls() const {
        return m_MethodForMatchingCalls;
    }
    void SetMethodForMatchingCalls(int32_t method) {
        m_MethodForMatchingCalls = method;
    }
    int32_t GetMaintenanceModeState() const {
        return m_MaintenanceModeState;
    }
    // Traces "QVO Maintenance Mode state set to %s" when the state changes; stores it.
    void SetMaintenanceModeState(int32_t state);
    // The trace name of a maintenance-mode state; "" for any other value.
    static const char* MaintenanceModeStateName(int32_t state);
    // Whether configuration changes the central controller sends unasked are held back in this state (the
    // hand-over's phases 2 and 3) and applied when maintenance mode ends.
    static bool HoldsBackConfigChanges(int32_t state) {
        return state == MM_IN_PROGRESS_PHASE2 || state == MM_IN_PROGRESS_PHASE3;
    }

  private:
    void ReportTimeEvents();

    // Described members, in member-description order.
    uint64_t m_QVOStartTime = 0;
    uint64_t m_QVOSyncTime = 0;
    uint8_t m_QVOSyncFrom = '?';
    uint64_t m_CentralControllerOffset = 0;
    uint64_t m_LocalTime = 0;
    uint64_t m_Midnight = 0;
    uint64_t m_ZoneDeltaLong = 0;
    uint64_t m_TransferCurrentTime = 0;
    int32_t m_ZoneDelta = 0;
    int32_t m_Year = 0;
    int32_t m_Month = 0;
    int32_t m_Day = 0;
    int32_t m_WeekDay = 0;
    int32_t m_Hour = 0;
    int32_t m_Minute = 0;
    int32_t m_Second = 0;
    int32_t m_RandomSeed = 0;
    int32_t m_RandomSample = 0;
    int32_t m_QVOCCASeq = 1;
    int32_t m_AutoCheckSeq = 1;
    int32_t m_QVODebugSeq = 1;
    int32_t m_QVOQTFSeq = 1;
    int32_t m_QVOCTISeq = 1;
    int32_t m_TimeCheckTransactionID = 1;
    int32_t m_DisplayRealTimeMsg = 0;
    int32_t m_DisplayHalfHourMsg = 0;
    int32_t m_DisplayRouteMsg = 0;
    int32_t m_DisplayRCMeters = 0;
    int32_t m_DisplayAgentChanges = 0;
    int32_t m_DisplaySkillGroupData = 0;
    int32_t m_DisplayClosedCallInd = 0;
    int32_t m_DisplayCSTACallEventMsg = 0;
    int32_t m_DisplayPassThruRecords = 0;
    int32_t m_TraceQTFMsg = 0;
    int32_t m_TraceVKTMessages = 0;
    int32_t m_TraceICMessages = 0;
    int32_t m_TraceQVOMessages = 0;
    int32_t m_TraceXRBMessages = 0;
    int32_t m_TracePDMessages = 0;
    int32_t m_TraceRCMessages = 0;
    int32_t m_TraceCTIMsg = 0;
    int32_t m_TraceTPMessages = 0;
    int32_t m_TraceVXRTMessages = 0;
    int32_t m_TracePhysicalController = 0;
    int32_t m_TracePeripheral = 0;
    int32_t m_TraceDailyData = 0;
    int32_t m_TraceMissingData = 0;
    int32_t m_TraceTaskEvents = 0;
    int32_t m_TraceDiskIO = 0;
    int32_t m_TraceSimplified = 0;
    int32_t m_TraceNCT = 0;
    int32_t m_TraceAutoConfigMessages = 0;
    int32_t m_TraceDefault = 0;
    int32_t m_TraceCallStatus = 0;
    int32_t m_TraceECCVars = 0;
    int32_t m_TracePeriphVars = 0;
    // The revisions, configuration sequence numbers and client type of the configuration download.
    ConfigVersions m_ConfigVersions;
    int32_t m_CallAlertingConnectsAgentLine = 0;
    int32_t m_VKTSystemID = -1;
    int32_t m_LogicalControllerID = -1;
    int32_t m_WBXREnabled = 0;
    int32_t m_DiskIOBufferSize = 0x40000;
    int32_t m_MethodForMatchingCalls = 0x1111;
    int32_t m_MaintenanceModeState = 0;
    int32_t m_MaintenanceModeSide = 0;
    // The live state of the model's random generator; travels with the model so that both sides go on
    // drawing the same samples.
    uint32_t m_RandomState = 0;

    // Not described: the controller time of the last clock tick (the state carries it as
    // m_TransferCurrentTime) and its lock.
    uint64_t m_CurrentTime = 0;
    std::unique_ptr<LockObject> m_TimeLock;
};
