/*
 * Turns messages into newline-ended JSON lines and received lines back into message objects.
 * EncodeTo opens the object, lets the message write its members through the Write methods, and
 * closes it. Decode parses a private copy of the line, reads the members common to all classes
 * into a DecodeState, and passes that to the decoder for the msgClass. A null result means the
 * line was not accepted; the reporter hears of missing members and unknown types, but not of text
 * that fails to parse.
 */
#include "zelvo/qex/wire_formatter.h"

#include <rapidjson/document.h>

#include <cstring>
#include <functional>

#include "zelvo/payload/json_members.h"

using namespace QEX;

namespace {

rapidjson::SizeType Length(std::string_view text) {
    return static_cast<rapidjson::SizeType>(text.size());
}

// One received line and its document, parsed in place (the document's strings point into the text).
struct ParsedLine {
    // Must stay unchanged and in place while the document is in use. Declared first, it is
    // destroyed after the document that points into it.
    std::string text;
    rapidjson::Document document;
};

// What a decoding step needs: the parsed document, the members read so far, and where a refusal goes.
struct DecodeState {
    std::shared_ptr<rapidjson::Document> document;
    std::string msgType;
    int64_t timestamp = 0;
    std::string requestId;
    LineDecodeReporter* reporter = nullptr;

    // The null result lets a decoder refuse and leave in one return statement. The reporter is
    // optional.
    std::shared_ptr<QexMessage> Refuse(const std::string& reason) const {
        if (reporter != nullptr) reporter->Refused(reason);
        return nullptr;
    }
    bool String(std::string_view name, std::string* out) {
        std::string error;
        if (GetMemberString(*document, name, out, &error)) return true;
        Refuse(error);
        return false;
    }
    bool Number(std::string_view name, int64_t* out) {
        std::string error;
        if (GetMemberInt64(*document, name, out, &error)) return true;
        Refuse(error);
        return false;
    }
};

using ProtocolDecoder = std::shared_ptr<QexMessage> (*)(DecodeState& s);

std::shared_ptr<QexMessage> DecodeAck(DecodeState& s) {
    return std::make_shared<QexAckResponse>(s.timestamp, s.requestId);
}
std::shared_ptr<QexMessage> DecodeNak(DecodeState& s) {
    return std::make_shared<QexNakResponse>(s.timestamp, s.requestId);
}
std::shared_ptr<QexMessage> DecodeConnectRequest(DecodeState& s) {
    return std::make_shared<QexConnectRequest>(s.timestamp, s.requestId);
}
std::shared_ptr<QexMessage> DecodeConnectResponse(DecodeState& s) {
    int64_t oldest = 0;
    std::string group;
    // The || stops at the first member that fails, so a line is refused with one reason only.
    if (!s.Number("oldestSequenceNum", &oldest) || !s.String("sequenceNumGroup", &group)) return nullptr;
    return std::make_shared<QexConnectResponse>(s.timestamp, s.requestId, static_cast<uint64_t>(oldest),
                                                group);
}
std::shared_ptr<QexMessage> DecodeSeqNumAck(DecodeState& s) {
    int64_t number = 0;
    if (!s.Number("ackSequenceNum", &number)) return nullptr;
    return std::make_shared<QexSeqNumAckRequest>(s.timestamp, s.requestId, static_cast<uint64_t>(number));
}
std::shared_ptr<QexMessage> DecodeStartData(DecodeState& s) {
    int64_t number = 0;
    if (!s.Number("startSequenceNum", &number)) return nullptr;
    return std::make_shared<QexStartDataRequest>(s.timestamp, s.requestId, static_cast<uint64_t>(number));
}

// The QEX-protocol messages by msgType.
struct ProtocolType {
    const char* msgType;
    ProtocolDecoder decode;
};
// DecodeProtocol searches this table by exact name; a new protocol message needs a decoder and a
// row here, or it is refused as unknown.
constexpr ProtocolType kProtocolTypes[] = {
    {"GenericAck", &DecodeAck},
    {"ConnectRequest", &DecodeConnectRequest},
    {"ConnectResponse", &DecodeConnectResponse},
    {"GenericNak", &DecodeNak},
    {"SequenceNumAck", &DecodeSeqNumAck},
    {"StartDataRequest", &DecodeStartData},
};

std::shared_ptr<QexMessage> DecodeHeartbeat(DecodeState& s) {
    if (!s.String("requestId", &s.requestId)) return nullptr;
    if (s.msgType == "HeartbeatRequest") return std::make_shared<QexHeartbeatReq>(s.timestamp, s.requestId);
    return std::make_shared<QexHeartbeatResp>(s.timestamp, s.requestId);
}

std::shared_ptr<QexMessage> DecodeProtocol(DecodeState& s) {
    if (!s.String("requestId", &s.requestId)) return nullptr;
    for (const ProtocolType& type : kProtocolTypes) {
        if (s.msgType == type.msgType) return type.decode(s);
    }
    return s.Refuse("unknown message type");
}

// Application data is decoded without a requestId, which is why Decode leaves that member to the
// other decoders.
std::shared_ptr<QexMessage> DecodeApplication(DecodeState& s) {
    // The payload takes over the parsed document, so s.document is null from here on and no
    // further member can be read through s.
    auto payload = std::make_shared<const QexOpaquePayload>(std::move(s.document));
    auto message = std::make_shared<const ApplicationMessage>(s.msgType, std::move(payload));
    return std::make_shared<QexApplicationData>(std::move(message));
}

}  // namespace

void WireFormatter::WriteInt64(std::string_view name, int64_t value) {
    writer_->Key(name.data(), Length(name));
    writer_->Int64(value);
}

void WireFormatter::WriteString(std::string_view name, std::string_view value) {
    writer_->Key(name.data(), Length(name));
    writer_->String(value.data(), Length(value));
}

void WireFormatter::WriteRaw(std::string_view name, std::string_view json) {
    writer_->Key(name.data(), Length(name));
    // An empty raw value places the separator; the text itself goes into the buffer in one copy.
    writer_->RawValue("", 0, rapidjson::kObjectType);
    // Writes behind the writer's back, so buffer_ must be the buffer the writer uses, and the copy
    // must come before the next Key. The text is not checked: name x with json [1,2] gives
    // "x":[1,2].
    if (!json.empty()) std::memcpy(buffer_->Push(json.size()), json.data(), json.size());
}

void WireFormatter::EncodeTo(const QexMessage& message, std::string* line) {
    // One buffer per thread, grown to the longest line and reused.
    thread_local rapidjson::StringBuffer buffer(nullptr, 1024);
    // Clear keeps the allocated memory. As the buffer is shared within the thread, a Serialize
    // must not call EncodeTo or Encode, which would wipe the outer message's text.
    buffer.Clear();
    JsonWriter writer(buffer);
    WireFormatter formatter(&writer, &buffer);
    writer.StartObject();
    message.Serialize(formatter);
    writer.EndObject();
    // Appends, so a caller can collect several messages in one string.
    line->append(buffer.GetString(), buffer.GetSize());
    line->push_back('\n');
}

std::string WireFormatter::Encode(const QexMessage& message) {
    std::string line;
    EncodeTo(message, &line);
    return line;
}

std::shared_ptr<QexMessage> WireFormatter::Decode(std::string_view line, LineDecodeReporter* reporter) const {
    DecodeState s;
    s.reporter = reporter;
    // JSON text holds no NUL; the in-place parse must not stop at one.
    if (line.find('\0') != std::string_view::npos) return nullptr;
    auto parsed = std::make_shared<ParsedLine>();
    // The in-place parse overwrites its input and needs a terminating NUL; a string_view offers
    // neither, the string copy both.
    parsed->text.assign(line);
    // The iterative parse keeps its nesting on the heap: a line nested as deep as its length allows (an
    // array in an array, a megabyte deep) cannot run the thread out of stack.
    parsed->document.ParseInsitu<rapidjson::kParseIterativeFlag>(parsed->text.data());
    if (parsed->document.HasParseError()) return nullptr;
    // Points to the document but shares ownership of the whole ParsedLine, so the text lives as
    // long as anyone holds the document, such as an application payload.
    s.document = std::shared_ptr<rapidjson::Document>(parsed, &parsed->document);

    std::string msgClass;
    if (!s.String("msgClass", &msgClass) || !s.String("msgType", &s.msgType) ||
        !s.Number("msgTimestamp", &s.timestamp))
        return nullptr;
    if (msgClass == kClassHeartbeat) return DecodeHeartbeat(s);
    if (msgClass == kClassProtocol) return DecodeProtocol(s);
    if (msgClass == kClassApplication) return DecodeApplication(s);
    return s.Refuse("unknown message class");
}
