// The peripheral's call-counting settings as its agents count their calls: the answered-short-calls
// threshold of the peripheral's configuration and the CallControl flags of its QTF control block (0 while
// the peripheral has no block).
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"

namespace {

class PeripheralCallCountingSettings : public AgentPeripheralSettings {
  public:
    int32_t GetAnsweredShortCalls(PeripheralBase& base) override {
        auto* peripheral = dynamic_cast<Peripheral*>(&base);
        return peripheral != nullptr ? peripheral->GetAnsweredShortCallsThreshold() : -1;
    }
    int32_t GetIgnoreNotConfigSG(PeripheralBase& peripheral) override {
        const QTFCtrlBlock* block = peripheral.GetQTFCtrlBlock();
        return block != nullptr ? block->GetIgnoreNotConfigSG() : 0;
    }
    int32_t GetCountOutboundAgentCallsHandled(PeripheralBase& peripheral) override {
        const QTFCtrlBlock* block = peripheral.GetQTFCtrlBlock();
        return block != nullptr ? block->GetCountOutboundAgentCallsHandled() : 0;
    }
};

PeripheralCallCountingSettings g_Settings;

}  // namespace

namespace peripheral_agents {

void InstallAgentPeripheralSettings() {
    SetAgentPeripheralSettings(&g_Settings);
}

void UninstallAgentPeripheralSettings() {
    SetAgentPeripheralSettings(nullptr);
}

}  // namespace peripheral_agents
