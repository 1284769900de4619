// A Zelvo client's request for the full state of every agent: an application message "SnapshotRequest"
// whose applicationData carries "requestId". The handler runs on the QEX receiver thread: it reads the id
// and sends it to the process's own synchronised input as a class-78 message, so that both duplex sides
// take the request at the same point of their input. An id longer than 255 characters is refused with a
// trace and nothing is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zelvo/payload/payload_fields.h"
#include "zelvo/qex/server/qex_service.h"

namespace QEX {

inline constexpr uint8_t kClassZelvo = 78;
inline constexpr uint8_t kTypeSnapshotRequest = 0;
inline constexpr size_t kMaxSnapshotRequestIdLength = 255;

class AgentSnapshotRequest : public PayloadInterface {
  public:
    const std::string& GetRequestId() const { return requestId_; }
    void SetRequestId(const std::string& v) { requestId_ = v; }
    const PayloadFieldList& GetFieldList() const override;

  private:
    std::string requestId_;
};

// The class-78 body: a reserved byte, then the id as a floating string (16-bit length, the characters, a
// NUL, zeros to a multiple of 4): 1 + ((L + 6) & ~3) bytes.
std::vector<uint8_t> EncodeSnapshotRequest(const std::string& requestId);

class AgentSnapshotRequestHandler : public ApplicationMsgObserverInterface {
  public:
    void HandleApplicationMessage(std::shared_ptr<const ApplicationMessage> message) override;
    // The id read from a received message, as the handler takes it → false (traced) when it is refused.
    static bool ReadRequestId(const ApplicationMessage& message, std::string* requestId);
};

}  // namespace QEX
