#include "messages/peripheral/csta/csta_event_template.h"

#include <cstring>

namespace {

void PutI32(uint8_t* at, int32_t value) {
    platform::StoreU32(at, static_cast<uint32_t>(value));
}

}  // namespace

CSTAImage& ProcessCSTAEventImage() {
    static CSTAImage image{};
    return image;
}

bool PrepareCSTAEventTemplate(CSTAImage& image, uint16_t peripheralID, int32_t eventType) {
    uint16_t eventClass = kCSTAClassUnsolicited;
    switch (eventType) {
        case CSTA_CALL_CLEARED:
        case CSTA_QUEUED:
            break;
        case CSTA_PRIVATE:
            eventClass = kCSTAClassEvent;
            InitPrivateData(image.Area2());
            break;
        default:
            return false;
    }
    InitPrivateData(image.Area1());
    image.SetHeader(peripheralID, eventClass, static_cast<uint16_t>(eventType));
    image.SetInvokeIDs(-1, -1);
    uint8_t* body = image.Fixed();
    std::memset(body, 0, kCSTAFixedPartSize);
    if (eventType == CSTA_CALL_CLEARED) {
        PutI32(body + kCSTACallClearedConnection + kCSTAConnectionCallID, -1);
        PutI32(body + kCSTACallClearedLocalConnectionInfo, -1);
        PutI32(body + kCSTACallClearedCause, -1);
    } else if (eventType == CSTA_QUEUED) {
        PutI32(body + kCSTAQueuedConnection + kCSTAConnectionCallID, -1);
        PutI32(body + kCSTAQueuedLocalConnectionInfo, -1);
        PutI32(body + kCSTAQueuedCause, -1);
    }
    return true;
}
