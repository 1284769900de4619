// Test doubles of the KQ link's seams (tests only): a recorder of the messages it sends, CTI control
// blocks made for a test and the replay of held requests, a process exit that records its code, and QTF
// states by peripheral.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "cti/cti_ctrl_block.h"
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
    uint8_t subHeaderType = 0;
};

class RecordingLinkMessages : public LinkMessages {
  public:
    void SendIC(uint8_t type, uint8_t subHeaderType, const std::vector<uint8_t>& header) override {
        ic.push_back({type, header, subHeaderType});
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

// CTI control blocks made for a test as the views say: the state walked through the block's own
// transitions on the view's active side, then the sides present through its own setter. Destroyed with the
// object (the blocks are forgotten by the list first).
class TestCtiBlocks {
  public:
    ~TestCtiBlocks() { Clear(); }
    void Make(const std::vector<CtiBlockView>& views) {
        Clear();
        for (const CtiBlockView& view : views) {
            auto* block =
                new CTICtrlBlock(view.ctiNumber, view.xrbHandle, "cti" + std::to_string(view.ctiNumber));
            block->Register();
            CTICtrlBlock::AddBlock(block);
            m_Blocks.push_back(block);
            block->SetActiveSide(view.activeSide);
            if (view.state >= CTI_IDLE) block->SetState(CTI_IDLE);
            if (view.state >= CTI_ACTIVE) block->SetState(CTI_ACTIVE);
            block->SetCTIPresentState(true, view.sideAPresent);
            block->SetCTIPresentState(false, view.sideBPresent);
        }
    }
    void Clear() {
        CTICtrlBlock::ForgetAll();
        for (CTICtrlBlock* block : m_Blocks) delete block;
        m_Blocks.clear();
    }

  private:
    std::vector<CTICtrlBlock*> m_Blocks;
};

// A third-party request held by maintenance mode as it keeps one: its XRB header, then its body.
inline std::vector<uint8_t> HeldCtiRequest(uint8_t type, const std::vector<uint8_t>& body) {
    XrbHeader header;
    header.messageClass = 20;
    header.messageType = type;
    header.bodyLength = static_cast<uint16_t>(body.size());
    std::vector<uint8_t> message(kXrbHeaderSize);
    EncodeXrbHeader(header, message.data());
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

// The held requests the replay hands back to the CTI dispatcher, as "type bodyLength" (installed while
// the object lives).
class RecordingCtiReplay {
  public:
    RecordingCtiReplay() {
        cti_link::SetReplay([this](const XrbHeader& header, const uint8_t*) {
            replayed.push_back(std::to_string(header.messageType) + " " + std::to_string(header.bodyLength));
        });
    }
    ~RecordingCtiReplay() { cti_link::SetReplay(nullptr); }
    std::vector<std::string> replayed;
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
    void SendAgentLoginsForMM(PeripheralBase& p, int32_t side) override {
        calls.push_back(Line("SetAgentStatesMM", p, side));
    }
    void SendDtPreCallsToQTF(PeripheralBase& p, int32_t side) override {
        calls.push_back(Line("DtPreCalls", p, side));
    }
    void SendCallContextForMM(PeripheralBase& p, int32_t side) override {
        calls.push_back(Line("CallContextMM", p, side));
    }
    void SendAgentStatesForMM(PeripheralBase& p, int32_t side) override {
        calls.push_back(Line("FinalAgentStatesMM", p, side));
    }
    void SendQTFMMStateComplete(PeripheralBase& p, int32_t side) override {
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
