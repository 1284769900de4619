// The configuration download of a peripheral to its QTF: one series of configuration messages (QTF message
// type 8), one message or run of continued messages per entry kind in a fixed order, opened by the begin
// entry and the peripheral's DeviceConfigData and closed by the end message (kind 0, no entries). A kind
// without entries is still sent (its header with count 0). The subsystems that hold the entries of a kind
// (agent desk settings, skill groups, agents, teams, services, trunks, dialed numbers, targets ...)
// register a writer for that kind; the routing client entry (kind 7) is written from the peripheral's own
// routing-client ID until the routing client registers its own. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/peripheral/qtf_link/qtf_config_message.h"

class Peripheral;
class QtfMessageSink;

// The messages of one kind: entries are appended; an entry that does not fit in the rest of the body sends
// the message and continues in a new one with the same header and its own count.
class ConfigKindWriter {
  public:
    ConfigKindWriter(Peripheral& peripheral, QtfMessageSink& sink, int32_t kind);
    // False when the entry failed its check: the message in progress is dropped and the download ends.
    template <typename Entry>
    bool Append(const Entry& entry) {
        if (m_Message->EntryCount() > 0 && m_Message->Size() + entry.Size() > qtf_config::kBodyCapacity) {
            Flush();
            m_Message = std::make_unique<qtf_config::ConfigMessage>(m_PeripheralID, 1, m_Kind);
        }
        if (qtf_config::AppendEntry(*m_Message, entry)) return true;
        m_Failed = true;
        return false;
    }
    void Flush();
    bool Failed() const { return m_Failed; }
    int32_t Kind() const { return m_Kind; }

  private:
    Peripheral& m_Peripheral;
    QtfMessageSink& m_Sink;
    int32_t m_PeripheralID;
    int32_t m_Kind;
    std::unique_ptr<qtf_config::ConfigMessage> m_Message;
    bool m_Failed = false;
};

// Writes every entry of one kind for a peripheral; false ends the download (an entry failed its check).
using ConfigKindSource = std::function<bool(Peripheral& peripheral, ConfigKindWriter& writer)>;
// Registers the writer of a kind (replaces an earlier one; an empty function removes it).
void RegisterConfigKindSource(int32_t kind, ConfigKindSource source);
// The registered writer of a kind (empty: none).
ConfigKindSource FindConfigKindSource(int32_t kind);

// The rest of the download of an IVR peripheral served through a call-manager peripheral (after the begin
// and DeviceConfigData messages); without one nothing further is sent.
using SimplifiedVRUDownload = std::function<bool(Peripheral& peripheral, QtfMessageSink& sink)>;
void SetSimplifiedVRUDownload(SimplifiedVRUDownload download);

// Kind 7, RoutingClientConfig: 20 bytes, one VString.
struct RoutingClientConfig {
    static constexpr int32_t kKind = qtf_config::kEntryRoutingClient;
    static constexpr size_t kFixedSize = 20;
    size_t Size() const { return kFixedSize + qtf_config::VStringSize(m_RCServiceCFGString); }
    void Write(qtf_config::EntryWriter& writer) const;

    int32_t m_RCServiceRoutingClientID = 0xFFFF;
    int32_t m_RCServiceTimeoutThreshold = 0;
    int32_t m_RCServiceLateThreshold = 0;
    int32_t m_RCServiceTimeoutLimits = 0;
    int32_t m_RCDefaultMediaRoutingDomain = 0;
    std::string m_RCServiceCFGString;
};

class ConfigDownload {
  public:
    ConfigDownload(Peripheral& peripheral, QtfMessageSink* sink) : m_Peripheral(peripheral), m_Sink(*sink) {}
    // The whole series; false when an entry failed its check (no later kind and no end message sent).
    bool Run();

  private:
    bool SendKind(int32_t kind);
    Peripheral& m_Peripheral;
    QtfMessageSink& m_Sink;
};
