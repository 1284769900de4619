/*
 * Turns one agent event into a fixed binary record and appends it to the peripheral's stream.
 * SendAgentEventDetail filters the call, chooses the event time and fills a plain struct, which
 * BuildTdmAgentEventDetail then lays out byte by byte. The clocks that the installed provider
 * keeps between calls set apart events of one entry that fall in the same second.
 */
#include "flavour/tdm/qtf/tdm_agent_event_detail.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "platform/byte_order.h"
#include "reporting/streams/record_streams.h"

namespace tdm_qtf {

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000ull;

void PutI32(uint8_t* at, size_t offset, int32_t value) {
    platform::StoreU32(at + offset, static_cast<uint32_t>(value));
}

// Two 32-bit stores, because a single little-endian 64-bit store would put the low half first.
// 0x0102030405060708 gives the word 0x01020304 at the offset and 0x05060708 four bytes on.
void PutTime(uint8_t* at, size_t offset, uint64_t time) {
    platform::StoreU32(at + offset, static_cast<uint32_t>(time >> 32));
    platform::StoreU32(at + offset + 4, static_cast<uint32_t>(time));
}

const char* EventName(int32_t code) {
    switch (code) {
        case 1:
            return "Login";
        case 2:
            return "Logout";
        case 3:
            return "NotReady";
        default:
            return "Other";
    }
}

}  // namespace

TdmAgentEventDetailRecord BuildTdmAgentEventDetail(const TdmAgentEventDetail& detail) {
    // Starts all zero; the gap at 52 and the trailing strings rely on this, as nothing below
    // writes them.
    TdmAgentEventDetailRecord record{};
    uint8_t* at = record.data();
    PutI32(at, 0, detail.agentSkillTargetID);
    PutTime(at, 4, detail.eventTime);
    PutTime(at, 12, detail.loginTime);
    PutI32(at, 20, detail.eventCode);
    PutI32(at, 24, detail.reasonCode);
    PutI32(at, 28, detail.mrdID);
    PutI32(at, 32, detail.duration);
    for (size_t offset = 36; offset < 52; offset += 4) PutI32(at, offset, -1);
    for (size_t offset = 60; offset < 100; offset += 4) PutI32(at, offset, -1);
    // 52..59 and the six empty floating strings from 100 stay zero.
    return record;
}

uint64_t TraceTimeClock::Next(uint64_t now) {
    const uint64_t whole = now - now % kTicksPerSecond;
    if (whole != second) {
        second = whole;
        taken = 0;
    }
    // The count goes up after use, so the first event gets the whole second and the third gets 2 *
    // 50,000 ticks more. Up to 200 events stay within their second (199 * 50,000 = 9,950,000
    // ticks).
    return second + kTraceTimeStep * static_cast<uint64_t>(taken++);
}

void TdmAgentRecords::SendAgentEventDetail(PeripheralBase& base, Agent& agent, int32_t mrdID, int32_t event,
                                           int32_t reason, int32_t seconds, uint64_t loginTime) {
    auto* peripheral = dynamic_cast<Peripheral*>(&base);
    if (peripheral == nullptr || peripheral->GetAgentReporting() == 0 ||
        peripheral->GetSendAgentEventDetail() == 0 || !agent.IsConfigured())
        return;
    TdmAgentEventDetail detail;
    detail.agentSkillTargetID = agent.GetSkillTargetID();
    detail.loginTime = loginTime;
    detail.eventCode = event;
    detail.reasonCode = reason;
    detail.mrdID = mrdID;
    detail.duration = seconds;
    // A login is dated with the login time itself, so both times in its record agree, and it takes
    // no step from the clock.
    if (event == kAgentEventLogin) {
        detail.eventTime = loginTime;
    } else {
        const uint64_t now = GetQtfLinkEnvironment().Now();
        // The first event of an entry creates its clock here, with second 0, which Next replaces
        // by the current second.
        detail.eventTime =
            m_Clocks[{peripheral->GetPeripheralID(), agent.GetSkillTargetID(), mrdID}].Next(now);
    }
    if ((peripheral->GetPDServiceStatus() & 1) != 0) {
        GlobalInformation* info = GetGlobalInformation();
        GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
        if ((global != nullptr && global->GetDisplayAgentChanges() != 0) || agent.IsTraced())
            LNQTraceMessage(
                "SendAgentEventDetail:: AgentSTID=%d (%s) MRDomainID=%d\n\t\t\tEvent=%s(%d) Duration=%d "
                "Reason=%d  DateTime=%s LoginDateTime=%s\n",
                detail.agentSkillTargetID, agent.GetPeripheralNumber().c_str(), mrdID, EventName(event),
                event, seconds, reason, FormatFileTimeText(detail.eventTime).c_str(),
                FormatFileTimeText(loginTime).c_str());
    }
    const TdmAgentEventDetailRecord record = BuildTdmAgentEventDetail(detail);
    RecordStreams::Process().Append(*peripheral, record_streams::kAgentEventDetail,
                                    static_cast<int32_t>(record.size()), true, [&](uint8_t* at) {
                                        std::copy(record.begin(), record.end(), at);
                                        return static_cast<int32_t>(record.size());
                                    });
}

void InstallTdmAgentRecords() {
    // The earlier provider is fetched on the first call only, before it is replaced, so logouts
    // forwarded to m_Common reach it and not this object.
    static TdmAgentRecords records(GetPeripheralAgentRecords());
    SetPeripheralAgentRecords(&records);
}

}  // namespace tdm_qtf
