/*
 * Builds the binary records and keyed messages that tell CTI clients, multichannel applications
 * and the QTF about an agent, and answers state, direction and time queries from the agent's MRD
 * entries. A client status request stores its values in the agent first and reports afterwards,
 * because the record builder reads them back from the agent. From there an event passes through
 * one builder and goes out either as a message of its own or through a client's buffer, depending
 * on the flush time-out. The queries share one lookup by MRD id and fall back to 0 or false when
 * the entry is absent.
 */
#include "model/agent/state/agent_cti_report.h"

#include <algorithm>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/state/agent_contributions.h"
#include "model/agent/state/agent_state_common.h"
#include "model/agent/state/agent_state_machine.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

QVO_SEAM_DEFINE(CTIAgentEventBuffer)
QVO_SEAM_DEFINE(AgentQTFStatus)
QVO_SEAM_DEFINE(AgentCallCTIHistory)
QVO_SEAM_DEFINE(AgentCTIStatusForm)

namespace agent_cti {
namespace {

namespace as = agent_state;
namespace lt = line_type;

// Keeps the first 63 bytes at most, so a longer client text is shortened rather than making the
// event fail.
std::string Cut(const std::string& text) {
    return text.substr(0, std::min(text.size(), kMaxClientText));
}

// Writes in place without a bounds check: the caller must have sized the vector to at least at + 4
// bytes. Negative values such as -1 go out as their two's complement bits.
void Put32(std::vector<uint8_t>& r, size_t at, int32_t v) {
    platform::StoreU32(r.data() + at, uint32_t(v));
}
// Keeps the low 16 bits alone, so a value outside that range is truncated; the vector must already
// hold at + 2 bytes.
void Put16(std::vector<uint8_t>& r, size_t at, int32_t v) {
    platform::StoreU16(r.data() + at, uint16_t(v));
}

// Tracing counts as off while there is no global object yet.
bool TraceCTIMessages() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceCTIMsg() != 0;
}

// Without a control block the fallback of 500 is above 0, so events then take the buffered path.
int32_t FlushTimeout() {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? block->GetCTIAgentEventFlushTimeout() : 500;
}

// One message (header: CTI number, then `count`) with `body` to a block, sent at once.
void SendOwnMessage(const CTICtrlBlockEntry& block, uint8_t type, const std::vector<uint8_t>& header,
                    const std::vector<uint8_t>& body) {
    // A block without a transport handle is skipped silently; the caller's loop goes on with the
    // next client.
    if (block.xrbHandle == QVOOutput::kNoHandle) return;
    QVOOutput output(kDestinationCTI, block.xrbHandle, QVOOutput::kNoHandle, kCTIClass, type, 2);
    // The header is reserved before the record, and a refused reservation returns before Flush is
    // reached.
    uint8_t* head = output.ReserveHeader(static_cast<int32_t>(header.size()));
    if (head == nullptr) return;
    std::copy(header.begin(), header.end(), head);
    uint8_t* record = output.ReserveRecord(static_cast<int32_t>(body.size()));
    if (record == nullptr) return;
    std::copy(body.begin(), body.end(), record);
    output.Flush();
}

// Both message types share this 8-byte layout. The second word is the record count for an agent
// event but the peripheral id for an agent-removed indication.
std::vector<uint8_t> Header(int32_t ctiNumber, int32_t second) {
    std::vector<uint8_t> header(8, 0);
    Put32(header, 0, ctiNumber);
    Put32(header, 4, second);
    return header;
}

}  // namespace

// The length check comes before the resize, so a refused text leaves the vector as it was. Strings
// follow each other without gaps, and if the vector starts at a multiple of 4 it ends at one.
bool AppendFloatingString(std::vector<uint8_t>& out, const std::string& text) {
    if (text.size() > 0xFFFF) return false;
    const size_t start = out.size();
    // Size is 2 length bytes, the text and a NUL, rounded up to 4, hence text + 6 with the low two
    // bits cleared. Five characters give 11, so 8 bytes exactly; six give 12, with three zero
    // bytes after the text; an empty text takes 4. The zero fill supplies both NUL and padding.
    out.resize(start + ((text.size() + 6) & ~size_t{3}), 0);
    platform::StoreU16(out.data() + start, static_cast<uint16_t>(text.size()));
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(start + 2));
    return true;
}

// Works in a local vector and moves it to the caller's at the very end, so a failed build leaves
// the output untouched. The requested state and the duration argument are passed through as given,
// while the MRD fields are read from the entry at the time of the call.
bool BuildAgentEventRecord(Agent& agent, AgentSkillGroup* m, int32_t state, int32_t duration, int32_t reason,
                           int32_t mrdID, std::vector<uint8_t>* out) {
    PeripheralBase* peripheral = agent.GetPeripheral();
    const AgentInstrument* instrument = agent.GetInstrument();
    // The value -1 marks "no skill group" on the wire. The number is filled in for any membership,
    // but the target id stays -1 when the peripheral has no statistics group with that number.
    int32_t number = -1;
    int32_t skillGroupID = -1;
    if (m != nullptr) {
        number = m->GetSkillGroupPeripheralNumber(1);
        AgentGroupPerform* group =
            peripheral != nullptr
                ? GetPeripheralAgentTables().FindAgentGroupPerformByPeripheralNumber(*peripheral, number)
                : nullptr;
        if (group != nullptr) skillGroupID = GetAgentGroupStatistics().GetSkillTargetID(*group);
        // One record describes a single MRD, so a membership of another MRD would mix two states
        // in it; the event is dropped and traced.
        if (m->GetMRDomainID() != mrdID) {
            LNQTraceMessage(
                "Agent::UpdateCTIServerAgentState - MRDomainID '%d' of skill group parameter '%d' is "
                "different than MRDomainID parameter '%d'.  Should be the same.",
                m->GetMRDomainID(), number, mrdID);
            return false;
        }
    }
    // The lookup must succeed before any field is written, and UpdateCTIServerAgentState relies on
    // this check when it uses the entry again for its trace.
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::UpdateCTIServerAgentState - MRD:%d not found!", mrdID);
        return false;
    }
    // The 72 bytes cover the fixed fields exactly: the last one starts at 68 and is 4 bytes long.
    // The strings are appended behind them.
    std::vector<uint8_t> r(kAgentEventFixedSize, 0);
    Put32(r, 0, peripheral != nullptr ? peripheral->GetPeripheralID() : -1);
    Put16(r, 4, peripheral != nullptr ? peripheral->GetClientType() : 0);
    // Two states travel side by side: the one the caller asked to report, which may be UNKNOWN,
    // and the one the MRD entry really holds.
    Put16(r, 6, state);
    Put16(r, 8, entry->GetState());
    Put16(r, 10, reason);
    Put32(r, 12, duration);
    Put32(r, 16, entry->GetDurationCurrentState());
    Put32(r, 20, agent.GetSkillTargetID());
    Put32(r, 24, agent.GetAgentTeamID());
    Put32(r, 28, skillGroupID);
    Put32(r, 32, number);
    Put16(r, 36, instrument != nullptr ? instrument->GetLinesUsed() : 0);
    Put16(r, 38, agent.GetCurrentLine());
    Put32(r, 40, agent.GetCTIClientStatus());
    Put32(r, 44, mrdID);
    Put32(r, 48, entry->GetNumTasks());
    Put32(r, 52, entry->GetMaxTaskLimit());
    Put32(r, 56, entry->GetMaxTaskBeyondLimit());
    Put32(r, 60, entry->GetMode());
    Put32(r, 64, entry->GetAvailabilityStatus());
    Put32(r, 68, GetDirectionType(agent, mrdID));
    const char* instrumentName = instrument != nullptr ? instrument->GetInstrumentString() : nullptr;
    // The array order is the wire order. The strings carry no tags and vary in length, so a reader
    // finds each one by walking over those before it; reordering them changes the protocol.
    const std::string texts[] = {Cut(agent.GetExtension()),
                                 Cut(agent.GetPeripheralNumber()),
                                 instrumentName != nullptr ? instrumentName : "",
                                 Cut(agent.GetCTISignature()),
                                 Cut(agent.GetTerminalName()),
                                 Cut(agent.GetCTIUniqueInstanceID())};
    for (const std::string& text : texts) {
        if (!AppendFloatingString(r, text)) {
            LNQErrorMessage("Agent::UpdateCTIServerAgentState - VString Encoding Failed!");
            return false;
        }
    }
    *out = std::move(r);
    return true;
}

// The record is the same for all clients and is built once; just the header with the CTI number
// differs per block. If the record cannot be built, neither the clients nor the trace get
// anything.
void UpdateCTIServerAgentState(Agent& agent, AgentSkillGroup* m, int32_t state, int32_t duration,
                               int32_t reason, int32_t mrdID) {
    std::vector<CTICtrlBlockEntry> blocks;
    GetCTICtrlBlockList().GetCTICtrlBlockList(blocks);
    // Without a CTI client only the CTI message trace remains to be written.
    if (blocks.empty() && !TraceCTIMessages()) return;
    std::vector<uint8_t> record;
    if (!BuildAgentEventRecord(agent, m, state, duration, reason, mrdID, &record)) return;
    // The time-out is read once per event, so all blocks of this event take the same path. A value
    // of 0 or less sends at once, 1 or more appends to the buffers.
    const bool unbuffered = FlushTimeout() < 1;
    for (const CTICtrlBlockEntry& block : blocks) {
        if (!block.present) continue;
        if (unbuffered) {
            SendOwnMessage(block, kAgentEventType, Header(block.ctiNumber, 1), record);
        } else {
            GetCTIAgentEventBuffer().AppendAgentEventRecord(block.ctiNumber, record);
        }
    }
    // Reached with an empty client list too, since tracing alone is enough to get past the early
    // return. The entry needs no null check because the record was built from it.
    if (TraceCTIMessages()) {
        const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
        const AgentInstrument* instrument = agent.GetInstrument();
        const char* name = instrument != nullptr ? instrument->GetInstrumentString() : nullptr;
        LNQTraceMessage(
            "CTI_AGENT_EVENT  AgentID=%s MRD=%d State=%s AvailStatus=%d Direction=%ld Instrument=%s "
            "Sig=%s, UniqueInstID=%s",
            agent.GetPeripheralNumber().c_str(), mrdID, AgentStateName(entry->GetState()),
            entry->GetAvailabilityStatus(), long(GetDirectionType(agent, mrdID)), name != nullptr ? name : "",
            Cut(agent.GetCTISignature()).c_str(), Cut(agent.GetCTIUniqueInstanceID()).c_str());
    }
}

// Walks the slots by index and skips empty ones. Requested state and MRD state agree in these
// events because both come from the same entry.
void RefreshAllMRDs(Agent& agent) {
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry != nullptr)
            UpdateCTIServerAgentState(agent, nullptr, entry->GetState(), 0, 0, entry->GetMRDomainID());
    }
}

// Takes plain values instead of an Agent, so it does not depend on the agent object still
// existing. The text is encoded before the client list is fetched, so an encoding failure sends
// nothing to anyone.
void RemoveCTIServerAgent(int32_t peripheralID, const std::string& agentPeripheralNumber) {
    std::vector<uint8_t> body;
    if (!AppendFloatingString(body, agentPeripheralNumber)) {
        LNQErrorMessage("Agent::RemoveCTIServerAgent - VString Encoding Failed!");
        return;
    }
    std::vector<CTICtrlBlockEntry> blocks;
    GetCTICtrlBlockList().GetCTICtrlBlockList(blocks);
    for (const CTICtrlBlockEntry& block : blocks)
        if (block.present)
            SendOwnMessage(block, kAgentRemovedType, Header(block.ctiNumber, peripheralID), body);
    if (TraceCTIMessages())
        LNQTraceMessage("CTI_AGENT_REMOVED_IND  AgentID=%s", agentPeripheralNumber.c_str());
}

// The invoke id is stored in the agent before the message goes out with it, and the entry's
// interrupt state moves to 2 after the send.
void SendInterruptAdvisory(Agent& agent, MRDListEntry& entry, int32_t interruptingMRD) {
    const int32_t invokeID = Agent::NextAgentInvokeID();
    agent.SetInterruptingInvokeID(invokeID);
    KVQMsg message(KVQ_AGENT_INTERRUPT_ADVISORY_EVENT);
    message.SetInt(KVQField::InvokeID, invokeID);
    message.SetInt(KVQField::MRDID, entry.GetMRDomainID());
    message.SetInt(KVQField::InterruptingMRDID, interruptingMRD);
    message.SetInt(KVQField::HZXAgentID, agent.GetSkillTargetID());
    SendKVQMsg(message);
    entry.m_InterruptState = 2;
}

void SendInterruptDoneAdvisory(Agent& agent, MRDListEntry& entry, int32_t o, int32_t n, int32_t c) {
    // Any one of the three matches ends the call without a message and leaves the interrupt state
    // alone. With o = 5, n = 3 and c = 4 the advisory goes out; with o = 5 and n = 5 it does not.
    if (o == -1 || o == n || o == c) return;
    KVQMsg message(KVQ_AGENT_INTERRUPT_DONE_ADVISORY_EVENT);
    message.SetInt(KVQField::InvokeID, entry.m_InterruptingInvokeID);
    message.SetInt(KVQField::MRDID, entry.GetMRDomainID());
    message.SetInt(KVQField::HZXAgentID, agent.GetSkillTargetID());
    SendKVQMsg(message);
    entry.m_InterruptState = 1;
}

namespace {

// The direction of other talk on a line: by the call's type and by which end of the call the agent's
// extension is (4 outgoing, 3 incoming); outgoing without a call.
int32_t OtherTalkDirection(const Agent& agent, const AgentLine& line) {
    constexpr int32_t kIn = 3;
    constexpr int32_t kOut = 4;
    PeripheralBase* peripheral = agent.GetPeripheral();
    const AgentConnectionID& connection = line.GetConnection();
    // A CallID of -1 means the line has no call to look up, so the outgoing default applies, as it
    // does without a peripheral.
    if (peripheral == nullptr || connection.m_CallID == -1) return kOut;
    AgentCalls& calls = GetAgentCalls();
    // Active calls are searched first and cleared ones second, so a direction can still be found
    // after the call has ended, for instance while the agent is in a work state.
    Call* call = calls.FindActiveCall(*peripheral, connection);
    if (call == nullptr) call = calls.FindClearedCall(*peripheral, connection, agent.GetPeripheralNumber());
    if (call == nullptr) return kOut;
    // The call type decides before the extensions are compared: type 6 counts as incoming even if
    // the agent's extension is the source.
    if (calls.GetPeripheralCallType(*call) == 6) return kIn;
    const std::string& extension = agent.GetExtension();
    // The source is tested first, so a call with the agent's extension at both ends is outgoing.
    // If neither end matches, the result is outgoing as well.
    if (calls.GetSourceDeviceID(*call) == extension) return kOut;
    if (calls.GetDestinationDeviceID(*call) == extension) return kIn;
    return kOut;
}

// Reads the signature from the agent, so a new one must be stored before this runs. An empty
// signature is not added to any call.
void SignatureUpdate(Agent& agent) {
    const std::string& signature = agent.GetCTISignature();
    AgentInstrument* instrument = agent.GetInstrument();
    PeripheralBase* peripheral = agent.GetPeripheral();
    if (signature.empty() || instrument == nullptr || peripheral == nullptr) return;
    AgentCalls& calls = GetAgentCalls();
    AgentCallCTIHistory& history = GetAgentCallCTIHistory();
    for (int32_t handle = 0; handle < AgentInstrument::kLineCount; ++handle) {
        const AgentLine* line = instrument->GetLineByIndex(handle);
        if (line == nullptr || !line->HasCall()) continue;
        Call* call = calls.FindActiveCall(*peripheral, line->GetConnection());
        // The update event follows only an addition that reports something new, so running this
        // again with the same signature does not send it twice for a call that already has it.
        if (call != nullptr && history.AddCTIClientHistory(*call, signature))
            history.SendCTICallDataUpdateEvent(*call);
    }
}

}  // namespace

bool SetCTIClientStatus(Agent& agent, int32_t status, const char* signature, const char* uniqueInstanceID,
                        int32_t mrdID, bool notify) {
    // Other MRDs never store a status or signature here. The result is false even when status 0
    // has been passed on to the state sync, so callers cannot read it as "nothing was done".
    if (mrdID != kVoiceMRD) {
        if (mrdID > 0 && status == 0 && agent.GetPeripheral() != nullptr)
            GetAgentStateSync().CTIClientStatusZero(*agent.GetPeripheral(), agent, mrdID);
        return false;
    }
    bool changed = false;
    // When the flavour's form takes the status, everything below is skipped, including the unique
    // instance id, the CTI event and the QTF notification; that form's own changed flag is
    // returned.
    if (GetAgentCTIStatusForm().SetCTIStatus(agent, status, signature, notify, &changed)) return changed;
    if (agent.GetCTIClientStatus() != status) {
        agent.SetCTIClientStatus(status);
        changed = true;
    }
    const std::string newSignature = signature != nullptr ? signature : "";
    // A null signature enters this block even if the stored one is already empty, but then differs
    // is false and neither a change nor a history update results.
    if (signature == nullptr || newSignature != agent.GetCTISignature()) {
        // The comparison has to be made before the setter runs; afterwards the two texts would be
        // equal and the change would be lost.
        const bool differs = newSignature != agent.GetCTISignature();
        agent.SetCTISignature(newSignature);
        if (differs) {
            changed = true;
            SignatureUpdate(agent);
        }
    }
    const std::string newID = uniqueInstanceID != nullptr ? uniqueInstanceID : "";
    if (newID != agent.GetCTIUniqueInstanceID()) {
        agent.SetCTIUniqueInstanceID(newID);
        changed = true;
        // A new id repeats the history update although it carries the signature, not the id. If
        // both changed, the lines are walked twice, and the second pass adds nothing where the
        // signature is already present.
        SignatureUpdate(agent);
    }
    // Status, signature and id are all stored by now, so one event carries the three new values
    // however many changed. The requested state is UNKNOWN because no state change is being
    // reported; the real one is in the MRD state field. Without a voice entry the event cannot be
    // built, yet the result stays true.
    if (changed) {
        const MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
        UpdateCTIServerAgentState(agent, nullptr, as::UNKNOWN, 0,
                                  voice != nullptr ? voice->GetReasonCode() : 0, kVoiceMRD);
    }
    // Depends on notify alone, so the QTF is told even when the request repeated the values
    // already held.
    if (notify) NotifyQTFAboutAgentStatus(agent);
    return changed;
}

void AddSignatureToLineCalls(Agent& agent) {
    SignatureUpdate(agent);
}

void NotifyQTFAboutAgentStatus(Agent& agent) {
    const MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) LNQTraceMessage("Agent::NotifyQTFAboutAgentStatus - Voice MRD not found!");
    // A missing voice entry is treated as logged out, which makes the check further down end the
    // call without a notification.
    const int32_t state = voice != nullptr ? voice->GetState() : as::LOGOUT;
    PeripheralBase* peripheral = agent.GetPeripheral();
    if (peripheral == nullptr) return;
    const int32_t clientType = peripheral->GetClientType();
    if (clientType != 30 && clientType != 51 && clientType != 52 && clientType != 54) return;
    if (state == as::LOGOUT || agent.GetSkillTargetID() == -1) return;
    // The code is chosen from the status stored in the agent, so a caller that changes it must do
    // so before calling.
    GetAgentQTFStatus().SendAgentStatus(*peripheral, agent, agent.GetCTIClientStatus() != 0 ? 29 : 21);
}

// LOGIN and LOGOUT are converted first because their internal values differ from the WZU ones. In
// the range check 12 stays 12, while 9 and values outside 2 to 14 become UNKNOWN. The 0 for a
// missing entry equals the LOGOUT code, so the trace is what tells the two apart.
int32_t GetWZUAgentState(const Agent& agent, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::GetWZUAgentState - MRD:%d not found!", mrdID);
        return 0;
    }
    const int32_t state = entry->GetState();
    if (state == as::LOGIN || state == as::LOGOUT) return AgentStateToWZU(state);
    if ((state >= 2 && state <= 8) || (state >= 10 && state <= 14)) return state;
    return as::UNKNOWN;
}

// Converts a state value directly, with no agent or entry involved. It differs from the full
// coding above 10: 10 stays 10, but 12, which the full coding keeps, becomes NOT_ACTIVE.
int32_t ReducedWZUAgentState(int32_t state) {
    if (state == as::LOGIN || state == as::LOGOUT) return AgentStateToWZU(state);
    if ((state >= 2 && state <= 8) || state == 10) return state;
    return as::NOT_ACTIVE;
}

// Narrows down in steps, each one used only if those before gave no answer: the MRD state, the
// call type of the current line, its line type, and finally the call itself.
int32_t GetDirectionType(const Agent& agent, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::GetDirectionType - MRD:%d not found!", mrdID);
        return 0;
    }
    const int32_t state = entry->GetState();
    if (mrdID != kVoiceMRD)
        return state == as::ACTIVE || state == as::PAUSED || state == as::INTERRUPTED ? 1 : 0;
    // Voice work has a direction while talking or on hold and also in the two work states after
    // it; in other states the line is not examined.
    if (state != as::TALKING && state != as::WORK_NOT_READY && state != as::WORK_READY && state != as::HOLD)
        return 0;
    const AgentInstrument* instrument = agent.GetInstrument();
    const AgentLine* line =
        instrument != nullptr ? instrument->GetLineByIndex(agent.GetCurrentLine()) : nullptr;
    if (line == nullptr) return 0;
    // The line type is passed as -1 so that just the call type can select one of these three
    // modes. An auto-out call on an outbound line therefore yields 7 and not the 2 of its line
    // type.
    switch (agent_contributions::TalkingElementOfLine(line->GetLineCallType(), -1)) {
        case talking_mode::kAutoOutbound:
            return 7;
        case talking_mode::kPreview:
            return 6;
        case talking_mode::kReserve:
            return 5;
        default:
            break;
    }
    const int32_t type = line->GetLineType();
    if (type == lt::LT_INBOUND_ACD || type == lt::LT_DID) return 1;
    if (type == lt::LT_OUTBOUND_ACD || type == lt::LT_OUTBOUND) return 2;
    // The call lookup is reserved for talk the entry has classed as other; with a different
    // talking mode an unmatched line type gives 0.
    if (entry->m_TalkingMode != talking_mode::kOther) return 0;
    return OtherTalkDirection(agent, *line);
}

// The record is built now, not when the event was held: state, duration and reason are the kept
// values, but the MRD fields, texts and status are those at delivery. Agent and membership are
// plain pointers that are not owned here, so both must still be valid.
void PendingCTIAgentEvent::Deliver() const {
    if (m_Agent != nullptr)
        UpdateCTIServerAgentState(*m_Agent, m_Membership, m_State, m_Duration, m_Reason, m_MRDID);
}

int32_t GetDurationCurrentState(const Agent& agent, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::GetDurationCurrentState - MRD:%d not found!", mrdID);
        return 0;
    }
    return entry->GetDurationCurrentState();
}

bool GetCTISessionStatistics(const Agent& agent, int32_t* record, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::GetCTISessionStatistics - MRD:%d not found!", mrdID);
        return false;
    }
    entry->GetCTISessionTimes(record);
    return true;
}

bool GetCTITodayStatistics(const Agent& agent, int32_t* record, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::GetCTITodayStatistics - MRD:%d not found!", mrdID);
        return false;
    }
    PeripheralBase* peripheral = agent.GetPeripheral();
    // Without a peripheral there is no interval clock to ask, and the entry is given an interval
    // start of 0.
    const uint64_t intervalStart =
        peripheral != nullptr ? GetAgentIntervalClock().GetBaseIntervalCurrentTime(*peripheral) : 0;
    entry->GetCTITodayTimes(record, intervalStart);
    return true;
}

bool GetCTITodayNonACDStatistics(const Agent& agent, int32_t record[4], int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::GetCTITodayStatistics - MRD:%d not found!", mrdID);
        return false;
    }
    entry->GetCTITodayNonACDCounts(record);
    return true;
}

int32_t GetDurationLoginTime(const Agent& agent, int32_t number, int32_t mrdID) {
    const MRDListEntry* entry = agent.GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        LNQTraceMessage("Agent::GetDurationLoginTime - MRD:%d not found!", mrdID);
        return 0;
    }
    const AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(number, entry);
    // A login time of 0 means not set; without this test the result would be the whole clock value
    // instead of a session length.
    if (m == nullptr || m->GetLoginTime() == 0) return 0;
    // The clock is read once, so the comparison and the subtraction use the same instant. Both
    // times are unsigned, and subtracting a later login time would wrap to a huge number.
    const uint64_t now = agent_state_common::Now();
    // A login time is never in the future: the seconds are clamped at 0.
    return m->GetLoginTime() >= now ? 0 : static_cast<int32_t>(TimeToSeconds(now - m->GetLoginTime()));
}

}  // namespace agent_cti
