// State round trips for tests; compiled into the testing library only.
#include "foundation/transfer/state_records_test_support.h"

#include <cstring>

namespace transfer_test {

StateRecords CopyRecords(const transfer::RecordQueue& queue) {
    StateRecords records;
    // The bytes are copied, so the result outlives the sender and its queue.
    for (size_t i = 0; i < queue.Count(); ++i)
        records.emplace_back(queue.Record(i), queue.Record(i) + queue.RecordLength(i));
    return records;
}

int BuildStateRecords(StateRecords* records, uint32_t* checksum) {
    TransferBuilder sender;
    const int built = sender.BuildState(1);
    // Checksum and records are taken whatever BuildState returned, so a caller has to check the
    // result before relying on them.
    if (checksum != nullptr) *checksum = sender.GetTotalChecksum();
    *records = CopyRecords(sender.GetQueue());
    return built;
}

int ReceiveStateRecords(TransferBuilder* receiver, const StateRecords& records) {
    receiver->SetVersion(1);
    for (const auto& record : records) {
        // A refusal ends the feeding, but EndReceive still runs and supplies the result.
        if (!receiver->PutRecord(record.data(), static_cast<uint32_t>(record.size()))) break;
    }
    return receiver->EndReceive();
}

int ReceiveStateRecords(const StateRecords& records) {
    // This receiver is destroyed on return, so a test that needs to inspect it afterwards passes
    // its own.
    TransferBuilder receiver;
    return ReceiveStateRecords(&receiver, records);
}

StdObjectBase* LastObjectOfClass(const char* className) {
    StdObjectBase* found = nullptr;
    ObjectList* all = GetObjectList();
    // The walk goes on after a match, so a later object replaces an earlier one.
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object))
        if (std::strcmp(object->GetClassName(), className) == 0) found = object;
    return found;
}

}  // namespace transfer_test
