/*
 * Decodes one table row at a time from little-endian bytes into a typed record. A Read lays a
 * RowCursor over the bytes at cursor, copies the fixed fields by offset, then takes the strings
 * and the trailing list where the table has them. Fixed fields may be read in any order, but
 * strings and lists follow one another, so those calls must keep the row's order. Success updates
 * out and then cursor; an early return leaves both as the caller passed them.
 */
#include "config/rows/central_rows.h"

#include <utility>

#include "config/decoders/row_cursor.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace config_rows {

// Each decoder checks the fixed part whole first, then the strings and lists one by one; the record is
// filled in a local and handed out only when the whole row was read.

bool ServiceConfigRecord::GetMember(int32_t index, ServiceMemberEntry* member) const {
    // Bounds come from the list itself rather than NumServiceMembers, which has a public setter
    // and may differ from it. The negative test must precede the cast to size_t, where -1 would
    // become a huge index.
    if (index < 0 || index >= GetMemberCount() || member == nullptr) return false;
    *member = m_Members[static_cast<size_t>(index)];
    return true;
}

bool ServiceConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                               ServiceConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 28, reporter);
    // The field readers below return plain values with no way to report a short row, so this check
    // has to come before them.
    if (!row.Fits()) return false;
    ServiceConfigRecord r;
    r.m_Operation = operation;
    r.m_SkillTargetID = row.I32(0);
    r.m_PeripheralNumber = row.I32(4);
    r.m_LastHHUpdateTime = row.I32(8);
    r.m_ServiceLevelThreshold = row.I32(12);
    r.m_ServiceLevelType = row.U8(16);
    r.m_PeripheralServiceLevelType = row.U8(17);
    r.m_PeripheralID = row.U16(18);
    r.m_NumServiceMembers = row.U16(20);
    // Covers bytes 22 to 25. A struct laid over the row would normally pad this field to offset
    // 24, so the offset must stay explicit.
    r.m_MRDomainID = row.I32(22);  // unaligned
    r.m_UserDeletable = row.U8(26);
    // A string starts where the one before ended, so swapping two of these calls would swap their
    // values without an error.
    if (!row.Text(r.m_Extension) || !row.Text(r.m_ConfigParam) || !row.Text(r.m_EnterpriseName) ||
        !row.Text(r.m_Description) || !row.Text(r.m_PeripheralName))
        return false;
    std::vector<int32_t> words;
    // Two words per member. The count comes from 16 bits, so the product is at most 131070 and
    // cannot overflow.
    if (!row.Words(2 * static_cast<uint32_t>(r.m_NumServiceMembers), words)) return false;
    // Words 5001, 1, 5002, 2 become {5001, 1} and {5002, 2}. Testing i + 1 < size() also handles
    // an empty list, where size() - 1 would wrap round.
    for (size_t i = 0; i + 1 < words.size(); i += 2) r.m_Members.push_back({words[i], words[i + 1]});
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool SkillGroupConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                  SkillGroupConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 40, reporter);
    if (!row.Fits()) return false;
    SkillGroupConfigRecord r;
    r.m_Operation = operation;
    r.m_SkillTargetID = row.I32(0);
    r.m_PeripheralNumber = row.I32(4);
    r.m_LastHHUpdateTime = row.I32(8);
    r.m_AvailableHoldoffDelay = row.I32(12);
    r.m_BaseSkillTargetID = row.I32(16);
    r.m_Priority = row.U16(20);
    r.m_PeripheralID = row.U16(22);
    r.m_MRDomainID = row.I32(24);
    // Three single bytes at 28 to 30; byte 31 is skipped, which puts PQID at offset 32. A byte of
    // ff is stored as 255, not -1.
    r.m_IsIPTA = row.U8(28);
    r.m_IsDefaultEntry = row.U8(29);
    r.m_UserDeletable = row.U8(30);
    r.m_PQID = row.I32(32);
    r.m_DepartmentID = row.I32(36);
    if (!row.Text(r.m_Extension) || !row.Text(r.m_ConfigParam) || !row.Text(r.m_EnterpriseName) ||
        !row.Text(r.m_Description) || !row.Text(r.m_PeripheralName))
        return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool TrunkConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                             TrunkConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 16, reporter);
    if (!row.Fits()) return false;
    TrunkConfigRecord r;
    r.m_Operation = operation;
    r.m_TrunkID = row.I32(0);
    r.m_PeripheralID = row.U16(4);
    r.m_PeripheralNumber = row.I32(8);
    r.m_TrunkGroupID = row.I32(12);
    // The record holds just integers, so a move would be no cheaper than this copy, and nothing
    // after Fits() can refuse the row.
    out = r;
    cursor = row.Next();
    return true;
}

bool TrunkGroupConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                  TrunkGroupConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 24, reporter);
    if (!row.Fits()) return false;
    TrunkGroupConfigRecord r;
    r.m_Operation = operation;
    r.m_TrunkGroupID = row.I32(0);
    r.m_NetworkTrunkGroupID = row.I32(4);
    r.m_PeripheralID = row.U16(8);
    r.m_PeripheralNumber = row.I32(12);
    r.m_LastHHUpdateTime = row.I32(16);
    // A stored number, not a list length: no trunk entries are read from this row.
    r.m_NumTrunksConfigured = row.I32(20);
    if (!row.Text(r.m_Extension) || !row.Text(r.m_ConfigParam)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool ServiceArrayConfigRecord::GetMember(int32_t index, int32_t* skillTargetID) const {
    if (index < 0 || index >= GetMemberCount() || skillTargetID == nullptr) return false;
    *skillTargetID = m_Members[static_cast<size_t>(index)];
    return true;
}

bool ServiceArrayConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                    ServiceArrayConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 8, reporter);
    if (!row.Fits()) return false;
    ServiceArrayConfigRecord r;
    r.m_Operation = operation;
    r.m_SkillTargetID = row.I32(0);
    r.m_NumMembers = row.U16(6);
    // One word per member, so the list is read straight into the record. With no strings in this
    // table it begins at offset 8; three members make a row of 20 bytes.
    if (!row.Words(static_cast<uint32_t>(r.m_NumMembers), r.m_Members)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

void RoutingClientConfigRecord::SetCongestionTreatmentMode(int32_t mode) {
    // The cast turns a negative mode into a large unsigned one (-1 becomes 4294967295), so one
    // comparison refuses both sides of 0 to 5. A refused mode leaves the earlier value: a record
    // holding 3 still holds 3 after a call with 6.
    if (static_cast<uint32_t>(mode) > 5) {
        LNQTraceMessage("RoutingClient::SetCongestionTreatmentMode - Invalid CongestionTreatmentMode %ld",
                        static_cast<long>(mode));
        return;
    }
    m_CongestionTreatmentMode = mode;
}

bool RoutingClientConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                     RoutingClientConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 28, reporter);
    if (!row.Fits()) return false;
    RoutingClientConfigRecord r;
    r.m_Operation = operation;
    r.m_RoutingClientID = row.U16(0);
    r.m_TimeoutThreshold = row.I32(4);
    r.m_LateThreshold = row.I32(8);
    r.m_TimeoutLimit = row.I32(12);
    r.m_DefaultMediaRoutingDomainID = row.I32(20);
    if (!row.Text(r.m_Name) || !row.Text(r.m_ConfigParam) || !row.Text(r.m_CongestionTreatmentLabel))
        return false;
    // Checked only once the whole row is known to be there, so a refused row traces nothing.
    r.SetCongestionTreatmentMode(row.I32(24));
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool TranslationRouteConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                        TranslationRouteConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 8, reporter);
    if (!row.Fits()) return false;
    TranslationRouteConfigRecord r;
    r.m_Operation = operation;
    r.m_SkillTargetID = row.I32(0);
    r.m_Type = row.I32(4);
    out = r;
    cursor = row.Next();
    return true;
}

bool ServiceLevelThresholdConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                             ServiceLevelThresholdConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 16, reporter);
    if (!row.Fits()) return false;
    ServiceLevelThresholdConfigRecord r;
    r.m_Operation = operation;
    // A full 32-bit word here, while the service, skill group and trunk rows carry PeripheralID in
    // 16 bits.
    r.m_PeripheralID = row.I32(0);
    r.m_MRDomainID = row.I32(4);
    r.m_ServiceLevelThreshold = row.I32(8);
    r.m_ServiceLevelType = row.I16(12);
    out = r;
    cursor = row.Next();
    return true;
}

bool CallTypeConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                CallTypeConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 12, reporter);
    if (!row.Fits()) return false;
    CallTypeConfigRecord r;
    r.m_Operation = operation;
    r.m_CallTypeID = row.I32(0);
    r.m_ServiceLevelThreshold = row.I32(4);
    r.m_ServiceLevelType = row.I32(8);
    if (!row.Text(r.m_PeripheralName)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

}  // namespace config_rows
