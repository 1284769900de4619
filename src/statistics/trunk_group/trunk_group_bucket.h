// TrunkGroup: one bucket of a peripheral trunk group's statistics (the six cumulative "Today" counters of
// the group, keyed by the group's peripheral number, -1 for a counter the peripheral's type does not
// keep), and TrunkGroupWZUData: the twelve values of the group that go to the central controller
// (TRUNK_GROUP_TABLE, table 8) and into its 40-byte half-hour record (TRUNK_GROUP_HALF_HOUR_TABLE, table
// 9). Both share the layout and rules of the network trunk group's bucket and values, which the group
// passes every change on to. Buckets live only inside their TrunkGroupStatistics ring
// (statistics/perf/perf_bucket_ring.h). Main thread only.
//
// The QTF's trunk group record, 124 bytes, 32-bit little-endian fields read here: 24 the group's
// peripheral number; 52 all-trunks-busy seconds of the half hour; 56 calls in, 60 calls out, 64 abandoned,
// 68 in-service seconds, 72 in-use inbound seconds, 76 in-use outbound seconds (today); 80 trunks in
// service, 84 trunks idle, 92 all trunks busy now, 96 calls in now, 100 calls out now.
#pragma once

#include <cstddef>
#include <cstdint>

#include "statistics/kq_statistics/network_trunk_group.h"

class PeripheralBase;

inline constexpr int32_t kTrunkGroupTable = 8;
inline constexpr int32_t kTrunkGroupHalfHourTable = 9;
inline constexpr size_t kTrunkGroupRecordSize = 40;
inline constexpr size_t kTrunkGroupTableRecordSize = 124;

namespace trunk_group_record {
inline constexpr size_t kPeripheralNumber = 24;
inline constexpr size_t kAllTrunksBusy = 52;
inline constexpr size_t kFirstTodayCounter = 56;  // the six today counters follow, 4 bytes apart
inline constexpr size_t kTrunksInService = 80;
inline constexpr size_t kTrunksIdle = 84;
inline constexpr size_t kAllTrunksBusyNow = 92;
inline constexpr size_t kCallsInNow = 96;
inline constexpr size_t kCallsOutNow = 100;
}  // namespace trunk_group_record

// Whether a peripheral of the client type supplies the trunk-group element itself (the QTF reports it and
// it is not computed here): client type 30 supplies all-trunks-busy (1), trunks in service (2) and trunks
// idle (3); the other types supply none.
inline bool TrunkGroupElementSupplied(int32_t clientType, int32_t element) {
    return clientType == 30 && element >= 1 && element <= 3;
}

class TrunkGroup : public NetworkTrunkGroup {
    DECLARE_STD_CLASS(TrunkGroup)
  public:
    TrunkGroup() : TrunkGroup(-1) {}
    explicit TrunkGroup(int32_t peripheralNumber) : NetworkTrunkGroup(peripheralNumber) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The counters the peripheral's client type keeps become 0 unless the peripheral supplies their
    // element; the types that keep none (6, 15, 24) change nothing; another type is traced (category 4).
    void Initialize(int32_t clientType);
    // A counter's setter: a value other than -1 that differs is stored and marks the bucket changed.
    void SetCounter(int32_t index, int32_t value);
    // The six today counters of a QTF trunk group record (bytes 56 to 76), through the setters.
    void SetFromTable(const uint8_t* record);

    PeripheralBase* m_Peripheral = nullptr;

  protected:
    const char* KeyFieldName() const override { return "m_PeripheralNumber"; }
};

class TrunkGroupWZUData : public NetworkTrunkGroupWZUData {
    DECLARE_STD_CLASS(TrunkGroupWZUData)
  public:
    TrunkGroupWZUData() = default;
    explicit TrunkGroupWZUData(int32_t mrDomainID) : NetworkTrunkGroupWZUData(mrDomainID) {}
    // The WZU element name of table 8 that reports the element (its id is the element + 1).
    static const char* ElementName(int32_t element);
    // The interval-data machinery adds trunk-group values to trunk-group values.
    void Add(TrunkGroupWZUData& source, int32_t copyNow) { AddData(source, copyNow != 0); }
};
