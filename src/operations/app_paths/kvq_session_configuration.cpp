/*
 * Answers the KVQ sessions' configuration queries from the current control block, looking each
 * answer up afresh instead of caching it. With no control block the path queries answer false or
 * 0, while joining the default skill group is passed straight on to skill_group_config. The one
 * provider object holds no data of its own and takes effect once InstallKVQSessionConfiguration
 * has registered it.
 */
#include "operations/app_paths/kvq_session_configuration.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/multichannel/kvq_agent_login.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "statistics/skill_group/tables/skill_group_configuration.h"

namespace {

class AppPathSessionConfiguration : public KVQSessionConfiguration {
  public:
    bool IsApplicationPathMember(int32_t pathID, int32_t mrdID, int32_t peripheralID) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        // Path id -1 is refused before the lookup, because a member record whose own path id is -1
        // would otherwise compare equal.
        if (block == nullptr || pathID == -1) return false;
        const ApplicationPathMember* member = AppPaths(*block).FindApplicationPathMember(peripheralID, mrdID);
        return member != nullptr && member->m_ApplicationPathID == pathID;
    }
    // The client sessions the path holds now (none for an unknown path).
    int32_t GetApplicationPathCount(int32_t pathID) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return 0;
        const ApplicationPath* path = AppPaths(*block).FindApplicationPath(pathID);
        return path != nullptr ? path->CountSessions() : 0;
    }
    void JoinDefaultSkillGroup(Peripheral& peripheral, Agent& agent, int32_t mrdID) override {
        skill_group_config::JoinDefaultSkillGroup(peripheral, agent, mrdID);
    }
};

// Registered by address, so it needs static storage.
AppPathSessionConfiguration g_Configuration;

}  // namespace

namespace app_paths {

void InstallKVQSessionConfiguration() {
    SetKVQSessionConfiguration(&g_Configuration);
}

}  // namespace app_paths
