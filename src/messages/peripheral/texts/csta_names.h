// Trace names of the CSTA codes: one table per code kind; a code that a table does not hold gives that kind's
// fixed text, or a text formatted into a buffer of the calling thread's own, valid until that thread's next
// formatted call of the same function family.
#pragma once

#include <cstdint>

const char* DeviceIDTypeName(int32_t code);          // "Unknown" beyond 0 and 1
const char* DeviceIDStatusName(int32_t code);        // "Unknown"
const char* DeviceIDFormatName(int32_t code);        // "Unknown"
const char* DeviceTypeName(int32_t code);            // "Unknown"
const char* MediaClassName(int32_t code);            // the low byte counts; "Unknown"
const char* ForwardingTypeName(int32_t code);        // "Unknown"
const char* LocalConnectionStateName(int32_t code);  // "Unknown"
const char* ConnectionStateName(int32_t code);       // "<UNKNOWN STATE>"
const char* SMStatusName(int32_t code);              // "<UNKNOWN SM Status>"
const char* CSTAAgentModeName(int32_t code);         // "Unknown"
const char* CSTAErrorName(int32_t code);             // "Unknown"
const char* CSTAMsgTypeName(int32_t code);           // "Unknown CSTA Event Type"
const char* CSTAEventCauseName(int32_t code);        // formatted "?CSTAEventCause=%d?"
const char* GreetingEventCauseName(int32_t code);    // formatted "?CSTAEventCause=%d?"
const char* GreetingActionName(int32_t code);        // formatted "?CSTAGreetingAction=%d?"
