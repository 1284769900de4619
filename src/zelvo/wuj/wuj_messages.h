// The messages of the WUJ relay: one JSON object per line ending with "\n". Clients announce their cluster
// (WUJConnect), ask another cluster (WUJRequest) or answer (WUJResponse), and both sides exchange heartbeats
// (WUJHBRequest, WUJHBResponse). DecodeWujMessage turns one received line into a message; the relay encodes
// only the three kinds it writes itself and forwards requests and responses as the text it received.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

extern const std::string kWujConnect;     // "WUJConnect"
extern const std::string kWujRequest;     // "WUJRequest"
extern const std::string kWujResponse;    // "WUJResponse"
extern const std::string kWujHBRequest;   // "WUJHBRequest"
extern const std::string kWujHBResponse;  // "WUJHBResponse"
// clusterState of the relay's own answers.
extern const std::string kWujClusterDown;     // "DOWN"
extern const std::string kWujClusterTimeout;  // "TIMEOUT"

class WUJMessage {
  public:
    enum class Kind { kConnect, kRequest, kResponse, kHBRequest, kHBResponse };
    WUJMessage(Kind kind, uint64_t reqTimestamp) : kind_(kind), reqTimestamp_(reqTimestamp) {}
    virtual ~WUJMessage() = default;

    Kind GetKind() const { return kind_; }
    const std::string& GetMsgType() const;
    uint64_t GetReqTimestamp() const { return reqTimestamp_; }

  private:
    Kind kind_;
    uint64_t reqTimestamp_;  // ms; 0 to 2^63 - 1 on the wire
};

class WUJMessageWithClusterName : public WUJMessage {
  public:
    WUJMessageWithClusterName(Kind kind, uint64_t reqTimestamp, std::string reqClusterName)
        : WUJMessage(kind, reqTimestamp), reqClusterName_(std::move(reqClusterName)) {}
    const std::string& GetReqClusterName() const { return reqClusterName_; }

  private:
    std::string reqClusterName_;
};

class WUJMessageWithRequest : public WUJMessageWithClusterName {
  public:
    WUJMessageWithRequest(Kind kind, uint64_t reqTimestamp, std::string reqClusterName,
                          std::string respClusterName, int64_t requestId)
        : WUJMessageWithClusterName(kind, reqTimestamp, std::move(reqClusterName)),
          respClusterName_(std::move(respClusterName)),
          requestId_(requestId) {}
    const std::string& GetRespClusterName() const { return respClusterName_; }
    int64_t GetRequestId() const { return requestId_; }

  private:
    std::string respClusterName_;
    int64_t requestId_;
};

class WUJConnectMessage : public WUJMessageWithClusterName {
  public:
    WUJConnectMessage(uint64_t reqTimestamp, std::string reqClusterName)
        : WUJMessageWithClusterName(Kind::kConnect, reqTimestamp, std::move(reqClusterName)) {}
};

class WUJRequestMessage : public WUJMessageWithRequest {
  public:
    WUJRequestMessage(uint64_t reqTimestamp, std::string reqClusterName, std::string respClusterName,
                      int64_t requestId)
        : WUJMessageWithRequest(Kind::kRequest, reqTimestamp, std::move(reqClusterName),
                                std::move(respClusterName), requestId) {}
};

class WUJResponseMessage : public WUJMessageWithRequest {
  public:
    WUJResponseMessage(uint64_t reqTimestamp, std::string reqClusterName, std::string respClusterName,
                       int64_t requestId, std::string clusterState)
        : WUJMessageWithRequest(Kind::kResponse, reqTimestamp, std::move(reqClusterName),
                                std::move(respClusterName), requestId),
          clusterState_(std::move(clusterState)) {}
    // The relay's answer to a request: its names, id and timestamp with the given state.
    static WUJResponseMessage AnswerTo(const WUJRequestMessage& request, const std::string& clusterState) {
        return WUJResponseMessage(request.GetReqTimestamp(), request.GetReqClusterName(),
                                  request.GetRespClusterName(), request.GetRequestId(), clusterState);
    }
    const std::string& GetClusterState() const { return clusterState_; }

  private:
    std::string clusterState_;
};

class WUJHBRequestMessage : public WUJMessage {
  public:
    explicit WUJHBRequestMessage(uint64_t reqTimestamp) : WUJMessage(Kind::kHBRequest, reqTimestamp) {}
};

class WUJHBResponseMessage : public WUJMessage {
  public:
    explicit WUJHBResponseMessage(uint64_t reqTimestamp) : WUJMessage(Kind::kHBResponse, reqTimestamp) {}
};

// Told why a line that parsed as JSON was refused (a missing or mistyped member, or an unknown msgType).
class WujDecodeReporter {
  public:
    virtual ~WujDecodeReporter() = default;
    virtual void Refused(const std::string& reason) = 0;
};

// One received line (without its "\n") → the message, or null: not JSON (nothing reported), a member missing
// or mistyped (traced "WUJ JSON Message decode failed: ..." and reported with the missing-member text), or an
// unknown msgType, compared exactly (reported "unknown msgType ..."). Extra members are ignored.
std::shared_ptr<WUJMessage> DecodeWujMessage(std::string_view line, WujDecodeReporter* reporter = nullptr);

// Compact JSON and "\n"; members {msgType, reqTimestamp} for heartbeats, {msgType, reqClusterName,
// reqTimestamp, requestId, respClusterName, clusterState} for a response.
std::string EncodeWujMessage(const WUJHBRequestMessage& message);
std::string EncodeWujMessage(const WUJHBResponseMessage& message);
std::string EncodeWujMessage(const WUJResponseMessage& message);
