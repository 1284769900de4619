/*
 * Turns decoded media class and MRD rows into changes of the control block's tables. A registered
 * table handler decodes a section and hands its rows to a Process function, which finds the object
 * by id, adds, removes or reconfigures it, and reports an event when table and operation disagree.
 * An MRD row then goes on to the peripherals and CTI servers. The providers and the download
 * writer read the same tables at the moment of the call. InstallMediaConfiguration connects all
 * this and sets the form.
 */
#include "model/multichannel/media_configuration.h"

#include "config/decoders/config_events.h"
#include "config/decoders/config_rows.h"
#include "config/model_objects/cti_config_update.h"
#include "config/qtf_config/qtf_config_entries.h"
#include "config/table_catalogue.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "model/multichannel/media_domains.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/table_config/domain_service_levels.h"
#include "platform/byte_order.h"

namespace media_configuration {

namespace {

// Read at the end of ProcessMediaRoutingDomain. InstallMediaConfiguration and SetTellsCTIServers
// both write it, and the later call wins.
bool g_TellsCTIServers = true;
// The traces of an added and an updated MRD: the other build names the MRD as a media class there.
const char* g_DomainAddedTrace = "MediaRoutingDomainID %d ADDED to KQ configuration.";
// Both texts serve as the format of a trace whose one argument is the MRD id, so a replacement
// needs exactly one %d.
const char* g_DomainUpdatedTrace = "MediaRoutingDomainID %d Updated in KQ configuration.";

// Gates the traces of applied rows; the events for duplicate, missing or unknown operations are
// reported without asking it.
bool TraceConfig() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

// The settings the agent model reads, from the control block's MRD table.
class ConfiguredMediaRoutingDomains : public MediaRoutingDomains {
  public:
    // A null settings pointer turns the call into a plain existence check. When the MRD is
    // unknown, or there is no control block, the result is false and the settings stay as they
    // were.
    bool FindMediaRoutingDomain(int32_t mrdID, MediaRoutingDomainSettings* settings) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        const MediaRoutingDomain* domain =
            block != nullptr ? media_domains::FindMediaRoutingDomain(*block, mrdID) : nullptr;
        if (domain == nullptr) return false;
        if (settings != nullptr) {
            settings->mrdID = mrdID;
            settings->interruptible = domain->GetInterruptible();
            settings->taskLife = domain->GetTaskLife();
            settings->taskStartTimeout = domain->GetTaskStartTimeout();
            settings->serviceLevelThreshold = domain->GetServiceLevelThreshold();
            settings->serviceLevelType = domain->GetServiceLevelType();
        }
        return true;
    }
};

// The service level defaults the QTF's service entries read, from the control block's MRD table.
class ControlBlockDomainServiceLevels : public DomainServiceLevels {
  public:
    // Goes through ControlBlockDomains, so both providers give the same values for an MRD. On
    // false the outputs are left untouched; on true both are written directly, so neither pointer
    // may be null.
    bool FindDomainServiceLevel(int32_t mrdID, int32_t* threshold, int32_t* type) override {
        MediaRoutingDomainSettings settings;
        if (!ControlBlockDomains().FindMediaRoutingDomain(mrdID, &settings)) return false;
        *threshold = settings.serviceLevelThreshold;
        *type = settings.serviceLevelType;
        return true;
    }
};

// The QTF's configuration download, kind 22: every MRD of the control block's table, bucket 0 upwards,
// each bucket's chain from its head.
bool WriteQTFMediaRoutingDomains(Peripheral& /*peripheral*/, ConfigKindWriter& writer) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // Without a control block there is nothing to send, which counts as success; false is kept for
    // an entry the writer refuses.
    if (block == nullptr) return true;
    BucketTable& table = block->GetMRDomainTable();
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        ObjectList& bucket = table.GetBucket(i);
        for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
            const auto& domain = *static_cast<MediaRoutingDomain*>(element);
            qtf_config::MediaRoutingDomainConfigEntry entry;
            entry.m_MRDomainID = domain.GetMRDomainID();
            entry.m_MediaClassID = domain.GetMediaClassID();
            if (!writer.Append(entry)) return false;
        }
    }
    return true;
}

// Adapts a Process function to the handler signature: Record is named by the caller, Apply is
// deduced. The function is captured by value, because the handler is kept after the call that made
// it returns.
template <class Record, class Apply>
config_tables::TableHandler Handler(Apply apply) {
    return [apply](QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                   const uint8_t* end) {
        const uint8_t* cursor = rows;
        config_rows::ReadSection<Record>(operation, rowCount, cursor, end, config_rows::DefaultRowReporter(),
                                         [&](const Record& record) { apply(block, record); });
    };
}

}  // namespace

// The one lookup before the switch tells every case whether the class exists. A class row is not
// passed on to QTFs or CTI servers, and MRDs without timing of their own see the change the next
// time they are asked.
void ProcessMediaClass(QVOCtrlBlock& block, const config_rows::MediaClassConfigRecord& record) {
    const int32_t id = record.GetMediaClassID();
    MediaClass* mediaClass = media_domains::FindMediaClass(block, id);
    switch (record.GetOperation()) {
        case config_rows::CONFIG_OP_ADD:
            // A duplicate add leaves the stored class as it was: the row's values are not applied.
            // The trace below is written in both cases.
            if (mediaClass != nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventDuplicateAdd, 0, 0, id, "Media Class ID");
            } else {
                media_domains::AddMediaClass(block, record);
            }
            if (TraceConfig()) LNQTraceMessage("Media Class ID %d ADDED to KQ configuration.", id);
            return;
        case config_rows::CONFIG_OP_DELETE:
            if (mediaClass == nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventDeleteMissing, 0, 0, id, "Media Class ID");
                return;
            }
            media_domains::RemoveMediaClass(block, id);
            if (TraceConfig()) LNQTraceMessage("Media Class ID %d REMOVED from KQ configuration.", id);
            return;
        case config_rows::CONFIG_OP_UPDATE:
            if (mediaClass == nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventUpdateMissing, 0, 0, id, "Media Class ID");
                return;
            }
            mediaClass->Configure(record);
            if (TraceConfig()) LNQTraceMessage("Media Class ID %d Updated in KQ configuration.", id);
            return;
        default:
            LNQ::ReportEventI1S1(config_events::kEventBadOperation, 0, 0, record.GetOperation(),
                                 "Media Class");
            return;
    }
}

// Works from the row and not from the stored MRD, so a row can still be told when its MRD has just
// been deleted or was never there.
std::vector<uint8_t> BuildCTIEntry(QVOCtrlBlock& block,
                                   const config_rows::MediaRoutingDomainConfigRecord& record) {
    int32_t maxTaskDuration = record.GetMaxTaskDuration();
    // -1 means the MRD has no duration of its own. With a class of 600 the entry carries 600; with
    // an unknown class, or one that is -1 as well, the clamp below makes it 0. A row's own 45
    // passes through unchanged.
    if (maxTaskDuration == -1) {
        const MediaClass* mediaClass = media_domains::FindMediaClass(block, record.GetMediaClassID());
        if (mediaClass != nullptr) maxTaskDuration = mediaClass->GetMaxTaskDuration();
    }
    if (maxTaskDuration < 0) maxTaskDuration = 0;
    // The three numbers fill the fixed 12 bytes; the strings then grow the vector behind them,
    // name before description, so the order of these calls is the layout the receiver sees.
    std::vector<uint8_t> entry(12, 0);
    platform::StoreU32(entry.data() + 0, static_cast<uint32_t>(record.GetMRDomainID()));
    platform::StoreU32(entry.data() + 4, static_cast<uint32_t>(maxTaskDuration));
    platform::StoreU32(entry.data() + 8, static_cast<uint32_t>(record.GetInterruptible()));
    cti_config_update::AppendFloatingString(entry, record.GetEnterpriseName());
    cti_config_update::AppendFloatingString(entry, record.GetDescription());
    return entry;
}

void ProcessMediaRoutingDomain(QVOCtrlBlock& block,
                               const config_rows::MediaRoutingDomainConfigRecord& record) {
    const int32_t id = record.GetMRDomainID();
    MediaRoutingDomain* domain = media_domains::FindMediaRoutingDomain(block, id);
    switch (record.GetOperation()) {
        case config_rows::CONFIG_OP_ADD:
            if (domain != nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventDuplicateAdd, 0, 0, id, "MediaRoutingDomainID");
            } else {
                media_domains::AddMediaRoutingDomain(block, record);
            }
            if (TraceConfig()) LNQTraceMessage(g_DomainAddedTrace, id);
            break;
        case config_rows::CONFIG_OP_DELETE:
            if (domain == nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventDeleteMissing, 0, 0, id, "MediaRoutingDomainID");
                break;
            }
            // From here on the domain pointer must not be used; the notifications below take their
            // values from the row.
            media_domains::RemoveMediaRoutingDomain(block, id);
            if (TraceConfig()) LNQTraceMessage("MediaRoutingDomainID %d REMOVED from KQ configuration.", id);
            break;
        case config_rows::CONFIG_OP_UPDATE:
            if (domain == nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventUpdateMissing, 0, 0, id, "MediaRoutingDomainID");
                break;
            }
            domain->Configure(record);
            if (TraceConfig()) LNQTraceMessage(g_DomainUpdatedTrace, id);
            break;
        default:
            LNQ::ReportEventI1S1(config_events::kEventBadOperation, 0, 0, record.GetOperation(),
                                 "MediaRoutingDomain");
            break;
    }
    // Whatever became of the row, the QTFs and the CTI servers hear it.
    for (int32_t i = 0; i < block.GetPeripheralSlotCount(); ++i) {
        // The cast yields null for an empty slot as well as for an object that is not a
        // Peripheral; both are skipped.
        auto* peripheral = dynamic_cast<Peripheral*>(block.GetPeripheralSlot(i));
        if (peripheral != nullptr)
            peripheral->SendQTFMediaRoutingDomainUpdate(record.GetOperation(), id, record.GetMediaClassID());
    }
    if (g_TellsCTIServers)
        cti_config_update::SendToEveryCTIServer(record.GetOperation(), kItemMediaRoutingDomain,
                                                BuildCTIEntry(block, record));
}

// One instance for the whole process, built on the first call, so the pointer handed to
// SetMediaRoutingDomains stays valid.
MediaRoutingDomains& ControlBlockDomains() {
    static ConfiguredMediaRoutingDomains domains;
    return domains;
}

void InstallMediaConfiguration(bool tvlForm) {
    g_TellsCTIServers = tvlForm;
    g_DomainAddedTrace = tvlForm ? "MediaRoutingDomainID %d ADDED to KQ configuration."
                                 : "Media Class ID %d ADDED to KQ configuration.";
    g_DomainUpdatedTrace = tvlForm ? "MediaRoutingDomainID %d Updated in KQ configuration."
                                   : "Media Class ID %d Updated in KQ configuration.";
    // The static's initialiser runs once per process, so repeated calls do not register the
    // handlers and providers again. The form is set before it and so follows each call.
    static const bool installed = [] {
        media_domains::InstallTableSetUp();
        config_tables::RegisterTableHandler(config_rows::kTableMediaClass,
                                            Handler<config_rows::MediaClassConfigRecord>(&ProcessMediaClass));
        config_tables::RegisterTableHandler(
            config_rows::kTableMediaRoutingDomain,
            Handler<config_rows::MediaRoutingDomainConfigRecord>(&ProcessMediaRoutingDomain));
        SetMediaRoutingDomains(&ControlBlockDomains());
        static ControlBlockDomainServiceLevels serviceLevels;
        SetDomainServiceLevels(&serviceLevels);
        return true;
    }();
    (void)installed;
    RegisterConfigKindSource(qtf_config::kEntryMediaRoutingDomain, &WriteQTFMediaRoutingDomains);
}

void SetTellsCTIServers(bool on) {
    g_TellsCTIServers = on;
}

}  // namespace media_configuration
