// Test helpers of the transport folder (tests only): a process identity and an XRB send sink that record
// what they are asked, and a pipe listener that collects every message its clients write.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/process_identity.h"
#include "transport/xrb/xrb_pipe.h"
#include "transport/xrb/xrb_send_sink.h"

namespace transport_test {

// Waits up to 10 s for done() to hold; polls every millisecond.
inline bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct SentMessage {
    std::string call;  // "checkpoint", "input" or "output"
    int destination = -1;
    int messageClass = 0;
    int messageType = 0;
    std::vector<uint8_t> body;
};

// Buffers are heap blocks with 16 bytes of header room, filled with 0xAB so that unwritten bytes show.
class RecordingSink : public XRBSendSink {
  public:
    uint8_t* AllocBuffer(uint32_t bodyLength) override {
        if (refuse) return nullptr;
        auto* block = new uint8_t[kXRBBufferHeaderRoom + bodyLength];
        std::memset(block, 0xAB, kXRBBufferHeaderRoom + bodyLength);
        std::lock_guard<std::mutex> lock(mu);
        ++allocated;
        return block + kXRBBufferHeaderRoom;
    }
    void FreeBuffer(uint8_t* body) override {
        if (body == nullptr) return;
        delete[](body - kXRBBufferHeaderRoom);
        std::lock_guard<std::mutex> lock(mu);
        ++freed;
    }
    int SendCheckpoint(uint8_t c, uint8_t t, int, uint8_t* body, uint32_t length) override {
        return Take("checkpoint", -1, c, t, body, length);
    }
    int SendInput(uint8_t c, uint8_t t, int, uint8_t* body, uint32_t length) override {
        return Take("input", -1, c, t, body, length);
    }
    int SendOutput(uint8_t d, uint8_t c, uint8_t t, uint8_t* body, uint32_t length) override {
        return Take("output", d, c, t, body, length);
    }
    std::vector<SentMessage> Sent() {
        std::lock_guard<std::mutex> lock(mu);
        return sent;
    }
    size_t SentCount() {
        std::lock_guard<std::mutex> lock(mu);
        return sent.size();
    }

    bool refuse = false;
    bool failSends = false;
    int allocated = 0;
    int freed = 0;

  private:
    int Take(const char* call, int d, uint8_t c, uint8_t t, uint8_t* body, uint32_t length) {
        if (failSends) {
            FreeBuffer(body);  // a send takes the buffer over, also when it fails
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(mu);
            sent.push_back(SentMessage{call, d, c, t, std::vector<uint8_t>(body, body + length)});
        }
        FreeBuffer(body);
        return 1;
    }
    std::mutex mu;
    std::vector<SentMessage> sent;
};

// Collects every message written by the clients of one server pipe.
class PipeCollector {
  public:
    // Listens on pipeName (maxInstances as XRBPipe::Listen).
    explicit PipeCollector(const std::string& pipeName, int maxInstances = XRBPipe::kUnlimitedInstances)
        : server_(pipeName, ".") {
        server_.Listen(nullptr, &Serve, maxInstances, this, 4096);
    }
    // No connection thread outlives the collector: every connection accepted counts until its thread has
    // ended, and the reads of those still open are ended, also of a thread that starts only meanwhile.
    ~PipeCollector() {
        server_.Close();
        const bool ended = WaitFor([this] {
            std::lock_guard<std::mutex> lock(mu_);
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
            return server_.GetOpenConnections() == 0 && active_ == 0;
        });
        if (!ended) {
            std::fprintf(stderr, "PipeCollector: a connection thread did not end\n");
            std::abort();  // rather than let it go on with a collector that is gone
        }
    }
    std::vector<std::vector<uint8_t>> Messages() {
        std::lock_guard<std::mutex> lock(mu_);
        return messages_;
    }
    bool WaitForMessages(size_t count) {
        return WaitFor([&] {
            std::lock_guard<std::mutex> lock(mu_);
            return messages_.size() >= count;
        });
    }
    int Connections() {
        std::lock_guard<std::mutex> lock(mu_);
        return connections_;
    }
    XRBPipe& Server() { return server_; }

  private:
    static void Serve(XRBPipeConnection* connection) {
        auto* self = static_cast<PipeCollector*>(connection->GetUserValue());
        {
            std::lock_guard<std::mutex> lock(self->mu_);
            ++self->connections_;
            ++self->active_;
            self->fds_.push_back(connection->Descriptor());
        }
        std::vector<uint8_t> buffer(8192);
        size_t got = 0;
        while (connection->Read(buffer.data(), buffer.size(), &got) != 0) {
            std::lock_guard<std::mutex> lock(self->mu_);
            self->messages_.emplace_back(buffer.begin(), buffer.begin() + static_cast<long>(got));
        }
        std::lock_guard<std::mutex> lock(self->mu_);
        std::erase(self->fds_, connection->Descriptor());
        delete connection;
        --self->active_;
    }

    std::mutex mu_;
    std::vector<std::vector<uint8_t>> messages_;
    std::vector<int> fds_;
    int connections_ = 0;
    int active_ = 0;
    XRBPipe server_;
};

}  // namespace transport_test
