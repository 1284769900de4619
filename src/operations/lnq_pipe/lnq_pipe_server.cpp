/*
 * Fans reported trace records out to the connected clients and runs the two threads that serve
 * each of them. A record enters at DisconnectForLoad, is charged to the load meter and copied into
 * each session's queue; the session's output thread writes it to the pipe while ServeConnection
 * reads what the client sends. m_ActiveSessionsLock is taken before m_BucketLock, m_MapLock or a
 * session's own lock, never after them. HoldSessions wraps it and holds back this thread's
 * deferred traces until it is released. A served connection ends in a fixed order: detach, stop,
 * join the output thread, drop the closer.
 */
#include "operations/lnq_pipe/lnq_pipe_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_record.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/thread.h"
#include "transport/xrb/named_pipe.h"

namespace {

constexpr size_t kEndRecordSize = 2088;
constexpr uint32_t kEndRecordMarker = 2;
constexpr size_t kTextProcessMax = 15;
constexpr size_t kTextSystemMax = 14;
constexpr size_t kTextMax = 259;
constexpr size_t kRecordMinimum = 8;
constexpr const char* kQueueTooLarge = "####### Client Queue too large - Messages skipped #######";

// Cutting the count to 32 bits makes it wrap after about 49.7 days; LeakyBucket::Add subtracts
// unsigned ticks and copes with that.
uint32_t TickNowMs() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

int64_t WallNowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Set while this thread holds the client list: a record reported meanwhile is not distributed again (it
// would wait for the list this thread holds), and the server's own traces wait until the list is released
// (the trace library's lock is taken before the list where it hands records over).
thread_local bool t_HoldingSessions = false;
thread_local std::vector<std::string> t_DeferredTraces;

void TraceText(const std::string& text) {
    if (t_HoldingSessions) {
        t_DeferredTraces.push_back(text);
        return;
    }
    LNQTraceMessage("%s", text.c_str());
}

// Scope guard for the client list. It must not be nested on one thread, as the mutex is not
// recursive; DisconnectForLoad and IsRunning therefore test t_HoldingSessions before they lock.
class HoldSessions {
  public:
    explicit HoldSessions(std::mutex& lock) : m_Lock(lock) {
        m_Lock.lock();
        t_HoldingSessions = true;
    }
    ~HoldSessions() {
        // The flag is cleared and the lock released before a trace goes out, because a trace may
        // come back through DisconnectForLoad and take the same lock.
        t_HoldingSessions = false;
        m_Lock.unlock();
        std::vector<std::string> deferred;
        // Swapped out first, so a later hold caused by one of these traces finds an empty list and
        // cannot alter the one being walked.
        deferred.swap(t_DeferredTraces);
        for (const std::string& text : deferred) LNQTraceMessage("%s", text.c_str());
    }

  private:
    std::mutex& m_Lock;
};

class TracingRecReporter : public LnqRecReporter {
  public:
    explicit TracingRecReporter(const std::string& user) : m_User(user) {}
    void Refused(const char* reason) override {
        LNQTraceMessage("LNQServer::ProcessMessage - REC message from client %s refused: %s.", m_User.c_str(),
                        reason);
    }

  private:
    const std::string& m_User;
};

size_t RecordLength(const uint8_t* record) {
    return platform::LoadU32(record);
}

}  // namespace

// Returns true for a message with a complete header even if its type is foreign or its sizes are
// wrong, leaving client value and host empty so that ProcessMessage can trace the exact mismatch.
// Only a registration with the right sizes is read further.
bool ReadLnqRecMessage(const uint8_t* cursor, const uint8_t* end, LnqRecMessage* message,
                       LnqRecReporter* reporter) {
    const size_t length = static_cast<size_t>(end - cursor);
    if (length < kLnqRecHeaderSize) {
        if (reporter != nullptr) reporter->Refused("message shorter than its header");
        return false;
    }
    message->type = platform::LoadU32(cursor);
    message->headerSize = platform::LoadU16(cursor + 4);
    message->dataSize = platform::LoadU16(cursor + 6);
    message->clientValue = 0;
    message->clientHost.clear();
    if (message->type != kLnqRecRegistration || message->headerSize != kLnqRecHeaderSize ||
        message->dataSize != kLnqRecRegistrationSize)
        return true;
    if (length < static_cast<size_t>(kLnqRecHeaderSize) + kLnqRecRegistrationSize) {
        if (reporter != nullptr) reporter->Refused("registration shorter than its data size");
        return false;
    }
    message->clientValue = platform::LoadU32(cursor + 8);
    const char* host = reinterpret_cast<const char*>(cursor + 12);
    // The name field spans bytes 12 to 27 and may fill all 16 without a NUL; strnlen stops at its
    // end.
    message->clientHost.assign(host, strnlen(host, 16));
    return true;
}

// ---- load meter ----

LeakyBucket::LeakyBucket(int32_t capacity, int32_t intervalMs, int32_t drain, TickClock clock)
    : m_Interval(intervalMs > 0 ? intervalMs : kIntervalMs),
      m_Drain(drain > 0 ? drain : kDrain),
      m_Capacity(capacity > 0 ? capacity : kCapacity),
      m_Clock(clock ? std::move(clock) : TickClock(&TickNowMs)),
      m_Last(m_Clock()) {}

// The new level is the old level + n - drained, but not below 0. With the defaults, level 1000, n
// 3 and 250 ms since the last call, 250 / 100 = 2 intervals drain 400; that leaves 603, under
// 5000, so the result is 0. Overflow does not reset the level, so later calls keep returning -1
// until it has drained below the capacity.
int LeakyBucket::Add(int32_t n) {
    const uint32_t now = m_Clock();
    // Unsigned subtraction gives the right distance across a wrap of the tick: last 0xFFFFFFF6 and
    // now 10 give 20.
    const uint32_t elapsed = now - m_Last;
    const int64_t drained = static_cast<int64_t>(elapsed / static_cast<uint32_t>(m_Interval)) * m_Drain;
    int64_t level = static_cast<int64_t>(m_Level) + n - drained;
    if (level < 0) level = 0;
    m_Level = static_cast<int32_t>(std::min<int64_t>(level, INT32_MAX));
    m_Last = now;
    return m_Level >= m_Capacity ? -1 : 0;
}

void LeakyBucket::SetCapacity(int32_t n) {
    m_Capacity = n > 0 ? n : kCapacity;
}

// ---- records ----

std::vector<uint8_t> BuildLNQTextRecord(const std::string& text, uint32_t value) {
    char processName[16] = {};
    char computerName[16] = {};
    LnqCopyNames(processName, computerName);
    std::string area;
    // The texts lie one after another from offset 36, each cut to its limit and closed by a NUL.
    // "abc", "host" and "hey" take 4 + 5 + 4 bytes and the four empty texts 4 more: 17, padded to
    // 20. The record is then 40 + 20 = 60 bytes long and its closing length starts at 56.
    area += std::string(processName).substr(0, kTextProcessMax) + '\0';
    area += std::string(computerName).substr(0, kTextSystemMax) + '\0';
    area += text.substr(0, kTextMax) + '\0';
    area.append(4, '\0');  // four empty texts
    const size_t padded = (area.size() + 3) & ~static_cast<size_t>(3);
    const size_t length = 40 + padded;
    std::vector<uint8_t> record(length, 0);
    platform::StoreU32(record.data(), static_cast<uint32_t>(length));
    platform::StoreU16(record.data() + 4, 6);
    platform::StoreU16(record.data() + 6, 1);
    platform::StoreU32(record.data() + 12, value);
    platform::StoreU32(record.data() + 16, kLnqTraceMessageId + LnqGetProductBase());
    platform::StoreU64(record.data() + 20, platform::FileTimeNow());
    platform::StoreU16(record.data() + 28, static_cast<uint16_t>(area.size()));
    record[33] = 5;
    record[34] = 1;
    std::memcpy(record.data() + 36, area.data(), area.size());
    platform::StoreU32(record.data() + length - 4, static_cast<uint32_t>(length));
    return record;
}

std::vector<uint8_t> BuildLNQEndRecord() {
    std::vector<uint8_t> record(kEndRecordSize, 0);
    platform::StoreU32(record.data(), kEndRecordSize);
    record[4] = 6;
    platform::StoreU32(record.data() + kEndRecordSize - 4, kEndRecordMarker);
    return record;
}

// ---- one client ----

LnqPipeSession::LnqPipeSession(uint64_t key, std::string user, bool remote, Writer writer,
                               std::function<void()> closer)
    : m_Key(key),
      m_User(std::move(user)),
      m_Remote(remote),
      m_Writer(std::move(writer)),
      m_Closer(std::move(closer)) {}

void LnqPipeSession::SetClientInfo(uint32_t value, const std::string& host) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_ClientValue = value;
    m_ClientHost = host;
}

uint32_t LnqPipeSession::ClientValue() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_ClientValue;
}

std::string LnqPipeSession::ClientHost() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_ClientHost;
}

// Works in two states. While accepting, the record that makes the queue 10000 long is kept, the
// marker follows it as entry 10001 and accepting ends. After that, records are dropped until one
// finds the queue empty; that one turns accepting on again but is not queued itself.
void LnqPipeSession::AddMessage(const uint8_t* record) {
    const size_t length = RecordLength(record);
    bool stoppedAccepting = false;
    bool restarted = false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Accepting) {
            m_Queue.emplace_back(record, record + length);
            if (m_Queue.size() >= kQueueLimit) {
                m_Queue.push_back(BuildLNQTextRecord(kQueueTooLarge, platform::LoadU32(record + 12)));
                m_Accepting = false;
                stoppedAccepting = true;
            }
        } else if (m_Queue.empty()) {
            m_Accepting = true;
            restarted = true;
        }
    }
    m_Event.notify_all();
    if (stoppedAccepting)
        TraceText("LNQ Server client pipe (" + m_User + ") at limit of " + std::to_string(kQueueLimit) +
                  " - Discarding new messages  for client");
    if (restarted)
        TraceText("LNQMon Client pipe (" + m_User + ") was truncated - Reenabling new messages for client");
}

size_t LnqPipeSession::QueuedCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Queue.size();
}

bool LnqPipeSession::IsAccepting() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Accepting;
}

// A close request counts as work even with an empty queue: SendLNQMessages must run once more to
// stop the session.
bool LnqPipeSession::WaitForWork() {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Event.wait(lock, [this] { return m_Stopped || !m_Queue.empty() || m_CloseAfterQueue; });
    return !m_Stopped;
}

bool LnqPipeSession::SendLNQMessages() {
    for (;;) {
        std::vector<uint8_t> record;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Stopped) return false;
            if (m_Queue.empty()) {
                if (!m_CloseAfterQueue) return true;
                break;
            }
            // Moved out under the lock and written without it, so a slow pipe does not hold up
            // AddMessage.
            record = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        if (!m_Writer(record.data(), record.size())) {
            if (errno == EPIPE || errno == ENOTCONN || errno == ECONNRESET) {
                LNQTraceMessageErrno(
                    "RemoteLNQSession::SendLNQMessages - Pipe connection dropped for client %s",
                    m_User.c_str());
            } else {
                LNQTraceMessageErrno("RemoteLNQSession::SendLNQMessages - WriteServer failed for client %s",
                                     m_User.c_str());
            }
            return false;
        }
    }
    // A shed client: what it was told is sent, the server ends the connection.
    Stop();
    return false;
}

void LnqPipeSession::CloseAfterQueue() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_CloseAfterQueue = true;
    }
    m_Event.notify_all();
}

// The first call does the work, later ones return early. The closer runs outside m_Lock, so the
// other methods do not wait while the pipe is shut, but under m_CloserLock, so DropCloser cannot
// return in the middle of it.
void LnqPipeSession::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Stopped) return;
        m_Stopped = true;
    }
    m_Event.notify_all();
    std::lock_guard<std::mutex> lock(m_CloserLock);
    if (m_Closer) m_Closer();
}

// Needed because the closer refers to the pipe of ServeConnection, while a shared pointer may keep
// the session alive longer.
void LnqPipeSession::DropCloser() {
    std::lock_guard<std::mutex> lock(m_CloserLock);
    m_Closer = nullptr;
}

bool LnqPipeSession::IsStopped() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Stopped;
}

// ---- server ----

LnqPipeServer::LnqPipeServer()
    : m_Bucket(LeakyBucket::kCapacity, LeakyBucket::kIntervalMs, LeakyBucket::kDrain, nullptr),
      m_Wall(&WallNowSeconds) {}

LnqPipeServer::~LnqPipeServer() {
    Shutdown();
}

void LnqPipeServer::Prepare(const char* instancePath, const char* processName) {
    std::string path = instancePath != nullptr ? instancePath : "";
    // What follows the first backslash is the node: "a\b" gives "b", "a\b\c" gives "b\c", and "a"
    // stays "a". With process "p", the first of these names the pipe "b\pLNQPipe".
    const size_t slash = path.find('\\');
    m_NodeName = (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 128);
    m_ProcessName = std::string(processName != nullptr ? processName : "").substr(0, 128);
    m_PipeName = m_NodeName + "\\" + m_ProcessName + "LNQPipe";
    HoldSessions lock(m_ActiveSessionsLock);
    m_Running = true;
}

void LnqPipeServer::Init(const char* instancePath, const char* processName) {
    if (IsRunning()) {
        LNQTraceMessage("LNQServer: Already initialized");
        return;
    }
    Prepare(instancePath, processName);
    LNQTraceMessage("LNQ Server pipe %s enabled for %s\\%s", m_PipeName.c_str(), m_NodeName.c_str(),
                    m_ProcessName.c_str());
    // The pipe is a diagnostic aid: a name another process of this machine serves leaves this one without.
    m_Pipe =
        std::make_unique<NamedPipeServer>(m_PipeName, [this](NamedPipe& pipe) { ServeConnection(pipe); });
    // Without a pipe the server still counts as running; it gets no connections, and a second Init
    // returns early.
    if (m_Pipe->StartUnlessServed() != 1) {
        m_Pipe.reset();
        LNQTraceMessage("%s pipe %s is served by another process: not opened.", "LNQ Server",
                        m_PipeName.c_str());
    }
}

void LnqPipeServer::Shutdown() {
    std::vector<std::shared_ptr<LnqPipeSession>> sessions;
    {
        HoldSessions lock(m_ActiveSessionsLock);
        sessions = m_Sessions;
        m_Running = false;
    }
    // Stopped outside the list lock, because the connection threads need that lock in Detach
    // before they can finish. The copied pointers keep the sessions alive meanwhile.
    for (const std::shared_ptr<LnqPipeSession>& session : sessions) session->Stop();
    if (m_Pipe) m_Pipe->Stop();
    m_Pipe.reset();
    HoldSessions lock(m_ActiveSessionsLock);
    m_Sessions.clear();
    std::lock_guard<std::mutex> maps(m_MapLock);
    m_Local.clear();
    m_Remote.clear();
}

bool LnqPipeServer::IsRunning() const {
    // This thread already holds the lock; taking it again would deadlock.
    if (t_HoldingSessions) return m_Running;
    HoldSessions lock(const_cast<std::mutex&>(m_ActiveSessionsLock));
    return m_Running;
}

void LnqPipeServer::SetMaxMsgs(int32_t n) {
    if (!IsRunning()) return;
    std::lock_guard<std::mutex> lock(m_BucketLock);
    m_Bucket.SetCapacity(n);
}

int32_t LnqPipeServer::GetMaxMsgs() const {
    std::lock_guard<std::mutex> lock(m_BucketLock);
    return m_Bucket.GetCapacity();
}

// Replaces the meter, so its level returns to 0 while the capacity is kept. An empty function
// selects the default clock.
void LnqPipeServer::SetClocks(LeakyBucket::TickClock tickMs, std::function<int64_t()> wallSeconds) {
    {
        std::lock_guard<std::mutex> lock(m_BucketLock);
        const int32_t capacity = m_Bucket.GetCapacity();
        m_Bucket = LeakyBucket(capacity, LeakyBucket::kIntervalMs, LeakyBucket::kDrain, std::move(tickMs));
    }
    std::lock_guard<std::mutex> lock(m_MapLock);
    m_Wall = wallSeconds ? std::move(wallSeconds) : std::function<int64_t()>(&WallNowSeconds);
}

// The caller holds the client list but not m_MapLock, which is taken here. The lowest connect time
// is chosen, and at equal times the higher key: keys 4 and 7, both at 100, give 7. With no clients
// the key stays 0, which ServeConnection does not hand out as its count starts at 1, and nobody is
// shed.
void LnqPipeServer::DisconnectOldestClient(const ConnectTimes& clients, const char* text) {
    uint64_t oldestKey = 0;
    int64_t oldestTime = 0;
    bool found = false;
    for (const auto& [key, time] : clients) {
        if (!found || time < oldestTime || (time == oldestTime && key > oldestKey)) {
            oldestKey = key;
            oldestTime = time;
            found = true;
        }
    }
    for (const std::shared_ptr<LnqPipeSession>& session : m_Sessions) {
        if (session->Key() != oldestKey) continue;
        session->AddMessage(BuildLNQTextRecord(text, 0).data());
        session->AddMessage(BuildLNQEndRecord().data());
        session->CloseAfterQueue();
        // The client leaves the count at once, so its place is free; the session itself stays in
        // m_Sessions until Detach removes it.
        std::lock_guard<std::mutex> lock(m_MapLock);
        m_Local.erase(oldestKey);
        m_Remote.erase(oldestKey);
        return;
    }
}

void LnqPipeServer::Attach(const std::shared_ptr<LnqPipeSession>& session) {
    HoldSessions lock(m_ActiveSessionsLock);
    ConnectTimes full;
    bool atLimit = false;
    {
        std::lock_guard<std::mutex> maps(m_MapLock);
        const ConnectTimes& clients = session->IsRemote() ? m_Remote : m_Local;
        atLimit = clients.size() >= (session->IsRemote() ? kRemoteLimit : kLocalLimit);
        // Copied so that m_MapLock can be released before DisconnectOldestClient takes it.
        if (atLimit) full = clients;
    }
    if (atLimit) DisconnectOldestClient(full, kAnotherUserText);
    {
        std::lock_guard<std::mutex> maps(m_MapLock);
        (session->IsRemote() ? m_Remote : m_Local)[session->Key()] = m_Wall();
    }
    m_Sessions.push_back(session);
}

void LnqPipeServer::Detach(LnqPipeSession* session) {
    {
        // The map lock is released before the list lock is taken: elsewhere the list lock comes
        // first, and holding both in reverse order could deadlock.
        std::lock_guard<std::mutex> maps(m_MapLock);
        m_Local.erase(session->Key());
        m_Remote.erase(session->Key());
    }
    HoldSessions lock(m_ActiveSessionsLock);
    m_Sessions.erase(
        std::remove_if(m_Sessions.begin(), m_Sessions.end(),
                       [&](const std::shared_ptr<LnqPipeSession>& s) { return s.get() == session; }),
        m_Sessions.end());
}

size_t LnqPipeServer::ClientCount() const {
    HoldSessions lock(const_cast<std::mutex&>(m_ActiveSessionsLock));
    return m_Sessions.size();
}

// This is the path of every distributed record; shedding a client is a side step of it. A record
// costs one unit per session: with 3 clients and nothing drained, the 1667th brings the level from
// 4998 to 5001 and one client is shed.
void LnqPipeServer::DisconnectForLoad(const uint8_t* record) {
    if (t_HoldingSessions || record == nullptr) return;
    const size_t length = RecordLength(record);
    // The length decides how much AddMessage copies, so it is bounded first.
    if (length < kRecordMinimum || length > kLnqRecordMaxSize) return;
    HoldSessions lock(m_ActiveSessionsLock);
    if (!m_Running || m_Sessions.empty()) return;
    int overflow = 0;
    {
        std::lock_guard<std::mutex> bucket(m_BucketLock);
        overflow = m_Bucket.Add(static_cast<int32_t>(m_Sessions.size()));
    }
    if (overflow != 0) {
        ConnectTimes all;
        {
            std::lock_guard<std::mutex> maps(m_MapLock);
            all = m_Local;
            // ServeConnection draws the keys of both classes from one counter, so its clients
            // cannot hide one another in the merged map.
            all.insert(m_Remote.begin(), m_Remote.end());
        }
        DisconnectOldestClient(all, kHeavyLoadText);
    }
    for (const std::shared_ptr<LnqPipeSession>& session : m_Sessions) session->AddMessage(record);
}

// A refused message is traced and dropped; the connection stays open and the client info is
// unchanged. Header size is checked first, then type, then data size, because the expected data
// size applies to a registration only.
void LnqPipeServer::ProcessMessage(LnqPipeSession& session, const uint8_t* bytes, size_t length) {
    TracingRecReporter reporter(session.User());
    LnqRecMessage message;
    if (!ReadLnqRecMessage(bytes, bytes + length, &message, &reporter)) return;
    if (message.headerSize != kLnqRecHeaderSize) {
        LNQTraceMessage(
            "LNQServer::ProcessMessage - Invalid REC message HdrSize %d (%d) received (MsgType=%d) from "
            "client %s",
            message.headerSize, kLnqRecHeaderSize, static_cast<int>(message.type), session.User().c_str());
        return;
    }
    if (message.type != kLnqRecRegistration) {
        LNQTraceMessage("LNQServer::ProcessMessage - Invalid REC message %d received from client %s.",
                        static_cast<int>(message.type), session.User().c_str());
        return;
    }
    if (message.dataSize != kLnqRecRegistrationSize) {
        LNQTraceMessage(
            "LNQServer::ProcessMessage - Invalid REC message DataSize %d (%d) received (MsgType=%d) from "
            "client %s",
            message.dataSize, kLnqRecRegistrationSize, 1, session.User().c_str());
        return;
    }
    session.SetClientInfo(message.clientValue, message.clientHost);
}

// The session's writer and closer hold a reference to the pipe, so this function must not return
// while the output thread runs or the closer can still be called.
void LnqPipeServer::ServeConnection(NamedPipe& pipe) {
    uint64_t key = 0;
    {
        HoldSessions lock(m_ActiveSessionsLock);
        key = ++m_NextKey;
    }
    const std::string user = platform::UserName(pipe.Peer().uid);
    // Every pipe of the runtime directory is local to this machine.
    auto session = std::make_shared<LnqPipeSession>(
        key, user, false,
        [&pipe](const uint8_t* bytes, size_t length) { return pipe.WriteClient(bytes, length) == 0; },
        [&pipe] { pipe.Shutdown(); });
    Attach(session);
    // A thread that cannot be started (the process is out of threads or memory) costs this client only.
    std::thread output;
    if (!platform::LaunchThread(&output, [session] {
            while (session->WaitForWork() && session->SendLNQMessages()) {
            }
            // Reached after a failed write too: the pipe is shut, and the reader sees IsStopped
            // once its read returns.
            session->Stop();
        })) {
        LNQTraceMessage("LNQServer::ReceiveCommand - Unable to begin output thread for named pipe client %s.",
                        user.c_str());
        Detach(session.get());
        session->Stop();
        session->DropCloser();
        return;
    }
    LNQTraceMessage("LNQServer connection established in node name: %s process: %s for user %s.",
                    m_NodeName.c_str(), m_ProcessName.c_str(), user.c_str());
    std::vector<uint8_t> buffer(kLnqPipeReadMax);
    while (!session->IsStopped()) {
        size_t got = 0;
        const int error = pipe.ReadClient(buffer.data(), buffer.size(), &got);
        if (error != 0) {
            if (!session->IsStopped()) {
                errno = error;
                if (error == ENOTCONN || error == EPIPE || error == ECONNRESET) {
                    LNQTraceMessageErrno("LNQServer connection dropped in %s\\%s for user %s.",
                                         m_NodeName.c_str(), m_ProcessName.c_str(), user.c_str());
                } else {
                    LNQTraceMessageErrno("LNQServer::ReceiveCommand -Error reading from pipe.");
                }
            }
            break;
        }
        ProcessMessage(*session, buffer.data(), got);
    }
    // Detach comes first, so the server queues no further records here; Stop then wakes the output
    // thread, without which the join could wait forever.
    Detach(session.get());
    session->Stop();
    output.join();
    // The pipe ends with this function; the server's shutdown may still hold the session.
    session->DropCloser();
}

// Held by a pointer, so its destructor does not run at exit and threads that still report can
// reach it.
LnqPipeServer& GetLnqPipeServer() {
    static LnqPipeServer* server = new LnqPipeServer();  // lives until the process ends
    return *server;
}
