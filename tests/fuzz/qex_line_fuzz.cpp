// The QEX line decoder fed with what a Zelvo client could send as one line; an application message is also
// decoded into a payload that reads a text member, as an observer would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelvo/payload/payload_fields.h"
#include "zelvo/qex/wire_formatter.h"

namespace {

struct Ignore final : QEX::LineDecodeReporter {
    void Refused(const std::string&) override {}
};

class Request : public QEX::PayloadInterface {
  public:
    std::string requestId;
    void SetRequestId(const std::string& value) { requestId = value; }
    const QEX::PayloadFieldList& GetFieldList() const override {
        static const QEX::PayloadFieldList list = [] {
            QEX::PayloadFieldList l("SnapshotRequest");
            l.AddReader("requestId", &Request::SetRequestId);
            return l;
        }();
        return list;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WireFormatter formatter;
    Ignore reporter;
    auto message = formatter.Decode(std::string_view(reinterpret_cast<const char*>(data), size), &reporter);
    if (!message) return 0;
    if (auto app = std::dynamic_pointer_cast<QEX::QexApplicationData>(message)) {
        Request request;
        app->GetMessage()->GetPayload()->Decode(request);
    }
    // Whatever decoded encodes again.
    std::string line = WireFormatter::Encode(*message);
    return line.empty() ? 1 : 0;
}
