/*
 * Turns rows of the agent and agent attribute tables into records and moves the caller's cursor
 * past a row only once it is accepted. An agent row is read in layout order, fixed fields by
 * offset, then the texts, then the two lists, because each variable part starts where the one
 * before it ended. Only then is the record worked on: ID options may replace the peripheral
 * number, the skill-group list is rebuilt with the peripheral's help, and the service types are
 * appended. The peripheral comes from global state and may be missing, which the option and
 * skill-group steps both handle.
 */
#include "model/agent/agent_config.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "config/decoders/row_cursor.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent_environment.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/seams/agent_config_peripheral.h"

namespace {

// Gives null both without a control block and for an ID the block does not know, so callers need a
// single check.
PeripheralBase* FindPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A text of nothing but blanks gives an empty string, which is how ApplyIDOptions recognises an
// option with nothing after it.
std::string SkipBlanks(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    return text.substr(at);
}

// The numeric value of a text read as a decimal number (leading blanks, an optional sign, the digits up to
// the first other character; 0 without digits), saturated at the 32-bit bounds.
int64_t NumericValue(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    bool negative = false;
    // The increment consumes either sign, while only a minus sets the flag.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
        value = value * 10 + (text[at] - '0');
        // Clamping in every round keeps the next multiplication by ten well inside 64 bits,
        // however many digits follow. The limit is 2147483648, so its negation is exactly the
        // lowest 32-bit number.
        if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
    }
    return negative ? -value : value;
}

// The first "/ID", else "/id", else "-ID", else "-id" → its position, npos when none.
size_t FindIDOption(const std::string& text) {
    // The spelling counts before the position: in "-ID 5 /id 6" the "/id" is found first. It is a
    // plain text search, so "-idabc" matches as well, while mixed case such as "/Id" does not.
    for (const char* option : {"/ID", "/id", "-ID", "-id"}) {
        const size_t at = text.find(option);
        if (at != std::string::npos) return at;
    }
    return std::string::npos;
}

}  // namespace

std::unique_ptr<AgentConfig> AgentConfig::BuildConfigData(int32_t updateType, const uint8_t*& cursor,
                                                          const uint8_t* end,
                                                          config_rows::RowReporter& reporter) {
    config_rows::RowCursor row(kTableAgents, cursor, end, kFixedRowSize, reporter);
    if (!row.Fits()) return nullptr;
    auto record = std::make_unique<AgentConfig>();
    record->UpdateType = updateType;
    record->SkillTargetID = row.I32(0);
    record->AgentDeskSettingsID = row.I32(4);
    record->PeripheralID = row.U16(8);
    record->DepartmentID = row.I32(10);
    const uint32_t skillGroups = static_cast<uint32_t>(row.U16(14));
    const uint32_t services = static_cast<uint32_t>(row.U16(16));
    record->AgentTraceMode = row.I16(18);
    record->TempAgent = row.I16(20);
    record->Supervisor = row.U8(22);
    record->LoginDisabled = row.U8(23);
    record->UserDeletable = row.U8(24);
    record->VerificationStatus = static_cast<int16_t>(row.U8(25));
    record->DefaultSkillGroupSkillTargetID = row.I32(26);
    record->SSOEnabled = static_cast<int16_t>(row.U8(30));

    // The array order is the order of the strings in the row. Swapping two entries would fill the
    // wrong fields without any refusal.
    std::string* texts[] = {&record->ConfigParam,    &record->Password,    &record->PeripheralNumber,
                            &record->EnterpriseName, &record->FirstName,   &record->LastName,
                            &record->LoginName,      &record->Description, &record->Enc2Password};
    for (std::string* text : texts)
        if (!row.Text(*text)) return nullptr;
    std::vector<int32_t> ids;
    if (!row.Words(skillGroups, ids)) return nullptr;
    // The service types are 16-bit; an odd count is followed by two bytes of padding.
    const uint8_t* at = row.Next();
    // Three services take 6 bytes plus 2 of padding, two take 4 and no padding. The padding is
    // part of the bound check, so a row that lacks it is refused before any type is loaded.
    const size_t serviceBytes = 2 * static_cast<size_t>(services) + ((services & 1) != 0 ? 2 : 0);
    if (static_cast<size_t>(end - at) < serviceBytes) {
        reporter.RowRefused(kTableAgents, "list past the end of the section");
        return nullptr;
    }
    std::vector<int32_t> types;
    types.reserve(services);
    for (uint32_t i = 0; i < services; ++i) types.push_back(platform::LoadU16(at + 2 * i));

    // Needs PeripheralID, SkillTargetID, ConfigParam and PeripheralNumber already filled in, so it
    // cannot move above the texts.
    record->ApplyIDOptions();
    record->SetSkillGroupSkillTargetIDs(record->PeripheralID, ids, false, nullptr, -1);
    // The step before hands the record to the peripheral side by mutable reference. Reading the
    // department again makes the row's value the final one.
    record->DepartmentID = row.I32(10);
    record->SetServicesEnabled(types);
    // The only place the cursor moves, so every refusal above leaves it at the start of the row.
    cursor = at + serviceBytes;
    return record;
}

// Takes one option per pass and cuts it out of a working copy, which shrinks by at least three
// characters each time, so the loop ends. ConfigParam receives the shortened text only after all
// options went through; a refused option leaves it as configured.
void AgentConfig::ApplyIDOptions() {
    const std::string configured = ConfigParam;
    PeripheralBase* peripheral = FindPeripheral(PeripheralID);
    std::string text = configured;
    for (size_t at = FindIDOption(text); at != std::string::npos; at = FindIDOption(text)) {
        const std::string before = text.substr(0, at);
        // Every spelling is three characters long, hence the fixed step past the option.
        std::string rest = SkipBlanks(text.substr(at + 3));
        if (rest.empty()) {
            ConfigParam = configured;
            LNQ::ReportEventI2S1(kEventBadIDOption, 0, 0, SkillTargetID, PeripheralID, configured.c_str());
            return;
        }
        size_t digits = 0;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])) != 0) ++digits;
        const std::string number = rest.substr(0, digits);
        // Without digits or without a known peripheral nothing is applied, yet the option is still
        // removed below.
        if (!number.empty() && peripheral != nullptr) {
            // Comes before the comparison of values, so a number that already belongs to an agent
            // is refused even when it equals this agent's number in value.
            if (GetAgentConfigPeripheral().FindAgentByPeripheralNumber(*peripheral, number.c_str()) !=
                nullptr) {
                ConfigParam = configured;
                LNQ::ReportEventI2S1(kEventBadIDOption, 0, 0, SkillTargetID, PeripheralID,
                                     configured.c_str());
                return;
            }
            // The option may change only how the number is written: "0123" replaces "123", but
            // "77" does not.
            if (NumericValue(number) == NumericValue(PeripheralNumber)) {
                if (agent_env::DisplayAgentChanges()) {
                    // Traced before the assignment, while the old number is still there to print.
                    LNQTraceMessage(
                        "AgentConfig::BuildConfigData - Overriding PeripheralNumber %s with %s for "
                        "Agent with SkillTargetID %d on Peripheral %d",
                        PeripheralNumber.c_str(), number.c_str(), SkillTargetID, PeripheralID);
                }
                PeripheralNumber = number;
            } else {
                LNQTraceMessage(
                    "AgentConfig::BuildConfigData - /id specified (%s) does not match binary value of "
                    "peripheral number (%d)",
                    number.c_str(), static_cast<int32_t>(NumericValue(PeripheralNumber)));
            }
        }
        // Blanks before the option stay and those after its digits go, so "a /ID 5 b" becomes "a
        // b".
        text = before + SkipBlanks(rest.substr(digits));
    }
    ConfigParam = text;
}

void AgentConfig::SetSkillGroupSkillTargetIDs(int32_t peripheralID, const std::vector<int32_t>& ids,
                                              bool fromAssignment,
                                              const std::vector<AgentConfigSkillGroup>* attributes,
                                              int32_t mrdID) {
    // Cleared before the peripheral is looked up, so an unknown peripheral leaves no groups of an
    // earlier call behind.
    m_SkillGroups.clear();
    PeripheralBase* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) {
        LNQTraceMessage(
            "AgentConfig::SetSkillGroupSkillTargetIDs - Could not find the peripheral object for "
            "PeripheralID = %d",
            peripheralID);
        return;
    }
    AgentConfigPeripheral& tables = GetAgentConfigPeripheral();
    const int32_t clientType = peripheral->GetClientType();
    if (clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54) {
        // A result of -1 means there is no default group, and nothing is added for it.
        const int32_t defaultGroup = tables.FindDefaultSkillGroupSkillTargetID(*peripheral, kVoiceMRD);
        if (defaultGroup != -1) AddSkillGroup(defaultGroup);
    }
    tables.AddKeptSkillGroupMemberships(*peripheral, *this, fromAssignment ? 0 : 1, mrdID);
    for (size_t i = 0; i < ids.size(); ++i) {
        // The attribute entries are matched to the ids by index. When their list is shorter, the
        // remaining ids get zeros.
        const int32_t* attributeIDs =
            attributes != nullptr && i < attributes->size() ? (*attributes)[i].AttributeIDs : nullptr;
        AddSkillGroup(ids[i], attributeIDs);
    }
}

// A non-null pointer must lead to at least ten values. Ids are not compared with those already
// listed, so a repeated id gives a second entry.
void AgentConfig::AddSkillGroup(int32_t skillTargetID, const int32_t* attributeIDs) {
    AgentConfigSkillGroup entry;
    entry.SkillTargetID = skillTargetID;
    if (attributeIDs != nullptr)
        std::copy(attributeIDs, attributeIDs + AgentConfigSkillGroup::kAttributeCount, entry.AttributeIDs);
    m_SkillGroups.push_back(entry);
}

bool AgentConfig::HasSkillGroup(int32_t skillTargetID) const {
    return std::any_of(m_SkillGroups.begin(), m_SkillGroups.end(), [&](const AgentConfigSkillGroup& entry) {
        return entry.SkillTargetID == skillTargetID;
    });
}

bool AgentConfig::IsNVPeripheralNumber() const {
    // The size test comes first, which keeps both index accesses in range for an empty or
    // one-character number.
    return PeripheralNumber.size() >= 2 && (PeripheralNumber[0] == 'N' || PeripheralNumber[0] == 'n') &&
           (PeripheralNumber[1] == 'V' || PeripheralNumber[1] == 'v');
}

void AgentConfig::SetServicesEnabled(const std::vector<int32_t>& types) {
    Services.insert(Services.end(), types.begin(), types.end());
    if (!agent_env::DisplayAgentChanges()) return;
    std::string list;
    // The list text is built only when the trace is wanted, after the types have been stored.
    for (int32_t type : types) list += std::to_string(type) + " ";
    LNQTraceMessage("SetServicesEnabledForAgent SkillTargetID:%d Enabled ServiceTypes:%s", SkillTargetID,
                    list.c_str());
}

std::unique_ptr<AgentAttributeConfig> AgentAttributeConfig::BuildAgentAttributeConfig(
    int32_t updateType, const uint8_t*& cursor, const uint8_t* end, config_rows::RowReporter& reporter) {
    config_rows::RowCursor row(kTableAgentAttributes, cursor, end, kRowSize, reporter);
    if (!row.Fits()) return nullptr;
    auto record = std::make_unique<AgentAttributeConfig>();
    record->UpdateType = updateType;
    record->SkillTargetID = row.I32(0);
    record->PeripheralID = row.I32(4);
    // Only the value 1 sets the flag; 0, 2 or a negative value all give 0.
    record->HasAttributes = row.I32(8) == 1 ? 1 : 0;
    cursor += kRowSize;
    return record;
}
