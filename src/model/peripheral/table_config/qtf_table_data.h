// The real-time data a peripheral's QTF sends for the elements of the peripheral's own tables, applied to
// those elements. The intake has already checked each message's record count against its body (count *
// record size <= bytes after the count); each function takes the records and that count. Main thread only.
//
// Records (little-endian; the bytes beyond the named fields belong to the statistics objects that read
// them, handed on whole):
//   service data (QTF message 2), 336 bytes: service peripheral number @24. The service's data goes to
//     the installed PeripheralRealTimeData; an unknown service reports 0xA1088020 (number, peripheral ID).
//   route data (QTF message 6), 228 bytes: route ID @24. The peripheral's route takes the record
//     (RoutePeriph::UpdateFromRouteTable); an unknown route reports 0xA1088020 (route ID, peripheral ID).
//   trunk group data, 124 bytes: trunk group peripheral number @24; unknown: 0xA108801D (number,
//     peripheral ID).
//   trunk data (QTF message 21), 56 bytes: trunk number @24, trunk group peripheral number @28, state @32.
//     The trunk is found as GetPeripheralTrunk finds it (added on first sight where the client type says
//     so); a trunk of another trunk group number is traced (category 32) and left; else it takes the state.
//     Trunks not found are counted and traced "Unknown trunk group %d for trunk %d on peripheral %d" (the
//     trunk group number of the first record); a non-zero count ends with 0xA108801F (count, that trunk
//     group number, peripheral ID).
//   reset data (QTF message 23), 8 bytes: {int32 table, int32 record}: table 0 skill group (by peripheral
//     number) goes to PeripheralRealTimeData, 1 trunk group and 2 service (by peripheral number) are
//     found here and their data reset through it, 3 route (by ID) resets the peripheral's route
//     (RoutePeriph::Reset, with its route's buckets); an unknown element or table is traced.
// Route and service data for an IVR peripheral (client type 13) on a KQ of client type 51 or 54 are
// dropped, traced when the KQ's client type is 51 or 52 and the simplified trace flag is on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;
class ServicePerform;

// Where the real-time data of services and skill groups goes (trunk groups and routes take theirs
// themselves). The service half is the services' own: a service hands its data to its statistics half
// (ServicePerform, through the installed ServiceStatisticsHooks). The skill-group half is the skill-group
// statistics' provider; the default knows no skill group (a reset of a skill group is traced as unknown).
class PeripheralRealTimeData {
  public:
    virtual ~PeripheralRealTimeData() = default;
    // One service data record (336 bytes) of a service of the peripheral.
    virtual void ServiceData(Peripheral& peripheral, ServicePerform& service, const uint8_t* record);
    virtual void ResetService(Peripheral& peripheral, ServicePerform& service);
    // One statistics element of the service changes by `delta`.
    virtual void AddToServiceElement(Peripheral& peripheral, ServicePerform& service, int32_t element,
                                     int32_t delta);
    // Reset of the skill group of that peripheral number; false when there is none.
    virtual bool ResetSkillGroup(Peripheral& /*peripheral*/, int32_t /*peripheralNumber*/) { return false; }
};

// The programs install the skill-group statistics' provider (InstallPeripheralSkillGroupTables): a skill
// group's reset returns its real-time buckets to their created state; the services' data keeps this
// interface's own handling (tests install doubles).
QVO_SEAM(PeripheralRealTimeData)

namespace qtf_table_data {

inline constexpr uint32_t kEventUnknownRoute = 0xA1088020;
inline constexpr uint32_t kEventUnknownService = 0xA1088020;  // the same event as for routes
inline constexpr uint32_t kEventUnknownTrunkGroup = 0xA108801D;
inline constexpr uint32_t kEventUnknownTrunks = 0xA108801F;

inline constexpr size_t kServiceRecordSize = 336;
inline constexpr size_t kRouteRecordSize = 228;
inline constexpr size_t kTrunkGroupRecordSize = 124;
inline constexpr size_t kTrunkRecordSize = 56;
inline constexpr size_t kResetRecordSize = 8;

void UpdateServiceTable(Peripheral& peripheral, const uint8_t* records, int32_t count);
void UpdateRouteTable(Peripheral& peripheral, const uint8_t* records, int32_t count);
void UpdateTrunkGroupTable(Peripheral& peripheral, const uint8_t* records, int32_t count);
void UpdateTrunkTable(Peripheral& peripheral, const uint8_t* records, int32_t count);
void ProcessResetQVODataTable(Peripheral& peripheral, const uint8_t* records, int32_t count);
// The reset's trace of an unknown skill group: qvo-tvl's names the number (the default); with false,
// qvo-tdm's names the full number and its priority (bits 24 to 31). Set once at start-up.
void SetTVLResetTrace(bool tvl);

}  // namespace qtf_table_data
