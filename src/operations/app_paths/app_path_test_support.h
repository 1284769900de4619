// Test doubles of the application paths' seams (tests only): a peripheral link, peripherals and an agent
// model that record what they are asked as text lines, and a recorder of the paths' real-time records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "controller/peripheral_base.h"
#include "controller/test_peripheral_test_support.h"
#include "operations/app_paths/agent_model.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/peripheral_link.h"

namespace app_path_test {

inline std::string Line(const char* what, PeripheralBase& p, int a = -99, int b = -99, int c = -99) {
    std::string text = std::string(what) + " " + std::to_string(p.GetPeripheralID());
    for (int v : {a, b, c})
        if (v != -99) text += " " + std::to_string(v);
    return text;
}

class RecordingPeripheralLink : public PeripheralLink {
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
    bool IsRCServiceActive(PeripheralBase& p) override {
        return rcActive.count(p.GetPeripheralID()) ? rcActive[p.GetPeripheralID()] : false;
    }
    void DeactivateRCService(PeripheralBase& p) override { calls.push_back(Line("DeactivateRC", p)); }
    void SetLoggerReadyToReceive(PeripheralBase& p, int32_t ready) override {
        calls.push_back(Line("LoggerReady", p, ready));
    }
    void SetTempIDRangeNeeded(PeripheralBase& p) override { calls.push_back(Line("TempIDRange", p)); }
    void ClearAgentPendingRequests(PeripheralBase& p) override {
        calls.push_back(Line("ClearAgentRequests", p));
    }
    void StopServiceRequestTimers(PeripheralBase& p) override {
        calls.push_back(Line("StopServiceRequestTimers", p));
    }
    void SendQTFHeartBeat(PeripheralBase& p) override { calls.push_back(Line("QTFHeartBeat", p)); }
    bool IsProcessorOffline(PeripheralBase& p) override { return offline.count(p.GetPeripheralID()) > 0; }
    int32_t SyncTable(PeripheralBase& p, int32_t type, int32_t full) override {
        calls.push_back(Line("SyncTable", p, type, full));
        return syncStatus;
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
    void SendMaintModePeripheralClosed(PeripheralBase& p, int32_t mrd, int32_t closed) override {
        calls.push_back(Line("PeripheralClosed", p, mrd, closed));
    }
    void SendQTFSetMMReq(PeripheralBase& p, int32_t side, int32_t on) override {
        calls.push_back(Line("SetMMReq", p, side, on));
    }
    void SendSetAgentStateRequestsForMM(PeripheralBase& p, int32_t side) override {
        calls.push_back(Line("SetAgentStatesMM", p, side));
    }
    void SendDtPreCallsToQTF(PeripheralBase& p, int32_t side) override {
        calls.push_back(Line("DtPreCalls", p, side));
    }
    void SendCallContextForMM(PeripheralBase& p, int32_t side) override {
        calls.push_back(Line("CallContextMM", p, side));
    }
    void SendFinalSetAgentStateRequestsForMM(PeripheralBase& p, int32_t side) override {
        calls.push_back(Line("FinalAgentStatesMM", p, side));
    }
    void SendQTFMMState(PeripheralBase& p, int32_t side) override {
        calls.push_back(Line("QTFMMState", p, side));
    }

    std::vector<std::string> calls;
    std::map<int32_t, bool> pdActive;
    std::map<int32_t, bool> rcActive;
    std::map<int32_t, uint64_t> stateInit;
    std::map<int32_t, bool> offline;
    int32_t syncStatus = 0;
};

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
