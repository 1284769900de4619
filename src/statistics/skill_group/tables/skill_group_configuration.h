// The central controller's skill-group configuration applied to a peripheral: a skill group exists as one
// statistics manager (`AgentGroupPerform`) filed in the peripheral's two skill-group tables. Rows add,
// re-key (a base skill group's new peripheral number) or delete managers; every agent joins a new default
// voice skill group; the CTI clients hear every row (item 6) and the QTF the voice ones (kind 5). The
// QTF's whole configuration download takes every skill group of the peripheral, of every media routing
// domain, as its kind 5. The programs install it as the SkillGroupTableRows of the peripheral's table
// rows. Main thread only.
//
// CTI skill-group record, 44 bytes and six floating strings: @0 SkillTargetID, @4 PeripheralNumber,
// @8 AvailableHoldoffDelay, @12 Priority (int16), @14 zero, @16 MRDomainID, @20 IsIPTA, @24 IsDefaultEntry,
// @28 UserDeletable, @32 PeripheralID, @36 zero, @40 PQID; @44 Extension, ConfigParam, EnterpriseName,
// Description, PeripheralName, the precision queue's name (empty when PQID is 0 or unknown).
#pragma once

#include <cstdint>
#include <vector>

class Agent;
class Peripheral;
class QVOCtrlBlock;
namespace config_rows {
class SkillGroupConfigRecord;
}

namespace skill_group_config {

inline constexpr int32_t kCtiItemSkillGroup = 6;
// Events (PeripheralNumber, Priority, peripheral id): an add of a present skill target id, a delete and an
// update of a missing one.
inline constexpr uint32_t kEventSkillGroupPresent = 0xA1088052;
inline constexpr uint32_t kEventSkillGroupDeleteMissing = 0xA1088053;
inline constexpr uint32_t kEventSkillGroupUpdateMissing = 0xA1088054;

// Applies one row (operation 1 add, 2 delete, 3 update, others traced) and tells the CTI clients and,
// past QTF_NULL and for MRD 1, the QTF.
void ConfigureSkillGroupTable(QVOCtrlBlock& block, Peripheral& peripheral,
                              const config_rows::SkillGroupConfigRecord& record);
// The CTI clients' record of a row.
std::vector<uint8_t> SkillGroupCtiRecord(QVOCtrlBlock& block,
                                         const config_rows::SkillGroupConfigRecord& record);
// The voice skill group `number` (with its priority in bits 24 to 31) configured while the QTF is active:
// every agent of the peripheral logged on to that number, in bucket order, counts in it from now on and its
// record to the central controller names the skill group (its login elements when the membership is
// active) with the agent's real-time elements of the voice MRD. The common form of NewSkillGroupAgents.
void AssignAgentsToNewSkillGroup(Peripheral& peripheral, int32_t number, int32_t skillTargetID);
// Installs the common form as the NewSkillGroupAgents provider (qvo-tdm's agent table replaces it later).
void InstallNewSkillGroupAgents();
// Every skill group of the peripheral removed (its tear-down).
void RemoveAllAgentGroupPerforms(Peripheral& peripheral);
// The skill target id of the first default skill group of the MRD in the peripheral's id table, or -1.
int32_t FindDefaultSkillGroupSkillTargetID(Peripheral& peripheral, int32_t mrdID);
// An agent without a membership in the MRD becomes a configured member of the MRD's default skill group
// (none: nothing changes).
void JoinDefaultSkillGroup(Peripheral& peripheral, Agent& agent, int32_t mrdID);

// Installs the above as the peripheral's SkillGroupTableRows (and the event texts) and registers the
// download's kind 5.
void InstallSkillGroupConfiguration();

}  // namespace skill_group_config
