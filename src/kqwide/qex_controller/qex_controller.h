// QEXController: the one entry of the controller's model into Zelvo publishing. It owns the QEX settings and
// the QEX service (a QexManager while publishing is enabled and the settings allow it, else a NullService),
// replaces the service when the enabled state changes (the old one is stopped before the new one listens),
// sends this side's end point to both sides, and offers one publish operation per kind of Zelvo event: each
// builds its payload from the model and hands it to the service's queue. It also keeps the per-message batch
// of agents whose state must be published: collected while one input message is handled, published once
// each when it ends.
//
// Main thread only, except the one-time construction and the stop of a replaced service.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zelvo/payload/payload_interfaces.h"
#include "zelvo/qex/qex_configuration.h"
#include "zelvo/qex/server/qex_service.h"

class Agent;
class QVOCtrlBlock;

namespace QEX {
class TCDData;
}

class QEXController {
  public:
    static QEXController& Instance();
    QEXController();
    ~QEXController();

    // ---- switches ----
    // The registry value "Disable" of the QEX key (missing: publishing allowed).
    void ReadDisableSwitch();
    // value != 0 disables; a change is traced; only a configuration built later takes it.
    void SetDisabled(uint32_t value);
    bool IsDisabled() const { return m_disabled; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    void SetConfigured(int32_t configured) { m_configured = configured; }
    int32_t IsConfigured() const { return m_configured; }
    void SetConfigurationExchanged(bool exchanged) { m_exchanged = exchanged; }
    bool IsConfigurationExchanged() const { return m_exchanged; }
    bool ServiceStateDiffers() const { return m_serviceRunning != m_enabled; }

    // ---- configuration and service ----
    std::shared_ptr<QEX::ConfigurationInterface> GetConfiguration();
    void InitConfiguration();
    // The current service; with create, one is made and started when none exists.
    std::shared_ptr<QEX::ServiceInterface> GetService(bool create);
    void ReEvalService();
    void StopService();
    QEX::MessageSequenceInterface* GetMessageSequence();
    // The sequence the service numbers with, for the service's whole life: it forwards each call to the
    // sequence of the control block in use at that moment (a received control block replaces the one this
    // side ran, and the older one is destroyed with its sequence). Without a block: "", 0 and no change.
    QEX::MessageSequenceInterface& GetServiceSequence() { return m_serviceSequence; }

    // ---- the other side ----
    // The central controller's configuration is complete (a download ended): the exchange with the other
    // side is allowed, and made now when end-point auto-configuration applies to the KQ; the time report
    // (with the central controller's time) starts the service.
    void ConfigurationComplete(QVOCtrlBlock& block);
    // A configuration update of the central controller ended: the service is started when there is none,
    // the end point is exchanged when the block's auto configuration asks for it, and a time report
    // (controller time, central controller time) is published.
    void ConfigurationUpdated(QVOCtrlBlock* block);
    void ExchangeConfigurationIfNeeded(int32_t withPorts);
    void ExchangeQVOQEXConfiguation(int32_t withPorts);

    // ---- publishing ----
    void PublishAgentStateEvent(Agent& agent);
    void PublishAgentSnapshotEvent(Agent& agent);
    void PublishTCD(const QEX::TCDData& data);
    // Both times are file times (100 ns units since 1601); a reference time of 0 is written as 0.
    void PublishTimeReportEvent(uint64_t kqTime, uint64_t referenceTime);
    void PublishTimeIntervalReportEvent(uint64_t kqTime, int32_t tzDeltaInMin, int32_t intervalCount,
                                        int32_t midnightRolloverIndicator, int32_t peripheralID);
    // Any other payload (the controller's snapshot response).
    void Publish(std::shared_ptr<const QEX::EventInterface> payload);

    // ---- the per-message batch ----
    void ClearQueuedAgentUpdates() { m_queuedAgents.clear(); }
    void QueueAgentForZelvoUpdate(int32_t peripheralID, int32_t agentSkillTargetID);
    void PublishQueuedAgentUpdates();
    size_t QueuedAgentCount() const { return m_queuedAgents.size(); }

    // Tests: a service of their own in place of the one the controller would make; the block whose
    // sequence and peripherals are used; everything back to the state of a new controller.
    void SetServiceForTest(std::shared_ptr<QEX::ServiceInterface> service, bool running);
    void SetCtrlBlockForTest(QVOCtrlBlock* block) { m_blockForTest = block; }
    void SetConfigurationForTest(std::shared_ptr<QEX::ConfigurationInterface> configuration) {
        m_qexConfiguration = std::move(configuration);
    }
    void ResetForTest();

  private:
    struct QueuedAgentOrder {
        bool operator()(const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) const {
            return Key(a) < Key(b);
        }
        static uint64_t Key(const std::pair<int32_t, int32_t>& p) {
            return (static_cast<uint64_t>(static_cast<uint32_t>(p.first)) << 32) +
                   static_cast<uint32_t>(p.second);
        }
    };

    class ServiceSequence : public QEX::MessageSequenceInterface {
      public:
        explicit ServiceSequence(const QEXController& controller) : m_controller(controller) {}
        std::string GetUuid() const override;
        uint64_t GetNumber() const override;
        MessageSequenceInterface& Increment() override;
        MessageSequenceInterface& Decrement() override;

      private:
        QEX::MessageSequenceInterface* Current() const;
        const QEXController& m_controller;
    };

    // A new service, started (the old one, when it listens, is stopped first).
    std::shared_ptr<QEX::ServiceInterface> InitService();
    void Queue(std::shared_ptr<const QEX::EventInterface> payload);
    void PublishQueuedAgentUpdate(const std::pair<int32_t, int32_t>& pair);
    QVOCtrlBlock* Block() const;

    std::shared_ptr<QEX::ServiceInterface> m_service;
    std::shared_ptr<QEX::ConfigurationInterface> m_qexConfiguration;
    QEX::MessageSequenceInterface* m_messageSequence = nullptr;
    bool m_enabled = false;
    bool m_serviceRunning = false;
    int32_t m_configured = 0;
    bool m_exchanged = false;
    bool m_disabled = false;
    QVOCtrlBlock* m_blockForTest = nullptr;
    ServiceSequence m_serviceSequence{*this};
    std::set<std::pair<int32_t, int32_t>, QueuedAgentOrder> m_queuedAgents;
};

// Installs the controller as the provider of the Zelvo seams of the model, the controller core and the
// reporting. Both forms publish TCDs; the form argument is kept for the programs' one call.
void InstallQexController(bool tvlForm);
