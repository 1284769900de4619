#include "operations/kq_link/maintenance_mode_queues.h"

#include "controller/control_block_part.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "foundation/transfer/state_file_dump.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(MaintenanceModeQueues, StdObject)

static const bool MaintenanceModeQueues_part_installed =
    (InstallPart<MaintenanceModeQueues>([]() { return new MaintenanceModeQueues(); }), true);

namespace {

constexpr size_t kSectionHeader = 5;
constexpr size_t kRequestHeader = 4;

// Both queues can hold passwords: an agent table row carries the agent's passwords, a set-agent-state
// request the password the agent logs in with. They travel with the state to the partner side, but a state
// file keeps them sealed and no dump (text dump, checksum-mismatch file) shows them.
const bool g_QueuesSecret = (transfer::SetSecretMember("MaintenanceModeQueues", "m_QueuedConfig"),
                             transfer::SetSecretMember("MaintenanceModeQueues", "m_QueuedCTI"), true);

// An entry whose bytes a state file could not give back is blank throughout: '*' when its sealed secrets
// were refused (another installation's key, damaged), zeros when the file lost them. No queued section
// (table 0x2A2A or 0) nor request (CTI number 0x2A2A2A2A, or a message of class 0) is ever made so.
bool LeftBlank(const std::string& entry) {
    return !entry.empty() && (entry.find_first_not_of('*') == std::string::npos ||
                              entry.find_first_not_of('\0') == std::string::npos);
}

}  // namespace

void MaintenanceModeQueues::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_QueuedConfig, FT_STRING_ARRAY);
    STD_FIELD(m_QueuedCTI, FT_STRING_ARRAY);
}

MaintenanceModeQueues& MaintenanceModeQueues::Of(QVOCtrlBlock& block) {
    Part<MaintenanceModeQueues>& part = block.GetMaintenanceModeQueues();
    if (part.Get() == nullptr) part.Create();
    return *part.Get();
}

void MaintenanceModeQueues::PushConfig(const QueuedTableConfig& section) {
    std::string entry(kSectionHeader + section.rows.size(), '\0');
    auto* p = reinterpret_cast<uint8_t*>(entry.data());
    platform::StoreU16(p, section.rowCount);
    platform::StoreU16(p + 2, section.table);
    p[4] = section.operation;
    if (!section.rows.empty()) std::copy(section.rows.begin(), section.rows.end(), p + kSectionHeader);
    m_QueuedConfig.push_back(std::move(entry));
}

std::vector<MaintenanceModeQueues::QueuedTableConfig> MaintenanceModeQueues::TakeConfig() {
    std::vector<std::string> entries;
    entries.swap(m_QueuedConfig);
    std::vector<QueuedTableConfig> sections;
    for (const std::string& entry : entries) {
        // A received entry shorter than its header holds no section.
        if (entry.size() < kSectionHeader) continue;
        if (LeftBlank(entry)) {
            LNQTraceMessage("A queued configuration section lost with the state file's secrets is dropped.");
            continue;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(entry.data());
        QueuedTableConfig section;
        section.rowCount = platform::LoadU16(p);
        section.table = platform::LoadU16(p + 2);
        section.operation = p[4];
        section.rows.assign(p + kSectionHeader, p + entry.size());
        sections.push_back(std::move(section));
    }
    return sections;
}

void MaintenanceModeQueues::PushCTIRequest(const QueuedCTIRequest& request) {
    std::string entry(kRequestHeader + request.message.size(), '\0');
    auto* p = reinterpret_cast<uint8_t*>(entry.data());
    platform::StoreU32(p, static_cast<uint32_t>(request.ctiNumber));
    if (!request.message.empty())
        std::copy(request.message.begin(), request.message.end(), p + kRequestHeader);
    m_QueuedCTI.push_back(std::move(entry));
}

bool MaintenanceModeQueues::PopCTIRequest(QueuedCTIRequest* request) {
    while (!m_QueuedCTI.empty()) {
        const std::string entry = std::move(m_QueuedCTI.front());
        m_QueuedCTI.erase(m_QueuedCTI.begin());
        if (entry.size() < kRequestHeader) continue;
        if (LeftBlank(entry)) {
            LNQTraceMessage("A queued CTI request lost with the state file's secrets is dropped.");
            continue;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(entry.data());
        request->ctiNumber = static_cast<int32_t>(platform::LoadU32(p));
        request->message.assign(p + kRequestHeader, p + entry.size());
        return true;
    }
    return false;
}
