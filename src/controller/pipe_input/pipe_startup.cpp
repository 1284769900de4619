/*
 * Settles which of two starting processes begins with a fresh model and which takes over the
 * other's state. InitXRBHandler is a state machine fed with one message at a time, and its clock
 * ticks move it past its waits. SendGetInSync opens a state pipe and sends the request; when that
 * request returns, WaitForPartnerState blocks the main thread while ReceiveSyncMessages works on a
 * connection thread. The two hand over through atomic flags: m_Receiving, then m_MayBeRead, then
 * m_Built or m_Failed. Start-up ends in Complete, whichever way it was decided.
 */
#include "controller/pipe_input/pipe_startup.h"

#include <cstring>

#include "foundation/transfer/transfer_builder.h"
#include "transport/state_delivery.h"
#include "transport/xrb/xrb_pipe.h"

namespace pipe_input {

namespace {

constexpr uint8_t kClassQVO = 6;
constexpr uint8_t kTypeGetInSync = 1;
// Controller time counts 10,000,000 units a second, so a 30-second back-off is 300,000,000 units.
constexpr uint64_t kUnitsPerSecond = 10000000ULL;
constexpr uint32_t kConnectionPollMs = 100;
constexpr uint16_t kReceiveVersion = 1;

// Copies at most 31 bytes into the cleared 32-byte field, so a terminating zero is left whatever
// the length of the name.
void PutName(const std::string& text, uint8_t* field) {
    std::memset(field, 0, kRequestNameField);
    std::memcpy(field, text.data(), std::min(text.size(), kRequestNameField - 1));
}

// The search stops at the field's end, so a name without a zero is refused instead of running on
// into the next field.
bool GetName(const uint8_t* field, std::string* text) {
    const void* nul = std::memchr(field, 0, kRequestNameField);
    if (nul == nullptr) return false;
    text->assign(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(nul) - field);
    return true;
}

// Stores the lowest byte first on any machine: 0x0102 becomes 02 01 00 00.
void PutU32(uint32_t value, uint8_t* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* in) {
    // The top byte is made unsigned before its shift, since 128 or more moved up by 24 does not
    // fit a signed int.
    return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

}  // namespace

// The user value of a state pipe. It ties the pipe's connections to the instance number the pipe
// was opened under, and stays in m_Listeners because a late connection may still read it.
struct PipeStartup::Listener {
    PipeStartup* owner;
    uint32_t instance;
};

// Writes all 72 bytes, so out must have room for kRequestSize.
void EncodeRequest(const GetInSyncRequest& request, uint8_t* out) {
    PutName(request.computer, out);
    PutU32(request.processId, out + kRequestProcessIdOffset);
    PutU32(request.requestId, out + kRequestIdOffset);
    PutName(request.pipeName, out + kRequestPipeOffset);
}

// Bytes beyond the 72 are ignored. On false the computer name may already have been overwritten,
// so the request is to be used only on true.
bool DecodeRequest(const uint8_t* body, size_t length, GetInSyncRequest* request) {
    if (length < kRequestSize) return false;
    if (!GetName(body, &request->computer) || !GetName(body + kRequestPipeOffset, &request->pipeName))
        return false;
    request->processId = GetU32(body + kRequestProcessIdOffset);
    request->requestId = GetU32(body + kRequestIdOffset);
    return true;
}

// userValue must be a Listener, as ReceiveSyncMessages casts it back to one.
std::unique_ptr<XRBPipe> PipeStartupHooks::ListenStatePipe(const std::string& name, void* userValue) {
    auto pipe = std::make_unique<XRBPipe>(name, ".");
    pipe->Listen(nullptr, &PipeStartup::ReceiveSyncMessages, 1, userValue, 1024);
    return pipe;
}

int PipeStartupHooks::ReceiveState(XRBPipeConnection* connection) {
    // The receive builds the objects: a received GlobalObject and control block take over from the ones
    // this process made for its start-up.
    TransferBuilder builder;
    builder.SetVersion(kReceiveVersion);
    return ReceiveXRBPipe(&builder, connection);
}

PipeStartup::PipeStartup(PipeStartupHooks* hooks, std::string computerName, uint32_t processId)
    : m_Hooks(hooks), m_ComputerName(std::move(computerName)), m_ProcessId(processId) {}

PipeStartup::~PipeStartup() {
    // Closing first makes waiting connections stale, so they stop polling, and moves the pipe to
    // the list that the check below goes through.
    CloseStatePipe();
    // A connection thread holds its listener and this start-up until it ends; wait for every one (bounded).
    // A connection counts with its pipe from its accept (its thread may not have started yet) until its
    // function deletes it, and with m_Connections from the function's start until its last step.
    auto running = [&] {
        if (m_Connections.load() > 0) return true;
        for (const auto& pipe : m_ClosedPipes)
            if (pipe->GetOpenConnections() > 0) return true;
        return false;
    };
    // 200 sleeps of 50 ms limit the wait to about 10 seconds.
    for (int i = 0; i < 200 && running(); ++i) m_Hooks->Sleep(50);
}

void PipeStartup::InitXRBHandler(const XrbHeader& header, const uint8_t* body) {
    if (m_Initialised) return;
    const bool tick = header.messageClass == kXrbClassService && header.messageType == XRB_MSG_CLOCK_TICK;
    // Runs before the state is looked at, because a tick sets the controller time that the
    // deadlines below are compared with.
    if (header.messageClass == kXrbClassService) m_Hooks->ProcessXRBMsgs(header, body);
    switch (m_State) {
        case kWaitFirstTick:
            if (!tick) return;
            m_Hooks->Trace("Handled initial time message.");
            SendGetInSync();
            return;
        case kRequestSent: {
            if (tick) {
                // The state stays as it is, so a request that returns late is still handled, and
                // each further tick reports the failure again.
                if (m_Hooks->CurrentTime() > m_Deadline)
                    m_Hooks->Failure(
                        "QVOInput::InitXRBHandler Timeout waiting for GetInSync message to return.");
                return;
            }
            if (header.messageClass != kClassQVO || header.messageType != kTypeGetInSync) return;
            GetInSyncRequest request;
            if (!DecodeRequest(body, header.bodyLength, &request)) {
                m_Hooks->Trace("QVOInput::InitXRBHandler - GetInSync request of " +
                               std::to_string(header.bodyLength) + " bytes is malformed: dropped");
                return;
            }
            if (request.processId == m_ProcessId && request.computer == m_ComputerName) {
                // A request sent before a back-off can still arrive; its pipe is closed, so only
                // the latest id counts.
                if (request.requestId != m_RequestId) return;
                m_Hooks->Trace("Received my get in sync back.");
                WaitForPartnerState();
                return;
            }
            // On one computer the names are equal and the process id decides: process 100 seeing
            // the request of 200 starts fresh and answers, while 200 seeing the request of 100
            // backs off.
            const int order = std::strcmp(m_ComputerName.c_str(), request.computer.c_str());
            if (order < 0 || (order == 0 && m_ProcessId < request.processId)) {
                // The requester with the larger key got its own request back first and now waits for a
                // state; no running process will send one. This process, the smaller key, becomes the
                // running one at once and answers the request, where waiting as well would leave both
                // to start fresh with models of their own.
                m_Hooks->Trace("Answering the get in sync of " + request.computer + "/" +
                               std::to_string(request.processId) + " with a fresh model.");
                CloseStatePipe();
                m_AnswerRequest = true;
                Complete(1);
                return;
            }
            // The own request is given up together with its pipe; should it return during the
            // back-off, it is ignored.
            CloseStatePipe();
            m_State = kBackOff;
            // The unit constant is 64 bits wide and so is the product; 500 seconds would already
            // exceed 32 bits.
            m_Deadline = m_Hooks->CurrentTime() + m_Timing.backOffSeconds * kUnitsPerSecond;
            m_Hooks->Trace("Starting 30 second backoff.");
            return;
        }
        case kBackOff:
            // This tick only resets the state; the next one sends the new request.
            if (tick && m_Hooks->CurrentTime() > m_Deadline) {
                m_State = kWaitFirstTick;
                m_Hooks->Trace("30 second backoff complete.");
            }
            return;
        case kGiveUp:
            // The process's own model is in place here: it was either never discarded or made
            // again after a failed receive.
            if (!tick) return;
            m_Hooks->Trace("Received final time message.");
            Complete(1);
            return;
    }
}

void PipeStartup::SendGetInSync() {
    m_Failed = false;
    m_Receiving = false;
    m_Outstanding = false;
    m_MayBeRead = false;
    m_Built = false;
    GetInSyncRequest request;
    request.computer = m_ComputerName;
    request.processId = m_ProcessId;
    request.requestId = m_Hooks->TickCount();
    m_RequestId = request.requestId;
    // The signed casts can give a minus sign: tick count 4294967295 is written as -1. The longest
    // name has 25 characters and fits its field.
    request.pipeName = "_p" + std::to_string(static_cast<int32_t>(m_RequestId)) + "." +
                       std::to_string(static_cast<int32_t>(m_ProcessId));
    m_PipeName = request.pipeName;
    uint8_t body[kRequestSize];
    EncodeRequest(request, body);

    CloseStatePipe();
    // Closing has already raised the number once, so the first request goes from 0 to 1 there and
    // gets instance 2 here.
    const uint32_t instance = m_Instance.fetch_add(1) + 1;
    m_Listeners.push_back(std::make_unique<Listener>(Listener{this, instance}));
    // Set before listening, because a connection that finds it false is turned away.
    m_Outstanding = true;
    m_StatePipe = m_Hooks->ListenStatePipe(m_PipeName, m_Listeners.back().get());
    // The partner may connect as soon as it sees the request, so the listener gets time to be
    // ready first.
    m_Hooks->Sleep(m_Timing.listenerReadyMs);

    m_Hooks->SendRequest(body, sizeof body);
    m_Hooks->Trace("Sent a get in sync messages.");
    m_State = kRequestSent;
    m_Deadline = m_Hooks->CurrentTime() + m_Timing.requestDeadlineSeconds * kUnitsPerSecond;
}

void PipeStartup::WaitForPartnerState() {
    // Blocks the main thread, so no ticks are handled meanwhile; the wait is therefore measured
    // with TickCount and not with the controller time.
    const uint32_t start = m_Hooks->TickCount();
    while (!m_Receiving) {
        // Unsigned subtraction survives a wrap of the counter: from 4294967000 to 704 gives 1000
        // ms.
        if (m_Hooks->TickCount() - start >= m_Timing.connectWaitMs) {
            m_Hooks->Trace("Timeout waiting for other QVO to connect.");
            m_State = kGiveUp;
            CloseStatePipe();
            return;
        }
        m_Hooks->Sleep(m_Timing.pollMs);
    }
    // Waits until a partner has connected, so a timeout above keeps the model, and comes before
    // m_MayBeRead, so the received objects do not meet the old ones.
    m_Hooks->DiscardStartupModel();
    m_MayBeRead = true;
    while (!m_Built) {
        if (m_Failed) {
            m_State = kGiveUp;
            // The pipe is closed before the model is made again, so that no connection still
            // counts as current by then.
            CloseStatePipe();
            m_Hooks->RestoreStartupModel();
            return;
        }
        m_Hooks->Sleep(m_Timing.pollMs);
    }
    CloseStatePipe();
    // Follows the receive because the process's hook seeds the GlobalObject in place at that
    // moment, which is now the received one.
    m_Hooks->Reseed();
    Complete(2);
}

void PipeStartup::CloseStatePipe() {
    m_Outstanding = false;
    // Raised even when no pipe is open; connections of earlier pipes compare their number with it
    // and stop.
    m_Instance.fetch_add(1);
    if (m_StatePipe != nullptr) {
        m_StatePipe->Close();
        // Kept: its connections may still run, and the destructor waits for them.
        m_ClosedPipes.push_back(std::move(m_StatePipe));
    }
}

// Result 1 stands for a fresh model and 2 for a received one, which leaves no request to answer.
void PipeStartup::Complete(int result) {
    m_Initialised = true;
    if (result == 2) m_AnswerRequest = false;
    m_Hooks->InitComplete(result, m_Hooks->CurrentTime() + 1, m_Hooks->ZoneDelta());
}

// Owns the connection and deletes it on both ways out. Its thread shares only the atomic flags and
// the hooks with the main thread.
void PipeStartup::ReceiveSyncMessages(XRBPipeConnection* connection) {
    auto* listener = static_cast<Listener*>(connection->GetUserValue());
    PipeStartup* self = listener != nullptr ? listener->owner : nullptr;
    if (self == nullptr) {
        delete connection;
        return;
    }
    self->m_Connections.fetch_add(1);
    auto current = [&] { return self->m_Instance.load() == listener->instance; };
    if (current() && self->m_Outstanding) {
        // Ends the main thread's first wait; the receive then holds until that thread has
        // discarded its model or the pipe is closed.
        self->m_Receiving = true;
        while (!self->m_MayBeRead && current()) self->m_Hooks->Sleep(kConnectionPollMs);
        if (current() && self->m_MayBeRead) {
            // Tested again after the receive, as the pipe may have been closed while it ran.
            if (self->m_Hooks->ReceiveState(connection) && current()) {
                self->m_Built = true;
            } else {
                self->m_Failed = true;
            }
        }
    }
    self->m_Hooks->Trace("ReceiveSyncMessages invoked.");
    delete connection;
    // Has to be the last step: once the count is back to 0 the destructor may finish, and self
    // must not be touched again.
    self->m_Connections.fetch_sub(1);
}

}  // namespace pipe_input
