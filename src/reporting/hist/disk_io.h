// DiskIO: the process's writer of statistics files. Producers on the main thread queue copies of records
// (WriteData) and never touch a file; one writer thread of its own writes them, gathering the records of
// one file and one capture time into one buffered write (one open, one write and one close per batch),
// each no larger than its write buffer (the buffer size in force when the writer started; an entry goes in
// while it is smaller than the space left; an entry larger than the whole buffer ends the batch before it
// and is written directly, alone). A
// packet in rewrite mode first starts its file afresh. Lock/Unlock keep a producer's batch together
// against the writer (the writer takes no packet while a producer holds the lock). Stop returns once
// everything queued is written. A backlog watch tells its owner, on the writer thread, when the queue runs
// above a threshold.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class DiskIO {
  public:
    DiskIO() = default;
    ~DiskIO() { Stop(); }
    DiskIO(const DiskIO&) = delete;
    DiskIO& operator=(const DiskIO&) = delete;

    // The writer of the process.
    static DiskIO& Process();

    // Queues a copy of one record of table `table` of owner `ownerID` (of the table's record length; any
    // length in the tables of variable-length records, which store it before the record); the key is the
    // caller's key, or the capture time when 0. writeMode 1 starts the capture time's file afresh, 2 appends.
    // Starts the writer when none runs and Stop was not called; false when the packet is dropped.
    bool WriteData(int32_t table, int32_t ownerID, const uint8_t* record, size_t length, uint32_t captureTime,
                   uint32_t key = 0, int32_t writeMode = 2);
    // Starts the writer (nothing when it runs); discards what is still queued.
    void Start();
    // Writes everything queued, then ends the writer.
    void Stop();
    // "WriteQueueLock": held around a batch of WriteData calls.
    void Lock() { m_BatchLock.lock(); }
    void Unlock() { m_BatchLock.unlock(); }
    // Packets queued and not yet written (for tests).
    size_t Pending();
    // Waits, at most `limit`, until no packet is queued or being written → whether that came (a reader of
    // the files then finds every record queued before it asked).
    bool WaitWritten(std::chrono::milliseconds limit);
    // Whether the writer runs.
    bool Running();
    // Buffered writes done so far (for tests).
    size_t Writes();
    // Where the writer takes its buffer size when it starts ("DiskIOBufferSize"); called on the thread that
    // starts the writer. A size below 4096 bytes, or no source, gives 262144.
    void SetBufferSizeSource(std::function<int32_t()> source);
    static constexpr size_t kDefaultBufferSize = 262144;
    static constexpr size_t kMinimumBufferSize = 4096;
    // The backlog watch: the writer thread calls `backlog` (on its own thread) whenever it takes a batch
    // while more than `threshold` packets are queued; a threshold of 0 watches nothing.
    void SetBacklogWatch(size_t threshold, std::function<void()> backlog);

  private:
    struct Packet {
        int32_t table = 0;
        int32_t ownerID = 0;
        uint32_t captureTime = 0;
        int32_t writeMode = 2;
        bool trace = false;          // TraceDiskIO when it was queued
        std::vector<uint8_t> entry;  // key and record
    };
    bool StartLocked();
    void Writer(size_t bufferSize);
    static void WriteBatch(const Packet& first, const std::vector<uint8_t>& bytes);

    std::recursive_mutex m_BatchLock;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<Packet> m_Queue;
    std::thread m_Thread;
    bool m_Running = false;
    bool m_Stopping = false;
    bool m_Writing = false;
    bool m_TraceExit = false;  // the writer traces its end (TraceDiskIO of the last producer or Stop)
    size_t m_BacklogThreshold = 0;
    std::function<void()> m_Backlog;
    std::function<int32_t()> m_BufferSizeSource;
    size_t m_Writes = 0;
};
