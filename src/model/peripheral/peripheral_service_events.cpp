// The QTF's service events of a peripheral: devices and the peripheral link going out of and back into
// service (CSTA_OUT_OF_SERVICE, CSTA_BACK_IN_SERVICE), the peripheral status of the QTF's peripheral table
// with the simplified IVR in- and out-of-service operations, and the QTF's reporting configuration.
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/qtf_config/qtf_config_message.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/peripheral_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "platform/byte_order.h"

namespace {

// Fields of a CSTA_BACK_IN_SERVICE / CSTA_OUT_OF_SERVICE image: the device text (64 bytes) at image
// offset 12, the 32-bit event cause at image offset 76.
constexpr size_t kServiceEventDevice = 12;
// The device text ends where the cause begins: 12 + 64 = 76.
constexpr size_t kServiceEventDeviceSize = 64;
constexpr size_t kServiceEventCause = 76;

// A text that fills all 64 bytes has no terminator, so the length is bounded by the field; reading
// it as a plain C string would run on into the cause.
std::string ServiceEventDevice(const CSTAImage& image) {
    const char* text = reinterpret_cast<const char*>(image.bytes + kServiceEventDevice);
    return std::string(text, strnlen(text, kServiceEventDeviceSize));
}

int32_t ServiceEventCause(const CSTAImage& image) {
    return static_cast<int32_t>(platform::LoadU32(image.bytes + kServiceEventCause));
}

// The peripheral status of the QTF's peripheral record (the body after the peripheral ID): the 32-bit
// status at byte 176 and the value at byte 36 handed to the statistics with it.
constexpr size_t kPeripheralRecordValue = 36;
// The status is the last field read here, so UpdatePeripheralPerform needs a record of at least
// 176 + 4 = 180 bytes.
constexpr size_t kPeripheralRecordStatus = 176;
// Threshold, not a single code: a status of 64 or more counts as down, a lower one as up.
constexpr int32_t kStatusDown = 64;

// The simplified-deployment traces are written only on a KQ of client type 51 or 52 with the flag on.
bool SimplifiedTraceOn(const QtfLinkSettings& settings) {
    return (settings.KQClientType == 51 || settings.KQClientType == 52) && settings.TraceSimplified;
}

// Shared by all peripherals of the process: after one of them has traced a dropped update, none
// traces it again until the flag is reset.
bool g_DroppingTraced = false;

}  // namespace

// ---- devices and the peripheral link going in and out of service ----

bool Peripheral::SendDeviceTargetOTSInd(const char* operation, int32_t agentSkillTargetID,
                                        const std::string& device, bool inService) {
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    // Having no CTI server counts as success, because the callers raise their device event only
    // after a true result.
    if (settings.NumCTIServers < 1) return true;
    std::string peripheralNumber;
    std::string instrument;
    bool hasInstrument = false;
    if (GetPeripheralAgentServices().FindAgentInstrument(agentSkillTargetID, &peripheralNumber,
                                                         &hasInstrument, &instrument)) {
        // An agent without an instrument is traced but still reported, with an empty instrument
        // string. Both format texts have to take the same four arguments, since they share one
        // argument list.
        if (!hasInstrument) {
            instrument.clear();
            QtfTrace(0,
                     inService ? "Peripheral::%s - No instrument for AgentID %s at AgentSkillTargetID %d (%s)"
                               : "Peripheral::%s - No instrument for AgentID %s at AgentSkillTarget %d (%s)",
                     operation, peripheralNumber.c_str(), agentSkillTargetID, device.c_str());
        }
    } else {
        // An unknown agent does not stop the indication either; the servers get it with an empty
        // instrument.
        instrument.clear();
        QtfTrace(0, "Peripheral::%s - No agent for AgentSkillTargetID %d (%s)", operation, agentSkillTargetID,
                 device.c_str());
    }
    for (const PresentCTIServer& server : GetPeripheralCtiServices().PresentCTIServers()) {
        // Body: CTI server number, peripheral ID, -1, in service, then the instrument as a VString.
        std::vector<uint8_t> body(kDeviceTargetOTSFixedSize + qtf_config::VStringSize(instrument), 0);
        // The writer covers a body sized as the fixed part plus the encoded string, so the check
        // after writing can tell whether the string filled exactly the room reserved for it.
        qtf_config::EntryWriter writer(body.data(), body.size(), kDeviceTargetOTSFixedSize);
        writer.PutI32(0, server.number);
        writer.PutI32(4, m_PeripheralID);
        writer.PutI32(8, -1);
        writer.PutI32(12, inService ? 1 : 0);
        writer.PutVString(instrument);
        // The instrument is the same for each server, so one that is too long fails at the first
        // server, before anything is sent. False makes the callers leave out their event.
        if (instrument.size() > qtf_config::kMaxVStringLength || !writer.EndsAtReservedSize()) {
            QtfTrace(4, "Peripheral::%s - DeviceTargetOTSInd VString encoding failed!", operation);
            return false;
        }
        GetPeripheralOutput().SendToCTIServer(server.xrbHandle, kCTIDeviceTargetOTSInd, 1, body);
    }
    if (settings.TraceCTIMsg) {
        QtfTrace(0, "CTI_DEVICE_TARGET_OTS_IND\tAgentSkillTargetID=%d InService=%s Instrument=%s",
                 agentSkillTargetID, inService ? "TRUE" : "FALSE", instrument.c_str());
    }
    return true;
}

// Handles two cases: a named device with cause 30 is reported to the CTI servers and raises an
// event, while anything else only renews the call service start time. The link state is not
// touched.
void Peripheral::SetDeviceBackInService(const CSTAImage& image) {
    if (!CheckCSTAEventType(image, kCSTAClassUnsolicitedEvent, kCSTABackInService)) {
        QtfTrace(0, "Peripheral::SetDeviceBackInService - Invalid ACSHeader received.");
        return;
    }
    const std::string device = ServiceEventDevice(image);
    if (!device.empty() && ServiceEventCause(image) == 30) {
        // The device text is read as a decimal agent skill target ID. Reading stops at the first
        // character that is not a digit, so "5001" gives 5001 and a text that does not begin with
        // a number gives 0, for which the agent lookup is then made.
        const int32_t agent = static_cast<int32_t>(std::strtol(device.c_str(), nullptr, 10));
        if (!SendDeviceTargetOTSInd("SetDeviceBackInService", agent, device, true)) return;
        LNQEventDataI1S1(kEventDeviceTargetInService, 0, 0, 0, nullptr, m_PeripheralID, device.c_str());
        Event(kEventDeviceTargetInService);
        return;
    }
    // Reached when the device text is empty or the cause is not 30, so a cause 30 without a device
    // also ends here.
    m_CallServiceInitTime = Now();
}

// The cause selects one of three reactions. Causes 38 and 40 reset the data with the link left up,
// cause 30 with a device concerns that device alone, and all others take the link to QTF_NULL.
void Peripheral::SetDeviceOutOfService(const CSTAImage& image) {
    if (!CheckCSTAEventType(image, kCSTAClassUnsolicitedEvent, kCSTAOutOfService)) {
        QtfTrace(0, "Peripheral::SetDeviceOutOfService - Invalid ACSHeader received.");
        return;
    }
    const std::string device = ServiceEventDevice(image);
    const int32_t cause = ServiceEventCause(image);
    if (cause == 38 || cause == 40) {
        // The peripheral's data is reset; the link stays up.
        if (cause == 38) {
            // Only cause 38 raises the out-of-service event; cause 40 does the same reset without
            // it.
            LNQEventDataI2(kEventPeripheralOutOfService, 0, 0, 0, nullptr, m_PeripheralID, cause);
            Event(kEventPeripheralOutOfService);
        }
        ResetPeripheralDataObjects(1);
        PeripheralPerformServices& perform = GetPeripheralPerformServices();
        if (perform.HasGlobalPerform(*this)) {
            // The mode is read before the global performance data is reinitialised and written
            // back afterwards, so the peripheral keeps its mode across the reset. Swapping these
            // steps would save the mode too late.
            const int32_t mode = perform.GetGlobalPeripheralMode(*this);
            perform.ReinitializeGlobal(*this, 1);
            perform.SetGlobalPeripheralMode(*this, mode);
        }
        // Asks for a fresh copy of each table after the reset. Type 1 synchronises the agent
        // states at once; the other six are only marked and wait for TakeTableSync.
        for (int32_t table : {1, 2, 4, 6, 8, 13, 10}) SyncTable(table, 1);
        perform.AdvanceInterval(*this);
        return;
    }
    // Both conditions are needed: cause 30 with an empty device text falls through and is treated
    // as a loss of the whole peripheral.
    if (!device.empty() && cause == 30) {
        const int32_t agent = static_cast<int32_t>(std::strtol(device.c_str(), nullptr, 10));
        if (!SendDeviceTargetOTSInd("SetDeviceOutOfService", agent, device, false)) return;
        LNQEventDataI2S1(kEventDeviceTargetOutOfService, 0, 0, 0, nullptr, m_PeripheralID, cause,
                         device.c_str());
        Event(kEventDeviceTargetOutOfService);
        return;
    }
    LNQEventDataI2(kEventPeripheralOutOfService, 0, 0, 0, nullptr, m_PeripheralID, cause);
    Event(kEventPeripheralOutOfService);
    SetState(QTF_NULL);
    // Cause 37 goes further than the other link losses: the data is reset and the inactive
    // time-out work runs immediately instead of waiting for the inactive timer to expire.
    if (cause == 37) {
        ResetPeripheralDataObjects(1);
        InactiveTimeout();
    }
}

// ---- the peripheral status of the QTF ----

void Peripheral::UpdatePeripheralPerform(const uint8_t* record, size_t length) {
    // The length check covers both fields read later, as the value at byte 36 lies well before the
    // status. The form and the statistics below therefore get a record of at least 180 bytes.
    if (record == nullptr || length < kPeripheralRecordStatus + 4) {
        QtfTrace(0, "Peripheral::UpdatePeripheralPerform - PID:%d record of %u bytes is too short: dropped",
                 m_PeripheralID, static_cast<unsigned>(length));
        return;
    }
    // The form sees the record first; when it returns true it has dealt with the update and
    // nothing below runs.
    if (GetPeripheralQtfForm().UpdatePeripheralPerform(*this, record, length)) return;
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    PeripheralPerformServices& perform = GetPeripheralPerformServices();
    const int32_t status = static_cast<int32_t>(platform::LoadU32(record + kPeripheralRecordStatus));
    // For client type 13 under a KQ of type 51 or 54 only the change between up and down matters.
    // This branch always returns, so such a record never reaches ApplyPeripheralRecord.
    if ((settings.KQClientType == 51 || settings.KQClientType == 54) && m_ClientType == 13) {
        const bool trace = SimplifiedTraceOn(settings);
        const int32_t stored = perform.GetGlobalPeripheralStatus(*this);
        // A repeated down status is ignored, but a different one runs the operation again: with 0
        // stored, 64 triggers it, a second 64 does not, and 65 does.
        if (status >= kStatusDown && status != stored) {
            if (trace) {
                QtfTrace(
                    0, "Peripheral::UpdatePeripheralPerform - !WARNING! - PID:%d status (%d) indicates DOWN.",
                    m_PeripheralID, status);
            }
            SimplifiedPeripheralOutOfService();
            perform.SetGlobalPeripheralStatus(*this, status);
        } else if (static_cast<uint32_t>(stored) >= static_cast<uint32_t>(kStatusDown) &&
                   status < kStatusDown) {
            // This is the way back up: the stored status was down and the new one is below 64. The
            // stored value is compared as unsigned, so a negative one counts as down too; -1
            // becomes 4294967295, and a first status of 0 then brings the trunks back.
            if (trace) {
                QtfTrace(0,
                         "Peripheral::UpdatePeripheralPerform - !INFORM! - PID:%d status (%d) indicates UP.",
                         m_PeripheralID, status);
            }
            SimplifiedPeripheralInService();
            perform.SetGlobalPeripheralStatus(*this, status);
        } else if (trace && !g_DroppingTraced) {
            // Neither up nor down has changed, for example 0 stored and 3 received. The new value
            // is not stored, and the drop is traced just once.
            QtfTrace(
                0,
                "Peripheral::UpdatePeripheralPerform - !INFORM! - Dropping Peripheral update from IVR PID:%d",
                m_PeripheralID);
            g_DroppingTraced = true;
        }
        return;
    }
    const int32_t value = static_cast<int32_t>(platform::LoadU32(record + kPeripheralRecordValue));
    // The callbacks are activated only when the statistics report true for the record and the PD
    // service is active.
    if (perform.ApplyPeripheralRecord(*this, record, length, value)) ActivateRTCallbacksIfPDActive();
}

void Peripheral::ResetDroppingTraceForTest() {
    g_DroppingTraced = false;
}

void Peripheral::SetGlobalPeripheralMode(int32_t mode) {
    PeripheralPerformServices& perform = GetPeripheralPerformServices();
    // Without a global performance object the mode is traced as failed and dropped; it is not kept
    // for later.
    if (!perform.HasGlobalPerform(*this)) {
        QtfTrace(0, "Failed to retrieve the Global performance object for Peripheral PID=%d", m_PeripheralID);
        return;
    }
    perform.SetGlobalPeripheralMode(*this, mode);
}

void Peripheral::ActivateRTCallbacksIfPDActive() {
    if (GetPeripheralDataService().IsPDServiceActive(*this))
        GetPeripheralPerformServices().ActivateRTCallbacks(*this);
}

// Run on the IVR peripheral, but the work happens on its linked peripherals: each one reinstates
// the trunks that belong to this IVR's ID. Other client types are turned away.
void Peripheral::SimplifiedPeripheralInService() {
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    const bool trace = SimplifiedTraceOn(settings);
    if (m_ClientType != 13) {
        if (trace) {
            QtfTrace(
                0,
                "SimplifiedPeripheralInService(IVRPID=%d): CM peripheral. This interface is reserved for "
                "SWBXR IVR peripherals",
                m_PeripheralID);
        }
        return;
    }
    StdObjectArray& linked = GetAgentPeripherals();
    if (linked.GetSize() == 0) {
        if (trace) QtfTrace(0, "SimplifiedPeripheralInService(IVRPID=%d): NO WLK Peripheral", m_PeripheralID);
        return;
    }
    for (int32_t i = 0; i < linked.GetSize(); ++i) {
        // An entry that is not a Peripheral gives null from the cast and is skipped, so the
        // remaining links are still handled.
        auto* callManager = dynamic_cast<Peripheral*>(linked.GetAt(i));
        if (callManager != nullptr)
            GetPeripheralTrunkServices().ReinstateIVRTrunks(*callManager, m_PeripheralID);
    }
}

// Has two separate meanings by client type. An IVR (13) has its trunks reset on each linked
// peripheral, the reverse of SimplifiedPeripheralInService; any other type may reset its own call
// matrices, depending on its QTF block and the settings.
void Peripheral::SimplifiedPeripheralOutOfService() {
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    if (m_ClientType == 13) {
        StdObjectArray& linked = GetAgentPeripherals();
        // With no linked peripherals the loop does nothing and, unlike the in-service operation,
        // leaves no trace.
        for (int32_t i = 0; i < linked.GetSize(); ++i) {
            auto* callManager = dynamic_cast<Peripheral*>(linked.GetAt(i));
            if (callManager != nullptr)
                GetPeripheralTrunkServices().ResetIVRTrunks(*callManager, m_PeripheralID);
        }
        return;
    }
    const QTFCtrlBlock* block = m_Calls.FindQTFBlock();
    // The block holds the setting that decides about the call matrices, so without one there is
    // nothing to decide.
    if (block == nullptr) {
        if (SimplifiedTraceOn(settings)) {
            QtfTrace(0, "SimplifiedPeripheralOutOfService(PID=%d): NO QTF Controller Block assigned.",
                     m_PeripheralID);
        }
        return;
    }
    // Both the matching setting and the block's terminate flag must be on; otherwise the call
    // matrices stay as they are.
    if (settings.MatchCallsByMethod2222 && block->GetTerminateCallsOnQTFRestarts() != 0) {
        GetPeripheralTrunkServices().ResetCallMatrices(*this);
        if (SimplifiedTraceOn(settings)) {
            QtfTrace(0, "SimplifiedPeripheralOutOfService(PID=%d) RESETTING CallMatrix table",
                     m_PeripheralID);
        }
    }
}

// ---- the QTF's reporting configuration ----

void Peripheral::ProcessQTFReportingConfigInd(const uint8_t* body, size_t length, bool sideA) {
    // The helper reads the body only when it is called, which is why it can be defined ahead of
    // the null and length check. Index 0 is bytes 0 to 3, index 1 is bytes 4 to 7.
    auto word = [body](size_t index) { return static_cast<int32_t>(platform::LoadU32(body + 4 * index)); };
    // Eight bytes hold the configuration type and one value, which is all that types 1 and 4 read.
    if (body == nullptr || length < 8) {
        QtfTrace(
            0,
            "ProcessQTFReportingConfigInd: message of %u bytes from Peripheral %d on Side %s is too short: "
            "dropped",
            static_cast<unsigned>(length), m_PeripheralID, sideA ? "SideA" : "SideB");
        return;
    }
    switch (word(0)) {
        case 1:
            SetCSTAEventConfig(word(1));
            return;
        case 2:
            // The list is passed on from its count word, without the type. The check above leaves
            // at least 4 bytes, so the count can be read.
            SetCSTAThirdPartyServicesSupported(body + 4, length - 4);
            return;
        case 3:
            // Type 3 is a known type without effect here; it has its own case so that it is not
            // traced as unknown.
            return;
        case 4:
            SetZeroTrunksOnOutOfService(word(1));
            return;
        default:
            QtfTrace(0,
                     "ProcessQTFReportingConfigInd: Unknown ConfigType %d specified from Peripheral %d on "
                     "Side %s.",
                     word(0), m_PeripheralID, sideA ? "SideA" : "SideB");
            return;
    }
}

void Peripheral::SetCSTAEventConfig(int32_t rule) {
    QtfTrace(0, "Peripheral::SetCSTAEventConfig - Peripheral %d request RulesForConferencedCallIDs=%d",
             m_PeripheralID, rule);
    // Only rules 1 and 2 are accepted. Any other value, such as 0 or 3, is traced and replaced by
    // rule 1, so the previous rule is not kept.
    if (rule == 1 || rule == 2) {
        m_RulesForConferencedCallIDs = rule;
        return;
    }
    QtfTrace(
        0, "Peripheral::SetCSTAEventConfig - Unknown Conference CallID Rule %d specified from Peripheral %d",
        rule, m_PeripheralID);
    m_RulesForConferencedCallIDs = 1;
}

void Peripheral::SetCSTAThirdPartyServicesSupported(const uint8_t* words, size_t length) {
    // The old list is cleared before the new one is checked, so a rejected message leaves the
    // peripheral with no supported services, not with its earlier ones.
    m_ThirdPartyServicesSupported.fill(0);
    const int32_t count = static_cast<int32_t>(platform::LoadU32(words));
    // A count over 256 also takes the link to QTF_NULL, whereas a count that merely does not fit
    // the body drops the message and keeps the link.
    if (count > 256) {
        QtfTrace(0,
                 "Peripheral::SetCSTAThirdPartyServicesSupported - BAD message from peripheral %d: INVALID "
                 "NUMBER OF SERVICES ",
                 m_PeripheralID);
        QtfTrace(0, "Peripheral::SetCSTAThirdPartyServicesSupported - Number of services provided %d", count);
        SetState(QTF_NULL);
        return;
    }
    // The count is checked against the body before any service number is read.
    if (count < 0 || static_cast<size_t>(count) * 4 > length - 4) {
        // The length includes the count word, so 12 bytes have room for (12 - 4) / 4 = 2 services,
        // and a count of 3 needs 12 bytes where 8 are left. The negative test stands first because
        // a negative count converted to size_t would become a huge number. A count of 0 passes and
        // leaves the list empty.
        QtfTrace(
            0,
            "Peripheral::SetCSTAThirdPartyServicesSupported - BAD message from peripheral %d: %d services "
            "in %u bytes",
            m_PeripheralID, count, static_cast<unsigned>(length - 4));
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t service =
            static_cast<int32_t>(platform::LoadU32(words + 4 + 4 * static_cast<size_t>(i)));
        QtfTrace(0, "Peripheral::SetCSTAThirdPartyServicesSupported - Peripheral %d supports %s TPService",
                 m_PeripheralID, CSTAMsgTypeName(service));
        // The service number is itself the index, so 0 and numbers above 255 are traced but not
        // recorded. A number listed twice just sets its entry to 1 again.
        if (service >= 1 && service <= 255) m_ThirdPartyServicesSupported[static_cast<size_t>(service)] = 1;
    }
}

void Peripheral::SetZeroTrunksOnOutOfService(int32_t flag) {
    QtfTrace(0, "Peripheral::SetZeroTrunksOnOutOfService - Peripheral %d request ZeroTrunksOnOutOfService=%d",
             m_PeripheralID, flag);
    // The value is kept as it was received, not reduced to 0 or 1.
    m_ZeroTrunksOnOutOfService = flag;
}
