// How console commands change the model: they never touch it from their own thread, but send a message to
// the process's own synchronised input, which both duplex sides process at the same point.
//   ConsoleCTICSTAMessage: a call-control request as the CTI server client numbered 1 would send it
//     (CTI_CSTA_MESSAGE, class 17 type 28); its -2 call ids and the peripheral's client type are looked up
//     on the main thread, which sends it.
//   QVOCSTAMessage: a QTF CSTA event (class 10 type 7), the reset-peripheral command's out-of-service event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "messages/peripheral/csta/csta_image.h"

class PeripheralBase;

inline constexpr uint8_t kConsoleCTIClass = 17;
inline constexpr uint8_t kConsoleCTICSTAType = 28;
inline constexpr uint8_t kQTFEventClass = 10;
inline constexpr uint8_t kQTFCSTAEventType = 7;
// The CTI number the console's requests come from.
inline constexpr int32_t kConsoleCTINumber = 1;
// An invoke id of the console is below 0x1000000.
inline int32_t ConsoleInvokeID(int32_t number) {
    return number & 0x00FFFFFF;
}
// A call id that stands for the call on one of the agent's lines.
inline constexpr int32_t kDynamicCallID = -2;
// No principal connection (make call, set agent state).
inline constexpr int kNoPrincipal = -1;

// Replaces the -2 call ids of a request's connections by the call on the agent's lines (the agent whose
// extension is the connection's device id). Reads the model: main thread only.
void FixMissingDynamicParameters(CSTAImage& image);

// The body of the class-17 message: the CTI number, the record with the principal connection (at image
// offset `principal`, or none) and the client type, then the request's header, body and private data.
// withArea2: the request's private-data block (area 2) goes with it. Empty when the record cannot be built.
std::vector<uint8_t> BuildConsoleCTICSTABody(const CSTAImage& image, int principal, bool withArea2,
                                             uint16_t clientType);

// Posts the request to the main thread, which resolves it and sends it to the own input → the text for the
// operator (empty when it went out).
std::string InjectConsoleCTICSTAMessage(const CSTAImage& image, int principal, bool withArea2);

// The out-of-service event with the reset cause, as the reset-peripheral command sends it: 8 header bytes
// and the 376-byte unsolicited body.
std::vector<uint8_t> BuildResetPeripheralEvent(int32_t peripheralID);
// The body of the class-10 message for an event image (header and body as the event class sizes it) and
// its two private-data areas (null: empty) → empty for a class that has no size (traced).
std::vector<uint8_t> BuildQVOCSTABody(const uint8_t* image, size_t imageLength, const uint8_t* area1,
                                      size_t area1Length, const uint8_t* area2, size_t area2Length);
// Sends it to the own input → false when nothing was sent.
bool SendQVOCSTAMessage(const uint8_t* image, size_t imageLength);
