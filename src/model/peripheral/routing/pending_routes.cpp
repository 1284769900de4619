/*
 * Keeps the pending route requests serialized in one memory block, so the block itself is the only
 * state and no decoded copy is held beside it. Each read decodes the records into a vector through
 * All. Each change decodes them, edits the vector and has Store write a whole new block. A lookup
 * or change therefore costs time in proportion to the number of requests held.
 */
#include "model/peripheral/routing/pending_routes.h"

#include <algorithm>

#include "foundation/object/std_object.h"
#include "platform/byte_order.h"

PendingRouteList::~PendingRouteList() {
    FreeFieldBlock(m_Block);
}

std::vector<PendingRoute> PendingRouteList::All() const {
    std::vector<PendingRoute> routes;
    if (m_Block == nullptr) return routes;
    const auto* bytes = static_cast<const uint8_t*>(m_Block);
    // Count divides by the record size and drops the remainder, so a block of 60 bytes yields two
    // records and its last 12 bytes are not read.
    for (size_t i = 0; i < Count(); ++i) {
        const uint8_t* record = bytes + i * kRecordSize;
        PendingRoute route;
        route.crossReferenceID = static_cast<int32_t>(platform::LoadU32(record));
        route.callID = static_cast<int32_t>(platform::LoadU32(record + 4));
        route.routeRegisterReqID = static_cast<int32_t>(platform::LoadU32(record + 8));
        // Only the value 1 sets the mark; any other number reads as false.
        route.offeredToApplication = platform::LoadU32(record + 12) == 1;
        route.requestTimeMs = static_cast<int64_t>(platform::LoadU64(record + 16));
        routes.push_back(route);
    }
    return routes;
}

// Returns a decoded copy, so changing it has no effect on the list until it is passed to Update.
std::optional<PendingRoute> PendingRouteList::Find(int32_t crossReferenceID) const {
    for (const PendingRoute& route : All()) {
        if (route.crossReferenceID == crossReferenceID) return route;
    }
    return std::nullopt;
}

bool PendingRouteList::Add(const PendingRoute& route) {
    std::vector<PendingRoute> routes = All();
    for (const PendingRoute& held : routes) {
        if (held.crossReferenceID == route.crossReferenceID) return false;
    }
    routes.push_back(route);
    Store(routes);
    return true;
}

bool PendingRouteList::Update(const PendingRoute& route) {
    std::vector<PendingRoute> routes = All();
    for (PendingRoute& held : routes) {
        if (held.crossReferenceID == route.crossReferenceID) {
            // The request is replaced in its place, which keeps the oldest-first order.
            held = route;
            Store(routes);
            return true;
        }
    }
    return false;
}

bool PendingRouteList::Remove(int32_t crossReferenceID) {
    std::vector<PendingRoute> routes = All();
    // remove_if keeps the remaining requests in their order, and an unchanged end means that
    // nothing matched, so the block is left alone.
    const auto end = std::remove_if(
        routes.begin(), routes.end(),
        [crossReferenceID](const PendingRoute& held) { return held.crossReferenceID == crossReferenceID; });
    if (end == routes.end()) return false;
    routes.erase(end, routes.end());
    Store(routes);
    return true;
}

void PendingRouteList::Clear() {
    Store({});
}

// The offsets written here must match those read in All. Callers pass decoded copies, never data
// inside the old block, so that block can be freed first.
void PendingRouteList::Store(const std::vector<PendingRoute>& routes) {
    FreeFieldBlock(m_Block);
    // The members describe an empty list until the new block is completely written, so they do not
    // point at freed memory if the allocation throws.
    m_Block = nullptr;
    m_Size = 0;
    if (routes.empty()) return;
    const size_t bytes = routes.size() * kRecordSize;
    auto* block = static_cast<uint8_t*>(AllocateFieldBlock(bytes));
    for (size_t i = 0; i < routes.size(); ++i) {
        uint8_t* record = block + i * kRecordSize;
        platform::StoreU32(record, static_cast<uint32_t>(routes[i].crossReferenceID));
        platform::StoreU32(record + 4, static_cast<uint32_t>(routes[i].callID));
        platform::StoreU32(record + 8, static_cast<uint32_t>(routes[i].routeRegisterReqID));
        platform::StoreU32(record + 12, routes[i].offeredToApplication ? 1u : 0u);
        platform::StoreU64(record + 16, static_cast<uint64_t>(routes[i].requestTimeMs));
    }
    m_Block = block;
    m_Size = static_cast<int32_t>(bytes);
}
