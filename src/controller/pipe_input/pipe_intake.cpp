/*
 * Moves messages from the reader thread to the main thread. ReadLoop passes what it reads to
 * Queue, which stores a copy of a message that passes the check; RunOnce later takes the copies
 * out one by one. Refusals go straight to the sink on the thread that found them.
 */
#include "controller/pipe_input/pipe_intake.h"

#include <sys/socket.h>

#include <cerrno>

#include "transport/xrb/xrb_pipe.h"

namespace pipe_input {

PipeIntake::PipeIntake(PipeIntakeSink* sink) : m_Sink(sink) {}

PipeIntake::~PipeIntake() {
    StopReader();
}

bool PipeIntake::StartReader(XRBPipeConnection* connection) {
    // A reader that ended by itself is still joinable, so StopReader has to run before another
    // start.
    if (m_Reader.joinable()) return false;
    m_Connection = connection;
    try {
        m_Reader = std::thread([this, connection] { ReadLoop(connection); });
    } catch (...) {
        m_Connection = nullptr;
        return false;
    }
    return true;
}

void PipeIntake::StopReader() {
    if (!m_Reader.joinable()) return;
    // Wakes a read that is blocked; without it the join could wait forever.
    if (m_Connection != nullptr && m_Connection->IsOpen()) ::shutdown(m_Connection->Descriptor(), SHUT_RDWR);
    m_Reader.join();
    m_Connection = nullptr;
}

void PipeIntake::ReadLoop(XRBPipeConnection* connection) {
    uint8_t buffer[kPipeBufferSize];
    for (;;) {
        size_t read = 0;
        // Cleared so that an EMSGSIZE left from an earlier read cannot make a closed pipe look
        // like a refused message.
        errno = 0;
        if (!connection->Read(buffer, sizeof buffer, &read)) {
            // A message longer than the buffer was consumed by the failed read: refused, not an end.
            if (errno == EMSGSIZE) {
                Refused(3, "QVOInput::ProcessInputPipe.3 - decoding error.");
                continue;
            }
            m_Sink->InputClosed();
            return;
        }
        Queue(buffer, read);
    }
}

bool PipeIntake::Queue(const uint8_t* data, size_t read) {
    XrbHeader header;
    if (!CheckPipeMessage(data, read, &header, this)) return false;
    m_QueueLock.Lock();
    m_Queue.emplace_back(data, data + read);
    m_QueueLock.Unlock();
    m_InputEvent.Set();
    return true;
}

size_t PipeIntake::RunOnce(uint32_t waitMs) {
    m_InputEvent.Wait(waitMs);
    size_t delivered = 0;
    for (;;) {
        std::vector<uint8_t> message;
        m_QueueLock.Lock();
        if (!m_Queue.empty()) {
            message = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        m_QueueLock.Unlock();
        // Empty means the queue had nothing left: a queued message holds at least its 16-byte
        // header. Delivery happens outside the lock, so the reader can keep queueing meanwhile.
        if (message.empty()) return delivered;
        const XrbHeader header = DecodeXrbHeader(message.data());
        m_Sink->Deliver(header, message.data() + kXrbHeaderSize);
        ++delivered;
    }
}

size_t PipeIntake::QueuedCount() {
    m_QueueLock.Lock();
    const size_t count = m_Queue.size();
    m_QueueLock.Unlock();
    return count;
}

void PipeIntake::Refused(int check, const char* text) {
    m_Sink->Refused(check, text);
}

}  // namespace pipe_input
