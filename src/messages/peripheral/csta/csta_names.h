// Trace names of the codes that the CSTA images and their private data print: one {code, text} table per
// code kind; a code that a table does not hold gives that kind's fixed text.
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
