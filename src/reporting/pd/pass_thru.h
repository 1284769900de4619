// PassThru: the pass-through records of one peripheral, opaque records (a type and up to 3,976 data bytes)
// that its QTF hands on for the central controller as they are. While the peripheral's peripheral-data (PD)
// service is enabled for it, the records go out in pass-through messages (PD type 18); otherwise they are
// appended to the peripheral's pass-through file. When the service becomes active a replay thread reads the
// file back and posts its records to the process's own synchronized input (class 6, type 8), from where
// the main thread forwards them in input order; the file is deleted only after a complete replay whose
// records were all forwarded.
//
// One object per peripheral id in a process-wide table, found by a linear search; all of it runs on the main
// thread except the replay thread, which only reads the file, posts messages and, at its end, deletes the
// file. What the two share is the object's ReplayState: the PD status as an atomic, and the lock that keeps
// the main thread's appends and the thread's deletion apart. At most one replay thread runs per peripheral:
// an activation while one runs asks it to start over once it ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/object/timer.h"
#include "messages/central/wzu/wzu_msg.h"

inline constexpr uint32_t kEventPassThruTimerUnknown = 0x6108004C;
inline constexpr uint32_t kEventPassThruCreated = 0x2108004E;
inline constexpr uint32_t kEventPassThruEnabled = 0x2108004F;
inline constexpr uint32_t kEventPassThruReset = 0x21080050;
inline constexpr uint32_t kEventPassThruInvalidRecord = 0x61080051;
inline constexpr uint32_t kEventPassThruWriteFailed = 0x61080052;
inline constexpr uint32_t kEventPassThruNotFound = 0x61080053;
inline constexpr uint32_t kEventPassThruAddFailed = 0x61080054;
inline constexpr uint32_t kEventPassThruDeleteFailed = 0x61080055;

namespace pass_thru {

// The QTF message type of the records (QTF_PASS_THRU_DATA_UPDATE_IND).
inline constexpr uint8_t kQtfPassThruDataUpdateInd = 19;
// The PD message type of the forwarded records and the class-6 type of the replayed ones.
inline constexpr uint8_t kTableUpdatePassThruInd = 18;
inline constexpr uint8_t kSyncReplayedRecords = 8;
// Bytes of one pass-through message; its header takes 4, every record 8 besides its data.
inline constexpr int32_t kMessageBytes = 3988;
inline constexpr int32_t kMessageHeaderBytes = 4;
inline constexpr int32_t kRecordHeaderBytes = 8;
// The longest record data that fits an empty message: longer records are refused where they arrive and
// never stored.
inline constexpr int32_t kMaxRecordData = kMessageBytes - kMessageHeaderBytes - kRecordHeaderBytes;
// The replay's read buffer.
inline constexpr int32_t kReplayBufferBytes = 32767;

// One record of the QTF's message.
struct QtfRecord {
    int32_t type = 0;
    int32_t length = 0;
    const uint8_t* data = nullptr;
};

// Hears why a QTF message's records stop being read: the index of the record, its type and length as read
// (0 when they could not be read) and the reason.
class QtfRecordReporter {
  public:
    virtual ~QtfRecordReporter() = default;
    virtual void Refused(int32_t index, int32_t type, int32_t length, const char* reason) = 0;
};

// Reads the body of QTF_PASS_THRU_DATA_UPDATE_IND after its peripheral id: i32 record count at 0, then the
// records back to back, each i16 type, i16 length and that many data bytes, no padding. A record is taken
// when its type is 1 to 32,767, its length 1 to kMaxRecordData and it ends inside the body; `take` hears each
// record in order and may stop the reading by answering false. The first record that is not valid is
// reported and ends the reading. → the number of records taken.
int32_t ReadQtfRecords(const uint8_t* body, const uint8_t* end, QtfRecordReporter* reporter,
                       const std::function<bool(const QtfRecord&)>& take);

// Where the replay thread's messages go: the process's own synchronized input by default (class 6, type 8,
// sent by the replay thread). Tests install their own (not owned; null restores the default).
class ReplaySink {
  public:
    virtual ~ReplaySink() = default;
    virtual void SendToSelf(const uint8_t* body, uint32_t length);
};
void SetReplaySink(ReplaySink* sink);
// The replay's pauses (defaults: 2,000 ms before the first record, 5,000 ms after each full message, waited
// in steps of 100 ms). Tests shorten them.
void SetReplayPacing(int32_t startMs, int32_t betweenMs);

}  // namespace pass_thru

class PassThruTimer;

class PassThru {
  public:
    // What the main thread and the replay thread share.
    struct ReplayState {
        std::atomic<bool> pdActive{false};
        std::mutex lock;  // the fields below, and the file's appends against its deletion
        bool running = false;
        bool again = false;
        int32_t inFlight = 0;  // replayed messages posted and not yet handled
        bool dropped = false;  // a replayed message of the run came while the service was disabled
        std::condition_variable handled;
    };

    explicit PassThru(int32_t peripheralID);
    ~PassThru();
    PassThru(const PassThru&) = delete;
    PassThru& operator=(const PassThru&) = delete;

    // ---- the process-wide table ----
    static PassThru* Find(int32_t peripheralID);
    // A new object in the first empty slot (or appended); reports 0x2108004E and, when the peripheral exists
    // and its PD service is active, starts the replay.
    static PassThru& Create(int32_t peripheralID);
    static void Destroy(PassThru* object);
    // Every object, destroyed (tests and the end of the process).
    static void DestroyAll();

    // QTF_PASS_THRU_DATA_UPDATE_IND of a peripheral: `body` after the peripheral id (count, records).
    static void Update(int32_t peripheralID, const uint8_t* body, size_t length);
    // The open messages of every object sent (or saved), before the model goes to the partner side.
    static void FlushAll();
    // The PD service became active (from its activation): forwarding on, and the file's replay.
    static void StartReplay(int32_t peripheralID);
    // The PD service went away: forwarding off.
    static void Reset(int32_t peripheralID);
    // A replayed message (class 6, type 8) from XRB handle `source`; a message another process posted (the
    // partner side replays its own file) is left to that process, unless `ownHandle` is unknown (255).
    static void SyncSendMissingPassThruRecords(uint8_t source, uint8_t ownHandle, const uint8_t* body,
                                               size_t length);

    void SendPassThruData(int32_t type, int32_t length, const uint8_t* data);
    void FlushPassThruData();
    void SaveBufferToFile();
    // The replay thread's body (runs on the caller's thread).
    static void SendMissingPassThruRecords(int32_t peripheralID, std::shared_ptr<ReplayState> state);

    int32_t GetPeripheralID() const { return m_PeripheralID; }
    bool IsEnabled() const { return m_PDEnabled; }
    bool HasOpenMessage() const { return m_MessageOpen; }
    int32_t GetNumRecords() const { return m_NumRecords; }
    uint64_t GetLastRouterUpdateDateTime() const { return m_LastRouterUpdateDateTime; }
    const std::shared_ptr<ReplayState>& GetReplayState() const { return m_Replay; }
    PassThruTimer& GetTimer() { return *m_Timer; }

  private:
    // Appends records to the file (opened in update mode) → the index of the first not written, or -1 when
    // the file could not be opened.
    bool StoreRecord(class PassThruFile& file, int32_t type, int32_t length, const uint8_t* data);
    void LaunchReplay();

    int32_t m_PeripheralID;
    bool m_PDEnabled = false;
    uint64_t m_LastRouterUpdateDateTime = 0;
    std::unique_ptr<PassThruTimer> m_Timer;
    std::vector<uint8_t> m_Message;
    WZUMsg m_Builder;
    bool m_MessageOpen = false;
    int32_t m_NumRecords = 0;
    std::shared_ptr<ReplayState> m_Replay;
};

// The flush timer of a PassThru's open message (type 1), run by the clock tick; any other type reports
// 0x6108004C. Owned by its PassThru, never transferred: the open message is flushed before the model goes to
// the partner side.
class PassThruTimer : public Timer {
  public:
    static constexpr int32_t kFlush = 1;
    PassThruTimer(PassThru* owner, int32_t type) : m_PassThru(owner), m_Type(type) {}
    void Execute() override;
    void WriteName(char* buffer, size_t bufferSize) override;
    void Cancel() override;
    void StartSeconds(uint32_t seconds);
    int32_t IsPending() const { return m_Pending; }

  private:
    PassThru* m_PassThru;
    int32_t m_Type;
    int32_t m_Pending = 0;
};
