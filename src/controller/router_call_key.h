// The router's key of a call: the day the router saw it and its router call ID. Eight bytes, in this order,
// wherever a record carries it; a call the router has not routed keeps callID 0 with its day.
#pragma once

#include <cstdint>

struct RouterCallKey {
    int32_t dateOfCall = 0;
    int32_t callID = 0;
    bool operator==(const RouterCallKey& other) const = default;
};
static_assert(sizeof(RouterCallKey) == 8, "a router call key is 8 bytes");
