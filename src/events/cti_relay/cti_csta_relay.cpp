/*
 * Turns a CSTA event image into the byte records of a CTI message and hands them to the CTI client
 * output. SendCTICSTAMessage rejects classes that have no body length, fills a CTICSTARelay from
 * its arguments and the image's peripheral, may stop on the client types, then lets
 * BuildCTICSTARecords lay out the bytes. The builder computes the lengths first, sizes the vector
 * once and then writes at a running offset. Sizing and writing must follow the same rules, or the
 * writes run past the vector.
 */
#include "events/cti_relay/cti_csta_relay.h"

#include <algorithm>
#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/cti_relay/cti_call_notice.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"

QVO_SEAM_DEFINE(CtiClientOutput)
QVO_SEAM_DEFINE(CtiCallEvents)

namespace {

// Used both for the size of record 1 and for the loop that writes the empty fields, so the two
// stay in step.
constexpr int kFloatingFields = 17;

// Two length bytes, the text and its NUL, rounded up to a multiple of 4: an empty text takes 4
// bytes, "abc" needs 2 + 3 + 1 = 6 and takes 8.
size_t FloatingSize(size_t length) {
    return (length + 6) & ~size_t{3};
}

// A text without a NUL in its first limit + 1 bytes is cut to limit; a null one counts as empty.
size_t BoundedLength(const char* text, size_t limit) {
    if (text == nullptr) return 0;
    const void* end = std::memchr(text, 0, limit + 1);
    return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

// No bounds check here: the vector must already reach at + 4.
void PutI32(std::vector<uint8_t>& out, size_t at, int32_t value) {
    platform::StoreU32(out.data() + at, static_cast<uint32_t>(value));
}

// Writes one floating string at `at`; returns the offset after it.
size_t PutFloating(std::vector<uint8_t>& out, size_t at, const char* text, size_t length) {
    platform::StoreU16(out.data() + at, static_cast<uint16_t>(length));
    // A null text comes with length 0, so it is not passed to memcpy.
    if (length > 0) std::memcpy(out.data() + at + 2, text, length);
    return at + FloatingSize(length);  // the NUL and padding are the vector's zeros
}

// The used length of a private-data area, bounded by its data capacity (the length comes from a peer).
size_t UsedLength(const uint8_t* area, size_t dataMax) {
    if (area == nullptr) return 0;
    return std::min<size_t>(PrivateDataLength(area), dataMax);
}

// Null when there is no control block, or when the entry found is not a Peripheral.
Peripheral* FindPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return nullptr;
    return dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID));
}

}  // namespace

// Doubles as the test of whether a class is relayed. A new class needs an image that holds this
// many bytes from the invoke id on, since the builder copies them unchecked.
int32_t CTICSTABodyLength(uint16_t eventClass) {
    switch (eventClass) {
        case 3:
            return 268;
        case 4:
            return 376;
        case 5:
            return 1304;
        case 6:
            return 140;
        default:
            return 0;
    }
}

bool BuildCTICSTARecords(const CTICSTARelay& relay, const CSTAImage& image, size_t room,
                         std::vector<uint8_t>* records, int* leftOut) {
    if (leftOut != nullptr) *leftOut = 0;
    const int32_t bodyLength = CTICSTABodyLength(image.EventClass());
    if (bodyLength == 0) return false;
    const size_t textLength = BoundedLength(relay.text, kCTICSTAMaxText);
    const size_t deviceLength = BoundedLength(relay.connection.deviceID, kDeviceIDFieldSize);
    // With both texts empty this is 244 + 4 + 4 + 15 * 4 + 4 = 316; for class 4, fixed is then 316
    // + 6 + 376 = 698.
    const size_t record1 = kCTICSTARecord1Fixed + FloatingSize(textLength) + FloatingSize(deviceLength) +
                           (kFloatingFields - 2) * FloatingSize(0) + 4;
    size_t first = UsedLength(image.Area1(), kPrivateArea1DataMax);
    size_t second = UsedLength(relay.secondPrivateData, kPrivateArea2DataMax);
    const size_t fixed = record1 + 6 + static_cast<size_t>(bodyLength);
    // Record 5 goes first, then record 4, when the whole does not fit one message.
    if (fixed + first + second > room && second > 0) {
        second = 0;
        if (leftOut != nullptr) ++*leftOut;
    }
    // Tested again with the new second, so the first area stays if dropping the other made enough
    // room.
    if (fixed + first + second > room && first > 0) {
        first = 0;
        if (leftOut != nullptr) ++*leftOut;
    }
    std::vector<uint8_t>& out = *records;
    // Zeroes everything, old content included: reserved fields, NULs and padding are not written
    // later.
    out.assign(fixed + first + second, 0);
    // Record 1.
    PutI32(out, 0, relay.peripheralID);
    platform::StoreU16(out.data() + 4, relay.clientType);
    PutI32(out, 8, relay.connection.callID);
    PutI32(out, 12, -1);
    PutI32(out, 28, relay.connection.deviceIDType);
    // A negative count becomes 0 and one above 44 becomes 44. With a count of 2, offsets 32 and 36
    // get values and the other 42 slots get -1.
    const int32_t count = std::clamp(relay.argumentCount, 0, kCTICSTAMaxArguments);
    for (int32_t i = 0; i < kCTICSTAMaxArguments; ++i)
        PutI32(out, 32 + 4 * static_cast<size_t>(i),
               i < count && relay.arguments != nullptr ? relay.arguments[i] : -1);
    PutI32(out, 208, bodyLength);
    // Written after the fitting above, so a dropped area shows length 0 and the reader expects no
    // record for it.
    PutI32(out, 212, static_cast<int32_t>(first));
    PutI32(out, 216, static_cast<int32_t>(second));
    PutI32(out, 220, 1);
    size_t at = PutFloating(out, kCTICSTARecord1Fixed, relay.text, textLength);
    at = PutFloating(out, at, relay.connection.deviceID, deviceLength);
    for (int i = 2; i < kFloatingFields; ++i) at = PutFloating(out, at, nullptr, 0);
    at += 4;  // the terminating 0
    // Record 2.
    std::memcpy(out.data() + at, image.bytes, 4);
    platform::StoreU16(out.data() + at + 4, image.EventType());
    at += 6;
    // Record 3: the body from byte 8 of the image (it lies within the image for every class).
    std::memcpy(out.data() + at, image.bytes + kCSTAImageInvokeID, static_cast<size_t>(bodyLength));
    at += static_cast<size_t>(bodyLength);
    // Records 4 and 5.
    if (first > 0) std::memcpy(out.data() + at, PrivateDataAt(image.Area1(), 0), first);
    at += first;
    if (second > 0) std::memcpy(out.data() + at, PrivateDataAt(relay.secondPrivateData, 0), second);
    return true;
}

void SendCTICSTAMessage(const CSTAConnectionRecord* connection, int32_t argumentCount,
                        const int32_t* arguments, const CSTAImage& image, const Call* call,
                        const uint8_t* secondPrivateData, const char* text) {
    // Must come before the build, whose false result is ignored below: an unknown class would
    // otherwise send an empty message.
    if (CTICSTABodyLength(image.EventClass()) == 0) {
        QVOTraceMessage(FAIL_CSTA, "SendCTICSTAMessage:: Invalid event class specified 0x%x.",
                        static_cast<unsigned>(image.EventClass()));
        return;
    }
    CTICSTARelay relay;
    if (connection != nullptr)
        relay.connection = *connection;
    else
        MakeConnectionIDRecord(&relay.connection, -1, "");
    relay.argumentCount = argumentCount;
    relay.arguments = arguments;
    relay.secondPrivateData = secondPrivateData;
    relay.text = text;
    relay.peripheralID = static_cast<int32_t>(CSTAPeripheralID(image));
    GlobalInformation* info = GetGlobalInformation();
    const int32_t kqClientType = info->GetClientType();
    // An unknown peripheral does not stop the relay: the image's id and client type 0 go out, and
    // the two filters below are skipped.
    if (Peripheral* peripheral = FindPeripheral(relay.peripheralID)) {
        relay.peripheralID = peripheral->GetPeripheralID();
        relay.clientType = static_cast<uint16_t>(peripheral->GetClientType());
        const int32_t type = peripheral->GetClientType();
        const QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
        if (kqClientType == 42 && (type == 13 || type == 15) && block != nullptr &&
            block->GetDKMEnabled() != 0)
            return;
        // An IVR leg reaches the CTI clients only for a CTI-aware call.
        if ((kqClientType == 51 || kqClientType == 54) && type == 13 &&
            (call == nullptr || !call->IsCTIAware()))
            return;
    }
    std::vector<uint8_t> records;
    int leftOut = 0;
    BuildCTICSTARecords(relay, image, kCTICSTARecordsRoom, &records, &leftOut);
    if (leftOut > 0)
        QVOTraceMessage(FAIL_CSTA,
                        "SendCTICSTAMessage - Type=%d CallID=%d too long for one message, %d private data "
                        "record(s) left out.",
                        image.EventType(), relay.connection.callID, leftOut);
    // The vector dies with this call, so the output must have sent or copied the bytes by the time
    // it returns.
    GetCtiClientOutput().SendToCTIClients(kCTICSTAMessageType, records.data(), records.size());
    // Traced only after sending. In playback mode the line also needs bit 0x4 of the trace mask.
    const GlobalObject* global = info->PeekGlobalObject();
    if (global != nullptr && global->GetTraceCTIMsg() != 0 &&
        (info->IsPlaybackMode() == 0 || (LNQGetTraceMask() & 0x4) != 0))
        LNQTraceMessage("CTI_CSTA_MESSAGE  Type=%d NumArgs=%d", image.EventType(), argumentCount);
}
