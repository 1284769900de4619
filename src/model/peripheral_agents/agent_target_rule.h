// Agent target rules (qvo-tvl): a rule of one peripheral groups extension ranges, each range a low and a
// high extension. The peripheral's agent part keeps its rules in a table of 50 buckets (rule id modulo
// 50); each rule keeps its ranges in 50 buckets (range id modulo 50), new ranges at the tail of their
// bucket. The tables are not transferred: a received rule files itself in its peripheral's table, and
// the received ranges are linked to their rules in a second pass once every received object completed
// (a range whose rule did not come is traced). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/rows/agent_rows.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class AgentTargetRuleRange : public StdObject {
    DECLARE_STD_CLASS(AgentTargetRuleRange)
  public:
    AgentTargetRuleRange() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;
    // Copies the three ids and both extensions.
    void SetConfiguration(const config_rows::AgentTargetRuleRangeCFGData& record);

    int32_t GetPeripheralID() const { return m_PeripheralID; }
    int32_t GetAgentTargetRuleID() const { return m_AgentTargetRuleID; }
    int32_t GetAgentTargetRuleRangeID() const { return m_AgentTargetRuleRangeID; }
    std::string GetLowExtension() const { return m_LowExtension; }
    std::string GetHighExtension() const { return m_HighExtension; }
    void SetAgentTargetRuleID(int32_t id) { m_AgentTargetRuleID = id; }
    void SetAgentTargetRuleRangeID(int32_t id) { m_AgentTargetRuleRangeID = id; }

    ObjectLink m_Link;  // in its rule's bucket

  private:
    int32_t m_PeripheralID = -1;
    int32_t m_AgentTargetRuleID = -1;
    int32_t m_AgentTargetRuleRangeID = -1;
    std::string m_LowExtension;
    std::string m_HighExtension;
};

class AgentTargetRule : public StdObject {
    DECLARE_STD_CLASS(AgentTargetRule)
  public:
    static constexpr int32_t kBuckets = 50;

    AgentTargetRule();
    ~AgentTargetRule() override;  // destroys its ranges
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;
    // Copies the rule id and the peripheral id.
    void SetConfiguration(const config_rows::AgentTargetRuleCFGData& record);

    // Appends the range at the tail of bucket (range id mod 50); none is ignored.
    void AddRange(AgentTargetRuleRange* range);
    // The first range of that id in its bucket, or none.
    AgentTargetRuleRange* FindRange(int32_t rangeID) const;
    // Unlinks and destroys the range of that id; nothing for an unknown id.
    void RemoveRange(int32_t rangeID);
    void RemoveAllRanges();
    // The 50 buckets, for the QTF configuration.
    const std::vector<ObjectList>& GetRangeTable() const { return m_Ranges; }
    // Every range, bucket by bucket.
    std::vector<AgentTargetRuleRange*> ListRanges() const;

    int32_t GetAgentTargetRuleID() const { return m_AgentTargetRuleID; }
    int32_t GetPeripheralID() const { return m_PeripheralID; }

    ObjectLink m_Link;  // in the peripheral's rule table

  private:
    int32_t m_AgentTargetRuleID = -1;
    int32_t m_PeripheralID = -1;
    std::vector<ObjectList> m_Ranges;  // not transferred: rebuilt from the ranges
};

// The second pass of a received state: the ranges received are added to their rules once every object
// has completed; a range whose peripheral or rule is missing is traced. Run by the end of the receive
// (accepted 0: the received ranges are gone with the refused state, nothing is linked).
void LinkReceivedTargetRuleRanges(int accepted);
