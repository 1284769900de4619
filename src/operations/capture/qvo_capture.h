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

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    // Queues one input message; `configuration`: also written to the configuration stream.
    void CaptureMessage(const XrbHeader& header, const uint8_t* body, bool configuration, uint64_t time);
    // Queues one output message: the 16-byte frame header and the body behind it.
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
    // ZEPT: replaces the streams by those of test case n, after the queue has been written.
    void StartTestCase(int32_t testCase);

  private:
    // Queued records lie back to back in chunks of bytes, each behind an 8-byte entry head:
    //   @0 u32 flags (kEntryInput, kEntryConfiguration)  @4 u32 record length  @8 the record
    // The main thread appends to the open chunk; the write thread takes the filled chunks and the open one
    // as a whole and hands them back emptied, so a message costs neither an allocation nor a queue node.
    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        size_t capacity = 0;
    };
    static constexpr uint32_t kEntryInput = 1;
    static constexpr uint32_t kEntryConfiguration = 2;
    static constexpr size_t kEntryHead = 8;
    static constexpr size_t kChunkBytes = 256 * 1024;
    static constexpr size_t kFreeChunkLimit = 64;
    void BuildDirectory(uint64_t localTime);
    void CreateStreams(int32_t testCase);
    void WriteCapThread();
    void WriteChunk(const Chunk& chunk, std::vector<uint8_t>* scratch);
    // Under the queue lock: room for one entry of `length` record bytes → where the record goes.
    uint8_t* Append(uint32_t flags, size_t length);
    bool QueueEmpty() const { return m_Filled.empty() && m_Open.size == 0; }
    // The write thread is woken when a message finds the queue empty, and then writes when this many bytes
    // are queued or kWriteDelayMs after its wake-up, whichever comes first: a message costs the main thread
    // a wake-up of the writer once per batch, not once each.
    static constexpr size_t kWriteBatchBytes = 128 * 1024;
    static constexpr uint32_t kWriteDelayMs = 20;
    // Under the queue lock, after a message was queued: wakes the write thread when it must see it.
    void WakeWriter(bool wasEmpty);

    CaptureSettings m_Settings;
    std::string m_Directory;
    std::unique_ptr<Capture> m_Data, m_Config, m_Output;
    std::mutex m_QueueLock;  // "QVOCapture": the queue, the counts and the exit request
    std::condition_variable m_QueueEvent;
    std::condition_variable m_Drained;
    Chunk m_Open;                 // the chunk the main thread appends to
    std::vector<Chunk> m_Filled;  // full chunks, in order, before m_Open
    std::vector<Chunk> m_FreeChunks;
    size_t m_QueuedBytes = 0;
    bool m_Writing = false;
    bool m_WriterWaiting = false;   // the write thread waits for the queue event
    bool m_FlushRequested = false;  // WaitEmpty: write what is queued now
    int m_ExitWhenEmpty = 0;
    uint32_t m_InputCount = 0;
    uint32_t m_OutputCount = 0;
    bool m_Running = false;
    std::thread m_Thread;
};

}  // namespace capture
