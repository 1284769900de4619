// A monitor connection for tests: its chunks are recorded instead of written to a pipe, and the process's
// monitor server knows it as active. Header only; used by the operations band's tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "operations/monitor/monitor_server.h"

namespace monitor_test {

class RecordingConnection {
  public:
    explicit RecordingConnection(const std::string& user = "tester") {
        auto chunks = m_Chunks;
        auto lock = m_Lock;
        session = std::make_shared<RemoteLNQSession>(
            GetMonitorServer().GetNodeName(), GetMonitorServer().GetProcessName(), user,
            [chunks, lock](const uint8_t* bytes, size_t length) {
                std::lock_guard<std::mutex> hold(*lock);
                // Every chunk ends with its NUL.
                if (length == 0 || bytes[length - 1] != 0) chunks->push_back("<chunk without its NUL>");
                chunks->emplace_back(reinterpret_cast<const char*>(bytes), length - 1);
                return true;
            });
        GetMonitorServer().AddSession(session);
    }
    ~RecordingConnection() { GetMonitorServer().RemoveSession(session.get()); }

    // Runs one request line and returns the chunks it sent.
    std::vector<std::string> Run(const std::string& line) {
        Take();
        GetMonitorServer().ExecuteForConnection(session.get(), line);
        return Take();
    }
    // The chunks sent since the last call.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> hold(*m_Lock);
        std::vector<std::string> taken;
        taken.swap(*m_Chunks);
        return taken;
    }

    std::shared_ptr<RemoteLNQSession> session;

  private:
    std::shared_ptr<std::vector<std::string>> m_Chunks = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> m_Lock = std::make_shared<std::mutex>();
};

}  // namespace monitor_test
