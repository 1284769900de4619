// The process's message capture: the current QVOCapture, the ones finishing their writes after a new
// capture replaced them, and the new-capture writer (NewCapThread). The intake hands it received messages;
// the admin channel asks it for a new capture (ADMIN_NEWCAP) and for the end of a ZEPT test case.
//
// Main thread, except the exit handler and the newcap writer thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/xrb/xrb_message.h"

class TransferBuilder;

namespace capture {

class QVOCapture;

// The start of the controller: creates the capture when the control block captures messages or output.
// With message capture on, the state is written to "<capture directory>/QVOXferData.dat" (a playback of
// the capture starts from it).
void StartCapture(bool stateReceived);
// Message capture is on and a capture object exists.
bool Capturing();
// One received message; `essential` messages also go to the configuration stream.
void CaptureMessage(const XrbHeader& header, const uint8_t* body, bool essential);
// Output capture is on and the current capture has an output stream (any thread).
bool CapturingOutput();
// One framed output message (16-byte frame header, then bodyLength bytes), from any thread that sends.
void CaptureOutput(const uint8_t* frame, size_t bodyLength);
// The current capture (null when none).
QVOCapture* CurrentCapture();
// The end of the process: every capture writes what it has queued and closes its files.
void FinishCaptures();

// ADMIN_NEWCAP: refusals and the reply "Operation Successful.\n" go to the admin tool through the admin
// reply sender.
void HandleNewCapRequest(uint32_t replyHandle, uint32_t replyTag);
// The new capture's state file is written: its message came back through the synchronised input (the writer
// thread posts it), and the admin tool is answered "Operation Successful.\n".
void NewCaptureWritten(uint32_t replyHandle, uint32_t replyTag);
inline constexpr uint8_t kClassQVOOwn = 6;
inline constexpr uint8_t kTypeNewCaptureWritten = 40;
// ADMIN_END_TEST_CASE.
void HandleEndTestCase();
// The end of a test case keeps its history files: "<base>/hist/*.hst" are gathered in "<base>/QVOcap"
// (the interval files 1314, 1315 and 1316 are dropped there) and moved into "<capture directory>/hist" as
// "TestCase_<finishedCase>_<name>". File operations only; no command processor.
void KeepTestCaseHistory(const std::string& captureDirectory, const std::string& baseDirectory,
                         int32_t finishedCase);

// The state file of a capture directory, written readable by its owner only → false when it failed.
bool WriteCaptureStateFile(TransferBuilder& builder, const std::string& path);
inline constexpr const char* kStateFileName = "QVOXferData.dat";
inline constexpr int32_t kNewCapWaitSeconds = 120;
inline constexpr uint64_t kNewCapMinimumFreeBytes = 1ull << 31;

// Tests: the free space of the capture's disk (false: it cannot be determined, *error set).
using FreeSpaceFunction = bool (*)(const std::string& directory, uint64_t* bytes, long* error);
void SetFreeSpaceForTest(FreeSpaceFunction function);
// Tests: what the writer thread posts when the state is written (null: the synchronised input).
using WrittenPoster = void (*)(uint32_t replyHandle, uint32_t replyTag);
void SetWrittenPosterForTest(WrittenPoster poster);
// Tests: waits until the newcap writer has ended (bounded) → true when none runs.
bool WaitNewCapIdleForTest(uint32_t timeoutMs);
// Tests: whether a newcap request would now find the state still being written.
bool NewCapWritingForTest();
// Tests: drops every capture object and the newcap writer.
void ResetCaptureServiceForTest();

}  // namespace capture
