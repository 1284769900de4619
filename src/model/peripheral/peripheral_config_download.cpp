/*
 * Sends a peripheral's configuration as an ordered series of messages, one kind of entry at a
 * time. Other code registers a function per kind in a process-wide map; a run looks each kind up
 * there, lets the function append entries through a writer, and then flushes the last message.
 * Registrations therefore have to be in place before the run reaches their kind. The first kind
 * that fails stops the series, so the receiver gets no end message.
 */
#include "model/peripheral/peripheral_config_download.h"

#include <map>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/qtf_link/qtf_requests.h"

namespace {

// The map is built on first use, so a registration made from another file's static initialiser
// still finds it constructed.
std::map<int32_t, ConfigKindSource>& Sources() {
    static std::map<int32_t, ConfigKindSource> sources;
    return sources;
}

// The text of a kind whose entry failed its check.
const char* EntryName(int32_t kind) {
    switch (kind) {
        case qtf_config::kEntryAgentDeskSettings:
            return "AgentDeskSettingsConfigEntry";
        case qtf_config::kEntryDeviceTarget:
            return "DeviceTargetConfigEntry";
        case qtf_config::kEntryExpandedCallVariable:
            return "ExpandedCallVariableConfigEntry";
        case qtf_config::kEntrySkillGroup:
            return "SkillGroupConfigEntry";
        case qtf_config::kEntryAgentSkillGroupMember:
            return "AgentSkillGroupMemberEntry";
        case qtf_config::kEntryServiceMember:
            return "ServiceMemberEntry";
        case qtf_config::kEntryTrunkGroup:
            return "TrunkGroupConfigEntry";
        case qtf_config::kEntryRoutingClient:
            return "RoutingClientConfig";
        case qtf_config::kEntryDialedNumber:
            return "DialedNumberConfigEntry";
        case qtf_config::kEntryDialedNumberPlan:
            return "DialedNumberPlanConfigEntry";
        case qtf_config::kEntryPeripheralTarget:
            return "PeripheralTargetConfigEntry";
        case qtf_config::kEntryPeripheralMonitor:
            return "PeripheralMonitorConfigEntry";
        case qtf_config::kEntryAgentTargetRuleRange:
            return "AgentTargetRuleRange";
        // Kinds without a case, such as kEntryTrunk or kEntryAgentTeam, are logged under this
        // general text.
        default:
            return "ConfigEntry";
    }
}

SimplifiedVRUDownload& SimplifiedVRUDownloadSlot() {
    static SimplifiedVRUDownload download;
    return download;
}

}  // namespace

void SetSimplifiedVRUDownload(SimplifiedVRUDownload download) {
    SimplifiedVRUDownloadSlot() = std::move(download);
}

void RegisterConfigKindSource(int32_t kind, ConfigKindSource source) {
    // An empty function is erased rather than stored, which lets SendKind call whatever it finds
    // without testing it first.
    if (source) {
        Sources()[kind] = std::move(source);
    } else {
        Sources().erase(kind);
    }
}

ConfigKindSource FindConfigKindSource(int32_t kind) {
    auto found = Sources().find(kind);
    // The caller gets a copy, so registering or removing the kind later does not change it.
    return found != Sources().end() ? found->second : ConfigKindSource{};
}

ConfigKindWriter::ConfigKindWriter(Peripheral& peripheral, QtfMessageSink& sink, int32_t kind)
    : m_Peripheral(peripheral),
      m_Sink(sink),
      m_PeripheralID(peripheral.GetPeripheralID()),
      m_Kind(kind),
      m_Message(std::make_unique<qtf_config::ConfigMessage>(m_PeripheralID, 1, kind)) {}

// Sends the current message but does not start a new one; Append does that itself when an entry
// would overflow the body. SendKind flushes after the source returns, so a source that also
// flushed at its end would send the same entries twice.
void ConfigKindWriter::Flush() {
    m_Sink.SendToQTF(m_Peripheral, qtf_config::QTF_CONFIGURE_REQ, m_Message->Data(), m_Message->Size());
}

// Five 4-byte fields at offsets 0 to 16 fill the 20 bytes of kFixedSize, and the string follows. A
// new fixed field must raise kFixedSize too, because Append relies on Size() to decide whether the
// entry still fits.
void RoutingClientConfig::Write(qtf_config::EntryWriter& writer) const {
    writer.PutI32(0, m_RCServiceRoutingClientID);
    writer.PutI32(4, m_RCServiceTimeoutThreshold);
    writer.PutI32(8, m_RCServiceLateThreshold);
    writer.PutI32(12, m_RCServiceTimeoutLimits);
    writer.PutI32(16, m_RCDefaultMediaRoutingDomain);
    writer.PutVString(m_RCServiceCFGString);
}

bool ConfigDownload::SendKind(int32_t kind) {
    ConfigKindWriter writer(m_Peripheral, m_Sink, kind);
    bool ok = true;
    auto found = Sources().find(kind);
    if (found != Sources().end()) {
        // The writer's own flag is checked as well, so a source that ignores a failed Append and
        // returns true still fails the kind.
        ok = found->second(m_Peripheral, writer) && !writer.Failed();
    } else if (kind == qtf_config::kEntryRoutingClient) {
        // Only the ID is filled in here; the thresholds, limits and domain go out as 0 and the
        // string empty.
        RoutingClientConfig entry;
        entry.m_RCServiceRoutingClientID = m_Peripheral.GetRCServiceRoutingClientID();
        ok = writer.Append(entry);
    }
    // Only the message in progress is dropped; fuller ones that Append already flushed for this
    // kind have been sent.
    if (!ok) {
        QVOTraceMessage(FAIL_MESSAGE, "Peripheral::ConfigureQTF - %s VString encoding failed!",
                        EntryName(kind));
        return false;
    }
    // Reached with no entries too, when a kind has no source or its source appended nothing.
    writer.Flush();
    return true;
}

bool ConfigDownload::Run() {
    {
        ConfigKindWriter begin(m_Peripheral, m_Sink, qtf_config::kEntryBegin);
        begin.Append(qtf_requests::BeginEntry{});
        begin.Flush();
    }
    m_Peripheral.SendDeviceConfiguration();
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    if ((settings.KQClientType == 51 || settings.KQClientType == 54) && m_Peripheral.GetClientType() == 13) {
        // An IVR peripheral served through a call-manager peripheral: the rest is the simplified download.
        SimplifiedVRUDownload& simplified = SimplifiedVRUDownloadSlot();
        // This path returns before the end message below, so whatever must follow the device
        // configuration is up to the registered function.
        return simplified ? simplified(m_Peripheral, m_Sink) : true;
    }
    using namespace qtf_config;
    // List order is sending order. The conditional groups are added in between, giving 14 kinds at
    // least and 20 with both.
    std::vector<int32_t> kinds = {kEntryAgentDeskSettings,
                                  kEntryDeviceTarget,
                                  kEntryExpandedCallVariable,
                                  kEntrySkillGroup,
                                  kEntryAgentSkillGroupMember,
                                  kEntryAgentTeam,
                                  kEntryAgentTeamMember,
                                  kEntryAgentTeamSupervisor,
                                  kEntryServiceMember,
                                  kEntryTrunkGroup,
                                  kEntryTrunk};
    // 0xFFFF stands for no routing client; its three kinds are then left out entirely instead of
    // being sent with a count of 0.
    if (m_Peripheral.GetRCServiceRoutingClientID() != 0xFFFF) {
        kinds.insert(kinds.end(), {kEntryRoutingClient, kEntryDialedNumber, kEntryDialedNumberPlan});
    }
    kinds.insert(kinds.end(), {kEntryPeripheralTarget, kEntryPeripheralMonitor, kEntryMediaRoutingDomain});
    if (settings.TVLFlavour) {
        kinds.insert(kinds.end(),
                     {kEntryAgentAttributeFlag, kEntryAgentTargetRule, kEntryAgentTargetRuleRange});
    }
    for (int32_t kind : kinds) {
        if (!SendKind(kind)) return false;
    }
    ConfigKindWriter end(m_Peripheral, m_Sink, kEntryEnd);
    end.Flush();
    return true;
}
