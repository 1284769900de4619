// The KVQ input frame: what every KVQ input handler shares. A handler decodes the class-17 body after the
// CTI number into its KVQ message (a body that does not read is traced and dropped), traces it, finds the
// agent, runs its checks in the documented order and, for a failure, answers once: requests with their own
// response type and the status, indications with KVQ_FAILURE_RESP (the message's invoke ids, session id,
// unique instance id and type). Every answer goes to every present CTI server, not only to the sender.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/peripheral/kvq/kvq_msg.h"

class Agent;
class CTIDispatcher;

// Status codes of the KVQ answers.
namespace kvq_input_status {
inline constexpr int32_t kDone = 0;
inline constexpr int32_t kNoAgent = 2;
inline constexpr int32_t kNoMRDEntry = 3;
inline constexpr int32_t kNotLoggedIn = 6;
inline constexpr int32_t kVoiceAgentInit = 11;
inline constexpr int32_t kNoTaskObject = 18;
inline constexpr int32_t kStateRefused = 19;
inline constexpr int32_t kWrongMRD = 20;
inline constexpr int32_t kNoPreCallOrOffer = 21;
inline constexpr int32_t kWrongAgent = 22;
inline constexpr int32_t kNoApplicationPath = 25;
inline constexpr int32_t kInterrupted = 30;
inline constexpr int32_t kNoSkillGroup = 32;
inline constexpr int32_t kNoService = 33;
inline constexpr int32_t kBadECC = 42;
inline constexpr int32_t kTooManyTaskIDs = 43;
// The peripheral's task pool is at its maximum: no task object could be had for the message.
inline constexpr int32_t kNoTaskAvailable = 44;
}  // namespace kvq_input_status

namespace kvq_input {

// Decodes `length` bytes of a class-17 body (the CTI number first) as a message of `type`; a refusal is
// traced ("KVQInput - <type> of %u bytes refused (<code>: <reason>): dropped") and gives false.
bool Decode(int32_t type, const uint8_t* body, size_t length, KVQMsg* message);
// The agent of that skill target id on any peripheral; none is traced "<handler> - No agent found with agent
// skill target id '%d'" (category 0x400 for task handlers, 1 for the others).
Agent* FindAgent(int32_t agentSkillTargetID, const char* handler, bool taskHandler);

void KVQFailureResp(int32_t invokeID, int32_t clientInvokeID, const std::string& uniqueInstanceID,
                    int32_t type, int32_t sessionID, int32_t status);
// KVQ_FAILURE_RESP for an indication, with its own ids and type.
void FailIndication(const KVQMsg& indication, int32_t status);
// The application task and task init answers (60, 63, 104) with an explicit task id.
void TaskIDResp(int32_t responseType, const KVQTaskID& id, int32_t invokeID, int32_t clientInvokeID,
                const std::string& uniqueInstanceID, int32_t status);

// Registers the KVQ input handlers built so far with the class-17 dispatcher.
void Register(CTIDispatcher& dispatcher);

}  // namespace kvq_input
