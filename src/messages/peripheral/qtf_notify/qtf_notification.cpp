/*
 * Fills a private-data area with one notification block. Every builder goes through BeginBlock,
 * which resets the area, zeroes the block and stores the code; the builder then adds only its own
 * fields. The code table supplies the limit for records copied whole.
 */
#include "messages/peripheral/qtf_notify/qtf_notification.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/byte_order.h"

namespace qtf_notify {

namespace {

// The sizes count from offset 4, after the code. Code 26 has six words, 4 to 27, hence 24; code 28
// has three, 4 to 15, hence 12.
constexpr CodeSpec kCodes[] = {
    {kHalfHourInd, "SendQTFHalfHourInd", 0},
    {kPeripheralTimeReq, "GetPeripheralTimeReq", 4},
    {kCallPreRouteInd, "SendCallPreRouteIndToQTF", kCallPreRouteRecordSize},
    {kDeviceTargetPreCall, "SendPreCallToQTF", kDeviceTargetPreCallRecordSize},
    {kAgentStatus, "NotifyQTFAboutAgentStatus", 4},
    {kLegacyPreCallInd, "SendLegacyPreCallIndToQTF", kLegacyPreCallRecordSize},
    {kDeviceTargetRequeryResult, "SendDeviceTargetRequeryResultInd", 24},
    {kVoiceAgentAttributeLoginResp, "ProcessVoiceAgentAttributeLoginResp", 12},
    {kAgentStatusEx, "NotifyQTFAboutAgentStatusEx", 4},
};

void PutI32(uint8_t* block, size_t offset, int32_t value) {
    platform::StoreU32(block + offset, static_cast<uint32_t>(value));
}

}  // namespace

const CodeSpec* FindCode(int32_t code) {
    auto found = std::find_if(std::begin(kCodes), std::end(kCodes),
                              [code](const CodeSpec& spec) { return spec.code == code; });
    return found != std::end(kCodes) ? found : nullptr;
}

// The area must be initialised before space is reserved in it. Clearing the block matters because
// the caller's buffer may hold old bytes, and the builders rely on unwritten fields being zero.
uint8_t* BeginBlock(uint8_t* area, int32_t code) {
    InitPrivateData(area);
    uint8_t* block = ReservePrivateData(area, kBlockSize, kPrivateArea2Size);
    std::memset(block, 0, kBlockSize);
    PutI32(block, kCode, code);
    return block;
}

void BuildValueBlock(uint8_t* area, int32_t code, int32_t value) {
    PutI32(BeginBlock(area, code), kValue, value);
}

void BuildRecordBlock(uint8_t* area, int32_t code, std::span<const uint8_t> record) {
    uint8_t* block = BeginBlock(area, code);
    const CodeSpec* spec = FindCode(code);
    // A code without a row gets length 0, so its block carries the code alone. For code 25, a
    // 220-byte record is cut to 180 and a 10-byte one is copied as 10.
    const size_t length = std::min(record.size(), spec != nullptr ? spec->fieldsSize : 0);
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(block + kRecord, record.data(), length);
}

void BuildRequeryResultBlock(uint8_t* area, const RequeryResult& result) {
    uint8_t* block = BeginBlock(area, kDeviceTargetRequeryResult);
    PutI32(block, kRequeryRouterCallKeyDay, result.routerCallKeyDay);
    PutI32(block, kRequeryRouterCallKeyCallID, result.routerCallKeyCallID);
    PutI32(block, kRequeryReserved, 0);
    PutI32(block, kRequeryTargetID, result.targetID);
    PutI32(block, kRequeryResult, result.requeryResult);
    PutI32(block, kRequeryPeripheralCallKey, result.peripheralCallKey);
}

// The word at offset 8 is not written here and stays zero from BeginBlock.
void BuildAttributeLoginRespBlock(uint8_t* area, int32_t agentSkillTargetID, int32_t value) {
    uint8_t* block = BeginBlock(area, kVoiceAgentAttributeLoginResp);
    PutI32(block, kLoginAgentSkillTargetID, agentSkillTargetID);
    PutI32(block, kLoginValue, value);
}

}  // namespace qtf_notify
