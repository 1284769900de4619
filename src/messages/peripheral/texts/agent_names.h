// Trace names of agent, line and task states and of skill kinds and CTI call-event hints.
#pragma once

#include <cstdint>

const char* AgentStateName(int32_t code);          // "UNRECOGNIZED-STATE"
const char* AgentStateAbbreviation(int32_t code);  // "???"
const char* AgentStateText(int32_t code);          // same as AgentStateName
const char* AgentStateAbbreviationText(int32_t code);
// The agent state whose text ("LOG_IN" … "NOT_ACTIVE", any case) is `text`; 9 (unknown) for none or null.
int32_t AgentStateFromName(const char* text);
// Only the low 16 bits count; an unknown kind is formatted "%d_SKILL" into the calling thread's own 10-byte
// buffer (cut to 9 characters), valid until that thread's next unknown kind.
const char* SkillKindName(int32_t code);
const char* LineStateName(int32_t code);          // "<UNRECOGNIZED LINE STATE>"
const char* LineStateAbbreviation(int32_t code);  // "<UNRECOGNIZED LINE STATE>"
const char* LineTypeName(int32_t code);           // "<UNRECOGNIZED LINE TYPE>"
const char* LineTypeAbbreviation(int32_t code);   // "<UNRECOGNIZED LINE TYPE>"
const char* TaskStateName(int32_t code);          // "<UNKNOWN STATE>"
const char* CTIHintName(int32_t code);            // "<UNKNOWN QVOCTIHint>"
