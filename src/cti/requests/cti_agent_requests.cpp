/*
 * Answers the CTI server's requests for agent state, agent statistics and skill-group statistics,
 * and applies its client-status changes. Each handler reads the body in wire order, drops it with
 * a trace if it does not read whole, finds the peripheral and then the agent or group, and writes
 * an answer that carries the request's invoke id. A failed lookup still produces an answer, with
 * -1 or a result code in place of the data. The statistics answers go to each present control
 * block, while the client-status answer goes to the block that asked. An agent state request may
 * first be passed to the switch, and then this code sends no answer itself.
 */
#include "cti/requests/cti_agent_requests.h"

#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_support.h"
#include "cti/requests/cti_request_body.h"
#include "events/third_party/device_agent_requests.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/agent_names.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "statistics/peripheral/peripheral_perform.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/views/group_stats.h"

namespace cti_requests {

namespace {

using cti_support::TraceBit;
using cti_support::TraceCTIMsg;

// Upper limit handed to the writer for the signature text of the agent state answer; the other
// texts there are written without one.
constexpr size_t kSignatureMax = 63;
constexpr uint32_t kTraceCTI = 0x4;

PeripheralAgents* AgentsOf(Peripheral* peripheral) {
    // The cast to PeripheralBase selects the overload of Of that returns a pointer. A null
    // peripheral gives null, so callers test one pointer for both cases.
    return peripheral != nullptr ? PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral)) : nullptr;
}

std::string InstrumentName(const Agent& agent) {
    // Both the instrument and its name may be missing; either case gives an empty text, so no null
    // reaches the std::string.
    const AgentInstrument* instrument = agent.GetInstrument();
    const char* name = instrument != nullptr ? instrument->GetInstrumentString() : nullptr;
    return name != nullptr ? name : "";
}

// One membership record of the agent state answer.
struct MembershipRecord {
    int32_t key = -1;
    int32_t skillTargetID = -1;
    int32_t state = agent_state::LOGOUT;
};

// One line record of the agent state answer.
struct LineRecord {
    // The -1 defaults are what goes on the wire for a line without a call; in that case only the
    // handle and the type are filled in.
    int32_t handle = -1;
    int32_t type = -1;
    int32_t callID = -1;
    int32_t firstType = -1;
    int32_t destinationType = -1;
    std::string firstDevice;
    std::string destinationDevice;
};

LineRecord LineOf(Peripheral* peripheral, const AgentLine& line) {
    LineRecord record;
    record.handle = line.GetLineHandle();
    record.type = line.GetLineType();
    const AgentConnectionID& connection = line.GetCTIConnection();
    // The line knows its call only by id, so the call is looked up in the peripheral. An id of -1
    // means the line has no call and the search is skipped.
    PeripheralCall* found = peripheral != nullptr && connection.m_CallID != -1
                                ? peripheral->Calls().FindCall(connection.m_CallID)
                                : nullptr;
    const Call* call = static_cast<const Call*>(found);
    // An id whose call is no longer found is treated like no call: the record keeps its handle and
    // type, and the rest stays at -1 with empty device names.
    if (call == nullptr) return record;
    // A source connection with call id -1 is not in use, and the destination then stands in for
    // it. Both device fields of the record hold the same device in that case.
    const CallConnection& first = call->GetSourceConnection().GetCallID() != -1
                                      ? call->GetSourceConnection()
                                      : call->GetDestinationConnection();
    const CallConnection& destination = call->GetDestinationConnection();
    record.callID = call->GetCallID();
    record.firstType = first.GetDeviceIDType();
    record.destinationType = destination.GetDeviceIDType();
    record.firstDevice = first.GetDeviceID();
    record.destinationDevice = destination.GetDeviceID();
    return record;
}

void TraceSetClientStatusResp(int32_t invokeID, int32_t result) {
    if (!TraceCTIMsg()) return;
    // The last branch takes in any result other than the two tested, so a new result code would be
    // traced as INVALID_PERIPHERAL until it gets a name here.
    const char* name = result == kResultOK             ? "OK"
                       : result == kResultInvalidAgent ? "INVALID_AGENT"
                                                       : "INVALID_PERIPHERAL";
    LNQTraceMessage("CTI_SET_CLIENT_STATUS_RESP  InvokeID=0x%x Result=%s", static_cast<unsigned>(invokeID),
                    name);
}

// The caller supplies the wording for its own failure, agent or group, because the success and
// peripheral cases are the same for both statistics requests.
const char* ResultName(int32_t result, const char* invalid) {
    return result == kResultOK ? "OK" : result == kResultInvalidPeripheral ? "Invalid Peripheral" : invalid;
}

}  // namespace

// Tries the keys in a fixed order: skill target id, agent id, extension, instrument. A key that
// finds nothing does not end the search, so an unknown skill target id with a valid agent id still
// finds the agent. If the keys name different agents, the earlier key wins.
Agent* FindRequestAgent(Peripheral* peripheral, int32_t skillTargetID, const std::string& agentID,
                        const std::string& extension, const std::string& instrument, bool* byExtension) {
    // Cleared before the first return, so the caller has a defined value even when the peripheral
    // has no agents.
    if (byExtension != nullptr) *byExtension = false;
    PeripheralAgents* agents = AgentsOf(peripheral);
    if (agents == nullptr) return nullptr;
    Agent* agent = nullptr;
    // -1 means that the request gave no skill target id; the text keys use an empty string for the
    // same purpose.
    if (skillTargetID != -1) agent = agents->FindAgentBySkillTargetID(skillTargetID);
    if (agent == nullptr && !agentID.empty()) agent = agents->FindAgentByPeripheralNumber(agentID.c_str());
    if (agent == nullptr && !extension.empty()) {
        agent = agents->FindAgentByExtension(extension.c_str());
        if (agent != nullptr && byExtension != nullptr) *byExtension = true;
    }
    if (agent == nullptr && !instrument.empty()) agent = agents->FindAgentInstrument(instrument.c_str());
    return agent;
}

// Null means that there is no control block, no such peripheral, or an object that is not a
// Peripheral, since the dynamic_cast gives null for other kinds. Callers report these cases alike.
Peripheral* RequestPeripheral(int32_t peripheralID, bool onlyRule) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return nullptr;
    // With the rule on, -1 stands for the one peripheral of a controller that has exactly one.
    // With two the choice would be ambiguous, so the result is null. With the rule off, -1 is
    // looked up like any other id.
    if (peripheralID == -1 && onlyRule) {
        if (block->GetNumPeripherals() != 1) return nullptr;
        return dynamic_cast<Peripheral*>(block->GetPeripheral(0));
    }
    return dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID));
}

// Collects the values from the model once and then writes them for each target. Peripheral and
// agent may both be null: the answer still goes out, with state UNKNOWN and -1 ids. A non-null
// `only` limits the answer to that block.
void ProcessCTIGetAgentStateResp(int32_t invokeID, Peripheral* peripheral, Agent* agent, int32_t mrdID,
                                 const std::string& uniqueInstanceID, CTICtrlBlock* only) {
    // These defaults are the answer for an agent that is not found or has no entry in the
    // requested MRD, so they must be valid values on the wire.
    int32_t state = agent_state::UNKNOWN;
    int32_t seconds = 0;
    int32_t skillGroupNumber = -1;
    int32_t skillGroupID = -1;
    int32_t lines = 0;
    int32_t currentLine = 0xFFFF;
    int32_t tasks = 0, taskLimit = 0, beyondLimit = 0, mode = 0, availability = 0;
    std::string extension, agentID, instrument, signature;
    std::vector<MembershipRecord> memberships;
    std::vector<LineRecord> lineRecords;
    PeripheralAgents* agents = AgentsOf(peripheral);
    if (agent != nullptr) {
        extension = agent->GetExtension();
        agentID = agent->GetPeripheralNumber();
        signature = agent->GetCTISignature();
        if (const MRDListEntry* entry = agent->GetMRDListEntry(mrdID)) {
            state = entry->GetState();
            // The duration is asked for only when the agent is not logged out and the state has a
            // start time; otherwise the answer carries 0 seconds.
            seconds = state == agent_state::LOGOUT || entry->GetStateInitTime() == 0
                          ? 0
                          : entry->GetDurationCurrentState();
            tasks = entry->GetNumTasks();
            taskLimit = entry->GetMaxTaskLimit();
            beyondLimit = entry->GetMaxTaskBeyondLimit();
            mode = entry->GetMode();
            availability = entry->GetAvailabilityStatus();
            for (int32_t i = 0; i < entry->GetNumSkillGroups(); ++i) {
                AgentSkillGroup* membership = entry->GetSkillGroup(i);
                if (membership == nullptr || agents == nullptr) continue;
                // A membership whose group the peripheral does not hold is left out. The count is
                // later taken from the vector, so it covers just the records that were kept.
                if (agents->FindAgentGroupPerformBySkillTargetID(membership->GetSkillTargetID()) == nullptr)
                    continue;
                MembershipRecord record;
                record.key = membership->GetSkillGroupPeripheralNumber();
                record.skillTargetID = membership->GetSkillTargetID();
                record.state = membership->GetState();
                memberships.push_back(record);
            }
            // Outside the voice MRD the agent's group is its first active one. The id is kept even
            // if the group is not found, and then only the number is -1. The voice case below
            // works from the current line instead.
            if (mrdID != kVoiceMRD) {
                skillGroupID = entry->GetFirstActiveSkillGroup();
                AgentGroupPerform* group = agents != nullptr && skillGroupID != -1
                                               ? agents->FindAgentGroupPerformBySkillTargetID(skillGroupID)
                                               : nullptr;
                skillGroupNumber = group != nullptr ? group->GetPeripheralNumber() : -1;
            }
        }
        AgentInstrument* lineSet = agent->GetInstrument();
        // Lines belong to the voice MRD alone; for another MRD the line count stays 0, the current
        // line stays 0xFFFF and the instrument name stays empty.
        if (mrdID == kVoiceMRD && lineSet != nullptr) {
            instrument = InstrumentName(*agent);
            currentLine = agent->GetCurrentLine();
            // The upper bound is inclusive, so kMaxHandle is itself a valid handle. Handles
            // without a line are skipped, which means a record's position is not its handle; a
            // reader must use the handle stored in the record.
            for (int32_t handle = 0; handle <= AgentLine::kMaxHandle; ++handle) {
                const AgentLine* line = lineSet->GetLineByIndex(handle);
                if (line == nullptr) continue;
                lineRecords.push_back(LineOf(peripheral, *line));
            }
            lines = static_cast<int32_t>(lineRecords.size());
            // The current line may lie outside the handle range, so it is checked before it is
            // used as an index. Without a current line both skill-group fields stay at -1.
            const AgentLine* current = currentLine >= 0 && currentLine <= AgentLine::kMaxHandle
                                           ? lineSet->GetLineByIndex(currentLine)
                                           : nullptr;
            if (current != nullptr) {
                skillGroupNumber = current->GetSkillGroupPeripheralNumber();
                // The line gives a peripheral number, and the group found by it supplies the skill
                // target id. If there is no such group, both fields go back to -1, so the answer
                // does not carry a number without an id.
                AgentGroupPerform* group =
                    agents != nullptr ? agents->FindAgentGroupPerformByPeripheralNumber(skillGroupNumber)
                                      : nullptr;
                skillGroupID = group != nullptr ? group->GetSkillTargetID() : -1;
                if (group == nullptr) skillGroupNumber = -1;
            }
        }
    }
    int32_t online = 0;
    if (peripheral != nullptr) {
        // The peripheral-wide statistics, only where they were made (an answer makes nothing).
        if (peripheral_statistics::FindManager(*peripheral) != nullptr)
            online = peripheral_statistics::GlobalOf(*peripheral).GetPeripheralMode() != 0 ? 1 : 0;
    }
    const std::vector<CTICtrlBlock*> targets =
        only != nullptr ? std::vector<CTICtrlBlock*>{only} : PresentBlocks();
    // A separate answer is built for each target, because the writer is created with that block's
    // CTI number. If no block is present, nothing is sent and just the trace remains.
    for (CTICtrlBlock* block : targets) {
        AnswerWriter answer(block->GetCTINumber());
        // Reserves the fixed part filled with zeros and gives its offset in the message; the field
        // offsets below are relative to it. The 16-bit fields come in pairs (8 and 10, 32 and 34,
        // 40 and 42), so the 32-bit fields stay aligned.
        const size_t at = answer.Fixed(kAgentStateFixedSize, 0);
        answer.Put32(at + 0, invokeID);
        answer.Put32(at + 4, peripheral != nullptr ? peripheral->GetPeripheralID() : -1);
        answer.Put16(at + 8, peripheral != nullptr ? peripheral->GetClientType() : 0xFFFF);
        answer.Put16(at + 10, state);
        answer.Put32(at + 12, seconds);
        answer.Put32(at + 16, agent != nullptr ? agent->GetSkillTargetID() : -1);
        answer.Put32(at + 20, agent != nullptr ? agent->GetAgentTeamID() : -1);
        answer.Put32(at + 24, skillGroupID);
        answer.Put32(at + 28, skillGroupNumber);
        // This count and the membership count at offset 40 tell the reader how many records follow
        // the texts, so they must match the two loops at the end.
        answer.Put16(at + 32, lines);
        answer.Put16(at + 34, currentLine);
        answer.Put32(at + 36, agent != nullptr ? agent->GetCTIClientStatus() : 0);
        answer.Put16(at + 40, static_cast<int32_t>(memberships.size()));
        answer.Put16(at + 42, online);
        answer.Put32(at + 44, agent != nullptr ? agent->GetSupervisor() : 0);
        answer.Put32(at + 48, mrdID);
        answer.Put32(at + 52, tasks);
        answer.Put32(at + 56, taskLimit);
        answer.Put32(at + 60, beyondLimit);
        answer.Put32(at + 64, mode);
        answer.Put32(at + 68, availability);
        // The five texts follow the fixed part in this order and carry no tags, so a reader
        // identifies them by position.
        answer.Text(uniqueInstanceID);
        answer.Text(extension);
        answer.Text(agentID);
        answer.Text(instrument);
        answer.Text(signature, kSignatureMax);
        // A membership record takes 12 bytes: two words, the state as a half, and a zero half as
        // padding. The memberships come before the lines because line records contain texts and
        // vary in size.
        for (const MembershipRecord& record : memberships) {
            answer.I32(record.key);
            answer.I32(record.skillTargetID);
            answer.U16(record.state);
            answer.U16(0);
        }
        for (const LineRecord& line : lineRecords) {
            answer.I32(line.handle);
            answer.I32(line.type);
            answer.I32(line.callID);
            answer.I32(line.firstType);
            answer.I32(line.destinationType);
            answer.Text(line.firstDevice);
            answer.Text(line.destinationDevice);
        }
        SendTo(*block, kGetAgentStateResp, answer);
    }
    // The test only chooses the wording of the trace; the answers above were given the unique
    // instance id in either case.
    if (TraceCTIMsg() && UniqueInstanceIDCarried())
        LNQTraceMessage(
            "CTI_GET_AGENT_STATE_RESP  InvokeID=0x%x MRD=%d State=%s AgentID=%s Extension=%s Instrument=%s "
            "Sig=%s, uniqueInstanceID=%s",
            static_cast<unsigned>(invokeID), mrdID, AgentStateName(state), agentID.c_str(), extension.c_str(),
            instrument.c_str(), signature.c_str(), uniqueInstanceID.c_str());
    else if (TraceCTIMsg())
        LNQTraceMessage(
            "CTI_GET_AGENT_STATE_RESP  InvokeID=0x%x MRD=%d State=%s AgentID=%s Extension=%s Instrument=%s "
            "Sig=%s",
            static_cast<unsigned>(invokeID), mrdID, AgentStateName(state), agentID.c_str(), extension.c_str(),
            instrument.c_str(), signature.c_str());
}

// Answers from the model, unless the request is for the voice MRD and the peripheral can query the
// switch for the state. In that case it starts the query and returns without an answer of its own.
void ProcessCTIGetAgentStateReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    // Each read moves the reader forward, so values that are not used, like this one, must still
    // be read to reach the fields behind them.
    reader.I32();  // the CTI number
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    const int32_t mrdID = reader.I32();
    const int32_t skillTargetID = reader.I32();
    reader.I32();
    const std::string uniqueInstanceID = reader.InstanceID();
    const std::string extension = reader.Text();
    const std::string agentID = reader.Text();
    const std::string instrument = reader.Text();
    // One test after the last read covers the whole body, and no value is used before it. A body
    // that is too short gets no answer, since its invoke id may not have been read.
    if (!reader.Ok()) {
        CtiTrace(
            0,
            "ProcessCTIGetAgentStateReq - CTI_GET_AGENT_STATE_REQ from CTIServer %d does not read: dropped",
            block.GetCTINumber());
        return;
    }
    Peripheral* peripheral = RequestPeripheral(peripheralID);
    Agent* agent = FindRequestAgent(peripheral, skillTargetID, agentID, extension, instrument);
    // Both conditions on the peripheral must hold: the link is active and the service for querying
    // an agent's state is supported. Otherwise the model is the only source for the answer.
    if (mrdID == kVoiceMRD && peripheral != nullptr && peripheral->IsQTFActive() &&
        peripheral->IsThirdPartyServiceSupported(kTPQueryAgentState)) {
        // The switch is asked first; its confirmation (or failure) answers from the model.
        const std::string device = agent != nullptr     ? agent->GetExtension()
                                   : !extension.empty() ? extension
                                                        : instrument;
        // The query addresses a device, so without an extension or an instrument name there is
        // nothing to ask the switch about.
        if (!device.empty()) {
            TPCSTAQueryAgentStateMsg query(static_cast<uint16_t>(peripheral->GetPeripheralID()), invokeID, 0);
            query.SetText(TPCSTAQueryAgentStateMsg::kDev, device.c_str());
            // The skill target id is set only if the agent is already known; an unknown agent is
            // queried by device alone.
            if (agent != nullptr) query.SetInt(TPCSTAQueryAgentStateMsg::kAGSTID, agent->GetSkillTargetID());
            if (TraceCTIMsg())
                LNQTraceMessage(
                    "CTI_GET_AGENT_STATE_REQ  InvokeID=0x%x AgentSTID=%d Extension=%s UniqueInstanceID=%s",
                    static_cast<unsigned>(invokeID), agent != nullptr ? agent->GetSkillTargetID() : -1,
                    device.c_str(), uniqueInstanceID.c_str());
            TPRequest request;
            request.peripheral = peripheral;
            // This points into the local query object, so the query must stay alive until
            // ProcessTPQueryAgentState has returned.
            request.image = &query.Image();
            request.area2 = query.Area2();
            // The instance id and the asking server's number travel beside the message image,
            // because neither is put into the query built above.
            request.uniqueInstanceID = uniqueInstanceID;
            request.ctiNumber = block.GetCTINumber();
            ProcessTPQueryAgentState(request);
            return;
        }
        agent = nullptr;
    }
    if (agent != nullptr && TraceCTIMsg())
        LNQTraceMessage("CTI_GET_AGENT_STATE_REQ  InvokeID=0x%x Extension=%s Instrument=%s",
                        static_cast<unsigned>(invokeID), extension.c_str(), instrument.c_str());
    ProcessCTIGetAgentStateResp(invokeID, peripheral, agent, mrdID, uniqueInstanceID);
}

// Answers with two equal blocks of statistics, for the current session and for today, both taken
// for the voice MRD. The asking block is used only for the trace of a dropped request; the answer
// goes to each present block.
void ProcessCTIGetAgentStatsReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    const std::string extension = reader.Text();
    const std::string agentID = reader.Text();
    const std::string instrument = reader.Text();
    if (!reader.Ok()) {
        CtiTrace(
            0,
            "ProcessCTIGetAgentStatsReq - CTI_GET_AGENT_STATS_REQ from CTIServer %d does not read: dropped",
            block.GetCTINumber());
        return;
    }
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_GET_AGENT_STATS_REQ  InvokeID=0x%x Extension=%s Instrument=%s",
                        static_cast<unsigned>(invokeID), extension.c_str(), instrument.c_str());
    Peripheral* peripheral = RequestPeripheral(peripheralID);
    bool byExtension = false;
    // This request has no skill target id field, so -1 is passed and the search starts with the
    // agent id.
    Agent* agent = FindRequestAgent(peripheral, -1, agentID, extension, instrument, &byExtension);
    // The peripheral is tested first, because a missing peripheral also leaves the agent null and
    // would otherwise be reported as an invalid agent.
    const int32_t result = peripheral == nullptr ? kResultInvalidPeripheral
                           : agent == nullptr    ? kResultInvalidAgent
                                                 : kResultOK;
    std::string answerExtension = byExtension ? extension : "";
    std::string answerAgentID, answerInstrument;
    // The vectors hold one 32-bit value for each 4 bytes of a statistics block, and the two calls
    // below fill them through a raw pointer, so the size must not fall below
    // kAgentStatisticsBlock. Without an agent each value stays -1.
    std::vector<int32_t> session(kAgentStatisticsBlock / 4, -1), today(kAgentStatisticsBlock / 4, -1);
    if (agent != nullptr) {
        answerExtension = agent->GetExtension();
        answerAgentID = agent->GetPeripheralNumber();
        answerInstrument = InstrumentName(*agent);
        if (TraceCTIMsg())
            LNQTraceMessage("CTI_GET_AGENT_STATS_REQ  InvokeID=0x%x AgentID=%s Extension=%s Instrument=%s",
                            static_cast<unsigned>(invokeID), answerAgentID.c_str(), answerExtension.c_str(),
                            answerInstrument.c_str());
        agent_cti::GetCTISessionStatistics(*agent, session.data(), kVoiceMRD);
        agent_cti::GetCTITodayStatistics(*agent, today.data(), kVoiceMRD);
    }
    for (CTICtrlBlock* present : PresentBlocks()) {
        AnswerWriter answer(present->GetCTINumber());
        const size_t at = answer.Fixed(kAgentStatsFixedSize, 0xFF);
        answer.Put32(at + 0, invokeID);
        // If the peripheral was found, its own id is sent, which matters when the request gave -1;
        // otherwise the requested id is returned unchanged.
        answer.Put32(at + 4, peripheral != nullptr ? peripheral->GetPeripheralID() : peripheralID);
        answer.Put32(at + 8, agent != nullptr ? agent->GetSkillTargetID() : -1);
        answer.Put32(at + 12, result);
        // The session values start at offset 16 and today's directly after that block. For i = 2
        // the session value is at 24 and today's at 24 + kAgentStatisticsBlock. Both vectors have
        // the same length, so one index serves both.
        for (size_t i = 0; i < session.size(); ++i) {
            answer.Put32(at + 16 + 4 * i, session[i]);
            answer.Put32(at + 16 + kAgentStatisticsBlock + 4 * i, today[i]);
        }
        answer.Text(answerExtension);
        answer.Text(answerAgentID);
        answer.Text(answerInstrument);
        SendTo(*present, kGetAgentStatsResp, answer);
    }
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_GET_AGENT_STATS_RESP  InvokeID=0x%x Result=%s AgentID=%s Ext=%s Inst=%s",
                        static_cast<unsigned>(invokeID), ResultName(result, "Invalid Agent"),
                        answerAgentID.c_str(), answerExtension.c_str(), answerInstrument.c_str());
}

// Finds the group by skill target id or, if that is -1, by its peripheral number. There is no
// second attempt: a skill target id that is not found is an invalid group even if the number would
// have matched.
void ProcessCTIGetGroupStatsReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    const int32_t skillTargetID = reader.I32();
    const int32_t number = reader.I32();
    if (!reader.Ok()) {
        CtiTrace(
            0,
            "ProcessCTIGetGroupStatsReq - CTI_GET_GROUP_STATS_REQ from CTIServer %d does not read: dropped",
            block.GetCTINumber());
        return;
    }
    // Both trace switches must be on. The value is kept so that the request and its response are
    // traced under the same decision.
    const bool trace = TraceCTIMsg() && TraceBit(kTraceCTI);
    if (trace)
        LNQTraceMessage(
            "CTI_GET_GROUP_STATS_REQ  InvokeID=0x%x PeripheralID=%d SkillGroupID=%d SkillGroupNumber=%d",
            static_cast<unsigned>(invokeID), peripheralID, skillTargetID, number);
    Peripheral* peripheral = RequestPeripheral(peripheralID);
    PeripheralAgents* agents = AgentsOf(peripheral);
    AgentGroupPerform* group = nullptr;
    if (agents != nullptr)
        group = skillTargetID != -1 ? agents->FindAgentGroupPerformBySkillTargetID(skillTargetID)
                                    : agents->FindAgentGroupPerformByPeripheralNumber(number);
    const int32_t result = peripheral == nullptr ? kResultInvalidPeripheral
                           : group == nullptr    ? kResultInvalidGroup
                                                 : kResultOK;
    const int32_t groupID = group != nullptr ? group->GetSkillTargetID() : -1;
    const int32_t groupNumber = group != nullptr ? group->GetPeripheralNumber() : -1;
    // The bytes start as 0xFF, so a 32-bit field that is not filled reads as -1. The statistics
    // are collected once here and then copied into each block's answer.
    std::vector<uint8_t> record(kGroupStatsFixedSize, 0xFF);
    if (group != nullptr) AgentGroupStats(*group).FillGroupStatsBody(record.data());
    for (CTICtrlBlock* present : PresentBlocks()) {
        AnswerWriter answer(present->GetCTINumber());
        const size_t at = answer.Fixed(kGroupStatsFixedSize, 0xFF);
        // The first 20 bytes are the five words this handler writes itself, so the copy begins
        // behind them. It uses the same offset on both sides, which requires FillGroupStatsBody to
        // lay its data out like the answer body.
        for (size_t i = 20; i + 4 <= kGroupStatsFixedSize; i += 4)
            answer.Put32(at + i, static_cast<int32_t>(platform::LoadU32(record.data() + i)));
        answer.Put32(at + 0, invokeID);
        answer.Put32(at + 4, peripheral != nullptr ? peripheral->GetPeripheralID() : peripheralID);
        // For an unknown group the requested id and number are returned, so the asker can tell
        // which request failed; the trace below prints -1 for both in that case.
        answer.Put32(at + 8, group != nullptr ? groupID : skillTargetID);
        answer.Put32(at + 12, group != nullptr ? groupNumber : number);
        answer.Put32(at + 16, result);
        SendTo(*present, kGetGroupStatsResp, answer);
    }
    if (trace)
        LNQTraceMessage(
            "CTI_GET_GROUP_STATS_RESP  InvokeID=0x%x Result=%s SkillGroupID=%d SkillGroupNumber=%d",
            static_cast<unsigned>(invokeID), ResultName(result, "Invalid Group"), groupID, groupNumber);
}

// Sets the client status of one agent in each MRD the request lists and confirms to the asking
// block alone. The agent is found by its agent id only; extension and instrument are not part of
// this request.
void ProcessCTISetClientStatusReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    const int32_t status = reader.I32();
    // The count is read here, but the ids it counts come after the three variable-length fields,
    // so it can be checked only once those have been read.
    const int32_t count = reader.I32();
    const std::string agentID = reader.Text();
    const std::string signature = reader.Text();
    const std::string uniqueInstanceID = reader.InstanceID();
    // The MRD ids the body holds: a count beyond them is bounded by the body.
    if (!reader.Ok() || count < 0 || static_cast<size_t>(count) > reader.Left() / 4) {
        CtiTrace(0,
                 "ProcessCTISetClientStatusReq - CTI_SET_CLIENT_STATUS_REQ from CTIServer %d does not read: "
                 "dropped",
                 block.GetCTINumber());
        return;
    }
    std::vector<int32_t> mrds;
    for (int32_t i = 0; i < count; ++i) mrds.push_back(reader.I32());
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_SET_CLIENT_STATUS_REQ  InvokeID=0x%x Sig=%s", static_cast<unsigned>(invokeID),
                        signature.c_str());
    // The rule for a sole peripheral is turned off, so a request with id -1 is not applied to the
    // only peripheral of the controller.
    Peripheral* peripheral = RequestPeripheral(peripheralID, false);
    PeripheralAgents* agents = AgentsOf(peripheral);
    Agent* agent = agents != nullptr && !agentID.empty()
                       ? agents->FindAgentByPeripheralNumber(agentID.c_str())
                       : nullptr;
    const int32_t result = peripheral == nullptr ? kResultInvalidPeripheral
                           : agent == nullptr    ? kResultInvalidAgent
                                                 : kResultOK;
    if (agent != nullptr) {
        // A request with a count of 0 changes nothing but is still answered with OK, since the
        // result depends on the peripheral and the agent alone.
        for (int32_t mrd : mrds)
            agent_cti::SetCTIClientStatus(*agent, status, signature.c_str(), uniqueInstanceID.c_str(), mrd,
                                          true);
        if (TraceCTIMsg())
            LNQTraceMessage("CTI_SET_CLIENT_STATUS_REQ  InvokeID=0x%x AgentID=%s ",
                            static_cast<unsigned>(invokeID), agentID.c_str());
    }
    // This answer has just two words, so they are appended one after the other and no fixed part
    // is reserved.
    AnswerWriter answer(block.GetCTINumber());
    answer.I32(invokeID);
    answer.I32(result);
    SendTo(block, kSetClientStatusResp, answer);
    TraceSetClientStatusResp(invokeID, result);
}

}  // namespace cti_requests
