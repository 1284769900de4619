// The GJV half of one FWZ connection (its two sockets, its reader gate and the worker queues of its
// overlapped calls), shared by the GJV connection code and the overlapped calls. Kept by connection
// identifier; the sockets go when the last holder lets go of the link.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "transport/gjv/gjv_socket.h"

// An ordered queue of jobs run by one worker thread of its own, started on the first job. Close lets the
// worker finish the jobs already queued and end; a job posted after Close is refused.
class GjvJobQueue {
  public:
    GjvJobQueue();
    ~GjvJobQueue();
    GjvJobQueue(const GjvJobQueue&) = delete;
    GjvJobQueue& operator=(const GjvJobQueue&) = delete;
    // → 0 when queued; 0xE103001F when closed, 0xE1030005 when the worker could not start (the job is
    // not run then).
    uint32_t Post(std::function<void()> job);
    void Close();

  private:
    struct State {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
        bool started = false;
        bool closed = false;
    };
    static void Worker(void* block);
    std::shared_ptr<State> state_;
};

// One reader at a time per connection in this process (a second one, blocking or overlapped, waits until
// the first is done or the connection closes); writers are not limited. The gate costs no system call
// when nobody waits.
struct GjvLink {
    GJVSocket* local = nullptr;   // read from
    GJVSocket* remote = nullptr;  // written to
    std::mutex readerLock;
    std::condition_variable readerFree;
    bool readerBusy = false;
    bool closed = false;
    GjvJobQueue receiveJobs;  // overlapped receives, one at a time
    GjvJobQueue sendJobs;     // overlapped sends, in the order they were posted

    ~GjvLink();
    // Wakes every reader and writer of this process and tells the peer (the owner's Closed).
    void Close();
    // Closes and removes the names of the sockets this process created; what is left for the destructor
    // is the unmapping.
    void Retire();
    // → 0 with the reader's turn, or 0xE103001F when the connection closed first.
    uint32_t EnterReader();
    void LeaveReader();
    // With the reader's turn: the next packet, as GJVSocket::Read gives it without a time limit. Every
    // packet queued in the local socket is taken at once into the read-ahead buffer (one hold of the mutex,
    // one wake-up of the writer) and handed out from there, in order; a close of the socket is seen
    // before each packet as it is on a read from the segment.
    uint32_t Read(uint8_t* buffer, uint32_t size, uint32_t* length);
    // With the reader's turn: whether a packet is in the read-ahead buffer (Read takes it without waiting).
    bool HasReadAhead() const { return aheadStart_ != aheadEnd_; }

  private:
    std::unique_ptr<uint8_t[]> ahead_;  // read-ahead packets, only touched with the reader's turn
    uint32_t aheadStart_ = 0;
    uint32_t aheadEnd_ = 0;
};

std::shared_ptr<GjvLink> GjvFindLink(uint32_t id);
