/*
 * Accepts clients on a listener thread and serves them one after the other. Start launches that
 * thread, which binds, announces the port and enters ServeConnections; there each client gets a
 * receiver thread, and DrainMessages adds a sender thread. A connection is ended by closing its
 * socket in Reset: the receiver's ReadLine then fails, the receiver stops the heartbeat and the
 * sender, and the accept loop joins it and drops the client. lock_ orders Start, Stop and Reset,
 * connLock_ guards the shared references, and failureLock_ guards the failure text.
 */
#include "zelvo/qex/server/connection_handler.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <chrono>

#include "foundation/lnq/lnq.h"
#include "platform/thread.h"
#include "zelvo/qex/qex_trace.h"
#include "zelvo/qex/wire_formatter.h"

namespace {

// The user-data trace setting that switches the wire trace of the QEX connection on: these 4 bytes exactly.
constexpr uint8_t kQexWireTraceCode[4] = {'Q', 'E', 'X', 'W'};

}  // namespace

ConnectionHandler::ConnectionHandler(std::string name, std::string address, uint16_t port)
    : name_(std::move(name)), address_(std::move(address)), port_(port) {}

ConnectionHandler::~ConnectionHandler() {
    Stop();
}

std::string ConnectionHandler::GetFailureText() const {
    std::lock_guard<std::mutex> hold(failureLock_);
    return failure_;
}

// The first reason wins. After a heartbeat loss the text stays "Heartbeat loss", although the
// receiver then calls Reset("ReadLine failed"), so the connection-ended event names the cause and
// not its consequence.
void ConnectionHandler::RecordFailure(const std::string& text) {
    std::lock_guard<std::mutex> hold(failureLock_);
    if (failure_.empty()) failure_ = text;
}

void ConnectionHandler::ClearFailure() {
    std::lock_guard<std::mutex> hold(failureLock_);
    failure_.clear();
}

// The copy keeps the listener alive after the lock is released, so Accept can block without
// holding connLock_ while Stop closes the same listener.
std::shared_ptr<Listener> ConnectionHandler::CopyListener() {
    std::lock_guard<std::mutex> hold(connLock_);
    return listener_;
}

bool ConnectionHandler::IsWireTraceEnabled() const {
    if (LnqGetUserDataLength() != sizeof(kQexWireTraceCode)) return false;
    // Bits count from 1, starting at the top bit of the first byte. 'Q' is 0x51, so bits 2, 4 and
    // 8 must be on and bits 1, 3, 5, 6 and 7 off; one wrong bit among the 32 means no wire trace.
    for (uint32_t bit = 1; bit <= 32; ++bit) {
        uint8_t byte = kQexWireTraceCode[(bit - 1) / 8];
        bool want = (byte & (0x80 >> ((bit - 1) % 8))) != 0;
        if ((LNQUserDataTraceOn(bit) != 0) != want) return false;
    }
    return true;
}

// The event is set only after a successful bind, so a failed bind shows here as a time-out.
bool ConnectionHandler::WaitListening(uint32_t timeoutMs) {
    return listening_.Wait(timeoutMs) == platform::WaitResult::kSignalled;
}

// Returning true means that the listener thread runs, not that the port is bound: a bind error
// comes later, through OnFailure. A call while running changes nothing.
bool ConnectionHandler::Start() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (running_) return true;
    LNQTraceMessage("%s Starting ConnectionHandler ...", name_.c_str());
    ClearFailure();
    listening_.Reset();
    // With 0 here GetListeningPort falls back to the configured port until the new bind is done.
    boundPort_ = 0;
    {
        std::lock_guard<std::mutex> conn(connLock_);
        listener_ = std::make_shared<Listener>(CreateStreamSocket(), address_, port_);
    }
    UpdateQoS();
    // Set before the launch, because the new thread's serving loop tests it and would end at once
    // on false.
    running_ = true;
    if (!platform::LaunchThread(&listenerThread_, [this] { ListenerThread(); })) {
        running_ = false;
        {
            std::lock_guard<std::mutex> conn(connLock_);
            listener_.reset();
        }
        OnFailure("could not start ListenerThread");
        LNQTraceMessage("%s could not start Listener thread.", name_.c_str());
    }
    return running_;
}

bool ConnectionHandler::Stop() {
    std::thread listener;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!running_ && !listenerThread_.joinable()) return true;
        LNQTraceMessage("%s Stopping ConnectionHandler ...", name_.c_str());
        running_ = false;
        Reset("Connection Handler Stopping");
        std::shared_ptr<Listener> current = CopyListener();
        if (current) current->Close();
        // The thread is moved out so that it can be joined after lock_ is released. The listener
        // thread joins the receiver, and the receiver calls Reset, which takes lock_; joining
        // while holding it would deadlock.
        listener = std::move(listenerThread_);
    }
    // Joined without the lock: the serving loop ends once the client and the listener are closed.
    if (listener.joinable()) listener.join();
    return true;
}

void ConnectionHandler::ListenerThread() {
    LNQTraceMessage("%s Listener thread starting...", name_.c_str());
    std::shared_ptr<Listener> listener = CopyListener();
    if (!listener || listener->GetSocket() < 0) {
        RecordFailure(FormatSocketError("socket"));
    } else {
        std::string error = listener->BindAndListen(GetListenBacklog());
        if (!error.empty()) {
            RecordFailure(error);
        } else {
            // Stored before the event is set, so a caller woken in WaitListening reads the real
            // port even when port 0 was configured.
            boundPort_ = listener->BoundPort();
            listening_.Set();
            OnListening();
            ServeConnections();
        }
    }
    {
        std::lock_guard<std::mutex> conn(connLock_);
        listener_.reset();
    }
    listener.reset();
    // Still running means that Stop did not ask for this end, so it is reported as a failure.
    // "Unexpected error" is used only when no earlier reason was recorded.
    if (running_) {
        RecordFailure("Unexpected error");
        std::string text = GetFailureText();
        OnFailure(text);
        LNQTraceMessage("ConnectionHandler::ListenerThread() failed [%s]", text.c_str());
    }
    LNQTraceMessage("%s Listener thread exiting...", name_.c_str());
}

// The manager is kept as a plain pointer and is not owned; it must outlive the receiver and sender
// threads, which call it.
QEXConnectionHandler::QEXConnectionHandler(QEX::DequeuingInterface* manager, std::string address,
                                           uint16_t port, uint32_t heartbeatInterval, uint32_t heartbeatCount)
    : ConnectionHandler("QEX", std::move(address), port),
      manager_(manager),
      heartbeatInterval_(heartbeatInterval),
      heartbeatCount_(heartbeatCount) {}

// Stops here and not just in the base destructor: the threads use this class's overrides and
// members, which are gone by the time the base destructor runs. The second Stop then finds nothing
// to join and returns.
QEXConnectionHandler::~QEXConnectionHandler() {
    Stop();
}

std::shared_ptr<Connection> QEXConnectionHandler::CopyClient() {
    std::lock_guard<std::mutex> hold(connLock_);
    return client_;
}

// Stays true after Reset has closed the client, until the accept loop has joined the receiver and
// cleared client_.
bool QEXConnectionHandler::HasConnection() {
    return CopyClient() != nullptr;
}

void QEXConnectionHandler::OnListening() {
    LNQEventI1S1(kQexEventListening, 0, 0, GetListeningPort(), address_.c_str());
}

void QEXConnectionHandler::OnFailure(const std::string& text) {
    LNQEventI1S2(kQexEventFailure, 0, 0, GetListeningPort(), address_.c_str(), text.c_str());
}

void QEXConnectionHandler::UpdateQoS() {
    // Marking is applied to each accepted connection of the listening port (IP_TOS); DSCP 0 marks nothing.
    if (QEX::TraceOn(QEX::kTraceDetail)) {
        if (dscp_ != 0)
            LNQTraceMessage("QEX QoS marking of port %u [dscp:%d]", static_cast<unsigned>(port_), dscp_);
        else
            LNQTraceMessage("QEX QoS marking of port %u off", static_cast<unsigned>(port_));
    }
}

// Runs on the listener thread. Leaving the loop while running_ is still set, as after a failed
// Accept, makes ListenerThread report a failure.
void QEXConnectionHandler::ServeConnections() {
    while (running_) {
        std::shared_ptr<Listener> listener = CopyListener();
        if (!listener) {
            LNQTraceMessage("QEX Listener has been reset");
            break;
        }
        LNQEventI1S1(kQexEventWaiting, 0, 0, GetListeningPort(), address_.c_str());
        LNQTraceMessage("QEX waiting for incoming connection ...");
        std::string error;
        std::shared_ptr<Connection> client = listener->Accept(&error);
        if (!client) {
            RecordFailure(error);
            break;
        }
        if (dscp_ != 0) {
            // DSCP fills the upper six bits of the TOS byte: 46 becomes 184. The result is not
            // checked, so a client whose marking fails is served unmarked.
            int tos = dscp_ << 2;
            setsockopt(client->GetSocket(), IPPROTO_IP, IP_TOS, &tos, sizeof tos);
        }
        {
            // Stop clears running before it resets the client under this lock: a client accepted while
            // stopping is closed here, never served.
            std::lock_guard<std::mutex> hold(connLock_);
            if (!running_) {
                client->Close();
                break;
            }
            // Must be in place before the receiver is launched, which fetches its connection
            // through CopyClient.
            client_ = client;
        }
        ++accepted_;
        LNQEventI2S2(kQexEventAccepted, 0, 0, GetListeningPort(), client->GetPort(), address_.c_str(),
                     client->GetAddress().c_str());
        LNQTraceMessage("QEX accepted a connection request from %s:%d", client->GetAddress().c_str(),
                        client->GetPort());
        if (!platform::LaunchThread(&receiver_, [this] { ReceiverThread(); })) {
            client->Close();
            {
                std::lock_guard<std::mutex> hold(connLock_);
                client_.reset();
            }
            RecordFailure("Failure starting ReceiverThread");
            break;
        }
        // No further client is accepted until this one's receiver has ended.
        receiver_.join();
        ++ended_;
        LNQEventI2S3(kQexEventConnectionEnded, 0, 0, GetListeningPort(), client->GetPort(), address_.c_str(),
                     client->GetAddress().c_str(), GetFailureText().c_str());
        // Cleared only now, when the receiver has ended and has joined the sender, so no thread of
        // this connection can pick up the next client.
        std::lock_guard<std::mutex> hold(connLock_);
        client_.reset();
    }
    LNQEventI1S1(kQexEventAcceptLoopEnded, 0, 0, GetListeningPort(), address_.c_str());
}

void QEXConnectionHandler::ReceiverThread() {
    LNQTraceMessage("QEX Receiver thread starting...");
    std::shared_ptr<Connection> client = CopyClient();
    if (!client) {
        RecordFailure("Unable to get connection on receiver thread");
        LNQTraceMessage("QEX Receiver thread exiting...");
        return;
    }
    // Drops the reason left by the previous connection, which would otherwise keep this one's from
    // being recorded.
    ClearFailure();
    // Started on this thread on purpose: the timer belongs to the thread that sets it, and its
    // ticks run inside the ReadLine calls below.
    heartbeat_.Start(heartbeatInterval_, heartbeatCount_);
    std::string line;
    while (client->ReadLine(&line)) {
        if (IsWireTraceEnabled()) LNQTraceMessage("QEX wire in: %s", line.c_str());
        manager_->HandleInboundLine(line);
    }
    heartbeat_.Stop();
    if (QEX::TraceOn(QEX::kTraceQueues))
        LNQTraceMessage("QEX ReceiverThread ReadLine() returned 0, CloseConnection()");
    // The client is closed before the sender is told to stop and joined; a sender that is still
    // writing fails and comes back to its stop check.
    Reset("ReadLine failed");
    StopSender();
    LNQTraceMessage("QEX Receiver thread exiting...");
}

void QEXConnectionHandler::StopSender() {
    if (!sender_.joinable()) return;
    if (QEX::TraceOn(QEX::kTraceQueues)) LNQTraceMessage("QEX ReceiverThread shutting down Sender");
    senderStop_.Set();
    sender_.join();
    // Cleared after the join, because a false flag lets DrainMessages start a new thread in
    // sender_.
    senderRunning_ = false;
}

bool QEXConnectionHandler::DrainMessages() {
    if (senderRunning_) return true;
    // A stop signal that the previous sender did not take would end the new one at its first
    // check.
    senderStop_.Reset();
    std::shared_ptr<Connection> client = CopyClient();
    if (!client) {
        LNQTraceMessage("QEX ConnectionHandler::DrainMessages: connection is not valid");
        return false;
    }
    LNQEventI2S2(kQexEventSenderStarted, 0, 0, GetListeningPort(), client->GetPort(), address_.c_str(),
                 client->GetAddress().c_str());
    senderRunning_ = true;
    if (!platform::LaunchThread(&sender_, [this] { SendThread(); })) {
        senderRunning_ = false;
        LNQTraceMessage("QEX ConnectionHandler::SenderThread could not be started, Stop() connection");
        // Closes the client, which ends the receiver's read loop and with it the connection,
        // instead of keeping a client that gets no events.
        Reset("Sender could not start");
        return false;
    }
    return true;
}

// Empties the queue before it waits, so events queued before the sender started go out without a
// new signal.
void QEXConnectionHandler::SendThread() {
    LNQTraceMessage("QEX Sender thread starting...");
    std::shared_ptr<platform::IoEvent> ready = manager_->GetDataReadyEvent();
    const int fds[2] = {senderStop_.fd(), ready->fd()};
    for (;;) {
        // The stop signal wins over waiting data.
        if (senderStop_.TryTake()) break;
        std::shared_ptr<const QEX::QexEvent> event = manager_->GetNextMessage();
        if (event) {
            if (!writeToClient(manager_->Encode(*event))) {
                // The event goes back to the manager and is tried again on the next pass. The
                // short sleep keeps a closed connection from turning this into a busy loop until
                // the stop signal arrives.
                manager_->RequeueLastMessage();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            continue;
        }
        // Which descriptor woke the wait does not matter: the head of the loop checks the stop
        // signal first and then the queue.
        int which = platform::WaitReadable(fds, 2, platform::kWaitForever);
        if (which < 0) {
            LNQTraceMessage("QEX WaitForMultipleObjects failed in ConnectionHandler::SendThread()!");
            break;
        }
    }
    LNQTraceMessage("QEX Sender thread exiting...");
}

// Called from the sender thread for events and from the receiver thread for heartbeats. False
// leaves the next step to the caller: the sender requeues, the heartbeat counts the request as
// unanswered.
bool QEXConnectionHandler::writeToClient(const std::string& line) {
    if (IsWireTraceEnabled() && !line.empty())
        LNQTraceMessage("QEX wire out: %.*s", static_cast<int>(line.size() - 1), line.c_str());
    std::shared_ptr<Connection> client = CopyClient();
    if (!client) {
        if (QEX::TraceOn(QEX::kTraceQueues))
            LNQTraceMessage("QEXConnectionHandler::writeToClient() failed, no connection");
        return false;
    }
    if (!writeLock_.TryLockFor(std::chrono::seconds(1))) {
        LNQTraceMessage("QEX WriteToClient() can't accquire write lock.");
        return false;
    }
    bool written = client->Write(line);
    writeLock_.Unlock();
    if (!written) LNQTraceMessage("QEX WriteToClient() Failed");
    return written;
}

bool QEXConnectionHandler::SendHeartbeatReq(const QEX::QexHeartbeatReq& request) {
    return writeToClient(WireFormatter::Encode(request));
}

// Closes the client but joins nothing and leaves client_ set, so the receiver thread can call it
// on itself from a heartbeat tick. Stop calls it with lock_ already held, which is why that mutex
// is recursive. Without a client just the reason is recorded.
void QEXConnectionHandler::Reset(const std::string& reason) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    RecordFailure(reason);
    std::shared_ptr<Connection> client = CopyClient();
    if (client) {
        LNQTraceMessage("QEX ConnectionHandler::Reset");
        client->Close();
    }
}
