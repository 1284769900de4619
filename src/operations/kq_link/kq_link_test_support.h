// Test doubles of the KQ link's seams (tests only): a recorder of the messages it sends, CTI control
// blocks held in place, a process exit that records its code, and QTF states by peripheral.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "operations/app_paths/app_path_test_support.h"
#include "operations/kq_link/cti_link.h"
#include "operations/kq_link/link_messages.h"
#include "operations/kq_link/peripheral_maintenance_messages.h"
#include "operations/kq_link/peripheral_reporting_link.h"
#include "operations/kq_link/peripheral_routing_link.h"
#include "operations/kq_link/peripheral_state_hand_over.h"
#include "operations/kq_link/process_exit.h"
#include "platform/byte_order.h"

namespace kq_link_test {

struct SentIC {
    uint8_t type;
    std::vector<uint8_t> header;
};

class RecordingLinkMessages : public LinkMessages {
  public:
    void SendIC(uint8_t type, uint8_t, const std::vector<uint8_t>& header) override {
        ic.push_back({type, header});
    }
    void SendPD(uint8_t type, uint8_t, const std::vector<uint8_t>& header) override {
        pd.push_back({type, header});
    }
    void SendKQAgentActivation(const std::vector<uint8_t>& header) override {
        activations.push_back(static_cast<int32_t>(platform::LoadU32(header.data())));
    }
    bool SendWeights(int32_t a, int32_t b) override {
        weights.push_back({a, b});
        return true;
    }
    void SendKQStatus(uint8_t, int32_t, const std::vector<uint8_t>& record) override {
        statusCodes.push_back(static_cast<int32_t>(platform::LoadU32(record.data() + 4)));
        statusRecords.push_back(record);
    }
    // The capability types of the capability requests (IC type 25) in order.
    std::vector<int32_t> Capabilities() const {
        std::vector<int32_t> types;
        for (const SentIC& m : ic)
            if (m.type == 25) types.push_back(static_cast<int32_t>(platform::LoadU32(m.header.data() + 8)));
        return types;
    }

    std::vector<SentIC> ic;
    std::vector<SentIC> pd;
    std::vector<int32_t> activations;
    std::vector<std::pair<int32_t, int32_t>> weights;
    std::vector<int32_t> statusCodes;
    std::vector<std::vector<uint8_t>> statusRecords;
};

class HeldCtiLink : public CtiLink {
  public:
    std::vector<CtiBlockView> Blocks() override { return blocks; }
    bool SetCTIPresentState(uint8_t handle, int32_t side, int32_t present) override {
        calls.push_back("present " + std::to_string(handle) + " " + std::to_string(side) + " " +
                        std::to_string(present));
        return true;
    }
    void ResetSide(int32_t side) override { calls.push_back("reset " + std::to_string(side)); }
    void SideOutOfService(int32_t side) override { calls.push_back("side out " + std::to_string(side)); }
    void SendMaintenanceModeReq(int32_t index, int32_t side) override {
        calls.push_back("mm req " + std::to_string(index) + " " + std::to_string(side));
    }
    void SendMaintenanceInProgress(int32_t index, int32_t on, int32_t side) override {
        calls.push_back("mm in progress " + std::to_string(index) + " " + std::to_string(on) + " " +
                        std::to_string(side));
    }
    void SetActiveSide(int32_t index, int32_t side) override {
        calls.push_back("set active " + std::to_string(index) + " " + std::to_string(side));
    }
    void SendSetIdle(int32_t index, int32_t side) override {
        calls.push_back("set idle " + std::to_string(index) + " " + std::to_string(side));
    }
    void ProcessCTIMsg(int32_t cti, const std::vector<uint8_t>& message) override {
        calls.push_back("cti msg " + std::to_string(cti) + " " + std::to_string(message.size()));
    }
    std::vector<CtiBlockView> blocks;
    std::vector<std::string> calls;
};

// Takes the place of the process's ending while installed (Install, Remove), recording it.
class RecordingExit {
  public:
    void Install() {
        process_exit::SetTestHooks({[this] { ++stops; },
                                    [this](uint32_t code, uint32_t delayMs) {
                                        exits.push_back({code, delayMs});
                                    }});
    }
    static void Remove() { process_exit::SetTestHooks({}); }
    int stops = 0;
    std::vector<std::pair<uint32_t, uint32_t>> exits;
};

class QtfStates : public QtfLinkStates {
  public:
    int32_t GetState(PeripheralBase& p) override { return states[p.GetPeripheralID()]; }
    void SetState(PeripheralBase& p, int32_t state) override {
        transitions.push_back(std::to_string(p.GetPeripheralID()) + "->" + std::to_string(state));
        states[p.GetPeripheralID()] = state;
    }
    std::map<int32_t, int32_t> states;
    std::vector<std::string> transitions;
};

using app_path_test::Line;

// Every peripheral-side seam of the KQ link with one log: the peripheral-data service and the agents, the
// routing-client service, the reporting of the peripherals, their maintenance-mode messages and the hand-over
// of their state.
class RecordingPeripheralLinks : public app_path_test::RecordingPeripheralLink,
                                 public PeripheralRoutingLink,
                                 public PeripheralReportingLink,
                                 public PeripheralMaintenanceMessages,
                                 public PeripheralStateHandOver {
  public:
    bool IsRCServiceActive(PeripheralBase& p) override {
        return rcActive.count(p.GetPeripheralID()) ? rcActive[p.GetPeripheralID()] : false;
    }
    void DeactivateRCService(PeripheralBase& p) override { calls.push_back(Line("DeactivateRC", p)); }
    void SetLoggerReadyToReceive(PeripheralBase& p, int32_t ready) override {
        calls.push_back(Line("LoggerReady", p, ready));
    }
    void SendQTFHeartBeat(PeripheralBase& p) override { calls.push_back(Line("QTFHeartBeat", p)); }
    bool IsProcessorOffline(PeripheralBase& p) override { return offline.count(p.GetPeripheralID()) > 0; }
    int32_t SyncTable(PeripheralBase& p, int32_t type, int32_t full) override {
        calls.push_back(Line("SyncTable", p, type, full));
        return syncStatus;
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

    std::map<int32_t, bool> rcActive;
    std::map<int32_t, bool> offline;
    int32_t syncStatus = 0;
};

// Installs `links` in every peripheral-side seam of the KQ link and makes the control block's peripherals
// record into it (null: the defaults; the maker stays).
inline void InstallPeripheralLinks(RecordingPeripheralLinks* links) {
    app_path_test::InstallPeripheralLinks(links);
    SetPeripheralRoutingLink(links);
    SetPeripheralReportingLink(links);
    SetPeripheralMaintenanceMessages(links);
    SetPeripheralStateHandOver(links);
    if (links != nullptr) app_path_test::UseRecordingPeripherals(links);
}

}  // namespace kq_link_test
