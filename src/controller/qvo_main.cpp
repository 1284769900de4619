#include "controller/qvo_main.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "controller/global_information.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_output.h"
#include "foundation/object/std_object.h"
#include "platform/runtime_dir.h"

namespace {

constexpr int32_t kDefaultQTFHeartBeat = -1;
constexpr int32_t kDefaultWatchDogTimeout = -1;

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

// The start-up sequence of the process grows here; so far it brings up the trace library with the
// process identity and returns, and the interpreter then reads console commands.
void QVOMain::Execute() {
    InitialiseTraceLibrary();
    if (m_RestrictStdObj.Value()) {
        RestrictStdObjectsToThread();
    }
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
        std::printf("QVO Process: LNQInitialize failed\n");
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
