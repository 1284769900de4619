#include "config/rows/central_rows.h"

#include <utility>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace config_rows {

namespace {

// One row being read: the fixed part at its offsets, then the floating strings and lists in order.
// Every read past the fixed part is checked against the end of the section.
class RowReader {
  public:
    RowReader(uint16_t table, const uint8_t* start, const uint8_t* end, uint32_t fixedLength,
              RowReporter& reporter)
        : m_Table(table), m_Start(start), m_End(end), m_Reporter(reporter) {
        m_Fits = start != nullptr && end != nullptr && start <= end &&
                 static_cast<size_t>(end - start) >= fixedLength;
        if (m_Fits) {
            m_Next = start + fixedLength;
        } else {
            reporter.RowRefused(table, "row shorter than its fixed part");
        }
    }
    bool Fits() const { return m_Fits; }

    int32_t I32(uint32_t offset) const { return static_cast<int32_t>(platform::LoadU32(m_Start + offset)); }
    int32_t I16(uint32_t offset) const { return static_cast<int16_t>(platform::LoadU16(m_Start + offset)); }
    int32_t U16(uint32_t offset) const { return platform::LoadU16(m_Start + offset); }
    int32_t U8(uint32_t offset) const { return m_Start[offset]; }

    // The next floating string; false (reported) when it runs past the section or lacks its NUL.
    bool Text(std::string& out) {
        uint32_t size = 0;
        if (const char* reason = ReadFloatingString(m_Next, m_End, &out, &size)) {
            m_Reporter.RowRefused(m_Table, reason);
            return false;
        }
        m_Next += size;
        return true;
    }
    // `count` 32-bit values at the current position; false (reported) when they run past the section.
    bool Words(uint32_t count, std::vector<int32_t>& out) {
        if (static_cast<size_t>(m_End - m_Next) / 4 < count) {
            m_Reporter.RowRefused(m_Table, "list past the end of the section");
            return false;
        }
        out.clear();
        out.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(static_cast<int32_t>(platform::LoadU32(m_Next + 4 * i)));
        m_Next += 4 * static_cast<size_t>(count);
        return true;
    }
    const uint8_t* Next() const { return m_Next; }

  private:
    uint16_t m_Table;
    const uint8_t* m_Start;
    const uint8_t* m_End;
    const uint8_t* m_Next = nullptr;
    RowReporter& m_Reporter;
    bool m_Fits = false;
};

}  // namespace

// Each decoder checks the fixed part whole first, then the strings and lists one by one; the record is
// filled in a local and handed out only when the whole row was read.

bool ServiceConfigRecord::GetMember(int32_t index, ServiceMemberEntry* member) const {
    if (index < 0 || index >= GetMemberCount() || member == nullptr) return false;
    *member = m_Members[static_cast<size_t>(index)];
    return true;
}

bool ServiceConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                               ServiceConfigRecord& out, RowReporter& reporter) {
    RowReader row(kTable, cursor, end, 28, reporter);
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
    r.m_MRDomainID = row.I32(22);  // unaligned
    r.m_UserDeletable = row.U8(26);
    if (!row.Text(r.m_Extension) || !row.Text(r.m_ConfigParam) || !row.Text(r.m_EnterpriseName) ||
        !row.Text(r.m_Description) || !row.Text(r.m_PeripheralName))
        return false;
    std::vector<int32_t> words;
    if (!row.Words(2 * static_cast<uint32_t>(r.m_NumServiceMembers), words)) return false;
    for (size_t i = 0; i + 1 < words.size(); i += 2) r.m_Members.push_back({words[i], words[i + 1]});
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool SkillGroupConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                  SkillGroupConfigRecord& out, RowReporter& reporter) {
    RowReader row(kTable, cursor, end, 40, reporter);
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
    RowReader row(kTable, cursor, end, 16, reporter);
    if (!row.Fits()) return false;
    TrunkConfigRecord r;
    r.m_Operation = operation;
    r.m_TrunkID = row.I32(0);
    r.m_PeripheralID = row.U16(4);
    r.m_PeripheralNumber = row.I32(8);
    r.m_TrunkGroupID = row.I32(12);
    out = r;
    cursor = row.Next();
    return true;
}

bool TrunkGroupConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                  TrunkGroupConfigRecord& out, RowReporter& reporter) {
    RowReader row(kTable, cursor, end, 24, reporter);
    if (!row.Fits()) return false;
    TrunkGroupConfigRecord r;
    r.m_Operation = operation;
    r.m_TrunkGroupID = row.I32(0);
    r.m_NetworkTrunkGroupID = row.I32(4);
    r.m_PeripheralID = row.U16(8);
    r.m_PeripheralNumber = row.I32(12);
    r.m_LastHHUpdateTime = row.I32(16);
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
    RowReader row(kTable, cursor, end, 8, reporter);
    if (!row.Fits()) return false;
    ServiceArrayConfigRecord r;
    r.m_Operation = operation;
    r.m_SkillTargetID = row.I32(0);
    r.m_NumMembers = row.U16(6);
    if (!row.Words(static_cast<uint32_t>(r.m_NumMembers), r.m_Members)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

void RoutingClientConfigRecord::SetCongestionTreatmentMode(int32_t mode) {
    if (static_cast<uint32_t>(mode) > 5) {
        LNQTraceMessage("RoutingClient::SetCongestionTreatmentMode - Invalid CongestionTreatmentMode %ld",
                        static_cast<long>(mode));
        return;
    }
    m_CongestionTreatmentMode = mode;
}

bool RoutingClientConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                     RoutingClientConfigRecord& out, RowReporter& reporter) {
    RowReader row(kTable, cursor, end, 28, reporter);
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
    RowReader row(kTable, cursor, end, 8, reporter);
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
    RowReader row(kTable, cursor, end, 16, reporter);
    if (!row.Fits()) return false;
    ServiceLevelThresholdConfigRecord r;
    r.m_Operation = operation;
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
    RowReader row(kTable, cursor, end, 12, reporter);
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
