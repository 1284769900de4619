// qvo-tdm's start of a multichannel task: the Start Task indication also sends the agent's real-time record
// and state to the central controller.
#include "flavour/tdm/requests/tdm_task_start.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "cti/cti_task_test_support.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "operations/kvq_input/kvq_task_input.h"
#include "operations/kvq_input/kvq_task_listeners.h"

namespace tdm_task_start_test_local {

// Stands in for the peripheral output and keeps each message sent. The body is copied because the
// span only borrows the sender's bytes, while RecordsOf decodes the messages later.
struct AgentRecords : PeripheralOutput {
    struct Message {
        uint8_t type;
        std::vector<uint8_t> body;
    };
    std::vector<Message> sent;
    void SendToKQAgent(uint8_t type, uint8_t, std::span<const uint8_t> body) override {
        sent.push_back({type, std::vector<uint8_t>(body.begin(), body.end())});
    }
    // The agent-table records of the agent in every message sent.
    int RecordsOf(int32_t agentID) const {
        int count = 0;
        for (const Message& m : sent) {
            WZUMsg reader;
            // Open answers the message's own type on success; a message that does not open that
            // way is skipped and adds nothing to the count.
            if (reader.Open(kWZUPDRevision, m.body.data(), static_cast<uint32_t>(m.body.size()), m.type) !=
                m.type)
                continue;
            int table = 0;
            int32_t recordID = 0;
            int32_t openID = 0;
            bool open = false;
            WZUElement element;
            while (reader.ReadNextUpdateElement(&table, &recordID, &element) == 1) {
                if (element.id == kWZUEndOfTable) break;
                // Leaves the whole message, not just the current table.
                if (element.id == kWZUEndOfRecord) {
                    // A record counts only at its end marker and only if an element came before
                    // it, so one record with many fields adds 1, not one for each field.
                    if (open && table == wzu::AGENT_TABLE && openID == agentID) ++count;
                    open = false;
                    continue;
                }
                // The ID is taken from the first element of a record and held until the end
                // marker, where it is compared.
                if (!open) openID = recordID;
                open = true;
            }
        }
        return count;
    }
};

class TdmTaskStartTest : public cti_task_test::TaskModelTest {
  protected:
    void SetUp() override {
        TaskModelTest::SetUp();
        // The output is set after the base has built the model, and TearDown clears the pointer
        // while the recorder still exists.
        SetPeripheralOutput(&output);
        peripheral->SetPDServiceStatus(1);
    }
    void TearDown() override {
        SetPeripheralOutput(nullptr);
        TaskModelTest::TearDown();
    }
    // Start and end messages built with the same key name the same task, which is how the end
    // finds what the start began; another key makes a separate task.
    static KVQMsg Message(int32_t type, int32_t key) {
        KVQMsg m(type);
        m.SetInt(KVQField::InvokeID, 500 + type);
        m.SetInt(KVQField::MRDID, cti_task_test::kMRD);
        m.SetInt(KVQField::HZXAgentID, cti_task_test::kAgentID);
        m.SetTaskID(KVQField::TaskID, KVQTaskID{9, key, 0});
        m.SetInt(KVQField::SkillGroupID, -1);
        m.SetInt(KVQField::ServiceID, cti_task_test::kServiceID);
        return m;
    }
    // The agent's records that one started (and then ended) task sends.
    int RecordsOfAStart(int32_t key) {
        // Clearing first keeps earlier messages out of the result. The count is taken after the
        // flush but before the end message, so it holds what the start caused and nothing from the
        // end.
        output.sent.clear();
        kvq_task_input::ProcessKVQStartTaskInd(Message(KVQ_START_TASK_IND, key));
        agents->FlushAgentStates();
        const int records = output.RecordsOf(cti_task_test::kAgentID);
        KVQMsg end = Message(KVQ_END_TASK_IND, key);
        end.SetInt(KVQField::HZXDisposition, 13);
        kvq_task_input::ProcessKVQEndTaskInd(end);
        agents->FlushAgentStates();
        return records;
    }

    AgentRecords output;
};

// The TDM step adds the agent's real-time record to what the common start sends.
TEST_F(TdmTaskStartTest, AStartedTaskSendsItsAgentsRealTimeRecord) {
    // The baseline is measured before the listener is added, so the test need not know how many
    // records the common start sends.
    const int common = RecordsOfAStart(1);
    const int key = TaskStartedListeners().Add(&tdm_requests::SendStartedTaskAgentRealTime);
    const int tdm = RecordsOfAStart(2);
    // The listener list outlives this test, so the step is taken out by its key before the check.
    TaskStartedListeners().Remove(key);
    EXPECT_EQ(tdm, common + 1);
}

}  // namespace tdm_task_start_test_local
