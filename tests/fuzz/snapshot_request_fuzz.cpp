// A Zelvo client's SnapshotRequest line as the QEX service hands it to the snapshot handler: the line is
// decoded, the request id read (and bounded), and the class-78 body built from what was taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kqwide/qex_controller/agent_snapshot_request.h"
#include "zelvo/qex/wire_formatter.h"

namespace {

struct Ignore final : QEX::LineDecodeReporter {
    void Refused(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WireFormatter formatter;
    Ignore reporter;
    auto message = formatter.Decode(std::string_view(reinterpret_cast<const char*>(data), size), &reporter);
    auto app = std::dynamic_pointer_cast<QEX::QexApplicationData>(message);
    if (!app) return 0;
    std::string id;
    if (!QEX::AgentSnapshotRequestHandler::ReadRequestId(*app->GetMessage(), &id)) return 0;
    if (id.size() > QEX::kMaxSnapshotRequestIdLength) __builtin_trap();
    const auto body = QEX::EncodeSnapshotRequest(id);
    return body.size() == 1 + ((id.size() + 6) & ~size_t{3}) ? 0 : 1;
}
