// The third-party request as the CTI channel carries it: CTI_CSTA_MESSAGE (class 17, type 28) from the CTI
// server. Body offsets (the CTI number at 0):
//   4 int32 peripheral id (the start of the request header block, which runs to 212)
//   212 int32 CSTA body length L (0..1304: the invoke ids and the request body)
//   216 int32 length of private-data area 1 (0..990); 220 int32 length of area 2 (0..2872)
//   248 two floating strings {u16 length, the characters, NUL, zeros to (length + 6) & ~3}: the CTI
//       client's unique instance id, then a second text
//   then u16 peripheral handle, u16 event class, u16 event type, L body bytes, area-1 bytes, area-2 bytes.
// The reader reads nothing past the bytes received and reports why it refuses a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "events/third_party/tp_request_dispatcher.h"
#include "messages/peripheral/csta/csta_image.h"

class CTICtrlBlock;

inline constexpr uint8_t kCTICSTARequestType = 28;
inline constexpr size_t kCTICSTARequestPeripheralID = 4;
inline constexpr size_t kCTICSTARequestBodyLength = 212;
inline constexpr size_t kCTICSTARequestArea1Length = 216;
inline constexpr size_t kCTICSTARequestArea2Length = 220;
inline constexpr size_t kCTICSTARequestStrings = 248;
// The longest text kept of a floating string.
inline constexpr size_t kCTICSTARequestTextMax = 255;

struct CTICSTARequest {
    int32_t peripheralID = 0;
    std::string uniqueInstanceID;
    std::string secondText;
    CSTAImage image{};  // header, invoke ids, body and both areas
};

// Reads one message body of `length` bytes into `request` (its image is cleared first) → false, with the
// reason reported, for a body shorter than its header, lengths outside their areas, a floating string or
// the records reaching past the body.
bool ReadCTICSTARequest(const uint8_t* body, size_t length, CTICSTARequest* request,
                        CSTAReadReporter* reporter);

// The handler of CTI_CSTA_MESSAGE from the CTI server of `ctiNumber`: a request of event class 8 goes to
// the third-party dispatcher as a CTI client's (or, for a console call-control request, which reaches the
// pair through its own synchronised input, as the console's: `source` kKQInternal); another class is traced
// "ProcessCTICSTAReq:: Invalid event class specified 0x%x from CTIServer %d"; a message that does not read is
// traced and dropped.
void ProcessCTICSTAReq(int32_t ctiNumber, const uint8_t* body, size_t length,
                       TPInvokeSource source = TPInvokeSource::kCTIClient);
