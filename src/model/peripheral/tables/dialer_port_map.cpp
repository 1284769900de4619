/*
 * Keeps the dialer port maps of a peripheral in step with configuration rows and with state
 * transfer. ApplyDialerPortMapRow looks a map up by dialer ID and port number, then creates,
 * destroys or changes it and reports a row that does not fit. A map is filed by dialer ID and by
 * station, so it has to be taken out of the tables before its station changes or it is destroyed.
 * After a state transfer each map files itself again through the tables of its peripheral.
 */
#include "model/peripheral/tables/dialer_port_map.h"

#include <cstdio>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_rows.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"

IMPLEMENT_STD_CLASS(DialerPortMap, StdObject)

DialerPortMap::DialerPortMap(const config_rows::DialerPortMapConfigRecord& record, PeripheralBase* peripheral)
    : m_Peripheral(peripheral), m_DialerID(record.GetDialerID()) {
    // The dialer ID must already be set here, because SetConfiguration compares it with the row
    // before it copies anything.
    SetConfiguration(record);
}

// Describes the fields a state transfer carries; for version 0 or below only those of the base
// class are described.
void DialerPortMap::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_DialerID, FT_LONG);
    STD_FIELD(m_PortNumber, FT_LONG);
    STD_FIELD(m_Station, FT_STD_STRING);
    STD_FIELD(m_ServiceNumber, FT_LONG);
    STD_FIELD(m_SkillGroupNumber, FT_LONG);
    STD_FIELD(m_CallType, FT_LONG);
    (void)withStatics;
}

void DialerPortMap::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The links are not transferred, so they are cleared before the map is filed in this side's
    // tables. A map without a peripheral, or whose peripheral has no tables, stays unfiled.
    m_IDLink.Reset();
    m_StationLink.Reset();
    if (m_Peripheral == nullptr) {
        LNQTraceMessage("DialerPortMap::TransferComplete - invalid state transfer!");
        return;
    }
    if (PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(*m_Peripheral))
        tables->HashInDialerPortMap(this);
}

// The service number, skill group number and call type are not touched, so what a CTI client has
// set outlives an update row.
bool DialerPortMap::SetConfiguration(const config_rows::DialerPortMapConfigRecord& record) {
    if (record.GetDialerID() != m_DialerID) {
        QVOTraceMessage(FAIL_CONFIG, "DialerPortMap::SetConfiguration - DialerID %d mismatch %d!", m_DialerID,
                        record.GetDialerID());
        return false;
    }
    m_PortNumber = record.GetPortNumber();
    m_Station = record.GetStation();
    return true;
}

// Station "101" gives 17 + 16 + 17 = 50, and 50 mod 37 is bucket 13. The mask drops the case bit
// of ASCII letters, so "A" and "a" both count 1. The order of characters does not matter, so
// stations in one bucket still have to be compared. An empty station gives 0.
int32_t DialerPortMap::StationKey(const std::string& station) {
    uint32_t sum = 0;
    for (char c : station) sum += static_cast<uint8_t>(c) & 0x1Fu;
    return static_cast<int32_t>(sum % kBuckets);
}

void ApplyDialerPortMapRow(PeripheralTables& tables, PeripheralBase& peripheral, int32_t peripheralID,
                           const config_rows::DialerPortMapConfigRecord& record) {
    const int32_t id = record.GetDialerID();
    // Both values make the key: dialer 5 with port 1 and dialer 5 with port 2 are separate maps,
    // so an update cannot move a map to another port.
    DialerPortMap* map = tables.FindDialerPortMap(id, record.GetPortNumber());
    const bool trace = config_tables::TraceConfigOutcome();
    switch (record.GetOperation()) {
        case 1:
            if (map != nullptr) {
                LNQ::ReportEventI2S1(DialerPortMap::kEventPresent, 0, 0, id, peripheralID,
                                     "DialerPortMap ID");
                QVOTraceMessage(FAIL_CONFIG,
                                "Peripheral::AddDialerPortMap - DialerPortMap %d already added on PID:%d!",
                                id, peripheralID);
                break;
            }
            // The map is filed only after the constructor has filled in the station, which the
            // station bucket is worked out from.
            map = new DialerPortMap(record, &peripheral);
            map->Register();
            tables.HashInDialerPortMap(map);
            if (trace)
                LNQTraceMessage("Dialer Port Map ID %d ADDED to Peripheral %d configuration.", id,
                                peripheralID);
            break;
        case 2:
            if (map == nullptr) {
                LNQ::ReportEventI2S1(DialerPortMap::kEventDeleteMissing, 0, 0, id, peripheralID,
                                     "DialerPortMap ID");
                break;
            }
            // Taken out of both tables first, so that neither still links to the map once it is
            // destroyed.
            tables.UnhashDialerPortMap(map);
            DestroyObject(map);
            if (trace)
                LNQTraceMessage("Dialer Port Map ID %d REMOVED from Peripheral %d configuration.", id,
                                peripheralID);
            break;
        case 3:
            if (map == nullptr) {
                LNQ::ReportEventI2S1(DialerPortMap::kEventUpdateMissing, 0, 0, id, peripheralID,
                                     "DialerPortMap ID");
                break;
            }
            // Taken out while it still has the old station: a change from "101" to "102" moves the
            // map from bucket 13 to bucket 14.
            tables.UnhashDialerPortMap(map);
            map->SetConfiguration(record);
            tables.HashInDialerPortMap(map);
            if (trace)
                LNQTraceMessage("Dialer Port Map ID %d configuration UPDATED on Peripheral %d.", id,
                                peripheralID);
            break;
        default:
            LNQ::ReportEventI2S1(DialerPortMap::kEventBadOperation, 0, 0, record.GetOperation(), peripheralID,
                                 "DialerPortMap");
            break;
    }
}

void DialerPortMap::Dump(std::string& text) const {
    // The 96 bytes cover the fixed text, five numbers of up to 11 characters, the padding of a
    // short station and the closing zero; a long station adds its own length.
    std::vector<char> line(96 + m_Station.size());
    std::snprintf(line.data(), line.size(), " %6d   %8d  %7s    %8d       %8d     %8d\n", m_DialerID,
                  m_PortNumber, m_Station.c_str(), m_ServiceNumber, m_SkillGroupNumber, m_CallType);
    text += line.data();
}

void DialerPortMap::DumpHeader(std::string& text) {
    text += "DialerID PortNumber Station ServiceNumber SkillGroupNumber CallType\n";
}
