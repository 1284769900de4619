// The process's crash handler as the LNQ library installs it: reads the LNQ settings (the dump control word
// LNQGenerateSmallMemoryDump and the log directory with LNQLogFileLocation, where the dumps go) and installs
// the platform's fault handler with the LNQ log as the report's destination (standard error when the LNQ
// lock is taken at the moment of the fault or no log file is open). The report's LNQ record is prepared at
// installation and written to the current log file with write(2), so the handler neither allocates nor
// formats. The program calls InstallQvoCrashReporter before the LNQ library reads its settings.
#pragma once

#include <string>

#include "foundation/lnq/exception_handler.h"

class QvoCrashReporter : public CExceptionHandlerEx {
  public:
    void InstallGlobalExceptionHandler() override;
    // 0 installed, 1 installed before, else an errno value.
    int GetInstallResult() const { return result_; }

  private:
    int result_ = -1;
};

// Makes the process's QvoCrashReporter the LNQ library's crash handler.
void InstallQvoCrashReporter();

// The program file's name (no directory) of this process; "qvo" when it cannot be read.
std::string CrashProgramName();
