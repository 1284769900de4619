/*
 * Keeps the controller clock with its local calendar, and carries the model's shared values
 * through a state transfer. Each clock tick enters through SetCurrentTime, which derives the local
 * parts and, when the date changes, recomputes midnight and reports the time events. On the
 * sending side TransferSetup saves the clock and draws a random sample; on the receiving side
 * TransferComplete checks the ids, installs the object, restores the clock and replays the sample.
 * SetTVLForm decides which members are described, so it has to run before the table is built.
 */
#include "controller/global_object.h"

#include <cinttypes>
#include <cstdio>

#include "controller/controller_events.h"
#include "controller/global_information.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/sync/lock_object.h"
#include "platform/clock.h"

IMPLEMENT_STD_SINGLETON_CLASS(GlobalObject, StdObject)

namespace {

// Read when the members are described, when the generator is seeded and when the central
// controller offset is set.
bool g_GlobalObjectTVLForm = true;

}  // namespace

// Emptying both tables and setting the version to -1 discards any description built under the
// former setting, which would otherwise still list, or still lack, m_CentralControllerOffset.
void GlobalObject::SetTVLForm(bool tvlForm) {
    g_GlobalObjectTVLForm = tvlForm;
    ClassInfo& info = StaticClassInfo();
    info.members = FieldTable();
    info.statics = FieldTable();
    info.version = -1;
}

bool GlobalObject::IsTVLForm() {
    return g_GlobalObjectTVLForm;
}

GlobalObject::GlobalObject() = default;

// Passes its own address so that the global information can let go of this object before the
// memory is gone.
GlobalObject::~GlobalObject() {
    GetGlobalInformation()->ForgetGlobalObject(this);
}

// The calls below fix the order of the described members, so a new member's position is part of
// the layout. A version of 0 or less describes nothing beyond the base class.
void GlobalObject::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    (void)withStatics;
    if (version <= 0) return;
    STD_FIELD(m_QVOStartTime, FT_TIME);
    STD_FIELD(m_QVOSyncTime, FT_TIME);
    STD_FIELD(m_QVOSyncFrom, FT_BYTE);
    // qvo-tdm never asks the central controller for its time: it keeps no offset to it.
    if (g_GlobalObjectTVLForm) STD_FIELD(m_CentralControllerOffset, FT_TIME);
    STD_FIELD(m_LocalTime, FT_TIME);
    STD_FIELD(m_Midnight, FT_TIME);
    STD_FIELD(m_ZoneDeltaLong, FT_TIME);
    STD_FIELD(m_TransferCurrentTime, FT_TIME);
    STD_FIELD(m_ZoneDelta, FT_LONG);
    STD_FIELD(m_Year, FT_LONG);
    STD_FIELD(m_Month, FT_LONG);
    STD_FIELD(m_Day, FT_LONG);
    STD_FIELD(m_WeekDay, FT_LONG);
    STD_FIELD(m_Hour, FT_LONG);
    STD_FIELD(m_Minute, FT_LONG);
    STD_FIELD(m_Second, FT_LONG);
    STD_FIELD(m_RandomSeed, FT_LONG);
    STD_FIELD(m_RandomSample, FT_LONG);
    STD_FIELD(m_QVOCCASeq, FT_LONG);
    STD_FIELD(m_AutoCheckSeq, FT_LONG);
    STD_FIELD(m_QVODebugSeq, FT_LONG);
    STD_FIELD(m_QVOQTFSeq, FT_LONG);
    STD_FIELD(m_QVOCTISeq, FT_LONG);
    STD_FIELD(m_TimeCheckTransactionID, FT_LONG);
    STD_FIELD(m_DisplayRealTimeMsg, FT_BOOL);
    STD_FIELD(m_DisplayHalfHourMsg, FT_BOOL);
    STD_FIELD(m_DisplayRouteMsg, FT_BOOL);
    STD_FIELD(m_DisplayRCMeters, FT_BOOL);
    STD_FIELD(m_DisplayAgentChanges, FT_BOOL);
    STD_FIELD(m_DisplaySkillGroupData, FT_BOOL);
    STD_FIELD(m_DisplayClosedCallInd, FT_BOOL);
    STD_FIELD(m_DisplayCSTACallEventMsg, FT_BOOL);
    STD_FIELD(m_DisplayPassThruRecords, FT_BOOL);
    STD_FIELD(m_TraceQTFMsg, FT_BOOL);
    STD_FIELD(m_TraceVKTMessages, FT_BOOL);
    STD_FIELD(m_TraceICMessages, FT_BOOL);
    STD_FIELD(m_TraceQVOMessages, FT_BOOL);
    STD_FIELD(m_TraceXRBMessages, FT_BOOL);
    STD_FIELD(m_TracePDMessages, FT_BOOL);
    STD_FIELD(m_TraceRCMessages, FT_BOOL);
    STD_FIELD(m_TraceCTIMsg, FT_BOOL);
    STD_FIELD(m_TraceTPMessages, FT_BOOL);
    STD_FIELD(m_TraceVXRTMessages, FT_BOOL);
    STD_FIELD(m_TracePhysicalController, FT_BOOL);
    STD_FIELD(m_TracePeripheral, FT_BOOL);
    STD_FIELD(m_TraceDailyData, FT_BOOL);
    STD_FIELD(m_TraceMissingData, FT_BOOL);
    STD_FIELD(m_TraceTaskEvents, FT_BOOL);
    STD_FIELD(m_TraceDiskIO, FT_BOOL);
    STD_FIELD(m_TraceSimplified, FT_BOOL);
    STD_FIELD(m_TraceNCT, FT_BOOL);
    STD_FIELD(m_TraceAutoConfigMessages, FT_BOOL);
    STD_FIELD(m_TraceDefault, FT_BOOL);
    STD_FIELD(m_TraceCallStatus, FT_BOOL);
    STD_FIELD(m_TraceECCVars, FT_BOOL);
    STD_FIELD(m_TracePeriphVars, FT_BOOL);
    // ConfigVersions is described in two runs because its client type comes later in the order,
    // after the two ids.
    m_ConfigVersions.DescribeFields(*this, ConfigVersions::Run::kRevisionsAndSequences);
    STD_FIELD(m_CallAlertingConnectsAgentLine, FT_BOOL);
    STD_FIELD(m_VKTSystemID, FT_LONG);
    STD_FIELD(m_LogicalControllerID, FT_LONG);
    m_ConfigVersions.DescribeFields(*this, ConfigVersions::Run::kClientType);
    STD_FIELD(m_WBXREnabled, FT_BOOL);
    STD_FIELD(m_DiskIOBufferSize, FT_LONG);
    STD_FIELD(m_MethodForMatchingCalls, FT_LONG);
    STD_FIELD(m_MaintenanceModeState, FT_LONG);
    STD_FIELD(m_MaintenanceModeSide, FT_BOOL);
    STD_FIELD(m_RandomState, FT_ULONG);
}

void GlobalObject::CreateTimeLock() {
    if (!m_TimeLock) m_TimeLock = std::make_unique<LockObject>("GlobalTimeLock");
}

uint64_t GlobalObject::GetCurrentTimeLocked() {
    // Until CreateTimeLock has run there is no lock to take, and the time is read directly.
    if (!m_TimeLock) return m_CurrentTime;
    // The result of Lock is kept so that Unlock runs only after a successful Lock; the value is
    // read either way.
    int taken = m_TimeLock->Lock();
    uint64_t now = m_CurrentTime;
    if (taken) m_TimeLock->Unlock();
    return now;
}

void GlobalObject::SetCurrentTime(uint64_t time, int32_t zoneDelta) {
    // A current time of 0 marks the first tick. After a transfer the clock is already restored, so
    // the start time received from the other side is kept.
    if (m_CurrentTime == 0) m_QVOStartTime = time;
    if (zoneDelta != m_ZoneDelta) {
        m_ZoneDelta = zoneDelta;
        // Widened as signed first, so that a negative delta wraps correctly in unsigned
        // arithmetic: -60 minutes becomes -36,000,000,000 ticks, and subtracting that from the
        // time adds one hour.
        m_ZoneDeltaLong = static_cast<uint64_t>(static_cast<int64_t>(zoneDelta)) * kTicksPerMinute;
    }
    // The lock covers only the two time values; the calendar parts below are written outside it
    // and belong to the main thread.
    int taken = m_TimeLock ? m_TimeLock->Lock() : 0;
    m_CurrentTime = time;
    m_LocalTime = time - m_ZoneDeltaLong;
    if (taken) m_TimeLock->Unlock();

    platform::CalendarTime local;
    // On failure the calendar parts and midnight keep their previous values, although the current
    // and local time have already moved on.
    if (!platform::FileTimeToCalendar(m_LocalTime, &local)) {
        QVOTraceMessageLastError(FAIL_MESSAGE, "Error from FileTimeToSystemTime.");
        return;
    }
    m_Second = local.second;
    m_Minute = local.minute;
    m_Hour = local.hour;
    // Compared before the members are overwritten. On the first tick m_Day is 0, which matches no
    // calendar day, so the date counts as changed.
    bool changed = local.day != m_Day || local.dayOfWeek != m_WeekDay || local.month != m_Month;
    m_Day = local.day;
    m_WeekDay = local.dayOfWeek;
    m_Month = local.month;
    if (local.year != m_Year) changed = true;
    m_Year = local.year;
    if (!changed) return;

    platform::CalendarTime midnight = local;
    midnight.hour = midnight.minute = midnight.second = midnight.millisecond = 0;
    uint64_t localMidnight = 0;
    if (!platform::CalendarToFileTime(midnight, &localMidnight)) {
        QVOTraceMessageLastError(FAIL_MESSAGE,
                                 "Error from SystemTimeToFileTime converting midnight to system time.");
    } else {
        // Local time is controller time minus the delta, so adding it turns local midnight back
        // into controller time: with a delta of 300 minutes, 00:00 local is 05:00 controller time.
        // If the conversion fails, the old midnight stays and is still reported.
        m_Midnight = localMidnight + m_ZoneDeltaLong;
    }
    ReportTimeEvents();
}

void GlobalObject::ReportTimeEvents() {
    ReportTime(controller_events::kEventCurrentTime, m_CurrentTime);
    ReportTime(controller_events::kEventLocalTime, m_LocalTime);
    ReportTime(controller_events::kEventMidnight, m_Midnight);
    // On the first tick the start time equals the current time, so a separate event would only
    // repeat it.
    if (m_QVOStartTime != m_CurrentTime) ReportTime(controller_events::kEventStartTime, m_QVOStartTime);
    // A sync time of 0 means no synchronisation is recorded. Any letter but 'A' is reported with
    // the second event.
    if (m_QVOSyncTime != 0)
        ReportTime(m_QVOSyncFrom == 'A' ? controller_events::kEventSyncedFromA
                                        : controller_events::kEventSyncedFromOther,
                   m_QVOSyncTime);
}

// Works like the midnight step in SetCurrentTime, but changes no member. The present zone delta is
// applied whatever day `time` falls on.
uint64_t GlobalObject::GetMidnightOf(uint64_t time) const {
    platform::CalendarTime local;
    if (!platform::FileTimeToCalendar(time - m_ZoneDeltaLong, &local)) return 0;
    local.hour = local.minute = local.second = local.millisecond = 0;
    uint64_t midnight = 0;
    if (!platform::CalendarToFileTime(local, &midnight)) return 0;
    return midnight + m_ZoneDeltaLong;
}

// Zeroed parts match no real date, so the next successful clock tick recomputes midnight and
// reports the time events again.
void GlobalObject::ClearDateParts() {
    m_Year = m_Month = m_Day = m_WeekDay = m_Hour = m_Minute = m_Second = 0;
}

// Formats the time as given, without the zone delta; for a local date the caller passes a local
// time.
void GlobalObject::FormatDate(uint64_t time, char* out, size_t size) const {
    platform::CalendarTime c;
    if (!platform::FileTimeToCalendar(time, &c)) {
        std::snprintf(out, size, "?\?/?\?/?\?");
        return;
    }
    std::snprintf(out, size, "%d/%d/%d", c.month, c.day, c.year);
}

// No zone delta is applied here either: the local time event shows local time because m_LocalTime
// is what gets passed in.
void GlobalObject::ReportTime(uint32_t messageId, uint64_t time) const {
    platform::CalendarTime c;
    if (!platform::FileTimeToCalendar(time, &c)) {
        QVOTraceMessageLastError(FAIL_MESSAGE, "Error from FileTimeToSystemTime converting to system time.");
        return;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%02d/%02d/%04d %02d:%02d:%02d.%03d", c.month, c.day, c.year, c.hour,
                  c.minute, c.second, c.millisecond);
    LNQEventS1(messageId, 0, 0, text);
}

// Uses the time of the last tick. Before any tick that is 0, which ReportTimeEvents takes as not
// synchronised.
void GlobalObject::MarkSynchronized(char sideLetter) {
    m_QVOSyncTime = m_CurrentTime;
    m_QVOSyncFrom = static_cast<uint8_t>(sideLetter);
}

void GlobalObject::ClearSync() {
    m_QVOSyncTime = 0;
    m_QVOSyncFrom = '?';
}

void GlobalObject::NewRandomSample() {
    m_TransferCurrentTime = m_CurrentTime;
    // The seed must be saved before Next advances the state, or the receiver could not repeat the
    // draw. From state 1, Next gives 2745024, whose bits 16 to 30 are the sample 41.
    m_RandomSeed = static_cast<int32_t>(m_RandomState);
    m_RandomSample = ModelRandom::Next(&m_RandomState);
    std::printf("Random number = %d\n", m_RandomSample);
}

void GlobalObject::SeedRandomFromTime() {
    m_RandomSeed = static_cast<int32_t>(static_cast<uint32_t>(m_CurrentTime));
    if (!g_GlobalObjectTVLForm) {
        // qvo-tdm seeds the generator and prints the seed alone; it draws no sample.
        m_RandomState = static_cast<uint32_t>(m_RandomSeed);
        std::printf("Seed = %d\n", m_RandomSeed);
        return;
    }
    // The sample is drawn from a copy and the live state is set to the seed itself, so the first
    // Random() afterwards returns this same sample. Both forms thus leave the generator in the
    // same state.
    uint32_t state = static_cast<uint32_t>(m_RandomSeed);
    m_RandomSample = ModelRandom::Next(&state);
    m_RandomState = static_cast<uint32_t>(m_RandomSeed);
    std::printf("Seed = %d  sample=%d\n", m_RandomSeed, m_RandomSample);
}

void GlobalObject::ResetRandomSeed() {
    std::printf("Seed = %d\n", m_RandomSeed);
    // Replays on a copy, because the live state has already advanced past this sample on the
    // sending side.
    uint32_t state = static_cast<uint32_t>(m_RandomSeed);
    int32_t drawn = ModelRandom::Next(&state);
    std::printf("Random number = %d\n", m_RandomSample);
    // A mismatch is only traced; the transfer goes on.
    if (drawn != m_RandomSample) {
        QVOTraceMessage(FAIL_MESSAGE, "GlobalObject::ResetRandomSeed - RandomSample %d does not match %d!",
                        m_RandomSample, drawn);
    }
}

void GlobalObject::FormatRevision(int32_t revision, char* out, size_t size) {
    // Writes at most 16 bytes, even into a larger buffer. Bits above the low 16 are dropped:
    // 0x0102 gives "1.2", and the longest text is "255.255".
    std::snprintf(out, size < 16 ? size : 16, "%d.%d", (revision >> 8) & 0xFF, revision & 0xFF);
}

void GlobalObject::ResetRevisions() {
    m_ConfigVersions.m_ICRevisionNumber = m_ConfigVersions.m_PDRevisionNumber =
        m_ConfigVersions.m_RCRevisionNumber = kDefaultRevision;
}

void GlobalObject::SetConfigSequenceNumbers(double current, double lastGood, double controller) {
    m_ConfigVersions.m_CurrentConfigSequenceNumber = current;
    m_ConfigVersions.m_LastGoodConfigSequenceNumber = lastGood;
    m_ConfigVersions.m_ControllerConfigSequenceNumber = controller;
}

const char* GlobalObject::MaintenanceModeStateName(int32_t state) {
    // Indexed by the state's value, so the order must follow the enum. A state added after
    // MM_COMPLETE needs a name here and a new upper bound in the check below.
    static const char* const kNames[] = {"MM_NONE",
                                         "MM_INITIATED",
                                         "MM_CTI_CHECK",
                                         "MM_ROUTER_CHECK",
                                         "MM_IN_PROGRESS_PHASE1",
                                         "MM_IN_PROGRESS_PHASE2",
                                         "MM_IN_PROGRESS_PHASE3",
                                         "MM_COMPLETE"};
    if (state < 0 || state > MM_COMPLETE) return "";
    return kNames[state];
}

void GlobalObject::SetMaintenanceModeState(int32_t state) {
    if (state != m_MaintenanceModeState) {
        LNQTraceMessage("QVO Maintenance Mode state set to %s", MaintenanceModeStateName(state));
    }
    m_MaintenanceModeState = state;
    GlobalInformation* info = GetGlobalInformation();
    // Only the installed object publishes its state, and it does so even when the state is
    // unchanged; another instance just stores the value.
    if (info->PeekGlobalObject() == this) info->PublishMaintenanceModeState(state);
}

void GlobalObject::TransferSetup(int16_t version) {
    StdObject::TransferSetup(version);
    // Draws one sample per transfer from the live generator, so the state that travels is the one
    // after the draw.
    NewRandomSample();
}

void GlobalObject::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    GlobalInformation* info = GetGlobalInformation();
    const char side[2] = {info->GetSideLetter(), '\0'};
    // Both ids are compared with this side's own before the object is installed, so that state
    // from a differently configured system is not taken over. Each mismatch is reported, stops the
    // process services and exits with its own code.
    if (info->GetVKTSystemID() != m_VKTSystemID) {
        LNQEventI2S2(controller_events::kEventIdMismatch, 0, 0, info->GetVKTSystemID(), m_VKTSystemID, side,
                     "VKTSystemID");
        info->RunProcessServicesStop();
        LNQExitProcess(kExitVKTSystemIDMismatch);
    }
    if (info->GetLogicalControllerID() != m_LogicalControllerID) {
        LNQEventI2S2(controller_events::kEventIdMismatch, 0, 0, info->GetLogicalControllerID(),
                     m_LogicalControllerID, side, "LogicalControllerID");
        info->RunProcessServicesStop();
        LNQExitProcess(kExitLogicalControllerIDMismatch);
    }
    info->InstallGlobalObject(this);
    // The current time is not a described member, so it is restored from the copy made at setup.
    // Left at 0, the next tick would pass for the first and overwrite the received start time.
    m_CurrentTime = m_TransferCurrentTime;
    ResetRandomSeed();
}
