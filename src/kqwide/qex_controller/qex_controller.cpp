/*
 * Owns the process's QEX service, decides when it is made, replaced or stopped, and passes each
 * payload to it. The Publish methods build an event and give it to Queue, which makes the service
 * on first use and sees that the model's sequence number moves on. InitService builds the service
 * from m_enabled and from a configuration that is created once and then kept. The control block is
 * looked up through Block() at each use, since it can be replaced or absent. Registry details go
 * to the other side once the KQ is configured, and agent updates are collected as id pairs and
 * published as a batch.
 */
#include "kqwide/qex_controller/qex_controller.h"

#include <cstdio>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/registry/registry_key.h"
#include "kqwide/qex_controller/agent_snapshot_request.h"
#include "kqwide/qex_controller/agent_state_event.h"
#include "kqwide/qex_registration/qex_registration.h"
#include "model/agent/agent.h"
#include "model/agent/state/agent_zelvo.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/host.h"
#include "zelvo/qex/qex_time.h"
#include "zelvo/qex/server/qex_message_sequence.h"
#include "zelvo/qex/tcd_pub.h"
#include "zelvo/qex/time_report_events.h"

namespace {

// Compared with the KQ's own client type as well as with that of a peripheral.
constexpr int32_t kClientTypeWLK = 30;

uint64_t Ms(uint64_t fileTime) {
    return static_cast<uint64_t>(QEX::FileTimeToMs(fileTime));
}

// The peripheral the service reports to a connecting client: the first of client type 51, 52, 54 or 30,
// or the first of all on a KQ of client type 30; none gives id 0 and type 0.
void ZelvoPeripheral(QVOCtrlBlock* block, int32_t* id, int32_t* type) {
    *id = 0;
    *type = 0;
    // Both outputs are zero by now, so this return and a search without a match give the caller
    // the same defined result.
    if (block == nullptr) return;
    const bool anyPeripheral = GetGlobalInformation()->GetClientType() == kClientTypeWLK;
    // The first match in list order wins, whatever its type: peripherals of types 40, 52 and 51
    // give the second one, or the first one on a KQ of type 30.
    for (int32_t peripheralID : block->GetPeripheralIDs()) {
        PeripheralBase* peripheral = block->FindPeripheral(peripheralID);
        if (peripheral == nullptr) continue;
        const int32_t clientType = peripheral->GetClientType();
        if (anyPeripheral || clientType == 51 || clientType == 52 || clientType == 54 ||
            clientType == kClientTypeWLK) {
            *id = peripheral->GetPeripheralID();
            *type = clientType;
            return;
        }
    }
}

}  // namespace

// Made on the first call, and the constructor reads the registry. The registry base must be set by
// then, or the disable switch is not found and counts as off.
QEXController& QEXController::Instance() {
    static QEXController instance;
    return instance;
}

QEXController::QEXController() {
    ReadDisableSwitch();
}

// At process exit the exit paths have stopped the service already; the stop here is silent (the trace
// facility may be gone).
QEXController::~QEXController() {
    // Stop is called outright because GetService hands out shared owners, so dropping this
    // reference need not end the service. After StopService this is a second Stop, which a service
    // has to accept.
    if (m_service) m_service->Stop();
    m_qexConfiguration.reset();
    m_service.reset();
}

// Starts from false, so a missing base, key or value leaves QEX enabled.
void QEXController::ReadDisableSwitch() {
    m_disabled = false;
    const char* base = GetGlobalInformation()->GetRegBase();
    if (base == nullptr || *base == '\0') return;
    const std::string path =
        std::string("SOFTWARE\\Velmora Systems, Inc.\\") + base + "\\KQ\\CurrentVersion\\QEX";
    RegHandle key = nullptr;
    // A result other than 0 means that no key was opened, so there is nothing to close.
    if (RegOpenKeyHandle(HKEY_LOCAL_MACHINE, path.c_str(), platform::kKeyRead, &key) != 0) return;
    uint32_t value = 0;
    if (RegReadDWORD(key, "Disable", &value)) SetDisabled(value);
    RegCloseKeyHandle(key);
}

// Any value but 0 disables. The trace appears only on a change: read after the reset in
// ReadDisableSwitch, a 1 is traced and a 0 is silent. InitConfiguration copies the flag into a
// configuration it creates; one that exists already is not touched here.
void QEXController::SetDisabled(uint32_t value) {
    const bool disabled = value != 0;
    if (disabled != m_disabled) LNQTraceMessage("KQ: configured to %s QEX.", disabled ? "disable" : "enable");
    m_disabled = disabled;
}

// The flag is stored before ReEvalService because InitService reads it to choose between the real
// and the null service. An unchanged value returns early and leaves a running service alone.
void QEXController::SetEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    ReEvalService();
}

// ---- configuration and service ----

std::shared_ptr<QEX::ConfigurationInterface> QEXController::GetConfiguration() {
    LNQTraceMessage("QEXController::GetConfiguration");
    InitConfiguration();
    return m_qexConfiguration;
}

// Afterwards m_qexConfiguration is never null, which GetConfiguration and the exchange rely on
// when they use it. Later calls keep the first configuration.
void QEXController::InitConfiguration() {
    if (m_qexConfiguration) return;
    LNQTraceMessage("QEXController::InitConfiguration");
    const char* base = GetGlobalInformation()->GetRegBase();
    if (base == nullptr || *base == '\0')
        LNQTraceMessage("Invalid base registry key value. Failed to initialize QEX configuration.");
    // Called with a null or empty base too; when it gives nothing, the base configuration takes
    // its place.
    std::shared_ptr<QEX::ConfigurationInterface> configuration = QEX::CreateRegistryConfiguration(base);
    if (!configuration) configuration = std::make_shared<QEX::BaseConfiguration>();
    configuration->SetEnabled(!m_disabled);
    m_qexConfiguration = std::move(configuration);
}

QEX::MessageSequenceInterface* QEXController::GetMessageSequence() {
    // Asked each time: a standby side's control block is replaced by the one it receives.
    QVOCtrlBlock* block = Block();
    m_messageSequence = block != nullptr ? block->GetQEXMessageSequence() : nullptr;
    return m_messageSequence;
}

// The service is given this object once and keeps using it, while the sequence behind it is looked
// up on every call. A replaced control block is thus followed without a restart of the service.
QEX::MessageSequenceInterface* QEXController::ServiceSequence::Current() const {
    QVOCtrlBlock* block = m_controller.Block();
    return block != nullptr ? block->GetQEXMessageSequence() : nullptr;
}

// Without a control block the id is empty, the number is 0, and the two steps below do nothing.
std::string QEXController::ServiceSequence::GetUuid() const {
    QEX::MessageSequenceInterface* sequence = Current();
    return sequence != nullptr ? sequence->GetUuid() : std::string();
}

uint64_t QEXController::ServiceSequence::GetNumber() const {
    QEX::MessageSequenceInterface* sequence = Current();
    return sequence != nullptr ? sequence->GetNumber() : 0;
}

// Returns this object and not the sequence behind it, so that chained calls also go through the
// lookup.
QEX::MessageSequenceInterface& QEXController::ServiceSequence::Increment() {
    if (QEX::MessageSequenceInterface* sequence = Current()) sequence->Increment();
    return *this;
}

QEX::MessageSequenceInterface& QEXController::ServiceSequence::Decrement() {
    if (QEX::MessageSequenceInterface* sequence = Current()) sequence->Decrement();
    return *this;
}

// Builds and starts a service but leaves storing it to the caller. Until then m_service is null,
// so nothing called from here may use GetService(true): it would make a second service.
std::shared_ptr<QEX::ServiceInterface> QEXController::InitService() {
    LNQTraceMessage("QEXController::InitService");
    std::shared_ptr<QEX::ServiceInterface> service;
    if (m_enabled) {
        std::shared_ptr<QEX::ConfigurationInterface> configuration = GetConfiguration();
        service = QEX::CreateQexService(*configuration, &m_serviceSequence);
    } else {
        service = QEX::CreateNullService();
    }
    // Taken before Start, so it tells that the service is enabled, not that its listener could
    // bind.
    m_serviceRunning = service->IsEnabled();
    if (m_serviceRunning) {
        LNQTraceMessage("QEXController::Started QEX service");
        LNQTraceMessage("QEXController::InitService: registering for AgentSnapshotRequest");
    } else {
        LNQTraceMessage("QEXController::InitService: QEX service is disabled");
    }
    // Registered before Start, so that no request can arrive ahead of its handler. The null
    // service goes through the same steps.
    service->RegisterObserver("SnapshotRequest", std::make_shared<QEX::AgentSnapshotRequestHandler>());
    int32_t peripheralID = 0;
    int32_t peripheralType = 0;
    ZelvoPeripheral(Block(), &peripheralID, &peripheralType);
    service->Start("KQ", peripheralID, static_cast<int16_t>(peripheralType),
                   GetGlobalInformation()->GetLogicalControllerID());
    return service;
}

// With create false this only looks and may return null; with true the first call makes and starts
// the service.
std::shared_ptr<QEX::ServiceInterface> QEXController::GetService(bool create) {
    if (!m_service && create) m_service = InitService();
    return m_service;
}

void QEXController::ReEvalService() {
    LNQTraceMessage("QEXController::ReEvalService");
    // Without a difference the running service is kept, and its clients are not disturbed.
    if (!ServiceStateDiffers()) return;
    // The old service lets its port go before the new one binds it.
    std::shared_ptr<QEX::ServiceInterface> old = std::move(m_service);
    // The old object lives until the end of this method, past the making of the new one. It is
    // therefore Stop, not destruction, that has to free the port.
    if (old) old->Stop();
    m_service = InitService();
}

void QEXController::StopService() {
    LNQTraceMessage("QEXController::StopService");
    // The stopped service stays in m_service. A later Queue finds it there and does not start a
    // new one.
    if (m_service) m_service->Stop();
}

// ---- the other side ----

void QEXController::ConfigurationComplete(QVOCtrlBlock& block) {
    // Has to come first, since the exchange below is held back until the KQ counts as configured.
    SetConfigured(1);
    if (block.GetQEXAutoConfigEnabled() != 0) ExchangeConfigurationIfNeeded(1);
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr) return;
    const uint64_t now = global->GetCurrentTime();
    // The reference time is the local time plus the central controller's offset: 1000 with an
    // offset of 50 gives 1050. Without a global object there is no clock and no report.
    PublishTimeReportEvent(now, now + global->GetCentralControllerOffset());
}

void QEXController::ConfigurationUpdated(QVOCtrlBlock* block) {
    // Makes the service if there is none yet. This method does not mark the KQ as configured, so
    // the exchange below still waits for that.
    GetService(true);
    if (m_serviceRunning) LNQTraceMessage("QEX server is started!");
    if (block != nullptr && block->GetQEXAutoConfigEnabled() != 0) ExchangeConfigurationIfNeeded(1);
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr) return;
    const uint64_t now = global->GetCurrentTime();
    PublishTimeReportEvent(now, now + global->GetCentralControllerOffset());
}

void QEXController::ExchangeConfigurationIfNeeded(int32_t withPorts) {
    // m_exchanged makes this a one-time send: both configuration paths may come here, and the
    // second finds it set.
    if (m_configured != 0 && !m_exchanged) ExchangeQVOQEXConfiguation(withPorts);
}

void QEXController::ExchangeQVOQEXConfiguation(int32_t withPorts) {
    // Needed before the configuration is used below, as this may be the first use of it.
    InitConfiguration();
    qex_registration::ExchangedDetails details;
    details.sideA = GetGlobalInformation()->IsSideA() != 0;
    // The ports are sent only when withPorts is exactly 1; any other value sends both as 0.
    details.qexPort = withPorts == 1 ? m_qexConfiguration->GetListeningPort() : 0;
    details.wujPort = withPorts == 1 ? m_qexConfiguration->GetWUJListeningPort() : 0;
    details.addressType = 1;
    details.address = m_qexConfiguration->GetListeningAddress();
    details.hostname = platform::DnsHostName();
    qex_registration::SendExchange(details);
    // Set here and not in the caller, so that a direct call also keeps
    // ExchangeConfigurationIfNeeded from sending again.
    m_exchanged = true;
    LNQTraceMessage(
        "ExchangeQVOQEXConfiguation: QEX Registry Exchange Details -\n\t\t\tAddress (%s) \t\t HostName "
        "(%s)\n\t \t\tSideA %d \t\t QexPort %d \n\t\t\tWujPort %d \t\t AddressType %d",
        details.address.c_str(), details.hostname.c_str(), details.sideA ? 1 : 0, details.qexPort,
        details.wujPort, details.addressType);
}

// ---- publishing ----

void QEXController::Queue(std::shared_ptr<const QEX::EventInterface> payload) {
    std::shared_ptr<QEX::ServiceInterface> service = GetService(true);
    QEX::MessageSequenceInterface* sequence = GetMessageSequence();
    // Read before the payload is handed over, to tell whether the service numbered it. From 41, a
    // service that numbers it leaves 42 and nothing is added; one that drops it leaves 41, which
    // is then raised to 42. The service must therefore number within its Queue call: done later,
    // the payload would count twice.
    const uint64_t before = sequence != nullptr ? sequence->GetNumber() : 0;
    if (service) service->Queue(std::move(payload));
    // The last number is part of the model, which both sides of a pair compute alike: every payload the
    // model publishes takes its number, also on a side whose service drops it (publishing disabled there,
    // a listener that could not bind). A service that numbered it has moved the number already; one that
    // did not runs no thread that reads it.
    if (sequence != nullptr && sequence->GetNumber() == before) sequence->Increment();
}

void QEXController::Publish(std::shared_ptr<const QEX::EventInterface> payload) {
    Queue(std::move(payload));
}

void QEXController::PublishAgentStateEvent(Agent& agent) {
    auto event = std::make_shared<QEX::AgentStateEvent>();
    // When Build finds nothing to publish, the event is dropped before Queue and uses no sequence
    // number.
    if (event->Build(agent, QEX::AgentMRDEntries(agent))) Queue(std::move(event));
}

void QEXController::PublishAgentSnapshotEvent(Agent& agent) {
    auto event = std::make_shared<QEX::AgentSnapshotEvent>();
    // The result needs no test, as the snapshot's Build returns true for every agent.
    event->Build(agent, QEX::AgentMRDEntries(agent));
    Queue(std::move(event));
}

void QEXController::PublishTCD(const QEX::TCDData& data) {
    auto pub = std::make_shared<QEX::TCDPub>();
    // Data that Populate refuses takes no sequence number.
    if (pub->Populate(data)) Queue(std::move(pub));
}

void QEXController::PublishTimeReportEvent(uint64_t kqTime, uint64_t referenceTime) {
    auto event = std::make_shared<QEX::TimeReportEvent>();
    event->SetKqTime(Ms(kqTime));
    event->SetReferenceTime(Ms(referenceTime));
    QVOCtrlBlock* block = Block();
    // Without a control block the report still goes out, with an empty list of peripherals.
    event->Populate(block != nullptr ? block->GetPeripheralIDs() : std::vector<int32_t>{});
    Queue(std::move(event));
}

void QEXController::PublishTimeIntervalReportEvent(uint64_t kqTime, int32_t tzDeltaInMin,
                                                   int32_t intervalCount, int32_t midnightRolloverIndicator,
                                                   int32_t peripheralID) {
    auto event = std::make_shared<QEX::TimeIntervalReportEvent>();
    event->SetKqTime(Ms(kqTime));
    event->SetTzDeltaInMin(tzDeltaInMin);
    event->SetIntervalCount(intervalCount);
    event->SetMidnightRolloverIndicator(midnightRolloverIndicator);
    event->SetPeripheralId(peripheralID);
    // Called once all five values are in place; only the time is converted, the others go in as
    // given.
    event->Populate();
    Queue(std::move(event));
}

// ---- the per-message batch ----

void QEXController::QueueAgentForZelvoUpdate(int32_t peripheralID, int32_t agentSkillTargetID) {
    // Keeps ids and no pointers, so an agent removed before the batch is published is simply not
    // found.
    m_queuedAgents.insert({peripheralID, agentSkillTargetID});
}

void QEXController::PublishQueuedAgentUpdates() {
    // A pair that cannot be resolved is traced and passed over; the rest of the batch still goes
    // out.
    for (const auto& pair : m_queuedAgents) PublishQueuedAgentUpdate(pair);
}

void QEXController::PublishQueuedAgentUpdate(const std::pair<int32_t, int32_t>& pair) {
    QVOCtrlBlock* block = Block();
    // A peripheral that exists but is not a Peripheral makes the cast give null, and is handled
    // like one that was not found.
    auto* peripheral =
        block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(pair.first)) : nullptr;
    if (peripheral == nullptr) {
        LNQTraceMessage("Unable to find peripheral");
        return;
    }
    Agent* agent = PeripheralAgents::Of(*peripheral).FindAgentBySkillTargetID(pair.second);
    if (agent == nullptr) {
        LNQTraceMessage("Unable to find agent for QEX");
        return;
    }
    // Goes through the agent model with the peripheral's current snapshot request id, not straight
    // to PublishAgentStateEvent.
    agent_zelvo::StateEventRequest(*agent, peripheral->GetCurrentSnapshotRequestID());
}

// ---- tests ----

QVOCtrlBlock* QEXController::Block() const {
    // A block set for a test goes before the process's own. The result can be null, and callers
    // have to test it.
    return m_blockForTest != nullptr ? m_blockForTest : GetGlobalInformation()->PeekQVOCtrlBlock();
}

void QEXController::SetServiceForTest(std::shared_ptr<QEX::ServiceInterface> service, bool running) {
    // Put in place as it is: no observer is registered and Start is not called. GetService returns
    // it from then on.
    m_service = std::move(service);
    m_serviceRunning = running;
}

void QEXController::ResetForTest() {
    // Releases the service without calling Stop, so a test that started one has to stop it first.
    // The disable switch goes back to false and is not read again.
    m_service.reset();
    m_qexConfiguration.reset();
    m_messageSequence = nullptr;
    m_enabled = m_serviceRunning = m_exchanged = m_disabled = false;
    m_configured = 0;
    m_blockForTest = nullptr;
    m_queuedAgents.clear();
}
