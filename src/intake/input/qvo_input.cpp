#include "intake/input/qvo_input.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/ic_messages/ic_messages.h"
#include "controller/autocheck/auto_checksum.h"
#include "controller/controller_settings.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/pipe_input/pipe_mode.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/controller_notifications.h"
#include "controller/snapshot/snapshot_request.h"
#include "cti/cti_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/object/timer_master.h"
#include "foundation/registry/registry_key.h"
#include "intake/central/class_handlers.h"
#include "intake/central/kq_statistics_intake.h"
#include "intake/central/lnq_relay.h"
#include "intake/central/qvo_input_dispatch.h"
#include "intake/central/xrb_service.h"
#include "intake/input/qtf_message_intake.h"
#include "intake/services/operations_intake.h"
#include "intake/services/peripheral_intake.h"
#include "intake/services/reporting_intake.h"
#include "intake/services/zelvo_intake.h"
#include "kqwide/qex_registration/qex_registration.h"
#include "kqwide/registry/qvo_registry.h"
#include "operations/admin/process_status.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "platform/byte_order.h"
#include "transport/get_in_sync.h"
#include "transport/qvo_output.h"
#include "transport/state_sender.h"
#include "transport/xrb/xrb_client.h"

using namespace intake_events;

namespace {

constexpr uint32_t kTraceStartup = 0x1;
constexpr uint8_t kClientStatusRequest = 9;
constexpr uint8_t kOtherSideStatusRequest = 12;
constexpr uint32_t kClientStatusRequestSize = 4;
constexpr uint8_t kClassSideWeights = 1;
constexpr uint8_t kSideWeightsType = 6;
constexpr int32_t kMaintenanceRejected = 12;
constexpr uint8_t kAdminAutoChecksum = 6;
// Class-6 records forwarded to the central controller as class 130: restored interval records (type 5:
// flags byte at offset 1, peripheral id 16-bit at offset 4) as type 27; types 10 to 14 as 30, 31, 29, 48
// and 17.
constexpr uint8_t kForwardHHRecords = 27;
constexpr uint8_t kForwardedTypes[] = {30, 31, 29, 48, 17};
// The registry value (under the state-transfer key) naming the client id both sides of a pair use in
// get-in-sync: a node that gives the two sides one XRB handle needs none; the simulated node gives each
// side a handle of its own.
constexpr const char* kPairClientValue = "PairClientHandle";

std::atomic<QVOInput*> g_Current{nullptr};

XrbHeader Decode(const uint8_t* header) {
    return DecodeXrbHeader(header);
}

// Both sides of a pair in step serve each missing-data request with a thread of their own and post the same
// replayed records (class 6, types 5 and 10 to 14) to the pair's input: only side A's are taken (applied to
// the model and relayed to the central controller), so the central controller receives each once, and both
// sides apply the same records. A side alone (or a pair out of step) takes its own.
bool TakesReplayedRecords(GlobalInformation& info, const XrbHeader& header) {
    if (info.IsXRBIn() == 0 || info.IsDuplex() == 0) return true;
    const bool fromSideA = (header.flags & kXrbFlagSideA) != 0;
    QVOCtrlBlock* block = info.PeekQVOCtrlBlock();
    if (block != nullptr && block->GetSynchronized() != 0) return fromSideA;
    return fromSideA == (info.IsSideA() != 0);
}

void HandleClass(const uint8_t* header, uint8_t* body) {
    if (QVOInput* input = QVOInput::Current()) input->Dispatch(Decode(header), body);
}
void HandleDefault(const uint8_t* header, uint8_t* body) {
    if (QVOInput* input = QVOInput::Current()) input->DefaultXRBHandler(Decode(header), body);
}

void InitCompleteForwarder(int result, uint64_t time, int32_t zoneDelta) {
    if (QVOInput* input = QVOInput::Current()) input->InitComplete(result, time, zoneDelta);
}

void PrepareToSendForwarder(const uint8_t* /*data*/, uint32_t /*size*/) {
    if (QVOInput* input = QVOInput::Current()) input->PrepareToSendState();
}

void ClientStatusForwarder(void* context, bool sideA, uint8_t handle, uint32_t status) {
    static_cast<QVOInput*>(context)->ProcessXRBClientStatus(sideA, handle, status);
}

class SenderHooks : public StateSenderHooks {
  public:
    explicit SenderHooks(GlobalInformation& info) : m_Info(info) {}
    bool InputIsXrb() override { return m_Info.IsXRBIn() != 0; }
    void Reseed() override {
        if (GlobalObject* global = m_Info.PeekGlobalObject()) global->SeedRandomFromTime();
    }

  private:
    GlobalInformation& m_Info;
};

// The BEGIN and END trace lines of one handled message when the GlobalObject's trace flag of its class is
// set; in playback mode the BEGIN line also shows the message's vtime.
class MessageTrace {
  public:
    MessageTrace(GlobalInformation& info, bool on, uint32_t traceType, const char* handler,
                 const XrbHeader& header, const char* vtimeSeparator)
        : m_Info(info), m_On(on), m_TraceType(traceType), m_Handler(handler), m_Header(header) {
        if (!m_On) return;
        m_Info.TraceStart(m_TraceType);  // the watchdog watches the message from here
        m_Name = qvo_input::TypeName(header.messageClass, header.messageType);
        if (header.messageClass == ic::kClassVKT)
            m_Side = std::string(" side=") + ((header.flags & 0x2) ? "A" : "B");
        if (info.IsPlaybackMode()) {
            LNQTraceMessage("%s - BEGIN Msg=%s%s src=%u dest=%u flag=%u%svtime=%08x", m_Handler,
                            m_Name.c_str(), m_Side.c_str(), header.source, header.destination, header.flags,
                            vtimeSeparator, static_cast<unsigned>(header.vtime));
        } else {
            LNQTraceMessage("%s - BEGIN Msg=%s%s src=%u dest=%u flag=%u", m_Handler, m_Name.c_str(),
                            m_Side.c_str(), header.source, header.destination, header.flags);
        }
    }
    ~MessageTrace() {
        if (!m_On) return;
        LNQTraceMessage("%s - END Msg=%s%s src=%u dest=%u flag=%u", m_Handler, m_Name.c_str(), m_Side.c_str(),
                        m_Header.source, m_Header.destination, m_Header.flags);
        m_Info.TraceEnd(m_TraceType);
    }
    MessageTrace(const MessageTrace&) = delete;
    MessageTrace& operator=(const MessageTrace&) = delete;

  private:
    GlobalInformation& m_Info;
    bool m_On;
    uint32_t m_TraceType;
    const char* m_Handler;
    const XrbHeader& m_Header;
    std::string m_Name;
    std::string m_Side;
};

// The trace flag of the GlobalObject (0 while there is none).
template <typename Getter>
bool TraceFlag(GlobalInformation& info, Getter getter) {
    const GlobalObject* global = info.PeekGlobalObject();
    return global != nullptr && (global->*getter)() != 0;
}

}  // namespace

QVOInput* QVOInput::Current() {
    return g_Current.load();
}

void QVOInput::SetCurrent(QVOInput* input) {
    g_Current.store(input);
}

QVOInput::QVOInput(GlobalInformation& info)
    : m_Info(info),
      m_Actions(info),
      m_TimerActions(m_Actions),
      m_Exchange(m_Actions),
      m_ICHandler(m_Actions, m_Exchange),
      m_SenderHooks(std::make_unique<SenderHooks>(info)) {
    m_Actions.Attach(&m_Exchange, &m_ICHandler, &ClientStatusForwarder, this);
    RegisterCoreClasses();
}

// The classes the controller core handles itself.
void QVOInput::RegisterCoreClasses() {
    m_Classes.Register(ic::kClassXRB, {"ProcessXRBMsgs",
                                       [this](const XrbHeader& header, const uint8_t* body) {
                                           ProcessXRBMsgs(header, body);
                                       },
                                       &GlobalObject::GetTraceXRBMessages, kTraceTypeXRB, ",", true});
    m_Classes.Register(ic::kClassVKT, {"ProcessVKTMsgs",
                                       [this](const XrbHeader& header, const uint8_t* body) {
                                           ProcessVKTMsgs(header, body);
                                       },
                                       &GlobalObject::GetTraceVKTMessages, kTraceTypeVKT, ",", true});
    m_Classes.Register(ic::kClassIC,
                       {"ProcessICMsgs",
                        [this](const XrbHeader& header, const uint8_t* body) { ProcessICMsgs(header, body); },
                        &GlobalObject::GetTraceICMessages, kTraceTypeIC, ",", true});
    m_Classes.Register(ic::kClassQVO, {"ProcessQVOMsgs",
                                       [this](const XrbHeader& header, const uint8_t* body) {
                                           ProcessQVOMsgs(header, body);
                                       },
                                       &GlobalObject::GetTraceQVOMessages, kTraceTypeQVO, ", ", true});
    m_Classes.Register(ic::kClassQEX, {"ProcessQEXMsgs",
                                       [this](const XrbHeader& header, const uint8_t* body) {
                                           ProcessQEXMsgs(header, body);
                                       },
                                       &GlobalObject::GetTraceQVOMessages, kTraceTypeQVO, ", "});
    // Class 1: the side weights this process sends as a checkpoint (type 6) are the node's to use; they come
    // back through the synchronised input and are taken without effect.
    m_Classes.Register(kClassSideWeights,
                       {"ProcessSideWeightMsgs", [this](const XrbHeader& header, const uint8_t*) {
                            if (header.messageType != kSideWeightsType)
                                Event(kEventNoClassHandler, header.messageClass, header.messageType);
                        }});
}

// Every handled message passes here: its trace lines (with the watchdog's trace start and end) when the
// class's trace flag is set, capture, then the class's handler. A class of the catalogue without a handler
// is traced and dropped; any other class goes to the default handler.
void QVOInput::Dispatch(const XrbHeader& header, const uint8_t* body) {
    const ClassHandler* handler = m_Classes.Find(header.messageClass);
    if (handler == nullptr) {
        if (qvo_input::FindClass(header.messageClass) != nullptr) {
            ProcessLaterSubsystemMsgs(header);
        } else {
            DefaultXRBHandler(header, body);
        }
        return;
    }
    // The batch ends also when the handling is left by an exception: what the message queued is published.
    struct ZelvoBatch {
        explicit ZelvoBatch(bool on) : on(on) {
            if (on) GetZelvoIntake().BeginMessageBatch();
        }
        ~ZelvoBatch() noexcept(false) {
            if (on) GetZelvoIntake().EndMessageBatch();
        }
        ZelvoBatch(const ZelvoBatch&) = delete;
        ZelvoBatch& operator=(const ZelvoBatch&) = delete;
        const bool on;
    } batch(handler->zelvoBatch);
    const bool traced = handler->traceFlag != nullptr && TraceFlag(m_Info, handler->traceFlag);
    const MessageTrace trace(m_Info, traced, handler->traceType, handler->name, header,
                             handler->vtimeSeparator);
    if (!handler->capturesItself) Capture(header, body);
    handler->handle(header, body);
}

QVOInput::~QVOInput() {
    if (Current() == this) SetCurrent(nullptr);
    if (&GetQVOTimerServices() == &m_TimerActions) SetQVOTimerServices(nullptr);
}

void QVOInput::Event(uint32_t id, int32_t i1, int32_t i2) {
    LNQ::ReportEventI2(id, 0, 0, i1, i2);
}

void QVOInput::Trace(const std::string& text) {
    LNQTraceMessage("%s", text.c_str());
}

// Until the operations subsystem registers its handler of the admin tool's class, a stand-in takes the
// automatic checksum request (type 6: the request words ReplyHandle and ReplyTag, 32-bit each, at 0 and
// 4) and leaves every other admin request to that subsystem.
void QVOInput::RegisterAdminStandIn() {
    if (m_Classes.Find(ic::kClassQVOAdmin) != nullptr) return;
    m_Classes.Register(ic::kClassQVOAdmin,
                       {"ProcessQVOAdminMsgs", [this](const XrbHeader& header, const uint8_t* body) {
                            if (header.messageType != kAdminAutoChecksum || header.bodyLength < 8) {
                                ProcessLaterSubsystemMsgs(header);
                                return;
                            }
                            autocheck::StartAutoChecksum(platform::LoadU32(body),
                                                         platform::LoadU32(body + 4));
                        }});
}

void QVOInput::Start() {
    RegisterAdminStandIn();
    SetCurrent(this);
    SetQVOTimerServices(&m_TimerActions);
    if (!m_Info.IsXRBIn()) {
        PipeInput();
        return;
    }
    Run();
}

void QVOInput::Run() {
    m_Initialised = false;
    XRBInput();
}

void QVOInput::XRBInput() {
    if (m_Info.GetXRBRegistration() == nullptr) m_Info.CreateXRBRegistration();
    XRBRegistration* registration = m_Info.GetXRBRegistration();
    registration->class0Handler = &GetInSyncMessageHandler;
    registration->defaultHandler = &GetInSyncMessageHandler;

    // A process that cannot register has no input: it ends as a failed start (exit code 100002, which a
    // service manager reads as a failure), after the trace that names why, instead of staying with only its
    // console and ending with 0 when that closes.
    uint8_t handle = m_Info.GetXRBHandle();
    const uint32_t status = XRBRegisterClient(registration, &handle);
    if (status != 0 && status != kXrbStatusRegistered) {
        QVOTraceMessageLastError(FAIL_MESSAGE, "XRBInput: XRBRegisterClient failed. error = %08X", status);
        LNQTraceMessage("XRBInput: the process cannot register with the XRB process and ends.");
        LNQExitProcess(kLnqExitCodeFailure);
    }
    m_Info.SetXRBHandle(handle);
    if (LNQGetTraceMask() & kTraceStartup)
        LNQTraceMessage("XRBInput: QVO is registered with XRB; handle = %d.", handle);

    if (m_Info.IsXRBOut()) {
        const uint8_t agent = XRBGetHandle(lnq_relay::kAgentName);
        m_Info.SetKQAgentXRBHandle(agent);
        if (LNQGetTraceMask() & kTraceStartup)
            LNQTraceMessage("XRBInput: %s XRB Handle = %d.", lnq_relay::kAgentName, agent);
        if (agent == kXrbNoHandle)
            QVOTraceMessage(FAIL_MESSAGE, "QVOInput::XRBInput Invalid KQA handle received.");
    }

    const std::string keyPath = std::string("SOFTWARE\\VELMORA SYSTEMS, INC.\\") + m_Info.GetRegBase() +
                                "\\KQ\\CurrentVersion\\Configuration\\StateTransfer";
    uint8_t pairClient = handle;
    RegistryKey key;
    uint32_t value = 0;
    if (key.Open(keyPath.c_str(), platform::kKeyRead) && key.GetDWORD(kPairClientValue, &value) &&
        value < 255)
        pairClient = static_cast<uint8_t>(value);
    // The self reports of the process status table name the pair alike on both sides.
    process_status::SetPairClientHandle(pairClient);
    m_StateSender =
        std::make_unique<StateSender>(m_SenderHooks.get(), handle, m_Info.IsSideA() != 0, pairClient);
    if (!KWVGetInSynchSetup(m_Info.IsSideA(), m_Info.IsDuplex(), pairClient, kStateVersion,
                            &InitCompleteForwarder, &PrepareToSendForwarder, nullptr, nullptr, 0,
                            keyPath.c_str())) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOInput::XRBInput Error from KWVGetInSynchSetup.");
    }
    if (!lnq_relay::SetXRBQVOLNQHandler(handle))
        QVOTraceMessageLastError(FAIL_MESSAGE, "Error from SetXRBQVOLNQHandler.");

    XRBStartClient();
    QVOTraceMessage(FAIL_MESSAGE, "QVOInput::XRBInput XRBStartClient returned!");
}

void QVOInput::PipeInput() {
    m_Initialised = false;
    m_StateSender = std::make_unique<StateSender>(m_SenderHooks.get(), m_Info.GetXRBHandle(),
                                                  m_Info.IsSideA() != 0, kXrbNoHandle);
    pipe_input::PipeModeTarget target;
    target.dispatch = [this](const XrbHeader& header, const uint8_t* body) { Dispatch(header, body); };
    target.initComplete = [this](int result, uint64_t time, int32_t zoneDelta) {
        InitComplete(result, time, zoneDelta);
    };
    target.processXRBMsgs = [this](const XrbHeader& header, const uint8_t* body) {
        ProcessXRBMsgs(header, body);
    };
    GlobalInformation& info = m_Info;
    target.inputClosed = [&info] {
        info.RunProcessServicesStop();
        LNQExitProcess(0);
    };
    m_PipeMode = std::make_unique<pipe_input::PipeMode>(m_Info, std::move(target));
    if (!m_PipeMode->Start()) return;
    m_PipeMode->Run();
}

void QVOInput::PrepareToSendState() {
    if (LNQGetTraceMask() & kTraceStartup) LNQTraceMessage("PrepareToSendState -");
    GlobalObject* global = m_Info.PeekGlobalObject();
    if (global == nullptr) return;
    global->MarkSynchronized(m_Info.GetSideLetter());
    // The state about to go holds this side synchronised, as the receiving side takes itself from its
    // start: both sides then keep the same model at the same input.
    if (QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock()) block->SetSynchronized(1);
    process_status::SetQVOOutOfService(m_Info.GetSideLetter(), m_Info.GetCurrentTime());
    GetOperationsIntake().ProcessStatusChanged();
    global->SeedRandomFromTime();
    GetReportingIntake().FlushAll();
}

void QVOInput::InitComplete(int result, uint64_t time, int32_t zoneDelta) {
    m_Initialised = true;
    if (LNQGetTraceMask() & kTraceStartup) {
        LNQTraceMessage("QVOInput::InitComplete - results=%d XRBIn=%d XRBOut=%d", result, m_Info.IsXRBIn(),
                        m_Info.IsXRBOut());
    }
    if (result == kModelReceived) {
        // The exchange carries on the download where the partner's model holds it.
        m_Actions.BindModel();
        QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
        // A playback starts from the captured state as it was, synchronised with a partner or not.
        if (block != nullptr && !m_Info.IsPlaybackMode()) {
            block->SetSynchronized(1);
            // Raised without the duplicate-suppression table: only this side raises it, and that table
            // is part of the model both sides must keep equal.
            LNQEventDataI1(kEventSynchronized, 0, 0, 0, nullptr, 1);
            StartCapture(*block, true);
        }
        InitPerfCounters();
    }
    if (m_Info.IsXRBIn()) {
        RegisterHandlers();
        SendStatusRequests();
    }
    if (result == kFreshModel) {
        BuildFreshModel(time, zoneDelta);
    } else if (result != kModelReceived) {
        QVOTraceMessage(FAIL_MESSAGE, "QVOInput::InitComplete Invalid init result returned from XRB.");
        return;
    }
    ProcessQtfBlocksIntake().RegisterClientStatus();
    // The CTI control blocks: made with a fresh model (block 1 for the CTI server client XRB knows), or
    // arrived with the received one; then XRB reports their clients' status.
    if (result == kFreshModel) {
        CTICtrlBlock::Init([](const std::string& name) { return XRBGetHandle(name.c_str()); });
    } else {
        CTICtrlBlock::MarkInitialized();
    }
    CTICtrlBlock::RegisterXRBClientStatus();
    LNQTraceMessage("QVOInput: initialised with a %s model", result == kFreshModel ? "fresh" : "received");
}

// Capture starts when messages or output are captured. A playback captures nothing; its model keeps the
// capture settings it was captured with, so that it ends with the captured run's checksum.
void QVOInput::StartCapture(QVOCtrlBlock& block, bool stateReceived) {
    if (m_Info.IsPlaybackMode()) return;
    if (block.GetCaptureMessages() == 1 || block.GetCaptureOutput() == 1)
        GetOperationsIntake().StartCapture(stateReceived && block.GetCaptureMessages() == 1);
}

// The classes of the catalogue in its order, then the other classes that have a handler.
void QVOInput::RegisterHandlers() {
    std::vector<uint8_t> classes;
    for (const qvo_input::ClassEntry& entry : qvo_input::ClassTable()) classes.push_back(entry.messageClass);
    for (uint8_t messageClass : m_Classes.Classes()) {
        if (qvo_input::FindClass(messageClass) == nullptr) classes.push_back(messageClass);
    }
    for (uint8_t messageClass : classes) {
        if (XRBSetMessageHandler(messageClass, &HandleClass) != 1)
            QVOTraceMessageLastError(FAIL_MESSAGE,
                                     "QVOInput::SetXRBHandler Error from XRBSetMessageHandler.");
    }
    if (XRBSetDefaultMessageHandler(&HandleDefault) != 1) {
        QVOTraceMessageLastError(FAIL_MESSAGE,
                                 "QVOInput::InitComplete Error from XRBSetDefaultMessageHandler.");
    }
}

// The client-status request (its first byte the KQ agent's handle) and the other-side status request, as
// checkpoints of class 0.
void QVOInput::SendStatusRequests() {
    uint8_t* body = XRBTryAllocBuffer(kClientStatusRequestSize);
    if (body == nullptr) {
        QVOTraceMessage(FAIL_CONTROLLER, "QVOInput::InitComplete.1 - XRB buffer allocation failed!");
    } else {
        body[0] = m_Info.GetKQAgentXRBHandle();
        body[1] = body[2] = body[3] = 0;
        XRBSendCheckpoint(ic::kClassXRB, kClientStatusRequest, 0, body, kClientStatusRequestSize);
    }
    body = XRBTryAllocBuffer(0);
    if (body == nullptr) {
        QVOTraceMessage(FAIL_CONTROLLER, "QVOInput::InitComplete.2 - XRB buffer allocation failed!");
        return;
    }
    XRBSendCheckpoint(ic::kClassXRB, kOtherSideStatusRequest, 0, body, 0);
}

void QVOInput::BuildFreshModel(uint64_t time, int32_t zoneDelta) {
    m_Info.CreateGlobalObject();
    GlobalObject* global = m_Info.GetGlobalObject();
    global->SetVKTSystemID(m_Info.GetVKTSystemID());
    global->SetLogicalControllerID(m_Info.GetLogicalControllerID());
    m_Info.CreateQVOCtrlBlock();
    QVOCtrlBlock* block = m_Info.GetQVOCB();
    m_Actions.BindModel();
    m_Actions.ClockTick(time, zoneDelta);
    RegisterTimers();
    QVORegistry::Setup();
    StartCapture(*block, false);
    InitPerfCounters();
    // The client type the QTF control blocks give, with 15 stored as 13.
    int32_t clientType = ProcessQtfBlocksIntake().ClientType(m_Info.GetClientType());
    if (clientType == 15) clientType = 13;
    m_Info.SetClientType(clientType);
    global->SetClientType(clientType);
    global->SetWBXREnabled(m_Info.IsWBXREnabled());
    block->StartTimers();
    GetOperationsIntake().CreateProcessStatusTimer();
    LNQ::GetTable();
    if (!m_Info.IsXRBOut() && !m_Info.IsPlaybackMode()) {
        m_Actions.VKTServiceState(m_Info.IsSideA() != 0, 1, 1, 1);
    }
}

void QVOInput::InitPerfCounters() {
    LNQTraceMessage("Perfmon Initialization for the instanceNumber = %d, %s %s", m_Info.GetVKTSystemID(),
                    m_Info.GetInstanceName(), m_Info.GetNodeName());
    m_Info.GetPerfCounters().Initialize(std::string(m_Info.GetInstanceName()) + " " + m_Info.GetNodeName());
}

void QVOInput::DefaultXRBHandler(const XrbHeader& header, const uint8_t* /*body*/) {
    if (m_Initialised) Event(kEventNoClassHandler, header.messageClass, header.messageType);
}

void QVOInput::Capture(const XrbHeader& header, const uint8_t* body) {
    const bool tick = header.messageClass == ic::kClassXRB && header.messageType == ic::kXRBClockTick;
    const bool firstTick = tick && !m_ClockTickSeen;
    if (tick) m_ClockTickSeen = true;
    if (!GetOperationsIntake().Capturing()) return;
    bool essential = false;
    switch (header.messageClass) {
        case ic::kClassXRB:
            switch (header.messageType) {
                case 0:
                case 1:
                case 10:
                case 13:
                    essential = true;
                    break;
                case ic::kXRBClockTick: {
                    if (firstTick) {
                        Trace("Capturing the first XRB Clock Tick");
                        essential = true;
                        break;
                    }
                    const QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
                    essential = block != nullptr && block->GetCaptureXRBClockTick() != 0 &&
                                !m_Info.IsConfiguredWhileCapturing();
                    break;
                }
                default:
                    break;
            }
            break;
        case ic::kClassVKT:
            essential = header.messageType == 132;
            break;
        case ic::kClassQVO:
            essential = header.messageType == 6 || header.messageType == 7 || header.messageType == 9;
            break;
        case 17:
            // The CTI server's acknowledgements and application path announcements set up the CTI state.
            essential = header.messageType == 2 || header.messageType == 3 || header.messageType == 98;
            break;
        case ic::kClassIC:
            essential = true;
            break;
        default:
            break;
    }
    GetOperationsIntake().CaptureMessage(header, body, essential);
}

void QVOInput::ProcessXRBMsgs(const XrbHeader& header, const uint8_t* body) {
    xrb_service::ProcessXRBMsgs(m_Actions, header, body);
}

void QVOInput::ProcessVKTMsgs(const XrbHeader& header, const uint8_t* body) {
    xrb_service::ProcessVKTMsgs(m_Actions, header, body);
}

void QVOInput::ProcessICMsgs(const XrbHeader& header, const uint8_t* body) {
    m_ICHandler.ProcessICMsgs(header, body);
}

void QVOInput::ProcessLaterSubsystemMsgs(const XrbHeader& header) {
    const qvo_input::ClassEntry* entry = qvo_input::FindClass(header.messageClass);
    Trace(std::string(entry != nullptr ? entry->handler : "DefaultXRBHandler") + " - " +
          qvo_input::TypeName(header.messageClass, header.messageType) + " (class " +
          std::to_string(header.messageClass) + ", type " + std::to_string(header.messageType) +
          ") left to its subsystem: dropped");
}

bool QVOInput::HasPeripheral(int32_t peripheralID) const {
    const QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    return block != nullptr && block->FindPeripheral(peripheralID) != nullptr;
}

void QVOInput::ProcessQVOMsgs(const XrbHeader& header, const uint8_t* body) {
    const uint8_t* end = body + header.bodyLength;
    auto refuseShort = [&] {
        Trace("ProcessQVOMsgs - " + qvo_input::TypeName(ic::kClassQVO, header.messageType) + " of " +
              std::to_string(header.bodyLength) + " bytes is shorter than its record: dropped");
    };
    switch (header.messageType) {
        case 1: {
            if (m_StateSender == nullptr) return;
            m_StateSender->HandleGetInSync(header.source, header.flags, body, header.bodyLength);
            return;
        }
        case 2: {
            ic::ChecksumCompare compare;
            if (!ic::Decode(body, end, &compare)) return refuseShort();
            if (autocheck::ReceiveMessageAutoCheck(body, header.bodyLength)) return;
            // No automatic checksum comparison runs in this process.
            Event(kEventUnexpectedChecksum, static_cast<int32_t>(compare.sequence), 0);
            Trace("Received unexpected checksum compare msg " + std::to_string(compare.sequence) + ".");
            return;
        }
        case 6: {
            ic::QVOClientStatus status;
            if (!ic::Decode(body, end, &status)) return refuseShort();
            ProcessXRBClientStatus(status.sideA != 0, status.handle, status.status);
            return;
        }
        case 19: {
            ic::MaintenanceModeInit request;
            if (!ic::Decode(body, end, &request)) return refuseShort();
            Trace(std::string("Maintenance mode request received for side ") + (request.sideA ? "A" : "B"));
            QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
            if (block != nullptr) GetMaintenanceModeForm().Request(*block, request.sideA != 0 ? 1 : 0);
            return;
        }
        case 5: {
            // Restored interval records: the peripheral (or the KQ-wide statistics) takes them; a record
            // flagged 0x2 or 0x4 also goes to the central controller unchanged.
            ic::MissingHHRecords record;
            if (!ic::Decode(body, end, &record)) return refuseShort();
            if (!TakesReplayedRecords(m_Info, header)) return;
            // The KQ-wide statistics (peripheral id -1) take the records of their own restore.
            if (record.peripheralID == -1 && (record.flags & ic::MissingHHRecords::kForwardMask) == 0) {
                kq_statistics_intake::RestoredRecords(body, header.bodyLength);
            } else if (record.peripheralID != -1 && HasPeripheral(record.peripheralID)) {
                GetPeripheralIntake().RestoredIntervalRecord(record.peripheralID, body, header.bodyLength);
            } else if (record.peripheralID != -1) {
                Trace("ProcessMissingHHRecords message: Invalid peripheralID " +
                      std::to_string(record.peripheralID) + " specified");
            }
            if ((record.flags & ic::MissingHHRecords::kForwardMask) == 0) return;
            // A peripheral's records of objects deleted since they were written do not go on.
            if (record.peripheralID == -1 || !HasPeripheral(record.peripheralID))
                return ForwardToCentralController(kForwardHHRecords, header, body);
            std::vector<uint8_t> relayed(body, body + header.bodyLength);
            const size_t length = GetPeripheralIntake().RelayedIntervalRecords(
                record.peripheralID, relayed.data(), relayed.size());
            if (length > 0) ForwardToCentralController(kForwardHHRecords, header, relayed.data(), length);
            return;
        }
        case 7:
            QVORegistry::ProcessRegistryMessage(body, header.bodyLength);
            return;
        case 8:
            GetReportingIntake().PassThruRecords(header.source, body, header.bodyLength);
            return;
        case 9: {
            ic::MissingHHThreadCompleted done;
            if (!ic::Decode(body, end, &done)) return refuseShort();
            const int32_t id = static_cast<int32_t>(done.peripheralID);
            if (done.peripheralID == 0xFFFF || HasPeripheral(id)) {
                if (done.peripheralID == 0xFFFF) {
                    kq_statistics_intake::MissingDataThreadCompleted(done.sideA, done.result, done.run);
                } else {
                    GetPeripheralIntake().MissingDataThreadCompleted(id, done.sideA, done.result, done.run);
                }
            } else {
                Trace("ProcessMissingHHThreadCompleted:: Invalid peripheralID " + std::to_string(id) +
                      " specified (sideA=" + std::to_string(done.sideA) + ")");
            }
            return;
        }
        case 16: {
            ic::SendHHBuffer request;
            if (!ic::Decode(body, end, &request)) return refuseShort();
            if (request.peripheralID == -1) return;
            if (!HasPeripheral(request.peripheralID)) {
                Trace("ProcessSendHHBuffer message: Invalid peripheralID " +
                      std::to_string(request.peripheralID) + " specified");
                return;
            }
            GetPeripheralIntake().SendHHBuffer(request.peripheralID, body, header.bodyLength);
            return;
        }
        case 17: {
            ic::DiskQueueSnapshotTime time;
            if (!ic::Decode(body, end, &time)) return refuseShort();
            Trace("Processing SetDiskQueueSnapshotTime");
            kq_statistics_intake::SetDiskQueueSnapshotTime(time.low, time.high);
            return;
        }
        case kNewCaptureWritten: {
            // The new capture's writer thread hands its end back as input, so that its answer goes out at
            // the same point of the input in the process and in a playback of the new capture.
            if (header.bodyLength < 8) return refuseShort();
            GetOperationsIntake().NewCaptureWritten(platform::LoadU32(body), platform::LoadU32(body + 4));
            return;
        }
        case 18: {
            QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
            if (block == nullptr) return;
            if (!qex_registration::HandleQVOExchangedQEXMachineDetails(*block, body, header.bodyLength))
                refuseShort();
            return;
        }
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
            if (!TakesReplayedRecords(m_Info, header)) return;
            ForwardToCentralController(kForwardedTypes[header.messageType - 10], header, body);
            return;
        default:
            break;
    }
    const qvo_input::Verdict verdict = qvo_input::Classify(ic::kClassQVO, header.messageType);
    if (!verdict.handled) {
        Event(kEventQVOTypeUnhandled, header.messageClass, header.messageType);
        return;
    }
    // Types of later subsystems (interval records, registry, pass-through records, QEX details).
    ProcessLaterSubsystemMsgs(header);
}

// Forwards a class-6 body unchanged to the central controller as a peripheral-data message (class 130,
// sub-header type 0) of the given type, keeping the received body length.
void QVOInput::ForwardToCentralController(uint8_t type, const XrbHeader& header, const uint8_t* body) {
    ForwardToCentralController(type, header, body, header.bodyLength);
}

void QVOInput::ForwardToCentralController(uint8_t type, const XrbHeader& header, const uint8_t* body,
                                          size_t length) {
    QVOOutput output(kDestinationCentralController, m_Info.GetKQAgentXRBHandle(), 0, ic::kClassPD, type, 0);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
    if (area == nullptr) {
        Trace("ProcessQVOMsgs - " + qvo_input::TypeName(ic::kClassQVO, header.messageType) + " of " +
              std::to_string(header.bodyLength) + " bytes cannot be forwarded: dropped");
        return;
    }
    if (length > 0) std::memcpy(area, body, length);
    output.Flush();
}

void QVOInput::ProcessXRBClientStatus(bool sideA, uint8_t handle, uint32_t status) {
    QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock();
    // The process status table hears every report first (the self reports of both sides among them).
    if (block != nullptr)
        process_status::ProcessReported(sideA ? 1 : 0, handle, static_cast<int32_t>(status),
                                        m_Info.GetCurrentTime());
    const bool outOfService = status == ic::QVOClientStatus::kOutOfService;
    if (handle == m_Info.GetKQAgentXRBHandle() && handle != kXrbNoHandle) {
        m_Info.SetKQAgentStatus(outOfService ? 0 : 1);
        if (block != nullptr) {
            KQLink link(*block, m_Info);
            if (outOfService)
                link.KQAgentSideOutOfService(sideA ? 1 : 0, 1);
            else
                link.KQAgentSideInService(sideA ? 1 : 0);
        }
        GetOperationsIntake().ProcessStatusChanged();
        return;
    }
    const bool qtf = ProcessQtfBlocksIntake().ClientStatus(sideA, handle, status);
    if (qtf || CTICtrlBlock::ClientStatus(sideA, handle, status)) {
        // A side of a QTF or a CTI server went away: maintenance mode hears of it.
        if (outOfService && block != nullptr) {
            const std::string text = std::string(qtf ? "QTF side " : "CTI Server side ") +
                                     (sideA ? "A" : "B") + " is out of service";
            GetMaintenanceModeForm().HandleErrorsDuringMM(*block, text, sideA ? 1 : 0,
                                                          qtf ? kMMErrorQTF : kMMErrorCTI);
        }
        GetOperationsIntake().ProcessStatusChanged();
        return;
    }
    // This process, by its own handle or by the one both sides of its pair share (the self reports of both
    // sides carry that one).
    if ((handle == m_Info.GetXRBHandle() || handle == process_status::PairClientHandle()) &&
        handle != kXrbNoHandle) {
        if (status == ic::QVOClientStatus::kOutOfService && sideA != (m_Info.IsSideA() != 0)) {
            // The partner went out of service: its KQ agent too, and every QTF and CTI block forgets the
            // partner's client status.
            m_Info.SetKQAgentStatus(0);
            GetControllerNotifications().partnerOutOfService.Notify(sideA);
            if (GlobalObject* global = m_Info.PeekGlobalObject()) global->ClearSync();
        }
        GetOperationsIntake().ProcessStatusChanged();
        return;
    }
    Trace("ProcessXRBClientStatus:: XRB client status message for unknown client " + std::to_string(handle) +
          ".");
}

void QVOInput::ProcessQEXMsgs(const XrbHeader& header, const uint8_t* body) {
    if (header.messageType != 0) {
        Event(kEventQVOTypeUnhandled, header.messageClass, header.messageType);
        return;
    }
    std::string requestID;
    if (!ic::DecodeSnapshotRequestID(body, body + header.bodyLength, &requestID)) {
        Trace("ProcessQEXMsgs - msgQexSnapshot of " + std::to_string(header.bodyLength) +
              " bytes has no request id: dropped");
        return;
    }
    Trace("Received Zelvo SnapshotRequest for RequestID(" + requestID + ")");
    if (QVOCtrlBlock* block = m_Info.PeekQVOCtrlBlock()) ProcessSnapshotRequest(*block, requestID);
}
