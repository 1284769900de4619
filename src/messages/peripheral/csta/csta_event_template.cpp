#include "messages/peripheral/csta/csta_event_template.h"

#include <cstring>

namespace {

void PutI32(uint8_t* at, int32_t value) {
    platform::StoreU32(at, static_cast<uint32_t>(value));
}

CSTAImage g_ProcessImage{};
// The bytes of the fixed part, from the invoke id on, that may hold something other than zero.
size_t g_ProcessImageFilled = kCSTAImageArea1 - kCSTAImageInvokeID;

}  // namespace

CSTAImage& ProcessCSTAEventImage() {
    g_ProcessImageFilled = kCSTAImageArea1 - kCSTAImageInvokeID;
    return g_ProcessImage;
}

const CSTAImage* ReadProcessCSTAEvent(const uint8_t* cursor, const uint8_t* end, int32_t* peripheralId,
                                      CSTAReadReporter* reporter) {
    CSTAImage& image = g_ProcessImage;
    uint8_t* const from = image.bytes + kCSTAImageInvokeID;
    const size_t filled = g_ProcessImageFilled;
    if (ReadCSTAEventBody(cursor, end, peripheralId, &image, reporter)) {
        // Read, so L (behind the peripheral id) is within the fixed part; the areas' lengths are the
        // record's.
        const size_t fixedLength = platform::LoadU32(cursor + 4);
        if (filled > fixedLength) std::memset(from + fixedLength, 0, filled - fixedLength);
        g_ProcessImageFilled = fixedLength;
        return &image;
    }
    // A refused record wrote nothing: the earlier event is cleared whole.
    std::memset(from, 0, filled);
    InitPrivateData(image.Area1());
    InitPrivateData(image.Area2());
    g_ProcessImageFilled = 0;
    return nullptr;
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
