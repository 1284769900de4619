/*
 * Configures an IVR peripheral with tables taken from the call managers in its agent peripheral
 * list, and passes later changes of the routing client row on to linked IVRs. Entries of one kind
 * at a time go through a ConfigKindWriter to the message sink and are flushed once they have all
 * passed their check. The two paths meet in the IVR's RCService: a row change stores its
 * thresholds, limits and configuration string there, and the download handler builds its routing
 * client entry from those fields. InstallSimplifiedVRUDownload registers both paths.
 */
#include "routing/ivr_link/node/simplified_vru_download.h"

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_config_message.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/table_config/table_kind_writers.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "routing/peripheral_routing.h"
#include "routing/router_dispatch.h"
#include "routing/seams/simplified_vru_rc_seam.h"

namespace {

// Serves the failure trace alone. The media routing domain has no case of its own and gets its
// name from the default, so a newly sent kind needs a case here or it is traced under that name.
const char* FailedEntryName(int32_t kind) {
    switch (kind) {
        case qtf_config::kEntryExpandedCallVariable:
            return "ExpandedCallVariableConfigEntry";
        case qtf_config::kEntryTrunkGroup:
            return "TrunkGroupConfigEntry";
        case qtf_config::kEntryRoutingClient:
            return "RoutingClientConfig";
        case qtf_config::kEntryDialedNumber:
            return "DialedNumberConfigEntry";
        case qtf_config::kEntryPeripheralTarget:
            return "PeripheralTargetConfigEntry";
        case qtf_config::kEntryPeripheralMonitor:
            return "PeripheralMonitorConfigEntry";
        case qtf_config::kEntryServiceMember:
            return "ServiceMemberConfigEntry";
        case qtf_config::kEntryTrunk:
            return "TrunkConfigEntry";
        default:
            return "MediaRoutingDomainConfigEntry";
    }
}

// One kind to the IVR's QTF with the entries `write` appends; false (traced) when one failed its check.
template <class Write>
bool SendKind(Peripheral& ivr, QtfMessageSink& sink, int32_t kind, Write&& write) {
    ConfigKindWriter writer(ivr, sink, kind);
    // Either sign of failure returns before Flush, so the entries appended so far for this kind
    // are not flushed.
    if (!write(writer) || writer.Failed()) {
        QVOTraceMessage(FAIL_MESSAGE, "Peripheral::ConfigureSimplifiedVRU - %s VString encoding failed!",
                        FailedEntryName(kind));
        return false;
    }
    writer.Flush();
    return true;
}

// Without a source for the kind nothing is appended and the result is still true, so SendKind
// flushes a writer with no entries and the download goes on.
bool FromSource(const SimplifiedKindSource& sources, int32_t kind, Peripheral& of, ConfigKindWriter& writer) {
    ConfigKindSource source = sources ? sources(kind) : ConfigKindSource{};
    return source ? source(of, writer) : true;
}

}  // namespace

// Stops at the first kind that fails: kinds flushed before it stay sent, the later ones and the
// closing kEntryEnd do not go out. An IVR with no call managers gets its own two kinds and the
// end.
bool ConfigureSimplifiedVRU(Peripheral& ivr, QtfMessageSink& sink,
                            const RoutingClientConfig& ivrRoutingClient,
                            const SimplifiedKindSource& sources) {
    using namespace qtf_config;
    // These two kinds are read from the IVR itself and sent once; the kinds in the loop below are
    // read from each call manager in turn.
    for (int32_t kind : {kEntryExpandedCallVariable, kEntryMediaRoutingDomain}) {
        if (!SendKind(ivr, sink, kind,
                      [&](ConfigKindWriter& w) { return FromSource(sources, kind, ivr, w); })) {
            return false;
        }
    }
    // At most one routing client entry goes out per download, for the first call manager whose ID
    // is not 0xFFFF. With IDs 0xFFFF, 5001 and 5002, only 5001 is sent.
    bool routingClientSent = false;
    StdObjectArray& callManagers = ivr.GetAgentPeripherals();
    for (int32_t i = 0; i < callManagers.GetSize(); ++i) {
        auto* v = dynamic_cast<Peripheral*>(callManagers.GetAt(i));
        if (v == nullptr) continue;  // an empty slot
        const bool services = SendKind(ivr, sink, kEntryServiceMember, [&](ConfigKindWriter& w) {
            bool ok = true;
            PeripheralTables& tables = v->GetTables();
            tables.ForEachService([&](ServicePerform& service) {
                ServiceMemberEntry entry = ServiceEntryOf(tables, service);
                entry.m_Members.clear();  // the IVR serves the calls, not the skill groups
                ok = w.Append(entry);
                return ok;
            });
            return ok;
        });
        if (!services) return false;
        for (int32_t kind : {kEntryTrunkGroup, kEntryTrunk}) {
            if (!SendKind(ivr, sink, kind,
                          [&](ConfigKindWriter& w) { return FromSource(sources, kind, *v, w); })) {
                return false;
            }
        }
        if (!routingClientSent && v->GetRCServiceRoutingClientID() != 0xFFFF) {
            routingClientSent = true;
            // A copy, because the caller's entry is const: the IVR's thresholds and limits stay
            // and the routing client ID becomes the call manager's.
            RoutingClientConfig entry = ivrRoutingClient;
            entry.m_RCServiceRoutingClientID = v->GetRCServiceRoutingClientID();
            if (!SendKind(ivr, sink, kEntryRoutingClient,
                          [&](ConfigKindWriter& w) { return w.Append(entry); })) {
                return false;
            }
        }
        for (int32_t kind : {kEntryDialedNumber, kEntryPeripheralTarget, kEntryPeripheralMonitor}) {
            if (!SendKind(ivr, sink, kind,
                          [&](ConfigKindWriter& w) { return FromSource(sources, kind, *v, w); })) {
                return false;
            }
        }
        if (SimplifiedTraceOn())
            LNQTraceMessage("ConfigureSimplifiedVRU(IVRPID=%d): CONFIGURED WLK PID=%d", ivr.GetPeripheralID(),
                            v->GetPeripheralID());
    }
    // Reached only when every kind before it was accepted, so the end entry marks a complete
    // download.
    ConfigKindWriter end(ivr, sink, kEntryEnd);
    end.Flush();
    return true;
}

// Returns how many IVRs were sent the row. Client types 51 and 52 fan out to their IVR list by
// recursion, and any other type stores the row and sends it to itself. With three such IVRs, one
// whose service is active and one in state 0, the result is 1.
int32_t ConfigureSimplifiedVRURCService(Peripheral& peripheral, const RCTableRow& row,
                                        int32_t routingClientID) {
    const int32_t type = peripheral.GetClientType();
    if (type == 51 || type == 52) {
        int32_t sent = 0;
        StdObjectArray& ivrs = peripheral.GetIVRPeripherals();
        for (int32_t i = 0; i < ivrs.GetSize(); ++i) {
            auto* ivr = dynamic_cast<Peripheral*>(ivrs.GetAt(i));
            // The comparison with the peripheral itself keeps a list that contains its owner from
            // recursing without end. An IVR whose RC service is active is passed over and keeps
            // the values it has.
            if (ivr == nullptr || ivr == &peripheral || RoutingOf(*ivr).Service().IsRCServiceActive())
                continue;
            sent += ConfigureSimplifiedVRURCService(*ivr, row, peripheral.GetRCServiceRoutingClientID());
        }
        return sent;
    }
    RCService& service = RoutingOf(peripheral).Service();
    // Stored before the state check, since a peripheral in state 0 gets no message now and the
    // later download reads these fields.
    service.m_RCServiceTimeoutThreshold = row.timeoutThreshold;
    service.m_RCServiceLateThreshold = row.lateThreshold;
    service.m_RCServiceTimeoutLimits = row.timeoutLimit;
    service.m_RCDefaultMediaRoutingDomain = row.defaultMediaRoutingDomain;
    service.m_RCServiceName = row.name;
    service.m_RCServiceCFGString = row.configString;
    if (peripheral.GetState() == 0) return 0;  // QTF_NULL: the download will carry it
    RoutingClientConfig entry;
    entry.m_RCServiceRoutingClientID = routingClientID;
    entry.m_RCServiceTimeoutThreshold = row.timeoutThreshold;
    entry.m_RCServiceLateThreshold = row.lateThreshold;
    entry.m_RCServiceTimeoutLimits = row.timeoutLimit;
    entry.m_RCDefaultMediaRoutingDomain = row.defaultMediaRoutingDomain;
    entry.m_RCServiceCFGString = row.configString;
    ConfigKindWriter writer(peripheral, Peripheral::QtfSink(), qtf_config::kEntryRoutingClient);
    // On failure nothing is flushed and 0 is returned, but the values stored in the service above
    // remain for the next download.
    if (!writer.Append(entry)) {
        QVOTraceMessage(
            FAIL_MESSAGE,
            "Peripheral::ConfigureSimplifiedVRURCService - RoutingClientConfig VString encoding failed!");
        return 0;
    }
    writer.Flush();
    if (SimplifiedTraceOn())
        LNQTraceMessage("ConfigureSimplifiedVRURCService(IVRPID=%d): CONFIGURED WLK RC=%d",
                        peripheral.GetPeripheralID(), routingClientID);
    return 1;
}

namespace {

class LinkedIVRsRCConfiguration : public SimplifiedVRURCConfiguration {
  public:
    // The leading :: selects the free function; without it the name would resolve to this method,
    // which would call itself. The count of IVRs reached is dropped here.
    void ConfigureSimplifiedVRURCService(Peripheral& callManager, const RCTableRow& row,
                                         int32_t routingClientID) override {
        ::ConfigureSimplifiedVRURCService(callManager, row, routingClientID);
    }
};

}  // namespace

void InstallSimplifiedVRUDownload() {
    // Static because its address is handed over for use after this function has returned.
    static LinkedIVRsRCConfiguration rcConfiguration;
    SetSimplifiedVRURCConfiguration(&rcConfiguration);
    SetSimplifiedVRUDownload([](Peripheral& ivr, QtfMessageSink& sink) {
        const RCService& service = RoutingOf(ivr).Service();
        // The routing client ID is not filled in here: ConfigureSimplifiedVRU sets it from a call
        // manager, and sends no routing client entry when none has a usable ID.
        RoutingClientConfig own;
        own.m_RCServiceTimeoutThreshold = service.m_RCServiceTimeoutThreshold;
        own.m_RCServiceLateThreshold = service.m_RCServiceLateThreshold;
        own.m_RCServiceTimeoutLimits = service.m_RCServiceTimeoutLimits;
        own.m_RCDefaultMediaRoutingDomain = service.m_RCDefaultMediaRoutingDomain;
        own.m_RCServiceCFGString = service.m_RCServiceCFGString;
        return ConfigureSimplifiedVRU(ivr, sink, own);
    });
}
