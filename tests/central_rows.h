// Rows of the central controller's tables as central-sim sends them in a section, for the node tests.
#pragma once

#include <cstdint>
#include <string>

#include "config/decoders/config_rows_test_support.h"

namespace central_rows {

// A peripheral row (table 10): ID, routing client (0xFFFF: none), client type and name; the other settings
// are those every node test uses.
inline config_rows_test::Row PeripheralRow(uint16_t id, int16_t clientType, const std::string& name,
                                           uint16_t routingClient = 0xFFFF) {
    config_rows_test::Row row;
    row.U16(id).U16(routingClient).U16(30).U16(1).U16(5).U16(static_cast<uint16_t>(clientType));
    row.I32(7).U16(10).U16(1).I32(3).U16(1).U8(1).U8(0).U8(1).U8(0).U8(0).U8(0);
    row.I32(4).I32(50).I32(0);
    return row.Str(name).Str("").Str("");
}

}  // namespace central_rows
