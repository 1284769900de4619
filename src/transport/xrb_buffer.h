// Message buffers of the XRB client and the queue its output thread drains. A buffer is one heap block: a
// header (queue links, capacity, message length and offset) and the data area. A message buffer's data
// area holds the 4-byte packet header, the 16-byte XRB header and the body, so its producer knows it by the
// body address, kXrbMessageHeaderRoom bytes into the data area.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

struct XrbPoolBuffer {
    uint32_t capacity = 0;       // bytes of the data area (1 for a request of 0)
    uint32_t messageLength = 0;  // bytes in use from the message start
    uint32_t offset = 0;         // message start within the data area
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint8_t* Message() { return Data() + offset; }
    // The buffer whose data area starts at `data`.
    static XrbPoolBuffer* FromData(uint8_t* data) { return reinterpret_cast<XrbPoolBuffer*>(data) - 1; }
};

// A buffer of at least max(size, 1) bytes; null when the allocation fails and mustSucceed is 0 (with it
// set, a failure ends the process through the failure path).
XrbPoolBuffer* XrbBufferAllocate(uint32_t size, int mustSucceed);
void XrbBufferFree(XrbPoolBuffer* buffer);
// Buffers allocated and not freed (for tests).
int64_t XrbBuffersOutstanding();

// A locked, unbounded FIFO of buffers that one consumer thread waits on. Interrupt wakes the consumer
// (its wait answers null) until ClearInterrupt.
class XrbMessageQueue {
  public:
    void PutTail(XrbPoolBuffer* buffer);
    XrbPoolBuffer* GetHead();  // null when empty
    // Waits without limit for a buffer → it, or null once interrupted.
    XrbPoolBuffer* WaitHead();
    void Interrupt();
    void ClearInterrupt();
    size_t Count();

  private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<XrbPoolBuffer*> items_;
    bool interrupted_ = false;
};
