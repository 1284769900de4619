// QVOCapture: records what the controller receives (and, with output capture, sends) in a capture
// directory "<runtime>/QVOcap/[TestBlock_<id>_]YYYYMMDD_hhmmss" with up to three capture streams: input
// messages ("QVOdata"), the configuration messages among them ("QVOconfig") and output ("QVOoutput"). The
// main thread only copies each message into the write queue; the object's write thread writes the records.
// With input capture the registry branch of the process is saved into the directory as "kqreg.reg".
//
// Record (the data of one capture-file message):
//   @0 record number (input or output count, taken under the queue lock)  @4 reserved (0)
//   @8 the controller's current time (8)  @16 the 16-byte XRB header or output frame header  @32 body (L)
// A message that carries passwords is written with them sealed (capture_secrets.h).
//
// Owned by the capture service (capture_service.h), which asks it to finish and then joins its thread and
// deletes it; the write thread never deletes the object. Without a running write thread nothing is queued.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "operations/capture/record_queue.h"
#include "transport/xrb/xrb_message.h"

namespace capture {

class Capture;

inline constexpr size_t kCaptureRecordHeader = 16;
inline constexpr uint32_t kStreamFileCountLimit = 300;

struct CaptureSettings {
    bool input = false;
    bool output = false;
    uint32_t fileLimit = 500000000;
    uint64_t totalLimit = 2000000000;
    bool compression = false;
    std::string zipFormat;
    std::string zipExtension;
    bool zept = false;
    int32_t zeptBlockID = 0;
    std::string root;          // the directory that holds "QVOcap"
    std::string registryBase;  // the process's registry base, whose branch is saved with the capture
};

// Encodes one capture record: at `out` (room for 32 + bodyLength bytes), or as its bytes.
void EncodeCaptureRecordAt(uint8_t* out, uint32_t number, uint64_t time, const uint8_t* header16,
                           const uint8_t* body, size_t bodyLength);
std::vector<uint8_t> EncodeCaptureRecord(uint32_t number, uint64_t time, const uint8_t* header16,
                                         const uint8_t* body, size_t bodyLength);

class QVOCapture {
  public:
    // Builds the capture directory and the streams and starts the write thread. `testCase` numbers the
    // ZEPT streams (-1 outside the ZEPT mode).
    QVOCapture(const CaptureSettings& settings, uint64_t localTime, int32_t testCase = -1);
    ~QVOCapture();
    QVOCapture(const QVOCapture&) = delete;
    QVOCapture& operator=(const QVOCapture&) = delete;

    // Queues one input message; `configuration`: also written to the configuration stream. Called by one
    // thread at a time (the main thread, which hands in what the process receives). Inline: it runs on the
    // main thread for every message received.
    inline void CaptureMessage(const XrbHeader& header, const uint8_t* body, bool configuration,
                               uint64_t time);
    // Queues one output message: the 16-byte frame header and the body behind it. Any thread may call it.
    void CaptureOutput(const uint8_t* frame, size_t bodyLength, uint64_t time);
    // Asks the write thread to finish what is queued, close the streams and end.
    void SetExitWhenEmpty(int value);
    // Waits for the write thread to end (after SetExitWhenEmpty) and closes the streams.
    void Join();
    bool IsQueueEmpty();
    // Waits until the write thread has written everything queued, up to timeoutMs → true when it has.
    bool WaitEmpty(uint32_t timeoutMs);
    bool Running() const { return m_Running; }
    // The capture writes an output stream.
    bool CapturesOutput() const { return m_Output != nullptr; }
    const std::string& GetCaptureDirectory() const { return m_Directory; }
    // Closes the three streams (each ends its file with SESSION_END_STAMP and FILE_END_STAMP).
    void Cleanup();
    // Saves the process's registry branch into "<capture directory>/kqreg.reg" (readable by the owner only)
    // → false when it could not be saved (traced).
    bool SaveRegistry();
    // ZEPT: replaces the streams by those of test case n, after the queue has been written (waited for up to
    // `drainWaitMs`). The streams are replaced between two passes of the write thread, never during one.
    void StartTestCase(int32_t testCase, uint32_t drainWaitMs = 60000);

  private:
    // The input records are queued by the thread that hands in received messages (one at a time, the main
    // thread) without a lock; the output records, which any thread may flush, by one producer at a time
    // under the output lock. Input and output go to different streams, so the two queues need no common
    // order. While records arrive the write thread writes what is queued once per write period; it sleeps
    // once a period passes with nothing queued, and a producer wakes it from that sleep. A wake-up costs the
    // producer a system call and an interrupt to the writer's processor (tens of microseconds of its own
    // time in a virtual machine), so a producer wakes the writer early from a write period only when a
    // burst has filled kWakeChunks chunks (16 MB) since it last did: that bounds the queue, and a message
    // costs no system call while the writer keeps up.
    static constexpr uint32_t kEntryInput = 1;
    static constexpr uint32_t kEntryConfiguration = 2;
    static constexpr uint32_t kWritePeriodMs = 10;
    static constexpr uint32_t kWakeChunks = 256;
    // Large chunks: the producer takes a chunk's lines back in one sweep as it opens it (record_queue.h),
    // and the larger the sweep the less it costs per record. A chunk comes back to the producer once 128 KB
    // were handed back after it: its lines are still near. The pool keeps 32 chunks more, so that a writer
    // that hands back a period's chunks in one batch seldom frees or allocates: about 2.2 MB per queue. The
    // chunks beyond it that a long burst took are freed as they are written.
    static constexpr size_t kChunkBytes = 64 * 1024;
    static constexpr size_t kReuseChunks = 2;
    static constexpr size_t kPoolChunks = kReuseChunks + 32;
    // A wake-up that crossed the sleeping writer's last look at the queues costs a delay, never a record.
    static constexpr uint32_t kIdleBackstopMs = 100;
    // Busy: writing. Waiting: a write period, woken early by a producer's burst. Idle: asleep until
    // a producer queues a record.
    enum WriterState : int { kWriterBusy = 0, kWriterWaiting = 1, kWriterIdle = 2 };
    void BuildDirectory(uint64_t localTime);
    void CreateStreams(int32_t testCase);
    void WriteCapThread();
    // Under the queue lock: waits until there is something to write, a flush or the exit request.
    void WaitForWork(std::unique_lock<std::mutex>& lock);
    // Writes everything queued → how many records.
    size_t DrainQueues(std::vector<uint8_t>* scratch);
    void WriteRecord(uint32_t flags, const uint8_t* data, size_t length, std::vector<uint8_t>* scratch);
    bool QueueEmpty() const;
    // A producer, after queueing into `queue` (`*chunksAtWake`: the queue's ChunksOpened when the producer
    // last woke the writer): whether to wake the write thread (WakeIdleWriter) from its sleep, or early from
    // a write period once enough chunks wait.
    bool ShouldWakeWriter(const RecordQueue& queue, uint32_t* chunksAtWake) {
        const int state = m_WriterState.load(std::memory_order_relaxed);
        if (state == kWriterIdle ||
            (state == kWriterWaiting && queue.ChunksOpened() - *chunksAtWake >= kWakeChunks)) [[unlikely]] {
            *chunksAtWake = queue.ChunksOpened();
            return true;
        }
        return false;
    }
    void WakeIdleWriter();

    CaptureSettings m_Settings;
    std::string m_Directory;
    std::unique_ptr<Capture> m_Data, m_Config, m_Output;
    std::mutex m_QueueLock;  // "QVOCapture": the writer's sleep, the flush and exit requests, the streams
    std::condition_variable m_QueueEvent;
    std::condition_variable m_Drained;
    RecordQueue m_InputQueue{kChunkBytes, kReuseChunks, kPoolChunks};
    std::mutex m_OutputLock;  // one output producer at a time
    RecordQueue m_OutputQueue{kChunkBytes, kReuseChunks, kPoolChunks};
    // Records queued (the next record numbers, stored by the producers) and written (by the write thread),
    // each side's on a cache line of its own.
    alignas(64) std::atomic<uint32_t> m_InputCount{0};
    // The input queue's ChunksOpened when its producer last woke the writer.
    uint32_t m_InputChunksAtWake = 0;
    alignas(64) std::atomic<uint32_t> m_OutputCount{0};
    uint32_t m_OutputChunksAtWake = 0;  // the output producers', under the output lock
    alignas(64) std::atomic<uint32_t> m_InputWritten{0};
    std::atomic<uint32_t> m_OutputWritten{0};
    alignas(64) std::atomic<int> m_WriterState{kWriterBusy};
    std::atomic<bool> m_Accepting{false};  // a writer runs and no exit was asked
    bool m_Woken = false;
    bool m_Writing = false;
    bool m_FlushRequested = false;  // WaitEmpty: write what is queued now
    // StartTestCase replaces the streams: the writer ends its pass and waits (set under the queue lock).
    std::atomic<bool> m_StreamsChanging{false};
    int m_ExitWhenEmpty = 0;
    bool m_Running = false;
    std::thread m_Thread;
};

// The XRB header's bytes 0-7 and 8-15 as little-endian words, at the offsets EncodeXrbHeader writes them.
inline uint64_t XrbHeaderLowWord(const XrbHeader& header) {
    return static_cast<uint64_t>(header.version) | (static_cast<uint64_t>(header.headerLength) << 8) |
           (static_cast<uint64_t>(header.bodyLength) << 16) | (static_cast<uint64_t>(header.source) << 32) |
           (static_cast<uint64_t>(header.destination) << 40) | (static_cast<uint64_t>(header.flags) << 48) |
           (static_cast<uint64_t>(header.priority) << 56);
}
inline uint64_t XrbHeaderHighWord(const XrbHeader& header) {
    return static_cast<uint64_t>(static_cast<uint32_t>(header.vtime)) |
           (static_cast<uint64_t>(header.sequence) << 32) |
           (static_cast<uint64_t>(header.messageClass) << 48) |
           (static_cast<uint64_t>(header.messageType) << 56);
}

inline void QVOCapture::CaptureMessage(const XrbHeader& header, const uint8_t* body, bool configuration,
                                       uint64_t time) {
    // Without a writer a queue would only grow.
    if (!m_Settings.input || !m_Accepting.load(std::memory_order_relaxed)) return;
    const size_t bodyLength = header.bodyLength;
    const size_t length = kCaptureRecordHeader + kXrbHeaderSize + bodyLength;
    uint8_t* out = m_InputQueue.Reserve(kEntryInput | (configuration ? kEntryConfiguration : 0), length);
    // The record head (number, a zero word, the time, the XRB header) goes out as four 8-byte words built in
    // registers: the same bytes as EncodeXrbHeader lays, without a byte store per field. Only this thread
    // stores the count, so it is read again after the copy rather than kept across it.
    StoreWord(out, m_InputCount.load(std::memory_order_relaxed));
    StoreWord(out + 8, time);
    StoreWord(out + kCaptureRecordHeader, XrbHeaderLowWord(header));
    StoreWord(out + kCaptureRecordHeader + 8, XrbHeaderHighWord(header));
    if (bodyLength > 0) std::memcpy(out + kCaptureRecordHeader + kXrbHeaderSize, body, bodyLength);
    m_InputQueue.Commit(out + length);
    m_InputCount.store(m_InputCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (ShouldWakeWriter(m_InputQueue, &m_InputChunksAtWake)) WakeIdleWriter();
}

}  // namespace capture
