// PipeStartup: the start-up of a process on pipe input without playback. Two test processes of one
// machine exchange their state through the common input: at the first clock tick each sends a get-in-sync
// request (class 6, type 1) to its own synchronised input and listens on a state pipe named in it. The
// request that comes back first decides: the process whose own request comes back waits for a running
// partner's state; on another process's request the key (computer name as bytes, then process id) decides:
// the larger closes its state pipe and backs off for 30 seconds before asking again, the smaller starts
// at once with a fresh model and answers that request with its state (TakeRequestToAnswer). A state
// received within 10 seconds of waiting ends start-up with the received model; otherwise a fresh model is
// built at the next clock tick.
//
// Main thread only, except the state pipe's connection thread, which shares the flags below with it; the
// pipe's instance id tells a late connection of an old state pipe from the current one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/xrb/xrb_message.h"

class TransferBuilder;
class XRBPipe;
class XRBPipeConnection;

namespace pipe_input {

// Get-in-sync request body (72 bytes): 0 computer name (32, NUL-terminated), 32 process id, 36 request id
// (tick count when sent), 40 state pipe name "_p%d.%d" (32, NUL-terminated).
inline constexpr size_t kRequestSize = 72;
inline constexpr size_t kRequestNameField = 32;
inline constexpr size_t kRequestProcessIdOffset = 32;
inline constexpr size_t kRequestIdOffset = 36;
inline constexpr size_t kRequestPipeOffset = 40;

struct GetInSyncRequest {
    std::string computer;
    uint32_t processId = 0;
    uint32_t requestId = 0;
    std::string pipeName;
};
void EncodeRequest(const GetInSyncRequest& request, uint8_t* out);
// → false when the body is shorter than 72 bytes or a name has no NUL within its field.
bool DecodeRequest(const uint8_t* body, size_t length, GetInSyncRequest* request);

// What start-up needs from the process; tests give their own.
class PipeStartupHooks {
  public:
    virtual ~PipeStartupHooks() = default;
    virtual void InitComplete(int result, uint64_t time, int32_t zoneDelta) = 0;
    // A class-0 message (clock ticks set the controller time and run the timers).
    virtual void ProcessXRBMsgs(const XrbHeader& header, const uint8_t* body) = 0;
    virtual uint64_t CurrentTime() = 0;
    virtual int32_t ZoneDelta() = 0;
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // Sends the request to the process's own synchronised input (class 6, type 1).
    virtual void SendRequest(const uint8_t* body, size_t length) = 0;
    virtual void Reseed() = 0;
    // The state pipe: creates and listens (returns the pipe), or receives the state from a connection
    // (1 when it was received and built).
    virtual std::unique_ptr<XRBPipe> ListenStatePipe(const std::string& name, void* userValue);
    // The model this process made for its start-up goes before the partner's state is received (the
    // received model takes its place, and a check of the received state must not count it); a receive
    // that fails makes it again.
    virtual void DiscardStartupModel() {}
    virtual void RestoreStartupModel() {}
    virtual int ReceiveState(XRBPipeConnection* connection);
    // A start-up trace (shown with trace mask bit 0x1) and a failure (QVOTraceMessage, FAIL_MESSAGE).
    virtual void Trace(const std::string& text) = 0;
    virtual void Failure(const std::string& text) = 0;
};

class PipeStartup {
  public:
    enum State { kWaitFirstTick = 0, kRequestSent = 1, kBackOff = 2, kGiveUp = 3 };
    struct Timing {
        uint32_t backOffSeconds = 30;
        uint32_t requestDeadlineSeconds = 60;
        uint32_t listenerReadyMs = 3000;
        uint32_t connectWaitMs = 10000;
        uint32_t pollMs = 1000;
    };

    PipeStartup(PipeStartupHooks* hooks, std::string computerName, uint32_t processId);
    ~PipeStartup();
    PipeStartup(const PipeStartup&) = delete;
    PipeStartup& operator=(const PipeStartup&) = delete;

    void SetTiming(const Timing& timing) { m_Timing = timing; }
    // One message before InitComplete.
    void InitXRBHandler(const XrbHeader& header, const uint8_t* body);
    void SendGetInSync();
    bool Initialised() const { return m_Initialised; }
    // After InitXRBHandler completed the start-up on another process's request: true once, and the caller
    // hands that request on to the running process's state sender.
    bool TakeRequestToAnswer() {
        const bool answer = m_AnswerRequest;
        m_AnswerRequest = false;
        return answer;
    }
    State GetState() const { return m_State; }
    uint32_t GetRequestId() const { return m_RequestId; }
    const std::string& GetStatePipeName() const { return m_PipeName; }

    // The state pipe's connection function (one thread per connection; the user value is the start-up).
    static void ReceiveSyncMessages(XRBPipeConnection* connection);

  private:
    void WaitForPartnerState();
    void CloseStatePipe();
    void Complete(int result);
    struct Listener;

    PipeStartupHooks* m_Hooks;
    std::string m_ComputerName;
    uint32_t m_ProcessId;
    Timing m_Timing;
    State m_State = kWaitFirstTick;
    uint64_t m_Deadline = 0;
    uint32_t m_RequestId = 0;
    std::string m_PipeName;
    bool m_Initialised = false;
    bool m_AnswerRequest = false;
    std::unique_ptr<XRBPipe> m_StatePipe;
    std::vector<std::unique_ptr<XRBPipe>> m_ClosedPipes;  // state pipes closed, one per request at most
    std::atomic<uint32_t> m_Instance{0};
    std::vector<std::unique_ptr<Listener>> m_Listeners;
    std::atomic<bool> m_Outstanding{false};
    std::atomic<bool> m_Receiving{false};
    std::atomic<bool> m_MayBeRead{false};
    std::atomic<bool> m_Built{false};
    std::atomic<bool> m_Failed{false};
    std::atomic<int> m_Connections{0};
};

}  // namespace pipe_input
