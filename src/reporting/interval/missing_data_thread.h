// MissingDataThread: the missing-data thread of one peripheral. It only reads the peripheral's history and
// temporary files (HistFile, owner the peripheral id) and posts what it reads, unchanged, to the process's
// synchronised input as class-6 messages: type 5 interval records (a CTRLR_TABLE_UPDATE_HH_IND body with
// the request's destination mask; mask 8 added for daily records of a restore) and, at its end, type 9
// {i32 peripheral id, i32 1 when run on side A, i32 1 for a restore, u32 the run}. It never touches the
// model: what it needs is copied into its job, and the PD service state and interval length it reads are
// atomics of the peripheral's interval part, which stops and joins the thread before it goes.
//
// A history file that cannot be opened is remembered by the run (the peripheral's own thread) per kind and
// day, and not opened again for that day in the run, unless the day is today: today's file may still come;
// a later run opens it again (the disk writer may have written it meanwhile). Reading pauses 10 ms after
// every 100 records while records are pending.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "reporting/interval/peripheral_interval.h"

class HistFile;

class MissingDataThread {
  public:
    struct Job {
        int32_t peripheralID = 0;
        int32_t physicalControllerID = 0;
        PeripheralMissingRequest request;
        bool sideA = true;
        // A restore after a start: the newest temporary files are copied to the restored ones first.
        bool restoreTempFiles = false;
        bool restoreRoutes = false;
        uint16_t revision = 0;
        // The run's number, carried back in the end message.
        uint32_t run = 0;
        // The process's missing-data trace flag when the run started (the thread reads no model flag).
        bool traceMissingData = false;
    };
    // Where the thread's class-6 messages go (the process's synchronised input; tests record them).
    using Poster = std::function<void(int32_t type, const uint8_t* body, size_t length)>;
    // The current UTC time as a packed date-time (the model's clock; tests give their own).
    using Clock = std::function<uint32_t()>;

    MissingDataThread(const std::atomic<bool>& serviceActive, const std::atomic<int32_t>& minutes, Job job);
    ~MissingDataThread() { Stop(); }
    MissingDataThread(const MissingDataThread&) = delete;
    MissingDataThread& operator=(const MissingDataThread&) = delete;

    // Starts the thread (below-normal priority) → false when it could not be started.
    bool Start();
    // Runs the job on the calling thread (tests).
    void Run();
    // Asks the thread to end at its next record, and joins it.
    void Stop();
    bool Finished() const { return m_Finished.load(); }
    const Job& GetJob() const { return m_Job; }

    // The process's poster and clock (tests replace them; null restores the real ones).
    static void SetPoster(Poster poster);
    static void SetClock(Clock clock);
    // Refuses the next thread starts (tests of a thread that cannot start).
    static void RefuseStarts(bool refuse);
    // The time of the agent interval temporary file the last restore of the peripheral took (a packed local
    // date-time, -1 none): the thread sets it before it sends the file's records (any thread).
    static int32_t RestoredAgentFileTime(int32_t peripheralID);

  private:
    bool Active() const { return !m_Stop.load() && m_ServiceActive.load(); }
    void SendWindow(int32_t kind, uint32_t start, uint32_t end, uint8_t mask);
    void SendRestore(int32_t kind, uint8_t mask);
    // The current UTC time as a packed date-time (the test clock, else the model's).
    static uint32_t Now();
    // Opens the kind's history file of the day of `start` for reading → false when it cannot be opened (the
    // day is then remembered) or was found missing before in this run (today's is tried again).
    bool OpenHistory(int32_t kind, uint32_t start, HistFile& file);
    // The records of a record stream's history file (kind 10 to 14) in [start, end), as class-6 messages of
    // `type`.
    void SendHistory(int32_t kind, int32_t type, uint32_t start, uint32_t end);
    void Post(int32_t type, const uint8_t* body, size_t length);

    const std::atomic<bool>& m_ServiceActive;
    const std::atomic<int32_t>& m_Minutes;
    Job m_Job;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Finished{false};
    std::thread m_Thread;
    // Kind → the day (high 16 bits of the packed date-time) whose history file was found missing in this run.
    std::map<int32_t, uint32_t> m_MissingFiles;
};
