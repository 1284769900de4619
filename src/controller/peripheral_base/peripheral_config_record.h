// The row of the peripheral table (table 10) as the peripheral receives it. The configuration's row
// decoder (config/decoders/config_table_rows.h) fills it; PeripheralBase applies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace config_rows_kq {

// Table 10, 44 bytes and three strings. The row's peripheral ID is its first field, the 16-bit peripheral
// id under which the peripheral-data service knows it (0xFFFF: no peripheral-data service).
struct PeripheralConfigRecord {
    static constexpr size_t kPDServicePeripheralID = 0;
    static constexpr size_t kRoutingClientID = 2;
    static constexpr size_t kAbandonedCallWaitTime = 4;
    static constexpr size_t kPeripheralServiceLevelType = 6;
    static constexpr size_t kAvailableHoldoffDelay = 8;
    static constexpr size_t kClientType = 10;
    static constexpr size_t kReportingSetting = 12;
    static constexpr size_t kAnsweredShortCallsThreshold = 16;
    static constexpr size_t kAgentReporting = 18;
    static constexpr size_t kAgentDeskSettingsID = 20;
    static constexpr size_t kAgentAutoConfig = 24;
    static constexpr size_t kSendAgentEventDetail = 26;
    static constexpr size_t kPeripheralAutoConfig = 27;
    static constexpr size_t kMultilineAgentControl = 28;
    static constexpr size_t kMultilineAgentStateBehavior = 29;
    static constexpr size_t kAnalyzerIntegrated = 30;
    static constexpr size_t kMaxPeripheralAgentQueuePair = 32;
    static constexpr size_t kMaxConcurrentAgentLimit = 36;
    static constexpr size_t kVRUType = 40;
    static constexpr size_t kPeripheralName = 44;

    int32_t Operation = -1;
    int32_t PDServicePeripheralID = -1;
    int32_t RoutingClientID = -1;
    int32_t AbandonedCallWaitTime = -1;
    int32_t PeripheralServiceLevelType = -1;
    int32_t AvailableHoldoffDelay = -1;
    int32_t ClientType = -1;
    int32_t ReportingSetting = -1;
    int32_t AnsweredShortCallsThreshold = -1;
    int32_t AgentReporting = -1;
    int32_t AgentDeskSettingsID = -1;
    int32_t AgentAutoConfig = -1;
    int32_t SendAgentEventDetail = -1;
    int32_t PeripheralAutoConfig = -1;
    int32_t MultilineAgentControl = -1;
    int32_t MultilineAgentStateBehavior = -1;
    int32_t AnalyzerIntegrated = -1;  // 0 or 1
    int32_t MaxPeripheralAgentQueuePair = -1;
    int32_t MaxConcurrentAgentLimit = -1;
    int32_t VRUType = -1;
    std::string PeripheralName;
    std::string PDServiceCFGString;
    std::string PDServiceVariableConfig;

    int32_t GetPeripheralID() const { return PDServicePeripheralID; }
};

}  // namespace config_rows_kq
