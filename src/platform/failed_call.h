// The last system call that failed on this thread, kept where the call is made, so that a caller several
// layers up (a peer program, a start-up check) can name the call and its error ("shm_open(/qvo....FileMap):
// Permission denied (EACCES)") instead of a bare failure code.
#pragma once

#include <string>

namespace platform {

// Notes that `call` on `object` (a name or path; may be empty) failed with errno value `error`.
void NoteFailedCall(const char* call, const std::string& object, int error);
// "call(object): text (ENAME)", or "" when nothing failed since the last Forget on this thread.
std::string DescribeLastFailedCall();
void ForgetFailedCall();

// "EACCES" for EACCES, "errno 1234" for a value without a name here.
std::string ErrnoName(int error);

}  // namespace platform
