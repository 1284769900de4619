/*
 * Turns a finished task into a binary termination record: a fixed part of numbers at set offsets,
 * followed by floating strings with the context block among them. A caller sizes its buffer with
 * GetTerminationRecordLength and passes it to BuildTerminationRecordMsg, which checks that length,
 * writes, and may publish and trace the result. The length sum and the writing must stay in step,
 * string by string and with the same cuts, since the writing itself has no bounds checks.
 * TraceRecord and TCDDataPackage read values back from the record by offset, so a moved field must
 * change there too.
 */
#include "model/tasks/task_termination_record.h"

#include <cstdio>
#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/cnfg/cnfg_records.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/peripheral/texts/call_names.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

using namespace task_states;

namespace {

constexpr size_t kAgentSessionIDLimit = 63;
constexpr size_t kApplicationDataLimit = 100;
// Floating strings that a task's record always leaves empty (digits dialed, DNIS, user-to-user, the source
// agent, five reserved, the last two).
constexpr int32_t kEmptyStrings = 11;

std::string Cut(const std::string& text, size_t limit) {
    return text.substr(0, limit);
}

int32_t StringSize(const std::string& text) {
    return static_cast<int32_t>(cnfg::FloatingStringSize(text.size()));
}

// A 4-byte size word plus the data rounded up to a multiple of 4: size 5 gives 12 & ~3 = 12, size
// 4 gives 11 & ~3 = 8, and size 0 still takes 4.
int32_t ECCBlockSize(int32_t size) {
    return static_cast<int32_t>((static_cast<uint32_t>(size) + 7) & ~3u);
}

void Put(uint8_t* at, int32_t offset, int32_t value) {
    platform::StoreU32(at + offset, static_cast<uint32_t>(value));
}

// The high half goes first; TraceRecord and GetDateTime join the words at 124 and 128 in that
// order.
void PutTime(uint8_t* at, int32_t offset, uint64_t time) {
    Put(at, offset, static_cast<int32_t>(time >> 32));
    Put(at, offset + 4, static_cast<int32_t>(time & 0xFFFFFFFFu));
}

// The texts of the agent that the record carries: its peripheral number and session id (empty, traced,
// when the agent is not found).
struct AgentTexts {
    std::string peripheralNumber;
    std::string sessionID;
};

// An unknown agent does not stop the record. One build looks the agent up twice, first through its
// length check and then for itself, so a missing agent is traced under both names.
AgentTexts TextsOf(int32_t agentSkillTargetID, const char* from) {
    AgentTexts texts;
    Agent* agent = GetPeripheralAgentTables().FindAgent(agentSkillTargetID);
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "TaskObj::%s - agent %d not found!", from, agentSkillTargetID);
        return texts;
    }
    texts.peripheralNumber = agent->GetPeripheralNumber();
    if (PeripheralAgents::IsTVLFlavour()) texts.sessionID = Cut(agent->GetSessionID(), kAgentSessionIDLimit);
    return texts;
}

}  // namespace

// Groups the dispositions into flags 1, 2, 3 and 5, with 4 for any value not listed: 3 gives 2, 13
// gives 1, 7 gives 3, 15 gives 5 and 1 gives 4. The record and its trace both call this, so they
// agree.
int32_t TaskCallDispositionFlag(int32_t disposition) {
    switch (disposition) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 35:
        case 36:
        case 37:
        case 57:
            return 2;
        case 6:
        case 13:
        case 14:
        case 28:
        case 29:
        case 30:
        case 34:
        case 38:
        case 40:
        case 41:
        case 43:
        case 52:
        case 54:
        case 55:
        case 56:
        case 63:
        case 65:
            return 1;
        case 7:
            return 3;
        case 15:
        case 19:
            return 5;
        default:
            return 4;
    }
}

// A task interrupted before it started also counts: when it ended in TS_INTERRUPTED,
// m_StateWhenInterrupted decides, so one interrupted while active gives false.
bool TaskObj::WasNeverStarted() const {
    if (m_StateWhenTaskWasTerminated == TS_PRE_CALL) return true;
    return m_StateWhenTaskWasTerminated == TS_INTERRUPTED && m_StateWhenInterrupted == TS_PRE_CALL;
}

int32_t TaskObj::GetTerminationRecordLength() const {
    const AgentTexts agent = TextsOf(m_AgentSTID, "GetTerminationRecordLength");
    int32_t length = kTaskTCDFixedPartSize;
    for (const std::string& variable : m_PeripheralVar)
        length += StringSize(Cut(variable, kTaskVariableLimit));
    length += StringSize(Cut(m_ApplicationString1, kTaskVariableLimit));
    length += StringSize(Cut(m_WrapupData, kTaskVariableLimit));
    length += StringSize(Cut(m_ApplicationString2, kTaskVariableLimit));
    length += StringSize(Cut(m_ApplicationData, kApplicationDataLimit));
    length += StringSize(agent.peripheralNumber) + StringSize(agent.sessionID);
    length += ECCBlockSize(m_ExpandedCallContextDataSize);
    // The 11 empty strings are those the builder writes as placeholders: 1 before the variables, 2
    // after them, 6 after the agent number and 2 at the end. Each still takes the size of an empty
    // string.
    return length + kEmptyStrings * StringSize(std::string());
}

int32_t TaskObj::BuildTerminationRecordMsg(uint8_t* at, int32_t length, int32_t disposition) {
    // A null or short buffer gives 0 and is left untouched. This single test covers all later
    // writes, so anything added to the record must be added to the length too.
    if (at == nullptr || length < GetTerminationRecordLength()) return 0;
    const AgentTexts agent = TextsOf(m_AgentSTID, "BuildTerminationRecordMsg");
    const int32_t ring = GetOfferSeconds();
    const int32_t delay = TaskTimeToSeconds(m_DelayTime);
    const bool abandoned = disposition == 3 || (disposition >= 35 && disposition <= 37);
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    // Clears the fixed part only; fields not set below, such as bytes 14 and 140 and the word at
    // 48, stay 0, and the trace prints them so.
    std::memset(at, 0, kTaskTCDFixedPartSize);
    Put(at, 0, m_TaskDay);
    Put(at, 4, m_TaskRouterCallKey);
    Put(at, 8, -1);
    at[12] = static_cast<uint8_t>(m_PeripheralCallType);
    at[13] = static_cast<uint8_t>(m_HZXDisposition);
    at[15] = static_cast<uint8_t>(m_AnsweredWithinServiceLevel);
    Put(at, 16, m_NetworkTime);
    Put(at, 20, m_DurationTime);
    Put(at, 24, ring);
    Put(at, 28, delay);
    // Only the abandoned dispositions, 3 and 35 to 37, carry a time here: a ring of 12, a delay of
    // 3 and a network time of 5 give 20; the others store 0.
    Put(at, 32, abandoned ? ring + delay + m_NetworkTime : 0);
    Put(at, 36, GetPausedSeconds());
    Put(at, 40, GetActiveSeconds());
    Put(at, 44, GetWrapupSeconds());
    for (int32_t offset : {52, 56, 64, 68, 72, 100, 108, 112}) Put(at, offset, -1);
    Put(at, 60, m_RouteID);
    Put(at, 76, m_KWVCallKey);
    Put(at, 80, m_LinkKWVCallKeyParent);
    Put(at, 84, m_LinkKWVCallKeyChild);
    Put(at, 88, m_AgentSTID);
    Put(at, 92, m_SkillGroupSTID);
    Put(at, 96, m_ServiceSTID);
    Put(at, 104, m_Priority);
    // The flag follows the disposition argument, while byte 13 holds m_HZXDisposition, so the two
    // need not match.
    Put(at, 116, TaskCallDispositionFlag(disposition));
    Put(at, 120, m_TaskRouterCallKeySequenceNum);
    PutTime(at, 124, now);
    Put(at, 132, m_CallTypeID);
    Put(at, 136, m_InvokeID);
    at[141] = m_CallQueuedByRouter;
    Put(at, 148, m_MRDomainID);
    Put(at, 152, m_ApplicationDisposition);
    Put(at, 160, m_NetworkQTime);
    if (PeripheralAgents::IsTVLFlavour()) {
        // The routed targets, the payload id and the event times are the TVL edition's; the TDM flavour's
        // record leaves them 0.
        Put(at, 164, m_RoutedSkillGroupSTID);
        Put(at, 168, m_RoutedServiceSTID);
        Put(at, 172, m_RoutedAgentSTID);
        Put(at, 192, m_ECCPayloadID);
        PutTime(at, 196, m_activeStartTimeUTC);
        PutTime(at, 204, m_wrapupStartTimeUTC);
        PutTime(at, 244, m_transferredDateTimeUTC);
        PutTime(at, 252, m_taskTerminatedDateTimeUTC);
    }
    // Works in 4-byte steps, so kTaskTCDFixedPartSize must be 260 plus a multiple of 4, or the
    // last step would write past the fixed part.
    for (int32_t offset = 260; offset < kTaskTCDFixedPartSize; offset += 4) Put(at, offset, -1);

    int32_t written = kTaskTCDFixedPartSize;
    // Appends one string at the running end and moves that end by the size WriteFloatingString
    // returns. Strings have no offsets of their own here, so their order is their place, and empty
    // ones must be written too.
    const auto text = [&](const std::string& value) {
        written += static_cast<int32_t>(cnfg::WriteFloatingString(at + written, &value));
    };
    text({});
    for (const std::string& variable : m_PeripheralVar) text(Cut(variable, kTaskVariableLimit));
    text({});
    text({});
    text(Cut(m_ApplicationString1, kTaskVariableLimit));
    text(Cut(m_WrapupData, kTaskVariableLimit));
    text(Cut(m_ApplicationString2, kTaskVariableLimit));
    text(Cut(m_ApplicationData, kApplicationDataLimit));
    text(agent.peripheralNumber);
    for (int i = 0; i < 6; ++i) text({});
    const int32_t block = ECCBlockSize(m_ExpandedCallContextDataSize);
    // Clearing the whole block first leaves the padding zero: 5 data bytes take a 12-byte block, 4
    // for the size, 5 for the data and 3 of zeros.
    std::memset(at + written, 0, static_cast<size_t>(block));
    Put(at, written, m_ExpandedCallContextDataSize);
    if (m_ExpandedCallContextDataSize > 0)
        std::memcpy(at + written + 4, m_ExpandedCallContextData_p,
                    static_cast<size_t>(m_ExpandedCallContextDataSize));
    written += block;
    text(agent.sessionID);
    text({});
    text({});

    // The package reads from this buffer, so publishing waits until the record is written.
    // Clearing the mark afterwards keeps a second build of the same task from publishing again
    // unless the mark is set anew.
    if (PeripheralAgents::IsTVLFlavour() && TaskHandledForZelvo()) {
        TCDDataPackage package(*this, at);
        GetTCDPublisher().PublishTCD(package);
        ClearTaskHandledForZelvo();
    }
    TraceRecord(at, disposition, agent.peripheralNumber, agent.sessionID);
    return written;
}

// Runs on the finished record and reads many of its words back, so the trace shows what was
// written. Nothing is traced without a global object or with its closed-call display off.
void TaskObj::TraceRecord(const uint8_t* at, int32_t disposition, const std::string& agentNumber,
                          const std::string& sessionID) const {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr || global->GetDisplayClosedCallInd() == 0) return;
    // qvo-tdm's record has no routed targets, payload id, event times or agent session id to show.
    const bool tvl = PeripheralAgents::IsTVLFlavour();
    const auto word = [at](int32_t offset) { return static_cast<int32_t>(platform::LoadU32(at + offset)); };
    // A zero byte through %c would put a terminator into the text and cut off the rest when it is
    // appended, so it is shown as the character 0.
    const auto flag = [](uint8_t value) { return value != 0 ? static_cast<char>(value) : '0'; };
    const auto time = [](uint64_t value) {
        char text[kFileTimeTextSize] = {};
        FormatFileTime(value, text, 0);
        return std::string(text);
    };
    // Each half passes through uint32_t before widening: a low word with its top bit set is
    // negative as int32_t and would otherwise fill the high half with ones.
    const uint64_t dateTime =
        static_cast<uint64_t>(static_cast<uint32_t>(word(124))) << 32 | static_cast<uint32_t>(word(128));
    char dateText[kLnqTimeTextSize] = {};
    LNQFormatFileTime(dateTime, dateText);
    // The peripheral numbers of the task's skill group (through the agent's membership) and service.
    int32_t skillGroupNumber = -1;
    if (Agent* agent = GetPeripheralAgentTables().FindAgent(m_AgentSTID)) {
        MRDListEntry* entry = agent->GetMRDListEntry(m_MRDomainID);
        AgentSkillGroup* membership =
            entry != nullptr ? agent->FindSkillGroupInMRD(m_SkillGroupSTID, entry) : nullptr;
        if (membership != nullptr) skillGroupNumber = membership->GetSkillGroupPeripheralNumber();
    }
    const int32_t serviceNumber =
        m_ServicePerfObj_p != nullptr ? m_ServicePerfObj_p->GetPeripheralNumber() : -1;
    const int32_t cd = at[13];
    char part[1024];
    std::snprintf(
        part, sizeof part,
        "TaskObj::BuildTerminationRecordMsg - DateTime='%s'    Periph=%d MRDomainID=%d TaskID=%d.%d.%d "
        "PeriphCallKey=%d PeriphCallType=%d,'%s'    KWVCallKey=%d, KWVCallKeyParent=%d KWVCallKeyChild=%d    "
        "CallDisp=%d,'%s' ApplicationTaskDisposition=%d Duration=%d NetworkTime=%d RingTime=%d DelayTime=%d  "
        "  "
        "TimeToAband=%d PausedTime=%d ActiveTime=%d WrapupTime=%d LocalQTime=%d NetworkQueueTime=%d    "
        "BillRate=%d SegmentTime=%d NewTransaction=%d RouteID=%d    AgentSkillTargetID=%d(%s) "
        "SkillGroupSkillTargetID=%d(%d) ServiceSkillTargetID=%d(%d)    ",
        dateText, m_Peripheral_p != nullptr ? m_Peripheral_p->GetPeripheralID() : -1, word(148), word(0),
        word(4), word(120), word(8), at[12], PeripheralCallTypeName(at[12]), word(76), word(80), word(84), cd,
        CallDispositionName(cd), word(152), word(20), word(16), word(24), word(28), word(32), word(36),
        word(40), word(44), word(48), word(160), word(52), word(56), at[14], word(60), word(88),
        agentNumber.c_str(), word(92), skillGroupNumber, word(96), serviceNumber);
    std::string line = part;
    if (tvl) {
        std::snprintf(part, sizeof part,
                      "RoutedAgentSkillTargetID=%d RoutedSkillGroupSkillTargetID=%d "
                      "RoutedServiceSkillTargetID=%d    ",
                      m_RoutedAgentSTID, m_RoutedSkillGroupSTID, m_RoutedServiceSTID);
        line += part;
    }
    std::snprintf(part, sizeof part,
                  "SRCAgentPeriphNum='%s'(STID=%d) CallDispositionFlag=%d    DigitsDialed='%s", "", word(112),
                  TaskCallDispositionFlag(disposition), "");
    line += part;
    if (tvl) {
        std::snprintf(part, sizeof part,
                      " ECCPayloadID=%d ActiveStartTime=%s WrapupStartTime=%s TransferredTime=%s "
                      "TaskTerminatedTime=%s",
                      m_ECCPayloadID, time(m_activeStartTimeUTC).c_str(), time(m_wrapupStartTimeUTC).c_str(),
                      time(m_transferredDateTimeUTC).c_str(), time(m_taskTerminatedDateTimeUTC).c_str());
        line += part;
    } else {
        line += "'";
    }
    // The line goes in as an argument, so a percent sign in its texts is not taken as a format.
    LNQTraceMessage("%s", line.c_str());
    // The message below reads indexes 0 to 9, so kTaskVariableCount must not be less than 10.
    std::string vars[kTaskVariableCount];
    for (int32_t i = 0; i < kTaskVariableCount; ++i) vars[i] = Cut(m_PeripheralVar[i], kTaskVariableLimit);
    if (global->GetTracePeriphVars() != 0)
        LNQTraceMessage(
            "    Var1='%s' Var2='%s'    Var3='%s' Var4='%s' Var5='%s' Var6='%s'    Var7='%s' Var8='%s' "
            "Var9='%s' Var10='%s'",
            vars[0].c_str(), vars[1].c_str(), vars[2].c_str(), vars[3].c_str(), vars[4].c_str(),
            vars[5].c_str(), vars[6].c_str(), vars[7].c_str(), vars[8].c_str(), vars[9].c_str());
    line = tvl ? "    AgentSessionID=" + sessionID + " " : "    ";
    std::snprintf(part, sizeof part,
                  "NetworkTargetID=%d TrunkGroupID=%d InstrumentPortNumber=%d DNIS='%s' UserToUser='%s'    "
                  "AnsweredWithinServiceLevel=%c ConferenceTime=%d Priority=%d Trunk=%d    BadCallTag=%c "
                  "CallTypeID=%d ",
                  word(64), word(68), word(72), "", "",
                  tvl ? (at[15] != 0 ? static_cast<char>(at[15]) : ' ') : flag(at[15]), word(100), word(104),
                  word(108), flag(at[140]), word(132));
    line += part;
    // These texts are joined as strings rather than through part, so its 1024-byte limit does not
    // cut them.
    line += "ApplicationStr2='" + Cut(m_ApplicationString2, kTaskVariableLimit) + "'    ApplicationStr1='" +
            Cut(m_ApplicationString1, kTaskVariableLimit) + "' WrapupData='" +
            Cut(m_WrapupData, kTaskVariableLimit) +
            "' ExpandedCallContextSize=" + std::to_string(m_ExpandedCallContextDataSize) +
            "    ApplicationData='" + Cut(m_ApplicationData, kApplicationDataLimit) + "'";
    LNQTraceMessage("%s", line.c_str());
    // The block is unpacked only for this trace. Data that does not unpack ends the trace quietly;
    // otherwise the TVL flavour uses TraceVariables and the other sends the formatted text as one
    // message.
    if (global->GetTraceECCVars() != 0 && m_ExpandedCallContextDataSize > 0) {
        ecc::ExpandedCallContext context;
        if (context.SetECCBindata(m_ExpandedCallContextDataSize, m_ExpandedCallContextData_p) != 0) return;
        if (tvl) {
            context.TraceVariables();
            return;
        }
        std::string text;
        if (context.FormatVariables(text) == 0)
            LNQTraceMessage("TaskObj::BuildTerminationRecordMsg:%s", text.c_str());
    }
}

// ---- the Zelvo view ----

int32_t TaskObj::TCDDataPackage::Int(int32_t offset) const {
    return static_cast<int32_t>(platform::LoadU32(m_Record + offset));
}

uint64_t TaskObj::TCDDataPackage::GetDateTime() const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(Int(124))) << 32) | static_cast<uint32_t>(Int(128));
}

int32_t TaskObj::TCDDataPackage::GetPeripheralID() const {
    return m_Task.GetPeripheral() != nullptr ? m_Task.GetPeripheral()->GetPeripheralID() : -1;
}

// Adds the domain id, the word at 8, which the builder sets to -1, and the peripheral id if
// positive: domain 5 on peripheral 5000 gives 5004. Without a peripheral the id is -1 and adds
// nothing, giving 4.
int32_t TaskObj::TCDDataPackage::GetUniqueKey() const {
    const int32_t peripheral = GetPeripheralID();
    return Int(148) + Int(8) + (peripheral > 0 ? peripheral : 0);
}

// Looks up the membership from the ids in the record, not the task, in the same steps as
// TraceRecord. A missing agent, entry or membership gives 0, where the trace falls back to -1.
int32_t TaskObj::TCDDataPackage::GetPQSkillGroup() const {
    Agent* agent = GetPeripheralAgentTables().FindAgent(Int(88));
    if (agent == nullptr) return 0;
    MRDListEntry* entry = agent->GetMRDListEntry(Int(148));
    AgentSkillGroup* membership = entry != nullptr ? agent->FindSkillGroupInMRD(Int(92), entry) : nullptr;
    return membership != nullptr ? membership->GetPQSkillGroup() : 0;
}
