/*
 * Decodes the rows of peripheral monitors and holds each monitor's configuration, its place in the
 * peripheral's tables and its dump line. Read turns the bytes of a row into a record, from which a
 * monitor is built or, through SetConfiguration, updated. The monitor ID is fixed at construction
 * and decides the bucket. After a state transfer the monitor works out its bucket again and files
 * itself.
 */
#include "model/peripheral/tables/peripheral_monitor.h"

#include <cstdio>
#include <vector>

#include "config/decoders/row_cursor.h"
#include "controller/bucket_table.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"

IMPLEMENT_STD_CLASS(PeripheralMonitor, StdObject)

bool config_rows::PeripheralMonitorConfigRecord::Read(int32_t operation, const uint8_t*& cursor,
                                                      const uint8_t* end, PeripheralMonitorConfigRecord& out,
                                                      RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, kFixedLength, reporter);
    if (!row.Fits()) return false;
    // The row is decoded into a local record, so a text that cannot be read leaves out as it was.
    // The fixed part is two 32-bit values and an unsigned 16-bit peripheral ID, so 40000 stays
    // 40000. The two texts must be read in this order.
    PeripheralMonitorConfigRecord r;
    r.m_Operation = operation;
    r.m_PeripheralMonitorID = row.I32(0);
    r.m_PeripheralMonitorType = row.I32(4);
    r.m_PeripheralID = row.U16(8);
    if (!row.Text(r.m_Extension) || !row.Text(r.m_ParamString)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

PeripheralMonitor::PeripheralMonitor(const config_rows::PeripheralMonitorConfigRecord& record,
                                     PeripheralBase* peripheral)
    : m_Peripheral(peripheral), m_PeripheralMonitorID(record.GetPeripheralMonitorID()) {
    // The ID is set from the same row beforehand, so the comparison in SetConfiguration passes.
    SetConfiguration(record);
    m_Bucket = BucketTable::BucketOf(m_PeripheralMonitorID, kBuckets);
}

// The link and the bucket are not described; TransferComplete sets both up again.
void PeripheralMonitor::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_PeripheralMonitorID, FT_LONG);
    STD_FIELD(m_PeripheralMonitorType, FT_LONG);
    STD_FIELD(m_Extension, FT_STD_STRING);
    STD_FIELD(m_ParamString, FT_STD_STRING);
    (void)withStatics;
}

void PeripheralMonitor::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Link.Reset();
    if (m_Peripheral == nullptr) {
        LNQTraceMessage("PeripheralMonitor::TransferComplete - invalid state transfer!");
        return;
    }
    // Worked out from the transferred ID before the monitor is filed.
    m_Bucket = BucketTable::BucketOf(m_PeripheralMonitorID, kBuckets);
    if (PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(*m_Peripheral))
        tables->HashInMonitor(this);
}

bool PeripheralMonitor::SetConfiguration(const config_rows::PeripheralMonitorConfigRecord& record) {
    // A row for another monitor is turned away before anything is copied. As the ID never changes
    // here, the bucket stays right and an update does not call for a new one.
    if (record.GetPeripheralMonitorID() != m_PeripheralMonitorID) {
        QVOTraceMessage(FAIL_CONFIG,
                        "PeripheralMonitor::SetConfiguration - PeripheralMonitorID %d mismatch %d!",
                        m_PeripheralMonitorID, record.GetPeripheralMonitorID());
        return false;
    }
    m_PeripheralMonitorType = record.GetPeripheralMonitorType();
    m_Extension = record.GetExtension();
    m_ParamString = record.GetParamString();
    return true;
}

const char* PeripheralMonitor::TypeName(int32_t type) {
    static const char* const kNames[] = {
        "RCG", "VVDN", "ACD_DN", "MERIDIAN_POSITION", "STATION", "ROUTING_DEVICE", "VIRTUAL_ROUTING_DEVICE"};
    // Types count from 1 and the array from 0, so type 3 gives "ACD_DN", while 0 and 8 give
    // "Unknown". The upper limit follows the array's length when a name is added.
    if (type < 1 || type > static_cast<int32_t>(std::size(kNames))) return "Unknown";
    return kNames[type - 1];
}

void PeripheralMonitor::Dump(std::string& text) const {
    // The two texts add their own lengths; the 96 bytes hold the rest, including the type name,
    // whose longest form just fills its 22 columns.
    std::vector<char> line(96 + m_Extension.size() + m_ParamString.size());
    std::snprintf(line.data(), line.size(), "   %8d      %-22s(%8d)   %-16s  %s\n", m_PeripheralMonitorID,
                  TypeName(m_PeripheralMonitorType), m_PeripheralMonitorType, m_Extension.c_str(),
                  m_ParamString.c_str());
    text += line.data();
}

void PeripheralMonitor::DumpHeader(std::string& text) {
    text += "PerphMonitorID   PMType                             Extension         ParmString\n";
}
