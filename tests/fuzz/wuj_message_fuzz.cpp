// The WUJ relay's reading of what a cluster client sends: the bytes arrive on a connection, are cut into
// lines as the relay cuts them, and each line is decoded. A message the relay could answer is encoded again
// and the encoding must decode to the same members.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zelvo/wuj/wuj_messages.h"
#include "zelvo/wuj/wuj_relay.h"

namespace {

struct Ignore final : WujDecodeReporter {
    void Refused(const std::string&) override {}
};

void CheckRoundTrip(const WUJMessage& message) {
    std::string line;
    if (auto* response = dynamic_cast<const WUJResponseMessage*>(&message)) {
        line = EncodeWujMessage(*response);
    } else if (message.GetKind() == WUJMessage::Kind::kHBRequest) {
        line = EncodeWujMessage(WUJHBRequestMessage(message.GetReqTimestamp()));
    } else if (message.GetKind() == WUJMessage::Kind::kHBResponse) {
        line = EncodeWujMessage(WUJHBResponseMessage(message.GetReqTimestamp()));
    } else {
        return;
    }
    if (line.empty() || line.back() != '\n') abort();
    line.pop_back();
    auto again = DecodeWujMessage(line);
    if (!again || again->GetKind() != message.GetKind() ||
        again->GetReqTimestamp() != message.GetReqTimestamp())
        abort();
    if (auto* response = dynamic_cast<const WUJResponseMessage*>(&message)) {
        auto* decoded = dynamic_cast<const WUJResponseMessage*>(again.get());
        if (decoded == nullptr || decoded->GetReqClusterName() != response->GetReqClusterName() ||
            decoded->GetRespClusterName() != response->GetRespClusterName() ||
            decoded->GetRequestId() != response->GetRequestId() ||
            decoded->GetClusterState() != response->GetClusterState())
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;  // one socket buffer
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);
    WUJConnection connection(pair[0], "127.0.0.1", 1);  // owns pair[0]
    Ignore reporter;
    for (bool open = true; open;) {
        std::vector<std::string> lines;
        open = connection.ReadAvailable(&lines);
        for (const std::string& line : lines) {
            if (auto message = DecodeWujMessage(line, &reporter)) CheckRoundTrip(*message);
        }
    }
    close(pair[1]);
    return 0;
}
