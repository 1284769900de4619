// SendCTICSTAMessage: the relay of a CSTA event (or confirmation, or an event the process made up) to every
// CTI server client as a CTI_CSTA_MESSAGE (CTI message type 28, XRB class 17). The records are built once
// here and handed to the CTI subsystem through CtiClientOutput, which puts each present CTI control block's
// CTI number in front and sends one message per block. Main thread only, no state between calls.
//
// Records of one message (after the 4-byte CTI number; little-endian, offsets from the record start):
//   record 1  0 i32 peripheral id; 4 u16 client type; 6 u16 0; 8 i32 call id of the connection; 12 i32 -1;
//             16..24 three i32 0; 28 i32 device id type of the connection; 32 44 x i32 arguments (-1 past
//             the count); 208 i32 body length (class 3: 268, 4: 376, 5: 1304, 6: 140); 212 i32 length of
//             the first private-data area; 216 i32 length of the second; 220 i32 1; 224..240 five i32 0;
//             244 floating strings: the text, the connection's device id, fifteen empty fields; i32 0.
//             Its length is 248 plus the padded sizes of the 17 floating fields.
//   record 2  6 bytes: the image's first four bytes (peripheral id, class) and the event type (u16).
//   record 3  the event body from image byte 8, of the length at 208.
//   record 4  the first private-data area's data, of the length at 212 (absent when 0).
//   record 5  the second private-data area's data, of the length at 216 (absent when 0).
// The whole relay always goes in one message: its size is computed first, and when it does not fit the
// message body, record 5 and then record 4 are left out (their lengths written 0) with a trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/call/data/connection_id.h"

class Call;

inline constexpr uint8_t kCTICSTAMessageType = 28;
inline constexpr int32_t kCTICSTAMaxArguments = 44;
inline constexpr size_t kCTICSTARecord1Fixed = 244;
// Room for the records of one message: the 4012-byte body of a class-17 message less the CTI number.
inline constexpr size_t kCTICSTARecordsRoom = 4012 - 4;
// Longest free text carried in the first floating field.
inline constexpr size_t kCTICSTAMaxText = 255;

// The CTI server clients as the CSTA handlers reach them (provided by the CTI subsystem). The default sends
// nothing: a node without the CTI subsystem has no clients.
class CtiClientOutput {
  public:
    virtual ~CtiClientOutput() = default;
    // One message of `type` (class 17) to every present CTI control block whose XRB handle is not 255:
    // the block's CTI number, then `records`.
    virtual void SendToCTIClients(uint8_t /*type*/, const uint8_t* /*records*/, size_t /*length*/) {}
};
QVO_SEAM(CtiClientOutput)

// What one relay carries besides the image.
struct CTICSTARelay {
    int32_t peripheralID = 0;
    uint16_t clientType = 0;
    CSTAConnectionRecord connection;  // call id -1 and an empty device id for none
    int32_t argumentCount = 0;
    const int32_t* arguments = nullptr;
    const uint8_t* secondPrivateData = nullptr;  // a private-data area, or none
    const char* text = nullptr;
};

// Body length of an event class in record 3 (0 for a class that is not relayed).
int32_t CTICSTABodyLength(uint16_t eventClass);
// The records of one relay; false (nothing written) for a class that is not relayed. `room` is what the
// message body leaves for the records; `leftOut` (may be null) gets how many private-data records were
// left out to fit.
bool BuildCTICSTARecords(const CTICSTARelay& relay, const CSTAImage& image, size_t room,
                         std::vector<uint8_t>* records, int* leftOut);

// The relay itself: builds the records and sends them to the CTI clients. `secondPrivateData` is a
// private-data area or none; `call` is the call concerned, or none.
void SendCTICSTAMessage(const CSTAConnectionRecord* connection, int32_t argumentCount,
                        const int32_t* arguments, const CSTAImage& image, const Call* call,
                        const uint8_t* secondPrivateData, const char* text);
