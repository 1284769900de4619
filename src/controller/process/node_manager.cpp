/*
 * Lets the node manager watch and stop this process over a local socket. NodeManagerResponder owns
 * a thread that accepts one connection, reads requests of at least four bytes and writes a
 * four-byte answer to each. Pings, shutdowns and maintenance requests go to the handler passed to
 * Start, for which TolvaneHandler is the plain-function form, while status checks are answered
 * from a value kept under m_MaintenanceLock. Losing the connection ends the process, and so does a
 * completed shutdown dialog. Start must come before any exchange, and Stop joins the thread before
 * it closes the sockets.
 */
#include "controller/process/node_manager.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "controller/controller_events.h"
#include "controller/global_information.h"
#include "controller/operations_services.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/qex_service.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/message_box/lnq_message_box.h"
#include "foundation/lnq/xrb_client_stop.h"
#include "foundation/registry/registry_key.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temporary_file.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {

constexpr mode_t kPipeDirectoryMode = 0700;
constexpr mode_t kEndpointMode = 0600;
// Bounds how long a waiting responder takes to notice a stop, since WaitReadable looks at the flag
// only between polls.
constexpr int kPollIntervalMs = 200;
// Statuses 11 to 14 are the ones that may be stored as the maintenance mode message; both ends are
// included.
constexpr int32_t kFirstMaintenanceStatus = 11;
constexpr int32_t kLastMaintenanceStatus = 14;
constexpr uint32_t kEventResponderStarted = 0x61020001;
constexpr uint32_t kTraceShutdownDialog = 0x20000000;
constexpr uint32_t kTraceRequests = 0x40000000;
constexpr int kDelayStepMs = 50;

bool Traced(uint32_t bit) {
    return (LNQGetTraceMask() & bit) != 0;
}

}  // namespace

// ---- handler ----

int32_t NodeManagerHandler::Handle(int32_t requestType) {
    switch (requestType) {
        case kTvxPing:
            return HandlePing();
        case kTvxShutdown:
            return HandleShutdown();
        case kTvxMaintenanceMode:
            return HandleMaintenanceMode();
        default:
            LNQEventI1(controller_events::kEventUnknownRequest, 0, 0, requestType);
            return kTvxUnknownReply;
    }
}

// Detects a stalled process by counting consecutive pings that see the same current time. With a
// limit of 3 and the time stuck at 100, the first ping records 100 and sets the count to 0, the
// next three raise it to 1, 2 and 3, and the last of these is answered not OK. Any change of the
// time sets the count back to 0.
int32_t NodeManagerHandler::HandlePing() {
    GlobalInformation* info = GetGlobalInformation();
    uint64_t now = info->GetCurrentTimeLocked();
    // A time of 0 leaves both the recorded time and the count alone, so such a ping neither adds
    // to a stall nor clears one.
    if (now != 0) {
        if (m_LastTime == 0 || now != m_LastTime) {
            m_LastTime = now;
            m_Count = 0;
        } else {
            ++m_Count;
        }
    }
    // Without a published control block the limit is 0, which turns the check off: the ping is
    // answered OK however high the count is.
    int32_t checks = info->IsControlBlockPublished() ? info->GetPublishedPingTimeChecks() : 0;
    if (checks > 0 && m_Count >= checks) {
        LNQTraceMessage(
            "TolvaneHandler:: The Tolvane ping handler indicated no change to CurrentTime for %d "
            "consecutive checks, replying TVX_MSG_PING_REPLY_NOT_OK.",
            m_Count);
        return kTvxPingReplyNotOK;
    }
    return kTvxPingReplyOK;
}

namespace {
std::atomic<bool> g_TraceMissingControlBlock{false};
std::atomic<bool> g_ShutdownStopsDiskWriterFirst{false};
}  // namespace

// The flag chooses whether the disk writer or the process services stop first. In both orders the
// disk writer stops before the shutdown event is raised, and the XRB client stops last. The reply
// is OK in either case.
int32_t NodeManagerHandler::HandleShutdown() {
    if (g_ShutdownStopsDiskWriterFirst) {
        GetDiskWriter().StopDiskWriter();
        LNQEvent(controller_events::kEventShutdown, 0, 0);
        RunProcessServicesStop();
    } else {
        RunProcessServicesStop();
        GetDiskWriter().StopDiskWriter();
        LNQEvent(controller_events::kEventShutdown, 0, 0);
    }
    GetXrbClientForLnq().StopClient(0);
    return kTvxShutdownReplyOK;
}

void NodeManagerHandler::SetShutdownStopsDiskWriterFirst(bool on) {
    g_ShutdownStopsDiskWriterFirst = on;
}

void NodeManagerHandler::SetTraceMissingControlBlock(bool on) {
    g_TraceMissingControlBlock = on;
}

// Accepts a request only if the control block is published, the process is synchronized and no
// maintenance mode is in progress. Accepting means that the init message was sent to the process's
// own input, not that the mode has begun; its later course is reported through the responder's
// stored status.
int32_t NodeManagerHandler::HandleMaintenanceMode() {
    GlobalInformation* info = GetGlobalInformation();
    if (!info->IsControlBlockPublished()) {
        if (g_TraceMissingControlBlock) LNQTraceMessage("QVOCB is NULL, rejecting maintenance mode");
        return kTvxMaintenanceModeRejected;
    }
    if (!info->GetPublishedSynchronized()) {
        LNQTraceMessage("QVO is not synchronized, rejecting maintenance mode");
        return kTvxMaintenanceModeRejected;
    }
    if (info->GetPublishedMaintenanceModeState() != 0) {
        LNQTraceMessage(
            "Received maintenance mode request when one is already in progress, rejecting request");
        return kTvxMaintenanceModeRejected;
    }
    LNQTraceMessage("Received maintenance mode request from node manager");
    uint8_t body[4];
    platform::StoreU32(body, static_cast<uint32_t>(info->IsSideA()));
    // Accepting a request whose message never reached the input would leave the node manager waiting for
    // a maintenance mode that cannot start: a send that fails rejects the request.
    if (!GetOperationsServices().SendToOwnInput(kOwnInputClass, kMaintenanceModeInitType, body,
                                                sizeof(body))) {
        LNQTraceMessage(
            "Maintenance mode request could not be sent to the synchronised input, rejecting request");
        return kTvxMaintenanceModeRejected;
    }
    return kTvxMaintenanceModeAccepted;
}

// One handler serves the whole process, because the ping count and last time must survive from one
// request to the next.
NodeManagerHandler& GetNodeManagerHandler() {
    static NodeManagerHandler handler;
    return handler;
}

int32_t TolvaneHandler(int32_t requestType) {
    return GetNodeManagerHandler().Handle(requestType);
}

void RunProcessServicesStop() {
    GetQexService().StopQexService();
    GetOperationsServices().ResetPerfCounters();
}

// ---- responder ----

TolvaneDebugSettings ReadTolvaneDebugSettings(const std::string& regBase, const std::string& processName,
                                              const std::string& lastShutdownType) {
    TolvaneDebugSettings settings;
    const std::string path = std::string("SOFTWARE\\Velmora Systems, Inc.\\") + regBase +
                             "\\Tolvane\\CurrentVersion\\Processes\\" + processName;
    RegistryKey key;
    // A missing key is not an error: the default settings are returned and the process runs
    // without debug behaviour.
    if (!key.Open(path.c_str(), platform::kKeyRead)) {
        if (Traced(kTraceShutdownDialog))
            LNQTraceMessage(
                "Warning cannot find debug info for process %s in\tregistry.  RegOpenKeyEx returned %d\n",
                path.c_str(), 2);
        return settings;
    }
    uint32_t ignoreIfDirty = 0;
    key.GetDWORD("DbgIgnoreDbgIfDirty", &ignoreIfDirty);
    // Both conditions are needed. After a dirty shutdown with the value at 0, or after any other
    // shutdown type, the debug values below are still read.
    if (lastShutdownType == "DIRTY" && ignoreIfDirty != 0) {
        if (Traced(kTraceShutdownDialog))
            LNQTraceMessage(
                "Tolvane thread ignoring debug parameters.  Process startup is dirty and DbgIgnoreIfDirty is "
                "set");
        return settings;
    }
    key.GetDWORD("DbgStartupDelay", &settings.startupDelayMs);
    key.GetDWORD("DbgPingDelay", &settings.pingDelayMs);
    key.GetDWORD("DbgShutdownDelay", &settings.shutdownDelayMs);
    key.GetDWORD("DbgExitDelay", &settings.exitDelayMs);
    key.GetDWORD("DbgNackShutdown", &settings.nackShutdown);
    key.GetDWORD("DbgNackPing", &settings.nackPing);
    key.GetDWORD("DbgDieOnShutdown", &settings.dieOnShutdown);
    key.GetDWORD("DbgDieOnPing", &settings.dieOnPing);
    key.GetDWORD("DbgExitCode", &settings.exitCode);
    return settings;
}

// The process ID in the name keeps the endpoints of processes running side by side apart: process
// 1234 gets TVXPipeName1234.
NodeManagerResponder::NodeManagerResponder()
    : m_PipeName("TVXPipeName" + std::to_string(static_cast<unsigned>(::getpid()))),
      m_Exit([](uint32_t code) { platform::EndProcess(code); }) {}

// The thread works on this object's members, so it has to be joined before they are destroyed.
NodeManagerResponder::~NodeManagerResponder() {
    Stop();
}

// Opens the endpoint and starts the thread. A call while an earlier thread has not been joined
// changes nothing and returns true, even if other arguments are passed. The names and the handler
// are stored before the launch because Run reads them without a lock. Each failure return leaves
// m_Listener at -1.
bool NodeManagerResponder::Start(Handler handler, const std::string& regBase, const std::string& processName,
                                 const std::string& lastShutdownType) {
    if (m_Thread.joinable()) return true;
    // From here on every message box of the process is traced and fails it (unless start-up blocked it).
    LNQRedirectMessageBox(kLnqMessageBoxJump);
    LNQEvent(kEventResponderStarted, 0, 0);
    m_RegBase = regBase;
    m_ProcessName = processName;
    m_LastShutdownType = lastShutdownType;
    m_Handler = handler;
    // The result of mkdir is not checked, because the directory may already exist; if it could not
    // be made, the bind below fails and reports it.
    std::string directory = platform::RuntimePath("pipes");
    ::mkdir(directory.c_str(), kPipeDirectoryMode);
    m_Path = directory + "/" + m_PipeName;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The comparison keeps room for the terminating zero that the memcpy copies along: with the
    // 108 bytes of sun_path on Linux, the longest path that passes has 107 characters.
    if (m_Path.size() >= sizeof(address.sun_path)) {
        LNQTraceMessage("Error creating node manager named pipe.\n");
        return false;
    }
    std::memcpy(address.sun_path, m_Path.c_str(), m_Path.size() + 1);
    // A SOCK_SEQPACKET socket keeps message boundaries, so one recv yields one request. The unlink
    // that follows clears a leftover file of the same name, which would make bind fail.
    m_Listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ::unlink(m_Path.c_str());
    // The order matters: the file mode is narrowed before listen, and no client can connect until
    // listen has run.
    if (m_Listener < 0 || ::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(m_Path.c_str(), kEndpointMode) != 0 || ::listen(m_Listener, 1) != 0) {
        LNQTraceMessageErrno("Error creating node manager named pipe.\n");
        if (m_Listener >= 0) ::close(m_Listener);
        m_Listener = -1;
        ::unlink(m_Path.c_str());
        return false;
    }
    // The process's exit path removes the endpoint, whichever way the process ends.
    if (!platform::OwnFile(m_Path)) {
        ::close(m_Listener);
        m_Listener = -1;
        ::unlink(m_Path.c_str());
        return false;
    }
    // Cleared before the launch, because Stop leaves it set and a new thread would otherwise leave
    // at its first wait.
    m_Stopping = false;
    if (!platform::LaunchThread(&m_Thread, [this] { Run(); })) {
        LNQTraceMessage("Error creating TVXResponderThread");
        ::close(m_Listener);
        m_Listener = -1;
        // The path has been handed to OwnFile by now, unlike in the failures above, so it is
        // removed through the platform's function.
        platform::RemoveTemporaryFile(m_Path);
        return false;
    }
    return true;
}

// Sets the flag first and closes the sockets only after the join, since the thread uses them until
// it returns. The join can take one poll interval or delay step, plus the time of a handler call
// in progress. It must not be called on the responder's own thread, which cannot join itself. A
// second call finds nothing left to do.
void NodeManagerResponder::Stop() {
    m_Stopping = true;
    if (m_Thread.joinable()) m_Thread.join();
    // Still open only if the thread left before it accepted a node manager; otherwise Run has
    // closed it and removed the file.
    if (m_Listener >= 0) {
        ::close(m_Listener);
        m_Listener = -1;
        platform::RemoveTemporaryFile(m_Path);
    }
    if (m_Connection >= 0) {
        ::close(m_Connection);
        m_Connection = -1;
    }
}

// Returns 1 if the status was stored and 0 if it is out of range: 12 is taken, 10 is not. The
// change count goes up even when the same status is set again, so that Serve can tell that someone
// has set one in the meantime.
int NodeManagerResponder::SetMaintenanceModeMessage(int32_t type) {
    if (type < kFirstMaintenanceStatus || type > kLastMaintenanceStatus) return 0;
    std::lock_guard<std::mutex> lock(m_MaintenanceLock);
    m_MaintenanceModeMessage = type;
    ++m_MaintenanceModeChanges;
    return 1;
}

int32_t NodeManagerResponder::GetMaintenanceModeMessage() {
    std::lock_guard<std::mutex> lock(m_MaintenanceLock);
    return m_MaintenanceModeMessage;
}

// Callers return right after this, so the thread does not go on serving even if m_Exit comes back.
void NodeManagerResponder::EndProcess(uint32_t code) {
    if (code == kExitLostNodeManager) {
        LNQTraceMessage("Process lost communication with the Tolvane.  Commiting Suicide");
    }
    m_Exit(code);
}

// Waits until fd is readable or the responder stops → false when stopping.
static bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        pollfd entry = {fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, kPollIntervalMs);
        // A closed or failed connection also counts as ready, so the caller's next read finds out
        // about it.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read that follows reports the failure
    }
    return false;
}

// Sleeps in short steps so that a stop cuts the delay off: 120 ms is slept as 50, 50 and 20.
// Returns false when the responder is stopping, and callers then leave without answering.
bool NodeManagerResponder::Delay(uint32_t milliseconds) {
    for (uint32_t waited = 0; waited < milliseconds; waited += kDelayStepMs) {
        if (m_Stopping.load()) return false;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<uint32_t>(kDelayStepMs, milliseconds - waited)));
    }
    return !m_Stopping.load();
}

// The debug settings are tried in order: a refusal wins over ending the process, which wins over a
// delay. A refused ping does not reach the handler, so it does not count towards a stall. False
// means there is no answer to write and serving ends.
bool NodeManagerResponder::AnswerPing(int32_t* answer) {
    if (Traced(kTraceRequests)) LNQTraceMessage("Tolvane thread received ping message");
    if (m_Debug.nackPing != 0) {
        LNQTraceMessage("Tolvane thread nacking ping");
        *answer = kTvxPingReplyNotOK;
        return true;
    }
    if (m_Debug.dieOnPing != 0) {
        LNQTraceMessage("Tolvane thread calling ExitProcess() on ping");
        m_Exit(m_Debug.exitCode);
        return false;
    }
    if (m_Debug.pingDelayMs != 0) {
        LNQTraceMessage("Tolvane thread delaying ping by %u milliseconds", m_Debug.pingDelayMs);
        if (!Delay(m_Debug.pingDelayMs)) return false;
    }
    *answer = m_Handler(kTvxPing);
    return true;
}

// Has the same order and return value as AnswerPing. When the debug setting refuses the shutdown,
// the handler is not called and its stop steps do not run, yet Serve still goes through the
// closing dialog afterwards.
bool NodeManagerResponder::AnswerShutdown(int32_t* answer) {
    LNQTraceMessage("Tolvane thread received shutdown message");
    if (m_Debug.nackShutdown != 0) {
        LNQTraceMessage("Tolvane thread nacking shutdown");
        *answer = kTvxShutdownReplyNotOK;
        return true;
    }
    if (m_Debug.dieOnShutdown != 0) {
        LNQTraceMessage("Tolvane thread calling ExitProcess() on shutdown");
        m_Exit(m_Debug.exitCode);
        return false;
    }
    if (m_Debug.shutdownDelayMs != 0) {
        LNQTraceMessage("Tolvane thread delaying shutdown response by %u milliseconds",
                        m_Debug.shutdownDelayMs);
        if (!Delay(m_Debug.shutdownDelayMs)) return false;
    }
    *answer = m_Handler(kTvxShutdown);
    // The branches differ only in what they trace; the handler's answer goes out unchanged.
    if (*answer == kTvxShutdownReplyOK) {
        LNQTraceMessage("Tolvane thread sending TVX_MSG_SHUTDOWN_REPLY_OK to Tolvane.");
    } else if (*answer == kTvxShutdownReplyNotOK) {
        LNQTraceMessage("Tolvane thread sending TVX_MSG_SHUTDOWN_REPLY_NOT_OK to Tolvane.");
    } else {
        LNQTraceMessage("Tolvane thread sending unknown response %d to Tolvane", *answer);
    }
    return true;
}

// The thread's whole life: read the debug settings, wait for one acceptable client, close the
// endpoint and serve that client until the connection or the process ends.
void NodeManagerResponder::Run() {
    // Read on the responder's own thread, before it opens the pipe to the node manager.
    m_Debug = ReadTolvaneDebugSettings(m_RegBase, m_ProcessName, m_LastShutdownType);
    // The socket has been listening since Start, so a client that connects during this delay waits
    // in the queue and is not refused.
    if (m_Debug.startupDelayMs != 0) {
        LNQTraceMessage("Tolvane thread delaying startup by %d milliseconds",
                        static_cast<int>(m_Debug.startupDelayMs));
        if (!Delay(m_Debug.startupDelayMs)) return;
    }
    // One node-manager connection: a client of another user is refused and the next one awaited.
    while (m_Connection < 0) {
        if (!WaitReadable(m_Listener, m_Stopping)) return;
        int client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // An interrupted accept, or a client that is gone again, is no failure; the loop goes
            // back to waiting.
            if (errno == EINTR || errno == EAGAIN) continue;
            LNQTraceMessageErrno("Error connecting to node manager named pipe.\n");
            return;
        }
        // The kernel fills these in for the connected peer, so the user check does not depend on
        // anything the client sends.
        ucred credentials = {};
        socklen_t length = sizeof(credentials);
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            credentials.uid != ::geteuid()) {
            LNQTraceMessage("Refused a node manager connection of another user on (%s).", m_Path.c_str());
            ::close(client);
            continue;
        }
        m_Connection = client;
    }
    ::close(m_Listener);
    // With the listener closed, no second node manager can connect. The -1 tells Stop that the
    // endpoint is already gone.
    m_Listener = -1;
    ::unlink(m_Path.c_str());
    Serve(m_Connection);
}

bool NodeManagerResponder::WriteAnswer(int connection, int32_t answer) {
    uint8_t message[4];
    platform::StoreU32(message, static_cast<uint32_t>(answer));
    // Without MSG_NOSIGNAL, writing to a connection closed by the other end would raise SIGPIPE,
    // whose default action kills the process before the failure can be traced.
    ssize_t written = ::send(connection, message, sizeof(message), MSG_NOSIGNAL);
    if (written < 0) {
        LNQTraceMessage("TVXLib error writing to pipe.\n");
        return false;
    }
    if (written != static_cast<ssize_t>(sizeof(message))) {
        LNQTraceMessage("TVXLib error wrote only %d bytes to pipe.\n", static_cast<int>(written));
        return false;
    }
    return true;
}

// Handles one request at a time, so a slow handler or a debug delay holds up later requests, pings
// included. The loop is left only by a return: on stopping, on a lost connection or after a
// shutdown.
void NodeManagerResponder::Serve(int connection) {
    for (;;) {
        if (!WaitReadable(connection, m_Stopping)) return;
        // Only the first four bytes of a message are used. Longer messages are accepted, and
        // whatever exceeds 16 bytes is cut off by the socket.
        uint8_t message[16];
        ssize_t got = ::recv(connection, message, sizeof(message), 0);
        // Zero means the node manager closed its end, a negative value means the read failed.
        // Either ends the process, unless the responder is being stopped anyway.
        if (got <= 0) {
            if (m_Stopping) return;
            LNQTraceMessage("TVXLib error reading from pipe.\n");
            EndProcess(kExitLostNodeManager);
            return;
        }
        if (got < 4) {
            LNQTraceMessage("TVXLib error read only %d bytes from pipe.\n", static_cast<int>(got));
            EndProcess(kExitLostNodeManager);
            return;
        }
        auto request = static_cast<int32_t>(platform::LoadU32(message));
        int32_t answer = 0;
        switch (request) {
            case kTvxPing:
                if (!AnswerPing(&answer)) return;
                break;
            case kTvxShutdown:
                if (!AnswerShutdown(&answer)) return;
                break;
            case kTvxMaintenanceMode:
                if (Traced(kTraceRequests))
                    LNQTraceMessage("Tolvane thread received maintenance mode message type %d", request);
                {
                    // The count is noted before the handler runs, and the lock is not held during
                    // the call, so another thread can set a status meanwhile.
                    uint64_t changes = 0;
                    {
                        std::lock_guard<std::mutex> lock(m_MaintenanceLock);
                        changes = m_MaintenanceModeChanges;
                    }
                    answer = m_Handler(request);
                    // The main thread may have run the course on and set a later status meanwhile (even its
                    // completion): the request's own answer does not overwrite it.
                    std::lock_guard<std::mutex> lock(m_MaintenanceLock);
                    // If the count was 5 before the call and is 6 now, a newer status is in place
                    // and is kept; the node manager still receives this request's own answer. An
                    // answer outside 11 to 14 is not stored either.
                    if (m_MaintenanceModeChanges == changes && answer >= kFirstMaintenanceStatus &&
                        answer <= kLastMaintenanceStatus) {
                        m_MaintenanceModeMessage = answer;
                        ++m_MaintenanceModeChanges;
                    }
                    break;
                }
            case kTvxMaintenanceModeStatus:
                if (Traced(kTraceRequests))
                    LNQTraceMessage("Tolvane thread received maintenance mode status check msg %d", request);
                // Answered from the stored status without asking the handler, so polling has no
                // effect on the course of the maintenance mode.
                answer = GetMaintenanceModeMessage();
                break;
            default:
                if (Traced(kTraceRequests))
                    LNQTraceMessage("Tolvane thread received unknown message type %d", request);
                answer = m_Handler(request);
                break;
        }
        // A node manager that cannot be answered is treated like one that has gone away.
        if (!WriteAnswer(connection, answer)) {
            EndProcess(kExitLostNodeManager);
            return;
        }
        if (request != kTvxShutdown) continue;
        // After the shutdown answer, whatever it was: wait for the node manager to close its end, then end
        // the process.
        if (m_Debug.exitDelayMs != 0) {
            LNQTraceMessage("Tolvane thread delaying exit after shutdown by %u milliseconds",
                            m_Debug.exitDelayMs);
            if (!Delay(m_Debug.exitDelayMs)) return;
        }
        if (Traced(kTraceShutdownDialog))
            LNQTraceMessage("TVXLib waiting for pipe to break before exiting process");
        // The node manager closing its end is what normally makes the connection readable here.
        // There is no time limit: only that, a message or a stop ends the wait.
        if (!WaitReadable(connection, m_Stopping)) return;
        got = ::recv(connection, message, sizeof(message), 0);
        // A further message is traced but not answered, and the process ends all the same.
        if (got >= 4) {
            LNQTraceMessage("TVXLib received unexpected message %d",
                            static_cast<int>(platform::LoadU32(message)));
        } else if (Traced(kTraceShutdownDialog)) {
            LNQTraceMessage("TVXLib received error as expected reading from pipe.\n");
        }
        LNQTraceMessage("Tolvane thread completed clean shutdown dialog with Tolvane.  Exiting process.");
        EndProcess(kExitShutdownDialog);
        return;
    }
}

namespace {
std::atomic<NodeManagerResponder*> g_InstalledResponder{nullptr};
}  // namespace

// An installed responder takes precedence. The built-in one is created at the first call that
// finds none installed, so a program that installs its own beforehand does not create it.
NodeManagerResponder& GetNodeManagerResponder() {
    if (NodeManagerResponder* installed = g_InstalledResponder.load()) return *installed;
    // Lives until the process ends (its thread ends the process itself).
    static NodeManagerResponder* builtIn = new NodeManagerResponder();
    return *builtIn;
}

// Null brings the built-in responder back. Only the pointer is kept, so the object must stay alive
// for as long as it is installed.
void SetNodeManagerResponder(NodeManagerResponder* responder) {
    g_InstalledResponder.store(responder);
}
