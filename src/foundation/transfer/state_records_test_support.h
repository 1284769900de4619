// State round trips for tests (tests only; the testing library of the state-transfer folder): the
// records of a built state copied out of the sender's queue, and a receive of such records as a partner
// side would take them.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/object/std_object.h"
#include "foundation/state_records/transfer_record.h"
#include "foundation/transfer/transfer_builder.h"

namespace transfer_test {

// The records of one state, each a whole record (header first), in sending order.
using StateRecords = std::vector<std::vector<uint8_t>>;

// Copies every record of `queue`, in order.
StateRecords CopyRecords(const transfer::RecordQueue& queue);

// Builds the state of every registered object at build version 1 and copies its records into
// `records` (which is emptied first); `checksum`, where given, receives the state's total checksum.
// Returns the result of BuildState (1 when built).
int BuildStateRecords(StateRecords* records, uint32_t* checksum = nullptr);

// Receives `records` at version 1 into `receiver`: they are put in order until one is refused, then
// the receive is ended. Returns the result of EndReceive (1 when the state was taken over).
int ReceiveStateRecords(TransferBuilder* receiver, const StateRecords& records);

// The same into a receiver of its own.
int ReceiveStateRecords(const StateRecords& records);

// The last registered object of the class named `className` (a received state's object), none when there
// is none.
StdObjectBase* LastObjectOfClass(const char* className);

}  // namespace transfer_test
