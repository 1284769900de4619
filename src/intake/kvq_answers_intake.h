// The central controller's answers to the multichannel agent requests that wait for its word: the
// agent-attribute login ("AGENT_ATTRIBUTE_LOGIN_RESP", PD type 52) and the add-one-task-limit override
// ("ADD_ONE_TASK_LIMIT_OVERRIDE_RESP", PD type 40). Each names its peripheral first; an unknown one is
// reported (0xA1088076) and dropped without an error answer. Main dispatch thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class Peripheral;

namespace kvq_answers_intake {
// PD type 52 after the sub-header, 12 bytes as the request it answers: u16 peripheral id @0, u16 router
// result @2, int32 agent skill target id @4, int32 MRD id @8.
inline constexpr uint8_t kAgentAttributeLoginResp = 52;
inline constexpr size_t kAttributeLoginRecordSize = 12;
// PD type 40 after the sub-header, 16 bytes: u16 peripheral id @0, u16 task assigned @2 (non-zero:
// granted), int32 agent skill target id @4, int32 MRD id @8, int32 the request's InvokeID @12.
inline constexpr uint8_t kAddOneTaskLimitOverrideResp = 40;
inline constexpr size_t kOverrideLimitRecordSize = 16;

void ProcessAgentAttributeLoginResp(Peripheral& peripheral, const uint8_t* record);
void ProcessAddOneTaskLimitOverrideResp(Peripheral& peripheral, const uint8_t* record);
}  // namespace kvq_answers_intake

// Registers the handlers of PD types 52 and 40.
void InstallKVQAnswersIntake();
