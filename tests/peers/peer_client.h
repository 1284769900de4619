// The start of a simulated peer that is an XRB client of the node (central-sim, qtf-sim): it registers under
// its name with one handler for every class, names a failed registration on standard error for the one who
// reads the peer's output (its traces are not shown) and then ends as the XRB client library does.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/lnq/event_texts.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/output/lnq_display.h"
#include "platform/byte_order.h"
#include "platform/failed_call.h"
#include "platform/machine/shared_memory.h"
#include "transport/xrb/xrb_client.h"

namespace peers {

// The machine-wide buffer quota table the peer's XRB client may have made; removed when the peer ends.
inline void RemoveQuotaTable(void* = nullptr) {
    platform::SharedMemory::Unlink("Global\\MBUF Limit Table");
}

// The LNQ console of a peer while it registers: its error output, as its standard output carries only the
// peer's own lines.
inline void WriteToErrorOutput(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Registers `name` below the registry base `base`; `program` names the peer in the failure text. Returns the
// registration status (0 or kXrbStatusRegistered when registered) and sets *handle. While it registers, the
// XRB client's events are shown on the error output, so that a start-up failure that ends the process
// (through the exit path) is named with the call that failed and its error; once registered the display is
// off.
inline uint32_t RegisterClient(const char* program, const std::string& name, const std::string& base,
                               bool sideA, XRBMessageHandler handler, uint8_t* handle) {
    LNQAddExitHandler(RemoveQuotaTable, nullptr, 0, 0);
    LnqAddEventTexts();
    LnqSetConsoleWriter(WriteToErrorOutput);
    LNQSetDisplayToScreen(1);
    XRBRegistration registration;
    registration.processName = name.c_str();
    registration.registryBase = base.c_str();
    registration.sideA = sideA;
    registration.class0Handler = handler;
    registration.defaultHandler = handler;
    *handle = kXrbNoHandle;
    platform::ForgetFailedCall();
    const uint32_t status = XRBRegisterClient(&registration, handle);
    if (status != 0 && status != kXrbStatusRegistered) {
        const std::string below = platform::DescribeLastFailedCall();
        std::fprintf(stderr, "%s: XRBRegisterClient(%s) failed with status 0x%08X%s%s\n", program,
                     name.c_str(), status, below.empty() ? "" : ": ", below.c_str());
        std::fflush(stderr);
        // Still on the display: the failure and the exit code it ends with are shown.
        LNQFailMessageCode(status, "XRB: Registration with the XRB process failed.");
    }
    LNQSetDisplayToScreen(0);
    return status;
}

// The largest message body a peer sends.
constexpr size_t kMaxBody = 4012;

// Appends a 32-bit little-endian word.
inline void AppendWord(std::vector<uint8_t>* bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// The 32-bit word at `offset` of a body of `length` bytes; 0 past its end.
inline uint32_t WordAt(const uint8_t* body, uint32_t length, uint32_t offset) {
    return offset + 4 <= length ? platform::LoadU32(body + offset) : 0;
}

// A message type (0 to 255) of a control line.
inline bool ParseType(std::istringstream& in, uint8_t* type) {
    long value = -1;
    if (!(in >> value) || value < 0 || value > 255) return false;
    *type = static_cast<uint8_t>(value);
    return true;
}

// The rest of a control line as 32-bit words (decimal, hex with 0x, or negative), at most kMaxBody bytes.
inline bool ParseWords(std::istringstream& in, std::vector<uint8_t>* bytes) {
    for (std::string word; in >> word;) {
        char* stop = nullptr;
        const long long value = std::strtoll(word.c_str(), &stop, 0);
        if (*stop != '\0' || value < INT32_MIN || value > UINT32_MAX) return false;
        AppendWord(bytes, static_cast<uint32_t>(value));
    }
    return bytes->size() <= kMaxBody;
}

// The next word of a control line as hex bytes, at most kMaxBody of them.
inline bool ParseHex(std::istringstream& in, std::vector<uint8_t>* bytes) {
    std::string hex;
    in >> hex;
    if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxBody) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* stop = nullptr;
        const std::string two = hex.substr(i, 2);
        const unsigned long value = std::strtoul(two.c_str(), &stop, 16);
        if (stop != two.c_str() + 2) return false;
        bytes->push_back(static_cast<uint8_t>(value));
    }
    return true;
}

}  // namespace peers
