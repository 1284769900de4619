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
#include <deque>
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

// Encodes one capture record → its bytes (into a buffer that may be reused).
void EncodeCaptureRecordInto(std::vector<uint8_t>* record, uint32_t number, uint64_t time,
                             const uint8_t* header16, const uint8_t* body, size_t bodyLength);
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
    struct Element {
        bool configuration = false;
        bool input = true;
        std::vector<uint8_t> record;
    };
    void BuildDirectory(uint64_t localTime);
    void CreateStreams(int32_t testCase);
    void WriteCapThread();
    // A written record's buffer to fill again, or an empty one (under the queue lock).
    std::vector<uint8_t> TakeBuffer();
    static constexpr size_t kFreeBufferLimit = 4096;

    CaptureSettings m_Settings;
    std::string m_Directory;
    std::unique_ptr<Capture> m_Data, m_Config, m_Output;
    std::mutex m_QueueLock;  // "QVOCapture": the queue, the counts and the exit request
    std::condition_variable m_QueueEvent;
    std::condition_variable m_Drained;
    std::deque<Element> m_Queue;
    std::vector<std::vector<uint8_t>> m_FreeBuffers;
    bool m_Writing = false;
    bool m_WriterWaiting = false;  // the write thread waits for the queue event
    int m_ExitWhenEmpty = 0;
    uint32_t m_InputCount = 0;
    uint32_t m_OutputCount = 0;
    bool m_Running = false;
    std::thread m_Thread;
};

}  // namespace capture
