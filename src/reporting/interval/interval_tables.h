// The interval tables of a peripheral as the interval cycle drives them. A statistics kind takes part by
// registering its table (IntervalTables::Register) under its table type; the cycle closes and sends the
// registered tables in the fixed order of the interval tables: skill groups (20), trunk groups (9), network
// trunk groups (14), services (21), routes (7), agent skill groups (23), agents (24), the peripheral (22).
// Skill groups, services, agents, agent skill groups and the peripheral close at every interval; trunk
// groups, network trunk groups and routes only at a half-hour change. Main input thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Peripheral;

namespace interval_tables {

inline constexpr int32_t kSkillGroupInterval = 20;
inline constexpr int32_t kTrunkGroupHalfHour = 9;
inline constexpr int32_t kNetworkTrunkGroupHalfHour = 14;
inline constexpr int32_t kServiceInterval = 21;
inline constexpr int32_t kRouteHalfHour = 7;
inline constexpr int32_t kAgentSkillGroupInterval = 23;
inline constexpr int32_t kAgentInterval = 24;
inline constexpr int32_t kPeripheralInterval = 22;

// What a table is: its place in the order, its history-file kind, its missing-data mask bit, whether it
// closes only at a half-hour change and whether it is built only with agent reporting.
struct TableFacts {
    int32_t tableType;
    const char* name;
    int32_t order;
    int32_t histKind;
    uint32_t maskBit;  // 0: always (the peripheral table)
    bool halfHourOnly;
    bool agentReporting;
};
// The facts of an interval table type; null for any other type.
const TableFacts* FactsOf(int32_t tableType);
// The facts of a history kind (1 to 8); null for any other kind.
const TableFacts* FactsOfKind(int32_t histKind);

}  // namespace interval_tables

// What the close of one interval tells the tables.
struct IntervalClose {
    int32_t intervalIndex = 0;       // the new interval's index
    int32_t localIntervalIndex = 0;  // its local index of the day
    uint32_t intervalDateTime = 0;   // the closing interval (m_IntervalDateTime)
    int32_t minutes = 30;            // the interval length in force
    int32_t hhIndex = 0;             // the new half hour's index
    int32_t localHHIndex = 0;        // its local index of the day
    uint32_t hhDateTime = 0;         // the closing half hour (m_HHDateTime)
    uint64_t baseIntervalTime = 0;   // when the closing interval began for this process (100 ns units)
    uint64_t now = 0;
};

// One table's records of one closed interval: each object's record goes to the table's history file (or,
// while the records are suspended, stays in the object), and into the table's messages when reported.
class IntervalTableSend {
  public:
    virtual ~IntervalTableSend() = default;
    // The records are built and kept in their objects (SaveHHData), not written and not sent.
    virtual bool Suspended() const = 0;
    // The table's date-time (the closed interval's, or the closed half hour's).
    virtual uint32_t DateTime() const = 0;
    virtual int32_t Minutes() const = 0;
    // The closed interval's index and the new half hour's local index (the interval records carry them).
    virtual int32_t IntervalIndex() const = 0;
    virtual int32_t LocalHalfHour() const = 0;
    // The new half hour's index of the day, and when the closing interval began for this process (100 ns
    // units): the agents' MRD entries start their new half hour with them.
    virtual int32_t NewHalfHour() const = 0;
    virtual uint64_t BaseIntervalTime() const = 0;
    // Agent reporting is on: the agent tables build their records (without it their objects still close
    // their interval).
    virtual bool AgentReporting() const = 0;
    // Whether a record of an object of that media routing domain is reported (the PD service active for
    // the domain and the logger ready; skill groups also when the router takes skill-group data; the
    // peripheral's own objects whatever the logger).
    virtual bool Reported(int32_t mrDomainID) const = 0;
    // The record: to the history file unless suspended; appended to the table's message when reported and
    // not suspended.
    virtual void Take(const uint8_t* record, size_t length, bool reported) = 0;
};

// The saved records of one table handed to SendPastRecords: each record of a saved interval earlier than
// the current half hour, oldest first, with its date-time.
class IntervalPastSend {
  public:
    virtual ~IntervalPastSend() = default;
    // The current half hour; only saved intervals before it are sent.
    virtual uint32_t Before() const = 0;
    virtual int32_t Minutes() const = 0;
    virtual bool Reported(int32_t mrDomainID) const = 0;
    virtual void Take(uint32_t dateTime, const uint8_t* record, size_t length, bool reported) = 0;
};

// One statistics table as the interval cycle drives it.
class IntervalTable {
  public:
    virtual ~IntervalTable() = default;
    // Every object of the table closes its interval (SelectNextHHBucket).
    virtual void Close(Peripheral& peripheral, const IntervalClose& close) = 0;
    // Every object's record of the closed interval.
    virtual void Send(Peripheral& peripheral, IntervalTableSend& send) = 0;
    // After the interval records (the trunk groups refresh their trunk-state counters).
    virtual void AfterSend(Peripheral& /*peripheral*/) {}
    // The records saved while sending was suspended.
    virtual void SendPast(Peripheral& /*peripheral*/, IntervalPastSend& /*send*/) {}
    // Whether the object a replayed record of the table belongs to still exists (a replayed record of a
    // deleted object is not relayed).
    virtual bool Knows(Peripheral& /*peripheral*/, const uint8_t* /*record*/, size_t /*length*/) {
        return true;
    }
    // Every object's daily record (the data since the start of its day) with its date-time, in the table's
    // record layout.
    using DailyTake = std::function<void(const uint8_t* record, size_t length, uint32_t dateTime)>;
    virtual void Daily(Peripheral& /*peripheral*/, const DailyTake& /*take*/) {}
    // A restored record of the table (temporary data of the current interval, or with daily set the daily
    // data): the object it belongs to takes it. False when no object takes it.
    virtual bool Restore(Peripheral& /*peripheral*/, uint32_t /*dateTime*/, const uint8_t* /*record*/,
                         size_t /*length*/, bool /*daily*/) {
        return false;
    }
};

class IntervalTables {
  public:
    struct Entry {
        const interval_tables::TableFacts* facts;
        IntervalTable* table;
    };
    // False (the first stays) for a type registered already or not an interval table.
    bool Register(int32_t tableType, IntervalTable* table);
    void Remove(int32_t tableType);
    // The registered tables in the fixed order.
    const std::vector<Entry>& Entries() const { return m_Entries; }
    IntervalTable* Find(int32_t tableType) const;

  private:
    std::vector<Entry> m_Entries;
};
// The process's tables.
IntervalTables& GetIntervalTables();
