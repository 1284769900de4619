/*
 * Feeds a process from a pipe or a capture reader and runs its main loop. Start connects the
 * source, which fills the intake's queue; Run then calls Begin once and repeats RunRound, where
 * the intake hands queued messages to Deliver. Until m_Initialised is set, a process without
 * playback passes them to PipeStartup, and afterwards they go to the target's dispatch. Playback
 * skips that exchange, because Begin builds the model and reports completion itself.
 */
#include "controller/pipe_input/pipe_mode.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pipe_input/capture_reader_seam.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/registry/registry_key.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/clock.h"
#include "transport/qvo_output.h"
#include "transport/xrb/xrb_pipe.h"

QVO_SEAM_DEFINE(CaptureReader)

namespace pipe_input {

namespace {

constexpr uint32_t kTraceStartup = 0x1;
constexpr uint16_t kStateFileVersion = 1;

// The classes the dispatch loop hands to the intake.
bool Dispatched(uint8_t messageClass) {
    // Class 129 passes, for example, while 137 ends in the default branch and makes Deliver raise
    // an event instead of dispatching.
    switch (messageClass) {
        case 0:
        case 3:
        case 6:
        case 10:
        case 17:
        case 78:
        case 129:
        case 130:
        case 133:
        case 136:
            return true;
        default:
            return false;
    }
}

// Takes the first byte of the value, which for a DWORD stored low byte first is its lowest:
// 0x00000014 gives 20. On failure *handle keeps what it had.
bool ReadHandle(RegistryKey& clients, const char* name, uint8_t* handle) {
    RegistryKey key;
    if (!key.Open(name, platform::kKeyRead, clients)) {
        LNQTraceMessage("Unable to open registry key %s.", name);
        return false;
    }
    uint8_t value[4] = {};
    uint32_t type = 0;
    uint32_t size = sizeof value;
    // A value without data has no first byte to take, so size 0 counts as unreadable too.
    if (!key.QueryValue("Handle", &type, &size, value) || size == 0) {
        LNQTraceMessage("Unable to open registry key.");
        return false;
    }
    *handle = value[0];
    return true;
}

// The process's own start-up hooks: the controller time of the GlobalObject, the own-input output and
// the real clock.
class ProcessStartupHooks : public PipeStartupHooks {
  public:
    ProcessStartupHooks(GlobalInformation& info, PipeModeTarget& target) : m_Info(info), m_Target(target) {}
    void InitComplete(int result, uint64_t time, int32_t zoneDelta) override {
        m_Target.initComplete(result, time, zoneDelta);
    }
    void ProcessXRBMsgs(const XrbHeader& header, const uint8_t* body) override {
        m_Target.processXRBMsgs(header, body);
    }
    uint64_t CurrentTime() override { return m_Info.GetCurrentTime(); }
    int32_t ZoneDelta() override { return m_Info.GetZoneDelta(); }
    uint32_t TickCount() override { return platform::TickCount(); }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void SendRequest(const uint8_t* body, size_t length) override {
        QVOOutput output(kDestinationOwnInput, kClassQVOOwn, kTypeGetInSync);
        uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
        // Without a reserved area there is no place for the body, so nothing is flushed.
        if (area == nullptr) return;
        std::memcpy(area, body, length);
        output.Flush();
    }
    void Reseed() override {
        if (GlobalObject* global = m_Info.PeekGlobalObject()) global->SeedRandomFromTime();
    }
    void DiscardStartupModel() override {
        // The reverse of the order in RestoreStartupModel: the control block is made last and goes
        // first.
        m_Info.DestroyQVOCtrlBlock();
        m_Info.DestroyGlobalObject();
    }
    void RestoreStartupModel() override {
        m_Info.CreateGlobalObject();
        m_Info.CreateQVOCtrlBlock();
    }
    void Trace(const std::string& text) override {
        // The text is passed as an argument, not as the format, because it can hold a computer
        // name taken from a request, and a percent sign there must stay plain text.
        if (LNQGetTraceMask() & kTraceStartup) LNQTraceMessage("%s", text.c_str());
    }
    void Failure(const std::string& text) override { QVOTraceMessage(FAIL_MESSAGE, "%s", text.c_str()); }

  private:
    // PipeStartup and Deliver recognise the returning request by this same class 6 and type 1, so
    // the values must change together.
    static constexpr uint8_t kClassQVOOwn = 6;
    static constexpr uint8_t kTypeGetInSync = 1;
    GlobalInformation& m_Info;
    PipeModeTarget& m_Target;
};

}  // namespace

bool ReadPlaybackHandles(GlobalInformation& info) {
    const std::string path = std::string("SOFTWARE\\Velmora Systems, Inc.\\") + info.GetRegBase() +
                             "\\XRB\\CurrentVersion\\Clients";
    RegistryKey clients;
    if (!clients.Open(path.c_str(), platform::kKeyRead)) {
        LNQTraceMessage("Unable to open registry key %s.", path.c_str());
        return false;
    }
    // Both handles are read before either is stored, so a failure on the second leaves info
    // unchanged.
    uint8_t own = 0;
    uint8_t agent = 0;
    if (!ReadHandle(clients, "qvo", &own) || !ReadHandle(clients, "kqag", &agent)) return false;
    info.SetXRBHandle(own);
    info.SetKQAgentXRBHandle(agent);
    return true;
}

// The hooks keep references to m_Info and m_Target, and the start-up keeps a plain pointer to the
// hooks. The members are therefore declared in that order, which also destroys the start-up before
// the hooks it still uses.
PipeMode::PipeMode(GlobalInformation& info, PipeModeTarget target)
    : m_Info(info),
      m_Target(std::move(target)),
      m_StartupHooks(std::make_unique<ProcessStartupHooks>(m_Info, m_Target)),
      m_Startup(
          std::make_unique<PipeStartup>(m_StartupHooks.get(), info.GetComputerName(), info.GetProcessID())) {}

// The sources are stopped while the members still exist, since the capture callbacks hold this and
// reach into m_Intake.
PipeMode::~PipeMode() {
    if (m_CaptureStarted) GetCaptureReader().Stop();
    m_Intake.StopReader();
}

void PipeMode::SetStartupHooks(std::unique_ptr<PipeStartupHooks> hooks) {
    // The old start-up has to go before its hooks, because its destructor sleeps through them. The
    // new one begins in its first state with default timing, so hooks are to be set before Begin
    // reads the timing.
    m_Startup.reset();
    m_StartupHooks = std::move(hooks);
    m_Startup =
        std::make_unique<PipeStartup>(m_StartupHooks.get(), m_Info.GetComputerName(), m_Info.GetProcessID());
}

bool PipeMode::Start() {
    // The capture reader is used only when playback is on and a capture is present; otherwise the
    // input pipe is read.
    if (m_Info.IsPlaybackMode() && GetCaptureReader().HasCapture()) {
        m_CaptureStarted = GetCaptureReader().Start(
            [this](const uint8_t* data, size_t length) { return m_Intake.Queue(data, length); },
            [this] {
                // The process ends once the main thread has dispatched every message the reader queued.
                m_CaptureEnded = true;
                // Notify follows the flag, so that a round it wakes can already see that the
                // capture has ended.
                m_Intake.Notify();
            });
        if (!m_CaptureStarted) LNQTraceMessage("QVOInput::Start - the capture file cannot be read.");
        return m_CaptureStarted;
    }
    m_ReadPipe = std::make_unique<XRBPipe>(std::string(m_Info.GetRegBase()) + "\\QVOOutput", ".");
    m_ReadPipe->Connect();
    if (!m_Intake.StartReader(m_ReadPipe->GetClientConnection())) {
        QVOTraceMessageErrno(FAIL_MESSAGE, "Error from _beginthread creating thread to manage input.");
        return false;
    }
    return true;
}

// The start-up's waits may be shortened for test nodes through DWORD values of the state-transfer key:
// "PipeBackOffSeconds" (30), "PipeListenerReadyMs" (3000) and "PipeConnectWaitMs" (10000).
void PipeMode::ReadStartupTiming() {
    const std::string path = std::string("SOFTWARE\\VELMORA SYSTEMS, INC.\\") + m_Info.GetRegBase() +
                             "\\KQ\\CurrentVersion\\Configuration\\StateTransfer";
    RegistryKey key;
    if (!key.Open(path.c_str(), platform::kKeyRead)) return;
    // Starts from the defaults, so a value that is absent keeps its own default. A
    // PipeBackOffSeconds of 5 makes the back-off 5 seconds and leaves the other waits alone.
    PipeStartup::Timing timing;
    uint32_t value = 0;
    if (key.GetDWORD("PipeBackOffSeconds", &value)) timing.backOffSeconds = value;
    if (key.GetDWORD("PipeListenerReadyMs", &value)) timing.listenerReadyMs = value;
    if (key.GetDWORD("PipeConnectWaitMs", &value)) timing.connectWaitMs = value;
    m_Startup->SetTiming(timing);
}

// Without playback this only makes the start-up model and leaves m_Initialised false; the start-up
// then completes inside Deliver, message by message. In playback the start is complete when this
// returns true.
bool PipeMode::Begin() {
    if (!m_Info.IsPlaybackMode()) {
        ReadStartupTiming();
        LNQTraceMessage("XRBIn continue ");
        m_Info.CreateGlobalObject();
        m_Info.CreateQVOCtrlBlock();
        return true;
    }
    if (!ReadPlaybackHandles(m_Info)) return false;
    const std::string file = m_Info.GetStateTransferFile();
    // 1 reports a fresh model and 2 a model built from a saved state, the same numbers PipeStartup
    // passes to InitComplete.
    int result = 1;
    if (!file.empty()) {
        TransferBuilder builder;
        if (!builder.LoadFile(file.c_str())) {
            LNQTraceMessage("Unable to open the State Transfer File");
            return false;
        }
        if (!builder.BuildObjects(kStateFileVersion)) {
            LNQTraceMessage("Unable to build the state of the State Transfer File %s", file.c_str());
            return false;
        }
        result = 2;
    } else {
        LNQTraceMessage("XRBIn continue ");
        m_Info.CreateGlobalObject();
        m_Info.CreateQVOCtrlBlock();
    }
    m_Initialised = true;
    m_Target.initComplete(result, m_Info.GetCurrentTime() + 1, m_Info.GetZoneDelta());
    return true;
}

void PipeMode::Run(uint64_t maxRounds) {
    if (!Begin()) return;
    m_Intake.Notify();
    // With maxRounds 0 the first test holds each time and the loop has no end; with 3 it runs
    // rounds 0, 1 and 2.
    for (uint64_t round = 0; maxRounds == 0 || round < maxRounds; ++round) RunRound();
}

size_t PipeMode::RunRound(uint32_t waitMs) {
    const size_t delivered = m_Intake.RunOnce(waitMs);
    // The flag is read before the count: the reader sets it after queueing its last message, so an
    // empty queue seen afterwards means that everything was delivered.
    if (m_CaptureEnded && m_Intake.QueuedCount() == 0) {
        // Cleared so that later rounds do not close the input a second time.
        m_CaptureEnded = false;
        InputClosed();
    }
    return delivered;
}

void PipeMode::Deliver(const XrbHeader& header, const uint8_t* body) {
    if (!m_Initialised && !m_Info.IsPlaybackMode()) {
        // During start-up the message goes to the exchange whatever its class; the class filter
        // below applies only afterwards.
        m_Startup->InitXRBHandler(header, body);
        m_Initialised = m_Startup->Initialised();
        // The start-up has just ended on another process's request. The model now exists, so the
        // same message is dispatched at once and the partner gets its answer.
        if (m_Initialised && m_Startup->TakeRequestToAnswer()) m_Target.dispatch(header, body);
        return;
    }
    // This process's own get-in-sync request coming back after its start: nothing to answer.
    GetInSyncRequest request;
    // Process ids can repeat between computers, so the name must match too. The fields are
    // compared only after DecodeRequest has succeeded, and another process's request goes on to
    // the dispatch, as class 6 is on the list.
    if (header.messageClass == 6 && header.messageType == 1 &&
        DecodeRequest(body, header.bodyLength, &request) && request.processId == m_Info.GetProcessID() &&
        request.computer == m_Info.GetComputerName())
        return;
    // A capture holds only messages the captured process dispatched: all of them are played.
    if (!m_CaptureStarted && !Dispatched(header.messageClass)) {
        LNQEventI2(kEventUnknownClass, 0, 0, header.messageClass, header.messageType);
        return;
    }
    m_Target.dispatch(header, body);
}

void PipeMode::InputClosed() {
    LNQTraceMessage("QVOInput::ProcessInputPipe - Unable to read from QVOOutput pipe. Exiting QVO process.");
    // RunRound also comes here at the end of a capture. The callback is optional, and calling an
    // empty std::function would throw.
    if (m_Target.inputClosed) m_Target.inputClosed();
}

// The check's number is already part of the text, so it is not traced separately.
void PipeMode::Refused(int /*check*/, const char* text) {
    QVOTraceMessage(FAIL_CONTROLLER, "%s", text);
}

}  // namespace pipe_input
