// PipeIntake: the input of pipe mode. A reader thread reads one message at a time from the input pipe
// (at most 4028 bytes), checks it (pipe_message.h), copies it and queues it under the lock "Input Queue",
// then sets the auto-reset input event. The main thread waits on that event (at most a second, so a lost
// event costs no more than that) and hands every queued message, oldest first, to its sink. Only the
// queue and the event are shared between the two threads.
//
// One per process in pipe mode, owned by the intake; the sink outlives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include "controller/pipe_input/pipe_message.h"
#include "foundation/sync/lock_object.h"
#include "platform/event.h"

class XRBPipeConnection;

namespace pipe_input {

class PipeIntakeSink {
  public:
    virtual ~PipeIntakeSink() = default;
    // Main thread: one queued message (body of header.bodyLength bytes).
    virtual void Deliver(const XrbHeader& header, const uint8_t* body) = 0;
    // Reader thread: the pipe can no longer be read (its writer closed it, or a read failed).
    virtual void InputClosed() = 0;
    // Reader thread: a message was refused (its numbered text).
    virtual void Refused(int check, const char* text) = 0;
};

class PipeIntake : private PipeMessageReporter {
  public:
    static constexpr uint32_t kWaitMs = 1000;

    explicit PipeIntake(PipeIntakeSink* sink);
    ~PipeIntake() override;
    PipeIntake(const PipeIntake&) = delete;
    PipeIntake& operator=(const PipeIntake&) = delete;

    // Starts the reader thread on a connected pipe (not owned; it stays open while the thread reads).
    // False when the thread cannot start.
    bool StartReader(XRBPipeConnection* connection);
    // Stops the reader (shuts the connection down) and waits for its end; the queue is kept.
    void StopReader();
    // Reader thread body, also used directly by tests: reads until the pipe closes, then InputClosed.
    void ReadLoop(XRBPipeConnection* connection);

    // Checks and queues one message as the reader does → true when it was queued.
    bool Queue(const uint8_t* data, size_t read);
    // Sets the input event (the loop looks at the queue at once).
    void Notify() { m_InputEvent.Set(); }
    // Main thread: waits for the input event up to waitMs, then delivers every queued message → how many.
    size_t RunOnce(uint32_t waitMs = kWaitMs);
    size_t QueuedCount();

  private:
    void Refused(int check, const char* text) override;

    PipeIntakeSink* m_Sink;
    LockObject m_QueueLock{"Input Queue"};
    platform::Event m_InputEvent{false, true};
    std::deque<std::vector<uint8_t>> m_Queue;
    std::thread m_Reader;
    XRBPipeConnection* m_Connection = nullptr;
};

}  // namespace pipe_input
