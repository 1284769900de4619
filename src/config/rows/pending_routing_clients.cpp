/*
 * Keeps routing-client records in one lazily created list, where they wait by RoutingClientID
 * until they are removed or cleared. Adding goes through the lookup first, which keeps the ids in
 * the list unique.
 */
#include "config/rows/pending_routing_clients.h"

#include <algorithm>
#include <vector>

#include "foundation/lnq/lnq.h"

namespace config_rows {

namespace {

// Returns a reference to the static pointer, so that the first add can set it; the other functions
// just read it and treat null as an empty list.
std::vector<std::unique_ptr<RoutingClientConfigRecord>>*& PendingList() {
    static std::vector<std::unique_ptr<RoutingClientConfigRecord>>* list = nullptr;
    return list;
}

}  // namespace

bool AddPendingRoutingClientConfig(std::unique_ptr<RoutingClientConfigRecord> record) {
    if (!record) return false;
    if (FindPendingRoutingClientConfig(record->GetRoutingClientID()) != nullptr) {
        LNQTraceMessage("Pending RoutingClient %d already filed: row dropped.", record->GetRoutingClientID());
        return false;
    }
    auto*& list = PendingList();
    if (list == nullptr) list = new std::vector<std::unique_ptr<RoutingClientConfigRecord>>();
    list->push_back(std::move(record));
    return true;
}

// The list keeps ownership. The pointer stays good while other records are added, since growth
// moves the unique_ptrs and not the records, but it dangles once its record is removed or cleared.
const RoutingClientConfigRecord* FindPendingRoutingClientConfig(int32_t routingClientID) {
    auto* list = PendingList();
    if (list == nullptr) return nullptr;
    for (const auto& record : *list) {
        if (record->GetRoutingClientID() == routingClientID) return record.get();
    }
    return nullptr;
}

int32_t RemovePendingRoutingClientConfig(const RoutingClientConfigRecord* record) {
    auto* list = PendingList();
    if (list == nullptr || record == nullptr) return 0;
    const int32_t id = record->GetRoutingClientID();  // read before the record may go
    const size_t before = list->size();
    // Compares with the copied id because the erase may destroy the record the caller passed.
    list->erase(std::remove_if(list->begin(), list->end(),
                               [id](const auto& entry) { return entry->GetRoutingClientID() == id; }),
                list->end());
    return static_cast<int32_t>(before - list->size());
}

int32_t CountPendingRoutingClientConfigs() {
    auto* list = PendingList();
    return list != nullptr ? static_cast<int32_t>(list->size()) : 0;
}

void ClearPendingRoutingClientConfigs() {
    if (auto* list = PendingList()) list->clear();
}

}  // namespace config_rows
