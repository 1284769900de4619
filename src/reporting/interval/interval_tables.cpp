/*
 * Looks up the fixed facts of a table type or history kind and keeps the process's registry of the
 * tables taking part. The registry stores bare pointers and deletes no table, so a table must
 * outlive its entry.
 */
#include "reporting/interval/interval_tables.h"

#include <algorithm>

namespace interval_tables {

namespace {

// The interval tables in their fixed order, with their history kinds and missing-data mask bits.
constexpr TableFacts kTables[] = {
    {kSkillGroupInterval, "SKILL_GROUP_INTERVAL_TABLE", 1, 1, 0x1, false, false},
    {kTrunkGroupHalfHour, "TRUNK_GROUP_HALF_HOUR_TABLE", 2, 4, 0x8, true, false},
    {kNetworkTrunkGroupHalfHour, "NETWORK_TRUNK_GROUP_HALF_HOUR_TABLE", 3, 6, 0x10, true, false},
    {kServiceInterval, "SERVICE_INTERVAL_TABLE", 4, 2, 0x2, false, false},
    {kRouteHalfHour, "ROUTE_HALF_HOUR_TABLE", 5, 3, 0x4, true, false},
    {kAgentSkillGroupInterval, "AGENT_SKILL_GROUP_INTERVAL_TABLE", 6, 7, 0x20, false, true},
    {kAgentInterval, "AGENT_INTERVAL_TABLE", 7, 8, 0x40, false, true},
    {kPeripheralInterval, "PERIPHERAL_INTERVAL_TABLE", 8, 5, 0, false, false},
};

}  // namespace

const TableFacts* FactsOf(int32_t tableType) {
    for (const TableFacts& facts : kTables)
        if (facts.tableType == tableType) return &facts;
    return nullptr;
}

// The kind is not the place in the order: kind 4 finds the trunk groups (order 2), while order 4
// is the services, of kind 2.
const TableFacts* FactsOfKind(int32_t histKind) {
    for (const TableFacts& facts : kTables)
        if (facts.histKind == histKind) return &facts;
    return nullptr;
}

}  // namespace interval_tables

bool IntervalTables::Register(int32_t tableType, IntervalTable* table) {
    const interval_tables::TableFacts* facts = interval_tables::FactsOf(tableType);
    // A type holds one entry at most, so replacing a table takes Remove first.
    if (facts == nullptr || table == nullptr || Find(tableType) != nullptr) return false;
    m_Entries.push_back(Entry{facts, table});
    // Sorting on each insertion makes the order of registration irrelevant: type 7 (order 5)
    // registered before type 9 (order 2) still ends up after it.
    std::stable_sort(m_Entries.begin(), m_Entries.end(),
                     [](const Entry& a, const Entry& b) { return a.facts->order < b.facts->order; });
    return true;
}

void IntervalTables::Remove(int32_t tableType) {
    // A type that is not registered leaves the entries unchanged.
    std::erase_if(m_Entries, [tableType](const Entry& entry) { return entry.facts->tableType == tableType; });
}

IntervalTable* IntervalTables::Find(int32_t tableType) const {
    for (const Entry& entry : m_Entries)
        if (entry.facts->tableType == tableType) return entry.table;
    return nullptr;
}

IntervalTables& GetIntervalTables() {
    static IntervalTables tables;
    return tables;
}
