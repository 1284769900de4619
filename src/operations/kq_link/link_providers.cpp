#include "operations/kq_link/link_providers.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_ctrl_block.h"
#include "foundation/object/object_array.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/peripheral_maintenance_services.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/peripheral_agent_link.h"
#include "operations/kq_link/cti_link.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "operations/kq_link/task_ids.h"
#include "platform/byte_order.h"
#include "routing/seams/routing_controller_services.h"

namespace {

QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

class ControllerCtiServices : public CtiControllerServices {
  public:
    void HandleErrorsDuringMM(const std::string& text, bool sideA, int32_t kind) override {
        if (QVOCtrlBlock* block = Block())
            GetMaintenanceModeForm().HandleErrorsDuringMM(*block, text, sideA ? 1 : 0, kind);
    }
    void ProceedMaintenanceMode(int32_t proceed) override {
        if (QVOCtrlBlock* block = Block()) GetMaintenanceModeForm().Proceed(*block, proceed, -1);
    }
    bool BlockTPRequestsForMM() override {
        QVOCtrlBlock* block = Block();
        return block != nullptr && block->Flags().m_BlockTPRequestsForMM != 0;
    }
    void SaveCTIRequestForMM(const XrbHeader& header, const uint8_t* body, size_t length) override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr || body == nullptr || length < 4) return;
        std::vector<uint8_t> message(kXrbHeaderSize + length);
        XrbHeader held = header;
        held.bodyLength = static_cast<uint16_t>(length);
        EncodeXrbHeader(held, message.data());
        std::memcpy(message.data() + kXrbHeaderSize, body, length);
        const auto ctiNumber = static_cast<int32_t>(platform::LoadU32(body));
        MaintenanceMode(*block, *GetGlobalInformation())
            .QueueCTIRequestForMM(ctiNumber, message.data(), message.size());
    }
    void KQStatusEvent(int32_t code, int32_t peripheralID) override {
        if (QVOCtrlBlock* block = Block())
            KQLink(*block, *GetGlobalInformation()).KQStatusEvent(code, peripheralID, 0, 0, "");
    }
    void CalculateWeightOnBothSides() override {
        if (QVOCtrlBlock* block = Block())
            KQLink(*block, *GetGlobalInformation()).CalculateWeightOnBothSides();
    }
    // Every active path, with side 0 and session -1: its last session goes, and its down cause becomes 0
    // (the CTI server left the active state). A path deleted on the way (delete pending) is not touched.
    void SetApplicationPathsOutOfService(uint64_t time) override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr) return;
        AppPaths paths(*block);
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < paths.GetNumActiveApplicationPaths(); ++i)
            if (ApplicationPath* path = paths.GetActiveApplicationPath(i))
                ids.push_back(path->GetApplicationPathID());
        for (int32_t id : ids) {
            paths.SetAppPathOutOfService(id, time, 0, -1);
            if (ApplicationPath* path = paths.FindApplicationPath(id)) path->SetDownCause(0);
        }
    }
    void DropPathSessions(bool sideA) override {
        if (QVOCtrlBlock* block = Block()) AppPaths(*block).RemoveSessionsOfSide(sideA ? 1 : 0);
    }
    // The head of the controller's list of spare router call keys (the blocks the central controller hands
    // out); a list running short asks for the next block.
    bool GetNewRouterCallKey(RouterCallKey* key) override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr || key == nullptr) return false;
        int32_t day = 0;
        int32_t callID = 0;
        int32_t sequence = 0;
        if (!TaskIDs(*block, *GetGlobalInformation()).TakeTaskID(&day, &callID, &sequence)) return false;
        *key = RouterCallKey{day, callID};
        return true;
    }
};

class ControllerQtfLinkEnvironment : public QtfLinkEnvironment {
  public:
    void CalculateWeightOnBothSides() override {
        if (QVOCtrlBlock* block = Block())
            KQLink(*block, *GetGlobalInformation()).CalculateWeightOnBothSides();
    }
};

class ControllerMaintenanceServices : public PeripheralMaintenanceServices {
  public:
    void HandleErrorsDuringMM(const std::string& text, bool sideA, int32_t errorType) override {
        if (QVOCtrlBlock* block = Block())
            GetMaintenanceModeForm().HandleErrorsDuringMM(*block, text, sideA ? 1 : 0, errorType);
    }
};

// The routing client's requests when the router enables a peripheral's routing-client service.
class ControllerRoutingServices : public RoutingControllerServices {
  public:
    void KQStatusEvent(int32_t code, int32_t peripheralID) override {
        if (QVOCtrlBlock* block = Block())
            KQLink(*block, *GetGlobalInformation()).KQStatusEvent(code, peripheralID, 0, 0, "");
    }
    void CheckMaintenanceModeCompletion() override {
        if (QVOCtrlBlock* block = Block())
            MaintenanceMode(*block, *GetGlobalInformation()).EndMaintenanceModeIfServicesActive();
    }
};

// The agents of a peripheral as the application paths and the KQ agent link reach them: a path member
// removed logs every agent out of its MRD, a path gone offline suspends the agents of its members' MRDs,
// and a member down past its grace time (or left uninitialised after the path's initialisation) takes the
// MRD out of service; the central data service going away clears the pending requests of every agent's MRD
// entries; every agent's status goes to the QTF again as the CTI control block's loss of its server does.
class PeripheralAgentsLink : public PeripheralAgentLink {
  public:
    void LogAgentsOutOfMRD(PeripheralBase& peripheral, int32_t mrdID, int32_t reason) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            KVQAgentLogins(*agents).LogAllAgentsOutOfMRD(mrdID, reason, 0, false);
    }
    void SetMRDAgentsWorkNotReady(PeripheralBase& peripheral, int32_t mrdID) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            PeripheralTasks(*agents).SuspendAgentsInMRD(mrdID);
    }
    void ProcessMRDOutOfService(PeripheralBase& peripheral, int32_t mrdID, int32_t reason,
                                int32_t flag) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            PeripheralTasks(*agents).ProcessMRDOutOfService(mrdID, reason, flag != 0);
    }
    void ClearAgentPendingRequests(PeripheralBase& peripheral) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral)) agents->ClearPendingAgentRequests();
    }
    void NotifyQTFAboutAllAgentStatus(PeripheralBase& peripheral) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->NotifyQTFAboutAllAgentStatus();
    }
};

}  // namespace

void InstallLinkProviders(CtiReplayFn replay) {
    cti_link::SetReplay(std::move(replay));
    static ControllerCtiServices ctiServices;
    static ControllerQtfLinkEnvironment qtfEnvironment;
    static ControllerMaintenanceServices maintenanceServices;
    SetCtiControllerServices(&ctiServices);
    SetQtfLinkEnvironment(&qtfEnvironment);
    SetPeripheralMaintenanceServices(&maintenanceServices);
    static ControllerRoutingServices routingServices;
    SetRoutingControllerServices(&routingServices);
    static PeripheralAgentsLink agentsLink;
    SetPeripheralAgentLink(&agentsLink);
}
