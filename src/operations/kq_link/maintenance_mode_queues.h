// MaintenanceModeQueues: the work maintenance mode holds back, as part of the model (a part of the control
// block, so both sides of a pair hold the same queues and a side that receives the state carries them on):
// the table sections of the central controller that arrive while the hand-over runs, and the third-party
// requests of CTI clients while they are blocked. Each entry keeps its own copy of the bytes, oldest first.
// Both queues are secret members (they can carry agents' passwords): a state file seals them, dumps mask
// them, and an entry a state file could not give back is dropped when it is taken. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object/std_object.h"

class QVOCtrlBlock;

class MaintenanceModeQueues : public StdObject {
    DECLARE_STD_CLASS(MaintenanceModeQueues)
  public:
    // One held-back table section.
    struct QueuedTableConfig {
        uint16_t rowCount = 0;
        uint16_t table = 0;
        uint8_t operation = 0;
        std::vector<uint8_t> rows;
    };
    // One held-back CTI request: the CTI control block's number and the message.
    struct QueuedCTIRequest {
        int32_t ctiNumber = 0;
        std::vector<uint8_t> message;
    };

    MaintenanceModeQueues() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The queues of the block, made (and registered) at their first use.
    static MaintenanceModeQueues& Of(QVOCtrlBlock& block);

    void PushConfig(const QueuedTableConfig& section);
    // Takes every queued section, oldest first, and leaves the queue empty.
    std::vector<QueuedTableConfig> TakeConfig();
    size_t ConfigCount() const { return m_QueuedConfig.size(); }

    void PushCTIRequest(const QueuedCTIRequest& request);
    // The oldest request (false when there is none).
    bool PopCTIRequest(QueuedCTIRequest* request);
    void ClearCTIRequests() { m_QueuedCTI.clear(); }
    size_t CTIRequestCount() const { return m_QueuedCTI.size(); }

  private:
    // Packed entries: a section is {u16 row count, u16 table, u8 operation, rows}; a request is {i32 CTI
    // number, message} (little-endian).
    std::vector<std::string> m_QueuedConfig;
    std::vector<std::string> m_QueuedCTI;
};
