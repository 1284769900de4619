// PipeMode: the intake of a process without XRB input ("/tsyin"). It connects to the input pipe
// "<registry base>\QVOOutput", reads it on a thread of its own (PipeIntake) and runs the dispatch loop on
// the main thread. With "/playback" the process starts at once (from the state file of "/statexfer", or
// from a fresh model) and plays back the captured input; without it the start-up of pipe_startup.h
// exchanges the state with another test process. Messages of the classes the controller handles go to the
// intake's dispatch; any other class is refused with an event.
//
// In playback an installed capture reader (capture_reader_seam.h) may feed the intake instead of the pipe.
// Made and run by the intake (QVOInput) on the main thread; Run returns only when the start fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controller/pipe_input/pipe_intake.h"
#include "controller/pipe_input/pipe_startup.h"

class GlobalInformation;
class XRBPipe;

namespace pipe_input {

inline constexpr uint32_t kEventUnknownClass = 0xE1080023;  // class and type

// What the intake gives pipe mode.
struct PipeModeTarget {
    std::function<void(const XrbHeader&, const uint8_t*)> dispatch;
    std::function<void(int, uint64_t, int32_t)> initComplete;
    std::function<void(const XrbHeader&, const uint8_t*)> processXRBMsgs;
    // The input pipe can no longer be read: the process ends (exit code 0) after its services stop.
    std::function<void()> inputClosed;
};

// Reads this process's ("qvo") and the KQ agent's ("kqag") XRB handles below
// "SOFTWARE\Velmora Systems, Inc.\<regBase>\XRB\CurrentVersion\Clients" → false (traced) when a key or
// value cannot be read.
bool ReadPlaybackHandles(GlobalInformation& info);

class PipeMode : private PipeIntakeSink {
  public:
    PipeMode(GlobalInformation& info, PipeModeTarget target);
    ~PipeMode() override;
    PipeMode(const PipeMode&) = delete;
    PipeMode& operator=(const PipeMode&) = delete;

    // The set-up of the intake; false (traced) when the event, lock or reader cannot be made.
    bool Start();
    // The start (playback or test start-up), then the loop; returns only when the start fails, or after
    // `maxRounds` waits (0: never; tests).
    void Run(uint64_t maxRounds = 0);
    // One wait of the loop: delivers what is queued; after the capture reader's last message has been
    // delivered, the input is closed → how many were delivered.
    size_t RunRound(uint32_t waitMs = PipeIntake::kWaitMs);
    // The start alone → false when playback cannot start (registry handles, state file).
    bool Begin();
    // One message as the loop hands it on.
    void Deliver(const XrbHeader& header, const uint8_t* body) override;

    PipeIntake& Intake() { return m_Intake; }
    PipeStartup& Startup() { return *m_Startup; }
    void SetStartupHooks(std::unique_ptr<PipeStartupHooks> hooks);

  private:
    void ReadStartupTiming();
    void InputClosed() override;
    void Refused(int check, const char* text) override;

    GlobalInformation& m_Info;
    PipeModeTarget m_Target;
    PipeIntake m_Intake{this};
    std::unique_ptr<XRBPipe> m_ReadPipe;
    std::unique_ptr<PipeStartupHooks> m_StartupHooks;
    std::unique_ptr<PipeStartup> m_Startup;
    bool m_Initialised = false;
    bool m_CaptureStarted = false;
    std::atomic<bool> m_CaptureEnded{false};  // the capture reader has queued its last message
};

}  // namespace pipe_input
