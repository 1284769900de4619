/*
 * Decodes the rows of one group of configuration tables from section bytes into plain records. A
 * reader lays a RowView over the bytes from the cursor to the end of the section, checks that the
 * fixed part is there and then takes any strings in order. The number accessors do no bounds
 * check, so that check must come first. The cursor moves only once the whole row has been
 * accepted, which lets a caller read rows back to back with one cursor and stop at the first
 * false. ParseHexOrDecimal stands apart and turns text into a 32-bit number.
 */
#include "config/decoders/config_table_rows.h"

#include <cstdlib>
#include <cstring>

#include "config/decoders/config_rows.h"
#include "platform/byte_order.h"

namespace config_rows_kq {

// The caller must have checked with Has that offset + 4 bytes are present. FF FF FF FF reads as
// -1, the same value a field holds when it was never set.
int32_t RowView::I32(size_t offset) const {
    return static_cast<int32_t>(platform::LoadU32(m_Row + offset));
}

// The sign survives when the result is stored in a 32-bit field: FE FF becomes -2.
int16_t RowView::I16(size_t offset) const {
    return static_cast<int16_t>(platform::LoadU16(m_Row + offset));
}

// Stored in a 32-bit field, FF FF stays 65535 and so cannot be mistaken for the initial -1.
uint16_t RowView::U16(size_t offset) const {
    return platform::LoadU16(m_Row + offset);
}

// The Has check keeps the start pointer within the section. ReadFloatingString returns null on
// success and a reason otherwise; the reason is dropped here, so callers learn only that the row
// was refused.
bool RowView::FloatingString(size_t* offset, std::string* text) const {
    if (!Has(*offset)) return false;
    uint32_t size = 0;
    if (config_rows::ReadFloatingString(m_Row + *offset, m_End, text, &size) != nullptr) return false;
    *offset += size;
    return true;
}

bool RouteConfigRecord::Read(int32_t operation, const uint8_t** cursor, const uint8_t* end,
                             RouteConfigRecord* out) {
    RowView row(*cursor, end);
    if (!row.Has(kSize)) return false;
    // Filled locally and copied out at the end, so a refused row leaves *out as it was.
    RouteConfigRecord record;
    record.Operation = operation;
    record.RouteID = row.I32(kRouteID);
    record.ServiceSkillTargetID = row.I32(kServiceSkillTargetID);
    record.LastHHUpdateTime = row.I32(kLastHHUpdateTime);
    record.SkillTargetID = row.I32(kSkillTargetID);
    record.SkillTargetType = row.I32(kSkillTargetType);
    *out = record;
    *cursor += kSize;
    return true;
}

bool PeripheralTargetConfigRecord::Read(int32_t operation, const uint8_t** cursor, const uint8_t* end,
                                        PeripheralTargetConfigRecord* out) {
    RowView row(*cursor, end);
    // `next` starts at the length word of the string and ends as the length of the whole row. With
    // the DNIS "1234" the string takes (4 + 6) & ~3 = 8 bytes, so `next` goes from 16 to 24 and
    // the cursor moves by 24.
    size_t next = kDNIS;
    PeripheralTargetConfigRecord record;
    if (!row.Has(kDNIS) || !row.FloatingString(&next, &record.DNIS)) return false;
    record.Operation = operation;
    record.PeripheralTargetID = row.I32(kPeripheralTargetID);
    record.RouteID = row.I32(kRouteID);
    record.DelayBeforeQueue = row.I32(kDelayBeforeQueue);
    record.NetworkTrunkGroupID = row.I32(kNetworkTrunkGroupID);
    *out = std::move(record);
    *cursor += next;
    return true;
}

bool ReadPeripheralConfigRecord(int32_t operation, const uint8_t** cursor, const uint8_t* end,
                                PeripheralConfigRecord* out) {
    RowView row(*cursor, end);
    size_t next = PeripheralConfigRecord::kPeripheralName;
    PeripheralConfigRecord record;
    // The order of the calls is the order of the strings in the row, since each one starts where
    // the previous one ended. The || stops at the first failure, and no number is read until all
    // three strings have been accepted.
    if (!row.Has(PeripheralConfigRecord::kPeripheralName) ||
        !row.FloatingString(&next, &record.PeripheralName) ||
        !row.FloatingString(&next, &record.PDServiceCFGString) ||
        !row.FloatingString(&next, &record.PDServiceVariableConfig)) {
        return false;
    }
    record.Operation = operation;
    record.PDServicePeripheralID = row.U16(PeripheralConfigRecord::kPDServicePeripheralID);
    record.RoutingClientID = row.U16(PeripheralConfigRecord::kRoutingClientID);
    record.AbandonedCallWaitTime = row.I16(PeripheralConfigRecord::kAbandonedCallWaitTime);
    record.PeripheralServiceLevelType = row.I16(PeripheralConfigRecord::kPeripheralServiceLevelType);
    record.AvailableHoldoffDelay = row.I16(PeripheralConfigRecord::kAvailableHoldoffDelay);
    record.ClientType = row.I16(PeripheralConfigRecord::kClientType);
    record.ReportingSetting = row.I32(PeripheralConfigRecord::kReportingSetting);
    record.AnsweredShortCallsThreshold = row.I16(PeripheralConfigRecord::kAnsweredShortCallsThreshold);
    record.AgentReporting = row.I16(PeripheralConfigRecord::kAgentReporting);
    record.AgentDeskSettingsID = row.I32(PeripheralConfigRecord::kAgentDeskSettingsID);
    record.AgentAutoConfig = row.I16(PeripheralConfigRecord::kAgentAutoConfig);
    record.SendAgentEventDetail = row.U8(PeripheralConfigRecord::kSendAgentEventDetail);
    record.PeripheralAutoConfig = row.U8(PeripheralConfigRecord::kPeripheralAutoConfig);
    record.MultilineAgentControl = row.U8(PeripheralConfigRecord::kMultilineAgentControl);
    record.MultilineAgentStateBehavior = row.U8(PeripheralConfigRecord::kMultilineAgentStateBehavior);
    // Any nonzero byte becomes 1, while the byte fields above keep their raw value.
    record.AnalyzerIntegrated = row.U8(PeripheralConfigRecord::kAnalyzerIntegrated) != 0 ? 1 : 0;
    record.MaxPeripheralAgentQueuePair = row.I32(PeripheralConfigRecord::kMaxPeripheralAgentQueuePair);
    record.MaxConcurrentAgentLimit = row.I32(PeripheralConfigRecord::kMaxConcurrentAgentLimit);
    record.VRUType = row.I32(PeripheralConfigRecord::kVRUType);
    *out = std::move(record);
    *cursor += next;
    return true;
}

bool PrecisionQueueConfigRecord::Read(int32_t operation, const uint8_t** cursor, const uint8_t* end,
                                      PrecisionQueueConfigRecord* out) {
    RowView row(*cursor, end);
    // Both strings must be present even when empty; each then takes 4 bytes, so the shortest row
    // is 8 + 4 + 4 = 16 bytes.
    size_t next = kEnterpriseName;
    PrecisionQueueConfigRecord record;
    if (!row.Has(kEnterpriseName) || !row.FloatingString(&next, &record.EnterpriseName) ||
        !row.FloatingString(&next, &record.Description)) {
        return false;
    }
    record.Operation = operation;
    record.PrecisionQueueID = row.I32(kPrecisionQueueID);
    record.NumSkillGroupMembers = row.I32(kNumSkillGroupMembers);
    *out = std::move(record);
    *cursor += next;
    return true;
}

bool MachineDetailsConfigRecord::Read(int32_t operation, const uint8_t** cursor, const uint8_t* end,
                                      MachineDetailsConfigRecord* out) {
    RowView row(*cursor, end);
    size_t next = kAddress;
    MachineDetailsConfigRecord record;
    // The check covers the 20 bytes before the strings, including the 4 that are skipped, so the
    // 16-bit reads below stay inside the row.
    if (!row.Has(kAddress) || !row.FloatingString(&next, &record.Address) ||
        !row.FloatingString(&next, &record.Hostname) || !row.FloatingString(&next, &record.Pairing)) {
        return false;
    }
    record.Operation = operation;
    record.Side = row.U16(kSide);
    record.MachineHostID = row.U16(kMachineHostID);
    record.MachineAddressID = row.U16(kMachineAddressID);
    record.QEXMachineServiceID = row.U16(kQEXMachineServiceID);
    record.WUJMachineServiceID = row.U16(kWUJMachineServiceID);
    record.QexPort = row.U16(kQexPort);
    record.WujPort = row.U16(kWujPort);
    record.AddressType = row.U16(kAddressType);
    *out = std::move(record);
    *cursor += next;
    return true;
}

bool PhysicalControllerRow::Read(const uint8_t** cursor, const uint8_t* end, PhysicalControllerRow* out) {
    RowView row(*cursor, end);
    if (!row.Has(kSize)) return false;
    // Writes straight into *out, because nothing can fail after the size check. Bytes 4 to 7 are
    // not read.
    out->HeartBeatInterval = row.I32(kHeartBeatInterval);
    out->ReportingInterval = row.I16(kReportingInterval);
    out->TimeSource = row.U8(kTimeSource);
    out->SSOEnabled = row.U8(kSSOEnabled);
    *cursor += kSize;
    return true;
}

bool CongestionControlRow::Read(const uint8_t** cursor, const uint8_t* end, CongestionControlRow* out) {
    RowView row(*cursor, end);
    size_t next = kLabel;
    CongestionControlRow record;
    if (!row.Has(kLabel) || !row.FloatingString(&next, &record.Label)) return false;
    record.TreatmentMode = row.I32(kTreatmentMode);
    record.DeploymentType = row.I32(kDeploymentType);
    *out = std::move(record);
    *cursor += next;
    return true;
}

bool KwvGlobalsRow::Read(const uint8_t** cursor, const uint8_t* end, KwvGlobalsRow* out) {
    RowView row(*cursor, end);
    // One byte is enough to accept the row. The cursor then moves by 4 if that many bytes remain
    // and by 1 otherwise, so it never passes the end of the section.
    if (!row.Has(kSize)) return false;
    out->SecureFlag = row.U8(kSecureFlag);
    *cursor += row.Has(4) ? 4 : kSize;
    return true;
}

int32_t ParseHexOrDecimal(const std::string& text) {
    // Only a lower-case 'x' selects base 16, which also accepts the 0x prefix: "0x10" gives 16. A
    // hexadecimal result of 0 falls through to the decimal reading.
    if (text.find('x') != std::string::npos) {
        const auto hex = static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 16));
        if (hex != 0) return static_cast<int32_t>(hex);
    }
    // Parsed as 64 bits and cut to the low 32, so "4294967295" gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10)));
}

}  // namespace config_rows_kq
