// Scheduled monitor requests: a command line that runs later, once or every so many seconds, as a request
// of the connection that scheduled it (its output goes to that client) or, detached from a connection that
// ended, with its output in the trace. The schedule lives outside the model: due times are kept on a steady
// clock and the schedule's own thread runs the requests, one at a time under the connection's command
// lock, so a scheduled run never overlaps a command the client sent. Start and end times are wall-clock
// seconds since 1970, as the operator gives them. Both clocks can be replaced (tests drive them by hand
// and call QueueDue and RunQueued instead of starting the thread).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class MonitorServer;
class RemoteLNQSession;

class MonitorScheduler {
  public:
    using Clock = std::function<int64_t()>;
    // Ten years of 365 days: the end of a repeated request given no end.
    static constexpr int64_t kRepeatSpanSeconds = 315360000;

    explicit MonitorScheduler(MonitorServer& server);
    ~MonitorScheduler();
    MonitorScheduler(const MonitorScheduler&) = delete;
    MonitorScheduler& operator=(const MonitorScheduler&) = delete;

    // steadyMs: milliseconds of a clock that never goes back; wallSeconds: seconds since 1970.
    void SetClocks(Clock steadyMs, Clock wallSeconds);
    int64_t WallNow() const;

    struct Request {
        int32_t id = 0;
        std::shared_ptr<RemoteLNQSession> session;  // none once detached from an ended connection
        std::string line;
        int32_t interval = 0;  // seconds; 0 runs once
        bool detached = false;
        bool trace = true;
        int64_t start = 0;  // seconds since 1970
        int64_t end = 0;
        int64_t dueMs = 0;  // steady clock
        bool scheduled = false;
        bool queued = false;  // queued or running
        bool deleteAfterRun = false;
    };

    // Files a request whose first run comes after delaySeconds → its id (the first is 1).
    int32_t Add(const std::shared_ptr<RemoteLNQSession>& session, const std::string& line, int32_t interval,
                bool detached, bool trace, int64_t start, int64_t end, int64_t delaySeconds);
    // Cancels the request of that id (-1: all) → whether a matching one was still queued or running (it is
    // then deleted after its run); with an id the first match decides.
    bool Cancel(int32_t id);
    // A connection ended: its detached requests lose it and stay, the others go (after a run under way).
    void RemoveConnectionRequests(RemoteLNQSession* session);
    // The list of requests as text for the connection.
    void List(RemoteLNQSession* session);

    // Queues every scheduled request whose time has come.
    void QueueDue();
    // Runs the queued requests one after the other on the calling thread.
    void RunQueued();

    // The schedule thread: queues and runs requests as they come due.
    void Start();
    void Stop();

    size_t Count() const;
    // Deletes every request and starts the ids again from 1 (tests).
    void Clear();
    // A copy of the request of that id (false when there is none).
    bool Find(int32_t id, Request* out) const;

  private:
    void Run();
    bool Reschedule(Request& request);

    MonitorServer& m_Server;
    Clock m_Steady;
    Clock m_Wall;
    mutable std::mutex m_Lock;  // "ScheduledRequest": the list, the queue and the flags
    std::condition_variable m_Changed;
    std::list<std::shared_ptr<Request>> m_Requests;  // creation order
    std::deque<std::shared_ptr<Request>> m_Queue;
    int32_t m_NextId = 0;
    bool m_Stopping = false;
    std::thread m_Thread;
};

// A command line as it may be shown or traced: the secret arguments of the commands that take one (an
// agent's password, the reset password) replaced by "****".
std::string MaskSecretArguments(const std::string& line);
