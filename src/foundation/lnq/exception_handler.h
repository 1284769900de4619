// The process's crash handler: installs the top-level fault handler that writes the crash report.
// Until the crash handler is built, installing only records that it was asked for.
#pragma once

class CExceptionHandlerEx {
  public:
    // Installs the handler once per process; later calls do nothing.
    static void InstallGlobalExceptionHandler();
    static bool IsInstalled();
};
