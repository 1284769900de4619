#include "controller/qvo_ctrl_block.h"

#include "controller/global_information.h"
#include "foundation/ctrl_trace/ctrl_trace.h"

IMPLEMENT_STD_CLASS(QVOCtrlBlock, StdObject)

QVOCtrlBlock::QVOCtrlBlock() = default;

QVOCtrlBlock::QVOCtrlBlock(int32_t qtfHeartBeat, int32_t profileTimeout)
    : m_QTFHeartBeat(qtfHeartBeat), m_ProfileTimeout(profileTimeout) {}

QVOCtrlBlock::~QVOCtrlBlock() {
    if (QVOGetFailureMaskWordIs(&m_FailureMask)) QVOSetFailureMaskWord(nullptr);
    GetGlobalInformation()->ForgetQVOCtrlBlock(this);
}

void QVOCtrlBlock::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_FailureMask, FT_LONG);
    STD_FIELD(m_QTFHeartBeat, FT_LONG);
    STD_FIELD(m_ProfileTimeout, FT_LONG);
    (void)withStatics;
}

void QVOCtrlBlock::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    GetGlobalInformation()->SetQVOCB(this);
}
