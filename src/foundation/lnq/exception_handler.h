// The crash handler seam. The settings reading asks for the process's top-level fault handler (the one
// that writes the crash report) whenever LNQEnableGlobalExceptionHandler is 1; the crash handler of the
// operations layer implements CExceptionHandlerEx and installs it with LnqSetExceptionHandler before
// LNQInitialize. Until one is installed the default installs nothing and faults end the process as the
// system ends it.
#pragma once

class CExceptionHandlerEx {
  public:
    virtual ~CExceptionHandlerEx() = default;
    // Installs the top-level fault handler. Called at most once per process.
    virtual void InstallGlobalExceptionHandler();
};

// Installs the crash handler (not owned; it must outlive its use); null restores the default.
void LnqSetExceptionHandler(CExceptionHandlerEx* handler);
CExceptionHandlerEx& LnqGetExceptionHandler();

// What the settings reading calls: the first call installs the global handler, later ones do nothing.
void LnqInstallGlobalExceptionHandler();
bool LnqGlobalExceptionHandlerRequested();
// Forgets the request and restores the default handler (tests).
void LnqResetExceptionHandlerForTest();
