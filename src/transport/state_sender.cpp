/*
 * Answers a request for this process's state. The calling thread checks who asks, parses the body,
 * claims the requester in a shared set, builds the state and starts a send thread. That thread
 * delivers the state and then gives up the claim; when building or starting fails, the calling
 * thread gives it up instead. The hooks are borrowed by both threads, so they must outlive every
 * send.
 */
#include "transport/state_sender.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/sync/thread_start.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "transport/state_delivery.h"
#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_message.h"
#include "transport/xrb/xrb_pipe.h"

namespace {

// The text of a NUL-terminated field → false when no NUL lies within it.
bool FieldText(const uint8_t* field, std::string* out) {
    // The search is bounded by the field, so a missing NUL cannot carry it into the next one.
    // Bytes after the first NUL are ignored.
    const void* nul = std::memchr(field, 0, state_request::kNameField);
    if (nul == nullptr) return false;
    out->assign(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(nul) - field);
    return true;
}

// An optional minus sign and 1 to 10 digits from *pos on; *pos moves past them.
bool SkipNumber(const std::string& text, size_t* pos) {
    if (*pos < text.size() && text[*pos] == '-') ++*pos;
    // Digits are counted from behind the sign, so a lone "-" has none and fails, while
    // "-1794967296" has ten and passes.
    const size_t first = *pos;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') ++*pos;
    return *pos > first && *pos - first <= 10;
}

// The name a requester gives its state pipe: "_p<request id>.<process id>", two signed 32-bit numbers in
// decimal. Nothing else is joined below the pipe directory.
bool IsStatePipeName(const std::string& name) {
    if (name.compare(0, 2, "_p") != 0) return false;
    size_t pos = 2;
    if (!SkipNumber(name, &pos) || pos >= name.size() || name[pos] != '.') return false;
    ++pos;
    // The second number must end the name: in "_p1.2.3" it stops at position 5 of 7, on the second
    // dot, and the name is refused.
    return SkipNumber(name, &pos) && pos == name.size();
}

}  // namespace

// Claims are taken on the thread that handles requests and released on the send threads, hence the
// lock.
struct StateSender::Running {
    std::mutex lock;
    std::set<std::string> requesters;

    bool Enter(const std::string& requester) {
        std::lock_guard<std::mutex> hold(lock);
        // insert reports whether the name was new, so the test and the claim are a single step
        // under the lock.
        return requesters.insert(requester).second;
    }
    void Leave(const std::string& requester) {
        std::lock_guard<std::mutex> hold(lock);
        requesters.erase(requester);
    }
};

namespace {

// Carries all that a send thread uses, so the thread never touches the StateSender itself. The job
// owns the builder, and its share in running keeps the set alive even if the sender is destroyed
// first.
struct StateSendJob {
    StateSenderHooks* hooks;
    bool viaXrb;
    std::unique_ptr<TransferBuilder> builder;
    std::string pipeName;
    std::string computer;
    std::string requester;
    std::shared_ptr<StateSender::Running> running;
};

void SendThread(void* arg) {
    std::unique_ptr<StateSendJob> job(static_cast<StateSendJob*>(arg));
    // The delivery result is not passed on: the claim is released after success and failure alike,
    // so the requester can ask again.
    if (job->viaXrb)
        job->hooks->DeliverState(job->builder.get());
    else
        job->hooks->DeliverPipe(job->builder.get(), job->pipeName);
    // The builder is freed before the claim is released, so a new request from the same requester
    // cannot add a second built state while this one still exists.
    job->builder.reset();
    job->running->Leave(job->requester);
}

}  // namespace

int ParseStateRequest(const uint8_t* body, uint32_t length, bool needPipe, StateRequest* request,
                      std::string* reason) {
    // This one check covers all the fixed offsets below: the last field starts at 40 and takes 32
    // bytes, so 72 bytes are enough. Further bytes are accepted and ignored.
    if (length < state_request::kMinSize) {
        *reason = "GetInSync request of " + std::to_string(length) + " bytes is too short";
        return 0;
    }
    if (!FieldText(body + state_request::kComputerOffset, &request->computer)) {
        *reason = "GetInSync request: computer name without its terminator";
        return 0;
    }
    request->processId = platform::LoadU32(body + state_request::kProcessIdOffset);
    if (!FieldText(body + state_request::kPipeOffset, &request->pipeName)) {
        *reason = "GetInSync request: pipe name without its terminator";
        return 0;
    }
    // The terminator is required in both modes, but the form of the name matters only when it will
    // be used to open a pipe.
    if (needPipe && !IsStatePipeName(request->pipeName)) {
        *reason = "GetInSync request: pipe name \"" + request->pipeName + "\" refused";
        return 0;
    }
    return 1;
}

int StateSenderHooks::DeliverState(TransferBuilder* builder) {
    return DeliverXRBState(builder);
}

int StateSenderHooks::DeliverPipe(TransferBuilder* builder, const std::string& pipeName) {
    XRBPipe pipe(pipeName, ".");
    // A requester that has gone is traced and left to time out; it never ends this side.
    if (!pipe.TryConnect()) {
        LNQTraceMessage("Unable to CreateFile connection to (%s).", pipe.GetFullName().c_str());
        return 0;
    }
    // A requester that stops reading does not hold this sender for good.
    pipe.GetClientConnection()->SetSendTimeout(XrbGetClientTiming().stateAckMs);
    const int ok = DeliverXRBPipe(builder, &pipe);
    pipe.Close();
    return ok;
}

bool StateSenderHooks::StartSendThread(void (*fn)(void*), void* arg) {
    return StartWorkerThread(fn, arg);
}

StateSender::StateSender(StateSenderHooks* hooks, uint8_t myHandle, bool mySideA, uint8_t pairHandle)
    : m_Hooks(hooks),
      m_Handle(myHandle),
      m_SideA(mySideA),
      m_PairHandle(pairHandle),
      m_Running(std::make_shared<Running>()) {}

StateSender::~StateSender() = default;

int StateSender::HandleGetInSync(uint8_t sourceHandle, uint8_t flags, const uint8_t* body, uint32_t length) {
    // Both the handle and the side must fit. With handle 5, side A and pair handle 20, a request
    // from 20 without the side A flag is served, while one from 5 with the flag comes from this
    // process's own side and is refused.
    const bool fromSideA = (flags & kXrbFlagSideA) != 0;
    const bool fromPair =
        sourceHandle == m_Handle || (m_PairHandle != kXrbNoHandle && sourceHandle == m_PairHandle);
    // Pipe input carries no XRB handles: the requester names itself in the request.
    if (m_Hooks->InputIsXrb() && (!fromPair || fromSideA == m_SideA)) {
        LNQTraceMessage("GetInSync request from client %d side %s refused: not the partner of this process.",
                        sourceHandle, fromSideA ? "A" : "B");
        return 0;
    }
    const bool viaXrb = m_Hooks->InputIsXrb();
    StateRequest request;
    std::string reason;
    if (!ParseStateRequest(body, length, !viaXrb, &request, &reason)) {
        LNQTraceMessage("%s.", reason.c_str());
        return 0;
    }
    LNQTraceMessage("GetInSync received from %s/%d", request.computer.c_str(),
                    static_cast<int>(request.processId));
    // The process id is part of the key, so hostb/7 and hostb/8 can be served at the same time.
    const std::string requester = request.computer + "/" + std::to_string(request.processId);
    // From here on, every return that leaves no send thread running must call Leave, or this
    // requester would be refused for the rest of the sender's life.
    if (!m_Running->Enter(requester)) {
        LNQTraceMessage("GetInSync request from %s refused: the state is being sent to it.",
                        requester.c_str());
        return 0;
    }
    // Reseeding has to come before BuildState, which captures the generator. It also comes after
    // the claim, so a refused repeat leaves the generator alone.
    m_Hooks->Reseed();
    auto job = std::make_unique<StateSendJob>();
    job->hooks = m_Hooks;
    job->viaXrb = viaXrb;
    job->pipeName = request.pipeName;
    job->computer = request.computer;
    job->requester = requester;
    job->running = m_Running;
    job->builder = std::make_unique<TransferBuilder>();
    if (!job->builder->BuildState(state_request::kBuildVersion)) {
        LNQTraceMessage("Unable to build the state for %s.", request.computer.c_str());
        m_Running->Leave(requester);
        return 0;
    }
    // Ownership goes to the thread through a plain pointer. Once the thread has started it may
    // already have deleted the job, so raw is used again only when the start failed.
    StateSendJob* raw = job.release();
    if (!m_Hooks->StartSendThread(&SendThread, raw)) {
        QVOTraceMessageErrno(4, "Unable to _beginthread for state transfer to %s", raw->computer.c_str());
        m_Running->Leave(requester);
        delete raw;
        return 0;
    }
    return 1;
}
