/*
 * Connects the call and agent models to the record streams: provider objects receive termination,
 * logout, state and event reports and append them as encoded records to the peripheral's streams.
 * A provider typically checks whether the record is wanted, traces it, and then fills the space
 * the stream hands to its callback. The encoding helpers come in pairs, one giving the size and
 * one writing, and the two must agree. InstallRecordStreams puts the providers in place and
 * registers timer handlers that flush the streams. The only state kept between reports is the map
 * of event clocks.
 */
#include "reporting/streams/record_stream_providers.h"

#include <cstring>
#include <map>
#include <tuple>

#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/call/call.h"
#include "model/call/termination/tcd_record.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/agent_event_detail.h"
#include "model/peripheral/device_target/dummy_termination_records.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "model/peripheral/services/peripheral_timer_handlers.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "reporting/streams/dummy_tcd.h"
#include "reporting/streams/record_streams.h"

namespace record_streams {

namespace {

// The longest text whose length still fits the 16-bit length field in front of the characters.
constexpr int32_t kMaxFloatingString = 0xFFFF;

// Gives null when the object is not a Peripheral; the senders test for that before they append.
Peripheral* AsPeripheral(PeripheralBase& base) {
    return dynamic_cast<Peripheral*>(&base);
}

// The high half comes first although each half is stored as a word of its own, so the eight bytes
// cannot be read as one 64-bit integer.
void StoreTime(uint8_t* at, uint64_t time) {
    platform::StoreU32(at, static_cast<uint32_t>(time >> 32));
    platform::StoreU32(at + 4, static_cast<uint32_t>(time));
}

}  // namespace

// Two bytes of length, the characters, and one to four NUL bytes up to a multiple of four: an
// empty text takes 4 bytes, one character 4, two characters 8 and five characters 8. The next
// field thus starts on a word boundary if this one did.
int32_t FloatingStringSize(const std::string& text) {
    return static_cast<int32_t>((text.size() + 6) & ~size_t{3});
}

int32_t WriteFloatingString(uint8_t* at, const std::string& text) {
    // Nothing is written for a text that is too long. 0 can only mean this failure, because even
    // an empty text takes 4 bytes.
    if (text.size() > kMaxFloatingString) return 0;
    const int32_t size = FloatingStringSize(text);
    // Clears the whole field first, so the bytes after the characters are NUL and not what the
    // buffer held before.
    std::memset(at, 0, static_cast<size_t>(size));
    platform::StoreU16(at, static_cast<uint16_t>(text.size()));
    if (!text.empty()) std::memcpy(at + 2, text.data(), text.size());
    return size;
}

// Counts both texts in full, even one that WriteFloatingString would refuse. In that case the size
// here is larger than the count WriteAgentLogout returns, and that difference reveals the failure.
int32_t AgentLogoutSize(const std::string& extension, const std::string& remoteNumber) {
    return kAgentLogoutFixedSize + FloatingStringSize(extension) + FloatingStringSize(remoteNumber);
}

// Writes the fixed words, then the extension, then the remote number. The buffer must have the
// room that AgentLogoutSize gives for the same two texts.
int32_t WriteAgentLogout(uint8_t* at, const PeripheralAgentRecords::AgentLogout& record,
                         const std::string& extension, const std::string& remoteNumber) {
    platform::StoreU32(at, static_cast<uint32_t>(record.agentSkillTargetID));
    StoreTime(at + 4, record.logoutTime);
    platform::StoreU32(at + 12, static_cast<uint32_t>(record.loginDuration));
    platform::StoreU32(at + 16, static_cast<uint32_t>(record.reasonCode));
    platform::StoreU32(at + 20, static_cast<uint32_t>(record.networkTargetID));
    platform::StoreU32(at + 24, static_cast<uint32_t>(record.mrdID));
    platform::StoreU16(at + 28, static_cast<uint16_t>(record.phoneType));
    // Fills the upper half of the word that the 16-bit phone type starts, so that no old buffer
    // bytes go out with the record.
    platform::StoreU16(at + 30, 0);
    int32_t written = kAgentLogoutFixedSize;
    const int32_t first = WriteFloatingString(at + written, extension);
    // Stops at a refused extension instead of placing the remote number where the extension
    // belongs. The count returned then covers the fixed part only.
    if (first == 0) return written;
    written += first;
    const int32_t second = WriteFloatingString(at + written, remoteNumber);
    return second == 0 ? written : written + second;
}

// The order of this list is the layout of the record, with entry i at byte 4 * i: the event is
// entry 4, at byte 16. Moving an entry changes the record for its reader.
void WriteAgentStateTrace(uint8_t* at, const AgentStateTraceFields& f) {
    const int32_t words[] = {f.agentSkillTargetID,
                             f.skillGroupSkillTargetID,
                             static_cast<int32_t>(f.dateTime >> 32),
                             static_cast<int32_t>(f.dateTime),
                             f.event,
                             f.reason,
                             f.wzuState,
                             f.kwvCallKey,
                             f.peripheralCallKey,
                             f.direction,
                             f.mrdID,
                             f.routerCallKeyDay,
                             f.routerCallKey,
                             f.routerCallKeySequence};
    // Fourteen words make 56 bytes. Adding or removing an entry without changing the constant
    // stops the build, before a record could overrun its reserved space.
    static_assert(sizeof words == kAgentStateTraceSize);
    for (size_t i = 0; i < std::size(words); ++i)
        platform::StoreU32(at + 4 * i, static_cast<uint32_t>(words[i]));
}

// The batched agent states are flushed before the record streams; keep this order when adding to
// the flush.
void FlushAllRecords(Peripheral& peripheral) {
    PeripheralAgents::Of(peripheral).FlushAgentStates();
    RecordStreams::Process().FlushAll(peripheral);
}

}  // namespace record_streams

namespace {

using namespace record_streams;

// The TCD stream: the call writes its record in place into the stream's message (or the buffer queued
// for the history file); the record is traced whole.
class TCDRecordStream : public TCDStream {
  public:
    static void TraceRecord(Peripheral& peripheral, Call& call, const uint8_t* record, int32_t written) {
        // The hex text is made only for a trace that something takes.
        if (LnqSkipUntakenEvent()) return;
        static const char kDigits[] = "0123456789abcdef";
        // Two hex digits for each byte. A count of zero or less gives an empty text, and the loop
        // below does not run.
        std::string hex(static_cast<size_t>(written > 0 ? 2 * written : 0), '\0');
        for (int32_t i = 0; i < written; ++i) {
            // The high four bits come first: byte 0x3a becomes the characters 3 and a.
            hex[2 * static_cast<size_t>(i)] = kDigits[record[i] >> 4];
            hex[2 * static_cast<size_t>(i) + 1] = kDigits[record[i] & 0xF];
        }
        LNQTraceMessage("Peripheral::SendTerminationCallDetail(PID=%d CID=%d) - TCD of %d bytes held: %s",
                        peripheral.GetPeripheralID(), call.GetCallID(), written, hex.c_str());
    }
    // For a caller that already knows the size of the record. The builder gets that size as its
    // limit and writes straight into the stream's space.
    void SendTerminationCallDetailForCallID(Peripheral& peripheral, Call& call, int32_t size,
                                            int32_t disposition) override {
        // Tested before the stream is asked for space, so a call with this flag leaves nothing
        // behind in the stream.
        if (call.IsFlag(CallFlag::NCTLocalClear)) {
            LNQTraceMessage("Peripheral::SendTerminationCallDetail(callid:%d) NCT Local Clear, no-op",
                            call.GetCallID());
            return;
        }
        RecordStreams::Process().Append(peripheral, kTCD, size, false, [&](uint8_t* at) {
            const int32_t written = BuildClosedCallRecord(call, at, size, disposition);
            // Traced inside the callback, while the address is still known to point at the record
            // just built.
            TraceRecord(peripheral, call, at, written);
            return written;
        });
    }
    // For a caller that does not know the size: the builder works it out and asks for the space
    // itself, so sizing and writing happen in one pass through the builder.
    void SendTerminationCallDetail(Peripheral& peripheral, Call& call, int32_t disposition) override {
        if (call.IsFlag(CallFlag::NCTLocalClear)) {
            LNQTraceMessage("Peripheral::SendTerminationCallDetail(callid:%d) NCT Local Clear, no-op",
                            call.GetCallID());
            return;
        }
        // The stream passes in a function that reserves space. The local struct adapts it to the
        // interface the builder expects, and lives only as long as this callback.
        RecordStreams::Process().AppendSized(peripheral, kTCD, false, [&](auto& reserve) {
            // The record's builder sizes it and writes it where the stream reserved that size.
            struct Reserved final : ClosedCallRecordPlace {
                decltype(reserve)& take;
                uint8_t* at = nullptr;
                explicit Reserved(decltype(reserve)& r) : take(r) {}
                // Keeps the address as well as returning it, because the trace below needs to find
                // the record after the builder has finished.
                uint8_t* Reserve(int32_t size) override { return at = take(size); }
            } place(reserve);
            const int32_t written = SizeAndBuildClosedCallRecord(call, place, disposition);
            // The address is still null when the builder never asked for space, and then there are
            // no bytes to trace.
            if (place.at != nullptr) TraceRecord(peripheral, call, place.at, written);
            return written;
        });
    }
};

class AgentSGLogoutRecordStream : public AgentSGLogoutStream {
  public:
    // The record arrives already encoded. It is copied unchanged, and its words are decoded only
    // for the trace.
    void SendAgentSGLogout(PeripheralBase& base, Agent& agent, const AgentSkillGroup& membership,
                           const agent_sg_logout::Record& record) override {
        Peripheral* peripheral = AsPeripheral(base);
        // Worked out before the trace but acted on after it, so a logout that is not sent can
        // still be traced, with AgentReporting=NO.
        const bool reporting = peripheral != nullptr && peripheral->GetAgentReporting() != 0;
        if (agent.IsTracing(&membership)) {
            const auto word = [&](size_t offset) {
                return static_cast<int32_t>(platform::LoadU32(record.data() + offset));
            };
            // The time lies in the words at bytes 8 and 12, high half first, as StoreTime would
            // write it.
            const uint64_t time = (static_cast<uint64_t>(platform::LoadU32(record.data() + 8)) << 32) |
                                  platform::LoadU32(record.data() + 12);
            LNQTraceMessage(
                "SendAgentSGLogout:: AgentSTID=%d (%s) SkillGroupSkillTargetID=%d\n\t\t\tDuration=%d "
                "Reason=%d "
                "DateTime=%s AgentReporting=%s",
                word(0), agent.GetEnterpriseName().c_str(), word(4), word(16), word(20),
                FormatFileTimeText(time).c_str(), reporting ? "YES" : "NO");
        }
        if (!reporting) return;
        RecordStreams::Process().Append(*peripheral, kAgentSGLogout, agent_sg_logout::kSize, true,
                                        [&](uint8_t* at) {
                                            // Copies and reports the record's own size, while the
                                            // space was reserved with kSize; the two have to be
                                            // equal.
                                            std::memcpy(at, record.data(), record.size());
                                            return static_cast<int32_t>(record.size());
                                        });
    }
};

class AgentStateTraceStream : public AgentStateTraceRecords {
  public:
    // Turns the model's report into the fields of the record. It needs a peripheral with agent
    // reporting on, a configured agent and the agent's entry for the MRD; when one of these is
    // lacking, no record is appended.
    void SendAgentStateTrace(PeripheralBase& base, Agent& agent,
                             const AgentStateTraceRecord& record) override {
        Peripheral* peripheral = AsPeripheral(base);
        if (peripheral == nullptr || peripheral->GetAgentReporting() == 0 || !agent.IsConfigured()) return;
        MRDListEntry* entry = agent.GetMRDListEntry(record.mrdID);
        // The entry supplies both the date-time and the skill group lookup, so the record cannot
        // be filled without it. The case is traced as a configuration failure.
        if (entry == nullptr) {
            QVOTraceMessage(FAIL_CONFIG, "Peripheral::SendAgentStateTrace - MRD %d not found on PID:%d!",
                            record.mrdID, peripheral->GetPeripheralID());
            return;
        }
        AgentStateTraceFields fields;
        fields.agentSkillTargetID = agent.GetSkillTargetID();
        // The report names the skill group by its number; the record needs the skill target ID,
        // which is looked up for this MRD entry.
        fields.skillGroupSkillTargetID =
            agent.GetSkillGroupSkillTargetIDByNumber(record.skillGroupNumber, entry);
        // The time is the entry's state start time, not the time at which the record is sent.
        fields.dateTime = entry->GetStateInitTime();
        fields.event = record.eventCode;
        fields.reason = record.reason;
        // The model's state is translated to the WZU numbering, which is also what the trace uses
        // to look up the state's name.
        fields.wzuState = agent_batch::WZUState(record.state);
        fields.kwvCallKey = record.lineRouterCallKey;
        fields.peripheralCallKey = record.callID;
        fields.direction = record.direction;
        fields.mrdID = record.mrdID;
        fields.routerCallKeyDay = record.routerCallKeyDay;
        fields.routerCallKey = record.routerCallKey;
        fields.routerCallKeySequence = record.routerCallKeySequence;
        // The PD service test applies to the trace alone; the record is appended in either case.
        if (agent.IsTraced() && GetPeripheralDataService().IsPDServiceActive(*peripheral))
            LNQTraceMessage(
                "SendAgentStateTrace:: AgentSTID=%d (%s) MRDomainID=%d  SkillGroupSkillTargetID=%d\n\t\t\t"
                "EventName=%s(%d) Reason=%d AgentState=%s(%d) KWVCallKey=%d PeripheralCallKey=%d\n          "
                "Day=%d  RouterCallKey=%d  RouterCallKeySeqNum=%d\n\t\t\tDateTime=%s Direction=%s",
                fields.agentSkillTargetID, agent.GetEnterpriseName().c_str(), fields.mrdID,
                fields.skillGroupSkillTargetID, WZUAgentStateTraceEventName(fields.event), fields.event,
                fields.reason, WZUAgentStateName(fields.wzuState), fields.wzuState, fields.kwvCallKey,
                fields.peripheralCallKey, fields.routerCallKeyDay, fields.routerCallKey,
                fields.routerCallKeySequence, FormatFileTimeText(fields.dateTime).c_str(),
                WZUDirectionName(fields.direction));
        RecordStreams::Process().Append(*peripheral, kAgentStateTrace, kAgentStateTraceSize, true,
                                        [&](uint8_t* at) {
                                            WriteAgentStateTrace(at, fields);
                                            return kAgentStateTraceSize;
                                        });
    }
};

class AgentRecordStreams : public PeripheralAgentRecords {
  public:
    // Traces the logout for a traced agent first, then sends it if the peripheral reports agents.
    // The trace therefore has to cope with a null peripheral, which it shows as AgentReporting=NO.
    void SendAgentLogout(PeripheralBase& base, Agent& agent, const AgentLogout& record) override {
        Peripheral* peripheral = AsPeripheral(base);
        if (agent.IsTraced())
            LNQTraceMessage(
                "SendAgentLogout:: AgentSTID=%d (%s) NetworkTargetID=%d\n\t\t\tDuration=%d Reason=%d "
                "LogoutDateTime=%s AgentReporting=%s Extension=%s PhoneType=%d RemotePhoneNumber=%s",
                record.agentSkillTargetID, agent.GetEnterpriseName().c_str(), record.networkTargetID,
                record.loginDuration, record.reasonCode, FormatFileTimeText(record.logoutTime).c_str(),
                peripheral != nullptr && peripheral->GetAgentReporting() != 0 ? "YES" : "NO",
                agent.GetExtension().c_str(), record.phoneType, agent.GetRemotePhoneNumber().c_str());
        if (peripheral == nullptr || peripheral->GetAgentReporting() == 0) return;
        const std::string& extension = agent.GetExtension();
        const std::string& remote = agent.GetRemotePhoneNumber();
        // Size and content are taken from the same two texts. They must not change before the
        // callback has written them.
        const int32_t size = AgentLogoutSize(extension, remote);
        // A record whose encoding does not add up is dropped, not sent half-written.
        if (!RecordStreams::Process().Append(*peripheral, kAgentLogout, size, true, [&](uint8_t* at) {
                // Returns less than the reserved size when a text is longer than 65535 characters,
                // which is the encoding failure reported below.
                return WriteAgentLogout(at, record, extension, remote);
            }))
            QVOTraceMessage(FAIL_MESSAGE,
                            "Peripheral::SendAgentLogout - AgentLogoutEntry VString encoding failed!");
    }

    // Besides agent reporting, the peripheral's own switch for event detail must be on. The record
    // is built completely before the stream is asked for space, because its size depends on the
    // texts it carries.
    void SendAgentEventDetail(PeripheralBase& base, Agent& agent, int32_t mrdID, int32_t event,
                              int32_t reason, int32_t seconds, uint64_t startTime) override {
        Peripheral* peripheral = AsPeripheral(base);
        if (peripheral == nullptr || peripheral->GetAgentReporting() == 0 ||
            peripheral->GetSendAgentEventDetail() == 0 || !agent.IsConfigured())
            return;
        // Unlike the state trace, an event without an MRD entry is still sent, with 0 as its
        // domain state.
        const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
        AgentEventDetailInput input;
        input.agentSkillTargetID = agent.GetSkillTargetID();
        input.agentExtension = agent.GetExtension();
        input.sessionID = agent.GetSessionID();
        input.mrdID = mrdID;
        input.domainState = entry != nullptr ? agent_batch::WZUState(entry->GetState()) : 0;
        input.direction = agent_cti::GetDirectionType(agent, mrdID);
        input.eventCode = event;
        input.reasonCode = reason;
        input.duration = seconds;
        // Read once, so that the event time in the record and the time given to the clock are the
        // same value.
        const uint64_t now = GetQtfLinkEnvironment().Now();
        input.eventTimeHigh = static_cast<uint32_t>(now >> 32);
        input.eventTimeLow = static_cast<uint32_t>(now);
        // The start time handed in by the caller goes into the login time of the record, split
        // like the event time.
        input.loginTimeHigh = static_cast<uint32_t>(startTime >> 32);
        input.loginTimeLow = static_cast<uint32_t>(startTime);
        // The key is peripheral, agent and MRD, so the same agent has a separate clock in each
        // MRD. The first event of a key creates its clock, and the reference stays valid when
        // other keys are added later.
        AgentEventDetailClock& clock =
            m_Clocks[{peripheral->GetPeripheralID(), agent.GetSkillTargetID(), mrdID}];
        const std::vector<uint8_t> record = BuildAgentEventDetail(input, clock, now);
        // An empty result means that the builder produced no record, so there is nothing to trace
        // or append.
        if (record.empty()) return;
        if (agent.IsTraced() && GetPeripheralDataService().IsPDServiceActive(*peripheral))
            TraceAgentEventDetail(agent, record);
        RecordStreams::Process().Append(*peripheral, kAgentEventDetail, static_cast<int32_t>(record.size()),
                                        true, [&](uint8_t* at) {
                                            std::memcpy(at, record.data(), record.size());
                                            return static_cast<int32_t>(record.size());
                                        });
    }

  private:
    // The record as it goes out, read back from its words and strings.
    static void TraceAgentEventDetail(const Agent& agent, const std::vector<uint8_t>& record) {
        // Takes a word index, not a byte offset: word 7 is read at byte 28.
        const auto word = [&](size_t index) {
            return static_cast<int32_t>(platform::LoadU32(record.data() + 4 * index));
        };
        // Takes the index of the high half; the low half is the next word. The casts to unsigned
        // matter, because a low half such as 0x80000000 would otherwise be sign-extended and
        // overwrite the high half with ones.
        const auto time = [&](size_t index) {
            return FormatFileTimeText((static_cast<uint64_t>(static_cast<uint32_t>(word(index))) << 32) |
                                      static_cast<uint32_t>(word(index + 1)));
        };
        // In record order these are the extension, the dialed number, the session ID and the
        // wrap-up data. A text that cannot be read stays empty in the trace.
        std::string texts[4];
        size_t at = kAgentEventDetailFixedSize;
        for (std::string& text : texts) {
            // There must be room for the two length bytes before they are read; the next test does
            // the same for the characters. Both keep the reading inside the record when a length
            // does not fit.
            if (at + 2 > record.size()) break;
            const size_t length = platform::LoadU16(record.data() + at);
            if (at + 2 + length > record.size()) break;
            text.assign(reinterpret_cast<const char*>(record.data() + at + 2), length);
            // Steps over the padding too: a text of five characters moves the position by 8 bytes,
            // not by 7.
            at += static_cast<size_t>(FloatingStringSize(text));
        }
        // The word indices follow the order of the format and not of the record, and the four
        // texts are spread among them. The agent's address is cut to the 32 bits that %x prints.
        LNQTraceMessage(
            "SendAgentEventDetail: AGSTID=%d (%s) Ext(%s) MRDomainID=%d Event=%s(%d) Duration=%d Reason=%d "
            "PeripheralCallKey=%d RouterCallKey(%d, %d) RCKSeq=%d TaskIndex=%d AgentState=%s(%d) "
            "Direction=%d "
            "SkillGrpId=%d DN=%s SessionId=%s WrapupData=%s DateTime=%s LoginDateTime=%s EventTime=%s "
            "AgentObj=0x%x",
            word(0), agent.GetEnterpriseName().c_str(), texts[0].c_str(), word(7),
            WZUAgentEventDetailName(word(5)), word(5), word(8), word(6), word(12), word(9), word(10),
            word(11), word(15), WZUAgentStateName(word(16)), word(16), word(17), word(19), texts[1].c_str(),
            texts[2].c_str(), texts[3].c_str(), time(1).c_str(), time(3).c_str(), time(13).c_str(),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(&agent)));
    }

    // Each agent entry's clock of events within one second.
    std::map<std::tuple<int32_t, int32_t, int32_t>, AgentEventDetailClock> m_Clocks;
};

// The dummy TCD of a pre-routed call that never became a call.
class DummyTCDStream : public DummyTerminationRecords {
  public:
    void SendDummyTerminationCallDetail(Peripheral& peripheral, QVOPreRoutedCall& call,
                                        int32_t networkTargetID, int32_t kind) override {
        // The qualified name is needed: without it the call would find this method itself and
        // recurse without end.
        record_streams::SendDummyTerminationCallDetail(peripheral, call, networkTargetID, kind);
    }
};

}  // namespace

// The setters receive plain addresses, so the providers are static objects that live on after this
// function returns. A second call hands over the same objects again, including the event clocks
// gathered so far.
void InstallRecordStreams() {
    static TCDRecordStream tcd;
    static AgentSGLogoutRecordStream sgLogout;
    static AgentStateTraceStream stateTrace;
    static AgentRecordStreams agentRecords;
    static DummyTCDStream dummy;
    SetTCDStream(&tcd);
    SetAgentSGLogoutStream(&sgLogout);
    SetAgentStateTraceRecords(&stateTrace);
    SetPeripheralAgentRecords(&agentRecords);
    SetDummyTerminationRecords(&dummy);
    PeripheralTimerHandlers& handlers = GetPeripheralTimerHandlers();
    for (Stream stream : {kTCD, kAgentLogout, kAgentSGLogout, kAgentStateTrace, kAgentEventDetail}) {
        // A timer kind that already has a handler keeps it, so calling the installation again does
        // not register a second one.
        if (!handlers.Has(InfoOf(stream).timerKind))
            handlers.Register(InfoOf(stream).timerKind, [stream](Peripheral& peripheral) {
                // The timer flushes its own stream only. The stream is captured by value because
                // the loop variable is gone by the time the handler runs.
                RecordStreams::Process().Flush(peripheral, stream);
            });
    }
}
