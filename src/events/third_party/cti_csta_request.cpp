/*
 * Decodes a third-party request from a CTI message and hands it to the dispatcher. The reader
 * checks the declared lengths against their areas, then moves one cursor over the two strings, the
 * event header, the body and both private areas. The handler keeps a single request object that
 * each message reuses, traces a refusal through its reporter, and passes on only requests of the
 * expected event class.
 */
#include "events/third_party/cti_csta_request.h"

#include <algorithm>
#include <cstring>

#include "events/third_party/tp_request_dispatcher.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "platform/byte_order.h"

namespace {

constexpr uint32_t kCategoryFailure = 2;
constexpr uint16_t kCSTAClassRequest3P = 8;

// Lets a failed check report its reason and return false in one statement.
bool Refuse(CSTAReadReporter* reporter, uint32_t code, const char* reason) {
    ReportCSTARefusal(reporter, code, reason);
    return false;
}

// One floating string at `*at`; false when its length word or its characters and NUL lie past `length`.
bool ReadFloating(const uint8_t* body, size_t length, size_t* at, std::string* text) {
    if (*at + 2 > length) return false;
    const size_t chars = platform::LoadU16(body + *at);
    // Covers the length word, characters, NUL and zero fill: 5 characters take 8 bytes, 6 take 12.
    const size_t size = (chars + 6) & ~size_t{3};
    // The characters and NUL must be present, but the zero fill may be missing at the end of the
    // message; the cursor is then held at `length`.
    if (*at + 2 + chars + 1 > length) return false;
    const char* start = reinterpret_cast<const char*>(body + *at + 2);
    // The kept text stops at the first NUL or at the maximum, while the cursor still advances by
    // the declared length, so the next field is found correctly.
    const size_t kept = std::min(strnlen(start, chars), kCTICSTARequestTextMax);
    text->assign(start, kept);
    *at = std::min(*at + size, length);
    return true;
}

// Puts the CTI server's number into the trace, which the reader itself does not know. The numeric
// code is ignored, as the reason text is what gets traced.
class TracingReporter : public CSTAReadReporter {
  public:
    explicit TracingReporter(int32_t ctiNumber) : m_CTINumber(ctiNumber) {}
    void Refused(uint32_t, const char* reason) override {
        QVOTraceMessage(kCategoryFailure,
                        "ProcessCTICSTAReq - %s in CTI_CSTA_MESSAGE from CTIServer %d: dropped", reason,
                        m_CTINumber);
    }

  private:
    int32_t m_CTINumber;
};

}  // namespace

bool ReadCTICSTARequest(const uint8_t* body, size_t length, CTICSTARequest* request,
                        CSTAReadReporter* reporter) {
    // Cleared before the first check, so even a refused message leaves no image or texts of an
    // earlier one in a reused request.
    std::memset(request->image.bytes, 0, sizeof request->image.bytes);
    InitPrivateData(request->image.Area1());
    InitPrivateData(request->image.Area2());
    request->uniqueInstanceID.clear();
    request->secondText.clear();
    if (body == nullptr || length < kCTICSTARequestStrings)
        return Refuse(reporter, kCSTAReadShort, "message shorter than its request header");
    request->peripheralID = static_cast<int32_t>(platform::LoadU32(body + kCTICSTARequestPeripheralID));
    const int32_t bodyLength = static_cast<int32_t>(platform::LoadU32(body + kCTICSTARequestBodyLength));
    const int32_t area1 = static_cast<int32_t>(platform::LoadU32(body + kCTICSTARequestArea1Length));
    const int32_t area2 = static_cast<int32_t>(platform::LoadU32(body + kCTICSTARequestArea2Length));
    // This check and the next bound each length before it is used as a size, which keeps the sum
    // below small: at most 6 + 1304 + 990 + 2872 = 5172.
    if (bodyLength < 0 || static_cast<size_t>(bodyLength) > kCSTARecordFixedMax)
        return Refuse(reporter, kCSTAReadFixedLength, "CSTA body length outside the image");
    if (area1 < 0 || static_cast<size_t>(area1) > kPrivateArea1DataMax || area2 < 0 ||
        static_cast<size_t>(area2) > kPrivateArea2DataMax)
        return Refuse(reporter, kCSTAReadAreaLength, "private-data length outside its area");
    size_t at = kCTICSTARequestStrings;
    if (!ReadFloating(body, length, &at, &request->uniqueInstanceID) ||
        !ReadFloating(body, length, &at, &request->secondText))
        return Refuse(reporter, kCSTAReadTruncated, "floating string past the message");
    const size_t needed =
        6 + static_cast<size_t>(bodyLength) + static_cast<size_t>(area1) + static_cast<size_t>(area2);
    // The subtraction cannot wrap, because ReadFloating never moves the cursor past `length`. This
    // one test covers all the copies below; surplus bytes after the request are ignored.
    if (length - at < needed) return Refuse(reporter, kCSTAReadTruncated, "CSTA request past the message");
    // The handle, class and type are copied apart from the body, which has its own offset in the
    // image.
    std::memcpy(request->image.bytes, body + at, 6);
    at += 6;
    std::memcpy(request->image.bytes + kCSTAImageInvokeID, body + at, static_cast<size_t>(bodyLength));
    at += static_cast<size_t>(bodyLength);
    AppendPrivateData(request->image.Area1(), body + at, static_cast<size_t>(area1), kPrivateArea1Size);
    at += static_cast<size_t>(area1);
    AppendPrivateData(request->image.Area2(), body + at, static_cast<size_t>(area2), kPrivateArea2Size);
    return true;
}

void ProcessCTICSTAReq(int32_t ctiNumber, const uint8_t* body, size_t length, TPInvokeSource source) {
    // Being static, it must not be refilled by a nested call while the dispatcher is still working
    // on its image.
    static CTICSTARequest request;  // the image is large: one for the main thread
    TracingReporter reporter(ctiNumber);
    // The reader has already traced the reason, so nothing more is said here.
    if (!ReadCTICSTARequest(body, length, &request, &reporter)) return;
    // The class can be tested only after the read, because it follows two strings of variable
    // length.
    if (request.image.EventClass() != kCSTAClassRequest3P) {
        QVOTraceMessage(kCategoryFailure,
                        "ProcessCTICSTAReq:: Invalid event class specified 0x%x from CTIServer %d",
                        static_cast<unsigned>(request.image.EventClass()), ctiNumber);
        return;
    }
    // The second text goes before the instance id, the reverse of their order in the message. Both
    // are strings, so the compiler would not notice a swap.
    CTIApplication::ProcessCTIThirdPartyServiceReq(request.peripheralID, request.secondText,
                                                   request.uniqueInstanceID, request.image,
                                                   request.image.Area2(), source, ctiNumber);
}
