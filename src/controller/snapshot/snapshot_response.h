// SnapshotResponse: the controller's answer to a Zelvo snapshot request, published before the peripherals'
// snapshots of that request: the request identifier and the outcome ("SUCCESS"). Event "SnapshotResponse"
// with the members "requestId" and "returnCode", in this order. Built on the main thread and shared with
// the Zelvo controller, which keeps it until written.
#pragma once

#include <string>

#include "zelvo/payload/payload_fields.h"
#include "zelvo/payload/payload_interfaces.h"

class SnapshotResponse : public QEX::EventInterface {
  public:
    SnapshotResponse(std::string requestId, std::string returnCode)
        : requestId_(std::move(requestId)), returnCode_(std::move(returnCode)) {}

    // The description shared by every response (built once; read by any thread afterwards).
    const QEX::PayloadFieldList& GetFieldList() const override;

    std::string GetRequestId() const { return requestId_; }
    std::string GetReturnCode() const { return returnCode_; }

  private:
    std::string requestId_;
    std::string returnCode_;
};
