// The QTF's private events about agents: the reassignment of an agent's voice skill group (private type 16),
// the invoke id the agent routing service returned (private type 24), and the agent routing service's two
// requests for a voice agent: may it be made unavailable (private type 17), and its attribute login (private
// type 27). A handler in front of the CSTA handlers installed so far takes these four types; every other
// event goes on to them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Private types of the QTF's private event (CSTA_PRIVATE) handled here.
inline constexpr int32_t kCSTAPrivateReassignAgentSkillGroup = 16;
inline constexpr int32_t kCSTAPrivateASInvokeIDReceived = 24;
inline constexpr int32_t kCSTAPrivateVoiceAgentUnavailable = 17;
inline constexpr int32_t kCSTAPrivateVoiceAgentAttributeLogin = 27;

// Record of private type 16 (offsets after the private type): int32 old skill group @0, int32 new skill
// group @4, int32 not used @8, peripheral number @12 (text of up to 16 characters), agent extension @28
// (text of up to 64 characters). Record of private type 24: int32 agent skill target id @0, int32 invoke
// id @4. Records of private types 17 and 27: int32 agent skill target id @0.
inline constexpr size_t kReassignPeripheralNumberOffset = 12;
inline constexpr size_t kReassignPeripheralNumberSize = 16;
inline constexpr size_t kReassignExtensionOffset = 28;
inline constexpr size_t kReassignExtensionSize = 64;

class Peripheral;

// Private type 16 of a peripheral: the agent (by its peripheral number, else by its extension) moves from
// the old skill group to the new one. `adoptExtension`: an agent found by its peripheral number that has no
// extension takes the record's extension first.
void CSTAReassignAgentSkillGroupInd(Peripheral& peripheral, const uint8_t* area2, bool adoptExtension);

// Installs the handler in front of the CSTA handlers installed so far.
void InstallAgentPrivateEvents();
