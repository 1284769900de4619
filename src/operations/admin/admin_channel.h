// The admin message channel: the requests of an operator's admin tool (XRB class 128 + 5 = 133), each
// naming what it wants by its subtype (the message type). The record follows the 8-byte sub-header; its
// 32-bit fields are little-endian and its texts NUL-terminated within their fixed size. Requests come only
// from the XRB handles configured as admin tools (the QVO key's "AdminToolHandles"); a request from any
// other client, or one whose record is shorter than its subtype's, is traced and refused. Most requests
// are answered with a text through HandleDumpStructReply. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/xrb/xrb_message.h"

namespace admin {

inline constexpr uint8_t kClassAdmin = 133;
inline constexpr uint32_t kEventUnknownSubtype = 0xE1080026;
inline constexpr size_t kSubHeaderSize = 8;
// The registry values of the QVO key: the admin tools' XRB handles (a text of numbers separated by
// commas or blanks, or one DWORD) and the directory of the state files the admin tool asks for.
inline constexpr const char* kAdminToolHandlesValue = "AdminToolHandles";
inline constexpr const char* kStateFileDirectoryValue = "AdminStateFileDirectory";

// One request: its subtype, sender and record (after the sub-header).
struct AdminRequest {
    uint8_t subtype = 0;
    uint8_t source = 0;
    const uint8_t* record = nullptr;
    size_t length = 0;

    // The 32-bit field at offset; 0 beyond the record (the table's sizes keep every read inside).
    int32_t Int(size_t offset) const;
    // The text of the field of `size` bytes at offset: up to its first NUL, within the field and the record.
    std::string Text(size_t offset, size_t size) const;
    // Answers with text through ReplyHandle and ReplyTag at the given offsets (through the AdminReply seam,
    // whose provider is HandleDumpStructReply).
    void Reply(size_t handleOffset, size_t tagOffset, const std::string& text) const;
};

// What the channel does with a subtype.
enum class SubtypeKind { kUnknown, kIgnored, kHandled };
struct Subtype {
    uint8_t subtype;
    const char* name;
    // Bytes of the record the handler reads.
    size_t recordSize;
    void (*handle)(const AdminRequest& request);
};
// The subtype's row, or none (unknown, or accepted and ignored: see Kind).
const Subtype* FindSubtype(uint8_t subtype);
SubtypeKind Kind(uint8_t subtype);

// Why a request is refused before its handler runs; none when it may run.
enum class Refusal { kNone, kNoSubHeader, kNotAdminTool, kShortRecord };
// Checks a request: the sender (allowed handles; `anySender` when the input does not come from XRB) and
// the record's length. Reads nothing outside body[0, bodyLength).
Refusal Check(const XrbHeader& header, const std::vector<uint8_t>& adminHandles, bool anySender);

// The admin tools' handles configured in the registry of the running process.
std::vector<uint8_t> ConfiguredAdminHandles();
// Parses the registry text of the handles: numbers 0 to 254 separated by commas or blanks; anything else
// is skipped.
std::vector<uint8_t> ParseAdminHandles(const std::string& text);

// The class-133 handler: check, then dispatch by subtype.
void ProcessQVOAdminMsgs(const XrbHeader& header, const uint8_t* body);

// A program's own form of a subtype: its handler and the bytes of its record, or (no handler) no handler at
// all, the subtype then being reported like any unknown one → false for a subtype the table does not hold.
// Called at start-up by the install functions of a program's forms.
bool SetSubtypeForm(uint8_t subtype, size_t recordSize, void (*handle)(const AdminRequest& request));

// The flavour of the running program (the status text shows the central controller offset in qvo-tvl).
void SetTVLForm(bool tvlForm);
bool TVLForm();

}  // namespace admin
