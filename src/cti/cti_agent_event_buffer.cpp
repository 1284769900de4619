// The buffer of agent events of a CTI control block.
#include <algorithm>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/sync/lock_object.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

namespace {

constexpr uint8_t kAgentEvent = 14;
// The message's header: the CTI number, then the record count the output keeps.
constexpr int32_t kHeaderSize = 8;
constexpr int32_t kDefaultFlushTimeout = 500;  // ms

int32_t FlushTimeout() {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? block->GetCTIAgentEventFlushTimeout() : kDefaultFlushTimeout;
}

}  // namespace

uint8_t* CTICtrlBlock::ReserveAgentEventRecord(int32_t length, uint16_t kind) {
    if (kind != 0) return nullptr;
    const bool opened = m_AgentEventBuffer == nullptr;
    if (opened) {
        auto* output =
            new QVOOutput(kDestinationCTI, m_XRBHandle, QVOOutput::kNoHandle, ic::kClassCTI, kAgentEvent, 2);
        uint8_t* header = output->ReserveHeader(kHeaderSize);
        if (header == nullptr) {
            delete output;
            return nullptr;
        }
        platform::StoreU32(header, static_cast<uint32_t>(m_CTINumber));
        output->SetLongCountLocation(header + 4);
        m_AgentEventBuffer = output;
        m_BufferedRecordCount = 0;
        if (m_FlushAgentEventTimer != nullptr)
            m_FlushAgentEventTimer->StartMilliseconds(static_cast<uint32_t>(std::max(FlushTimeout(), 0)));
    }
    uint8_t* record = m_AgentEventBuffer->ReserveRecord(length);
    if (record == nullptr) {
        // A message opened for a record that fits none is dropped again, so that the next record opens
        // one of its own and starts the timer for it.
        if (opened) {
            if (m_FlushAgentEventTimer != nullptr) m_FlushAgentEventTimer->Cancel();
            delete m_AgentEventBuffer;
            m_AgentEventBuffer = nullptr;
        }
        return nullptr;
    }
    ++m_BufferedRecordCount;
    return record;
}

void CTICtrlBlock::FlushAgentEvents() {
    if (m_BufferedRecordCount <= 0 || m_AgentEventBuffer == nullptr) return;
    if ((LNQGetTraceMask() & 0x2) != 0)
        CtiTrace(0, "CTICtrlBlock::FlushAgentEvents - CTICtrlBlock %d, %d records", m_CTINumber,
                 m_BufferedRecordCount);
    // Taken with an unbounded wait; a caller that holds it already keeps it.
    const int taken = m_AgentEventLock != nullptr ? m_AgentEventLock->Lock() : 0;
    m_AgentEventBuffer->Flush();
    m_BufferedRecordCount = 0;
    delete m_AgentEventBuffer;
    m_AgentEventBuffer = nullptr;
    if (taken != 0) m_AgentEventLock->Unlock();
    if (m_FlushAgentEventTimer != nullptr) m_FlushAgentEventTimer->Cancel();
}
