// Trace names of the call dispositions and peripheral call types of termination records.
#pragma once

#include <cstdint>

const char* CallDispositionFlagName(int32_t code);  // "<UNKNOWN DISPOSITION FLAG>"
const char* CallDispositionName(int32_t code);      // "<UNKNOWN DISPOSITION>"
const char* PeripheralCallTypeName(int32_t code);   // "<UNKNOWN CALL TYPE>"
