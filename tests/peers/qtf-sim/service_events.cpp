#include "service_events.h"

#include <string>

#include "platform/byte_order.h"

namespace qtf_sim {

namespace {

constexpr uint16_t kUnsolicited = 4;
constexpr uint16_t kBackInService = 96;
constexpr uint16_t kOutOfService = 97;
constexpr size_t kFixedLength = 140;  // the record's L for an event: image offsets 8 to 147
constexpr size_t kRecordHeader = 18;  // L, A1, A2, peripheral ID, eventClass, eventType

}  // namespace

bool ServiceEventBody(std::istringstream& in, std::vector<uint8_t>* body) {
    std::string which, device;
    long peripheralID = 0, cause = 0;
    if (!(in >> which >> peripheralID >> cause) || (which != "out" && which != "back")) return false;
    in >> device;
    if (device.size() > 63) return false;
    body->assign(4 + kRecordHeader + kFixedLength, 0);
    uint8_t* out = body->data();
    platform::StoreU32(out, static_cast<uint32_t>(peripheralID));
    uint8_t* record = out + 4;
    platform::StoreU32(record, kFixedLength);
    platform::StoreU16(record + 12, static_cast<uint16_t>(peripheralID));
    platform::StoreU16(record + 14, kUnsolicited);
    platform::StoreU16(record + 16, which == "out" ? kOutOfService : kBackInService);
    // The fixed bytes start at image offset 8: device at 12 - 8, cause at 76 - 8.
    uint8_t* fixed = record + kRecordHeader;
    for (size_t i = 0; i < device.size(); ++i) fixed[4 + i] = static_cast<uint8_t>(device[i]);
    platform::StoreU32(fixed + 68, static_cast<uint32_t>(cause));
    return true;
}

}  // namespace qtf_sim
