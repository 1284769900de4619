// The process identity the transport needs from the controller: the XRB input/output switches, side,
// VKT system id, playback mode, registry base and computer name, the sequence numbers of the pipe output
// queues (GlobalObject counters), the process's own input pipe and the output capture. The controller
// (GlobalInformation) installs its implementation once at start-up, before any output is built; until then
// a ProcessIdentityRecord with XRB input and output on and no capture answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class XRBPipe;

class ProcessIdentity {
  public:
    virtual ~ProcessIdentity() = default;

    // Command-line switches: 1 when input ("/tsyin" absent) or output ("/tsyout" absent) goes through XRB.
    virtual int32_t IsXRBIn() const = 0;
    virtual int32_t IsXRBOut() const = 0;
    virtual int32_t IsSideA() const = 0;
    virtual int32_t IsPlaybackMode() const = 0;
    // Own VKT system id from the command line (one byte on the wire).
    virtual int32_t GetVKTSystemID() const = 0;
    virtual const char* GetRegBase() const = 0;
    virtual const char* GetComputerName() const = 0;

    // Sequence numbers of the pipe output queues: each call returns the next value (the first is 1) and
    // advances the counter. Called from any thread, under the pipe output lock.
    virtual int32_t GetNextQVOCCASeq() = 0;
    virtual int32_t GetNextQVOQTFSeq() = 0;
    virtual int32_t GetNextQVOCTISeq() = 0;
    virtual int32_t GetNextQVODebugSeq() = 0;

    // The process's own input pipe of pipe-input mode (connected client), or none.
    virtual XRBPipe* GetInputPipe() = 0;

    // Output capture: 1 when the controller's CaptureOutput setting is on and capture runs.
    virtual int32_t IsOutputCaptureOn() = 0;
    // Hands a framed outgoing message (16-byte frame header, then bodyLength bytes) to the capture, which
    // keeps its own copy.
    virtual void CaptureOutput(const uint8_t* frame, size_t bodyLength) = 0;
};

// A plain identity with settable fields and counters of its own (tests, tools, and the default).
class ProcessIdentityRecord : public ProcessIdentity {
  public:
    int32_t IsXRBIn() const override { return xrbIn; }
    int32_t IsXRBOut() const override { return xrbOut; }
    int32_t IsSideA() const override { return sideA; }
    int32_t IsPlaybackMode() const override { return playback; }
    int32_t GetVKTSystemID() const override { return vktSystemID; }
    const char* GetRegBase() const override { return regBase.c_str(); }
    const char* GetComputerName() const override { return computerName.c_str(); }
    int32_t GetNextQVOCCASeq() override { return ccaSeq++; }
    int32_t GetNextQVOQTFSeq() override { return qtfSeq++; }
    int32_t GetNextQVOCTISeq() override { return ctiSeq++; }
    int32_t GetNextQVODebugSeq() override { return debugSeq++; }
    XRBPipe* GetInputPipe() override { return inputPipe; }
    int32_t IsOutputCaptureOn() override { return 0; }
    void CaptureOutput(const uint8_t*, size_t) override {}

    int32_t xrbIn = 1;
    int32_t xrbOut = 1;
    int32_t sideA = 0;
    int32_t playback = 0;
    int32_t vktSystemID = 0;
    std::string regBase;
    std::string computerName;
    int32_t ccaSeq = 1;
    int32_t qtfSeq = 1;
    int32_t ctiSeq = 1;
    int32_t debugSeq = 1;
    XRBPipe* inputPipe = nullptr;  // not owned
};

// The installed identity (not owned); null restores the default record.
void SetProcessIdentity(ProcessIdentity* identity);
ProcessIdentity& GetProcessIdentity();
