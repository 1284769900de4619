#include "operations/capture/capture_secrets.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "foundation/lnq/lnq_trace.h"
#include "operations/capture/qvo_capture.h"
#include "platform/byte_order.h"
#include "platform/registry_store/protected_value.h"
#include "platform/registry_store/registry_store.h"

namespace capture {

namespace {

// Message kinds that carry secrets.
constexpr uint8_t kClassCTI = 17;
constexpr uint8_t kCTIConfigureReq = 5;  // the configuration download to a CTI server: agent records
constexpr uint8_t kClassQTF = 10;
constexpr uint8_t kQTFConfigureReq = 8;  // a QTF configuration message; entry kind 3 carries agents
constexpr int32_t kQTFAgentEntries = 3;
constexpr size_t kQTFConfigHeader = 16;
constexpr uint8_t kClassIC = 129;
constexpr uint8_t kGetConfigResp = 16;  // a configuration section of the central controller
constexpr size_t kSubHeader = 8;
constexpr size_t kSectionHeader = 12;
constexpr uint16_t kAgentTable = 1;
// Agent row: 32 fixed bytes (n skill groups @14, m service types @16), then nine floating strings, of
// which the second (Password) and the ninth (Enc2Password) are secret.
constexpr size_t kAgentFixedRow = 32;
constexpr int kAgentStrings = 9;
constexpr size_t kTrailerTail = 12;
// A third-party set-agent-state request (CSTA eventClass 8, eventType 49) carries the agent's password in
// its fixed part, 172 bytes after the invoke ids, in 64 bytes. It arrives from a CTI client (class 17 type
// 28: the request header, two floating strings, the six bytes of peripheral id, eventClass and eventType,
// then the fixed part from the invoke ids) and goes to the QTF (class 10 type 7: the peripheral id, the
// record header with the length of the fixed part at @4, the six bytes at @16, the fixed part at @22).
constexpr uint8_t kCTICSTARequest = 28;
constexpr uint8_t kQTFCSTAMessage = 7;
constexpr uint16_t kCSTARequestClass = 8;
constexpr uint16_t kSetAgentStateType = 49;
constexpr size_t kSetAgentStatePassword = 172;
constexpr size_t kSetAgentStatePasswordWidth = 64;
constexpr size_t kCTIRequestFixedLength = 212;
constexpr size_t kCTIRequestStrings = 248;

std::mutex g_KeyLock;
std::string g_KeyFile;

std::string KeyFile() {
    std::lock_guard<std::mutex> guard(g_KeyLock);
    return g_KeyFile.empty() ? platform::MachineRegistry().KeyFilePath() : g_KeyFile;
}

void Context(uint8_t digest[32]) {
    std::string text = "QVO";
    text += "/capture";
    text += "/secrets";
    text += "/1";
    platform::Sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
}

// The agent rows of one configuration section → the ranges of their passwords. A row that does not read
// ends the walk (the ranges found so far are kept; what follows is left as it is).
void AgentRowSecrets(const uint8_t* body, size_t length, size_t at, uint16_t rows,
                     std::vector<SecretRange>* out) {
    for (uint16_t row = 0; row < rows; ++row) {
        if (length - at < kAgentFixedRow) return;
        const uint32_t skillGroups = platform::LoadU16(body + at + 14);
        const uint32_t services = platform::LoadU16(body + at + 16);
        size_t cursor = at + kAgentFixedRow;
        for (int text = 0; text < kAgentStrings; ++text) {
            if (length - cursor < 2) return;
            const uint32_t characters = platform::LoadU16(body + cursor);
            const size_t occupied = (characters + 6u) & ~3u;
            if (length - cursor < occupied) return;
            if ((text == 1 || text == 8) && characters > 0)
                out->push_back({static_cast<uint32_t>(cursor + 2), characters});
            cursor += occupied;
        }
        const size_t lists = 4 * static_cast<size_t>(skillGroups) + 2 * static_cast<size_t>(services) +
                             ((services & 1) != 0 ? 2 : 0);
        if (length - cursor < lists) return;
        at = cursor + lists;
    }
}

// The password of a set-agent-state request whose six class bytes lie at `head` and whose fixed part of
// `fixedLength` bytes follows them; nothing for another request or a fixed part that ends before it.
void SetAgentStateSecret(const uint8_t* body, size_t bodyLength, size_t head, size_t fixedLength,
                         std::vector<SecretRange>* out) {
    if (head > bodyLength || bodyLength - head < 6) return;
    if (platform::LoadU16(body + head + 2) != kCSTARequestClass ||
        platform::LoadU16(body + head + 4) != kSetAgentStateType)
        return;
    const size_t fixed = head + 6;
    const size_t end = std::min(bodyLength, fixed + fixedLength);
    const size_t at = fixed + kSetAgentStatePassword;
    if (at >= end) return;
    const size_t width = std::min(kSetAgentStatePasswordWidth, end - at);
    out->push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(width)});
}

// Skips one floating string of a CTI request; false when it does not fit.
bool SkipFloating(const uint8_t* body, size_t length, size_t* at) {
    if (*at > length || length - *at < 2) return false;
    const size_t chars = platform::LoadU16(body + *at);
    const size_t size = (chars + 6) & ~size_t{3};
    if (length - *at < 2 + chars + 1) return false;
    *at = std::min(*at + size, length);
    return true;
}

}  // namespace

std::vector<SecretRange> FindSecrets(bool input, const uint8_t* header16, const uint8_t* body,
                                     size_t bodyLength) {
    std::vector<SecretRange> ranges;
    if (header16 == nullptr || (body == nullptr && bodyLength > 0)) return ranges;
    const uint8_t messageClass = header16[14];
    const uint8_t messageType = header16[15];
    if (input) {
        if (messageClass == kClassCTI && messageType == kCTICSTARequest) {
            if (bodyLength < kCTIRequestStrings) return ranges;
            size_t at = kCTIRequestStrings;
            if (!SkipFloating(body, bodyLength, &at) || !SkipFloating(body, bodyLength, &at)) return ranges;
            SetAgentStateSecret(body, bodyLength, at, platform::LoadU32(body + kCTIRequestFixedLength),
                                &ranges);
            return ranges;
        }
        if (messageClass != kClassIC || messageType != kGetConfigResp) return ranges;
        if (bodyLength < kSubHeader + kSectionHeader) return ranges;
        const uint8_t* section = body + kSubHeader;
        if (platform::LoadU16(section + 2) != kAgentTable) return ranges;
        AgentRowSecrets(body, bodyLength, kSubHeader + kSectionHeader, platform::LoadU16(section + 10),
                        &ranges);
        return ranges;
    }
    if (messageClass == kClassQTF && messageType == kQTFCSTAMessage && bodyLength >= 16) {
        SetAgentStateSecret(body, bodyLength, 16, platform::LoadU32(body + 4), &ranges);
    } else if (messageClass == kClassCTI && messageType == kCTIConfigureReq && bodyLength > 0) {
        ranges.push_back({0, static_cast<uint32_t>(bodyLength)});
    } else if (messageClass == kClassQTF && messageType == kQTFConfigureReq &&
               bodyLength > kQTFConfigHeader &&
               static_cast<int32_t>(platform::LoadU32(body + 8)) == kQTFAgentEntries) {
        ranges.push_back(
            {static_cast<uint32_t>(kQTFConfigHeader), static_cast<uint32_t>(bodyLength - kQTFConfigHeader)});
    }
    return ranges;
}

void ProtectRecordSecrets(bool input, std::vector<uint8_t>* record) {
    constexpr size_t kFront = kCaptureRecordHeader + 16;
    if (record == nullptr || record->size() < kFront) return;
    uint8_t* bytes = record->data();
    const std::vector<SecretRange> ranges =
        FindSecrets(input, bytes + kCaptureRecordHeader, bytes + kFront, record->size() - kFront);
    if (ranges.empty()) return;
    std::vector<uint8_t> secrets;
    for (const SecretRange& range : ranges) {
        uint8_t* at = bytes + kFront + range.offset;
        secrets.insert(secrets.end(), at, at + range.length);
        std::memset(at, 0, range.length);
    }
    uint8_t context[32];
    Context(context);
    std::vector<uint8_t> sealed;
    const int rc =
        platform::ProtectValue(KeyFile(), secrets.data(), secrets.size(), context, sizeof context, &sealed);
    platform::WipeBytes(secrets.data(), secrets.size());
    if (rc != platform::kProtectOk) {
        static std::atomic<bool> traced{false};
        if (!traced.exchange(true))
            LNQTraceMessage(
                "Capture: the installation key cannot seal secrets (%d); they are left out of "
                "the capture.",
                rc);
        platform::StoreU32(bytes + 4, kSecretsRemoved);
        return;
    }
    platform::StoreU32(bytes + 4, kSecretsSealed);
    const size_t base = record->size();
    record->resize(base + 8 * ranges.size() + sealed.size() + kTrailerTail);
    uint8_t* out = record->data() + base;
    for (const SecretRange& range : ranges) {
        platform::StoreU32(out, static_cast<uint32_t>(kFront + range.offset));
        platform::StoreU32(out + 4, range.length);
        out += 8;
    }
    std::memcpy(out, sealed.data(), sealed.size());
    out += sealed.size();
    platform::StoreU32(out, static_cast<uint32_t>(ranges.size()));
    platform::StoreU32(out + 4, static_cast<uint32_t>(sealed.size()));
    platform::StoreU32(out + 8, kSecretsTrailerMagic);
}

RestoreResult RestoreRecordSecrets(uint8_t* record, size_t* length) {
    constexpr size_t kFront = kCaptureRecordHeader + 16;
    if (record == nullptr || length == nullptr || *length < kFront) return RestoreResult::kPlain;
    const uint32_t mark = platform::LoadU32(record + 4);
    if (mark == kSecretsRemoved) return RestoreResult::kRemoved;
    if (mark != kSecretsSealed) return RestoreResult::kPlain;
    const size_t plain = kFront + platform::LoadU16(record + kCaptureRecordHeader + 2);
    if (*length < plain + kTrailerTail) return RestoreResult::kRefused;
    const uint8_t* tail = record + *length - kTrailerTail;
    if (platform::LoadU32(tail + 8) != kSecretsTrailerMagic) return RestoreResult::kRefused;
    const uint64_t count = platform::LoadU32(tail);
    const uint64_t sealedSize = platform::LoadU32(tail + 4);
    if (8 * count + sealedSize != *length - kTrailerTail - plain) return RestoreResult::kRefused;
    const uint8_t* rangeAt = record + plain;
    const uint8_t* sealed = rangeAt + 8 * count;
    // The ranges must lie in the body, in order, and account for every sealed byte; checked before the key
    // is used.
    uint64_t used = 0;
    uint64_t previousEnd = kFront;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t offset = platform::LoadU32(rangeAt + 8 * i);
        const uint64_t size = platform::LoadU32(rangeAt + 8 * i + 4);
        if (offset < previousEnd || offset + size > plain) return RestoreResult::kRefused;
        previousEnd = offset + size;
        used += size;
    }
    if (sealedSize < platform::kProtectedOverhead || used != sealedSize - platform::kProtectedOverhead)
        return RestoreResult::kRefused;
    uint8_t context[32];
    Context(context);
    std::vector<uint8_t> secrets;
    if (platform::UnprotectValue(KeyFile(), sealed, sealedSize, context, sizeof context, &secrets) !=
        platform::kProtectOk)
        return RestoreResult::kRefused;
    if (secrets.size() != used) {
        platform::WipeBytes(secrets.data(), secrets.size());
        return RestoreResult::kRefused;
    }
    used = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t offset = platform::LoadU32(rangeAt + 8 * i);
        const uint32_t size = platform::LoadU32(rangeAt + 8 * i + 4);
        std::memcpy(record + offset, secrets.data() + used, size);
        used += size;
    }
    platform::WipeBytes(secrets.data(), secrets.size());
    platform::StoreU32(record + 4, 0);
    *length = plain;
    return RestoreResult::kRestored;
}

void SetCaptureKeyFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_KeyLock);
    g_KeyFile = path;
}

}  // namespace capture
