// AgentConfig: one agent's configuration as the central controller sends it (one row of the agent table)
// or as an agent rebuilds it from itself: identity, names and passwords, desk settings, flags, the skill
// groups it is configured for (with attribute ids) and the service types enabled for it. A plain record,
// never transferred or dumped: it lives while one row or one run-time reassignment is applied, and its
// passwords are never traced. Main thread only.
//
// Agent table row (table 1), little-endian:
//   @0 SkillTargetID, @4 AgentDeskSettingsID, @8 PeripheralID (u16), @10 DepartmentID, @14 n skill groups
//   (u16), @16 m service types (u16), @18 AgentTraceMode (i16), @20 TempAgent (i16), @22 Supervisor (u8),
//   @23 LoginDisabled (u8), @24 UserDeletable (u8), @25 VerificationStatus (u8),
//   @26 DefaultSkillGroupSkillTargetID, @30 SSOEnabled (u8), @31 not read;
//   @32 floating strings ConfigParam, Password, PeripheralNumber, EnterpriseName, FirstName, LastName,
//   LoginName, Description, Enc2Password; then n x i32 skill target ids; then m x u16 service types; then
//   2 bytes of padding when m is odd. The next row begins after the padding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace config_rows {
class RowReporter;
}

inline constexpr uint16_t kTableAgents = 1;
inline constexpr uint16_t kTableAgentAttributes = 39;

// One configured skill group of an agent: its skill target id and the membership's ten attribute ids (0
// when none).
struct AgentConfigSkillGroup {
    static constexpr int kAttributeCount = 10;
    int32_t SkillTargetID = -1;
    int32_t AttributeIDs[kAttributeCount] = {};
};

class AgentConfig {
  public:
    static constexpr size_t kFixedRowSize = 32;
    // Error event: a "/ID" option of ConfigParam that cannot be applied (skill target id, peripheral id,
    // the text).
    static constexpr uint32_t kEventBadIDOption = 0xE108C022;

    // Reads one agent row at `cursor` (not past `end`) → a new record with `updateType`, the cursor past
    // the row and its padding; none when the row is refused (the reporter hears why, the cursor stays).
    // A "/ID <digits>" option of ConfigParam may override the peripheral number (see the source).
    static std::unique_ptr<AgentConfig> BuildConfigData(int32_t updateType, const uint8_t*& cursor,
                                                        const uint8_t* end,
                                                        config_rows::RowReporter& reporter);

    // Rebuilds the skill-group list: on peripherals of client type 30, 51, 52 and 54 the voice MRD's
    // default skill group first, then the memberships the peripheral keeps (mode 1 for a row, 0 for an
    // attribute assignment of `mrdID`), then `ids` with their attribute entries (or zeros). An unknown
    // peripheral is traced and leaves the list empty.
    void SetSkillGroupSkillTargetIDs(int32_t peripheralID, const std::vector<int32_t>& ids,
                                     bool fromAssignment,
                                     const std::vector<AgentConfigSkillGroup>* attributes, int32_t mrdID);
    void AddSkillGroup(int32_t skillTargetID, const int32_t* attributeIDs = nullptr);
    bool HasSkillGroup(int32_t skillTargetID) const;
    const AgentConfigSkillGroup& GetSkillGroup(int32_t index) const { return m_SkillGroups[index]; }
    int32_t GetNumSkillGroups() const { return static_cast<int32_t>(m_SkillGroups.size()); }
    void ClearSkillGroups() { m_SkillGroups.clear(); }
    // Whether the peripheral number begins with N and V (either case): never sent to the QTF.
    bool IsNVPeripheralNumber() const;
    // Appends the types (traced with agent changes displayed); CopyServices replaces them.
    void SetServicesEnabled(const std::vector<int32_t>& types);
    void CopyServices(const std::vector<int32_t>& types) { Services = types; }

    int32_t UpdateType = -1;
    int32_t SkillTargetID = -1;
    std::string PeripheralNumber;
    int32_t PeripheralID = -1;
    int32_t DepartmentID = -1;
    int32_t AgentDeskSettingsID = -1;
    std::string ConfigParam;
    int32_t AgentTraceMode = 0;
    int32_t TempAgent = 0;
    int32_t LoginDisabled = 0;
    std::string Password;      // never traced
    std::string Enc2Password;  // never traced
    int32_t Supervisor = 0;
    std::string EnterpriseName;
    std::string FirstName;
    std::string LastName;
    std::string LoginName;
    std::string Description;
    std::string TerminalName;
    int32_t UserDeletable = 1;
    int32_t DefaultSkillGroupSkillTargetID = -1;
    int32_t AttributeAssignment = 1;
    int16_t SSOEnabled = 0;
    int16_t VerificationStatus = 0;
    int32_t SendToQTF = 1;
    std::vector<int32_t> Services;

  private:
    // The "/ID" options of ConfigParam (step 3 of the row): applied to PeripheralNumber and removed.
    void ApplyIDOptions();

    std::vector<AgentConfigSkillGroup> m_SkillGroups;
};

// One row of the agent attribute table (39, qvo-tvl only), 12 bytes: @0 SkillTargetID, @4 PeripheralID,
// @8 HasAttributes (the flag is set when the value is 1). A plain record.
struct AgentAttributeConfig {
    static constexpr size_t kRowSize = 12;
    // Reads one row at `cursor` → a new record, the cursor 12 bytes on; none when fewer than 12 bytes are
    // left (the reporter hears why, the cursor stays).
    static std::unique_ptr<AgentAttributeConfig> BuildAgentAttributeConfig(
        int32_t updateType, const uint8_t*& cursor, const uint8_t* end, config_rows::RowReporter& reporter);
    int32_t UpdateType = -1;
    int32_t SkillTargetID = -1;
    int32_t PeripheralID = -1;
    uint8_t HasAttributes = 0;
};
