// Test fixture of the device target, dialed number and expanded call variable configuration (tests
// only): a fresh GlobalInformation with a control block, and recording doubles of the peripheral and
// agent models, the expanded call context definition list and the CTI servers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/model_objects/agent_targets.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/peripheral_config_target.h"
#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "messages/central/ecc/ecc_config_management.h"

// A stand-in for the agent model's agent (no agent model is linked into these tests): only its address
// matters here.
class Agent : public StdObject {};

namespace config_objects_test {

using TestAgent = Agent;

class RecordingObjectServices : public PeripheralConfigTarget, public AgentTargets {
  public:
    bool IsQTFNull(PeripheralBase& peripheral) override { return qtfActive.count(&peripheral) == 0; }
    void ConfigureDeviceTarget(PeripheralBase& peripheral,
                               const config_rows::DeviceTargetConfigRecord& record) override {
        log.push_back("qtf " + std::to_string(peripheral.GetPeripheralID()) + " device target " +
                      std::to_string(record.GetNetworkTargetID()) + " op " +
                      std::to_string(record.GetOperation()));
    }
    void ConfigureExpandedCallVariable(PeripheralBase& peripheral,
                                       const config_rows::ExpandedCallVariableConfigRecord& record) override {
        log.push_back("qtf " + std::to_string(peripheral.GetPeripheralID()) + " variable " +
                      std::to_string(record.GetExpandedCallVariableID()) + " op " +
                      std::to_string(record.GetOperation()));
    }
    int32_t AgentSkillTargetID(Agent* agent) override {
        auto found = agentIDs.find(agent);
        return found != agentIDs.end() ? found->second : -1;
    }
    // An answering agent model leaves the device target it holds (found by the agent's own record).
    void AgentLeavesNetworkTarget(Agent* agent) override {
        log.push_back("agent " + std::to_string(AgentSkillTargetID(agent)) + " leaves");
        auto held = agentTargets.find(agent);
        if (answer && block != nullptr && held != agentTargets.end()) {
            DeviceTarget* target = FindDeviceTarget(*block, held->second);
            agentTargets.erase(held);
            if (target != nullptr && target->GetAgent() == agent) DeviceTargetLeftByAgent(*block, target);
        }
    }

    std::set<PeripheralBase*> qtfActive;
    std::map<Agent*, int32_t> agentIDs;
    std::map<Agent*, int32_t> agentTargets;  // agent -> network target id it holds
    bool answer = true;
    QVOCtrlBlock* block = nullptr;
    std::vector<std::string> log;
};

class RecordingCtiServers : public CtiConfigTargets {
  public:
    std::vector<CtiBlockRef> CtiBlocks() override { return blocks; }
    void SendCtiConfigUpdate(const CtiBlockRef& block, const uint8_t* body, size_t length) override {
        sent.emplace_back(block.ctiNumber, std::vector<uint8_t>(body, body + length));
    }
    std::vector<CtiBlockRef> blocks;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;
};

class ConfigObjectsTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        services.block = block;
        SetPeripheralConfigTarget(&services);
        SetAgentTargets(&services);
        ecc::ECCConfigManagement::DeleteAllVariables();
        SetCtiConfigTargets(&cti);
    }
    void TearDown() override {
        SetPeripheralConfigTarget(nullptr);
        SetAgentTargets(nullptr);
        ecc::ECCConfigManagement::DeleteAllVariables();
        SetCtiConfigTargets(nullptr);
        ModelTest::TearDown();
    }
    // Event ids without the traces (traces carry the LNQ trace message id).
    std::vector<uint32_t> EventIds() const {
        std::vector<uint32_t> ids;
        for (uint32_t id : ReportedIds()) {
            if ((id & 0xFFFF0000u) == 0xA1080000u || (id & 0xFFFF0000u) == 0xE1080000u) ids.push_back(id);
        }
        return ids;
    }
    void ClearReports() { outputs.displayed.clear(); }

    RecordingObjectServices services;
    RecordingCtiServers cti;
};

inline int CountObjectsOf(const char* className) {
    int count = 0;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (std::string(object->GetClassName()) == className) ++count;
    }
    return count;
}

// The process-wide definition list of the expanded call context, in its order: "id name length arraySize
// array".
inline std::vector<std::string> ExpandedCallVariableDefinitions() {
    std::vector<ecc::ECCExpandedCallVariable> all;
    ecc::ECCConfigManagement::GetAllVariables(all);
    std::vector<std::string> texts;
    for (const auto& d : all) {
        texts.push_back(std::to_string(d.ExpandedCallVariableID) + " " + d.EnterpriseName + " " +
                        std::to_string(d.MaximumLength) + " " + std::to_string(d.MaximumArraySize) + " " +
                        std::to_string(d.Array));
    }
    return texts;
}

// Builds rows field by field (little-endian; floating strings as the rows carry them).
class RowBuilder {
  public:
    RowBuilder& I32(int32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
        return *this;
    }
    RowBuilder& I16(int32_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8));
        return *this;
    }
    RowBuilder& U8(int32_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    RowBuilder& Text(const std::string& text) {
        const size_t start = bytes.size();
        I16(static_cast<int32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() - start < ((text.size() + 6) & ~size_t{3})) bytes.push_back(0);
        return *this;
    }
    // A device target row.
    RowBuilder& DeviceTarget(int32_t id, int32_t type, int32_t addressType, const std::string& address,
                             const std::string& configParam) {
        return I32(id).I32(type).I32(addressType).Text(address).Text(configParam);
    }
    // An expanded call variable row.
    RowBuilder& Variable(int32_t id, int32_t maximumLength, int32_t maximumArraySize, int32_t array,
                         int32_t enabled, int32_t kestrowProvided, const std::string& name) {
        return I32(id)
            .I16(maximumLength)
            .I16(maximumArraySize)
            .U8(array)
            .U8(enabled)
            .U8(kestrowProvided)
            .U8(0)
            .Text(name);
    }
    const uint8_t* begin() const { return bytes.data(); }
    const uint8_t* end() const { return bytes.data() + bytes.size(); }

    std::vector<uint8_t> bytes;
};

}  // namespace config_objects_test
