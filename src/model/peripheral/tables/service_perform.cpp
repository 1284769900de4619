/*
 * Applies configuration rows to the services and service-level objects of one peripheral, and
 * passes the services' statistics on to a separate statistics object. A row enters through
 * ApplyServiceRow or ApplyServiceLevelRow, which look up the object in the PeripheralTables, then
 * create, change or withdraw it and report rows that do not fit. A ServicePerform holds
 * configuration only: counting goes through the ServiceStatisticsHooks, which create its
 * statistics object and are told of each new configuration. The two row types treat a delete
 * differently: a service stays filed and is marked unconfigured, while a service-level object is
 * destroyed. After a state transfer both classes file themselves again in their peripheral's
 * tables.
 */
#include "model/peripheral/tables/service_perform.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/config_tables.h"
#include "config/kq_config_tables.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/peripheral/tables/service_statistics_hooks.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(ServicePerform, StdObject)
IMPLEMENT_STD_CLASS(MRDServiceLevelObject, StdObject)

QVO_SEAM_DEFINE(ServiceStatisticsHooks)

// ---- ServicePerform ----

ServicePerform::ServicePerform(const config_rows::ServiceConfigRecord& record, PeripheralBase* peripheral)
    : m_Peripheral(peripheral) {
    // Runs while there is no statistics object yet, so the Configured call at the end of
    // SetConfiguration is left out here; the constructor makes that call itself once Create has
    // returned an object. m_Peripheral must already be set, because the member lookup in
    // SetConfiguration uses it.
    SetConfiguration(record);
    if (m_Peripheral == nullptr) return;
    m_Statistics = GetServiceStatisticsHooks().Create(*this);
    if (m_Statistics != nullptr) GetServiceStatisticsHooks().Configured(*this);
}

ServicePerform::~ServicePerform() {
    FreeFieldBlock(m_Members);
    // Both pointers are moved to locals and cleared before anything is destroyed, so code that
    // looks at this service during the destruction finds null and not a half-destroyed object.
    StdObjectBase* statistics = m_Statistics;
    StdObjectBase* queue = m_CallQueue;
    m_Statistics = nullptr;
    m_CallQueue = nullptr;
    if (statistics != nullptr) DestroyObject(statistics);
    if (queue != nullptr) DestroyObject(queue);
}

// The order of the fields is the layout of the transferred state, so both sides must describe the
// same list. The two table links are left out: they only mean something within one process, and
// TransferComplete rebuilds them.
void ServicePerform::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_PeripheralNumber, FT_LONG);
    STD_FIELD(m_ServiceLevelThreshold, FT_LONG);
    STD_FIELD(m_ServiceLevelType, FT_LONG);
    STD_FIELD(m_PeripheralServiceLevelType, FT_LONG);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_UserDeletable, FT_LONG);
    STD_FIELD(m_LastHHUpdateTime, FT_LONG);
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Extension, FT_STD_STRING);
    STD_FIELD(m_ConfigParam, FT_STD_STRING);
    STD_FIELD(m_EnterpriseName, FT_STD_STRING);
    STD_FIELD(m_Description, FT_STD_STRING);
    STD_FIELD(m_PeripheralName, FT_STD_STRING);
    // Byte length of the m_Members block described next; SetMembers keeps the two in step.
    STD_FIELD(m_MembersSize, FT_DATA_LENGTH);
    STD_FIELD(m_Members, FT_DATA_BLOCK);
    STD_FIELD(m_Tracing, FT_LONG);
    STD_FIELD(m_Statistics, FT_OBJECT_REF);
    STD_FIELD(m_CallQueue, FT_OBJECT_REF);
    (void)withStatics;
}

void ServicePerform::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The links were not transferred, so they are cleared before HashInService files the service
    // by number and by ID. Without a peripheral there is no table to file it in, and the service
    // stays unfiled.
    m_NumberLink.Reset();
    m_IDLink.Reset();
    if (m_Peripheral == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "ServicePerform::TransferComplete - invalid state transfer!");
        return;
    }
    if (PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(*m_Peripheral))
        tables->HashInService(this);
}

// Copies the row and rebuilds the member list from nothing, so members absent from the row
// disappear. It leaves m_Configured alone, which is Configure's job. Both lookup keys, skill
// target ID and peripheral number, may change here, so a service that is already filed must be
// taken out of the tables first, as Refile does.
void ServicePerform::SetConfiguration(const config_rows::ServiceConfigRecord& record) {
    m_SkillTargetID = record.GetSkillTargetID();
    m_PeripheralNumber = record.GetPeripheralNumber();
    m_ServiceLevelThreshold = record.GetServiceLevelThreshold();
    m_ServiceLevelType = record.GetServiceLevelType();
    m_PeripheralServiceLevelType = record.GetPeripheralServiceLevelType();
    m_MRDomainID = record.GetMRDomainID();
    m_UserDeletable = record.GetUserDeletable();
    m_LastHHUpdateTime = record.GetLastHHUpdateTime();
    m_Extension = record.GetExtension();
    m_ConfigParam = record.GetConfigParam();
    m_EnterpriseName = record.GetEnterpriseName();
    m_Description = record.GetDescription();
    m_PeripheralName = record.GetPeripheralName();
    std::vector<ServiceMember> members;
    for (int32_t i = 0; i < record.GetMemberCount(); ++i) {
        config_rows::ServiceMemberEntry entry;
        if (!record.GetMember(i, &entry)) continue;
        ServiceMember member{entry.SkillGroupSkillTargetID, -1, entry.Priority};
        // The hook fills in the skill group's peripheral number, which starts as -1. A skill group
        // it cannot find is reported and dropped while the rest of the row still applies: three
        // members with one unknown leave two, a block of 24 bytes. A service without a peripheral
        // skips the lookup and keeps each member with -1.
        if (m_Peripheral != nullptr &&
            !GetServiceStatisticsHooks().FindSkillGroup(*m_Peripheral, entry.SkillGroupSkillTargetID,
                                                        &member.m_SkillGroupPeripheralNumber)) {
            LNQ::ReportEventI3(kEventMemberSkillGroupMissing, 0, 0, m_PeripheralNumber,
                               entry.SkillGroupSkillTargetID, m_Peripheral->GetPeripheralID());
            continue;
        }
        members.push_back(member);
    }
    SetMembers(members);
    // Comes last, so that the statistics see the new values together with the new member list.
    if (m_Statistics != nullptr) GetServiceStatisticsHooks().Configured(*this);
}

namespace {
// Three 32-bit values per member: skill group ID at offset 0, its peripheral number at 4, priority
// at 8.
constexpr int32_t kMemberSize = 12;
}  // namespace

// Packs the members into one flat block, the form in which DefineFields transfers them. Two
// members give 24 bytes, the second starting at offset 12 with its priority at 20. An empty list
// leaves a null block of size 0.
void ServicePerform::SetMembers(const std::vector<ServiceMember>& members) {
    FreeFieldBlock(m_Members);
    m_Members = nullptr;
    m_MembersSize = static_cast<int32_t>(members.size()) * kMemberSize;
    if (members.empty()) return;
    auto* bytes = static_cast<uint8_t*>(AllocateFieldBlock(static_cast<size_t>(m_MembersSize)));
    for (size_t i = 0; i < members.size(); ++i) {
        uint8_t* at = bytes + kMemberSize * i;
        platform::StoreU32(at, static_cast<uint32_t>(members[i].m_SkillGroupSkillTargetID));
        platform::StoreU32(at + 4, static_cast<uint32_t>(members[i].m_SkillGroupPeripheralNumber));
        platform::StoreU32(at + 8, static_cast<uint32_t>(members[i].m_Priority));
    }
    m_Members = bytes;
}

std::vector<ServiceMember> ServicePerform::CopyServiceMembers() const {
    std::vector<ServiceMember> members;
    if (m_Members == nullptr || m_MembersSize <= 0) return members;
    const auto* bytes = static_cast<const uint8_t*>(m_Members);
    // Reads whole members only; a remainder shorter than 12 bytes is ignored, so a size of 30
    // would yield two members. The result is a copy, and changes to it reach the service only
    // through SetMembers.
    for (int32_t at = 0; at + kMemberSize <= m_MembersSize; at += kMemberSize) {
        members.push_back({static_cast<int32_t>(platform::LoadU32(bytes + at)),
                           static_cast<int32_t>(platform::LoadU32(bytes + at + 4)),
                           static_cast<int32_t>(platform::LoadU32(bytes + at + 8))});
    }
    return members;
}

void ServicePerform::AddToElement(uint32_t element, int32_t delta) {
    if (m_Statistics != nullptr) GetServiceStatisticsHooks().AddToElement(*this, element, delta);
}

int32_t ServicePerform::GetElement(uint32_t element) {
    // -1 means that the service keeps no statistics, as when it was created without a peripheral.
    return m_Statistics != nullptr ? GetServiceStatisticsHooks().GetElement(*this, element) : -1;
}

void ServicePerform::ApplyServiceRecord(const uint8_t* record) {
    if (m_Statistics != nullptr && record != nullptr)
        GetServiceStatisticsHooks().ApplyServiceRecord(*this, record);
}

void ServicePerform::ResetStatistics() {
    if (m_Statistics != nullptr) GetServiceStatisticsHooks().Reset(*this);
}

void ServicePerform::AddQueuedCall(StdObjectBase& call) {
    // Passed on without asking for m_Statistics, unlike the element calls: the queue is an object
    // of its own, m_CallQueue. RemoveQueuedCall does the same.
    GetServiceStatisticsHooks().AddQueuedCall(*this, call);
}

int32_t ServicePerform::RemoveQueuedCall(int32_t callID) {
    return GetServiceStatisticsHooks().RemoveQueuedCall(*this, callID);
}

void ServicePerform::RaiseLongestCallAbandTime(int32_t seconds) {
    if (m_Statistics != nullptr) GetServiceStatisticsHooks().RaiseLongestCallAbandTime(*this, seconds);
}

void ServicePerform::RaiseLongestCallDelayQTime(int32_t seconds) {
    if (m_Statistics != nullptr) GetServiceStatisticsHooks().RaiseLongestCallDelayQTime(*this, seconds);
}

namespace {

// The file time (100 ns since 1601, UTC) of a packed DOS date-time; 0 when it is no valid date-time.
uint64_t FileTimeOfPacked(int32_t packed) {
    const auto value = static_cast<uint32_t>(packed);
    std::tm t{};
    // The year field counts from 1980 and tm_year from 1900, hence the 80. For 2024-03-15 14:30:20
    // the fields are 44, 3, 15, 14, 30 and 10, which give tm_year 124, tm_mon 2 and, as seconds
    // are stored halved, tm_sec 20.
    t.tm_year = static_cast<int>((value >> 25) & 0x7F) + 80;
    t.tm_mon = static_cast<int>((value >> 21) & 0xF) - 1;
    t.tm_mday = static_cast<int>((value >> 16) & 0x1F);
    t.tm_hour = static_cast<int>((value >> 11) & 0x1F);
    t.tm_min = static_cast<int>((value >> 5) & 0x3F);
    t.tm_sec = static_cast<int>(value & 0x1F) * 2;
    // A month field of 0 becomes -1 and 13 to 15 become 12 to 14, so both ends need the check.
    if (packed == 0 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday == 0) return 0;
    // Seconds from 1601-01-01 to 1970-01-01. For 1980-01-01 00:00, timegm gives 315532800; the sum
    // 11960006400 times 10000000 is 119600064000000000. timegm reads the fields as UTC, so the
    // local time zone plays no part.
    constexpr uint64_t kEpochDifference = 11644473600ull;
    return (static_cast<uint64_t>(::timegm(&t)) + kEpochDifference) * 10000000ull;
}

}  // namespace

// The column titles are spaced by hand to match the format string in DumpRow; change the two
// together.
void ServicePerform::DumpHeader(std::string& text) {
    text +=
        "Perph#   SkTargetID SLThres SLType  PSLType   LastHHU        Ext         Tracing   Configured   "
        "ConfigParam \n";
}

void ServicePerform::DumpRow(std::string& text) const {
    char when[kFileTimeTextSize];
    FormatFileTime(FileTimeOfPacked(m_LastHHUpdateTime), when, 0);
    char row[512];
    std::snprintf(row, sizeof row,
                  "%7d  %7d    %7d   %2d      %2d     %14s  %10s     %1d           %1c     %s\n",
                  m_PeripheralNumber, m_SkillTargetID, m_ServiceLevelThreshold, m_ServiceLevelType,
                  m_PeripheralServiceLevelType, when, m_Extension.c_str(), m_Tracing,
                  m_Configured != 0 ? 'Y' : 'N', m_ConfigParam.c_str());
    text += row;
}

// Sets the flag and traces on every call, whether or not the state changes. It does not touch the
// performance counter, so row handling goes through Configure to keep the count right.
void ServicePerform::SetConfigured(bool configured) {
    if ((LNQGetTraceMask() & 0x1) != 0)
        LNQTraceMessage(
            "ServicePerform::SetConfigured - ServiceID %d (STID = %ld) ADDED to %s in the KQ "
            "configuration.",
            m_PeripheralNumber, static_cast<long>(m_SkillTargetID),
            configured ? "CONFIGURED" : "NON CONFIGURED");
    m_Configured = configured ? 1 : 0;
}

// ---- MRDServiceLevelObject ----

MRDServiceLevelObject::MRDServiceLevelObject(const config_rows::ServiceLevelThresholdConfigRecord& record,
                                             PeripheralBase* peripheral)
    : m_Peripheral(peripheral), m_MRDomainID(record.GetMRDomainID()) {
    // The domain is set in the constructor alone, and SetConfiguration copies just the threshold
    // and its type. The key of the table therefore never changes on an update, and no refiling is
    // needed as it is for a service.
    SetConfiguration(record);
}

void MRDServiceLevelObject::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_ServiceLevelThreshold, FT_LONG);
    STD_FIELD(m_ServiceLevelType, FT_LONG);
    (void)withStatics;
}

void MRDServiceLevelObject::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The link is not part of the described fields, so it starts empty before the object is filed
    // again under its domain. An object without a peripheral is left unfiled, here without a
    // trace.
    m_Link.Reset();
    if (m_Peripheral == nullptr) return;
    if (PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(*m_Peripheral))
        tables->HashInServiceLevel(this);
}

void MRDServiceLevelObject::SetConfiguration(const config_rows::ServiceLevelThresholdConfigRecord& record) {
    m_ServiceLevelThreshold = record.GetServiceLevelThreshold();
    m_ServiceLevelType = record.GetServiceLevelType();
}

// ---- the rows ----

namespace {

void CountConfigured(bool configured) {
    GlobalInformation* info = GetGlobalInformation();
    if (configured) {
        info->IncrementOptionalPerfCounter(QVO_CONFIGURED_SERVICES);
    } else {
        info->DecrementOptionalPerfCounter(QVO_CONFIGURED_SERVICES);
    }
}

// Configured -> unconfigured or back, counted once per transition.
void Configure(ServicePerform& service, bool configured) {
    // The old state must be read before SetConfigured overwrites it. Adding a service that is
    // already configured counts nothing; deleting it and adding it again counts -1 and then +1.
    const bool was = service.IsConfigured();
    service.SetConfigured(configured);
    if (was != configured) CountConfigured(configured);
}

// Takes the service out of the tables while it still carries its old keys, then applies the row
// and files it under the new ones. Changing the keys first would leave it filed in the place of
// the old ones.
void Refile(PeripheralTables& tables, ServicePerform& service,
            const config_rows::ServiceConfigRecord& record) {
    tables.UnhashService(&service);
    service.SetConfiguration(record);
    tables.HashInService(&service);
}

// Adds the service of the row (Peripheral::AddServicePerform) → false when refused.
bool AddService(PeripheralTables& tables, PeripheralBase& peripheral, int32_t peripheralID,
                const config_rows::ServiceConfigRecord& record, ServicePerform* byID) {
    ServicePerform* byNumber = tables.FindServiceByPeripheralNumber(record.GetPeripheralNumber());
    // A peripheral number can belong to one configured service at a time. The row is refused when
    // a different configured service holds it; the same service or an unconfigured holder does not
    // block the add.
    if (byNumber != nullptr && byNumber != byID && byNumber->IsConfigured()) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::AddServicePerform - Service %d already added on PID:%d!",
                        record.GetPeripheralNumber(), peripheralID);
        return false;
    }
    // The service with the row's ID comes first. Failing that, an unconfigured one with the same
    // number is taken over and gets the row's ID through Refile; a new object is made only when
    // neither exists.
    ServicePerform* service = byID != nullptr ? byID : byNumber;
    if (service == nullptr) {
        service = new ServicePerform(record, &peripheral);
        service->Register();
        tables.HashInService(service);
    } else {
        Refile(tables, *service, record);
    }
    Configure(*service, true);
    return true;
}

// Keeps the skill target's entry in the KQ-wide tables in line with the service. Without a control
// block there are no such tables to change, and the call does nothing.
void KeepSkillTarget(QVOCtrlBlock* block, PeripheralBase& peripheral, int32_t skillTargetID, bool keep) {
    if (block == nullptr) return;
    KQConfigTables kq(*block);
    if (keep) {
        // Removal first checks that the ID still leads to this peripheral, so a delete here cannot
        // take away an entry that now belongs to another one.
        kq.AddSkillTarget(skillTargetID, &peripheral);
    } else if (kq.FindPeripheralBySkillTargetID(skillTargetID) == &peripheral) {
        kq.RemoveSkillTarget(skillTargetID);
    }
}

}  // namespace

void ApplyServiceRow(PeripheralTables& tables, QVOCtrlBlock* block, PeripheralBase& peripheral,
                     int32_t peripheralID, const config_rows::ServiceConfigRecord& record) {
    const int32_t skillTargetID = record.GetSkillTargetID();
    const int32_t number = record.GetPeripheralNumber();
    ServicePerform* service = tables.FindService(skillTargetID);
    switch (record.GetOperation()) {
        case 1:
            // Only reported: the add continues and reconfigures the present service from the row.
            // A present but unconfigured service is an ordinary re-add and raises no event.
            if (service != nullptr && service->IsConfigured())
                LNQ::ReportEventI2(ServicePerform::kEventServicePresent, 0, 0, skillTargetID, peripheralID);
            // A refused add ends here, before the skill target is entered, so the KQ-wide tables
            // never point to this peripheral for a row it did not accept.
            if (!AddService(tables, peripheral, peripheralID, record, service)) break;
            KeepSkillTarget(block, peripheral, skillTargetID, true);
            if (config_tables::TraceConfigOutcome())
                LNQTraceMessage("Service %d ID %d ADDED to Peripheral %d configuration.", number,
                                skillTargetID, peripheralID);
            break;
        case 2:
            if (service == nullptr) {
                LNQ::ReportEventI2(ServicePerform::kEventServiceDeleteMissing, 0, 0, skillTargetID,
                                   peripheralID);
                QVOTraceMessage(FAIL_CONFIG,
                                "Peripheral::RemoveServicePerformByID - service %d not found on PID:%d!",
                                skillTargetID, peripheralID);
                break;
            }
            // A repeated delete stops here, so the skill target entry is not touched a second
            // time.
            if (!service->IsConfigured()) {
                if ((LNQGetTraceMask() & 0x1) != 0)
                    LNQTraceMessage(
                        "Peripheral::RemoveServicePerformByID - Service ID %d (STID = %ld) is NOT CONFIGURED "
                        "in the Peripheral %d configuration and trying to REMOVE",
                        service->GetPeripheralNumber(), static_cast<long>(skillTargetID), peripheralID);
                break;
            }
            // The object stays in the tables with its statistics, which lets a later add find it
            // by ID and configure it again.
            Configure(*service, false);
            KeepSkillTarget(block, peripheral, skillTargetID, false);
            break;
        case 3:
            if (service == nullptr) {
                LNQ::ReportEventI2(ServicePerform::kEventServiceUpdateMissing, 0, 0, skillTargetID,
                                   peripheralID);
            } else {
                // An update leaves the configured state as it was: updating an unconfigured
                // service refreshes its values but neither configures nor counts it.
                Refile(tables, *service, record);
            }
            if (config_tables::TraceConfigOutcome())
                LNQTraceMessage("Service %d ID %d configuration UPDATED on Peripheral %d.", number,
                                skillTargetID, peripheralID);
            break;
        default:
            LNQ::ReportEventI2(ServicePerform::kEventServiceBadOperation, 0, 0, record.GetOperation(),
                               peripheralID);
            break;
    }
}

void ApplyServiceLevelRow(PeripheralTables& tables, PeripheralBase& peripheral, int32_t peripheralID,
                          const config_rows::ServiceLevelThresholdConfigRecord& record) {
    const int32_t domain = record.GetMRDomainID();
    MRDServiceLevelObject* level = tables.FindMRDServiceLevelObject(domain);
    const bool trace = config_tables::TraceConfigOutcome();
    switch (record.GetOperation()) {
        case 1:
            // Unlike a service, a present object is not changed by an add; the row is reported and
            // its threshold ignored. New values for a known domain have to come as an update.
            if (level != nullptr) {
                LNQ::ReportEventI2S1(MRDServiceLevelObject::kEventPresent, 0, 0, domain, peripheralID,
                                     "MRDServiceLevelObject");
                break;
            }
            level = new MRDServiceLevelObject(record, &peripheral);
            level->Register();
            tables.HashInServiceLevel(level);
            if (trace)
                LNQTraceMessage("MRDServiceLevelObject %d ADDED to Peripheral %d configuration.", domain,
                                peripheralID);
            break;
        case 2:
            if (level == nullptr) {
                LNQ::ReportEventI2S1(MRDServiceLevelObject::kEventDeleteMissing, 0, 0, domain, peripheralID,
                                     "MRDServiceLevelObject");
                break;
            }
            // Unfiled before it is destroyed, so the table never holds a pointer to a dead object.
            // The trace afterwards uses the local copy of the domain, not the object.
            tables.UnhashServiceLevel(level);
            DestroyObject(level);
            if (trace)
                LNQTraceMessage("MRDServiceLevelObject %d REMOVED from Peripheral %d configuration.", domain,
                                peripheralID);
            break;
        case 3:
            if (level == nullptr) {
                LNQ::ReportEventI2S1(MRDServiceLevelObject::kEventUpdateMissing, 0, 0, domain, peripheralID,
                                     "MRDServiceLevelObject");
                break;
            }
            level->SetConfiguration(record);
            if (trace)
                LNQTraceMessage("MRDServiceLevelObject %d configuration UPDATED on Peripheral %d.", domain,
                                peripheralID);
            break;
        default:
            LNQ::ReportEventI2S1(MRDServiceLevelObject::kEventBadOperation, 0, 0, record.GetOperation(),
                                 peripheralID, "MRDServiceLevelObject");
            break;
    }
}
