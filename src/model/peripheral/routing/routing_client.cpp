/*
 * Tracks the route requests a peripheral has pending and meters how they end. AddRoutedCall takes
 * an object from the pool and appends it to the pending list; RemoveRoutedCall unlinks it, counts
 * it and hands it back, and the time-out scan and the clearing of the whole list both go through
 * it. Appending keeps the list in order of request time, which the scan depends on. Message counts
 * and congestion figures share the m_VXRTmeters array, which ResetMeters clears along with the
 * response figures. Ages and congestion times are taken from the one synchronised clock.
 */
#include "model/peripheral/routing/routing_client.h"

#include <cstdarg>
#include <cstdio>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_msg.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(RoutingClient, StdObject)
QVO_SEAM_DEFINE(RoutedCallCalls)
QVO_SEAM_DEFINE(RoutedCallInvocations)

namespace {

constexpr uint32_t kCategoryRoutedCalls = 16;
constexpr uint32_t kHistogramBucketMs = 100;
constexpr uint64_t kCongestionTicksPerSecond = 10'000'000;

bool TraceRoutingClient() {
    GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
    return flags != nullptr && flags->GetDisplayRouteMsg() != 0;
}

bool TraceRoutingDefault() {
    GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
    return flags != nullptr && flags->GetTraceDefault() != 0;
}

// The controller's synchronised time (100 ns units), as the peripheral model reads it.
uint64_t NowTime() {
    return GetQtfLinkEnvironment().Now();
}

// The meter of a VXRT message type, -1 for a type that is not counted.
int32_t MeterOfType(int32_t type) {
    switch (type) {
        case 7:
            return 0;  // NEW_CALL
        case 14:
            return 1;  // REQUEST_INSTRUCTION
        case 8:
        case 58:
            return 2;  // CONNECT, VRU_CONNECT
        case 13:
            return 3;  // CALL_GAP
        case 11:
            return 4;  // ACTIVITY_TEST_REQ
        case 9:
            return 5;  // CALL_EVENT_REPORT
        case 10:
            return 6;  // REROUTE_REQ
        case 15:
            return 7;  // RUN_SCRIPT
        case 16:
            return 8;  // SCRIPT_RESP
        case 17:
            return 9;  // DIALOG_FAIL
        case 18:
            return 10;  // DIALOG_ERROR_CONF
        default:
            // 20 to 23 become meters 12 to 15, and 36 to 53 become 16 to 33. Dump prints the
            // meters in this numbering, so the two must change together.
            if (type >= 20 && type <= 23) return type - 8;
            if (type >= 36 && type <= 53) return type - 20;
            return -1;
    }
}

void Appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& text, const char* format, ...) {
    // Longer text is cut to 511 characters, so what a single call adds must stay within that.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

}  // namespace

uint32_t RoutingClientNowMs() {
    // Keeps the low 32 bits, so the value wraps after about 49.7 days. Ages must therefore be
    // unsigned differences, not comparisons of two times.
    return static_cast<uint32_t>(TimeToMillisecondsRounded(NowTime()));
}

// ---- construction and transfer ----

RoutingClient::RoutingClient() {
    m_RoutesPendingList.linkOffset = RoutedCallLinkOffset();
    ResetMeters(true);
}

RoutingClient::RoutingClient(PeripheralBase* peripheral) : m_Peripheral(peripheral) {
    m_RoutesPendingList.linkOffset = RoutedCallLinkOffset();
    m_RoutedCallObjPool =
        new RoutedCallObjPool(RoutedCallObjPool::kMaxNumPoolObjects, RoutedCallObjPool::kNumToGrowBy);
    m_RoutedCallObjPool->Register();
    ResetMeters(false);
}

RoutingClient::~RoutingClient() {
    // Pending calls return to the pool before it is destroyed, because its destructor reaches only
    // its free list. This skips RemoveRoutedCall, so nothing is metered and the peripheral is not
    // told.
    while (StdObjectBase* routedCall = m_RoutesPendingList.RemoveHead()) {
        if (m_RoutedCallObjPool != nullptr)
            m_RoutedCallObjPool->Free(static_cast<RoutedCallObj*>(routedCall));
        else
            DestroyObject(routedCall);
    }
    m_NumRoutesPending = 0;
    if (m_RoutedCallObjPool != nullptr) DestroyObject(m_RoutedCallObjPool);
    m_RoutedCallObjPool = nullptr;
}

void RoutingClient::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_RoutedCallObjPool, FT_OBJECT_REF);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_Active, FT_LONG);
    STD_FIELD(m_NumRoutesPending, FT_LONG);
    STD_FIELD(m_Responses, FT_LONG);
    STD_FIELD(m_RecvInError, FT_LONG);
    STD_FIELD(m_ExceededThreshold, FT_LONG);
    STD_FIELD(m_LateCalls, FT_LONG);
    STD_FIELD(m_MaxDelay, FT_LONG);
    STD_FIELD(m_CircularRouteResponses, FT_LONG);
    STD_FIELD(m_DiscardedCalls, FT_LONG);
    STD_FIELD(m_MeterStartTime, FT_ULONG);
    STD_FIELD(m_ResponseTimeTotal, FT_ULONG);
    STD_FIELD(m_TranslationRouteAborted, FT_LONG);
    STD_FIELD(m_TranslationRouteTimedOut, FT_LONG);
    STD_FIELD(m_TimeoutThreshold, FT_LONG);
    STD_FIELD(m_LateThreshold, FT_LONG);
    STD_FIELD(m_TimeoutLimitBaseTime, FT_LONG);
    STD_FIELD(m_TimeoutLimit, FT_LONG);
    STD_FIELD(m_CTICrossReferenceID, FT_ULONG);
    STD_FIELD(m_RoutesPendingList, FT_OBJECT_LIST);
    // Both arrays go as raw memory, so a change in their length changes the size of the
    // transferred field.
    AddField(m_VXRTmeters.data(), FT_OPAQUE, static_cast<int32_t>(sizeof m_VXRTmeters), "m_VXRTmeters");
    AddField(m_HistogramBuckets.data(), FT_OPAQUE, static_cast<int32_t>(sizeof m_HistogramBuckets),
             "m_HistogramBuckets");
    STD_FIELD(m_CongestionTreatmentMode, FT_LONG);
    STD_FIELD(m_DefaultLabel, FT_STD_STRING);
    STD_FIELD(m_DateTimeCongested, FT_TIME);
    STD_FIELD(m_CongestionDuration, FT_EIGHT_BYTES);
    STD_FIELD(m_CongestionLevel, FT_LONG);
    (void)withStatics;
}

void RoutingClient::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_RoutesPendingList.linkOffset = RoutedCallLinkOffset();
}

// ---- configuration ----

void RoutingClient::SetTimeouts(int32_t timeoutThreshold, int32_t lateThreshold, int32_t timeoutLimit) {
    m_TimeoutThreshold = timeoutThreshold;
    m_LateThreshold = lateThreshold;
    m_TimeoutLimit = timeoutLimit;
}

void RoutingClient::SetCongestionTreatmentMode(int32_t mode) {
    m_CongestionTreatmentMode = 0;
    // The cast turns a negative mode into a large number, so one test covers both ends; a refused
    // mode leaves the 0 set above, not the earlier mode.
    if (static_cast<uint32_t>(mode) <= 5) {
        m_CongestionTreatmentMode = mode;
        return;
    }
    if (TraceRoutingDefault())
        LNQTraceMessage("RoutingClient::SetCongestionTreatmentMode - Invalid CongestionTreatmentMode %ld",
                        static_cast<long>(mode));
}

// ---- the routed-call list ----

RoutedCallObj* RoutingClient::AddRoutedCall(int32_t crossReferenceID, const RoutedConnection* connection,
                                            int32_t callID, bool force) {
    // Null comes back for an inactive client without force, for a cross-reference id already
    // pending and for a failed allocation; the first two also count as discarded.
    if (m_Active == 0 && !force) {
        ++m_DiscardedCalls;
        return nullptr;
    }
    if (RoutedCallObj* existing = FindRoutedCall(crossReferenceID)) {
        QVOTraceMessage(kCategoryRoutedCalls,
                        "RoutingClient::AddRoutedCall - Reference to CrossReferenceID %d already exist for "
                        "callID %d.",
                        crossReferenceID, existing->GetCallID());
        ++m_DiscardedCalls;
        return nullptr;
    }
    RoutedCallCalls& calls = GetRoutedCallCalls();
    int32_t earlier = -1;
    const bool hasCall = callID != -1 && m_Peripheral != nullptr &&
                         calls.FindRoutedCallXRefID(*m_Peripheral, callID, &earlier);
    if (hasCall) {
        // A call that has a request pending under another id gets that object back, so the result
        // can carry a different cross-reference id from the one asked for. If call 7 has request
        // 100 pending, adding 101 for it returns the object of 100, and 101 is not added.
        if (earlier != -1 && earlier != crossReferenceID) {
            if (RoutedCallObj* pending = FindRoutedCall(earlier)) {
                if (TraceRoutingClient())
                    LNQTraceMessage(
                        "AddRoutedCall:: !WARNING! Returning already existing Routed Call, XrefID=%d "
                        "CallID=%d",
                        earlier, callID);
                return pending;
            }
            if (TraceRoutingClient())
                LNQTraceMessage(
                    "AddRoutedCall:: !ERROR! Failed to retrieve existing Routed Call, XrefID=%d. Creating "
                    "new "
                    "one.",
                    earlier);
        }
        // A mismatch is only traced: the object keeps the call id from the connection, while the
        // route is marked pending under callID.
        if (connection != nullptr && connection->callID != callID && TraceRoutingClient())
            LNQTraceMessage(
                "RoutingClient::AddRoutedCall - Provided CallID %d does not match calls CallID %d",
                connection->callID, callID);
        calls.SetRoutePending(*m_Peripheral, callID, crossReferenceID);
    }
    if (m_RoutedCallObjPool == nullptr) {
        m_RoutedCallObjPool =
            new RoutedCallObjPool(RoutedCallObjPool::kMaxNumPoolObjects, RoutedCallObjPool::kNumToGrowBy);
        m_RoutedCallObjPool->Register();
    }
    // Stands in for a missing connection when only the call id is known. It may live on the stack
    // because Initialize copies it.
    RoutedConnection own;
    if (connection == nullptr && callID != -1) own.callID = callID;
    RoutedCallObj* routedCall = m_RoutedCallObjPool->Allocate(
        crossReferenceID, connection != nullptr ? connection : (callID != -1 ? &own : nullptr),
        RoutingClientNowMs());
    if (routedCall == nullptr) {
        QVOTraceMessage(kCategoryRoutedCalls,
                        "AddRoutedCall:: !ERROR! Failed to Allocate new RoutedCallObj, XrefID=%d",
                        crossReferenceID);
        return nullptr;
    }
    // Must go to the tail: MonitorRoutedCalls stops at the first request that is young enough.
    m_RoutesPendingList.AddTail(routedCall);
    ++m_NumRoutesPending;
    if (TraceRoutingClient())
        LNQTraceMessage("AddRoutedCall:: XrefID=%d CallID=%d", crossReferenceID, routedCall->GetCallID());
    return routedCall;
}

// Null starts at the head. Do not remove a call and then step on from it, since Free puts its link
// into the pool's list.
RoutedCallObj* RoutingClient::NextRoutedCall(const RoutedCallObj* routedCall) const {
    if (routedCall == nullptr) return static_cast<RoutedCallObj*>(m_RoutesPendingList.first);
    return static_cast<RoutedCallObj*>(m_RoutesPendingList.Next(routedCall));
}

// AddRoutedCall refuses an id that is already pending, so the first match is the only one it can
// have added.
RoutedCallObj* RoutingClient::FindRoutedCall(int32_t crossReferenceID) const {
    for (RoutedCallObj* r = NextRoutedCall(nullptr); r != nullptr; r = NextRoutedCall(r))
        if (r->GetCrossReferenceID() == crossReferenceID) return r;
    return nullptr;
}

RoutedCallObj* RoutingClient::FindRoutedCallByCTICrossReferenceID(int32_t ctiCrossReferenceID) const {
    for (RoutedCallObj* r = NextRoutedCall(nullptr); r != nullptr; r = NextRoutedCall(r))
        if (r->GetCTICrossReferenceID() == ctiCrossReferenceID) return r;
    return nullptr;
}

RoutedCallObj* RoutingClient::FindRoutedCallByCallID(int32_t callID) const {
    // -1 marks a request without a call; without this test it would match the first such request.
    if (callID == -1) return nullptr;
    for (RoutedCallObj* r = NextRoutedCall(nullptr); r != nullptr; r = NextRoutedCall(r))
        if (r->GetCallID() == callID) return r;
    return nullptr;
}

// Unlinking comes first because Free chains the object through the same link. The meters, the
// peripheral and the trace need the object's values, so they come before Free, which may destroy
// it or leave it to be reused; the caller must not use the pointer afterwards. The call must be in
// the pending list, as that is not tested here.
void RoutingClient::RemoveRoutedCall(RoutedCallObj* routedCall, int32_t removalType) {
    if (routedCall == nullptr) return;
    m_RoutesPendingList.Unlink(routedCall);
    UpdateRCMeters(*routedCall, removalType);
    --m_NumRoutesPending;
    if (routedCall->GetCallID() != -1 && m_Peripheral != nullptr)
        GetRoutedCallCalls().RoutedCallRemoved(*m_Peripheral, *routedCall);
    if (TraceRoutingClient())
        LNQTraceMessage("RemoveRoutedCall:: XrefID=%d CallID=%d removalType=%d",
                        routedCall->GetCrossReferenceID(), routedCall->GetCallID(), removalType);
    if (m_RoutedCallObjPool != nullptr)
        m_RoutedCallObjPool->Free(routedCall);
    else
        DestroyObject(routedCall);
}

void RoutingClient::RemoveRoutedCallByCrossReferenceID(int32_t crossReferenceID, int32_t removalType) {
    RemoveRoutedCall(FindRoutedCall(crossReferenceID), removalType);
}

void RoutingClient::RemoveAllRoutedCalls() {
    // Takes the head anew each round, since removal breaks the chain. An open invocation is
    // aborted while its id can still be read.
    while (auto* routedCall = static_cast<RoutedCallObj*>(m_RoutesPendingList.first)) {
        if (routedCall->GetTPInvokeID() != 0 && m_Peripheral != nullptr)
            GetRoutedCallInvocations().AbortTPInvocation(*m_Peripheral, routedCall->GetTPInvokeID());
        RemoveRoutedCall(routedCall, kRemovalAll);
    }
    m_NumRoutesPending = 0;
}

void RoutingClient::MonitorRoutedCalls(int32_t timeoutSeconds) {
    if (timeoutSeconds <= 0) return;
    const uint32_t threshold = static_cast<uint32_t>(timeoutSeconds) * 1000u;
    const uint32_t now = RoutingClientNowMs();
    // The head is the oldest request, so the first one within the limit ends the scan. With 10 s
    // the limit is 10000 ms: an age of 10000 stays, 10001 goes.
    while (auto* routedCall = static_cast<RoutedCallObj*>(m_RoutesPendingList.first)) {
        // The age modulo 2^32: a request keeps its place across the wrap of the millisecond clock. A request
        // goes only once it is older than the time-out, so at the first scan after its age reaches it.
        if (static_cast<uint32_t>(now - routedCall->GetRouteRequestTime()) <= threshold) break;
        // Copied for the trace below, as the object must not be read once it is removed.
        const int32_t crossReferenceID = routedCall->GetCrossReferenceID();
        const int32_t callID = routedCall->GetCallID();
        const RouterCallKey key = routedCall->GetRouterCallKey();
        const int32_t target = routedCall->GetTRPeripheralTargetID();
        if (routedCall->GetTPInvokeID() != 0 && m_Peripheral != nullptr)
            GetRoutedCallInvocations().AbortTPInvocation(*m_Peripheral, routedCall->GetTPInvokeID());
        RemoveRoutedCall(routedCall, kRemovalMonitorTimeout);
        if (TraceRoutingClient())
            LNQTraceMessage(
                "ROUTING_CLIENT (MONITOR_TIMEOUT) - XrefID=%d CallID=%d RtrCallKey=(%d-%d)\n   "
                "RemovalType=%d "
                "TimeoutThreshold=%d TRPeripheralTargetID=%d ",
                crossReferenceID, callID, key.dateOfCall, key.callID, kRemovalMonitorTimeout,
                static_cast<int32_t>(threshold), target);
    }
}

int32_t RoutingClient::NextCTICrossReferenceID() {
    // The counter wraps within 24 bits, so ids run from 0xC1000000 to 0xC1FFFFFF: negative as
    // int32, and never the -1 that means no id. After 0xFFFFFF the counter becomes 0, giving
    // 0xC1000000.
    m_CTICrossReferenceID = (m_CTICrossReferenceID + 1) & 0xFFFFFFu;
    return static_cast<int32_t>(0xC1000000u + m_CTICrossReferenceID);
}

// ---- meters ----

void RoutingClient::UpdateRCMeters(const RoutedCallObj& routedCall, int32_t removalType) {
    // Unsigned, so it holds across a clock wrap: a request at 4294966796 answered at 500 gives
    // 1000 ms.
    const uint32_t delta = RoutingClientNowMs() - routedCall.GetRouteRequestTime();
    if (TraceRoutingClient())
        LNQTraceMessage(
            "UPDATE_RC_METERS: XRefID=%d CID=%d RtrCallKey=(%d-%d) RemovalType=%d deltaTime=%d "
            "TRPeripheralTargetID=%d",
            routedCall.GetCrossReferenceID(), routedCall.GetCallID(),
            routedCall.GetRouterCallKey().dateOfCall, routedCall.GetRouterCallKey().callID, removalType,
            static_cast<int32_t>(delta), routedCall.GetTRPeripheralTargetID());
    if (removalType == kRemovalRouterAnswered) {
        ++m_Responses;
        // An answer past the threshold counts but stays out of the totals, the maximum and the
        // histogram. With limits of 2000 and 500 ms, an age of 2500 raises only the response and
        // exceeded counts, while 700 is late and is still averaged.
        if (delta > static_cast<uint32_t>(m_TimeoutThreshold)) {
            ++m_ExceededThreshold;
            return;
        }
        if (delta > static_cast<uint32_t>(m_LateThreshold)) ++m_LateCalls;
        m_ResponseTimeTotal += delta;
        m_TimeoutLimitBaseTime = 0;
        // The histogram is fed from the synchronised clock too, so both duplex sides keep the same buckets.
        const uint32_t tickDelta = RoutingClientNowMs() - routedCall.GetRequestTick();
        m_ResponseTickTotal += tickDelta;
        if (delta > static_cast<uint32_t>(m_MaxDelay)) m_MaxDelay = static_cast<int32_t>(delta);
        // 250 ms falls in bucket 2; the last bucket takes each longer time, which also keeps the
        // index in range.
        uint32_t bucket = tickDelta / kHistogramBucketMs;
        if (bucket >= kNumHistogramBuckets) bucket = kNumHistogramBuckets - 1;
        ++m_HistogramBuckets[bucket];
        return;
    }
    if (removalType == kRemovalMonitorTimeout) {
        // Raises both counts, so a timed-out request cancels out in the divisor of the means.
        ++m_Responses;
        ++m_ExceededThreshold;
        return;
    }
    // Each other removal type ends here and is not counted as a response.
    ++m_RecvInError;
}

void RoutingClient::UpdateVXRTMeters(const vxrt::VXRTBaseMSG& msg) {
    // Drops -1 and an index past the array, so callers need not test.
    auto count = [this](int32_t meter) {
        if (meter >= 0 && static_cast<size_t>(meter) < m_VXRTmeters.size())
            ++m_VXRTmeters[static_cast<size_t>(meter)];
    };
    const int32_t type = msg.GetType();
    // Comes before the body test, so a message without a body still counts by type.
    count(MeterOfType(type));
    const uint8_t* body = msg.GetBody();
    const auto fixed = static_cast<size_t>(msg.GetFixedLength());
    if (body == nullptr) return;
    if (type == 8 || type == 58) {
        // Ten labels of 48 characters and their ten 32-bit label types.
        const size_t labels = type == 8 ? 352 : 272;
        // The types sit in the 40 bytes before the labels: 312 + 40 = 352 and 232 + 40 = 272.
        const size_t types = type == 8 ? 312 : 232;
        // Both the label and its type must lie inside the fixed part: for type 8 the first label
        // needs 352 + 48 = 400 bytes, all ten need 832.
        for (size_t i = 0; i < 10 && labels + 48 * (i + 1) <= fixed && types + 4 * (i + 1) <= fixed; ++i) {
            if (body[labels + 48 * i] == 0) break;
            const auto labelType = static_cast<int32_t>(platform::LoadU32(body + types + 4 * i));
            // Label types 0 to 8 become meters 40 to 48; others are passed over and the loop goes
            // on.
            if (labelType >= 0 && labelType <= 8) count(40 + labelType);
        }
    } else if (type == 9 && fixed >= 24) {
        // Reading 4 bytes at 20 is why the fixed part must have at least 24. Events 1 to 6 become
        // meters 49 to 54.
        const auto event = static_cast<int32_t>(platform::LoadU32(body + 20));
        if (event >= 1 && event <= 6) count(48 + event);
    }
}

int32_t RoutingClient::ComputeMeanResponse() const {
    // Only answers within the threshold were added to the total: 10 responses with 2 exceeded and
    // a total of 2400 ms give 2400 / 8 = 300.
    const int32_t answered = m_Responses - m_ExceededThreshold;
    if (answered > 0) return static_cast<int32_t>(m_ResponseTimeTotal / static_cast<uint32_t>(answered));
    if (answered < 0 && TraceRoutingClient())
        LNQTraceMessage(
            "RoutingClient::ComputeMeanResponse - Invalid calculation for MeanResponse (Resp=%d Exceed=%d)",
            m_Responses, m_ExceededThreshold);
    return 0;
}

int32_t RoutingClient::ComputeTickCountMeanResponse() const {
    const int32_t answered = m_Responses - m_ExceededThreshold;
    return answered > 0 ? static_cast<int32_t>(m_ResponseTickTotal / static_cast<uint32_t>(answered)) : 0;
}

void RoutingClient::ResetMeters(bool construction) {
    m_Responses = m_RecvInError = m_ExceededThreshold = m_LateCalls = m_MaxDelay = 0;
    m_CircularRouteResponses = m_DiscardedCalls = 0;
    m_HistogramBuckets.fill(0);
    m_VXRTmeters.fill(0);
    m_MeterStartTime = construction ? 0 : RoutingClientNowMs();
    m_ResponseTimeTotal = m_ResponseTickTotal = 0;
    m_TranslationRouteAborted = m_TranslationRouteTimedOut = 0;
    m_CongestionDuration = 0;
    // Congestion that is still on seeds the cleared meter, so the new period starts from the
    // present level and not from 0. The start time of the congestion is kept as well.
    if (!construction && m_CongestionLevel > 0)
        m_VXRTmeters[kMeterHighestCongestionLevel] = static_cast<uint32_t>(m_CongestionLevel);
}

// ---- congestion ----

void RoutingClient::SetCongestionLevel(int32_t level) {
    if (level > 0) {
        // Stamped only when congestion begins: going from level 1 to 3 keeps the first start time.
        if (m_CongestionLevel == 0) m_DateTimeCongested = NowTime();
        m_CongestionLevel = level;
        uint32_t& highest = m_VXRTmeters[kMeterHighestCongestionLevel];
        if (static_cast<uint32_t>(level) > highest) highest = static_cast<uint32_t>(level);
        return;
    }
    // A start time of 0 means no congestion is running, so a repeated level of 0 adds nothing.
    if (m_DateTimeCongested != 0) m_CongestionDuration += NowTime() - m_DateTimeCongested;
    m_DateTimeCongested = 0;
    m_CongestionLevel = 0;
}

void RoutingClient::ReportCongestionDuration() {
    if (m_DateTimeCongested != 0) m_CongestionDuration += NowTime() - m_DateTimeCongested;
    // Half a second is added before dividing, to round to the nearest: 14,999,999 units give 1 s,
    // 15,000,000 give 2.
    m_VXRTmeters[kMeterCongestedSeconds] = static_cast<uint32_t>(
        (m_CongestionDuration + kCongestionTicksPerSecond / 2) / kCongestionTicksPerSecond);
    m_CongestionDuration = 0;
    m_DateTimeCongested = 0;
    // Congestion that goes on starts a new stretch here, so the time just reported is not counted
    // twice.
    if (m_CongestionLevel > 0) m_DateTimeCongested = NowTime();
}

void RoutingClient::CountCongestedRequest() {
    ++m_VXRTmeters[kMeterCongestedRequests];
    ++m_VXRTmeters[kMeterNewCall];
}

// ---- dump ----

void RoutingClient::Dump(std::string& text) const {
    const RoutedCallObjPool* pool = m_RoutedCallObjPool;
    Appendf(
        text,
        "Active=%d NumRoutesPending=%d MaxNumPoolObjects=%d NumToGrowBy=%d NumAvailable=%d NumAllocated=%d\n",
        m_Active, m_NumRoutesPending, pool != nullptr ? pool->GetMaxNumPoolObjects() : 0,
        pool != nullptr ? pool->GetNumToGrowBy() : 0, pool != nullptr ? pool->GetNumAvailable() : 0,
        pool != nullptr ? pool->GetNumAllocated() : 0);
    Appendf(text,
            "Responses=%d RecvInError=%d ExceededThreshold=%d LateCalls=%d MaxDelay=%d "
            "CircularRouteResponses=%d\n",
            m_Responses, m_RecvInError, m_ExceededThreshold, m_LateCalls, m_MaxDelay,
            m_CircularRouteResponses);
    // The cast fits %d, so a start time above 2147483647 prints as negative.
    Appendf(text, "DiscardedCalls=%d MeterStartTime=%d TransRouteAborted=%d TransRouteTimedOut=%d\n",
            m_DiscardedCalls, static_cast<int32_t>(m_MeterStartTime), m_TranslationRouteAborted,
            m_TranslationRouteTimedOut);
    Appendf(text, "ResponseTimeTotal=%d ResponseTimeTickCountTotal=%d MeanResp=%d TickCountMeanResp=%d\n",
            static_cast<int32_t>(m_ResponseTimeTotal), static_cast<int32_t>(m_ResponseTickTotal),
            ComputeMeanResponse(), ComputeTickCountMeanResponse());
    Appendf(
        text,
        "\n CONFIG DATA - TimeoutThreshold=%d LateThreshold=%d TimeoutLimitBaseTime=%d TimeoutLimit=%d\n\n",
        m_TimeoutThreshold, m_LateThreshold, m_TimeoutLimitBaseTime, m_TimeoutLimit);
    text += "    ----- VXRTMessageType Meters ----\n";
    // Each line takes exactly four meters, and the eight lines cover 0 to 31; 32 and 33 follow on
    // their own. A new line must keep to four %d, as the compiler's warning for non-literal
    // formats is off where these are used.
    static const char* const kLines[] = {
        "NewCall=%d ReqInstr=%d Connect=%d CallGap=%d\n",
        "ActivityTest=%d CallEventReport=%d ReRouteReq=%d RunScript=%d\n",
        "ScriptResp=%d DialogFail=%d DialogErrorConf=%d CancelInd=%d\n",
        "ReleaseInd=%d BlindTransferConf=%d TransferEvent=%d CallFailedEvent=%d\n",
        "NetEventReport=%d ConsultConf=%d CallHeldEvent=%d CallOriginatedEvent=%d\n\n",
        "CallEstablishedEvent=%d AlternateCallReq=%d AlternateCallConf=%d CallRetrievedEvent=%d\n\n",
        "ReconnectCallReq=%d ReconnectCallConf=%d ConnectionClearedEvent=%d ConsultTransferReq=%d\n\n",
        "ConsultTransferConf=%d ConferenceCallReq=%d ConferenceCallConf=%d ConferencedEvent=%d\n\n",
    };
    auto meter = [this](size_t i) { return static_cast<int32_t>(m_VXRTmeters[i]); };
    size_t index = 0;
    for (const char* line : kLines) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        Appendf(text, line, meter(index), meter(index + 1), meter(index + 2), meter(index + 3));
#pragma GCC diagnostic pop
        index += 4;
    }
    Appendf(text, "DropConnectionReq=%d DropConnectionConf=%d\n\n", meter(32), meter(33));
    text += "    ----- Histogram Data ----\n";
    for (size_t i = 0; i < m_HistogramBuckets.size(); ++i) {
        Appendf(text, "%6d ", m_HistogramBuckets[i]);
        // Five buckets to a row; the test after the loop closes a row left short, so a full one
        // gets no second line break.
        if ((i + 1) % 5 == 0) text += "\n";
    }
    if (m_HistogramBuckets.size() % 5 != 0) text += "\n";
}
