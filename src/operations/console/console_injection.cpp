/*
 * Builds the two kinds of message the console sends to the process's own input and hands them to
 * the operations services. A call-control request is copied and passed as work to the main thread,
 * which first fills in dynamic call ids from the agent's lines, then encodes the request and sends
 * it. The reset event needs nothing from the model, so it is built, encoded and sent on the
 * calling thread. The encoders return an empty vector when they cannot build a message, and the
 * senders then send nothing.
 */
#include "operations/console/console_injection.h"

#include <cstring>
#include <memory>

#include "controller/global_information.h"
#include "controller/operations_services.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/connection_id.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/monitor/model_requests.h"
#include "platform/byte_order.h"

namespace {

// Record of the class-17 message (offsets from the record, which follows the 4-byte CTI number).
constexpr size_t kHeaderSize = 4;
// Offsets without a name here, such as 12 to 27 and 220 to 239, are never written and stay zero
// from the buffer's initial fill.
constexpr size_t kRecPeripheralID = 0;
constexpr size_t kRecClientType = 4;
constexpr size_t kRecCallID = 8;
constexpr size_t kRecDeviceIDType = 28;
constexpr size_t kRecValues = 32;
constexpr size_t kRecValueCount = 44;
constexpr size_t kRecBodyLength = 208;
constexpr size_t kRecArea1Length = 212;
constexpr size_t kRecArea2Length = 216;
constexpr size_t kRecZero = 240;
// Two length-prefixed texts start here: an empty one, which takes 4 bytes, and the device id at
// 248.
constexpr size_t kRecStrings = 244;
constexpr uint32_t kRequestBodyLength = 364;
constexpr size_t kImageHeadBytes = 6;
// The second connection of a request lies directly behind the first in the image.
constexpr size_t kSecondConnection = kCSTAImageFixedPart + kConnectionIDSize;

// Class-10 message: 4-byte handle, 12-byte lengths, 6-byte head, the body, the areas.
constexpr size_t kEventBodyOffset = 8;

// Space for a 2-byte length, the text and at least one zero byte, rounded up to a multiple of 4.
// Length 0 gives 4, length 4 gives 8, length 5 still gives 8 and length 6 gives 12.
size_t FloatingSize(size_t length) {
    return (length + 6) & ~static_cast<size_t>(3);
}

// Writes neither terminator nor padding: these come from the zero-filled buffer, in which the
// caller has reserved FloatingSize bytes.
void PutFloating(uint8_t* at, const std::string& text) {
    platform::StoreU16(at, static_cast<uint16_t>(text.size()));
    std::memcpy(at + 2, text.data(), text.size());
}

// Replaces the call id only while it is still -2, so an id typed by the operator is left alone and
// a second call for the same connection acts only if the first found nothing. When the agent, its
// instrument or the line is missing, the -2 stays in the request.
void FixCallIDFromAgentLine(Peripheral& peripheral, uint8_t* connection, int32_t lineNumber) {
    if (ConnectionCallID(connection) != kDynamicCallID) return;
    PeripheralAgents* agents = peripheral.GetAgentsPart().Get();
    if (agents == nullptr) return;
    // Held as a separate string because the connection it is read from is rewritten below.
    const std::string device = ConnectionDeviceID(connection);
    Agent* agent = agents->FindAgentByExtension(device.c_str());
    if (agent == nullptr || agent->GetInstrument() == nullptr) return;
    for (int32_t index = 0; index < AgentInstrument::kLineCount; ++index) {
        AgentLine* line = agent->GetInstrument()->GetLineByIndex(index);
        // Lines are matched by their handle, not by their index, and empty positions are skipped.
        if (line == nullptr || line->GetLineHandle() != lineNumber) continue;
        const int32_t callID = line->GetConnection().m_CallID;
        // Only the call id changes; the device and its type are written back as they were.
        TCPCSTAMSG::SetConnectionID(connection, callID, device.c_str(), ConnectionDeviceIDType(connection));
        return;
    }
}

// Gives null when there is no control block yet, when the id is unknown, and when the object found
// is not a Peripheral.
Peripheral* FindPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return nullptr;
    return dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID));
}

}  // namespace

void FixMissingDynamicParameters(CSTAImage& image) {
    const int32_t peripheralID = static_cast<int32_t>(CSTAPeripheralID(image));
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) {
        // The request is not stopped: it goes on with its -2 ids, and the caller then uses client
        // type 0.
        LNQTraceMessage("FixMissingDynamicParameters:: Invalid PeripheralID %d specified.", peripheralID);
        return;
    }
    uint8_t* first = image.bytes + kCSTAImageFixedPart;
    uint8_t* second = image.bytes + kSecondConnection;
    switch (image.EventType()) {
        case 1:   // alternate call
        case 39:  // reconnect call
            FixCallIDFromAgentLine(*peripheral, first, 1);
            FixCallIDFromAgentLine(*peripheral, second, 2);
            break;
        case 3:  // answer call
            FixCallIDFromAgentLine(*peripheral, first, 0);
            break;
        case 7:   // clear call
        case 9:   // clear connection
        case 13:  // consultation call
            FixCallIDFromAgentLine(*peripheral, first, 1);
            FixCallIDFromAgentLine(*peripheral, first, 2);
            break;
        case 11:  // conference call
        case 51:  // transfer call
            FixCallIDFromAgentLine(*peripheral, second, 1);
            FixCallIDFromAgentLine(*peripheral, first, 2);
            break;
        case 21:   // hold call
        case 209:  // recording start
        case 211:  // recording stop
            FixCallIDFromAgentLine(*peripheral, first, 1);
            break;
        case 41:  // retrieve call
            FixCallIDFromAgentLine(*peripheral, first, 2);
            break;
        default:
            break;
    }
}

// Sizes the whole body first, then fills it front to back. For device "1001" the record is 244 + 4
// + 8 = 256 bytes, so the body is 4 + 256 + 6 + 364 = 630 bytes plus the private data.
std::vector<uint8_t> BuildConsoleCTICSTABody(const CSTAImage& image, int principal, bool withArea2,
                                             uint16_t clientType) {
    // A principal is a byte offset into the image; a negative one means none, which gives call id
    // -1, device type 0 and an empty device.
    const uint8_t* connection = principal >= 0 ? image.bytes + principal : nullptr;
    const std::string device = connection != nullptr ? ConnectionDeviceID(connection) : std::string();
    const size_t recordLength = kRecStrings + FloatingSize(0) + FloatingSize(device.size());
    const uint32_t area1 = PrivateDataLength(image.Area1());
    // Leaving area 2 out also sets its recorded length to 0, so the lengths in the record match
    // the bytes that follow.
    const uint32_t area2 = withArea2 ? PrivateDataLength(image.Area2()) : 0;
    std::vector<uint8_t> body(
        kHeaderSize + recordLength + kImageHeadBytes + kRequestBodyLength + area1 + area2, 0);
    platform::StoreU32(body.data(), static_cast<uint32_t>(kConsoleCTINumber));
    uint8_t* record = body.data() + kHeaderSize;
    platform::StoreU32(record + kRecPeripheralID, CSTAPeripheralID(image));
    platform::StoreU16(record + kRecClientType, clientType);
    platform::StoreU32(record + kRecCallID,
                       static_cast<uint32_t>(connection != nullptr ? ConnectionCallID(connection) : -1));
    platform::StoreU32(record + kRecDeviceIDType,
                       static_cast<uint32_t>(connection != nullptr ? ConnectionDeviceIDType(connection) : 0));
    for (size_t i = 0; i < kRecValueCount; ++i) platform::StoreU32(record + kRecValues + 4 * i, 0xFFFFFFFFu);
    platform::StoreU32(record + kRecBodyLength, kRequestBodyLength);
    platform::StoreU32(record + kRecArea1Length, area1);
    platform::StoreU32(record + kRecArea2Length, area2);
    platform::StoreU32(record + kRecZero, 0);
    PutFloating(record + kRecStrings, "");
    const size_t second = kRecStrings + FloatingSize(0);
    PutFloating(record + second, device);
    if (second + FloatingSize(device.size()) != recordLength) {
        LNQTraceMessage("SendCTICSTAMessage - CTICSTAMessage VString encoding failed!");
        return {};
    }
    uint8_t* at = record + recordLength;
    std::memcpy(at, image.bytes, kImageHeadBytes);
    at += kImageHeadBytes;
    // The body is taken from the invoke id onwards, not from the end of the head, so the image
    // bytes between the two are not sent.
    std::memcpy(at, image.bytes + kCSTAImageInvokeID, kRequestBodyLength);
    at += kRequestBodyLength;
    std::memcpy(at, PrivateDataAt(image.Area1(), 0), area1);
    at += area1;
    if (area2 > 0) std::memcpy(at, PrivateDataAt(image.Area2(), 0), area2);
    return body;
}

// Blocks until the main thread has done the work or the wait is given up, and returns the text for
// the operator.
std::string InjectConsoleCTICSTAMessage(const CSTAImage& image, int principal, bool withArea2) {
    if (image.EventClass() != kCSTAClassRequest) {
        LNQTraceMessage("SendCTICSTAMessage:: Invalid event class specified 0x%x.", image.EventClass());
        return "";
    }
    // The work runs on another thread and must not refer to the caller's image. The shared pointer
    // also lets the lambda change the call ids although its own captures are constant.
    auto copy = std::make_shared<CSTAImage>(image);
    // The agent's lines and the peripheral's client type belong to the main thread: it resolves and sends.
    auto work = [copy, principal, withArea2]() -> std::string {
        // Must come before the encoding, which copies the principal's call id into the record as
        // well as into the request body.
        FixMissingDynamicParameters(*copy);
        const Peripheral* peripheral = FindPeripheral(static_cast<int32_t>(CSTAPeripheralID(*copy)));
        const uint16_t clientType =
            peripheral != nullptr ? static_cast<uint16_t>(peripheral->GetClientType()) : 0;
        const std::vector<uint8_t> body = BuildConsoleCTICSTABody(*copy, principal, withArea2, clientType);
        if (body.empty()) return "";
        if (!GetOperationsServices().SendToOwnInput(kConsoleCTIClass, kConsoleCTICSTAType, body.data(),
                                                    static_cast<uint32_t>(body.size())))
            return "The request could not be sent to the synchronised input.\n";
        return "";
    };
    std::string text;
    if (!GetModelRequests().Run(work, &text))
        return "The controller did not take the request in time: nothing was sent.\n";
    return text;
}

// ---- QTF CSTA event ----

std::vector<uint8_t> BuildResetPeripheralEvent(int32_t peripheralID) {
    // The image is 8 + 376 = 384 bytes, zero except for the fields set here. The peripheral id is
    // cut to 16 bits, so 70000 is stored as 4464.
    std::vector<uint8_t> image(kEventBodyOffset + 376, 0);
    platform::StoreU16(image.data(), static_cast<uint16_t>(peripheralID & 0xFFFF));
    platform::StoreU16(image.data() + 2, 4);
    platform::StoreU16(image.data() + 4, 97);
    platform::StoreU32(image.data() + 8, 0xFFFFFFFFu);
    platform::StoreU32(image.data() + 76, 38);
    return image;
}

// The event class at image offset 2 decides the body length; class 4 without areas gives 4 + 12 +
// 6 + 376 = 398 bytes. An unknown class is traced, while an image too short for its class gives an
// empty result without a trace.
std::vector<uint8_t> BuildQVOCSTABody(const uint8_t* image, size_t imageLength, const uint8_t* area1,
                                      size_t area1Length, const uint8_t* area2, size_t area2Length) {
    const uint16_t eventClass = platform::LoadU16(image + 2);
    uint32_t bodyLength = 0;
    switch (eventClass) {
        case 3:
            bodyLength = 268;
            break;
        case 4:
            bodyLength = 376;
            break;
        case 5:
            bodyLength = 1304;
            break;
        case 6:
            bodyLength = 140;
            break;
        default:
            LNQTraceMessage("SendQVOCSTAMessage:: Invalid event class specified 0x%x.", eventClass);
            return {};
    }
    if (imageLength < kEventBodyOffset + bodyLength) return {};
    // A null area counts as empty whatever length came with it, so the stored lengths and the
    // copies below agree.
    if (area1 == nullptr) area1Length = 0;
    if (area2 == nullptr) area2Length = 0;
    std::vector<uint8_t> body(4 + 12 + 6 + bodyLength + area1Length + area2Length, 0);
    uint8_t* at = body.data();
    platform::StoreU32(at, platform::LoadU16(image));
    platform::StoreU32(at + 4, bodyLength);
    platform::StoreU32(at + 8, static_cast<uint32_t>(area1Length));
    platform::StoreU32(at + 12, static_cast<uint32_t>(area2Length));
    // The six head bytes go out together, but the two image bytes after them are left out: the
    // body continues at image offset 8.
    std::memcpy(at + 16, image, 4);
    std::memcpy(at + 20, image + 4, 2);
    std::memcpy(at + 22, image + kEventBodyOffset, bodyLength);
    if (area1Length > 0) std::memcpy(at + 22 + bodyLength, area1, area1Length);
    if (area2Length > 0) std::memcpy(at + 22 + bodyLength + area1Length, area2, area2Length);
    return body;
}

// False covers both an event that could not be encoded and one the input did not take.
bool SendQVOCSTAMessage(const uint8_t* image, size_t imageLength) {
    const std::vector<uint8_t> body = BuildQVOCSTABody(image, imageLength, nullptr, 0, nullptr, 0);
    if (body.empty()) return false;
    return GetOperationsServices().SendToOwnInput(kQTFEventClass, kQTFCSTAEventType, body.data(),
                                                  static_cast<uint32_t>(body.size())) != 0;
}
