/*
 * Walks a peripheral's agents, their MRD entries and their skill group memberships, and turns the
 * running interval data into table records. At the close of an interval,
 * RollUpAgentIntervalStateTimes first fixes the logged-on time of the entries; the two
 * IntervalTable classes then build and hand over the records in Send, and start the next interval
 * there too, since their Close is empty. Restore and SendPast work the other way round, putting
 * saved records back into the objects and draining older ones. During real-time passes
 * AgentTempTable builds the same kinds of record, which reach the temporary files through
 * AgentDiskWriter and the shared g_Pass pointer, set only while a pass runs.
 */
#include "reporting/interval/agent_interval_tables.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_interval_records.h"
#include "model/agent/seams/agent_record_streams.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"
#include "reporting/interval/interval_tables.h"
#include "reporting/interval/missing_data_thread.h"
#include "reporting/interval/peripheral_interval.h"
#include "reporting/realtime/real_time_cycle.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

// Table numbers of the real-time cycle. The interval cycle has its own constants in
// interval_tables, and its agent table has a different number from this one, so the two sets must
// not be swapped.
constexpr int32_t kAgentTableType = 1;
constexpr int32_t kAgentSkillGroupTableType = 23;
// The agent event detail of a not-ready period.
constexpr int32_t kEventNotReady = 3;

// Without global information or a global object the answer is false, so the optional traces stay
// quiet.
bool DisplayAgentChanges() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr && global->GetDisplayAgentChanges() != 0;
}

// Reads four bytes without a length check; callers compare the record's length with the full
// record size first.
int32_t WordAt(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

// A membership takes part in the interval table while logged on, while it was reported in the interval
// (it logged out in it) or while it holds restored data of the interval.
bool MembershipTakesPart(const AgentSkillGroup& membership) {
    return membership.GetState() != agent_state::LOGOUT || membership.GetPermanentStatus() ||
           membership.HasRestoreRecord();
}

// An MRD entry takes part unless it is logged out without data of the interval.
bool EntryTakesPart(const MRDListEntry& entry) {
    return entry.GetState() != agent_state::LOGOUT || entry.IsReportedInInterval() ||
           entry.HasRestoreRecord();
}

// Visits entries agent by agent and skips null slots, so visitors can take a reference. The entry
// count is read again at each step. Both tables, the temporary pass and the roll-up rely on this
// walk.
template <typename Visit>
void ForEachEntry(Peripheral& peripheral, Visit visit) {
    for (Agent* agent : PeripheralAgents::Of(peripheral).ListAgents()) {
        for (int32_t i = 0; i < agent->GetNumMRDListEntries(); ++i) {
            MRDListEntry* entry = agent->GetMRDListEntryByIndex(i);
            if (entry != nullptr) visit(*agent, *entry);
        }
    }
}

// Builds on ForEachEntry, so a membership is visited under its own agent and entry, in the same
// agent order.
template <typename Visit>
void ForEachMembership(Peripheral& peripheral, Visit visit) {
    ForEachEntry(peripheral, [&](Agent& agent, MRDListEntry& entry) {
        for (int32_t j = 0; j < entry.GetNumSkillGroups(); ++j) {
            AgentSkillGroup* membership = entry.GetSkillGroup(j);
            if (membership != nullptr) visit(agent, entry, *membership);
        }
    });
}

// Searches the agent's entries in index order and returns the first match, because a stored skill
// group record is looked up by agent and skill group without using its MRD.
AgentSkillGroup* FindMembership(Agent& agent, int32_t skillGroupSkillTargetID) {
    for (int32_t i = 0; i < agent.GetNumMRDListEntries(); ++i) {
        AgentSkillGroup* membership =
            agent.FindSkillGroupInMRD(skillGroupSkillTargetID, agent.GetMRDListEntryByIndex(i));
        if (membership != nullptr) return membership;
    }
    return nullptr;
}

// qvo-tdm's skill groups that the configuration of another skill group names as its base (priority
// sub-groups name their base group): their agents' interval data are computed and dropped, so that only the
// sub-groups report. Empty in qvo-tvl.
std::set<int32_t> BaseSkillGroupIDs(PeripheralAgents& agents) {
    std::set<int32_t> ids;
    if (!Agent::HasTDMMembers()) return ids;
    for (AgentGroupPerform* group : agents.ListAgentGroupPerforms()) {
        // A group that names itself as base adds nothing. With group 6007 (base 6007) and group
        // 6107 (base 6007), the set is {6007}; with 6007 alone it is empty and 6007 reports
        // normally.
        const int32_t base = group->GetBaseSkillTargetID();
        if (base != group->GetSkillTargetID()) ids.insert(base);
    }
    return ids;
}

// Sends one record per membership that takes part, and finds the membership again from the agent
// and skill group IDs inside a record when data are restored.
class AgentSkillGroupTable : public IntervalTable {
  public:
    // The memberships' interval values are rolled up before the skill groups close.
    void Close(Peripheral& /*peripheral*/, const IntervalClose& /*close*/) override {}
    // The base IDs are gathered once, before the walk, and then tested for each membership. The
    // walk runs even without agent reporting, because the memberships still have to move on to the
    // next interval.
    void Send(Peripheral& peripheral, IntervalTableSend& send) override {
        PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
        const int32_t id = peripheral.GetPeripheralID();
        const std::set<int32_t> bases = BaseSkillGroupIDs(agents);
        ForEachMembership(
            peripheral, [&](Agent& agent, MRDListEntry& /*entry*/, AgentSkillGroup& membership) {
                if (send.AgentReporting() && MembershipTakesPart(membership)) {
                    // The checks run from the outside in: first the agent must be configured, then
                    // its skill group must exist. A failure of either drops the record but still
                    // lets the membership close its interval below.
                    if (!agent.IsConfigured()) {
                        LNQTraceMessage(
                            "AGENT_SKILL_GROUP_INTERVAL_TABLE dropped for non-configured agent.\t   "
                            "(SkillTargetID=%d Peripheral#=%s PeripheralID=%d).",
                            agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(), id);
                    } else if (agents.FindAgentGroupPerformBySkillTargetID(membership.GetSkillTargetID()) ==
                               nullptr) {
                        // Traced only on request, unlike the drop for a non-configured agent
                        // above, which is traced each time.
                        if (DisplayAgentChanges() || agent.IsTracing(&membership)) {
                            LNQTraceMessage(
                                "AGENT_SKILL_GROUP_INTERVAL_TABLE dropped for non-configured agent skill "
                                "group.\n\t"
                                "   (AgentPeripheral#=%s GroupPeripheral#=%d PeripheralID=%d).",
                                agent.GetPeripheralNumber().c_str(),
                                membership.GetSkillGroupPeripheralNumber(1), id);
                        }
                    } else {
                        // The buffer starts zeroed for each membership, so no value of the
                        // previous one can carry over.
                        uint8_t record[asg_record::kSize] = {};
                        // Called before the base group test, so a base group's membership goes
                        // through the same computation as the others and only its result is thrown
                        // away.
                        membership.ConstructWZUHHRecord(send.DateTime(), record, send.Minutes(),
                                                        send.LocalHalfHour(), 1, 0);
                        if (bases.count(membership.GetSkillTargetID()) == 0) {
                            // While suspended, the membership gets a copy under this interval's
                            // date-time in addition to the Take call below, which is made in both
                            // cases.
                            if (send.Suspended()) membership.SaveHHRecord(send.DateTime(), record);
                            send.Take(record, sizeof record, send.Reported(membership.GetMRDomainID()));
                        }
                    }
                }
                // Every membership closes its interval, taking part or not.
                membership.UpdateIntervalBase();
            });
    }
    // Drains records kept for intervals before send.Before(), asking for the next date-time after
    // each one. If a membership gives 100, 200 and 300 in turn and the limit is 300, then 100 and
    // 200 go out and 300 stays.
    void SendPast(Peripheral& peripheral, IntervalPastSend& send) override {
        ForEachMembership(peripheral, [&](Agent&, MRDListEntry&, AgentSkillGroup& membership) {
            for (uint32_t dateTime = membership.GetPastRecordInterval();
                 dateTime != 0xFFFFFFFFu && dateTime < send.Before();
                 dateTime = membership.GetPastRecordInterval()) {
                uint8_t record[asg_record::kSize] = {};
                // A failed take ends this membership's loop; otherwise the same date-time could
                // come back without end.
                if (membership.TakePastRecord(record) == 0) break;
                send.Take(dateTime, record, sizeof record, send.Reported(membership.GetMRDomainID()));
            }
        });
    }
    bool Knows(Peripheral& peripheral, const uint8_t* record, size_t length) override {
        return Find(peripheral, record, length) != nullptr;
    }
    // Returns false, changing nothing, for a daily record, a record that is too short, or an agent
    // or membership that is not found. Knows uses the same lookup but has no daily test.
    bool Restore(Peripheral& peripheral, uint32_t dateTime, const uint8_t* record, size_t length,
                 bool daily) override {
        AgentSkillGroup* membership = daily ? nullptr : Find(peripheral, record, length);
        if (membership == nullptr) return false;
        membership->RestoreTmpData(dateTime, record);
        return true;
    }

  private:
    static AgentSkillGroup* Find(Peripheral& peripheral, const uint8_t* record, size_t length) {
        // Guards the two WordAt reads below, which do not check bounds themselves.
        if (length < static_cast<size_t>(asg_record::kSize)) return nullptr;
        Agent* agent = PeripheralAgents::Of(peripheral)
                           .FindAgentBySkillTargetID(WordAt(record, asg_record::kAgentSkillTargetID));
        return agent != nullptr ? FindMembership(*agent, WordAt(record, asg_record::kSkillGroupSkillTargetID))
                                : nullptr;
    }
};

// Sends one record per MRD entry that takes part, so an agent with two such entries gives two
// records. Entries are found again by agent ID and MRD ID.
class AgentTable : public IntervalTable {
  public:
    void Close(Peripheral& /*peripheral*/, const IntervalClose& /*close*/) override {}
    void Send(Peripheral& peripheral, IntervalTableSend& send) override {
        const int32_t id = peripheral.GetPeripheralID();
        // An entry is handled in a fixed order: build the record, keep it if suspended, hand it
        // over, report an open not-ready period, and only then start the new half hour.
        ForEachEntry(peripheral, [&](Agent& agent, MRDListEntry& entry) {
            if (send.AgentReporting() && EntryTakesPart(entry)) {
                if (agent.IsConfigured()) {
                    uint8_t record[agent_record::kSize] = {};
                    entry.ConstructWZUHHData(send.DateTime(), record, &agent, send.Minutes(),
                                             send.LocalHalfHour(), 1);
                    if (send.Suspended()) entry.SaveHHRecord(send.DateTime(), record);
                    send.Take(record, sizeof record, send.Reported(entry.GetMRDomainID()));
                    if (entry.GetState() == agent_state::NOT_READY)
                        ReportNotReady(peripheral, agent, entry, send);
                } else {
                    LNQTraceMessage(
                        "AGENT_INTERVAL_TABLE dropped for non-configured agent.\n\t   (SkillTargetID=%d "
                        "Peripheral#=%s PeripheralID=%d).",
                        agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(), id);
                }
            }
            // Runs for entries that sent nothing as well, so that their next interval does not
            // start with values of this one.
            entry.NewHalfHour(send.LocalHalfHour(), send.NewHalfHour(), send.BaseIntervalTime());
        });
    }
    void SendPast(Peripheral& peripheral, IntervalPastSend& send) override {
        ForEachEntry(peripheral, [&](Agent&, MRDListEntry& entry) {
            // Same draining rule as for the memberships: stop at the no-record mark, at the limit,
            // or when a take fails.
            for (uint32_t dateTime = entry.GetPastRecordInterval();
                 dateTime != 0xFFFFFFFFu && dateTime < send.Before();
                 dateTime = entry.GetPastRecordInterval()) {
                uint8_t record[agent_record::kSize] = {};
                if (entry.TakePastRecord(record) == 0) break;
                send.Take(dateTime, record, sizeof record, send.Reported(entry.GetMRDomainID()));
            }
        });
    }
    bool Knows(Peripheral& peripheral, const uint8_t* record, size_t length) override {
        Agent* agent = nullptr;
        return Find(peripheral, record, length, &agent) != nullptr;
    }
    bool Restore(Peripheral& peripheral, uint32_t dateTime, const uint8_t* record, size_t length,
                 bool daily) override {
        // Filled by Find as a second result, because restoring an entry needs its agent as well.
        Agent* agent = nullptr;
        MRDListEntry* entry = daily ? nullptr : Find(peripheral, record, length, &agent);
        if (entry == nullptr) return false;
        PeripheralInterval* interval = PeripheralInterval::Find(peripheral);
        // Without an interval object for the peripheral, an interval length of 30 minutes is
        // assumed.
        entry->RestoreIntTmpData(dateTime, record, agent,
                                 interval != nullptr ? interval->m_CurHistIntervalTime : 30);
        return true;
    }

  private:
    // Writes *agent only once the length has passed, so callers start it at nullptr. A found agent
    // without an entry for the record's MRD still gives nullptr.
    static MRDListEntry* Find(Peripheral& peripheral, const uint8_t* record, size_t length, Agent** agent) {
        if (length < static_cast<size_t>(agent_record::kSize)) return nullptr;
        *agent = PeripheralAgents::Of(peripheral)
                     .FindAgentBySkillTargetID(WordAt(record, agent_record::kAgentSkillTargetID));
        return *agent != nullptr ? (*agent)->GetMRDListEntry(WordAt(record, agent_record::kMRDomainID))
                                 : nullptr;
    }
    // The not-ready period of the interval not yet reported goes out as an agent event detail at the
    // boundary (the entry's new half hour starts the count again).
    static void ReportNotReady(Peripheral& peripheral, Agent& agent, MRDListEntry& entry,
                               IntervalTableSend& send) {
        int32_t values[kHalfCount] = {};
        entry.TraceAgentHHData(send.BaseIntervalTime(), send.DateTime(), 0, values);
        // Takes off what is already accumulated, with a negative accumulation counted as zero and
        // the result held at zero or more. For example, 95500 with 60000 accumulated leaves 35500,
        // sent as 35 because the division drops the remainder; 40000 with 60000 accumulated gives
        // 0.
        const int32_t unreported =
            std::max(values[kHalfNotReady] - std::max(entry.GetAccumulatedNotReadyTime(), 0), 0);
        GetPeripheralAgentRecords().SendAgentEventDetail(peripheral, agent, entry.GetMRDomainID(),
                                                         kEventNotReady, entry.GetReasonCode(),
                                                         unreported / 1000, entry.GetStateInitTime());
    }
};

// The temporary file of one real-time pass as the agents write to it: the peripheral, the snapshot's tag
// and the write mode of the next record (the first starts the file afresh).
struct AgentTempPass {
    int32_t peripheralID = 0;
    RealTimeTempPass* pass = nullptr;
};
// Links the table that runs a pass to the writer, whose interface has no parameter for the pass.
// It points to a local of WriteTempData and is valid only during that call, which suits use from a
// single thread.
AgentTempPass* g_Pass = nullptr;

// The agents' disk writer: a record goes to the temporary file of the pass in progress (file: the history
// kind; argument: the record's key, the interval date-time); outside a pass nothing is written.
class AgentDiskWriter : public AgentIntervalDiskWriter {
  public:
    void WriteDiskIOData(int32_t file, const uint8_t* record, int32_t length, int32_t argument) override {
        // Also turns away a null record and a length of zero or less, before the length is
        // converted to an unsigned size.
        if (g_Pass == nullptr || g_Pass->pass == nullptr || record == nullptr || length <= 0) return;
        DiskIO::Process().WriteData(file, g_Pass->peripheralID, record, static_cast<size_t>(length),
                                    g_Pass->pass->tag, static_cast<uint32_t>(argument),
                                    g_Pass->pass->writeMode);
        // Changed in the pass itself, not in a local copy, so all later records of the same pass
        // use mode 2.
        g_Pass->pass->writeMode = 2;
    }
    uint32_t GetAgentIntervalTempFileTime(PeripheralBase& peripheral) override {
        return static_cast<uint32_t>(MissingDataThread::RestoredAgentFileTime(peripheral.GetPeripheralID()));
    }
};

// The agents' part of a real-time pass of the peripheral table: nothing goes to the central controller;
// on the temporary files' cadence, with agent reporting, the running interval of every configured agent's
// MRD entries (table 1) or memberships whose skill group exists (table 23) goes to its temporary file.
class AgentTempTable : public RealTimeTable {
  public:
    explicit AgentTempTable(int32_t tableType) : m_TableType(tableType) {}
    void AppendDeltas(Peripheral& /*peripheral*/, RealTimeMessage& /*message*/) override {}
    void ActivateNextBucket(Peripheral& /*peripheral*/) override {}
    void WriteTempData(Peripheral& peripheral, RealTimeTempPass& pass) override {
        if (peripheral.GetAgentReporting() == 0) return;
        PeripheralInterval* interval = PeripheralInterval::Find(peripheral);
        // Before the first interval is known there is no key to file the records under, so the
        // pass writes nothing.
        if (interval == nullptr || interval->m_IntervalDateTime == PeripheralInterval::kNone) return;
        const int32_t key = interval->m_IntervalDateTime;
        const int32_t minutes = interval->m_CurHistIntervalTime;
        const int32_t halfHour = interval->m_PeriphHalfHour;
        AgentTempPass current{peripheral.GetPeripheralID(), &pass};
        // Has to be set before the walks below, since the writer drops records that arrive while
        // it is null.
        g_Pass = &current;
        if (m_TableType == kAgentTableType) {
            ForEachEntry(peripheral, [&](Agent& agent, MRDListEntry& entry) {
                if (agent.IsConfigured() && EntryTakesPart(entry))
                    entry.ConstructRTDeltaRecord(0, hist::kAGINT, &agent, key, halfHour, minutes);
            });
        } else {
            PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
            ForEachMembership(peripheral, [&](Agent& agent, MRDListEntry&, AgentSkillGroup& membership) {
                // The same three conditions as in the interval table, but failures are skipped
                // without a trace. Base skill groups are not left out here.
                if (!agent.IsConfigured() || !MembershipTakesPart(membership) ||
                    agents.FindAgentGroupPerformBySkillTargetID(membership.GetSkillTargetID()) == nullptr)
                    return;
                uint8_t record[asg_record::kSize] = {};
                membership.ConstructRTDeltaRecord(hist::kASGINT, record, key, halfHour, minutes);
            });
        }
        // Cleared before current goes out of scope, so the writer cannot follow a dangling
        // pointer.
        g_Pass = nullptr;
    }

  private:
    int32_t m_TableType;
};

}  // namespace

// Has to run before the tables' Send, which moves the memberships and entries on to the next
// interval. The minutes argument is not used.
void RollUpAgentIntervalStateTimes(Peripheral& peripheral, uint32_t intervalDateTime, int32_t /*minutes*/,
                                   int traceFlag) {
    PeripheralInterval* interval = PeripheralInterval::Find(peripheral);
    const uint64_t base = interval != nullptr ? interval->m_BaseIntervalCurrentTime : 0;
    ForEachEntry(peripheral, [&](Agent& /*agent*/, MRDListEntry& entry) {
        int32_t loggedOn = 0;
        for (int32_t j = 0; j < entry.GetNumSkillGroups(); ++j) {
            AgentSkillGroup* membership = entry.GetSkillGroup(j);
            if (membership == nullptr) continue;
            IntervalStateTimes times;
            membership->GetIntervalStateTimes(intervalDateTime, traceFlag, 0, &times);
            // The largest time is taken, not the sum, because memberships of one entry overlap in
            // time. With 600000 and 900000 the entry gets 900000, not 1500000.
            loggedOn = std::max(loggedOn, times.loggedOn);
        }
        // An entry without skill groups has no membership to take a logged-on time from, so its
        // data are not computed here.
        if (entry.GetNumSkillGroups() == 0) return;
        int32_t values[kHalfCount] = {};
        // Passed in through the same array that receives the results; the other values start at
        // zero.
        values[kHalfLogin] = loggedOn;
        entry.TraceAgentHHData(base, intervalDateTime, traceFlag, values);
    });
}

// The flag is set before the work, so a later call returns at once, even if the tables have been
// removed from the registries in the meantime.
void RegisterAgentIntervalTables() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The registries receive addresses, so these objects are static and outlive this call, as do
    // the temporary tables and the writer below.
    static AgentSkillGroupTable agentSkillGroups;
    static AgentTable agents;
    GetIntervalTables().Register(interval_tables::kAgentSkillGroupInterval, &agentSkillGroups);
    GetIntervalTables().Register(interval_tables::kAgentInterval, &agents);
    // After the peripheral table on its timer: the agent skill groups, then the agents.
    static AgentTempTable agentSkillGroupTemp(kAgentSkillGroupTableType);
    static AgentTempTable agentTemp(kAgentTableType);
    GetRealTimeTables().Register(PeripheralTimer::kPeripheralRT, kAgentSkillGroupTableType,
                                 "AGENT_SKILL_GROUP_TABLE", &agentSkillGroupTemp);
    GetRealTimeTables().Register(PeripheralTimer::kPeripheralRT, kAgentTableType, "AGENT_TABLE", &agentTemp);
    static AgentDiskWriter writer;
    // Connects the agents' record code to the pass in progress; until then AgentDiskWriter
    // receives nothing.
    SetAgentIntervalDiskWriter(&writer);
}
