/*
 * Fills a configuration from one registry key in a single pass. Read builds the key path from the
 * base, opens the key, takes the three required values, then the optional numbers, and closes the
 * key. A required value that fails does not end the pass: it is traced and remembered in valid_,
 * so one run reports all that are missing. CreateRegistryConfiguration turns the outcome into a
 * filled object or null.
 */
#include "zelvo/qex/qex_configuration.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "foundation/lnq/lnq.h"

namespace QEX {

namespace {

// Includes the terminating zero, so a path may have at most 259 characters.
constexpr size_t kKeyPathSize = 260;

// The port of a decimal text: leading white space and a sign are taken, conversion stops at the first
// non-digit; only a number from 1 to 65535 is a port.
bool ParsePort(const std::string& text, uint32_t* port) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol reports overflow through errno and does not reset it on success, so a leftover ERANGE
    // would refuse a good port.
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    // end equals begin when no digit was converted, as with "port"; "70000" converts but fails the
    // range test.
    if (end == begin || errno == ERANGE || value < 1 || value > 65535) return false;
    *port = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

// An absent value returns false silently, while an unusable text is traced with its content; Read
// adds its own trace line in both cases. The port is written only on success, so the member
// otherwise keeps its value.
bool RegistryConfiguration::ReadPort(RegHandle key, const std::string& keyPath, const char* name,
                                     uint32_t* port) {
    std::string text;
    if (!RegReadString(key, name, &text)) return false;
    if (ParsePort(text, port)) return true;
    LNQTraceMessage("QEX %s '%s' of key %s is not a port number (1-65535)", name, text.c_str(),
                    keyPath.c_str());
    return false;
}

bool RegistryConfiguration::Read(const char* base, RegHandle root) {
    valid_ = false;
    if (base == nullptr || *base == '\0') {
        LNQTraceMessage("Invalid base registry key value. Failed to initialize QEX configuration.");
        return false;
    }
    // Set before the key is opened, so GetRegistryBase names this base even when a later step
    // fails.
    registryBase_ = base;
    char keyPath[kKeyPathSize];
    int length = std::snprintf(keyPath, sizeof(keyPath), "%s\\%s\\%s", "SOFTWARE\\Velmora Systems, Inc.",
                               base, "QEX\\CurrentVersion");
    // snprintf returns the length the whole text would have had, so 260 or more means the path was
    // cut and would name another key.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(keyPath)) {
        LNQTraceMessage("Invalid base registry key value. Failed to initialize QEX configuration.");
        return false;
    }
    RegHandle key = nullptr;
    uint32_t result = RegOpenKeyHandle(root, keyPath, platform::kKeyRead, &key);
    if (result != 0) {
        LNQTraceMessage("RegOpenKeyEx returned error code %d for key %s", static_cast<int>(result), keyPath);
        return false;
    }
    // From here on valid_ can only drop to false. No step below returns early, so the opened key
    // always reaches its close.
    valid_ = true;

    std::string address;
    if (RegReadString(key, "ListeningAddress", &address)) {
        listeningAddress_ = address;
    } else {
        LNQTraceMessage("Couldn't read registry value %s\\%s", keyPath, "ListeningAddress");
        valid_ = false;
    }
    if (!ReadPort(key, keyPath, "ListeningPort", &listeningPort_)) {
        LNQTraceMessage("Couldn't read registry value %s\\%s", keyPath, "ListeningPort");
        valid_ = false;
    }
    if (!ReadPort(key, keyPath, "WUJListeningPort", &wujListeningPort_)) {
        LNQTraceMessage("Couldn't read registry value %s\\%s", keyPath, "WUJListeningPort");
        valid_ = false;
    }

    struct DwordValue {
        const char* name;
        uint32_t* member;
    };
    // The targets are 32 bits wide even where the getter answers 16, because each one receives a
    // whole DWORD.
    const DwordValue dwords[] = {
        {"HeartbeatInterval", &heartbeatInterval_},
        {"HeartbeatCount", &heartbeatCount_},
        {"OutputQueueLimit", &outputQueueLimit_},
        {"MinQueueSize", &minQueueSize_},
        {"CriticalOverflowDeleteCount", &criticalOverflowDeleteCount_},
        {"WarningMemoryThresholdMB", &warningThresholdMB_},
        {"WarningMemoryThresholdAbateOffsetMB", &warningAbateOffsetMB_},
        {"CriticalMemoryThresholdMB", &criticalThresholdMB_},
        {"CriticalMemoryThresholdAbateOffsetMB", &criticalAbateOffsetMB_},
        {"DSCP", &dscp_},
        {"WUJResponseTimeout", &wujResponseTimeout_},
        {"WUJHeartbeatInterval", &wujHeartbeatInterval_},
        {"WUJMaxHeartbeatCount", &wujMaxHeartbeatCount_},
    };
    // The result is not looked at: an optional value that cannot be read leaves valid_ as it is.
    for (const DwordValue& value : dwords) RegReadDWORD(key, value.name, value.member);

    RegCloseKeyHandle(key);
    return valid_;
}

std::shared_ptr<RegistryConfiguration> CreateRegistryConfiguration(const char* base, RegHandle root) {
    auto configuration = std::make_shared<RegistryConfiguration>();
    if (!configuration->Read(base, root)) return nullptr;
    return configuration;
}

}  // namespace QEX
