// The transport's view of the process identity, answered from GlobalInformation. Installed once by
// QVOMain::Execute, before any output is built.
#pragma once

#include "transport/process_identity.h"

class GlobalInformation;

class ControllerProcessIdentity : public ProcessIdentity {
  public:
    explicit ControllerProcessIdentity(GlobalInformation* info) : m_Info(info) {}

    int32_t IsXRBIn() const override;
    int32_t IsXRBOut() const override;
    int32_t IsSideA() const override;
    int32_t IsPlaybackMode() const override;
    int32_t GetVKTSystemID() const override;
    const char* GetRegBase() const override;
    const char* GetComputerName() const override;
    // The GlobalObject's counters; before the model exists, counters of the identity's own from 1.
    int32_t GetNextQVOCCASeq() override;
    int32_t GetNextQVOQTFSeq() override;
    int32_t GetNextQVOCTISeq() override;
    int32_t GetNextQVODebugSeq() override;
    XRBPipe* GetInputPipe() override;
    // The message capture's output stream (output_capture_seam.h).
    int32_t IsOutputCaptureOn() override;
    void CaptureOutput(const uint8_t* frame, size_t bodyLength) override;

  private:
    GlobalInformation* m_Info;
    int32_t m_EarlySeq[4] = {1, 1, 1, 1};
};

// The process's identity object, installed in the transport by InstallControllerProcessIdentity.
void InstallControllerProcessIdentity();
