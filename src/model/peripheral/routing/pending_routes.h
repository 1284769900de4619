// The route requests of a peripheral that wait for the router's answer, kept as one block of fixed records
// owned by the peripheral so that they travel with it to the partner side: after a switch-over the router's
// answer (CONNECT, failure, release) still finds its request. Records, oldest request first, 24 bytes each,
// little-endian: cross-reference id (int32), call id (int32, -1 none), route register request id (int32),
// the CTI application mark (int32: 1 when the request was offered to CTI applications, whose answers find it
// by its cross-reference id; else 0), request time in model milliseconds (int64). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A route request waiting for the router's answer.
struct PendingRoute {
    int32_t crossReferenceID = 0;
    int32_t callID = -1;
    int32_t routeRegisterReqID = 0;
    int64_t requestTimeMs = 0;          // model time of the registration
    bool offeredToApplication = false;  // offered to CTI applications (their answers may find it)
};

class PendingRouteList {
  public:
    static constexpr size_t kRecordSize = 24;

    PendingRouteList() = default;
    ~PendingRouteList();
    PendingRouteList(const PendingRouteList&) = delete;
    PendingRouteList& operator=(const PendingRouteList&) = delete;

    // The requests, oldest first (a trailing partial record is ignored).
    std::vector<PendingRoute> All() const;
    std::optional<PendingRoute> Find(int32_t crossReferenceID) const;
    size_t Count() const { return m_Size > 0 ? static_cast<size_t>(m_Size) / kRecordSize : 0; }
    // Appends the request; false when its cross-reference id is already held.
    bool Add(const PendingRoute& route);
    // Replaces the request with the same cross-reference id; false when there is none.
    bool Update(const PendingRoute& route);
    bool Remove(int32_t crossReferenceID);
    void Clear();

    // The transferred members: the records' byte length and the block (from AllocateFieldBlock).
    int32_t m_Size = 0;
    void* m_Block = nullptr;

  private:
    void Store(const std::vector<PendingRoute>& routes);
};

// What the routing client of a peripheral keeps in the peripheral's model: its pending route requests and
// the counter behind its CTI cross-reference ids, so both sides go on with the same requests and ids.
struct RoutingClientState {
    PendingRouteList m_RoutesPending;
    uint32_t m_CTICrossReferenceID = 0;
};
