/*
 * Turns a received WUJ line into the message object of its msgType, and writes heartbeats and
 * responses as one line of JSON. Decoding parses the line and hands it to Read, which takes the
 * members in stages, the ones common to all kinds first, and returns as soon as a kind is
 * complete. Encoding builds the object in a local buffer, and Finish adds the line end. Nothing is
 * kept between calls.
 */
#include "zelvo/wuj/wuj_messages.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "foundation/lnq/lnq.h"
#include "zelvo/payload/json_members.h"

// Decoding compares msgType with these names exactly, letter case included, and encoding writes
// the same names, so a change to one alters both directions.
const std::string kWujConnect = "WUJConnect";
const std::string kWujRequest = "WUJRequest";
const std::string kWujResponse = "WUJResponse";
const std::string kWujHBRequest = "WUJHBRequest";
const std::string kWujHBResponse = "WUJHBResponse";
const std::string kWujClusterDown = "DOWN";
const std::string kWujClusterTimeout = "TIMEOUT";

const std::string& WUJMessage::GetMsgType() const {
    switch (kind_) {
        case Kind::kConnect:
            return kWujConnect;
        case Kind::kRequest:
            return kWujRequest;
        case Kind::kResponse:
            return kWujResponse;
        case Kind::kHBRequest:
            return kWujHBRequest;
        case Kind::kHBResponse:
            break;
    }
    // Stands outside the switch so that each path returns a reference, which stays valid because
    // it refers to a constant of the program.
    return kWujHBResponse;
}

namespace {

// The members of one message, read in the order the message kinds are told apart.
// *unknown tells an unknown msgType (not traced) from a missing or mistyped member.
std::shared_ptr<WUJMessage> Read(const rapidjson::Value& object, std::string* error, bool* unknown) {
    std::string msgType;
    int64_t timestamp = 0;
    if (!QEX::GetMemberString(object, "msgType", &msgType, error)) return nullptr;
    if (!QEX::GetMemberInt64(object, "reqTimestamp", &timestamp, error)) return nullptr;
    const uint64_t reqTimestamp = static_cast<uint64_t>(timestamp);
    // Heartbeats carry nothing but the time, so they have to return before the cluster names are
    // asked for.
    if (msgType == kWujHBRequest) return std::make_shared<WUJHBRequestMessage>(reqTimestamp);
    if (msgType == kWujHBResponse) return std::make_shared<WUJHBResponseMessage>(reqTimestamp);
    std::string reqClusterName;
    if (!QEX::GetMemberString(object, "reqClusterName", &reqClusterName, error)) return nullptr;
    // A connect message names only the requesting cluster; the members below are required of the
    // other kinds.
    if (msgType == kWujConnect) return std::make_shared<WUJConnectMessage>(reqTimestamp, reqClusterName);
    std::string respClusterName;
    int64_t requestId = 0;
    if (!QEX::GetMemberString(object, "respClusterName", &respClusterName, error)) return nullptr;
    if (!QEX::GetMemberSignedInt64(object, "requestId", &requestId, error)) return nullptr;
    if (msgType == kWujRequest)
        return std::make_shared<WUJRequestMessage>(reqTimestamp, reqClusterName, respClusterName, requestId);
    // An unknown type is noticed only here, after both cluster names and the requestId were read.
    // If one of these is missing, the line is refused for that member and not for its type.
    if (msgType != kWujResponse) {
        *error = "unknown msgType [" + msgType + "]";
        *unknown = true;
        return nullptr;
    }
    std::string clusterState;
    if (!QEX::GetMemberString(object, "clusterState", &clusterState, error)) return nullptr;
    return std::make_shared<WUJResponseMessage>(reqTimestamp, reqClusterName, respClusterName, requestId,
                                                clusterState);
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(Writer& writer, const char* name) {
    writer.Key(name);
}

// Passes the length along, so a zero byte inside the value does not cut the text short.
void Text(Writer& writer, const char* name, const std::string& value) {
    Key(writer, name);
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// To be called after EndObject. The copy is needed because the buffer belongs to the caller's
// stack frame.
std::string Finish(rapidjson::StringBuffer& buffer) {
    std::string line(buffer.GetString(), buffer.GetSize());
    line.push_back('\n');
    return line;
}

// Takes the base class, since GetMsgType supplies the only difference between the two heartbeats.
std::string EncodeHeartbeat(const WUJMessage& message) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    Text(writer, "msgType", message.GetMsgType());
    Key(writer, "reqTimestamp");
    writer.Uint64(message.GetReqTimestamp());
    writer.EndObject();
    return Finish(buffer);
}

}  // namespace

std::shared_ptr<WUJMessage> DecodeWujMessage(std::string_view line, WujDecodeReporter* reporter) {
    rapidjson::Document document;
    // Iterative: the nesting is kept on the heap, so a line nested as deep as its length allows cannot run
    // the thread out of stack.
    document.Parse<rapidjson::kParseIterativeFlag>(line.data(), line.size());
    // A line that is not JSON ends here, with no trace and no call to the reporter.
    if (document.HasParseError()) return nullptr;
    std::string error;
    bool unknown = false;
    std::shared_ptr<WUJMessage> message = Read(document, &error, &unknown);
    if (message) return message;
    // Only a missing or mistyped member is traced; the reporter, when given, hears the reason in
    // both cases.
    if (!unknown) LNQTraceMessage("WUJ JSON Message decode failed: %s", error.c_str());
    if (reporter != nullptr) reporter->Refused(error);
    return nullptr;
}

std::string EncodeWujMessage(const WUJHBRequestMessage& message) {
    return EncodeHeartbeat(message);
}

std::string EncodeWujMessage(const WUJHBResponseMessage& message) {
    return EncodeHeartbeat(message);
}

std::string EncodeWujMessage(const WUJResponseMessage& message) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    Text(writer, "msgType", message.GetMsgType());
    Text(writer, "reqClusterName", message.GetReqClusterName());
    Key(writer, "reqTimestamp");
    writer.Uint64(message.GetReqTimestamp());
    Key(writer, "requestId");
    // Written signed, unlike the timestamp above, so a negative id keeps its sign.
    writer.Int64(message.GetRequestId());
    Text(writer, "respClusterName", message.GetRespClusterName());
    Text(writer, "clusterState", message.GetClusterState());
    writer.EndObject();
    return Finish(buffer);
}
