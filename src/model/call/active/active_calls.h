// The active calls of a peripheral as the CSTA event processing looks them up: the default answers from
// the peripheral's active call table (Peripheral::Calls()), whose entries are the calls of the call model.
// Tests may install another provider. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"
#include "model/call/data/connection_id.h"

class Call;
class Peripheral;

class ActiveCallTable {
  public:
    virtual ~ActiveCallTable() = default;
    // The first active call of the call id, or none.
    virtual Call* FindCall(Peripheral& peripheral, int32_t callID);
    // Every active call of the call id, in order.
    virtual void CollectCalls(Peripheral& peripheral, int32_t callID, std::vector<Call*>* calls);
    // The call an event names by its call id alone, in one walk of the calls of the id in order: the first
    // of them when it is a conference controller; else the first non-controller that `names` accepts; else
    // the last of them; none without calls.
    virtual Call* FindCallNamedByCallID(Peripheral& peripheral, int32_t callID,
                                        bool (*names)(const Call& call, int32_t callID));
    // The active call whose source or destination connection is the record (call id and device), or none.
    virtual Call* FindCallByConnectionID(Peripheral& peripheral, int32_t eventType,
                                         const CSTAConnectionRecord& connection);
    // The active call whose source or destination connection equals the connection; a conference
    // controller answers with its party call of that connection.
    virtual Call* FindCallBySourceOrDestination(Peripheral& peripheral,
                                                const CSTAConnectionRecord& connection);
    // Files the call as active (holder 0x10, status PeripheralActiveCall) and takes it out again.
    virtual void AddActiveCall(Peripheral& peripheral, Call& call);
    virtual void RemoveActiveCall(Peripheral& peripheral, Call& call);
};
// Its default is the real behaviour: the programs install it as the provider (tests install doubles).
QVO_SEAM(ActiveCallTable)
