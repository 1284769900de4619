// The process-wide CSTA event image and the templates of the events QVO makes up itself: a call cleared
// (eventType 54) and a queued event (64) of the unsolicited class 4, and the private event (93, class 6)
// that carries QVO's notifications to a QTF. The QTF intake copies every CSTA_EVENT of a QTF into the same
// image; one image, reused by every event, main thread only.
//
// A template: header {peripheral id, class, type}; the two words before the body (image offsets 8 and 12:
// the invoke id or monitor cross-reference id, and the client invoke id) -1; the fixed part zero (counts,
// flags and device texts empty, device id types 0) except the identifiers, which are -1: the call id of
// every connection, localConnectionInfo and cause. Area 1 is emptied; for the private event area 2 too.
//
// Call cleared body (fixed part offsets):     Queued body:
//   @0   clearedCall connection (72)            @0   queuedConnection (72)
//   @72  int32 localConnectionInfo               @72  queue device (72)
//   @76  int32 cause                             @144 callingDevice (72)
//                                                @216 calledDevice (72)
//                                                @288 lastRedirectionDevice (72)
//                                                @360 int16 numberQueued, two pad bytes
//                                                @364 int32 localConnectionInfo
//                                                @368 int32 cause
// A connection: int32 call id, device id text[64], int32 device id type. A device: device id text[64],
// int32 device id type, int32 device id status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "messages/peripheral/csta/csta_image.h"

inline constexpr uint16_t kCSTAClassUnsolicited = 4;

inline constexpr int32_t CSTA_CALL_CLEARED = 54;
inline constexpr int32_t CSTA_QUEUED = 64;
inline constexpr int32_t CSTA_PRIVATE = 93;

// Connection identifier and device inside an event body.
inline constexpr size_t kCSTAConnectionCallID = 0;
inline constexpr size_t kCSTAConnectionDeviceID = 4;
inline constexpr size_t kCSTAConnectionDeviceIDType = 68;
inline constexpr size_t kCSTAConnectionSize = 72;
inline constexpr size_t kCSTADeviceIDSize = 64;
inline constexpr size_t kCSTADeviceIDType = 64;
inline constexpr size_t kCSTADeviceIDStatus = 68;
inline constexpr size_t kCSTADeviceSize = 72;

// Call cleared body.
inline constexpr size_t kCSTACallClearedConnection = 0;
inline constexpr size_t kCSTACallClearedLocalConnectionInfo = 72;
inline constexpr size_t kCSTACallClearedCause = 76;
inline constexpr size_t kCSTACallClearedSize = 80;

// Queued body.
inline constexpr size_t kCSTAQueuedConnection = 0;
inline constexpr size_t kCSTAQueuedQueue = 72;
inline constexpr size_t kCSTAQueuedCallingDevice = 144;
inline constexpr size_t kCSTAQueuedCalledDevice = 216;
inline constexpr size_t kCSTAQueuedLastRedirectionDevice = 288;
inline constexpr size_t kCSTAQueuedNumberQueued = 360;
inline constexpr size_t kCSTAQueuedLocalConnectionInfo = 364;
inline constexpr size_t kCSTAQueuedCause = 368;
inline constexpr size_t kCSTAQueuedSize = 372;
static_assert(kCSTAQueuedSize <= kCSTAFixedPartSize);

// The one image of the process, to be written: after this call the image may hold anything.
CSTAImage& ProcessCSTAEventImage();

// Reads the body of QTF message type 7 (ReadCSTAEventBody) into the process image, leaving nothing of an
// earlier event behind the record: the fixed part behind its L bytes is zero → the image, or null for a
// refused record, after which the fixed part is zero and both areas are empty. Only the bytes that may hold
// something (those of the last record read, or all of them once the image was handed out to be written)
// are cleared.
const CSTAImage* ReadProcessCSTAEvent(const uint8_t* cursor, const uint8_t* end, int32_t* peripheralId,
                                      CSTAReadReporter* reporter);

// Fills `image` with the template of `eventType` (54, 64 or 93) for the peripheral → false for any other
// type (the image is then not touched).
bool PrepareCSTAEventTemplate(CSTAImage& image, uint16_t peripheralID, int32_t eventType);
