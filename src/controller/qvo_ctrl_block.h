// QVOCtrlBlock: the root of the model and of every configuration table. Only the failure mask is here
// yet (read by the controller trace front ends); the rest of the control block grows around it. Created
// by GlobalInformation (or rebuilt by state transfer) and owned by it.
#pragma once

#include <cstdint>

#include "foundation/object/std_object.h"

class QVOCtrlBlock : public StdObject {
    DECLARE_STD_CLASS(QVOCtrlBlock)
  public:
    QVOCtrlBlock();
    QVOCtrlBlock(int32_t qtfHeartBeat, int32_t profileTimeout);
    ~QVOCtrlBlock() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // The registry value FailureMask of the QVO settings key; default 0. A category bit in the mask
    // turns the controller traces of that category into LNQ failures.
    uint32_t GetFailureMask() const { return m_FailureMask; }
    // The word the trace front ends read; GlobalInformation installs it for the process's control block.
    const uint32_t* GetFailureMaskWord() const { return &m_FailureMask; }
    void SetFailureMask(uint32_t mask) { m_FailureMask = mask; }
    int32_t GetQTFHeartBeat() const { return m_QTFHeartBeat; }
    int32_t GetProfileTimeout() const { return m_ProfileTimeout; }

  private:
    uint32_t m_FailureMask = 0;
    int32_t m_QTFHeartBeat = 0;
    int32_t m_ProfileTimeout = 0;
};
