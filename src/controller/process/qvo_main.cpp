#include "controller/process/qvo_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "controller/controller_events.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/operations_services.h"
#include "controller/process/controller_identity.h"
#include "controller/process/controller_intake.h"
#include "controller/process/node_manager.h"
#include "controller/process/watchdog.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/command/version.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/message_box/lnq_message_box.h"
#include "foundation/lnq/output/lnq_output.h"
#include "foundation/object/std_object.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/transfer_receiver.h"
#include "platform/host.h"
#include "platform/machine/runtime_dir.h"
#include "transport/pipe_output.h"
#include "transport/xrb/xrb_pipe.h"

namespace {

constexpr int32_t kDefaultQTFHeartBeat = -1;
constexpr int32_t kDefaultWatchDogTimeout = -1;
// Information event of a started process, with the version text.

// 1 when value is one of the two allowed texts; else 0 with "Error for <name>. Must be <a> or <b>.".
int CheckChoice(const ArgString& arg, const char* name, const char* first, const char* second,
                std::string& errorText) {
    if (arg.Value() == first || arg.Value() == second) {
        return 1;
    }
    errorText = std::string("Error for ") + name + ". Must be " + first + " or " + second + ".";
    return 0;
}

// 1 when the argument names an existing directory; else 0 with a text that names the directory (the
// log files and, without QVO_RUNTIME_DIR, everything the process keeps on disk go there).
int CheckDirectory(const ArgString& arg, const char* name, std::string& errorText) {
    struct stat info {};
    if (stat(arg.Value().c_str(), &info) != 0) {
        errorText = std::string("Error for ") + name + ". The directory " + arg.Value() + " does not exist.";
        return 0;
    }
    if (!S_ISDIR(info.st_mode)) {
        errorText = std::string("Error for ") + name + ". " + arg.Value() + " is not a directory.";
        return 0;
    }
    return 1;
}

}  // namespace

QVOMain::QVOMain(GlobalInformation* globalInformation)
    : m_VKTSystemID(0, 255), m_GlobalInformation(globalInformation) {
    for (Arg* arg :
         {static_cast<Arg*>(&m_ProcessName), static_cast<Arg*>(&m_LastShutdownType),
          static_cast<Arg*>(&m_DuplexConfig), static_cast<Arg*>(&m_Side), static_cast<Arg*>(&m_KWVRoot),
          static_cast<Arg*>(&m_VKTSystemID), static_cast<Arg*>(&m_RegBase), static_cast<Arg*>(&m_KQHost),
          static_cast<Arg*>(&m_ICtrlrID)}) {
        arg->SetRequired();
    }
    m_QTFHeartBeat.SetDefault(kDefaultQTFHeartBeat);
    m_WatchDogTimeout.SetDefault(kDefaultWatchDogTimeout);
}

QVOMain::~QVOMain() = default;

const char* QVOMain::Name() {
    return "qvo";
}

void QVOMain::DefineArgs() {
    AddPositional("ProcessName", &m_ProcessName);
    AddPositional("LastShutdownType", &m_LastShutdownType);
    AddPositional("DuplexConfig", &m_DuplexConfig);
    AddPositional("Side", &m_Side);
    AddPositional("KWVRoot", &m_KWVRoot);
    AddPositional("VKTSystemID", &m_VKTSystemID);
    AddPositional("RegBase", &m_RegBase);
    AddSwitch("KQHost", "/host", &m_KQHost);
    AddSwitch("ICtrlrID", "/icid", &m_ICtrlrID);
    AddSwitch("QTFHeartBeat", "/qhb", &m_QTFHeartBeat);
    AddSwitch("ProfileTimeout", "/profile", &m_ProfileTimeout);
    AddSwitch("WatchDogTimeout", "/wd", &m_WatchDogTimeout);
    AddSwitch(nullptr, "/debug", &m_Debug);
    AddSwitch(nullptr, "/tsyin", &m_TsyIn);
    AddSwitch(nullptr, "/tsyout", &m_TsyOut);
    AddSwitch(nullptr, "/aspserv", &m_AspServ);
    AddSwitch(nullptr, "/leaks", &m_Leaks);
    AddSwitch(nullptr, "/runWithNumegaTrueTime", &m_RunWithNumegaTrueTime);
    AddSwitch(nullptr, "/restrictstdobj", &m_RestrictStdObj);
    AddSwitch(nullptr, "/playback", &m_Playback);
    AddSwitch("StateXferFile", "/statexfer", &m_StateXferFile);
    AddSwitch(nullptr, "/zept", &m_ZEPT);
    Command::DefineArgs();
}

int QVOMain::Validate(std::string& errorText) {
    return CheckChoice(m_LastShutdownType, "LastShutdownType", "CLEAN", "DIRTY", errorText) &&
           CheckChoice(m_DuplexConfig, "DuplexConfig", "SIMPLEX", "DUPLEX", errorText) &&
           CheckChoice(m_Side, "Side", "A", "B", errorText) &&
           CheckDirectory(m_KWVRoot, "KWVRoot", errorText);
}

// The life of the process: the command line becomes the process identity in GlobalInformation, the side
// threads start (watchdog, node-manager responder, monitor server), LNQ and the timers are initialised,
// and the message intake is created and started. With an intake that returns (pipe mode giving up, or
// the default intake of a process without its input yet) Execute returns and the interpreter reads
// console commands.
void QVOMain::Execute() {
    GlobalInformation& info = *m_GlobalInformation;
    GetOperationsServices().InitTraceMeters(0);
    if (m_RunWithNumegaTrueTime.Value()) {
        LNQRedirectMessageBox(kLnqMessageBoxBlock);
    }
    if (m_RestrictStdObj.Value()) {
        RestrictStdObjectsToThread();
    }
    info.ResetWatchdogRecord();
    info.SetWBXREnabled(0);
    info.CreateTraceLock();
    if (m_WatchDogTimeout.Value() >= 1) {
        info.m_WatchdogTimeout = static_cast<uint32_t>(m_WatchDogTimeout.Value()) * 1000u;
        if (!StartWatchdogThread(info)) {
            QVOTraceMessage(FAIL_MESSAGE, "QVOMain:Execute Failed to create WatchDogThread.");
            return;
        }
    } else {
        info.m_WatchdogTimeout = 0;
    }
    StoreProcessIdentity();
    InstallControllerProcessIdentity();
    InitialiseTraceLibrary();
    if (m_Playback.IsSet() && m_Playback.Value()) {
        LNQTraceMessage("Starting QVO in Playback enabled mode");
        info.SetPlaybackMode(1);
        if (m_StateXferFile.IsSet()) info.SetStateTransferFile(m_StateXferFile.Value());
    }
    info.SetComputerName(platform::HostName());
    info.SetProcessID(static_cast<uint32_t>(::getpid()));
    info.SetQTFHeartBeat(m_QTFHeartBeat.Value());
    info.SetProfileTimeout(m_ProfileTimeout.Value());
    // qvo-tdm (its timer numbering) names the base directory as its process record does.
    const bool tdm = QVOTimer::TDMNumbering();
    if (m_ZEPT.IsSet() && m_ZEPT.Value()) {
        LNQTraceMessage(tdm ? "Starting QVO with Zept enabled, g.kestrowBaseDir = %s"
                            : "Starting QVO with Zept enabled, m_GlobalInfo.GetKestrowBaseDir() = %s",
                        info.GetKestrowBaseDir());
        info.SetZEPT(1);
    } else {
        LNQTraceMessage(tdm ? "Starting QVO with Zept disabled, g.kestrowBaseDir = %s"
                            : "Starting QVO with Zept disabled, m_GlobalInfo.GetKestrowBaseDir() = %s",
                        info.GetKestrowBaseDir());
        info.SetZEPT(0);
    }
    if (info.IsLeaks()) {
        LNQAddExitHandler([](void*) {}, const_cast<char*>(info.GetProcessName()), 0, 0);
    }
    info.CreateXRBRegistration();
    info.SetProcessServicesStop(&RunProcessServicesStop);
    GetNodeManagerResponder().Start(&TolvaneHandler, m_RegBase.Value(), m_ProcessName.Value(),
                                    m_LastShutdownType.Value());
    const std::string& regBase = m_RegBase.Value();
    size_t slash = regBase.find('\\');
    GetOperationsServices().StartMonitorServer(
        slash == std::string::npos ? regBase.c_str() : regBase.c_str() + slash,
        m_ProcessName.Value().c_str());
    LNQEventS1(controller_events::kEventProcessStarted, 0, 0, GetQVOVersionText());
    // A state received or loaded starts the model from its GlobalObject, then its control block.
    SetRequiredTransferClasses({&GlobalObject::StaticClassInfo(), &QVOCtrlBlock::StaticClassInfo()});
    InitTimers(0, 0);
    StartPipeOutput();
    info.SetInputPipe(nullptr);
    if (!info.IsXRBIn()) SetUpPipeInput();
    GetControllerIntake().Start();
}

void QVOMain::StoreProcessIdentity() {
    GlobalInformation& info = *m_GlobalInformation;
    info.SetProcessName(m_ProcessName.Value());
    info.SetShutdownType(m_LastShutdownType.Value() == "CLEAN" ? GlobalInformation::kShutdownClean
                                                               : GlobalInformation::kShutdownDirty);
    info.SetDuplex(m_DuplexConfig.Value() == "DUPLEX");
    info.SetSideA(m_Side.Value() == "A");
    info.SetKestrowBaseDir(m_KWVRoot.Value());
    info.SetVKTSystemID(m_VKTSystemID.Value());
    info.SetRegBase(m_RegBase.Value());
    std::string nodeName, instanceName;
    SplitRegBase(m_RegBase.Value(), &nodeName, &instanceName);
    info.SetNodeName(nodeName);
    info.SetInstanceName(instanceName);
    info.SetLogicalControllerID(m_ICtrlrID.Value());
    info.SetClientType(GlobalInformation::kDefaultClientType);
    info.SetKQAgentXRBHandle(GlobalInformation::kNoXRBHandle);
    info.SetXRBHandle(GlobalInformation::kNoXRBHandle);
    info.SetPlaybackMode(0);
    info.SetStateTransferFile("");
    info.SetConfiguredWhileCapturing(0);
    info.SetXRBIn(!m_TsyIn.Value());
    info.SetXRBOut(!m_TsyOut.Value());
    info.SetAspServ(m_AspServ.Value());
    info.SetLeaks(m_Leaks.Value());
    info.SetKQAgentStatus(1);
}

void QVOMain::SplitRegBase(const std::string& regBase, std::string* nodeName, std::string* instanceName) {
    size_t last = regBase.rfind('\\');
    *nodeName =
        (last == std::string::npos || last + 1 == regBase.size()) ? regBase : regBase.substr(last + 1);
    size_t first = regBase.find('\\');
    if (first == std::string::npos) {
        *instanceName = regBase;
        return;
    }
    size_t second = regBase.find('\\', first + 1);
    *instanceName =
        regBase.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// Input from the input pipe instead of XRB: in playback the pipe of the registry base, else "QVOInput".
void QVOMain::SetUpPipeInput() {
    GlobalInformation& info = *m_GlobalInformation;
    std::string name = info.IsPlaybackMode() ? std::string(info.GetRegBase()) + "\\QVOInput" : "QVOInput";
    auto pipe = std::make_unique<XRBPipe>(name, ".");
    XRBPipe* raw = pipe.get();
    info.SetInputPipe(std::move(pipe));
    raw->Connect();
}

// The one call site of the trace library's initialisation.
void QVOMain::InitialiseTraceLibrary() {
    if (m_Debug.Value()) {
        LNQSetDebugBreak(1);
    }
    // Everything the process keeps on disk lies below one runtime directory: QVO_RUNTIME_DIR when it is
    // set (several simulated machines on one host), else the product root of the command line.
    if (std::getenv("QVO_RUNTIME_DIR") == nullptr) {
        platform::SetRuntimeDir(m_KWVRoot.Value());
    }
    LNQSetOutputs(&LnqStandardOutputs::Instance());
    char sideLetter = m_Side.Value().empty() ? 'A' : m_Side.Value()[0];
    if (!LNQInitialize(m_RegBase.Value().c_str(), m_KWVRoot.Value().c_str(), m_ProcessName.Value().c_str(),
                       static_cast<uint8_t>(m_VKTSystemID.Value()), sideLetter, 0, nullptr)) {
        std::printf(QVOTimer::TDMNumbering() ? "QVO Process: LNQInitialize failed.\n"
                                             : "QVO Process: LNQInitialize failed\n");
        std::fflush(stdout);
    }
}

// Listed under its class name with the name "-qvo": the "-" keeps it out of the registry, so that it
// runs only from the command line through Reader::RunMain.
namespace {
Command* CreateQVOMain(void* memory) {
    return new (memory) QVOMain(GetGlobalInformation());
}
CommandRecord g_QVOMainRecord("QVOMain", sizeof(QVOMain), "-qvo", "", "QVO Proc", &CreateQVOMain,
                              &DestroyCommandObject<QVOMain>);
CommandRegistrar g_QVOMainRegistrar(g_QVOMainRecord);
}  // namespace
