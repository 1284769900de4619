#include "controller/process/node_manager.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "controller/controller_events.h"
#include "controller/global_information.h"
#include "controller/operations_services.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/qex_service.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/message_box/lnq_message_box.h"
#include "foundation/lnq/xrb_client_stop.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temporary_file.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {

constexpr mode_t kPipeDirectoryMode = 0700;
constexpr mode_t kEndpointMode = 0600;
constexpr int kPollIntervalMs = 200;
constexpr int32_t kFirstMaintenanceStatus = 11;
constexpr int32_t kLastMaintenanceStatus = 14;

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

int32_t NodeManagerHandler::HandlePing() {
    GlobalInformation* info = GetGlobalInformation();
    uint64_t now = info->GetCurrentTimeLocked();
    if (now != 0) {
        if (m_LastTime == 0 || now != m_LastTime) {
            m_LastTime = now;
            m_Count = 0;
        } else {
            ++m_Count;
        }
    }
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

int32_t NodeManagerHandler::HandleShutdown() {
    RunProcessServicesStop();
    GetDiskWriter().StopDiskWriter();
    LNQEvent(controller_events::kEventShutdown, 0, 0);
    GetXrbClientForLnq().StopClient(0);
    return kTvxShutdownReplyOK;
}

int32_t NodeManagerHandler::HandleMaintenanceMode() {
    GlobalInformation* info = GetGlobalInformation();
    if (!info->IsControlBlockPublished()) return kTvxMaintenanceModeRejected;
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

NodeManagerResponder::NodeManagerResponder()
    : m_PipeName("TVXPipeName" + std::to_string(static_cast<unsigned>(::getpid()))),
      m_Exit([](uint32_t code) { platform::EndProcess(code); }) {}

NodeManagerResponder::~NodeManagerResponder() {
    Stop();
}

bool NodeManagerResponder::Start(Handler handler, const std::string& /*regBase*/,
                                 const std::string& /*processName*/,
                                 const std::string& /*lastShutdownType*/) {
    if (m_Thread.joinable()) return true;
    // From here on every message box of the process is traced and fails it (unless start-up blocked it).
    LNQRedirectMessageBox(kLnqMessageBoxJump);
    m_Handler = handler;
    std::string directory = platform::RuntimePath("pipes");
    ::mkdir(directory.c_str(), kPipeDirectoryMode);
    m_Path = directory + "/" + m_PipeName;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (m_Path.size() >= sizeof(address.sun_path)) {
        LNQTraceMessage("Error creating node manager named pipe.\n");
        return false;
    }
    std::memcpy(address.sun_path, m_Path.c_str(), m_Path.size() + 1);
    m_Listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ::unlink(m_Path.c_str());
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
    m_Stopping = false;
    if (!platform::LaunchThread(&m_Thread, [this] { Run(); })) {
        LNQTraceMessage("Error creating TVXResponderThread");
        ::close(m_Listener);
        m_Listener = -1;
        platform::RemoveTemporaryFile(m_Path);
        return false;
    }
    return true;
}

void NodeManagerResponder::Stop() {
    m_Stopping = true;
    if (m_Thread.joinable()) m_Thread.join();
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

int NodeManagerResponder::SetMaintenanceModeMessage(int32_t type) {
    if (type < kFirstMaintenanceStatus || type > kLastMaintenanceStatus) return 0;
    std::lock_guard<std::mutex> lock(m_MaintenanceLock);
    m_MaintenanceModeMessage = type;
    return 1;
}

int32_t NodeManagerResponder::GetMaintenanceModeMessage() {
    std::lock_guard<std::mutex> lock(m_MaintenanceLock);
    return m_MaintenanceModeMessage;
}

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
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read that follows reports the failure
    }
    return false;
}

void NodeManagerResponder::Run() {
    // One node-manager connection: a client of another user is refused and the next one awaited.
    while (m_Connection < 0) {
        if (!WaitReadable(m_Listener, m_Stopping)) return;
        int client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            LNQTraceMessageErrno("Error connecting to node manager named pipe.\n");
            return;
        }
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
    m_Listener = -1;
    ::unlink(m_Path.c_str());
    Serve(m_Connection);
}

bool NodeManagerResponder::WriteAnswer(int connection, int32_t answer) {
    uint8_t message[4];
    platform::StoreU32(message, static_cast<uint32_t>(answer));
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

void NodeManagerResponder::Serve(int connection) {
    for (;;) {
        if (!WaitReadable(connection, m_Stopping)) return;
        uint8_t message[16];
        ssize_t got = ::recv(connection, message, sizeof(message), 0);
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
            case kTvxShutdown:
                LNQTraceMessage("Tolvane thread received shutdown message");
                answer = m_Handler(request);
                if (answer == kTvxShutdownReplyOK) {
                    LNQTraceMessage("Tolvane thread sending TVX_MSG_SHUTDOWN_REPLY_OK to Tolvane.");
                } else if (answer == kTvxShutdownReplyNotOK) {
                    LNQTraceMessage("Tolvane thread sending TVX_MSG_SHUTDOWN_REPLY_NOT_OK to Tolvane.");
                } else {
                    LNQTraceMessage("Tolvane thread sending unknown response %d to Tolvane", answer);
                }
                break;
            case kTvxMaintenanceMode:
                answer = m_Handler(request);
                SetMaintenanceModeMessage(answer);
                break;
            case kTvxMaintenanceModeStatus:
                answer = GetMaintenanceModeMessage();
                break;
            default:
                answer = m_Handler(request);
                break;
        }
        if (!WriteAnswer(connection, answer)) {
            EndProcess(kExitLostNodeManager);
            return;
        }
        if (request != kTvxShutdown) continue;
        // After the shutdown answer: wait for the node manager to close its end, then end the process.
        if (!WaitReadable(connection, m_Stopping)) return;
        got = ::recv(connection, message, sizeof(message), 0);
        if (got >= 4) {
            LNQTraceMessage("TVXLib received unexpected message %d",
                            static_cast<int>(platform::LoadU32(message)));
        }
        LNQTraceMessage("Tolvane thread completed clean shutdown dialog with Tolvane.  Exiting process.");
        EndProcess(kExitShutdownDialog);
        return;
    }
}

namespace {
std::atomic<NodeManagerResponder*> g_InstalledResponder{nullptr};
}  // namespace

NodeManagerResponder& GetNodeManagerResponder() {
    if (NodeManagerResponder* installed = g_InstalledResponder.load()) return *installed;
    // Lives until the process ends (its thread ends the process itself).
    static NodeManagerResponder* builtIn = new NodeManagerResponder();
    return *builtIn;
}

void SetNodeManagerResponder(NodeManagerResponder* responder) {
    g_InstalledResponder.store(responder);
}
