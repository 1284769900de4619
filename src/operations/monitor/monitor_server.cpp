/*
 * Serves console connections on a named pipe: each request line runs in its own Reader and the
 * text goes back in chunks, or to the trace when no active connection takes it. Init sets the
 * names, starts the schedule and opens the pipe, whose connections each run through
 * ServeConnection. Sessions are shared pointers kept in a list of active ones, and Output looks a
 * session up there before writing to it. One lock guards that list and the initialised flag; each
 * session has a lock for its writer and another that keeps its commands from overlapping.
 */
#include "operations/monitor/monitor_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/command/reader.h"
#include "foundation/lnq/lnq.h"
#include "operations/monitor/monitor_schedule.h"
#include "operations/monitor/registry_access.h"
#include "platform/host.h"
#include "transport/xrb/named_pipe.h"

namespace {

constexpr const char* kPrompt = ">>>>";
constexpr size_t kTraceLineMax = 2047;

// Requests refused by the reader are traced with the user and drop the connection.
class TracingReporter : public MonitorRequestReporter {
  public:
    explicit TracingReporter(const std::string& user) : m_User(user) {}
    void Refused(const char* reason) override {
        LNQTraceMessage("Monitor request of user %s refused: %s.", m_User.c_str(), reason);
    }

  private:
    // A reference, so the string must outlive the reporter; ServeConnection declares its user name
    // first.
    const std::string& m_User;
};

}  // namespace

// ---- connection ----

RemoteLNQSession::RemoteLNQSession(const std::string& nodeName, const std::string& processName,
                                   const std::string& user, Writer writer)
    : m_NodeName(nodeName),
      m_ProcessName(processName),
      m_User(user),
      m_Writer(std::move(writer)),
      m_Registry(std::make_unique<RegistryAccess>(nodeName, processName, this)) {}

// Defined here because the header only declares RegistryAccess, and deleting it through the
// unique_ptr needs the full type.
RemoteLNQSession::~RemoteLNQSession() = default;

bool RemoteLNQSession::SendChunk(const char* text, size_t length) {
    // Zero-filled and one byte longer than the text, which supplies the closing NUL: "ok" goes out
    // as 3 bytes, an empty text as the NUL alone.
    std::vector<uint8_t> message(length + 1, 0);
    if (length > 0) std::memcpy(message.data(), text, length);
    // Held during the write too, so DetachWriter cannot return while a chunk is still going
    // through the pipe.
    std::lock_guard<std::mutex> lock(m_WriterLock);
    if (!m_Writer) return false;
    return m_Writer(message.data(), message.size());
}

void RemoteLNQSession::DetachWriter() {
    std::lock_guard<std::mutex> lock(m_WriterLock);
    m_Writer = nullptr;
}

bool ReadMonitorRequest(const uint8_t* cursor, const uint8_t* end, std::string* line,
                        MonitorRequestReporter* reporter) {
    line->clear();
    const size_t length = static_cast<size_t>(end - cursor);
    // A message of exactly 2 bytes passes and gives an empty line. The end must not lie before the
    // cursor, or the unsigned length would wrap to a huge value.
    if (length < 2) {
        if (reporter != nullptr) reporter->Refused("message shorter than its two leading bytes");
        return false;
    }
    if (length > kMonitorRequestMax) {
        if (reporter != nullptr) reporter->Refused("message longer than 4097 bytes");
        return false;
    }
    const uint8_t* text = cursor + 2;
    // Bytes after the first NUL are ignored; without a NUL the line runs to the end of the
    // message.
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(text, 0, static_cast<size_t>(end - text)));
    line->assign(reinterpret_cast<const char*>(text),
                 static_cast<size_t>((nul != nullptr ? nul : end) - text));
    return true;
}

// ---- server ----

MonitorServer::MonitorServer() : m_Scheduler(std::make_unique<MonitorScheduler>(*this)) {}

MonitorServer::~MonitorServer() {
    // Stops the pipe and the schedule while the members they use still exist. Calling it again
    // after an earlier Shutdown is fine, as m_Pipe is checked for null.
    Shutdown();
}

void MonitorServer::Prepare(const char* registryBaseTail, const char* processName) {
    std::string base = registryBaseTail != nullptr ? registryBaseTail : "";
    // "\kq1" gives "kq1"; a base without a backslash is taken whole. Both names are cut to 128
    // characters.
    const size_t slash = base.find('\\');
    m_NodeName = (slash == std::string::npos ? base : base.substr(slash + 1)).substr(0, 128);
    m_ProcessName = std::string(processName != nullptr ? processName : "").substr(0, 128);
    m_PipeName = m_NodeName + "\\" + m_ProcessName + "CmdPipe";
    // The flag is set last and under the lock, so a thread that sees it through IsInitialised also
    // sees the finished names.
    std::lock_guard<std::mutex> lock(m_ActiveSessionsLock);
    m_Initialised = true;
}

void MonitorServer::Init(const char* registryBaseTail, const char* processName) {
    if (IsInitialised()) {
        LNQTraceMessage("MonitorServer::Init - Trying to re-initialize MonitorServer");
        return;
    }
    // Has to precede the pipe: ServeConnection copies the names into its session, and Output and
    // ExecuteForConnection do nothing until the flag is set.
    Prepare(registryBaseTail, processName);
    LNQTraceMessage("Monitor Server pipe %s enabled for %s\\%s", m_PipeName.c_str(), m_NodeName.c_str(),
                    m_ProcessName.c_str());
    m_Scheduler->Start();
    // The pipe is a diagnostic aid: a name another process of this machine serves leaves this one without.
    m_Pipe =
        std::make_unique<NamedPipeServer>(m_PipeName, [this](NamedPipe& pipe) { ServeConnection(pipe); });
    // Only the pipe is given up here; the schedule keeps running and the server stays initialised.
    if (m_Pipe->StartUnlessServed() != 1) {
        m_Pipe.reset();
        LNQTraceMessage("%s pipe %s is served by another process: not opened.", "Monitor Server",
                        m_PipeName.c_str());
    }
}

void MonitorServer::Shutdown() {
    // The pipe stops before the schedule is cleared, so that connections do not file requests into
    // an emptied list. The sessions lock is taken only after both stops, because threads that are
    // finishing need it in RemoveSession and Output.
    if (m_Pipe) m_Pipe->Stop();
    m_Pipe.reset();
    m_Scheduler->Stop();
    m_Scheduler->Clear();
    std::lock_guard<std::mutex> lock(m_ActiveSessionsLock);
    m_Sessions.clear();
    m_Initialised = false;
}

bool MonitorServer::IsInitialised() const {
    std::lock_guard<std::mutex> lock(m_ActiveSessionsLock);
    return m_Initialised;
}

bool MonitorServer::AddSession(const std::shared_ptr<RemoteLNQSession>& session) {
    std::lock_guard<std::mutex> lock(m_ActiveSessionsLock);
    if (std::find(m_Sessions.begin(), m_Sessions.end(), session) != m_Sessions.end()) return false;
    m_Sessions.push_back(session);
    return true;
}

void MonitorServer::RemoveSession(RemoteLNQSession* session) {
    std::lock_guard<std::mutex> lock(m_ActiveSessionsLock);
    m_Sessions.erase(
        std::remove_if(m_Sessions.begin(), m_Sessions.end(),
                       [&](const std::shared_ptr<RemoteLNQSession>& s) { return s.get() == session; }),
        m_Sessions.end());
}

// The argument is only compared, never dereferenced, so the address of an ended session is
// acceptable. The returned pointer keeps the session alive after the lock is released, even if it
// is removed from the list meanwhile.
std::shared_ptr<RemoteLNQSession> MonitorServer::FindSession(RemoteLNQSession* session) const {
    if (session == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(m_ActiveSessionsLock);
    for (const std::shared_ptr<RemoteLNQSession>& s : m_Sessions)
        if (s.get() == session) return s;
    return nullptr;
}

size_t MonitorServer::SessionCount() const {
    std::lock_guard<std::mutex> lock(m_ActiveSessionsLock);
    return m_Sessions.size();
}

void MonitorServer::TraceText(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        // "a\n\nb" traces "a", an empty line and "b"; a newline at the very end adds no further
        // line.
        size_t newline = text.find('\n', at);
        if (newline == std::string::npos) newline = text.size();
        if (newline - at > kTraceLineMax) {
            LNQTraceMessage("%s", text.substr(at, kTraceLineMax).c_str());
            return;
        }
        LNQTraceMessage("%s", text.substr(at, newline - at).c_str());
        at = newline + 1;
    }
}

void MonitorServer::Output(RemoteLNQSession* session, const std::string& text, bool alsoTrace) {
    if (!IsInitialised()) return;
    std::shared_ptr<RemoteLNQSession> active = FindSession(session);
    if (active) {
        size_t at = 0;
        // The body runs at least once so that an empty text still sends its one empty chunk. 5000
        // characters go out as 4096 and 904.
        do {
            // Looked up again before each chunk, since the connection may end during a long
            // output; active keeps the object valid but does not show that.
            if (!FindSession(session)) {
                LNQTraceMessage("Active session terminated.");
                break;
            }
            const size_t length = std::min(kMonitorChunkMax, text.size() - at);
            if (!active->SendChunk(text.data() + at, length)) break;
            at += length;
        } while (at < text.size());
    }
    if (alsoTrace || !active) TraceText(text);
}

void MonitorServer::ExecuteForConnection(RemoteLNQSession* session, const std::string& line) {
    if (!IsInitialised()) return;
    Reader reader;
    reader.SetStopOnError(0);
    reader.SetShellEscapeAllowed(0);
    std::string output;
    reader.ExecuteLine(line.c_str(), session, &output);
    // An empty output is skipped because Output would send it as an empty chunk, which the client
    // takes for the end of the request.
    if (!output.empty()) Output(session, output, false);
    Output(session, "", false);
}

void MonitorServer::ServeConnection(NamedPipe& pipe) {
    const std::string user = platform::UserName(pipe.Peer().uid);
    auto session = std::make_shared<RemoteLNQSession>(
        m_NodeName, m_ProcessName, user,
        [&pipe](const uint8_t* bytes, size_t length) { return pipe.WriteClient(bytes, length) == 0; });
    if (!AddSession(session)) {
        LNQTraceMessage("MonitorServer::ReceiveCommand - Failure adding thread session for user %s.",
                        user.c_str());
    } else {
        LNQTraceMessage("Monitor connection established in %s\\%s for user %s.", m_NodeName.c_str(),
                        m_ProcessName.c_str(), user.c_str());
        TracingReporter reporter(user);
        // One byte above the limit, so a message of 4098 bytes can be read and then refused with a
        // traced reason.
        std::vector<uint8_t> request(kMonitorRequestMax + 1);
        for (;;) {
            session->SendChunk(kPrompt, std::strlen(kPrompt));
            // A terminate flag set while the previous request ran takes effect here, after that
            // request's output and one more prompt.
            if (session->IsTerminate()) {
                LNQTraceMessage("Monitor connection requested to be dropped for user %s.", user.c_str());
                break;
            }
            size_t got = 0;
            const int error = pipe.ReadClient(request.data(), request.size(), &got);
            if (error != 0) {
                // A peer that leaves or sends what the pipe cannot hold ends its own connection only.
                errno = error;
                LNQTraceMessageErrno("Monitor connection dropped in %s\\%s for user %s.", m_NodeName.c_str(),
                                     m_ProcessName.c_str(), user.c_str());
                break;
            }
            std::string line;
            if (!ReadMonitorRequest(request.data(), request.data() + got, &line, &reporter)) break;
            // Taken only after the read, so scheduled requests of this connection can run while it
            // waits for its client.
            std::lock_guard<std::mutex> command(session->CommandLock());
            ExecuteForConnection(session.get(), line);
        }
    }
    // The requests go first, then the list entry, so Output no longer finds the session. The
    // writer must be dropped before returning: it refers to the caller's pipe, and a scheduled run
    // may still hold the session.
    m_Scheduler->RemoveConnectionRequests(session.get());
    RemoveSession(session.get());
    session->DetachWriter();
}

MonitorServer& GetMonitorServer() {
    static MonitorServer* server = new MonitorServer();  // lives until the process ends
    return *server;
}
