// Test doubles of the application paths' seams (tests only): a peripheral link, peripherals and an agent
// model that record what they are asked as text lines, and a recorder of the paths' real-time records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/test_peripheral_test_support.h"
#include "operations/app_paths/agent_model.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/peripheral_agent_link.h"
#include "operations/app_paths/peripheral_link.h"

namespace app_path_test {

inline std::string Line(const char* what, PeripheralBase& p, int a = -99, int b = -99, int c = -99) {
    std::string text = std::string(what) + " " + std::to_string(p.GetPeripheralID());
    for (int v : {a, b, c})
        if (v != -99) text += " " + std::to_string(v);
    return text;
}

// The peripheral-data service and the agents of the peripherals; every call is a line of `calls`.
class RecordingPeripheralLink : public PeripheralLink, public PeripheralAgentLink {
  public:
    bool IsPDServiceActive(PeripheralBase& p) override {
        return pdActive.count(p.GetPeripheralID()) ? pdActive[p.GetPeripheralID()] : true;
    }
    void ActivatePDService(PeripheralBase& p, int32_t mrd) override {
        calls.push_back(Line("ActivatePD", p, mrd));
    }
    void DeactivatePDService(PeripheralBase& p, int32_t mrd, int32_t flag) override {
        calls.push_back(Line("DeactivatePD", p, mrd, flag));
    }
    void ClearAgentPendingRequests(PeripheralBase& p) override {
        calls.push_back(Line("ClearAgentRequests", p));
    }
    void LogAgentsOutOfMRD(PeripheralBase& p, int32_t mrd, int32_t reason) override {
        calls.push_back(Line("LogAgentsOut", p, mrd, reason));
    }
    void SetMRDAgentsWorkNotReady(PeripheralBase& p, int32_t mrd) override {
        calls.push_back(Line("WorkNotReady", p, mrd));
    }
    void ProcessMRDOutOfService(PeripheralBase& p, int32_t mrd, int32_t reason, int32_t flag) override {
        calls.push_back(Line("MRDOutOfService", p, mrd, reason, flag));
    }

    std::vector<std::string> calls;
    std::map<int32_t, bool> pdActive;
    std::map<int32_t, uint64_t> stateInit;
};

// Installs `link` as the peripheral-data service and the agents of the peripherals (null: the defaults).
inline void InstallPeripheralLinks(RecordingPeripheralLink* link) {
    SetPeripheralLink(link);
    SetPeripheralAgentLink(link);
}

// A peripheral whose QTF-link operations are recorded in the log of a RecordingPeripheralLink, which also
// holds their state times.
class RecordingPeripheral : public TestPeripheral {
  public:
    RecordingPeripheral(int32_t id, const char* name, int32_t clientType, RecordingPeripheralLink* link)
        : TestPeripheral(id, name, clientType), m_Link(link) {}
    void Supervise() override { m_Link->calls.push_back(Line("Supervise", *this)); }
    uint64_t GetStateInitTime() const override { return m_Link->stateInit[m_PeripheralID]; }
    void SetStateValue(int32_t state) override { m_Link->calls.push_back(Line("StateValue", *this, state)); }
    void ConfigureQTF() override { m_Link->calls.push_back(Line("ConfigureQTF", *this)); }
    void SetTempIDRangeNeeded() override { m_Link->calls.push_back(Line("TempIDRange", *this)); }
    void StopServiceRequestTimers() override {
        m_Link->calls.push_back(Line("StopServiceRequestTimers", *this));
    }

  private:
    RecordingPeripheralLink* m_Link;
};

// The control block makes RecordingPeripherals that record into `link`.
inline void UseRecordingPeripherals(RecordingPeripheralLink* link) {
    controller_test::UsePeripheralMaker([link](int32_t id, const char* name, int32_t clientType) {
        return new RecordingPeripheral(id, name, clientType, link);
    });
}

// MRDs by id with their task life and their media class's.
class MRDAgentModel : public AgentModel {
  public:
    bool FindMRDTaskLife(int32_t mrd, int32_t* taskLife, int32_t* classTaskLife) override {
        auto found = mrds.find(mrd);
        if (found == mrds.end()) return false;
        *taskLife = found->second.first;
        *classTaskLife = found->second.second;
        return true;
    }
    std::map<int32_t, std::pair<int32_t, int32_t>> mrds;
};

class RecordingPathRecords : public AppPathRecordSender {
  public:
    void Send(const uint8_t* body, uint32_t length) override { records.emplace_back(body, body + length); }
    std::vector<std::vector<uint8_t>> records;
};

}  // namespace app_path_test
