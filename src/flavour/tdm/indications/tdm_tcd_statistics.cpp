/*
 * Turns a termination record a QTF computed itself into statistics and relays it.
 * ProcessQtfTcdIndication checks the raw bytes, copies them into a buffer of fixed size and, on
 * peripherals whose QTF computes statistics, passes that buffer through ComputeStatisticsFromTCD
 * before the relay. There TcdStatisticsOf works out the deltas without touching the model, and the
 * caller then applies them to the skill group, the service and the voice domain. The buffer is the
 * shared state: the node's values of the call, the disposition and its flag are written into it,
 * so the relay has to come last. An active call with the record's call id is freed at the end,
 * once its values have been used.
 */
#include "flavour/tdm/indications/tdm_tcd_statistics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "controller/global_information.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/call_names.h"
#include "model/agent/data/agent_codes.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/data/call_environment.h"
#include "model/call/termination/tcd_record.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace tdm_indications {

namespace {

// The fields of the QTF's structure read and written here.
constexpr size_t kRouterCallKeyDay = 0, kRouterCallKeyCallID = 4, kCallID = 8;
// These three offsets address single bytes; the other fields used here are 32-bit words and go
// through Word and PutWord.
constexpr size_t kPeripheralCallType = 12, kCallDisposition = 13, kAnsweredWithinServiceLevel = 15;
constexpr size_t kNetworkTime = 16, kDuration = 20, kRingTime = 24, kHoldTime = 36, kTalkTime = 40,
                 kWorkTime = 44, kSegmentTime = 56, kRouteID = 60, kSkillGroup = 68, kService = 72,
                 kNetworkTargetID = 532, kCallDispositionFlag = 812, kRCKSequence = 816, kNetworkQTime = 2860,
                 kCallTypeID = 2864;
// The call type id is the last field: 2864 + 4 = 2868 bytes. The check ties the offsets to the
// size of the buffer, so a word access at one of them stays inside the array, which Word and
// PutWord do not test themselves.
static_assert(kCallTypeID + 4 == tdm_qtf::kQtfTcdSize);

// Skill-group element codes (AgentGroupPerform::AddToElement).
constexpr int32_t kSGHandleTime = 9, kSGCallsHandled = 10, kSGTalkTime = 11, kSGCallsAnswered = 14,
                  kSGDelta = 20, kSGCallsCompleted = 21, kSGAbandonRingCalls = 30, kSGAbandonRingTime = 31,
                  kSGAgentTerminatedCalls = 32, kSGHoldTime = 43, kSGCallsHeld = 44,
                  kSGRedirectNoAnswerCalls = 49, kSGRedirectNoAnswerTime = 50, kSGShortCalls = 51;
// Service element codes (ServicePerform::AddToElement).
constexpr uint32_t kSvcCallsOffered = 2, kSvcCallsRouted = 3, kSvcCallsHandled = 4, kSvcCallsAbandoned = 5,
                   kSvcAbandonDelay = 8, kSvcDelta = 9, kSvcTalkTime = 10, kSvcHandleTime = 11,
                   kSvcCallsCompleted = 17, kSvcShortCalls = 24, kSvcShortCallsTime = 26, kSvcHoldTime = 59,
                   kSvcRedirectNoAnswerCalls = 62;
// Peripheral element of the voice domain: calls offered.
constexpr int32_t kPeriphCallsOffered = 5;

constexpr uint32_t kCategoryCall = 2;

int32_t Word(const QtfTcdBytes& tcd, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(tcd.data() + offset));
}
void PutWord(QtfTcdBytes& tcd, size_t offset, int32_t value) {
    platform::StoreU32(tcd.data() + offset, static_cast<uint32_t>(value));
}
// Saturates instead of wrapping: three times of 2,000,000,000 add up to 6,000,000,000 and become
// 2,147,483,647, so a nonsensical record cannot turn into a negative handle time.
int32_t Clamp(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The values of one record, read once.
struct TcdValues {
    int32_t rtrDate, rtrCID, callID;
    uint8_t peripheralCallType, disposition;
    int32_t duration, ringTime, holdTime, talkTime, workTime, skillGroup, service;
    int32_t handleTime;  // H: talk + hold + work
    int32_t delta;       // D: |duration - H|
};

TcdValues Read(const QtfTcdBytes& tcd) {
    TcdValues v{};
    v.rtrDate = Word(tcd, kRouterCallKeyDay);
    v.rtrCID = Word(tcd, kRouterCallKeyCallID);
    v.callID = Word(tcd, kCallID);
    v.peripheralCallType = tcd[kPeripheralCallType];
    v.disposition = tcd[kCallDisposition];
    v.duration = Word(tcd, kDuration);
    v.ringTime = Word(tcd, kRingTime);
    v.holdTime = Word(tcd, kHoldTime);
    v.talkTime = Word(tcd, kTalkTime);
    v.workTime = Word(tcd, kWorkTime);
    v.skillGroup = Word(tcd, kSkillGroup);
    v.service = Word(tcd, kService);
    // The sum is widened to 64 bits before it is clamped, and the delta is taken from the
    // unclamped sum. With talk 100, hold 20, work 30 and duration 170, the handle time is 150 and
    // the delta 20.
    const int64_t handle = int64_t{v.talkTime} + v.holdTime + v.workTime;
    v.handleTime = Clamp(handle);
    v.delta = Clamp(std::llabs(int64_t{v.duration} - handle));
    return v;
}

void Unhandled(uint8_t disposition) {
    LNQTraceMessage("ComputeStatisticsFromTCD - Unhandled Call Disposition %s(%d) received",
                    CallDispositionName(disposition), disposition);
}

// Collects the skill group's deltas in order, the hold elements first because they count whatever
// the disposition. For disposition 13 with talk 40, hold 10, work 5 and duration 60 it yields hold
// time 10, one held call, one call each completed, handled and answered, handle time 55, talk time
// 40 and delta 5.
void SkillGroupDeltas(const TcdValues& v, int32_t shortThreshold, TcdStatistics& out) {
    auto add = [&out](int32_t element, int32_t delta) { out.skillGroup.push_back({element, delta}); };
    add(kSGHoldTime, v.holdTime);
    if (v.holdTime > 0) add(kSGCallsHeld, 1);
    switch (v.disposition) {
        // Known dispositions that add nothing to the group beyond the hold elements; without these
        // cases they would be reported as unhandled.
        case kDBCDAbandLocalQueue:
        case kDBCDRedirected:
            break;
        case kDBCDAbandRing:
            add(kSGAbandonRingTime, v.ringTime);
            add(kSGAbandonRingCalls, 1);
            break;
        case kDBCDAbandAgentTerminal:
            add(kSGAgentTerminatedCalls, 1);
            // An agent-terminated call is also a handled one, so it gets its own element and then
            // the elements of the two handled dispositions.
            [[fallthrough]];
        case kDBCDDropHandledPrimaryRoute:
        case kDBCDDropHandledOther:
            add(kSGCallsCompleted, 1);
            add(kSGHandleTime, v.handleTime);
            add(kSGCallsHandled, 1);
            add(kSGCallsAnswered, 1);
            add(kSGTalkTime, v.talkTime);
            add(kSGDelta, v.delta);
            // The comparison is strict: with a threshold of 10, a talk time of 9 is a short call
            // and 10 is not. Such a call still counts as handled and completed.
            if (v.talkTime < shortThreshold) add(kSGShortCalls, 1);
            break;
        // Completed but neither handled nor answered, so the group's completed calls can exceed
        // its handled calls.
        case kDBCDShort:
            add(kSGDelta, v.delta);
            add(kSGCallsCompleted, 1);
            break;
        case kDBCDRingNoAnswer:
            add(kSGRedirectNoAnswerTime, v.ringTime);
            add(kSGRedirectNoAnswerCalls, 1);
            break;
        default:
            // Only the flag is set here; the deltas already collected stay in the list and are
            // still applied. The trace is left to ComputeStatisticsFromTCD, which knows whether a
            // group or service was found.
            out.dispositionHandled = false;
            break;
    }
}

void ServiceDeltas(const TcdValues& v, bool withCall, int32_t abandonWait, TcdStatistics& out) {
    auto add = [&out](uint32_t element, int32_t delta) {
        out.service.push_back({static_cast<int32_t>(element), delta});
    };
    out.serviceDisposition = v.disposition;
    add(kSvcHoldTime, v.holdTime);
    add(kSvcTalkTime, v.talkTime);
    // Without an active call, the record itself supplies the service's offered and routed counts.
    // The same condition drives the voice domain's offered calls in TcdStatisticsOf.
    if (!withCall) {
        add(kSvcCallsOffered, 1);
        add(kSvcCallsRouted, 1);
    }
    // Splits an abandon by its duration. With a wait time of 5, a duration of 4 gives one short
    // call of 4 seconds and turns the disposition into short (7); a duration of 5 gives one
    // abandoned call with a delay of 5 and leaves the disposition alone.
    auto abandoned = [&] {
        if (v.duration < abandonWait) {
            add(kSvcShortCalls, 1);
            add(kSvcShortCallsTime, v.duration);
            out.serviceDisposition = kDBCDShort;
        } else {
            add(kSvcCallsAbandoned, 1);
            add(kSvcAbandonDelay, v.duration);
        }
    };
    switch (v.disposition) {
        case kDBCDAbandAgentTerminal:
        case kDBCDDropHandledPrimaryRoute:
        case kDBCDDropHandledOther:
            add(kSvcDelta, v.delta);
            add(kSvcCallsHandled, 1);
            add(kSvcHandleTime, v.handleTime);
            add(kSvcCallsCompleted, 1);
            break;
        // A short record goes through the same split, so one that lasted at least the abandon wait
        // time counts as abandoned for the service while its disposition stays 7.
        case kDBCDShort:
            add(kSvcDelta, v.delta);
            abandoned();
            break;
        case kDBCDAbandLocalQueue:
            abandoned();
            break;
        case kDBCDRedirected:
            break;
        case kDBCDRingNoAnswer:
            add(kSvcRedirectNoAnswerCalls, 1);
            break;
        default:
            out.dispositionHandled = false;
            break;
    }
}

// The record takes the node's values of the call.
void WriteCallValues(QtfTcdBytes& tcd, const Call& call) {
    // The QTF's router call key is overwritten with the call's own. The call id at offset 8 is not
    // touched, and neither are the fields the statistics are computed from.
    const RouterCallKey key = call.GetRouterCallKey();
    PutWord(tcd, kRouterCallKeyDay, key.dateOfCall);
    PutWord(tcd, kRouterCallKeyCallID, key.callID);
    PutWord(tcd, kNetworkTime, call.GetNetworkTime());
    PutWord(tcd, kRouteID, call.GetRouteID());
    PutWord(tcd, kNetworkTargetID, call.GetNetworkTargetID());
    PutWord(tcd, kRCKSequence, call.GetRouterCallKeySequenceNumber());
    PutWord(tcd, kNetworkQTime, call.GetNetworkQTime());
    PutWord(tcd, kCallTypeID, call.GetCallTypeID());
}

// The call the QTF reported finished leaves the agents' lines and the peripheral, and goes back to its pool.
void RemoveCall(Peripheral& peripheral, Call& call) {
    TerminationAgents& agents = GetTerminationAgents();
    // Both ends of the call may name an agent; a null or empty id means there is none to look up.
    for (const char* agentID : {call.GetDestinationAgentID(), call.GetSourceAgentID()})
        if (agentID != nullptr && agentID[0] != 0) agents.RemoveCallFromLines(peripheral, agentID, call);
    call.ClearTrunk(1);
    call.ClearCTIHistory();
    call.SetCallTerminated();
    call.DropRouteAndService();
    call.UnfileFromPeripheral();
    // Freeing comes last because the steps above still use the call. The reference is dead once
    // this returns, so the caller must have read what it needs beforehand.
    if (CallPool* pool = CallPool::Find(peripheral)) pool->Free(&call);
}

bool DestinationAgentFound(Peripheral& peripheral, const Call& call) {
    const char* agentID = call.GetDestinationAgentID();
    TerminationAgent agent;
    return agentID != nullptr && agentID[0] != 0 &&
           GetTerminationAgents().FindAgent(peripheral, agentID, &agent);
}

// Carries the peripheral id into the reader's refusal callback, which itself supplies only a
// reason and a length; the id must be set before the reader runs.
struct TcdRefusalTrace : tdm_qtf::QtfTcdReporter {
    int32_t peripheralID = 0;
    void Refused(const char* reason, size_t length) override {
        QVOTraceMessage(kCategoryCall,
                        "CSTAPrivateEventMessages:: QTF termination call detail of %u bytes %s for "
                        "peripheral %d: dropped.",
                        static_cast<unsigned>(length), reason, peripheralID);
    }
};

}  // namespace

// Gets the disposition after a possible rewrite: a queue abandon (2) that became short (7) yields
// flag 3 and not 2.
int32_t DispositionFlagWithoutCall(int32_t disposition) {
    switch (disposition) {
        case 2:
        case 3:
        case 4:
            return 2;  // DBCDF_ABANDONED
        case 6:
        case 13:
        case 14:
            return 1;  // DBCDF_HANDLED
        case 7:
            return 3;  // DBCDF_SHORT
        case 19:
            return 5;  // DBCDF_REDIRECTED
        default:
            return 4;  // DBCDF_ERROR
    }
}

// Depends only on the bytes and the two thresholds, so the rules can be checked without a
// peripheral. A record that does not count comes back with empty lists and its own disposition.
TcdStatistics TcdStatisticsOf(const QtfTcdBytes& tcd, bool withCall, int32_t answeredShortCallsThreshold,
                              int32_t abandonedCallWaitTime) {
    const TcdValues v = Read(tcd);
    TcdStatistics out;
    out.serviceDisposition = v.disposition;
    out.counted = v.peripheralCallType == 1 || v.peripheralCallType == 2;
    if (!out.counted) return out;
    SkillGroupDeltas(v, answeredShortCallsThreshold, out);
    ServiceDeltas(v, withCall, abandonedCallWaitTime, out);
    out.peripheralCallsOffered = !withCall;
    return out;
}

void ComputeStatisticsFromTCD(Peripheral& peripheral, QtfTcdBytes& tcd) {
    // Taken before the node's values go into the record, so the traces below name the router call
    // key as the QTF sent it.
    const TcdValues v = Read(tcd);
    const int32_t peripheralID = peripheral.GetPeripheralID();
    const bool traced = call_env::DisplayCSTACallEventMsg();
    // Group, service and call are looked up independently and each may be null; a missing one does
    // not stop the others from being used.
    AgentGroupPerform* group =
        PeripheralAgents::Of(peripheral).FindAgentGroupPerformByPeripheralNumber(v.skillGroup);
    ServicePerform* service = peripheral.GetTables().FindServiceByPeripheralNumber(v.service);
    // The peripheral's statistics objects (the voice domain's among them) are made with their first use.
    peripheral_statistics::ManagerOf(peripheral);
    PeripheralPerform* perform = peripheral_statistics::PerformOf(peripheral, kVoiceMRD, false);
    // A call id of -1 means the record names no call, so no search is made.
    Call* call = v.callID != -1 ? CSTAGetCallByCallID(peripheral, v.callID) : nullptr;
    if (call == nullptr && traced)
        LNQTraceMessage(
            "ComputeStatisticsFromTCD - (Call %ld.%ld - %ld) - Not found in Active Call list for peripheral "
            "%ld",
            static_cast<long>(v.rtrDate), static_cast<long>(v.rtrCID), static_cast<long>(v.callID),
            static_cast<long>(peripheralID));
    // Set for each record that gets here, whatever the QTF sent in these two fields and whether or
    // not the call is found.
    tcd[kAnsweredWithinServiceLevel] = 'N';
    PutWord(tcd, kSegmentTime, 0);
    if (call != nullptr) WriteCallValues(tcd, *call);
    const TcdStatistics statistics =
        TcdStatisticsOf(tcd, call != nullptr, peripheral.GetAnsweredShortCallsThreshold(),
                        peripheral.GetAbandonedCallWaitTime());
    // Each of the two steps names a disposition it does not know.
    if (statistics.counted && !statistics.dispositionHandled) {
        // Traced once for the group and once for the service, so one unknown disposition can
        // appear twice.
        if (group != nullptr) Unhandled(v.disposition);
        if (service != nullptr) Unhandled(v.disposition);
    }
    if (statistics.counted && group != nullptr) {
        for (const TcdElementDelta& d : statistics.skillGroup) group->AddToElement(d.element, d.delta);
    } else if (statistics.counted && traced) {
        LNQTraceMessage(
            "ComputeStatisticsFromTCD - (Call %ld.%ld - %ld) - Skill Group %ld not found cannot aggregate "
            "statistics",
            static_cast<long>(v.rtrDate), static_cast<long>(v.rtrCID), static_cast<long>(v.callID),
            static_cast<long>(v.skillGroup));
    }
    // The rewrite to short takes effect only when the service is found; otherwise the record keeps
    // the QTF's disposition, and the flag below follows from that.
    uint8_t disposition = v.disposition;
    if (statistics.counted && service != nullptr) {
        for (const TcdElementDelta& d : statistics.service)
            service->AddToElement(static_cast<uint32_t>(d.element), d.delta);
        disposition = statistics.serviceDisposition;
    } else if (statistics.counted && traced) {
        LNQTraceMessage(
            "ComputeStatisticsFromTCD - (Call %ld.%ld - %ld) - Service %ld not found cannot aggregate "
            "statistics",
            static_cast<long>(v.rtrDate), static_cast<long>(v.rtrCID), static_cast<long>(v.callID),
            static_cast<long>(v.service));
    }
    if (perform == nullptr) {
        LNQTraceMessage(
            "ComputeStatisticsFromTCD - (Call %ld.%ld - %ld) - Peripheral stats not found for periph %ld "
            "cannot aggregate statistics",
            static_cast<long>(v.rtrDate), static_cast<long>(v.rtrCID), static_cast<long>(v.callID),
            static_cast<long>(peripheralID));
    } else if (statistics.peripheralCallsOffered) {
        peripheral_statistics::AddToElement(peripheral, kVoiceMRD, kPeriphCallsOffered, 1);
    }
    tcd[kCallDisposition] = disposition;
    // The flag is derived from the final disposition and, with a call, from whether its
    // destination agent is known. That reads the call, so it has to precede RemoveCall.
    PutWord(tcd, kCallDispositionFlag,
            call != nullptr
                ? TCDCallDispositionFlag(*call, disposition, DestinationAgentFound(peripheral, *call))
                : DispositionFlagWithoutCall(disposition));
    if (call != nullptr) RemoveCall(peripheral, *call);
}

bool ComputesStatisticsFromTCD(Peripheral& peripheral) {
    // Client type 55 decides alone; its control block is not consulted and may be missing.
    if (peripheral.GetClientType() == 55) return true;
    const QTFCtrlBlock* qtf = peripheral.GetQTFCtrlBlock();
    return qtf != nullptr && qtf->GetExtendedAgentPeripheral() != 0;
}

void ProcessQtfTcdIndication(Peripheral& peripheral, const uint8_t* cursor, const uint8_t* end) {
    TcdRefusalTrace reporter;
    reporter.peripheralID = peripheral.GetPeripheralID();
    // Serves only to have the reader accept or refuse the bytes; the work below uses a raw copy,
    // which can be changed and relayed as a whole.
    tdm_qtf::QtfTcdStructure checked;
    if (!tdm_qtf::ReadQtfTcd(cursor, end, &checked, reporter)) return;
    // The structure is whole from here on: the fields past the bytes that came read as zero, and the
    // fields the node writes are there to be written.
    QtfTcdBytes tcd{};
    // Copies at most the structure's size: longer input is cut at 2868 bytes, and for shorter
    // input the zero-initialised rest stands.
    std::memcpy(tcd.data(), cursor, std::min(static_cast<size_t>(end - cursor), tcd.size()));
    if (ComputesStatisticsFromTCD(peripheral)) ComputeStatisticsFromTCD(peripheral, tcd);
    tdm_qtf::RelayPeripheralTerminationRecord(peripheral, tcd.data(), tcd.data() + tcd.size());
}

}  // namespace tdm_indications
