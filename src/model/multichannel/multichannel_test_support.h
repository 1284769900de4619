// Tests only: a peripheral with its agent tables, the agent model's doubles, a recording of the agent
// records sent to the central controller, of the KVQ messages sent to the CTI servers and of the agent
// state trace records, and configured media routing domains.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_test_support.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "transport/pipe_test_support.h"
#include "transport/process_identity.h"

namespace multichannel_test {

// A message to the KQ agent (handle 0) or a CTI server, as the peripheral's recording output keeps it.
using SentPD = peripheral_test::RecordingOutput::Message;

// Routing domain settings held in a map. An id that is not in it is reported as not found, which
// callers can tell apart from a configured domain whose values are 0.
struct Domains : MediaRoutingDomains {
    std::map<int32_t, MediaRoutingDomainSettings> configured;
    // Replaces the whole entry, so fields a test set by hand in configured return to their
    // defaults. Configure(5, 1, 0, 40) gives MRD 5 a task life of 0 and a start time-out of 40.
    void Configure(int32_t mrdID, int32_t interruptible, int32_t taskLife = 0, int32_t taskStartTimeout = 0) {
        MediaRoutingDomainSettings s;
        s.mrdID = mrdID;
        s.interruptible = interruptible;
        s.taskLife = taskLife;
        s.taskStartTimeout = taskStartTimeout;
        configured[mrdID] = s;
    }
    // A null settings pointer asks only whether the domain exists. When it does not, the caller's
    // settings are left untouched.
    bool FindMediaRoutingDomain(int32_t mrdID, MediaRoutingDomainSettings* settings) override {
        auto found = configured.find(mrdID);
        if (found == configured.end()) return false;
        if (settings != nullptr) *settings = found->second;
        return true;
    }
};

// Flattens each trace record to one line, for example "5001 sg=3 ev=0 st=2 mrd=1", so a test can
// compare whole sequences as text.
struct TraceRecords : AgentStateTraceRecords {
    std::vector<std::string> records;
    void SendAgentStateTrace(PeripheralBase&, Agent& agent, const AgentStateTraceRecord& r) override {
        records.push_back(std::to_string(agent.GetSkillTargetID()) +
                          " sg=" + std::to_string(r.skillGroupNumber) + " ev=" + std::to_string(r.eventCode) +
                          " st=" + std::to_string(r.state) + " mrd=" + std::to_string(r.mrdID));
    }
};

// One decoded agent record: its record id and its elements as "id=value" (strings quoted), in order.
struct Record {
    int32_t id;
    std::vector<std::string> elements;
};

// Rebuilds records from the flat run of elements in a message. A record begins with the first
// element after an end-of-record mark, so one without elements does not appear in the result.
inline std::vector<Record> Decode(const SentPD& message) {
    std::vector<Record> records;
    WZUMsg reader;
    reader.Open(kWZUPDRevision, message.body.data(), static_cast<uint32_t>(message.body.size()),
                message.type);
    int table = 0;
    int32_t recordID = 0;
    WZUElement element;
    bool open = false;
    while (reader.ReadNextUpdateElement(&table, &recordID, &element) == 1) {
        // Leaves open as it is: a table that ends before its last record was closed fails the
        // check below, just as a message that stops short does.
        if (element.id == kWZUEndOfTable) break;
        if (element.id == kWZUEndOfRecord) {
            open = false;
            continue;
        }
        // With elements 3, 4, end of record, 5, end of record, this starts a record at 3 and
        // another at 5.
        if (!open) records.push_back({recordID, {}});
        open = true;
        records.back().elements.push_back(std::to_string(element.id) + "=" +
                                          (element.valueType == wzu::WZU_STRING
                                               ? "'" + std::string(element.text) + "'"
                                               : std::to_string(element.value)));
    }
    EXPECT_FALSE(open) << "a record runs into the end of the message";
    return records;
}

class MultichannelTest : public agent_test::AgentModelTest {
  protected:
    // The recording providers go in before the peripheral is made, so whatever it sends while it
    // is constructed and registered is recorded too. The agents part can be looked up only once
    // the peripheral exists.
    void SetUp() override {
        AgentModelTest::SetUp();
        peripheral_agents::InstallPeripheralAgents();
        SetPeripheralOutput(&output);
        SetProcessIdentity(&identity);
        SetXRBSendSink(&sink);
        SetCTICtrlBlockList(&ctiBlocks);
        ctiBlocks.blocks = {{true, 3, 9}};
        SetMediaRoutingDomains(&domains);
        SetAgentStateTraceRecords(&traces);
        block->SetPhysicalControllerID(7);
        peripheral = new Peripheral(5000, "PR1", 1);
        peripheral->Register();
        agents = &PeripheralAgents::Of(*peripheral);
        peripheral->SetPDServiceStatus(1);
    }
    // Runs against the order of SetUp. The groups leave the agent tables while those still exist,
    // then the peripheral goes, and only then the providers it may call. The providers are members
    // of this fixture, so none may stay installed once it is destroyed.
    void TearDown() override {
        for (auto& group : groups) agents->HashOutAgentGroupPerform(*group);
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        SetAgentStateTraceRecords(nullptr);
        SetMediaRoutingDomains(nullptr);
        SetCTICtrlBlockList(nullptr);
        SetXRBSendSink(nullptr);
        SetProcessIdentity(nullptr);
        SetPeripheralOutput(nullptr);
        peripheral_agents::UninstallPeripheralAgents();
        AgentModelTest::TearDown();
    }
    Agent* Add(const char* number, int32_t id) { return agents->AddAgent(number, id, true); }
    // The fixture owns the group through a unique_ptr, so its address, which the agent tables and
    // the test hold, does not move when the vector grows. Number and id are filled in before it is
    // hashed in.
    AgentGroupPerform* Group(int32_t number, int32_t skillTargetID) {
        groups.push_back(std::make_unique<AgentGroupPerform>());
        groups.back()->peripheralNumber = number;
        groups.back()->skillTargetID = skillTargetID;
        agents->HashInAgentGroupPerform(*groups.back());
        return groups.back().get();
    }
    // Passing active as false leaves the membership in its state but without the status update.
    AgentSkillGroup* Member(Agent& agent, int32_t skillTargetID, int32_t mrdID, int32_t number, int32_t state,
                            bool active = true) {
        AgentSkillGroup* membership = agent.AddSkillGroup(skillTargetID, mrdID, number, true);
        membership->SetState(state);
        if (active) membership->UpdateStatus(1, 1);
        return membership;
    }
    // Uses the agent's existing entry for the MRD when there is one, so a second call only changes
    // the state and its start time.
    MRDListEntry* Entry(Agent& agent, int32_t mrdID, int32_t state) {
        MRDListEntry* entry = agent.GetOrAddMRDListEntry(mrdID);
        entry->SetStateAndInitTime(state);
        return entry;
    }
    // Every agent record sent since the last call (the pending message flushed first), one line per record.
    std::vector<std::string> Sent() {
        agents->FlushAgentStates();
        std::vector<std::string> lines;
        for (const SentPD& message : output.sent) {
            // Handle 0 with type 24 or 25 marks a message of agent records; the same test decides
            // below what is erased, and the two must stay alike.
            if (message.handle != 0 || (message.type != 24 && message.type != 25)) continue;
            for (const Record& r : Decode(message)) {
                std::string line = std::to_string(r.id) + ":";
                for (const std::string& e : r.elements) line += " " + e;
                lines.push_back(line);
            }
        }
        output.sent.erase(
            std::remove_if(output.sent.begin(), output.sent.end(),
                           [](const SentPD& m) { return m.handle == 0 && (m.type == 24 || m.type == 25); }),
            output.sent.end());
        return lines;
    }
    // The PD messages other than agent records sent since the last call.
    std::vector<SentPD> SentPDs() {
        std::vector<SentPD> other;
        for (const SentPD& m : output.sent)
            if (m.handle == 0 && m.type != 24 && m.type != 25) other.push_back(m);
        output.sent.clear();
        return other;
    }
    // Every KVQ message sent since the last call.
    std::vector<KVQMsg> SentKVQ() {
        std::vector<KVQMsg> messages;
        const auto all = sink.Sent();
        for (size_t i = kvqSeen; i < all.size(); ++i) {
            const auto& m = all[i];
            // The body is read from its fifth byte on, so a shorter one is skipped before the
            // pointer is moved. Messages of other classes are skipped too, but still count as
            // seen.
            if (m.messageClass != kKVQMessageClass || m.body.size() < 4) continue;
            KVQMsg message(m.messageType);
            message.Read(m.body.data() + 4, m.body.data() + m.body.size(), nullptr);
            messages.push_back(message);
        }
        kvqSeen = all.size();
        return messages;
    }
    // The skill-group availability moves (element 85 or 86, delta) recorded since the last call.
    std::vector<std::pair<int32_t, int32_t>> AvailabilityMoves() {
        std::vector<std::pair<int32_t, int32_t>> moves;
        for (auto& added : statistics.added)
            if (added.first == 85 || added.first == 86) moves.push_back(added);
        statistics.added.clear();
        return moves;
    }

    peripheral_test::RecordingOutput output;
    ProcessIdentityRecord identity;
    transport_test::RecordingSink sink;
    CTICtrlBlockListRecord ctiBlocks;
    Domains domains;
    TraceRecords traces;
    // Created in SetUp and destroyed through DestroyObject in TearDown; agents is looked up from
    // it and must not be used after that.
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    std::vector<std::unique_ptr<AgentGroupPerform>> groups;
    size_t kvqSeen = 0;
};

}  // namespace multichannel_test
