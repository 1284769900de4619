/*
 * Checks the agent payloads at two levels: the JSON text that the payload writer makes of an event
 * or element, and the payload form's hooks called directly on hand-built elements. No agent model
 * or peripheral is needed, since each test sets the members itself and compares the complete text,
 * which pins member order as well as values. The last test covers the skill group keys of the
 * admin requests, which are plain functions of number and priority.
 */
#include "flavour/tdm/small_forms/tdm_agent_payloads.h"

#include <gtest/gtest.h>

#include <string>

#include "flavour/tdm/small_forms/tdm_admin_requests.h"
#include "kqwide/qex_controller/agent_payloads.h"
#include "kqwide/qex_controller/agent_state_event.h"
#include "zelvo/payload/json_payload.h"

namespace tdm_agent_payloads_test_local {

std::string Json(const QEX::PayloadInterface& payload) {
    QEX::RapidJsonPayloadWriter writer;
    writer.WritePayload(payload);
    return std::string(writer.GetText());
}

QEX::AgentStateEvent Event() {
    QEX::AgentStateEvent event;
    event.SetSkillTargetID(5007);
    event.SetPeripheralID(5000);
    event.SetAgentID("1007");
    event.SetDateTime(1700000000000);
    return event;
}

TEST(TdmAgentPayloadsTest, TheConfiguredMembersFollowTheDateTimeAndAreWrittenOnlyWhenSet) {
    QEX::AgentStateEvent common = Event();
    EXPECT_EQ(Json(common),
              "{\"skillTargetID\":5007,\"peripheralID\":5000,\"agentID\":\"1007\",\"dateTime\":1700000000000,"
              "\"agentSkillGroup\":[],\"agentMRD\":[]}");
    // The negative id shows that a temporary id is written as it stands. Both members land between
    // dateTime and the two arrays, which are written even when empty.
    QEX::AgentStateEvent configured = Event();
    configured.SetOldSkillTargetID(-1003);
    configured.SetConfigured(true);
    EXPECT_EQ(Json(configured),
              "{\"skillTargetID\":5007,\"peripheralID\":5000,\"agentID\":\"1007\",\"dateTime\":1700000000000,"
              "\"oldSkillTargetID\":-1003,\"configured\":true,\"agentSkillGroup\":[],\"agentMRD\":[]}");
}

TEST(TdmAgentPayloadsTest, AMembershipCarriesNoPrecisionQueueAndTheAttributeZero) {
    tdm_small_forms::TdmAgentPayloadForm form;
    QEX::AgentSkillGroupState element;
    element.SetSkillGroupSkillTargetID(6007);
    element.SetMRDDomainID(1);
    element.SetState("READY");
    form.FinishSkillGroup(element);
    EXPECT_EQ(Json(element),
              "{\"MRDDomainID\":1,\"state\":\"READY\",\"skillGroupSkillTargetID\":6007,"
              "\"precisionQueueID\":-1,\"attributeIds\":[0]}");
}

// Bits 0 to 14 and 16 to 19 are filled; bit 15 and 20 to 63 are refused.
TEST(TdmAgentPayloadsTest, AnMRDTakesTheMembersOfBitsBelowTwentyButThePrecisionQueue) {
    tdm_small_forms::TdmAgentPayloadForm form;
    for (int bit = 0; bit < 64; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_EQ(form.FillsMRDBit(bit), bit < 20 && bit != 15);
    }
    QEX::AgentStateMRD element;
    element.SetMRDDomainID(1);
    // 44 is set first so that the check proves FinishMRD overwrites a value already there.
    element.SetPrecisionQueueID(44);
    form.FinishMRD(element);
    ASSERT_TRUE(element.GetPrecisionQueueID().IsPresent());
    EXPECT_EQ(element.GetPrecisionQueueID().Get(), 0);  // -1, stored as 0 by the member's setter
}

// The key holds the priority in its top byte and the number's low 24 bits below: 5 with priority 2
// gives 0x02000005, and 0x01000007 with priority 0 gives 7, losing its own top byte. Priority -1
// fills that byte with 0xFF, except in the tracing key, which then returns the number unchanged.
TEST(TdmAgentPayloadsTest, SkillGroupKeysOfTheAdminRequests) {
    struct Case {
        int32_t number, priority, key, tracingKey;
    };
    const Case cases[] = {
        {5, -1, static_cast<int32_t>(0xFF000005u), 5},
        {5, 2, 0x02000005, 0x02000005},
        {7, 0, 7, 7},
        {0x01000007, 0, 7, 7},
        {0x01000007, -1, static_cast<int32_t>(0xFF000007u), 0x01000007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(tdm_small_forms::SkillGroupKey(c.number, c.priority), c.key);
        EXPECT_EQ(tdm_small_forms::TracingSkillGroupKey(c.number, c.priority), c.tracingKey);
    }
}

}  // namespace tdm_agent_payloads_test_local
