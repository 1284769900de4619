/*
 * Decodes single rows of the agent configuration tables into plain records. Each Read sets a
 * RowCursor on the row with the table number and the size of the fixed part, gives up if that part
 * does not fit, fills a local record from fixed offsets, and then takes the strings, if the table
 * has them. The caller's record and cursor change only in Take, the last step, so a refused row
 * leaves both as they were. Successive calls on one cursor therefore walk a section row by row.
 */
#include "config/rows/agent_rows.h"

#include <utility>

#include "config/decoders/row_cursor.h"

namespace config_rows {

namespace {

// A row whose fixed part and strings fit: the record goes out and the cursor moves past the row.
template <class Record>
bool Take(Record& record, const RowCursor& row, Record& out, const uint8_t*& cursor) {
    // The caller's record is replaced whole, so no field of an earlier row survives in it. Every
    // check has to come before this point.
    out = std::move(record);
    cursor = row.Next();
    return true;
}

}  // namespace

bool AgentDeskSettingsConfig::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                   AgentDeskSettingsConfig& out, RowReporter& reporter) {
    // The fixed part ends with the 16-bit value at 74, hence 76; the string starts right behind
    // it.
    RowCursor row(kTable, cursor, end, 76, reporter);
    if (!row.Fits()) return false;
    AgentDeskSettingsConfig r;
    r.UpdateType = operation;
    r.AgentDeskSettingsID = row.I32(0);
    r.LogoutNonActivityTime = row.I32(4);
    r.QualityRecordingRate = row.I32(8);
    r.RingNoAnswerTime = row.I32(12);
    r.WrapupDataIncomingMode = row.I32(16);
    r.WrapupDataOutgoingMode = row.I32(20);
    // The order is that of the bytes in the row, not that of the members in the record: entry 0
    // comes from offset 24, entry 15 from 39. Swapping two entries would swap their values without
    // any refusal.
    int32_t* const flags[] = {&r.AvailAfterIncoming,
                              &r.AvailAfterOutgoing,
                              &r.AutoAnswerEnabled,
                              &r.IdleReasonRequired,
                              &r.LogoutReasonRequired,
                              &r.SupervisorCallsAllowed,
                              &r.OutboundAccessLocal,
                              &r.OutboundAccessInternational,
                              &r.OutboundAccessNational,
                              &r.OutboundAccessPrivateNet,
                              &r.OutboundAccessOperatorAssisted,
                              &r.OutboundAccessPBX,
                              &r.NonACDCallAllowed,
                              &r.AgentCanSelectGroup,
                              &r.RemoteLoginWithoutDesktop,
                              &r.ACDSharedLineUsage};
    for (uint32_t i = 0; i < sizeof flags / sizeof flags[0]; ++i) *flags[i] = row.U8(24 + i);
    r.SilentMonitorWarningMessage = row.I32(40);
    r.SilentMonitorAudibleIndication = row.I32(44);
    r.SupervisorAssistCallMethod = row.I32(48);
    r.EmergencyCallMethod = row.I32(52);
    r.AutoRecordOnEmergency = row.I32(56);
    r.RecordingMode = row.I32(60);
    r.WorkModeTimer = row.I32(64);
    r.RingNoAnswerDialedNumberID = row.I32(68);
    // These two are signed 16-bit values widened to 32 bits, so the bytes fe ff at 74 give -2.
    r.RemoteAgentType = row.I16(72);
    r.PlayZipTone = row.I16(74);
    if (!row.Text(r.DefaultDevicePortAddress)) return false;
    return Take(r, row, out, cursor);
}

bool AgentTeamConfig::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                           AgentTeamConfig& out, RowReporter& reporter) {
    // The 20 bytes include the two unread ones at 18; without them the name would be looked for
    // too early.
    RowCursor row(kTable, cursor, end, 20, reporter);
    if (!row.Fits()) return false;
    AgentTeamConfig r;
    r.UpdateType = operation;
    r.AgentTeamID = row.I32(0);
    r.PriSupervisorID = row.I32(4);
    r.DialedNumberID = row.I32(8);
    // Read unsigned, so 0x8001 becomes 32769 and not a negative number.
    r.PeripheralID = row.U16(12);
    r.DepartmentID = row.I32(14);
    if (!row.Text(r.AgentTeamName)) return false;
    return Take(r, row, out, cursor);
}

namespace {

// Record is deduced from the out argument, and its kTable tells the row cursor which table is
// being read, so the member and supervisor rows share one layout and differ only in that number.
template <class Record>
bool ReadPair(int32_t operation, const uint8_t*& cursor, const uint8_t* end, Record& out,
              RowReporter& reporter) {
    RowCursor row(Record::kTable, cursor, end, 8, reporter);
    if (!row.Fits()) return false;
    Record r;
    r.UpdateType = operation;
    r.AgentTeamID = row.I32(0);
    r.SkillTargetID = row.I32(4);
    return Take(r, row, out, cursor);
}

}  // namespace

bool AgentTeamMemberConfig::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                 AgentTeamMemberConfig& out, RowReporter& reporter) {
    return ReadPair(operation, cursor, end, out, reporter);
}

bool AgentTeamSupervisorConfig::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                     AgentTeamSupervisorConfig& out, RowReporter& reporter) {
    return ReadPair(operation, cursor, end, out, reporter);
}

bool AgentTargetRuleCFGData::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                  AgentTargetRuleCFGData& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 8, reporter);
    if (!row.Fits()) return false;
    AgentTargetRuleCFGData r;
    r.UpdateType = operation;
    r.AgentTargetRuleID = row.I32(0);
    r.PeripheralID = row.I32(4);
    return Take(r, row, out, cursor);
}

bool AgentTargetRuleRangeCFGData::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                       AgentTargetRuleRangeCFGData& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 12, reporter);
    if (!row.Fits()) return false;
    AgentTargetRuleRangeCFGData r;
    r.UpdateType = operation;
    r.AgentTargetRuleRangeID = row.I32(0);
    r.AgentTargetRuleID = row.I32(4);
    r.PeripheralID = row.I32(8);
    // The strings have no offsets of their own: each call continues where the one before ended, so
    // low must come before high. If low fails, high is not tried and the row is refused once.
    if (!row.Text(r.LowExtension) || !row.Text(r.HighExtension)) return false;
    return Take(r, row, out, cursor);
}

}  // namespace config_rows
