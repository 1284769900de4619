// Small steps the connection handlers of qvo-tdm share (inline; main thread only).
#pragma once

#include <cstdint>
#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "flavour/tdm/peripheral/acd_private_data.h"

namespace tdm_connection {

// The IP and call-manager client types keep the common handling (qvo-tdm refuses to activate them).
inline bool KeepsCommonHandling(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// A connection of a vendor record as the call model takes it.
inline CSTAConnectionRecord RecordOf(const AcdConnection& connection) {
    // As MakeConnectionIDRecord makes it: the device id cut to 63 characters at its first NUL; most
    // connections of a record have none, and a new record has no device id to clear.
    CSTAConnectionRecord record;
    record.callID = connection.callID;
    if (!connection.deviceID.empty())
        std::memcpy(record.deviceID, connection.deviceID.data(), strnlen(connection.deviceID.c_str(), 63));
    record.deviceIDType = connection.devIDType;
    return record;
}

// The call of the event's connection (no trunk checked): the dispatcher's call when it looked the event's
// call up the same way, by the connection with no trunk; else looked up here.
inline Call* CallOfConnection(const CstaEventContext& event, Peripheral& peripheral, uint16_t eventType) {
    if (event.call != nullptr && event.newTrunk == -1 && event.row != nullptr &&
        event.row->eventType == eventType && event.row->lookup == CstaCallLookup::kByConnection)
        return event.call;
    return CSTAFindCallByConnection(peripheral, eventType, event.connection, -1);
}

inline bool TraceNCT() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetTraceNCT() != 0;
}

}  // namespace tdm_connection
