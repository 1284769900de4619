// Text helpers shared by the VXRT message classes and their users: text fields, code names, the media
// specifier, call-id sets and the long-text trace. Main thread, except the name functions, whose texts
// for invalid codes live in a per-thread buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxrt {

// The NUL-terminated text that starts at the field, read at most width bytes far.
std::string VXRTFieldToString(const uint8_t* field, size_t width);
// A text longer than width - 1 is cut to width - 1 characters and a NUL at width - 1; a shorter one is
// copied and the rest of the field filled with NULs.
void VXRTSetStringField(uint8_t* field, size_t width, const std::string& text);
// Fills count fields stride bytes apart: field i from texts[i] while there is one, else empty.
void VXRTCopyStringArray(const std::vector<std::string>& texts, uint8_t* field, size_t width, size_t stride,
                         size_t count);
// The decimal text of value into a field of at least 33 bytes.
void VXRTIntToText(int32_t value, uint8_t* field);

// 0 "CLASSIC", 1 "BLIND_TRANSFER", 2 "CONSULT", 4 "RONA", 5 "CONSULT_RONA"; any other code
// "INVALID OPCODE <%d>" in a per-thread buffer (valid until the thread's next such call).
const char* OperationCodeName(uint16_t code);
// 0 "COOP_NONE"; bit 0 set "COOP_DROP"; else "INVALID_COOP_FLAG".
const char* CooperationFlagName(uint16_t flag);
// 0 "NULL", 'D' "DATA", 'F' "FILE", 'H' "HTTP", 'O' "OTHER", 'S' "STREAMING", 'T' "TEXT"; else
// "Unknown(<decimal>)".
std::string MediaProtocolName(uint8_t protocol);

// Media specifier, 255 bytes: protocol byte at 0; 'D': int32 type at 1, int32 format at 5, text from 9;
// 'T': text from 1; other protocols: library character at 1 (NUL: none), text from 2.
inline constexpr size_t kMediaSpecifierSize = 255;
// "Media Specifier: Protocol=<name>", the protocol's own part, then a line break.
void PrintMediaSpecifier(const uint8_t* specifier, std::string& text);

// Call-id set, 36 bytes: int16 PCID, int16 RCID, int16 Remote x 2, int32 DID, RemDID, Grp, Data, RtrData,
// CCID x 2. Appends " %s={PCID=..}" (at most 255 characters), or " %s={N/A}" when PCID is 0.
inline constexpr size_t kCallIDsSize = 36;
void VXRTPrintCallIDs(std::string& text, const char* label, const uint8_t* callIds);
// Short call id, 8 bytes: int16 PCID, int16 RCID, int32 DID.
inline constexpr size_t kShortCallIDSize = 8;
void VXRTPrintShortCallID(std::string& text, const char* label, const uint8_t* callId);

// Traces "%s: %s" when name and text together stay under 1100 characters; otherwise numbered parts
// "%s (part %d):\n%s", each cut after an equals sign or at a line feed where one lies in reach.
void VXRTPrintLongText(const char* name, const std::string& text);

// The process-wide type-name table: types 1 to 54 and "Unknown WZU VXRT Message!" for type 0 (and for
// every type without an entry).
const char* VXRTTypeName(int32_t type);

}  // namespace vxrt
