// State round trips for tests; compiled into the testing library only.
#include "foundation/transfer/state_records_test_support.h"

namespace transfer_test {

StateRecords CopyRecords(const transfer::RecordQueue& queue) {
    StateRecords records;
    for (size_t i = 0; i < queue.Count(); ++i)
        records.emplace_back(queue.Record(i), queue.Record(i) + queue.RecordLength(i));
    return records;
}

int BuildStateRecords(StateRecords* records, uint32_t* checksum) {
    TransferBuilder sender;
    const int built = sender.BuildState(1);
    if (checksum != nullptr) *checksum = sender.GetTotalChecksum();
    *records = CopyRecords(sender.GetQueue());
    return built;
}

int ReceiveStateRecords(TransferBuilder* receiver, const StateRecords& records) {
    receiver->SetVersion(1);
    for (const auto& record : records) {
        if (!receiver->PutRecord(record.data(), static_cast<uint32_t>(record.size()))) break;
    }
    return receiver->EndReceive();
}

int ReceiveStateRecords(const StateRecords& records) {
    TransferBuilder receiver;
    return ReceiveStateRecords(&receiver, records);
}

}  // namespace transfer_test
