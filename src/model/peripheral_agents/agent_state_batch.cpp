// The bounded readers of the QTF's agent state batches, the state codings of the batch and the defaults
// of its seams.
#include "model/peripheral_agents/agent_state_batch.h"

#include <cstring>
#include <mutex>

#include "foundation/lnq/lnq.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"

// Turns raw batch bytes into records and supplies the default behaviour behind the seams. A batch
// is read by ReadCount once and then Next for each record; skipping ReadCount would make the first
// Next take the count for record data. Both Next overloads work on a local position and record and
// commit only at the end, so after a false result the earlier position still stands. The voice
// task counts run through the installed VoiceMRDAvailability, whose defaults here write straight
// into the MRD entry.
QVO_SEAM_DEFINE(AgentStateTraceRecords)
QVO_SEAM_DEFINE(VoiceMRDAvailability)
QVO_SEAM_DEFINE(MediaLoginRefusal)
QVO_SEAM_DEFINE(KVQMediaLogins)
QVO_SEAM_DEFINE(SetAgentStateRefusal)

namespace agent_batch {

bool BatchReader::Word(size_t at, int32_t* value) const {
    // The first test keeps the unsigned subtraction from wrapping. With 10 bytes in the body and a
    // position of 8 only 2 are left, so the word is refused.
    if (at > m_Length || m_Length - at < 4) return false;
    *value = static_cast<int32_t>(platform::LoadU32(m_Data + at));
    return true;
}

bool BatchReader::String(size_t* at, std::string* text) const {
    if (*at > m_Length || m_Length - *at < 2) return false;
    const size_t characters = platform::LoadU16(m_Data + *at);
    // Covers the 16-bit length, the text and its NUL, padded to 4: an empty text takes 4 bytes, 5
    // characters take 8 and 6 take 12. As the size is at least characters + 3, the check below
    // also bounds the NUL search.
    const size_t size = (characters + 6) & ~size_t{3};
    if (m_Length - *at < size) return false;
    const auto* start = reinterpret_cast<const char*>(m_Data + *at + 2);
    // A text ends at its first NUL, if any, inside its length.
    const void* nul = std::memchr(start, 0, characters);
    text->assign(start,
                 nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start) : characters);
    *at += size;
    return true;
}

bool BatchReader::ReadCount(int32_t* count) {
    int32_t value = 0;
    // The count is not compared with the body's size; a count that is too high shows when Next
    // returns false.
    if (!Word(0, &value) || value < 0) return false;
    *count = value;
    m_Offset = 4;
    return true;
}

bool BatchReader::Next(AgentStateRecord* record) {
    size_t at = m_Offset;
    AgentStateRecord r;
    // The pointers stand in the order of the fields in the batch, 28 bytes in all, so reordering
    // them changes which value lands where.
    int32_t* fields[] = {&r.skillGroupNumber, &r.state,  &r.duration,       &r.currentLine,
                         &r.numLines,         &r.reason, &r.networkTargetID};
    for (int32_t* field : fields) {
        if (!Word(at, field)) return false;
        at += 4;
    }
    // A negative number would turn into a huge one in the unsigned product below.
    if (r.numLines < 0) return false;
    if (!String(&at, &r.peripheralNumber) || !String(&at, &r.extension)) return false;
    const uint64_t lineBytes = static_cast<uint64_t>(r.numLines) * kLineRecordSize;
    // Tested before the resize, so the allocation stays in proportion to what the body really
    // holds. Three lines need 60 bytes and give 15 values.
    if (lineBytes > m_Length - at) return false;
    r.lines.resize(static_cast<size_t>(r.numLines) * 5);
    for (size_t i = 0; i < r.lines.size(); ++i)
        r.lines[i] = static_cast<int32_t>(platform::LoadU32(m_Data + at + 4 * i));
    at += static_cast<size_t>(lineBytes);
    *record = std::move(r);
    m_Offset = at;
    return true;
}

bool BatchReader::Next(AgentDeviceRecord* record) {
    size_t at = m_Offset;
    if (at >= m_Length) return false;
    ++at;  // the byte the QTF leaves uninterpreted
    AgentDeviceRecord r;
    if (!String(&at, &r.extension) || !String(&at, &r.instrument) || !String(&at, &r.peripheralNumber) ||
        !String(&at, &r.terminalName))
        return false;
    *record = std::move(r);
    m_Offset = at;
    return true;
}

// Swaps 0 and 1; 5 stays 5, while -1 and 15 both give 9, which a state of 9 gives too.
int32_t WZUState(int32_t state) {
    if (state == 0) return 1;
    if (state == 1) return 0;
    return state >= 2 && state <= 14 ? state : 9;
}

// Narrower than WZUState: 9 and 11 to 14 all become 14 here, while 10 is kept.
int32_t TraceEventCode(int32_t state) {
    if (state >= 2 && state <= 8) return state;
    if (state == 0) return 1;
    if (state == 1) return 0;
    if (state == 10) return 10;
    return 14;
}

// Indexed by state code, so a new state needs its entry at its own position and a wider bound.
const char* StateAbbreviation(int32_t state) {
    static const char* const kNames[] = {"LI", "LO",  "NR", "AV", "TK", "WNR", "WR", "BO",
                                         "RV", "UNK", "HO", "AC", "PA", "IN",  "NA"};
    return state >= 0 && state <= 14 ? kNames[state] : "???";
}

void UpdateInstruments(int32_t peripheralID, Agent& agent, const AgentStateRecord& record) {
    AgentInstrument* instrument = agent.GetInstrument();
    if (record.numLines <= 0 || instrument == nullptr) return;
    if (agent_env::DisplayAgentChanges() && (LNQGetTraceMask() & 0x2) != 0)
        LNQTraceMessage("UpdateInstruments: PID=%d AGSTID=%d Periph#=%s Ext=%s SG#=%d(0x%X) InstObj=0x%x",
                        peripheralID, agent.GetSkillTargetID(), record.peripheralNumber.c_str(),
                        agent.GetExtension().c_str(), record.skillGroupNumber,
                        static_cast<unsigned>(record.skillGroupNumber),
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(instrument)));
    // The data must hold five values per line; Next sizes the vector that way, and a record built
    // by hand has to do the same.
    instrument->UpdateInstruments(record.numLines, record.lines.data());
}

}  // namespace agent_batch

void VoiceMRDAvailability::SetVoiceMRDTaskCounts(Agent& /*agent*/, MRDListEntry& entry,
                                                 AgentSkillGroup* /*membership*/, int32_t pending,
                                                 int32_t inProgress) {
    entry.SetNumTasksPending(pending);
    entry.SetNumTasksInProgress(inProgress);
}

void VoiceMRDAvailability::CompleteUnchangedVoiceTaskCounts(Agent& /*agent*/, MRDListEntry& /*entry*/,
                                                            AgentSkillGroup* membership) {
    if (membership == nullptr) return;
    // In any other state the membership keeps its tasks in progress.
    if (membership->GetState() != agent_state::READY && membership->GetState() != agent_state::NOT_READY)
        return;
    membership->ClearTasksInProgress();
}

void VoiceMRDAvailability::SetAgentRoutableInMRD(Agent& /*agent*/, MRDListEntry& entry, int32_t routable) {
    entry.SetMode(routable);
}

void VoiceMRDAvailability::SetAgentMaxTaskLimitInMRD(Agent& /*agent*/, MRDListEntry& entry, int32_t limit) {
    entry.SetMaxTaskLimit(limit);
}

void VoiceMRDAvailability::SetAgentTempNotRoutableInMRD(Agent& /*agent*/, MRDListEntry& entry, bool on) {
    entry.SetTempNotRoutable(on);
}

namespace {

// Insertion places: the integer arguments of an event, in order.
const platform::MessageText kAgentLimitEventTexts[] = {
    {PeripheralAgents::kEventAgentLimitReached,
     "Peripheral %1 reached its limit of %2 concurrently logged-in agents."},
    {PeripheralAgents::kEventAgentLimitLeft,
     "Peripheral %1 is below its limit of concurrently logged-in agents again (%2 of %3)."},
};

}  // namespace

void AddAgentLimitEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kAgentLimitEventTexts,
                                            sizeof kAgentLimitEventTexts / sizeof kAgentLimitEventTexts[0]);
    });
}

void MediaLoginRefusal::AnswerMediaLogin(PeripheralBase& /*peripheral*/, const MediaLoginRequestRef& request,
                                         int32_t errorCode) {
    AnswerKVQMediaLogin(request, errorCode);
}

// The request's two invoke ids and its instance id go back unchanged, so the answer can be matched
// to the request; the status carries the refusal.
void AnswerKVQMediaLogin(const MediaLoginRequestRef& request, int32_t errorCode) {
    KVQMsg answer(kKVQMediaLoginResp);
    answer.SetInt(KVQField::InvokeID, request.invokeID);
    answer.SetInt(KVQField::Status, errorCode);
    answer.SetInt(KVQField::AgentSkillTargetID, request.agentSkillTargetID);
    answer.SetInt(KVQField::ClientInvokeID, request.clientInvokeID);
    answer.SetUniqueInstanceID(request.uniqueInstanceID);
    if (agent_env::DisplayAgentChanges()) LNQTraceMessage("MediaLoginResp - %s", answer.ToString().c_str());
    SendKVQMsg(answer);
}

void ApplyVoiceTaskCounts(Agent& agent, MRDListEntry& voice, AgentSkillGroup* counted,
                          AgentSkillGroup* membership, bool changed) {
    VoiceMRDAvailability& availability = GetVoiceMRDAvailability();
    // An unchanged state leaves the counts alone and uses only the membership; a changed one uses
    // the counted skill group and ignores the membership.
    if (!changed) {
        availability.SendCallProgressIfNeeded(agent, membership);
        return;
    }
    // Reads the state from the entry, so the caller must have stored the new one already. An agent
    // going from TALKING to READY falls to the default: counts of 0 and 0, then the end of the
    // interruption.
    switch (voice.GetState()) {
        case agent_state::TALKING:
        case agent_state::WORK_NOT_READY:
        case agent_state::WORK_READY:
        case agent_state::BUSY_OTHER:
        case agent_state::RESERVED:
        case agent_state::HOLD:
            availability.SetVoiceMRDTaskCounts(agent, voice, counted, 0, 1);
            availability.HandleAgentInterruptIfNeeded(agent, voice);
            break;
        default:
            availability.SetVoiceMRDTaskCounts(agent, voice, counted, 0, 0);
            availability.HandleAgentInterruptDoneIfNeeded(agent, voice);
            break;
    }
}
