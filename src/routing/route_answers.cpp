/*
 * Converts between CSTA images and plain structs for a peripheral's route dialogue: the route
 * request and route end events are read and written at fixed offsets, and the route select and
 * route end requests are built for sending. SelectDataOf maps a client type to a form of private
 * data, and both the support query and the route select builder go by it, so they cannot disagree.
 * The functions keep no state; results go to the return value or the caller's image.
 */
#include "routing/route_answers.h"

#include <algorithm>
#include <cstring>

#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"
#include "routing/routed_call_answers.h"

namespace {

// The event functions count their offsets from here, while BuildRouteSelectImage writes at offsets
// from the start of the image.
constexpr size_t kFixed = kCSTAImageFixedPart;

// A text field of `width` bytes: at most width - 1 characters and a NUL; the rest zero.
void PutText(uint8_t* field, size_t width, const std::string& text) {
    // Clearing first supplies the closing NUL and removes old bytes. The width must be at least 1,
    // as width - 1 would wrap around at 0. A label of 70 characters in a 64-byte field keeps its
    // first 63.
    std::memset(field, 0, width);
    const size_t length = std::min(text.size(), width - 1);
    std::memcpy(field, text.data(), length);
}

// The characters of a field up to its first NUL, never past its width.
std::string GetText(const uint8_t* field, size_t width) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, width));
    return std::string(reinterpret_cast<const char*>(field),
                       end != nullptr ? static_cast<size_t>(end - field) : width);
}

int32_t GetI32(const CSTAImage& image, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(image.bytes + offset));
}
void PutI32(CSTAImage& image, size_t offset, int32_t value) {
    platform::StoreU32(image.bytes + offset, static_cast<uint32_t>(value));
}

// Zeroing the whole image makes every field that the caller does not set go out as 0. The private
// areas must be initialised after that and before data is appended to them.
void ClearImage(CSTAImage& image, int32_t peripheralID, uint16_t eventType) {
    std::memset(image.bytes, 0, sizeof image.bytes);
    image.SetHeader(static_cast<uint16_t>(peripheralID), kCSTAClassRouteAnswer, eventType);
    InitPrivateData(image.Area1());
    InitPrivateData(image.Area2());
}

}  // namespace

RouteRequestEvent ReadRouteRequestEvent(const CSTAImage& image) {
    RouteRequestEvent event;
    event.routeRegisterReqID = GetI32(image, kFixed + 0);
    event.routingCrossRefID = GetI32(image, kFixed + 4);
    event.currentRoute = GetText(image.bytes + kFixed + 8, 64);
    event.callingDevice = GetText(image.bytes + kFixed + 72, 64);
    event.routedCallID = GetI32(image, kFixed + 136);
    event.routedDeviceID = GetText(image.bytes + kFixed + 140, 64);
    event.routedDeviceIDType = GetI32(image, kFixed + 204);
    event.routedSelAlgorithm = GetI32(image, kFixed + 208);
    // The cast keeps the sign: a byte of 0xFF reads as -1, and the writer's cast turns it back
    // into 0xFF.
    event.priority = static_cast<int8_t>(image.bytes[kFixed + 212]);
    event.value = GetI32(image, kFixed + 216);
    event.text = GetText(image.bytes + kFixed + 220, 33);
    // Only the descriptor is copied here. ReadRouteRequestUserData follows it into area 1, so it
    // needs the same image as well as the event.
    event.itemsLength = GetI32(image, kFixed + 256);
    event.itemsIndexOffset = GetI32(image, kFixed + 260);
    return event;
}

void WriteRouteRequestEvent(CSTAImage& image, const RouteRequestEvent& event) {
    // 264 bytes reach to the end of the last field (260 + 4) and also clear the gaps after the
    // priority byte and the text. The header and the private areas stay as they are.
    std::memset(image.bytes + kFixed, 0, 264);
    PutI32(image, kFixed + 0, event.routeRegisterReqID);
    PutI32(image, kFixed + 4, event.routingCrossRefID);
    PutText(image.bytes + kFixed + 8, 64, event.currentRoute);
    PutText(image.bytes + kFixed + 72, 64, event.callingDevice);
    PutI32(image, kFixed + 136, event.routedCallID);
    PutText(image.bytes + kFixed + 140, 64, event.routedDeviceID);
    PutI32(image, kFixed + 204, event.routedDeviceIDType);
    PutI32(image, kFixed + 208, event.routedSelAlgorithm);
    image.bytes[kFixed + 212] = static_cast<uint8_t>(event.priority);
    PutI32(image, kFixed + 216, event.value);
    PutText(image.bytes + kFixed + 220, 33, event.text);
    PutI32(image, kFixed + 256, event.itemsLength);
    PutI32(image, kFixed + 260, event.itemsIndexOffset);
}

std::string ReadRouteRequestUserData(const CSTAImage& image, const RouteRequestEvent& event) {
    uint8_t item[kUserEnteredCodeItemSize];
    PrivateDataItemsDescriptor descriptor;
    descriptor.totalLength = event.itemsLength;
    descriptor.indexOffset = event.itemsIndexOffset;
    ReadPrivateDataItems(image.bytes, descriptor, nullptr, item, nullptr);
    const uint16_t kind = platform::LoadU16(item);
    const uint16_t length = platform::LoadU16(item + 2);
    // The packed byte is at 5 and the digits start at 6. Masking with 0x60 keeps bits 5 and 6:
    // 0x45 gives 0x40 and is accepted, 0x65 gives 0x60 and is refused.
    if (kind != 2 || length == 0 || (item[5] & 0x60) != 0x40) return {};
    const char* digits = reinterpret_cast<const char*>(item + 6);
    // The length word is only tested for 0; the text ends at its first NUL or at the end of the
    // item, so digits that fill the item are not read past it.
    return std::string(digits, strnlen(digits, kUserEnteredCodeItemSize - 6));
}

RouteEndEvent ReadRouteEndEvent(const CSTAImage& image) {
    // The values are matched to RouteEndEvent by position, so reordering its members would swap
    // them without a compile error.
    return {GetI32(image, kFixed + 0), GetI32(image, kFixed + 4), GetI32(image, kFixed + 8)};
}

void WriteRouteEndEvent(CSTAImage& image, const RouteEndEvent& event) {
    std::memset(image.bytes + kFixed, 0, 12);
    PutI32(image, kFixed + 0, event.routeRegisterReqID);
    PutI32(image, kFixed + 4, event.routingCrossRefID);
    PutI32(image, kFixed + 8, event.errorValue);
}

namespace {

enum class SelectData { kRecord, kVariables, kLongRecord, kNone, kUnsupported };

// A new client type is added here. kNone still gets a route select, only without private data,
// while kUnsupported gets no request at all.
SelectData SelectDataOf(int32_t clientType) {
    switch (clientType) {
        case 13:
        case 15:
        case 19:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 32:
        case 49:
        case 50:
        case 51:
        case 52:
        case 54:
        case 55:
            return SelectData::kRecord;
        case 4:
        case 5:
        case 11:
        case 18:
            return SelectData::kVariables;
        case 1:
        case 12:
            return SelectData::kLongRecord;
        case 47:
        case 48:
            return SelectData::kNone;
        default:
            return SelectData::kUnsupported;
    }
}

constexpr size_t kLongRecordSize = 2424;

}  // namespace

bool RouteSelectServesClientType(int32_t clientType) {
    return SelectDataOf(clientType) != SelectData::kUnsupported;
}

RouteSelectBuild BuildRouteSelectImage(int32_t peripheralID, const RouteSelectAnswer& answer,
                                       CSTAImage& image) {
    const SelectData kind = SelectDataOf(answer.clientType);
    // Leaves before the image is touched. A kTooLarge result below comes after the image was
    // cleared and partly filled, so only kBuilt leaves one to send.
    if (kind == SelectData::kUnsupported) return RouteSelectBuild::kUnsupportedClientType;
    ClearImage(image, peripheralID, kCSTARouteSelectRequestType);
    PutI32(image, 8, answer.routeRegisterReqID);
    PutI32(image, 12, answer.routingCrossRefID);
    PutText(image.bytes + 16, 64, answer.label);
    // Packed once for the three forms that carry variables. The ten slots take 410 bytes, 41 each,
    // so the third variable starts at 82 and holds at most 40 characters.
    uint8_t variables[kCallVariablesSize] = {};
    for (size_t i = 0; i < kCallVariableCount; ++i)
        PutText(variables + i * kCallVariableSize, kCallVariableSize, answer.variables[i]);
    switch (kind) {
        case SelectData::kRecord: {
            CSTARouteSelect_PD select;
            select.SetInt(CSTARouteSelect_PD::kFirstWord, answer.labelType);
            select.SetRouterCallKey(answer.dateOfCall, answer.routerCallID);
            // The two words set here carry the requery flag and the call type id, whatever their
            // constants are called.
            if (answer.requeryAndCallType) {
                select.SetInt(CSTARouteSelect_PD::kEnterpriseQueueTime, answer.requeryEnabled);
                select.SetInt(CSTARouteSelect_PD::kNetworkCallFlags, answer.callTypeID);
            }
            select.SetCallVariables(variables);
            if (!answer.ecc.empty())
                select.SetECC(static_cast<int32_t>(answer.ecc.size()), answer.ecc.data());
            const uint8_t* area = select.Build();
            if (area == nullptr) return RouteSelectBuild::kTooLarge;
            // Copies the complete area, replacing the empty one that ClearImage set up, while the
            // record that built it is still in scope.
            std::memcpy(image.Area2(), area, kPrivateArea2Size);
            break;
        }
        case SelectData::kVariables:
            if (AppendPrivateData(image.Area2(), variables, sizeof variables, kPrivateArea2Size) < 0)
                return RouteSelectBuild::kTooLarge;
            break;
        case SelectData::kLongRecord: {
            // The record is reserved inside area 2 and filled in place. The variables end at 410,
            // so the two ids start at the next multiple of four, 412.
            uint8_t* record = ReservePrivateData(image.Area2(), kLongRecordSize, kPrivateArea2Size);
            if (record == nullptr) return RouteSelectBuild::kTooLarge;
            std::memset(record, 0, kLongRecordSize);
            std::memcpy(record, variables, sizeof variables);
            platform::StoreU32(record + 412, static_cast<uint32_t>(answer.routerCallID));
            platform::StoreU32(record + 416, static_cast<uint32_t>(answer.dateOfCall));
            break;
        }
        // Reached by kNone, whose area 2 stays empty; kUnsupported has already returned.
        default:
            break;
    }
    return RouteSelectBuild::kBuilt;
}

// Unlike a route select this does not depend on the client type and reports no failure.
void BuildRouteEndImage(int32_t peripheralID, int32_t routeRegisterReqID, int32_t routingCrossRefID,
                        int32_t errorValue, CSTAImage& image) {
    BuildCSTARouteEndRequest(image, peripheralID, routeRegisterReqID, routingCrossRefID, errorValue);
}
