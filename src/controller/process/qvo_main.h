// QVOMain: the command of the process's own command line. It declares the process identity arguments
// and switches, checks the three identity values, and its Execute holds the life of the process. The
// program entry creates one and runs it through Reader::RunMain; it is never found by name.
#pragma once

#include <string>

#include "foundation/command/arg.h"
#include "foundation/command/command.h"

class GlobalInformation;

class QVOMain : public Command {
  public:
    explicit QVOMain(GlobalInformation* globalInformation);
    ~QVOMain() override;

    // 1 when LastShutdownType, DuplexConfig and Side hold allowed values and KWVRoot names an existing
    // directory; else 0 with the text of the first that does not.
    int Validate(std::string& errorText) override;
    void Execute() override;
    // "qvo".
    const char* Name() override;
    void DefineArgs() override;

    GlobalInformation* GetGlobalInformationPointer() const { return m_GlobalInformation; }

    // The arguments, filled by the interpreter and read by Execute.
    ArgString m_ProcessName;
    ArgString m_LastShutdownType;
    ArgString m_DuplexConfig;
    ArgString m_Side;
    ArgString m_KWVRoot;
    ArgNumber m_VKTSystemID;
    ArgString m_RegBase;
    ArgString m_KQHost;
    ArgNumber m_ICtrlrID;
    ArgNumber m_QTFHeartBeat;
    ArgNumber m_ProfileTimeout;
    ArgNumber m_WatchDogTimeout;
    ArgBOOL m_Debug;
    ArgBOOL m_TsyIn;
    ArgBOOL m_TsyOut;
    ArgBOOL m_AspServ;
    ArgBOOL m_Leaks;
    ArgBOOL m_RunWithNumegaTrueTime;
    ArgBOOL m_RestrictStdObj;
    ArgBOOL m_Playback;
    ArgString m_StateXferFile;
    ArgBOOL m_ZEPT;

    // The node name (text after the last "\", the whole base when it has none or ends with one) and the
    // instance name (the second component; with one "\" the text after it; with none the whole base).
    static void SplitRegBase(const std::string& regBase, std::string* nodeName, std::string* instanceName);

  private:
    void InitialiseTraceLibrary();
    void StoreProcessIdentity();
    void SetUpPipeInput();

    GlobalInformation* m_GlobalInformation;
};
