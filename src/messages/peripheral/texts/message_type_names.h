// Trace names of the message types of the peripheral-side channels: QTF (class 10), CTI server (class 17) and
// configuration updates. An unknown CTI type is formatted into the calling thread's own buffer, valid until
// that thread's next unknown CTI type.
#pragma once

#include <cstdint>

const char* QTFMsgTypeName(int32_t code);   // "<UNRECOGNIZED Request Type>"
const char* CTIMsgTypeName(int32_t code);   // formatted "<UNRECOGNIZED Request Type(%d)>"
const char* CNFGMsgTypeName(int32_t code);  // "UNKNOWN AUTOCONFIG MSG TYPE"
