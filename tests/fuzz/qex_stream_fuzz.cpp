// What a Zelvo client could send, as one byte stream: cut into lines by the QEX line connection and each line
// handled by the QEX service's protocol handling (requests, acknowledgements, heartbeats, application
// messages). The service is started once on a loopback port of its own and holds a few queued events, so that
// start and acknowledgement requests work on real queues; nothing connects to it, so answers go nowhere.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/lnq/lnq_dispatch.h"
#include "zelvo/qex/server/line_connection.h"
#include "zelvo/qex/server/qex_manager.h"
#include "zelvo/qex/server/qex_server_test_support.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

class Observer : public QEX::ApplicationMsgObserverInterface {
  public:
    void HandleApplicationMessage(std::shared_ptr<const QEX::ApplicationMessage> message) override {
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
        } request;
        message->GetPayload()->Decode(request);
    }
};

QEX::QexManager& Service() {
    static SilentOutputs outputs;
    static qex_test::TestConfiguration config = [] {
        qex_test::TestConfiguration c;
        c.outputQueueLimit = 1000;
        c.minQueueSize = 100;
        c.criticalAbateMB = 0;  // no memory threshold: the queues are bounded by count alone
        return c;
    }();
    static qex_test::TestSequence sequence;
    static QEX::QexManager* manager = [] {
        LNQSetOutputs(&outputs);
        auto* m = new QEX::QexManager(config, &sequence);
        m->RegisterObserver("SnapshotRequest", std::make_shared<Observer>());
        m->Start("KQ", 1, 2, 3);
        return m;
    }();
    return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QEX::QexManager& service = Service();
    for (int i = 0; i < 3; ++i) service.Queue(std::make_shared<qex_test::SmallEvent>(i));
    // Moves some events to the retransmit queue, as a sender would.
    if (size > 0 && (data[0] & 1) != 0) service.GetNextMessage(0);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    // The stream fits the socket's buffer: the reader is this same thread.
    size_t length = size < 64 * 1024 ? size : 64 * 1024;
    int buffer = 256 * 1024;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    size_t written = 0;
    while (written < length) {
        ssize_t n = send(fds[1], data + written, length - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    Connection connection(fds[0], "127.0.0.1", 1);
    std::string line;
    while (connection.ReadLine(&line)) service.HandleInboundLine(line);
    close(fds[1]);
    return 0;
}
