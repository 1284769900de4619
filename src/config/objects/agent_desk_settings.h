// AgentDeskSettings: one named set of desktop rules that the central controller configures once and many
// agents share through their desk settings id (availability after calls, wrap-up data, reason codes,
// outbound access, ring-no-answer, supervisor and emergency calls, recording, the remote agent type...).
// Filed in the control block's desk settings table (37 buckets by id), owned by the control block,
// state-transferred; after a transfer it files itself again. The settings are passed on unchanged to the
// QTF, the CTI clients and the agent state requests. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/rows/agent_rows.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class QVOCtrlBlock;

class AgentDeskSettings : public StdObject {
    DECLARE_STD_CLASS(AgentDeskSettings)
  public:
    AgentDeskSettings() = default;
    // Takes the id, computes the bucket, then SetConfiguration.
    explicit AgentDeskSettings(const config_rows::AgentDeskSettingsConfig& record);
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // Copies every setting; a record of another id is traced (category 8) and changes nothing.
    void SetConfiguration(const config_rows::AgentDeskSettingsConfig& record);
    // The settings as a configuration record (update type -1), for the QTF and CTI builders.
    const config_rows::AgentDeskSettingsConfig& GetSettings() const { return m_Settings; }
    int32_t GetAgentDeskSettingsID() const { return m_Settings.AgentDeskSettingsID; }
    int32_t GetRemoteAgentType() const { return m_Settings.RemoteAgentType; }
    int32_t GetBucket() const { return m_Bucket; }

    // The admin dump: one row, and the two heading lines.
    void DumpRow(std::string& text) const;
    static void DumpAgentDeskSettingsHeader(std::string& text);
    // "REQ", "OPT", "N/A" for 0, 1, 2; "*?*" for anything else.
    static const char* WrapupDataModeName(int32_t mode);

    ObjectLink m_Link;

  private:
    config_rows::AgentDeskSettingsConfig m_Settings;
    int32_t m_Bucket = -1;  // id modulo 37; not transferred
};

namespace config_objects {

AgentDeskSettings* FindAgentDeskSettings(QVOCtrlBlock& block, int32_t id);
// A new object for the record, registered and filed; none (category-8 trace) for an id already filed.
AgentDeskSettings* AddAgentDeskSettings(QVOCtrlBlock& block,
                                        const config_rows::AgentDeskSettingsConfig& record);
void RemoveAgentDeskSettings(QVOCtrlBlock& block, int32_t id);
void RemoveAllAgentDeskSettings(QVOCtrlBlock& block);
void FileAgentDeskSettings(QVOCtrlBlock& block, AgentDeskSettings* settings);
int32_t GetNumAgentDeskSettings(QVOCtrlBlock& block);
// Every filed object, bucket by bucket.
std::vector<AgentDeskSettings*> ListAgentDeskSettings(QVOCtrlBlock& block);
// One row applied to the table (1 add, 2 delete, 3 update; events for the refusals and for any other
// operation); the callers pass every row on to the QTF and the CTI clients whatever happened.
void ConfigureAgentDeskSettings(QVOCtrlBlock& block, const config_rows::AgentDeskSettingsConfig& record);
// The CTI clients' desk settings record (configuration item 12): a 72-byte fixed part and the port address.
inline constexpr int32_t kItemAgentDeskSettings = 12;
std::vector<uint8_t> AgentDeskSettingsUpdateEntry(const config_rows::AgentDeskSettingsConfig& record);

}  // namespace config_objects
