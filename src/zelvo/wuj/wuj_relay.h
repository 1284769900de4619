// The WUJ relay beside the QEX port: clients of other clusters connect, name their cluster with WUJConnect,
// and send WUJRequests that the relay passes, as received, to the client of the request's respClusterName;
// the answering WUJResponse goes back to the requester. The relay answers by itself with clusterState "DOWN"
// when the target is not connected and "TIMEOUT" when it does not answer within the response time-out,
// answers heartbeats, and closes clients that leave its own heartbeat requests unanswered.
//
// Everything runs on the listener thread of the ConnectionHandler base: a poll loop over the listening
// socket and every client (no cap on the number watched; at most `maxClients` are accepted) with a
// TimerQueue serviced between polls. Sender checks: a request is passed on only when its reqClusterName is
// the name of the connection it came on; a response is passed back only from the connection its request
// went to, while the request is pending (a TIMEOUT answer ends it); a cluster name already held by another
// connection is refused (that connection is closed).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "zelvo/qex/server/connection_handler.h"
#include "zelvo/wuj/timer_queue.h"
#include "zelvo/wuj/wuj_messages.h"

class WUJConnection : public Connection {
  public:
    // A relayed request waiting for its answer, and the connection it was passed to.
    struct Pending {
        std::shared_ptr<WUJRequestMessage> request;
        std::weak_ptr<WUJConnection> target;
    };

    using Connection::Connection;
    const char* GetName() const override { return "WUJ"; }

    const std::string& GetClusterName() const { return clusterName_; }
    void SetClusterName(const std::string& name) { clusterName_ = name; }
    bool IsRegistered() const { return registered_; }
    void SetRegistered() { registered_ = true; }

    void AddPendingRequest(std::shared_ptr<WUJRequestMessage> request, std::weak_ptr<WUJConnection> target);
    // Removes every pending request with the response's reqClusterName and requestId that was passed to
    // `from` → whether one was found.
    bool RemovePendingRequests(const WUJResponseMessage& response, const WUJConnection* from);
    // Removes exactly this request (after its TIMEOUT answer).
    void RemovePendingRequest(const WUJRequestMessage* request);
    size_t PendingCount() const { return pending_.size(); }

    int32_t GetOutstandingHeartbeats() const { return outstandingHeartbeats_; }
    void IncrementOutstandingHeartbeats() { ++outstandingHeartbeats_; }
    void ResetOutstandingHeartbeats() { outstandingHeartbeats_ = 0; }

    // Reads what the socket holds now without waiting (the socket was reported readable) and moves each
    // complete line to *lines (without "\n") → false when the peer closed, the read failed, or an incomplete
    // line grew past kMaxLineBytes. Complete lines read before such a failure are still given.
    bool ReadAvailable(std::vector<std::string>* lines);

  private:
    std::string clusterName_;
    bool registered_ = false;
    std::list<Pending> pending_;
    int32_t outstandingHeartbeats_ = 0;
    std::string input_;  // the start of a line whose end has not arrived
};

class WUJConnectionHandler : public ConnectionHandler {
  public:
    // Clients accepted at most at once; more are accepted and closed at once (traced).
    static constexpr uint32_t kDefaultMaxClients = 1024;
    // Requests of one client passed on and not yet answered, at most: beyond it a request is refused
    // (traced), so that a client whose target never answers cannot grow the relay's memory without end.
    static constexpr uint32_t kDefaultMaxPending = 10000;

    WUJConnectionHandler(std::string address, uint16_t port, uint32_t responseTimeoutMs,
                         uint32_t heartbeatIntervalMs, uint16_t maxHeartbeatCount,
                         uint32_t maxClients = kDefaultMaxClients,
                         TimerQueue::Clock clock = &TimerQueue::NowMs,
                         uint32_t maxPending = kDefaultMaxPending);
    ~WUJConnectionHandler() override;

    void Reset(const std::string& /*reason*/) override {}

    bool WriteToClient(WUJConnection& connection, const std::string& line);
    // The connection that holds the cluster name, or null (relay thread only).
    std::shared_ptr<WUJConnection> FindConnection(const std::string& clusterName) const;
    // Connected clients at the end of the last pass (any thread).
    size_t GetConnectionCount() const { return connectionCount_.load(); }

  protected:
    bool IsWireTraceEnabled() const override;
    int GetListenBacklog() const override { return 0x7FFFFFFF; }
    void ServeConnections() override;

  private:
    void AcceptClient(Listener& listener);
    bool ProcessInput(const std::shared_ptr<WUJConnection>& connection);
    bool HandleLine(const std::shared_ptr<WUJConnection>& connection, const std::string& line);
    bool Register(WUJConnection& connection, const WUJConnectMessage& connect);
    void RelayRequest(const std::shared_ptr<WUJConnection>& from, std::shared_ptr<WUJRequestMessage> request,
                      const std::string& line);
    void RelayResponse(WUJConnection& from, const WUJResponseMessage& response, const std::string& line);
    void RequestTimedOut(const std::weak_ptr<WUJConnection>& requester,
                         const std::weak_ptr<WUJRequestMessage>& request);
    void ScheduleHeartbeat(const std::shared_ptr<WUJConnection>& connection);
    void CheckHeartbeat(const std::weak_ptr<WUJConnection>& connection);

    const uint32_t responseTimeoutMs_;
    const uint32_t heartbeatIntervalMs_;
    const uint16_t maxHeartbeatCount_;
    const uint32_t maxClients_;
    const uint32_t maxPending_;
    TimerQueue::Clock clock_;
    TimerQueue timers_;
    std::vector<std::shared_ptr<WUJConnection>> connections_;  // acceptance order; relay thread only
    std::atomic<size_t> connectionCount_{0};
    // The process ran out of descriptors on an accept: the request stays in the backlog, so the listener
    // is left unwatched until acceptResume_ (the connections are served meanwhile). Traced once for the
    // episode, which ends with the first accept that does not fail so. Relay thread only.
    bool acceptShortage_ = false;
    std::chrono::steady_clock::time_point acceptResume_{};
};

// The provider the QEX service manager builds its relay with; the program installs it at start-up.
void InstallWujRelay();
