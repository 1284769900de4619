/*
 * Adapts seven publishing interfaces to the one QEXController: a single object implements them
 * all, and each override only forwards, reshaping arguments where the controller's signature
 * differs. InstallQexController registers that object once per interface and adds two callbacks,
 * for the end of a configuration download and of an update. The controller is fetched through
 * Instance() at each call, so no state is kept here.
 */
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/controller_notifications.h"
#include "controller/seams/qex_service.h"
#include "controller/snapshot/zelvo_publisher.h"
#include "kqwide/qex_controller/qex_controller.h"
#include "kqwide/registry/qex_disable_switch.h"
#include "model/agent/state/agent_zelvo.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral_agents/agent_zelvo_update_set.h"
#include "reporting/interval/interval_cycle.h"

namespace {

// The controller behind every seam through which the model, the controller core and the intake reach
// Zelvo publishing (the intake, above the controller, calls it directly).
class QexControllerProviders : public QexService,
                               public QexDisableSwitch,
                               public ZelvoPublisher,
                               public TCDPublisher,
                               public AgentQexPublisher,
                               public AgentZelvoUpdateSet,
                               public IntervalTimeReport {
  public:
    // ---- QexService ----
    void StopQexService() override { QEXController::Instance().StopService(); }
    void SetQexEnabled(bool enabled) override { QEXController::Instance().SetEnabled(enabled); }
    void QexAutoConfigurationOff() override { QEXController::Instance().SetConfigurationExchanged(false); }
    // Same effect as SetQexEnabled; repeating the value that already matches the running service
    // leaves that service in place.
    void SetEnabled(bool enabled) override { QEXController::Instance().SetEnabled(enabled); }
    void SetConfigurationReceived(bool received) override {
        QEXController::Instance().SetConfigured(received ? 1 : 0);
    }
    void ExchangeConfigurationIfNeeded() override {
        // The form without an argument equals ExchangeConfigurationWithPorts(1).
        QEXController::Instance().ExchangeConfigurationIfNeeded(1);
    }
    void ExchangeConfigurationWithPorts(int32_t withPorts) override {
        QEXController::Instance().ExchangeConfigurationIfNeeded(withPorts);
    }

    // ---- QexDisableSwitch ----
    void SetDisabled(uint32_t value) override { QEXController::Instance().SetDisabled(value); }

    // ---- ZelvoPublisher ----
    void Publish(std::shared_ptr<const QEX::EventInterface> payload) override {
        QEXController::Instance().Publish(std::move(payload));
    }

    // ---- TCDPublisher ----
    // Both programs publish their TCDs to Zelvo (each in its own record layout).
    void PublishTCD(const QEX::TCDData& package) override { QEXController::Instance().PublishTCD(package); }

    // ---- AgentQexPublisher ----
    void PublishAgentStateEvent(Agent& agent) override {
        QEXController::Instance().PublishAgentStateEvent(agent);
    }
    void PublishAgentSnapshotEvent(Agent& agent) override {
        QEXController::Instance().PublishAgentSnapshotEvent(agent);
    }

    // ---- AgentZelvoUpdateSet ----
    void Add(int32_t peripheralID, int32_t agentSkillTargetID) override {
        // Only the two ids are kept, and the agent is looked up when the batch is published. Three
        // adds of (5000, 6001) while its reason code goes 20, 21, 22 therefore give one event,
        // with 22.
        QEXController::Instance().QueueAgentForZelvoUpdate(peripheralID, agentSkillTargetID);
    }

    // ---- IntervalTimeReport ----
    void PublishTimeReportEvent(uint64_t utc, int32_t zoneDeltaMinutes, int32_t peripheralID, int32_t index,
                                bool midnight) override {
        // The order changes here, and the compiler cannot catch a swap among these integers: index
        // 3 at midnight for peripheral 5000 is passed on as 3, 1, 5000.
        QEXController::Instance().PublishTimeIntervalReportEvent(utc, zoneDeltaMinutes, index,
                                                                 midnight ? 1 : 0, peripheralID);
    }
};

// The seams receive this object's address, so it has static storage and lasts as long as the
// program runs.
QexControllerProviders g_Providers;

void OnDownloadComplete(QVOCtrlBlock& block) {
    QEXController::Instance().ConfigurationComplete(block);
}

void OnUpdateComplete(bool /*configuredWhileCapturing*/) {
    // The block is looked up when the update ends, because a received control block may have
    // replaced and destroyed an earlier one.
    QEXController::Instance().ConfigurationUpdated(GetGlobalInformation()->PeekQVOCtrlBlock());
}

}  // namespace

void InstallQexController(bool /*tvlForm*/) {
    SetQexService(&g_Providers);
    SetQexDisableSwitch(&g_Providers);
    SetZelvoPublisher(&g_Providers);
    SetTCDPublisher(&g_Providers);
    SetAgentQexPublisher(&g_Providers);
    SetAgentZelvoUpdateSet(&g_Providers);
    SetIntervalTimeReport(&g_Providers);
    // A completed download marks the controller as configured, which the end-point exchange after
    // a later update relies on.
    GetControllerNotifications().downloadComplete.Add(&OnDownloadComplete);
    GetControllerNotifications().updateComplete.Add(&OnUpdateComplete);
}
