/*
 * Connects the CNFG relay, which decides what passes, to the lookups and outputs that carry it
 * out. Messages enter through RelayConfigMessage or RelayConfigAnswer, go to m_Relay with settings
 * read at that moment, and come back through the private SendToCentral, SendToQtf and Trace
 * overrides. Those call the functions in m_Outputs, which for the process build a QVOOutput or
 * write a trace line. ProcessCnfgRelay holds the one instance wired to the process.
 */
#include "intake/central/cnfg_relay_intake.h"

#include <cstring>
#include <string>
#include <utility>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "intake/central/intake_constants.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "transport/qvo_output.h"

namespace {

using intake_constants::kCentralSystemID;

constexpr uint8_t kAnySystem = 255;
constexpr uint8_t kSubHeaderType = 2;
constexpr uint8_t kQtfConfigMessage = 33;

// Copies the body into the space reserved in the output and flushes it. When no space can be
// reserved the message is dropped without a trace.
void Send(QVOOutput& output, const uint8_t* body, size_t length) {
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
    if (area == nullptr) return;
    std::memcpy(area, body, length);
    output.Flush();
}
}  // namespace

CnfgRelayIntake::CnfgRelayIntake(PeripheralFinder find)
    : CnfgRelayIntake(std::move(find), ProcessOutputs(), &ProcessSettings) {}

// The relay is given *this as its link and a lambda that captures this, so the object must stay at
// its address. m_Relay is declared last, so the finder, outputs and settings source exist before
// it is built.
CnfgRelayIntake::CnfgRelayIntake(PeripheralFinder find, Outputs outputs, SettingsSource settings)
    : m_Find(std::move(find)),
      m_Outputs(std::move(outputs)),
      m_Settings(std::move(settings)),
      m_Relay(*this, [this](int32_t peripheralID) { return m_Find && m_Find(peripheralID) != nullptr; }) {}

CnfgRelayIntake::Outputs CnfgRelayIntake::ProcessOutputs() {
    Outputs outputs;
    outputs.toCentral = [](int32_t type, const uint8_t* body, size_t length) {
        // The KQ agent's handle is fetched for each message, so a handle that changed since the
        // last one is picked up.
        QVOOutput output(kDestinationCentralController, GetGlobalInformation()->GetKQAgentXRBHandle(),
                         kCentralSystemID, ic::kClassIC, static_cast<uint8_t>(type), kSubHeaderType);
        Send(output, body, length);
    };
    outputs.toQtf = [](uint8_t handle, const uint8_t* body, size_t length) {
        QVOOutput output(kDestinationQTF, handle, kAnySystem, ic::kClassQTF, kQtfConfigMessage,
                         kSubHeaderType);
        Send(output, body, length);
    };
    // The line goes through "%s" so that a percent sign in it is not read as a format.
    outputs.trace = [](const char* line) { LNQTraceMessage("%s", line); };
    return outputs;
}

cnfg::CnfgRelaySettings CnfgRelayIntake::ProcessSettings() {
    cnfg::CnfgRelaySettings settings;
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // Without a GlobalObject the relay runs on the default settings.
    if (global == nullptr) return settings;
    settings.traceMessages = global->GetTraceAutoConfigMessages() != 0;
    settings.lastGoodSequenceNumber = global->GetLastGoodConfigSequenceNumber();
    return settings;
}

void CnfgRelayIntake::RelayConfigMessage(int32_t sendingPeripheralID, int32_t /*cnfgType*/,
                                         const uint8_t* message, size_t available, int32_t /*length*/) {
    // The type and length arguments are not used: the relay gets the whole message, whose first
    // word is the type, and the count of available bytes.
    m_Relay.FromQtf(sendingPeripheralID, message, available, m_Settings());
}

void CnfgRelayIntake::RelayConfigAnswer(int32_t cnfgType, const uint8_t* body, size_t length) {
    m_Relay.FromCentral(cnfgType, body, length, m_Settings());
}

void CnfgRelayIntake::SendToCentral(int32_t type, const uint8_t* body, size_t length) {
    if (m_Outputs.toCentral) m_Outputs.toCentral(type, body, length);
}

void CnfgRelayIntake::SendToQtf(int32_t peripheralID, const uint8_t* body, size_t length) {
    PeripheralBase* peripheral = m_Find ? m_Find(peripheralID) : nullptr;
    const QTFCtrlBlock* block = peripheral != nullptr ? peripheral->GetQTFCtrlBlock() : nullptr;
    // A null finder, an unknown peripheral, one without a QTF block and a block without a handle
    // all end here, so an answer never goes out on kQtfNoHandle.
    if (block == nullptr || block->GetXRBHandle() == kQtfNoHandle) {
        Trace(("ProcessICMsgs - CNFG answer for peripheral " + std::to_string(peripheralID) +
               " without a QTF: dropped")
                  .c_str());
        return;
    }
    if (m_Outputs.toQtf) m_Outputs.toQtf(block->GetXRBHandle(), body, length);
}

void CnfgRelayIntake::Trace(const char* line) {
    if (m_Outputs.trace) m_Outputs.trace(line);
}

CnfgRelayIntake& ProcessCnfgRelay() {
    // Built on the first call. The finder asks for the control block at each lookup, so the relay
    // may be created before that block exists; until then every peripheral is unknown.
    static CnfgRelayIntake relay([](int32_t peripheralID) -> PeripheralBase* {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        return block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    });
    return relay;
}
