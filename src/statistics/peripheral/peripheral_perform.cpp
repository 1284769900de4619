/*
 * Keeps the performance of one peripheral in one MRD. Input comes as the QTF's whole record
 * (SetTable) or as single elements (AddToElement, SetElement): today counters go to the current
 * bucket of the ring, other values to the current interval data. ComputeHalfValues turns the
 * counters into interval counts against the half-hour base, before a real-time message is built
 * and when the interval changes. The object for kGlobalMRD sends mode, versions, status and ports,
 * the others calls, agents and service levels. The voice object also accounts for active times,
 * and temporary records let an interval be resumed.
 */
#include "statistics/peripheral/peripheral_perform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "statistics/peripheral/cti_server_time.h"
#include "statistics/peripheral/peripheral_statistics.h"

// The class registration comes with the definitions behind two seams: GetPeripheralStatusEvents
// and GetCtiServerTime, called further down, go through them.
IMPLEMENT_STD_CLASS(PeripheralPerform, StdObject)
QVO_SEAM_DEFINE(PeripheralStatusEvents)
QVO_SEAM_DEFINE(CtiServerTime)

int32_t PeripheralPerform::m_ActivePeripheralTimeToHalf = 0;
// Both counters are static, so all objects of the class share them. The voice object copies them
// into its interval data when an interval closes; nothing in these methods resets them.
int32_t PeripheralPerform::m_RCServiceActivatedTime = 0;

namespace {

// A function-local static is built at the first call and lives until the program ends, so a ring
// can keep a reference to it for as long as it exists.
const PerfRingTraits& PeripheralRingTraits() {
    static const PerfRingTraits traits{
        "PeripheralPerform", "m_PeripheralPerfBucket", "", false, false, false, nullptr};
    return traits;
}

// Offsets in the QTF's peripheral record.
enum ConfigOffset : size_t {
    // Byte offsets, not indexes. The four version texts lie 32 bytes apart from 40 up to 168,
    // which is where kVersionField comes from, and the words from 188 up to the service level at
    // 204 are the today counters, 4 bytes each. SetTable is the reader of these offsets and checks
    // the record's length first.
    kModeOffset = 28,
    kDateTimeOffset = 32,
    kAbsHalfHourOffset = 36,
    kProtocolVersionOffset = 40,
    kSchemaVersionOffset = 72,
    kDataLinkVersionOffset = 104,
    kPeripheralVersionOffset = 136,
    kPeripheralTimeOffset = 168,
    kTimeZoneOffset = 172,
    kStatusOffset = 176,
    kCallsInProgressOffset = 180,
    kAgentsLoggedOnOffset = 184,
    kTodayCountersOffset = 188,
    kServiceLevelOffset = 204,
    kPeripheralDataOffset = 208,
};
constexpr size_t kVersionField = 32;

// The conversion to a signed value matters: a word of 0xFFFFFFFF becomes -1, which the setters
// take as no value supplied.
int32_t Word(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

// Used for the mode event's text. An unknown mode still yields a string, so the caller can pass
// the result on without a null test.
const char* ModeName(int32_t mode) {
    switch (mode) {
        case PeripheralPerform::PROCESSOR_OFFLINE:
            return "PROCESSOR_OFFLINE";
        case PeripheralPerform::PRIMARY_PROCESSOR:
            return "PRIMARY_PROCESSOR";
        case PeripheralPerform::BACKUP_PROCESSOR:
            return "BACKUP_PROCESSOR";
        default:
            return "Unknown Peripheral Mode specified.\n";
    }
}

GlobalObject* Global() {
    return GetGlobalInformation()->PeekGlobalObject();
}
// The global object may not exist, so its absence counts as tracing off.
bool TracePeripheral() {
    GlobalObject* global = Global();
    return global != nullptr && global->GetTracePeripheral() != 0;
}

// The performance elements the QTF supplies itself, by client type (voice and peripheral-wide only).
uint32_t SuppliedElements(int32_t clientType) {
    // Bit n of the result stands for element type n, the form Supplies tests. Client type 13
    // supplies mode and status, types 30, 51, 52 and 54 the mode alone, other types nothing.
    switch (clientType) {
        case 13:
            return (1u << PeripheralPerform::kPeripheralMode) | (1u << PeripheralPerform::kStatus);
        case 30:
        case 51:
        case 52:
        case 54:
            return 1u << PeripheralPerform::kPeripheralMode;
        default:
            return 0;
    }
}

// The interval (Half) counts and the today counters they are the differences of.
struct Half {
    RTPeripheral::Counter counter;
    LongVariable PeripheralWZUData::*member;
};
// Pairs a running today counter with the interval count derived from it. ConstructWZURTDelta sends
// these four members as elements 13 to 16, so a pair matched wrongly here would send one count
// under another's element.
constexpr Half kHalf[] = {
    {RTPeripheral::kCallsOfferedToday, &PeripheralWZUData::m_CallsOfferedHalf},
    {RTPeripheral::kServiceLevelCallsOfferedToday, &PeripheralWZUData::m_ServiceLevelCallsOfferedHalf},
    {RTPeripheral::kServiceLevelCallsToday, &PeripheralWZUData::m_ServiceLevelCallsHalf},
    {RTPeripheral::kServiceLevelCallsAbandonedToday, &PeripheralWZUData::m_ServiceLevelAbandsHalf},
};

// Every Half count of data from the current bucket and the half-hour base (a base of -1 adopts the
// current value).
void ComputeHalfValues(PeripheralWZUData& data, const RTPeripheral& cur, RTPeripheral& hh) {
    // hh is not const because HalfDifference receives the base itself and may change it. When it
    // reports no value, the Half member keeps what it had. With a base of 500 and a current
    // counter of 512 the interval count is 12.
    for (const Half& half : kHalf) {
        int32_t value = 0;
        if (HalfDifference(cur.Get(half.counter), hh.At(half.counter), &value))
            (data.*half.member).SetValue(value);
    }
}

// Maps by distance from kCallsOfferedToday, so the four today element types must be consecutive
// and in the same order as RTPeripheral::Counter. The callers pass one of those four types;
// another type would give a counter that does not exist.
RTPeripheral::Counter CounterOf(int32_t type) {
    return static_cast<RTPeripheral::Counter>(type - PeripheralPerform::kCallsOfferedToday);
}

}  // namespace

// Leaves the buckets uncreated, the half-hour bucket at -1 and the interval data unset. This suits
// an object whose state arrives from elsewhere, with TransferComplete repairing the ring
// afterwards; Data() creates the interval data if it is asked for earlier.
PeripheralPerform::PeripheralPerform()
    : ring(*this, PeripheralRingTraits(), kNumPerfBuckets, -1), interval(*this, m_Texts) {
    m_Configured = 1;
    BuildTexts();
}

// The peripheral and the domain are set in the initialiser list because the body depends on them:
// BuildTexts prints the domain, and InitializeWZUData chooses its starting values by the client
// type that GetFacts reads from the peripheral.
PeripheralPerform::PeripheralPerform(Peripheral* peripheral, int32_t numBuckets, int32_t currentHHBucket,
                                     int32_t mrDomainID)
    : ring(*this, PeripheralRingTraits(), numBuckets, currentHHBucket),
      interval(*this, m_Texts),
      m_Peripheral(peripheral),
      m_MRDomainID(mrDomainID),
      m_Global(mrDomainID == kGlobalMRD ? 1 : 0) {
    m_Configured = 1;
    // The unsigned conversion keeps the index between 0 and kHashBuckets - 1 for a negative domain
    // as well; a signed remainder could be negative. TransferComplete repeats the same formula,
    // and the two must stay equal or an object would be filed under different buckets.
    m_HashIndex = static_cast<int32_t>(static_cast<uint32_t>(mrDomainID) % kHashBuckets);
    BuildTexts();
    InitializeWZUData(1);
    ring.CreatePerfBuckets();
}

// Works without a Peripheral: m_Peripheral stays null, so GetFacts answers with the copy stored
// here. These facts do not follow later changes, unlike those read from a live peripheral.
PeripheralPerform::PeripheralPerform(const Facts& facts, int32_t numBuckets, int32_t currentHHBucket,
                                     int32_t mrDomainID)
    : ring(*this, PeripheralRingTraits(), numBuckets, currentHHBucket),
      interval(*this, m_Texts),
      m_MRDomainID(mrDomainID),
      m_Global(mrDomainID == kGlobalMRD ? 1 : 0),
      m_Facts(facts) {
    m_Configured = 1;
    m_HashIndex = static_cast<int32_t>(static_cast<uint32_t>(mrDomainID) % kHashBuckets);
    BuildTexts();
    InitializeWZUData(1);
    ring.CreatePerfBuckets();
}

PeripheralPerform::~PeripheralPerform() = default;

// Builds the trace formats in two stages. The first snprintf fills in the domain and turns %%-4d
// into %-4d, so the PID and the times are left for the later trace call. For domain 1, slot 0
// becomes "Peripheral Temp Data Restored (PID %-4d, MRDID 1) -> RestoreDateTime %s".
void PeripheralPerform::BuildTexts() {
    char buffer[200];
    auto make = [&](int32_t slot, const char* head, const char* tail) {
        std::snprintf(buffer, sizeof buffer, "%s (PID %%-4d, MRDID %d) -> %s", head, m_MRDomainID, tail);
        // The returned pointer refers to the string held in m_TextStorage, so it lasts until that
        // slot is assigned again. Each text therefore needs a slot of its own, and a rebuild has
        // to store the new pointers in m_Texts, as the assignments below do.
        m_TextStorage[slot] = buffer;
        return m_TextStorage[slot].c_str();
    };
    m_Texts.currentName = "m_PeripheralWZUData";
    m_Texts.dailyName = "m_DailyPeripheralWZUData";
    m_Texts.restoreName = "m_RestorePeripheralWZUData";
    m_Texts.saveName = "m_SaveHHPeripheralWZUData";
    m_Texts.restoreAdded = "Restore Data added to HH Data: PID %-4d HH %s (%d)";
    m_Texts.dailyAdded = "HH Daily Data: PID %-4d Start %s Current %s HH %s (%d)";
    m_Texts.tempRestored = make(0, "Peripheral Temp Data Restored", "RestoreDateTime %s");
    // The three daily texts share this tail and so take the same arguments in the same order; a
    // change here affects all three trace calls.
    const char* dates = "Restored Date Time %s %s, Original Date Time %s %s, Router Midnight %s";
    m_Texts.dailyRecordRestored = make(1, "Peripheral Daily Data Restored", dates);
    m_Texts.dailyRecordAdded = make(2, "Peripheral Daily Data Added", dates);
    m_Texts.dailyRecordNotRestored = make(3, "Peripheral Daily Data Not Restored", dates);
}

// The order of these calls is the order of the member description, with the ring's and the
// interval's own fields inserted where they are called. A version of 0 or less describes the base
// class alone. m_Facts, m_TextStorage and m_LastElementsWritten are not described, so they do not
// travel with the object.
void PeripheralPerform::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    ring.DescribeFields(*this);
    STD_FIELD(m_AbsHalfHour, FT_LONG);
    STD_FIELD(m_LastHHUpdateTime, FT_TIME);
    AddField(&m_Peripheral, FT_OBJECT_REF, static_cast<int32_t>(sizeof m_Peripheral), "m_Peripheral",
             &Peripheral::StaticClassInfo());
    interval.DescribeFields(*this);
    STD_FIELD(m_tracing, FT_BOOL);
    STD_FIELD(m_HashIndex, FT_LONG);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_Global, FT_BOOL);
    STD_FIELD(m_PDServiceStatus, FT_LONG);
    STD_FIELD(m_PDServiceActivatedTime, FT_TIME);
    STD_FIELD(m_ActivePeripheralDataTimeHalf, FT_LONG);
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_PreRoutedCallList, FT_OBJECT_LIST);
    STD_FIELD(m_NumPreRoutedCalls, FT_LONG);
    // The two static counters belong to the class and not to one object, so they are added on
    // request only; the base class is always called with 0 for the same argument.
    if (withStatics != 0) {
        AddStaticField(&m_ActivePeripheralTimeToHalf, FT_LONG, 4, "m_ActivePeripheralTimeToHalf");
        AddStaticField(&m_RCServiceActivatedTime, FT_LONG, 4, "m_RCServiceActivatedTime");
    }
}

// Restores what the description does not carry or what depends on it: the ring is repaired first,
// then the hash index and the trace texts are rebuilt from the received domain. Filing comes last,
// when the object is complete.
void PeripheralPerform::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    ring.RepairReceived();
    m_HashIndex = static_cast<int32_t>(static_cast<uint32_t>(m_MRDomainID) % kHashBuckets);
    BuildTexts();
    // Without a peripheral the object is not handed to the statistics; it stays repaired but
    // unfiled, and the trace names its domain.
    if (m_Peripheral == nullptr) {
        LNQTraceMessage("PeripheralPerform::TransferComplete - MRDID %d has no peripheral: not filed.",
                        m_MRDomainID);
        return;
    }
    peripheral_statistics::FileTransferred(*this);
}

// Gathers the facts anew at each call, so a changed client type or service state takes effect at
// once. The stored m_Facts are used when there is no peripheral.
PeripheralPerform::Facts PeripheralPerform::GetFacts() const {
    if (m_Peripheral == nullptr) return m_Facts;
    Facts facts;
    facts.peripheralID = m_Peripheral->GetPeripheralID();
    facts.clientType = m_Peripheral->GetClientType();
    facts.rcServiceActive = (m_Peripheral->RCState().m_RCServiceStatus & kRCActive) != 0;
    QTFCtrlBlock* block = m_Peripheral->GetQTFCtrlBlock();
    // A missing control block counts as the ACD time interval being off, and so does a setting
    // other than 1; SetTable then does not use the record's date and time.
    facts.enableACDTime = block != nullptr && block->GetEnableACDTimeInterval() == 1;
    facts.serviceLevelType = GetMRDServiceLevelType(m_Peripheral->GetTables(), m_MRDomainID);
    return facts;
}

void PeripheralPerform::InitializePerfBucket(RTPeripheral& bucket) {
    bucket.Initialize(GetFacts().clientType, m_MRDomainID, GetGlobalInformation()->IsAspServ() != 0);
}

// Gives the current interval data and creates them at first need, so the returned reference is
// usable right after construction or a transfer. Fetch it again after interval.Initialize, as
// InitializeWZUData does, and do not keep it across that call.
PeripheralWZUData& PeripheralPerform::Data() {
    if (interval.GetData() == nullptr) interval.Initialize();
    return *interval.GetData();
}

// The global object reports status event 4, the one SetPeripheralMode uses for going offline,
// before its values are reset. A flag of 0 lets the voice object keep its active times; see
// InitializeWZUData.
void PeripheralPerform::Reinitialize(int32_t flag) {
    if (IsGlobal()) GetPeripheralStatusEvents().KQStatusEvent(4, GetFacts().peripheralID);
    ring.ResetPerfBuckets();
    InitializeWZUData(flag);
}

// Resets the interval and daily data, then gives them starting values by domain and client type.
// The final state comes in layers: interval.Initialize first, then active times, mode, agent and
// call values, so the later steps must not move ahead of Initialize.
void PeripheralPerform::InitializeWZUData(int32_t flag) {
    const bool voice = m_MRDomainID == kVoiceMRD;
    struct Times {
        int32_t data = 0, routingClient = 0, peripheral = 0, cti = 0;
    };
    // Saves the active times when the object is the voice one, the flag is 0 and the data exist.
    // In the other cases it returns zeros, so a flag of 1 restarts the voice times at 0.
    auto kept = [&](PeripheralWZUData* from) {
        Times times;
        if (from != nullptr && voice && flag == 0) {
            times = {from->m_ActivePeripheralDataTimeHalf.GetLong(),
                     from->m_ActiveRoutingClientTimeHalf.GetLong(),
                     from->m_ActivePeripheralTimeHalf.GetLong(), from->m_ActiveCTIServerTimeHalf.GetLong()};
        }
        return times;
    };
    // Both sets must be read before interval.Initialize, which would otherwise wipe the times that
    // are to be kept.
    const Times current = kept(interval.GetData());
    const Times daily = kept(interval.GetDailyData());
    interval.Initialize();
    PeripheralWZUData& data = *interval.GetData();
    if (voice) {
        data.SetActiveTimes(current.data, current.routingClient, current.peripheral, current.cti);
        interval.GetDailyData()->SetActiveTimes(daily.data, daily.routingClient, daily.peripheral, daily.cti);
    }
    if (IsGlobal()) {
        data.m_PeripheralMode.SetValue(PROCESSOR_OFFLINE);
        data.m_Status.SetValue(kOfflineStatus);
    }
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // Without a control block the reporting interval falls back to 30 minutes.
    data.m_histReportInterval.SetValue(block != nullptr ? block->GetHistoricalReportingInterval() : 30);
    data.m_MaxNumberLoggedOnAgents = 0;
    // The common starting point for client types that count calls and agents. -2 marks the service
    // level as not applicable, and SetTable respects that mark: it no longer takes the service
    // level from the QTF's record.
    auto zeroCallValues = [&data] {
        data.m_CallsInProgress.SetValue(0);
        data.m_AgentsLoggedOn.SetValue(0);
        data.m_ServiceLevelHalf.SetValue(-2);
        data.m_NumCallsInProgressSamples = 0;
        data.m_TotalCallsInProgressSamples = 0;
        data.m_MaxCallsInProgress = 0;
    };
    const int32_t clientType = GetFacts().clientType;
    switch (clientType) {
        case 6:
        case 9:
        case 24:
            // For these types the service level is not applicable in any domain, but the call and
            // agent counts start at 0 outside voice only. The voice object keeps what
            // interval.Initialize gave it until a value arrives.
            data.m_ServiceLevelHalf.SetValue(-2);
            if (!voice) {
                data.m_CallsInProgress.SetValue(0);
                data.m_AgentsLoggedOn.SetValue(0);
                data.m_NumCallsInProgressSamples = 0;
                data.m_TotalCallsInProgressSamples = 0;
                data.m_MaxCallsInProgress = 0;
            }
            break;
        case 13:
            zeroCallValues();
            // Starting both port counts at 0 makes them set from the beginning, so the first
            // IncrementVRUPorts goes from 0 to 1 without passing the unset case in ChangePorts.
            data.m_VRUPortsUsed.SetValue(0);
            data.m_CallControlPortsUsed.SetValue(0);
            break;
        case 15:
            break;
        case 48:
            // The voice object of this type gets no values here, so its service level is not
            // marked -2 by this method and can be taken from the record in SetTable.
            if (!voice) zeroCallValues();
            break;
        case 1:
        case 4:
        case 5:
        case 11:
        case 12:
        case 18:
        case 19:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 32:
        case 47:
        case 49:
        case 50:
        case 51:
        case 52:
        case 54:
        case 55:
            zeroCallValues();
            break;
        default:
            // An unknown client type is traced, and the object goes on with the values set so far;
            // the global values below are still applied.
            QVOTraceMessage(FAIL_STATISTICS,
                            "PeripheralPerform::InitializeWZUData - Invalid client type specified %d.",
                            clientType);
            break;
    }
    if (IsGlobal()) {
        data.m_PeripheralTimeOffset.SetValue(0);
        for (LongVariable& word : data.m_PeripheralData) word.SetValue(0);
    }
}

// ---- elements ----

bool PeripheralPerform::Supplies(int32_t type) const {
    // Limited to the voice and global domains: for another domain the answer is false whatever the
    // client type, so its elements can be set through SetElement.
    if (m_MRDomainID != kVoiceMRD && m_MRDomainID != kGlobalMRD) return false;
    // The range check comes before the shift, since shifting a 32-bit value by a negative count or
    // by 32 or more is undefined behaviour.
    if (type < 0 || type >= 32) return false;
    return (SuppliedElements(GetFacts().clientType) & (1u << type)) != 0;
}

// Adds to a count held either in the interval data (calls, agents) or in the current bucket (today
// counters). An element the QTF supplies itself is left unchanged and answered with 1, while an
// invalid type gives 0 with a trace.
int32_t PeripheralPerform::AddToElement(int32_t type, int32_t amount) {
    RTPeripheral* cur = ring.GetCurrentBucket(PerfBucketRing<RTPeripheral>::kWrite);
    if (Supplies(type)) return 1;
    switch (type) {
        case kCallsInProgress:
            return AddToCallsInProgress(amount);
        case kAgentsLoggedOn:
            return AddToAgentsLoggedOn(amount);
        case kCallsOfferedToday:
        case kServiceLevelCallsOfferedToday:
        case kServiceLevelCallsAbandonedToday:
        case kServiceLevelCallsToday:
            return cur->Add(CounterOf(type), amount);
        default:
            QVOTraceMessage(FAIL_STATISTICS,
                            "PeripheralPerform::AddToElement - Invalid elementType specified %d", type);
            return 0;
    }
}

// Stores an absolute value. An element supplied by the QTF is left alone, so a caller cannot
// overwrite it here; SetTable gets past this test for the mode and the status by writing them
// itself. For calls, agents and status -1 means no value and keeps the old one.
void PeripheralPerform::SetElement(int32_t type, int32_t value) {
    RTPeripheral* cur = ring.GetCurrentBucket(PerfBucketRing<RTPeripheral>::kWrite);
    if (Supplies(type)) return;
    PeripheralWZUData& data = Data();
    switch (type) {
        case kPeripheralMode:
            SetPeripheralMode(value);
            return;
        case kStatus:
            if (value != -1) data.m_Status.SetValue(value);
            return;
        case kCallsInProgress:
            if (value != -1) data.m_CallsInProgress.SetValue(value);
            return;
        case kAgentsLoggedOn:
            if (value == -1) return;
            data.m_AgentsLoggedOn.SetValue(value);
            // The maximum follows at once instead of waiting for the next SampleCallsInProgress,
            // so a short peak between two samples still counts: 12 after a maximum of 10 makes it
            // 12, and a later 8 leaves it there.
            if (value > data.m_MaxNumberLoggedOnAgents) data.m_MaxNumberLoggedOnAgents = value;
            return;
        case kCallsOfferedToday:
        case kServiceLevelCallsOfferedToday:
        case kServiceLevelCallsAbandonedToday:
        case kServiceLevelCallsToday:
            // Counters go through Raise and not through a plain assignment, as the record's
            // counters do in SetTable, so both sources follow the same rule.
            cur->Raise(CounterOf(type), value);
            return;
        default:
            QVOTraceMessage(FAIL_STATISTICS,
                            "PeripheralPerform::SetElement - Invalid elementType specified %d", type);
            return;
    }
}

// Reads an element from the place SetElement writes it: today counters from the current bucket,
// the others from the interval data. An invalid type gives -1, which a caller cannot tell from an
// unset value except by the trace.
int32_t PeripheralPerform::GetElement(int32_t type) {
    RTPeripheral* cur = ring.GetCurrentBucket(PerfBucketRing<RTPeripheral>::kWrite);
    PeripheralWZUData& data = Data();
    switch (type) {
        case kPeripheralMode:
            return data.m_PeripheralMode.GetLong();
        case kStatus:
            return data.m_Status.GetLong();
        case kCallsInProgress:
            return data.m_CallsInProgress.GetLong();
        case kAgentsLoggedOn:
            return data.m_AgentsLoggedOn.GetLong();
        case kCallsOfferedToday:
        case kServiceLevelCallsOfferedToday:
        case kServiceLevelCallsAbandonedToday:
        case kServiceLevelCallsToday:
            return cur->Get(CounterOf(type));
        default:
            QVOTraceMessage(FAIL_STATISTICS,
                            "PeripheralPerform::GetElement - Invalid elementType specified %d", type);
            return -1;
    }
}

// Returns the new count. A result of 0 can mean an empty count or a violation, where the sum fell
// below 0; the trace tells the two apart.
int32_t PeripheralPerform::AddToCallsInProgress(int32_t amount) {
    LongVariable& value = Data().m_CallsInProgress;
    value.Add(amount);
    if (value.GetLong() < 0) {
        QVOTraceMessage(FAIL_STATISTICS,
                        "PeripheralPerform::AddToCallsInProgress - CallsInProgress violation!");
        return 0;
    }
    return value.GetLong();
}

// Follows AddToCallsInProgress: a sum below 0 is traced and answered with 0. The maximum of
// logged-on agents is not touched here; SampleCallsInProgress picks up the new count.
int32_t PeripheralPerform::AddToAgentsLoggedOn(int32_t amount) {
    LongVariable& value = Data().m_AgentsLoggedOn;
    value.Add(amount);
    if (value.GetLong() < 0) {
        QVOTraceMessage(FAIL_STATISTICS,
                        "PeripheralPerform::AddToAgentsLoggedOn - AgentsLoggedOn violation!");
        return 0;
    }
    return value.GetLong();
}

// ---- ports ----

int32_t PeripheralPerform::ChangePorts(LongVariable& ports, int32_t step, const char* name,
                                       const char* violation) {
    // Takes the variable to change, so that both port counts share one rule. A decrement at 0 or
    // below is refused before anything is written: the count stays as it is and is returned with a
    // violation trace.
    const int32_t value = ports.GetLong();
    if (step < 0 && value <= 0) {
        QVOTraceMessage(FAIL_STATISTICS, "PeripheralPerform::%s - %s violation!", name, violation);
        return value;
    }
    // An unset count (-1) counts from 0: the first port taken is kept.
    const int32_t next = (value == -1 && step > 0 ? 0 : value) + step;
    ports.SetValue(next);
    if (TracePeripheral()) LNQTraceMessage("PeripheralPerform::%s - %d", name, next);
    // Reached with a negative result only when the old value was below -1: -2 with a step of 1
    // gives -1. It is traced as a violation and answered with 0.
    if (next < 0) {
        QVOTraceMessage(FAIL_STATISTICS, "PeripheralPerform::%s - %s violation!", name, violation);
        return 0;
    }
    return next;
}

int32_t PeripheralPerform::IncrementVRUPorts() {
    return ChangePorts(Data().m_VRUPortsUsed, 1, "IncrementVRUPorts", "VRUPortsUsed");
}
int32_t PeripheralPerform::IncrementCallControlPorts() {
    return ChangePorts(Data().m_CallControlPortsUsed, 1, "IncrementCallControlPorts", "CallControlPortsUsed");
}
// The result is dropped: a decrement below 0 shows up in the trace alone, and the count is left as
// it was.
void PeripheralPerform::DecrementVRUPorts() {
    ChangePorts(Data().m_VRUPortsUsed, -1, "DecrementVRUPorts", "VRUPortsUsed");
}
void PeripheralPerform::DecrementCallControlPorts() {
    ChangePorts(Data().m_CallControlPortsUsed, -1, "DecrementCallControlPorts", "CallControlPortsUsed");
}

// ---- configuration values ----

void PeripheralPerform::SetPeripheralMode(int32_t mode) {
    PeripheralWZUData& data = Data();
    const int32_t old = data.m_PeripheralMode.GetLong();
    // -1 means no mode supplied. Returning on an equal mode keeps a record that repeats the mode
    // from raising the event and rewriting the status each time it arrives.
    if (mode == -1 || mode == old) return;
    LNQEventDataS2(kEventPeripheralMode, 0, 0, 0, nullptr, ModeName(mode), ModeName(old));
    data.m_PeripheralMode.SetValue(mode);
    // The status follows the mode, offline or 0, unless the QTF supplies the status itself, as it
    // does for client type 13.
    if (!Supplies(kStatus)) data.m_Status.SetValue(mode == PROCESSOR_OFFLINE ? kOfflineStatus : 0);
    const Facts facts = GetFacts();
    const bool ipPeripheral =
        facts.clientType == 30 || facts.clientType == 51 || facts.clientType == 52 || facts.clientType == 54;
    // For these client types the online event is held back while the routing client service is
    // inactive. The new mode and status are already stored at this point, and going offline is
    // reported in any case.
    if (ipPeripheral && mode != PROCESSOR_OFFLINE && !facts.rcServiceActive) return;
    GetPeripheralStatusEvents().KQStatusEvent(mode == PROCESSOR_OFFLINE ? 4 : 3, facts.peripheralID);
}

// Applies the QTF's whole record. The length is checked once, up front, because the reads below
// use fixed offsets. The order matters in places: the half-hour base is set before the counters
// are raised, and the mode before the status, so that an explicit status in the record wins over
// the one derived from the mode.
void PeripheralPerform::SetTable(const uint8_t* record, size_t length) {
    if (record == nullptr || length < kConfigRecordSize) {
        LNQTraceMessage(
            "PeripheralPerform::SetTable - peripheral record of %zu bytes dropped (%zu expected).",
            record == nullptr ? static_cast<size_t>(0) : length, kConfigRecordSize);
        return;
    }
    RTPeripheral* cur = ring.GetCurrentBucket(PerfBucketRing<RTPeripheral>::kWrite);
    const bool traced = (LNQGetTraceMask() & 0x2) != 0;
    // The first record brings counters that have been running since before this object saw them.
    // Giving them to the half-hour base as well keeps that history out of the interval: with 500
    // calls in the first record, base and current are both 500 and the interval starts at 0
    // instead of 500. The flag is then cleared, so later records raise the current bucket alone.
    if (ring.GetFirstBucket() != 0) {
        if (traced)
            LNQTraceMessage("PeripheralPerform::SetTable CurBucket=%d - FIRST_BUCKET",
                            ring.GetCurrentPerfBucket());
        RTPeripheral* hh = ring.GetCurrentHHBucket();
        for (int32_t i = 0; i < RTPeripheral::kCounterCount; ++i)
            hh->Raise(static_cast<RTPeripheral::Counter>(i), Word(record, kTodayCountersOffset + 4 * i));
        ring.SetFirstBucket(0);
    }
    // The flags are kept as they were before the record is applied, so the closing trace can show
    // both states.
    const int32_t modifiedBefore = cur->m_Status & RTPeripheral::kModified;
    const int32_t pendingBefore = cur->m_Status & RTPeripheral::kDeltaPending;
    PeripheralWZUData& data = Data();
    // Calls the setter directly and not through SetElement, which would ignore the mode for client
    // types whose QTF supplies it. This record is that supply.
    if (IsGlobal()) SetPeripheralMode(Word(record, kModeOffset));
    const Facts facts = GetFacts();
    if (facts.enableACDTime) SetDateTime(Word(record, kDateTimeOffset));
    struct Version {
        CharVariable* variable;
        size_t offset;
    };
    const Version versions[] = {{&data.m_PeripheralVersion, kPeripheralVersionOffset},
                                {&data.m_DataLinkVersion, kDataLinkVersionOffset},
                                {&data.m_ProtocolVersion, kProtocolVersionOffset},
                                {&data.m_SchemaVersion, kSchemaVersionOffset}};
    for (const Version& version : versions) {
        char text[kVersionField] = {};
        // Copies 31 of the 32 bytes into a zeroed buffer, so the text is terminated even if the
        // field in the record is full. An empty text or an unchanged one is skipped, which avoids
        // marking the version as modified and sending it again.
        std::memcpy(text, record + version.offset, kVersionField - 1);
        if (text[0] == '\0' || std::strcmp(text, version.variable->GetChar()) == 0) continue;
        version.variable->SetBounded(text, kVersionField);
    }
    // Runs after SetPeripheralMode and replaces the status derived there; with -1 in the record
    // the derived status stands.
    if (const int32_t status = Word(record, kStatusOffset); status != -1) data.m_Status.SetValue(status);
    if (const int32_t time = Word(record, kPeripheralTimeOffset); time != -1) {
        const int32_t offset = GetSecondsUntil(static_cast<uint32_t>(time));
        const int32_t current = data.m_PeripheralTimeOffset.GetLong();
        // A difference of up to 2 seconds is ignored, so jitter in the delivery of records does
        // not cause a new offset to be sent each time: from 10 to 12 nothing changes, 13 is
        // stored. The subtraction is done in 64 bits so that it cannot overflow.
        if (std::abs(static_cast<int64_t>(offset) - current) > 2)
            data.m_PeripheralTimeOffset.SetValue(offset);
    }
    if (const int32_t zone = Word(record, kTimeZoneOffset); zone != -1)
        data.m_PeripheralTimeZone.SetValue(zone);
    for (int32_t i = 0; i < PeripheralWZUData::kPeripheralDataWords; ++i)
        SetPeripheralData(i, Word(record, kPeripheralDataOffset + 4 * static_cast<size_t>(i)));
    // The counters enter the current bucket after the base was settled above; the difference
    // between the two is taken later, in ComputeHalfValues.
    for (int32_t i = 0; i < RTPeripheral::kCounterCount; ++i)
        cur->Raise(static_cast<RTPeripheral::Counter>(i), Word(record, kTodayCountersOffset + 4 * i));
    // Through SetElement, so -1 in the record leaves the count alone and the agents' maximum
    // follows.
    SetElement(kCallsInProgress, Word(record, kCallsInProgressOffset));
    SetElement(kAgentsLoggedOn, Word(record, kAgentsLoggedOnOffset));
    // -2 marks a service level that does not apply to this client type. Without the test the
    // record's value would overwrite the mark set by InitializeWZUData.
    if (data.m_ServiceLevelHalf.GetLong() != -2)
        data.m_ServiceLevelHalf.SetValue(Word(record, kServiceLevelOffset));
    if (traced) {
        // Each printed number holds two states: the flags now in the low 16 bits and the flags
        // before the record in the high 16 bits.
        LNQTraceMessage("PeripheralPerform::SetTable CurBucket=%d - Modfied=0x%x Pending=0x%x",
                        ring.GetCurrentPerfBucket(),
                        (cur->m_Status & RTPeripheral::kModified) | (modifiedBefore << 16),
                        (cur->m_Status & RTPeripheral::kDeltaPending) | (pendingBefore << 16));
    }
}

void PeripheralPerform::SetAbsHalfHour(int32_t index) {
    if (index == m_AbsHalfHour) return;
    m_AbsHalfHour = index;
    // Sets the flags in this object's own m_Status, not in a bucket's, although the constants come
    // from RTPeripheral. An unchanged index returns earlier and marks nothing.
    m_Status |= RTPeripheral::kModified | RTPeripheral::kDeltaPending;
}

// The first date and time is just stored. From then on a different value also renews the offset to
// the clock, while a repeated one leaves it alone, because a peripheral time that has not moved
// says nothing new.
void PeripheralPerform::SetDateTime(int32_t dateTime) {
    if (dateTime == -1) return;
    PeripheralWZUData& data = Data();
    const int32_t current = data.m_DateTime.GetLong();
    if (current != -1 && current != dateTime)
        data.m_PeripheralTimeOffset.SetValue(GetSecondsUntil(static_cast<uint32_t>(dateTime)));
    data.m_DateTime.SetValue(dateTime);
}

void PeripheralPerform::SetHistReportInterval(int32_t minutes) {
    // Accepts the two interval lengths of 15 and 30 minutes; another value is ignored without a
    // trace and the old one stays.
    if (minutes == 15 || minutes == 30) Data().m_histReportInterval.SetValue(minutes);
}

void PeripheralPerform::SetPeripheralData(int32_t index, int32_t value) {
    // Only the sixteen words exist: a negative index is refused as one past the end is.
    if (index < 0 || index >= PeripheralWZUData::kPeripheralDataWords) {
        QVOTraceMessage(FAIL_STATISTICS, "PeripheralPerform::SetPeripheralData - index violation!");
        return;
    }
    LongVariable& word = Data().m_PeripheralData[index];
    // Writing on a difference only avoids touching a word that already holds the value.
    if (word.GetLong() != value) word.SetValue(value);
}

// Takes a packed DOS date and time. One that does not convert sets the time to 0 instead of
// keeping the previous value, so 0 stands for no valid update time.
void PeripheralPerform::SetLastHHUpdateTime(uint32_t dateTime) {
    uint64_t time = 0;
    if (!platform::CalendarToFileTime(platform::UnpackDosDateTime(dateTime), &time)) {
        m_LastHHUpdateTime = 0;
        if ((LNQGetTraceMask() & 0x1) != 0)
            LNQTraceMessage(
                "PeripheralPerform::SetLastHHUpdateTime - Invalid LastHHUpdateTime specified 0x%x", dateTime);
        return;
    }
    m_LastHHUpdateTime = time;
}

// ---- the PD service ----

void PeripheralPerform::ActivatePDService() {
    // A second activation must not move the start time, or the seconds since the first one would
    // be lost from the active time.
    if (IsPDServiceActive()) return;
    m_PDServiceStatus |= 1;
    m_PDServiceActivatedTime = GetGlobalInformation()->GetCurrentTime();
}

// Returns 1 when the service was active and has been stopped, 0 when there was nothing to stop.
// The finished stretch is added to m_ActivePeripheralDataTimeHalf before the start time is
// cleared, so several stretches in one interval add up.
int32_t PeripheralPerform::DeactivatePDService() {
    if (!IsPDServiceActive()) return 0;
    if (m_PDServiceActivatedTime != 0)
        m_ActivePeripheralDataTimeHalf +=
            PDSecondsRunning(m_PDServiceActivatedTime, GetGlobalInformation()->GetCurrentTime());
    m_PDServiceStatus &= ~1;
    m_PDServiceActivatedTime = 0;
    return 1;
}

int32_t PeripheralPerform::PDSecondsRunning(uint64_t since, uint64_t now) const {
    // Equal or reversed times count as 0; the unsigned subtraction would otherwise wrap to a huge
    // number.
    if (now <= since) return 0;
    // The times count in units of 100 nanoseconds, ten million to a second, and the division drops
    // the fraction: 25,000,000 units give 2 seconds. The result is held at the largest int32_t.
    const uint64_t seconds = (now - since) / 10'000'000ull;
    return seconds > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(seconds);
}

// ---- real time ----

bool PeripheralPerform::IsElementDue(int32_t messageType, int32_t element, LongVariable& value) {
    if (messageType == kFullTableMessage) return true;
    int32_t period = GetWZUSendDivisor(wzu::PERIPHERAL_CONFIG_TABLE, element);
    if (period <= 0) period = 1;
    return ring.GetCurrentPerfBucket() % period == 0 && value.IsChanged() != 0;
}

// Appends one numeric element if it is due, in the form its variable type asks for: scaled
// percentage or integer. ConstructWZURTDelta asks IsElementDue the same question beforehand for
// the call values, so the two must not come to differ.
void PeripheralPerform::WriteElement(WZUMsg& message, int32_t messageType, int32_t element,
                                     LongVariable& value) {
    if (!IsElementDue(messageType, element, value)) return;
    const int32_t id = GetFacts().peripheralID;
    const char* name = ElementTypeToString(wzu::PERIPHERAL_CONFIG_TABLE, element);
    if (LookupWZUVariableType(wzu::PERIPHERAL_CONFIG_TABLE, element) == wzu::WZU_SCALED_PERCENTAGE) {
        if (m_tracing != 0)
            LNQTraceMessage("PeripheralPerformTable %s=%d (%d)", name, value.GetLong(), value.GetCompare());
        message.QuickAddUpdateRecordScaledPercentageElement(wzu::PERIPHERAL_CONFIG_TABLE, id, element,
                                                            value.GetLong());
    } else {
        if (m_tracing != 0)
            LNQTraceMessage("PeripheralPerformTable %s=%d (%d), ElementType=%d, LastElementNumber=%d", name,
                            value.GetLong(), value.GetCompare(), element, 38);
        message.QuickAddUpdateRecordIntegerElement(wzu::PERIPHERAL_CONFIG_TABLE, id, element,
                                                   value.GetLong());
    }
    // The compare value moves forward only after the element was written. A change that was not
    // due keeps counting as changed and goes out on a later pass.
    value.UpdateCompareValue();
    ++m_LastElementsWritten;
}

// The counterpart of WriteElement for texts, with the same divisor rule but a modified flag in
// place of a compare value. The flag is cleared after writing, so a text that is not due yet stays
// pending.
void PeripheralPerform::WriteTextElement(WZUMsg& message, int32_t messageType, int32_t element,
                                         CharVariable& value) {
    if (messageType != kFullTableMessage) {
        int32_t period = GetWZUSendDivisor(wzu::PERIPHERAL_CONFIG_TABLE, element);
        if (period <= 0) period = 1;
        if (ring.GetCurrentPerfBucket() % period != 0 || value.IsModified() == 0) return;
    }
    const char* text = value.GetChar();
    if (m_tracing != 0)
        LNQTraceMessage("PeripheralPerformTable %s=\"%s\"",
                        ElementTypeToString(wzu::PERIPHERAL_CONFIG_TABLE, element), text);
    message.QuickAddUpdateRecordStringElement(wzu::PERIPHERAL_CONFIG_TABLE, GetFacts().peripheralID, element,
                                              text, static_cast<int>(std::strlen(text)));
    value.ClearModified();
    ++m_LastElementsWritten;
}

// Covers the elements of the global object and ignores the send divisors. It can therefore be true
// on a pass where none of the changed elements is due yet.
bool PeripheralPerform::ConfigurationChanged() {
    PeripheralWZUData& data = Data();
    for (LongVariable* v :
         {&data.m_PeripheralMode, &data.m_DateTime, &data.m_PeripheralTimeOffset, &data.m_PeripheralTimeZone,
          &data.m_Status, &data.m_VRUPortsUsed, &data.m_CallControlPortsUsed})
        if (v->IsChanged() != 0) return true;
    for (CharVariable* v :
         {&data.m_PeripheralVersion, &data.m_DataLinkVersion, &data.m_ProtocolVersion, &data.m_SchemaVersion})
        if (v->IsModified() != 0) return true;
    for (LongVariable& word : data.m_PeripheralData)
        if (word.IsChanged() != 0) return true;
    return false;
}

// Builds this object's part of a real-time message. The result is always 0; the number of elements
// written is left in m_LastElementsWritten, which starts again at 0 on each call. The Half values
// are computed first, because the change tests below compare them with what was last sent.
int32_t PeripheralPerform::ConstructWZURTDelta(WZUMsg& message, int32_t messageType, bool configFlag,
                                               int32_t minutes) {
    m_LastElementsWritten = 0;
    RTPeripheral* cur = ring.GetCurrentBucket(PerfBucketRing<RTPeripheral>::kRead);
    RTPeripheral* hh = ring.GetCurrentHHBucket();
    PeripheralWZUData& data = Data();
    ComputeHalfValues(data, *cur, *hh);
    const int32_t id = GetFacts().peripheralID;
    if (IsGlobal()) {
        if (configFlag) {
            // The domain goes out ahead of the elements it belongs to, on a full table or as soon
            // as one configuration value has changed.
            if (messageType == kFullTableMessage || ConfigurationChanged()) {
                message.QuickAddUpdateRecordIntegerElement(wzu::PERIPHERAL_CONFIG_TABLE, id,
                                                           wzu::PC_MR_DOMAIN_ID, m_MRDomainID);
                ++m_LastElementsWritten;
            }
            WriteElement(message, messageType, 2, data.m_PeripheralMode);
            WriteTextElement(message, messageType, 4, data.m_PeripheralVersion);
            WriteTextElement(message, messageType, 5, data.m_DataLinkVersion);
            WriteTextElement(message, messageType, 6, data.m_ProtocolVersion);
            WriteTextElement(message, messageType, 7, data.m_SchemaVersion);
            WriteElement(message, messageType, 8, data.m_PeripheralTimeOffset);
            WriteElement(message, messageType, 9, data.m_PeripheralTimeZone);
            WriteElement(message, messageType, 10, data.m_Status);
            for (int32_t i = 0; i < PeripheralWZUData::kPeripheralDataWords; ++i)
                WriteElement(message, messageType, 18 + i, data.m_PeripheralData[i]);
            WriteElement(message, messageType, 37, data.m_VRUPortsUsed);
            WriteElement(message, messageType, 38, data.m_CallControlPortsUsed);
            // The interval length and the date go out as a pair, and only once the peripheral has
            // supplied a date; until then both are withheld.
            if (data.m_DateTime.GetLong() != -1) {
                data.m_histReportInterval.SetValue(minutes);
                WriteElement(message, messageType, 35, data.m_histReportInterval);
                WriteElement(message, messageType, 36, data.m_DateTime);
            }
        }
    } else if (IsPDServiceActive()) {
        // The record names its MRD only when one of its elements goes out on this pass (an element changed
        // but not due by its send divisor waits, and so does the record).
        bool changed = false;
        int32_t element = 11;
        // The list must stay in the order of elements 11 to 17, as written below. IsElementDue
        // stands on the left of the || on purpose: with changed first, the call would be skipped
        // after the first hit and element++ with it, so later values would be tested under the
        // wrong number.
        for (LongVariable* v : {&data.m_CallsInProgress, &data.m_AgentsLoggedOn, &data.m_CallsOfferedHalf,
                                &data.m_ServiceLevelCallsOfferedHalf, &data.m_ServiceLevelAbandsHalf,
                                &data.m_ServiceLevelCallsHalf, &data.m_ServiceLevelHalf})
            changed = IsElementDue(messageType, element++, *v) || changed;
        if (changed) {
            message.QuickAddUpdateRecordIntegerElement(wzu::PERIPHERAL_CONFIG_TABLE, id, wzu::PC_MR_DOMAIN_ID,
                                                       m_MRDomainID);
            ++m_LastElementsWritten;
        }
        // Each call tests again whether its element is due. Nothing between the loop above and
        // these calls alters the values, so the domain is written exactly when one of these
        // elements follows.
        WriteElement(message, messageType, 11, data.m_CallsInProgress);
        WriteElement(message, messageType, 12, data.m_AgentsLoggedOn);
        WriteElement(message, messageType, 13, data.m_CallsOfferedHalf);
        WriteElement(message, messageType, 14, data.m_ServiceLevelCallsOfferedHalf);
        WriteElement(message, messageType, 15, data.m_ServiceLevelAbandsHalf);
        WriteElement(message, messageType, 16, data.m_ServiceLevelCallsHalf);
        WriteElement(message, messageType, 17, data.m_ServiceLevelHalf);
    }
    // Clears the flag even when no element was written; elements still waiting are found again
    // through their own change tests.
    cur->m_Status &= ~RTPeripheral::kDeltaPending;
    return 0;
}

// Takes one sample of calls and agents. A statistic that holds -1 is unset and stays so. A sample
// without calls raises the number of samples but not the total: after 3 samples with a total of
// 10, a sample of 4 calls gives 4 and 14, a sample of 0 gives 4 and 10.
void PeripheralPerform::SampleCallsInProgress() {
    PeripheralWZUData& data = Data();
    const int32_t calls = data.m_CallsInProgress.GetLong();
    const int32_t agents = data.m_AgentsLoggedOn.GetLong();
    if (data.m_NumCallsInProgressSamples != -1) ++data.m_NumCallsInProgressSamples;
    if (data.m_TotalCallsInProgressSamples != -1 && calls > 0) data.m_TotalCallsInProgressSamples += calls;
    if (data.m_MaxCallsInProgress != -1 && calls > data.m_MaxCallsInProgress)
        data.m_MaxCallsInProgress = calls;
    if (data.m_MaxNumberLoggedOnAgents != -1 && agents > data.m_MaxNumberLoggedOnAgents)
        data.m_MaxNumberLoggedOnAgents = agents;
}

// ---- interval ----

void PeripheralPerform::SelectNextHHBucket(int32_t hhBucket, int32_t intervalOfDay, uint32_t dateTime,
                                           int32_t minutes, const IntervalTimes& times) {
    PeripheralWZUData& data = Data();
    // The ring calls the function with the closing buckets, so the final Half values are computed
    // from the old counters and base before the ring moves on. Computing them afterwards would
    // measure against the new base.
    const auto change = ring.SelectNextHHBucket(
        hhBucket, intervalOfDay,
        [&data](RTPeripheral& cur, RTPeripheral& hh) { ComputeHalfValues(data, cur, hh); });
    // Anything but a closed interval ends here, so the active times below are neither stored nor
    // reset.
    if (change != PerfBucketRing<RTPeripheral>::kClosed) return;
    if (m_MRDomainID == kVoiceMRD) {
        // The most seconds the interval can hold, with 0 minutes read as 30: 30 x 60 = 1800.
        const int32_t limit = (minutes == 0 ? 30 : minutes) * 60;
        int32_t running = 0;
        if (IsPDServiceActive())
            running = PDSecondsRunning(std::max(m_PDServiceActivatedTime, times.baseIntervalTime), times.now);
        // Running seconds plus those of stretches already ended, in 64 bits so the sum cannot
        // overflow: 600 running and 300 earlier give 900. The stored value is held at the limit.
        const int64_t pd = static_cast<int64_t>(running) + m_ActivePeripheralDataTimeHalf;
        data.m_ActivePeripheralTimeHalf.SetValue(m_ActivePeripheralTimeToHalf);
        data.m_ActivePeripheralDataTimeHalf.SetValue(static_cast<int32_t>(std::min<int64_t>(limit, pd)));
        data.m_ActiveRoutingClientTimeHalf.SetValue(m_RCServiceActivatedTime);
        // Passing true starts the clients' earlier seconds again at 0, which is right at this one
        // point where the interval ends; WriteTempFile asks with false.
        data.m_ActiveCTIServerTimeHalf.SetValue(GetCtiServerTime().ConnectedSecondsInInterval(
            times.baseIntervalTime, minutes == 0 ? 30 : minutes, true));
        // Reset after its value went into the data. The activation time stays, so a service that
        // is still active goes on counting in the next interval.
        m_ActivePeripheralDataTimeHalf = 0;
    }
    // Comes after the active times are stored, so that they are in the data being closed.
    interval.CloseInterval(dateTime, minutes);
    if (m_MRDomainID != kVoiceMRD) data.SetActiveTimes(-1, -1, -1, -1);
}

// Serves the current, summed and daily data alike. The number of agents logged on comes from the
// current data in each case, since a sum or a daily total has no present moment of its own.
int32_t PeripheralPerform::ConstructWZUIntervalRecord(PeripheralWZUData& data, uint8_t* record,
                                                      int32_t reportingInterval, int32_t reportingHalfHour,
                                                      bool reset) {
    const Facts facts = GetFacts();
    peripheral_records::IntervalRecordContext context;
    context.mrDomainID = m_MRDomainID;
    context.serviceLevelType = facts.serviceLevelType;
    context.peripheralID = facts.peripheralID;
    peripheral_records::BuildIntervalRecord(data, record, reportingInterval, reportingHalfHour, context,
                                            reset, Data().m_AgentsLoggedOn.GetLong());
    return 1;
}

// The interval saves its data first; the four plain sample values are then set from the current
// data outright, so the saved copy holds exactly the current maxima and sample counts. Nothing is
// copied when there are no saved data.
void PeripheralPerform::SaveHHData(uint32_t dateTime) {
    interval.SaveHHData(dateTime);
    PeripheralWZUData* saved = interval.GetSaveHHData();
    if (saved == nullptr) return;
    const PeripheralWZUData& current = Data();
    saved->m_MaxCallsInProgress = current.m_MaxCallsInProgress;
    saved->m_NumCallsInProgressSamples = current.m_NumCallsInProgressSamples;
    saved->m_TotalCallsInProgressSamples = current.m_TotalCallsInProgressSamples;
    saved->m_MaxNumberLoggedOnAgents = current.m_MaxNumberLoggedOnAgents;
}

// ---- temporary and restored data ----

int32_t PeripheralPerform::WriteTempFile(StatisticsTempFile& file, int32_t flag, int32_t reportingHalfHour,
                                         int32_t minutes, const TempTimes& times) {
    const int32_t length = minutes == 0 ? 30 : minutes;
    const int32_t intervalDateTime = times.intervalDateTime;
    // -1 means no day has been started, so the present interval becomes the start of the daily
    // data. It must be set before the daily record is written under this time.
    if (interval.GetDailyStartTime() == -1) interval.SetDailyStartTime(intervalDateTime);
    PeripheralWZUData& data = Data();
    int32_t running = 0;
    if (IsPDServiceActive())
        running = PDSecondsRunning(std::max(m_PDServiceActivatedTime, times.baseIntervalTime), times.now);
    // The same sum as at the close of the interval, but m_ActivePeripheralDataTimeHalf keeps its
    // value here, because the interval goes on and the close needs it again.
    const int64_t pd = static_cast<int64_t>(running) + m_ActivePeripheralDataTimeHalf;
    const int64_t cap = static_cast<int64_t>(length) * 60;
    const int64_t cti = GetCtiServerTime().ConnectedSecondsInInterval(times.baseIntervalTime, length, false);
    // The peripheral's and the CTI seconds are held at the interval's length; the CTI seconds are
    // summed over clients, so two clients connected for 1800 seconds give 3600 and are held at
    // 1800. The other two times are passed on as the caller supplies them.
    data.SetActiveTimes(static_cast<int32_t>(std::min(cap, pd)), times.routingClientSeconds, times.qtfSeconds,
                        static_cast<int32_t>(std::min(cap, cti)));
    const Facts facts = GetFacts();
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    const bool traceMissing = global != nullptr && global->GetTraceMissingData() != 0;
    const bool traceDaily = global != nullptr && global->GetTraceDailyData() != 0;
    auto text = [](int32_t dateTime) {
        return GetDailyDataCalendar().FormatDateTime(static_cast<uint32_t>(dateTime));
    };
    if (m_tracing != 0 && traceMissing) {
        LNQTraceMessage(
            "Peripheral Temp Date Time (PID %-4d, MRDID %-4d) -> RestoreDateTime %s, Current Interval "
            "DateTime "
            "%s",
            facts.peripheralID, m_MRDomainID, text(interval.GetRestoreDateTime()).c_str(),
            text(intervalDateTime).c_str());
    }
    uint8_t record[peripheral_records::kIntervalRecordSize] = {};
    PeripheralWZUData* restored = interval.GetRestoreData();
    // Data restored for this same interval belong in its record, or the new record would lose what
    // was counted before the restore. The test against -1 keeps an unset interval time from
    // matching an unset restore time.
    if (restored != nullptr && intervalDateTime != -1 && interval.GetRestoreDateTime() == intervalDateTime) {
        // The sum is made in a local object, so the restored data are not folded into the current
        // data and the next pass does not add them a second time.
        PeripheralWZUData sum;
        sum.Add(*restored, 0);
        sum.Add(data, 1);
        ConstructWZUIntervalRecord(sum, record, length, reportingHalfHour, false);
    } else {
        ConstructWZUIntervalRecord(data, record, length, reportingHalfHour, false);
    }
    file.WriteRecord(record, sizeof record, intervalDateTime);
    if (m_tracing != 0 && traceDaily) {
        LNQTraceMessage("Peripheral Daily Date Time (PID %-4d, MRDID %-4d) -> Daily Start DateTime %s",
                        facts.peripheralID, m_MRDomainID, text(interval.GetDailyStartTime()).c_str());
    }
    const int32_t span = GetMinutesBetween(static_cast<uint32_t>(interval.GetDailyStartTime()),
                                           static_cast<uint32_t>(interval.GetDailyCurrentTime()));
    uint8_t daily[peripheral_records::kIntervalRecordSize] = {};
    PeripheralWZUData* dailyData = interval.GetDailyData();
    // The daily span is split into minutes and hours: 150 minutes are passed as 30 and 2. Without
    // daily data the record stays all zeros and is still written.
    if (dailyData != nullptr) ConstructWZUIntervalRecord(*dailyData, daily, span % 60, span / 60, false);
    // Clears 16 bytes, four 32-bit values starting with the active peripheral data time, when the
    // flag is 0. It must follow the building of the record, which would fill them again.
    if (flag == 0) std::memset(daily + peripheral_records::kActivePeripheralDataTime, 0, 16);
    // The interval record above went out in the pass's own mode. If that mode starts the file
    // afresh, it has to change to append now, or the daily record would replace the one just
    // written.
    if (file.GetWriteMode() == 1) file.SetWriteMode(2);
    file.WriteRecord(daily, sizeof daily, interval.GetDailyStartTime());
    return 1;
}

// Hands the interval a reader to apply to the data it chooses, and adds what the interval itself
// does not know: whether to take the active times and whether this is the voice domain. Both are
// captured by value.
int32_t PeripheralPerform::RestoreTmpData(uint32_t dateTime, const uint8_t* record, size_t length,
                                          bool activeTimes) {
    const bool voice = m_MRDomainID == kVoiceMRD;
    return interval.RestoreTmpDataWith(
        dateTime, record, length, [activeTimes, voice](PeripheralWZUData& data, const uint8_t* r, size_t n) {
            return data.RestoreFromIntervalRecord(r, n, activeTimes, voice);
        });
}

// Works as RestoreTmpData does, with the same reader, but goes to the daily data and takes the
// start of the day in place of the interval's time.
int32_t PeripheralPerform::RestoreDailyData(uint32_t start, const uint8_t* record, size_t length,
                                            bool activeTimes) {
    const bool voice = m_MRDomainID == kVoiceMRD;
    return interval.RestoreDailyDataWith(
        start, record, length, [activeTimes, voice](PeripheralWZUData& data, const uint8_t* r, size_t n) {
            return data.RestoreFromIntervalRecord(r, n, activeTimes, voice);
        });
}
