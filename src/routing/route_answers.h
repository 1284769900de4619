// The two CSTA requests with which the node ends or answers a peripheral's route dialogue, and the route
// request event they answer. Images are built field by field (CSTA image layout, csta_image.h):
//   route select (class 7, type 84): image 8 route register request id, 12 routing cross-reference id,
//     16 selected route text[64] (at most 63 characters and a NUL), 80 uint16 remaining retries,
//     84 two set-up information words, 92 uint8 route-used request; area 2 the private data of the
//     peripheral's client type: client types 13, 15, 19, 26 to 30, 32, 49 to 52, 54 and 55 the
//     CSTARouteSelect_PD record {label type, router call key, 0, 0 (qvo-tdm: the requery flag and the call
//     type id), PV1 to PV10, no correlation data, ECC}; 4, 5, 11 and 18 the ten call variables (410 bytes); 1
//     and 12 a 2424-byte record {the ten call variables at 0, router call id at 412, day of the call at 416};
//     47 and 48 none.
//   route end (class 7, type 88): image 8 route register request id, 12 routing cross-reference id,
//     16 int32 error value.
//   route request event (class 3, type 83), fixed part at image 16: 0 routeRegisterReqID, 4
//     routingCrossRefID, 8 currentRoute text[64], 72 callingDevice text[64], 136 routedCall ConnectionID
//     (call id, device id text[64], device id type), 208 routedSelAlgorithm, 212 priority byte, 216 the
//     int32 value and 220 the text[33] that the NEW_CALL carries unchanged.
//   route end event (class 6, type 87), fixed part at image 16: 0 routeRegisterReqID, 4 routingCrossRefID,
//     8 int32 error value.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "messages/peripheral/csta/csta_image.h"

inline constexpr uint16_t kCSTARouteRequestType = 83;
inline constexpr uint16_t kCSTARouteSelectRequestType = 84;
inline constexpr uint16_t kCSTARouteEndRequestType = 88;
inline constexpr uint16_t kCSTARouteEndEventType = 87;

// The route request event as the node reads it.
struct RouteRequestEvent {
    int32_t routeRegisterReqID = 0;
    int32_t routingCrossRefID = 0;
    std::string currentRoute;
    std::string callingDevice;
    int32_t routedCallID = -1;
    std::string routedDeviceID;
    int32_t routedDeviceIDType = 0;
    int32_t routedSelAlgorithm = 0;
    int8_t priority = 0;
    int32_t value = -1;
    std::string text;
    // The set-up information: the descriptor of the switch data items the QTF placed in area 1 {total
    // length of the items, offset of their index in area 1's data}; a length of 0 for none.
    int32_t itemsLength = 0;
    int32_t itemsIndexOffset = 0;
};
RouteRequestEvent ReadRouteRequestEvent(const CSTAImage& image);
// Writes the event into the image's fixed part (tests and peers build requests with it).
void WriteRouteRequestEvent(CSTAImage& image, const RouteRequestEvent& event);
// The user data of a request offered to CTI applications: the digits of the area-1 user-entered code item
// that the event's set-up information describes, when the item is one (kind 2), holds digits (length above
// 0) and its packed byte marks them as user data (bits 5 and 6 hold 2); else empty. Reads only within
// area 1's used data.
std::string ReadRouteRequestUserData(const CSTAImage& image, const RouteRequestEvent& event);

// The route end event of a peripheral: the switch ended a route dialogue.
struct RouteEndEvent {
    int32_t routeRegisterReqID = 0;
    int32_t routingCrossRefID = 0;
    int32_t errorValue = 0;
};
RouteEndEvent ReadRouteEndEvent(const CSTAImage& image);
void WriteRouteEndEvent(CSTAImage& image, const RouteEndEvent& event);

// The answer of a route select: label, router call key and call variables (the private data).
struct RouteSelectAnswer {
    int32_t clientType = 13;  // of the peripheral: chooses the private data
    int32_t labelType = 0;
    int32_t routeRegisterReqID = 0;
    int32_t routingCrossRefID = 0;
    std::string label;
    int32_t dateOfCall = 0;
    int32_t routerCallID = 0;
    std::array<std::string, 10> variables;
    std::vector<uint8_t> ecc;
    // The TDM flavour's CSTARouteSelect_PD record carries the pre-routed call's requery flag in the word at
    // 12 and its call type id in the word at 16 (the TVL form leaves both words 0).
    bool requeryAndCallType = false;
    int32_t requeryEnabled = 0;
    int32_t callTypeID = 0;
};
enum class RouteSelectBuild { kBuilt, kUnsupportedClientType, kTooLarge };
// The client type has a route select's private data (or, 47 and 48, none by design).
bool RouteSelectServesClientType(int32_t clientType);
// The route select image of a peripheral.
RouteSelectBuild BuildRouteSelectImage(int32_t peripheralID, const RouteSelectAnswer& answer,
                                       CSTAImage& image);
void BuildRouteEndImage(int32_t peripheralID, int32_t routeRegisterReqID, int32_t routingCrossRefID,
                        int32_t errorValue, CSTAImage& image);
