/*
 * Turns the objects in a peripheral's tables into flat configuration entries and appends them to a
 * writer, with one source per entry kind. RegisterTableKindWriters installs the sources; a source
 * that runs walks its table, builds an entry from each object and stops at the first one the
 * writer refuses. A service entry also resolves its service level through the peripheral's tables
 * and the domain service levels, while the other kinds are plain copies of getter results.
 */
#include "model/peripheral/table_config/table_kind_writers.h"

#include "config/model_objects/dialed_number.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/table_config/domain_service_levels.h"
#include "model/peripheral/tables/peripheral_monitor.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"

QVO_SEAM_DEFINE(DomainServiceLevels)

TrunkEntry TrunkEntryOf(const Trunk& trunk) {
    TrunkEntry entry;
    entry.m_TrunkID = trunk.GetTrunkID();
    entry.m_PeripheralNumber = trunk.GetPeripheralNumber();
    // A trunk entry names its group by the group's peripheral number, not by the id that
    // TrunkGroupEntryOf puts in m_TrunkGroupID.
    entry.m_TrunkGroupPeripheralNumber = trunk.GetTrunkGroupPeripheralNumber();
    return entry;
}

TrunkGroupConfigEntry TrunkGroupEntryOf(const TrunkGroupPerform& group) {
    TrunkGroupConfigEntry entry;
    entry.m_TrunkGroupID = group.GetTrunkGroupID();
    entry.m_PeripheralNumber = group.GetPeripheralNumber();
    entry.m_NumTrunksConfigured = group.GetNumTrunksConfigured();
    entry.m_NetworkTrunkGroupID = group.GetNetworkTrunkGroupID();
    entry.m_Extension = group.GetExtension();
    entry.m_ConfigParam = group.GetConfigParam();
    return entry;
}

DialedNumberConfigEntry DialedNumberEntryOf(const DialedNumber& number) {
    DialedNumberConfigEntry entry;
    entry.m_DialedNumberID = number.GetDialedNumberID();
    entry.m_MRDomainID = number.GetMRDomainID();
    entry.m_ReservedByIVR = number.GetReservedByIVR();
    entry.m_PermitApplicationRouting = number.GetPermitApplicationRouting();
    entry.m_DialedNumberString = number.GetDialedNumberString();
    return entry;
}

PeripheralMonitorConfigEntry PeripheralMonitorEntryOf(const PeripheralMonitor& monitor) {
    PeripheralMonitorConfigEntry entry;
    entry.m_PeripheralMonitorID = monitor.GetPeripheralMonitorID();
    entry.m_PeripheralMonitorType = monitor.GetPeripheralMonitorType();
    entry.m_Extension = monitor.GetExtension();
    entry.m_ParamString = monitor.GetParamString();
    return entry;
}

DialedNumberPlanConfigEntry DialedNumberPlanEntryOf(const DialedNumberPlan& plan) {
    DialedNumberPlanConfigEntry entry;
    entry.m_DialedNumberPlanID = plan.GetDialedNumberPlanID();
    entry.m_DialedNumberPlanType = plan.GetDialedNumberPlanType();
    entry.m_DialedNumberID = plan.GetDialedNumberID();
    entry.m_WildcardPattern = plan.GetWildcardPattern();
    entry.m_DialString = plan.GetDialString();
    return entry;
}

// Takes the tables as well as the service, because a service level left unset in the service is
// looked up by the service's MRDomainID.
qtf_config::ServiceMemberEntry ServiceEntryOf(PeripheralTables& tables, const ServicePerform& service) {
    qtf_config::ServiceMemberEntry entry;
    entry.m_SkillTargetID = service.GetSkillTargetID();
    entry.m_PeripheralNumber = service.GetPeripheralNumber();
    const MRDServiceLevelObject* level = tables.FindMRDServiceLevelObject(service.GetMRDomainID());
    int32_t levelThreshold = 0;
    int32_t levelType = 0;
    if (level != nullptr) {
        levelThreshold = level->GetServiceLevelThreshold();
        levelType = level->GetServiceLevelType();
    }
    // Unset in the service: the value of the domain's service level object of this peripheral unless it is
    // missing or unset too, then the domain's own value; an unknown domain gives 0.
    int32_t domainThreshold = 0;
    int32_t domainType = 0;
    // Looked up even when a level object was found, since that object may itself leave a value
    // unset.
    const bool domainKnown = GetDomainServiceLevels().FindDomainServiceLevel(service.GetMRDomainID(),
                                                                             &domainThreshold, &domainType);
    // The unset mark is -1 here, so a threshold of 0 counts as set. With -1 in the service, a
    // level object holding 30 gives 30; without that object, a domain holding 20 gives 20.
    entry.m_ServiceLevelThreshold = qtf_config::ServiceLevelInForce(
        service.GetServiceLevelThreshold(), -1, level != nullptr ? &levelThreshold : nullptr,
        domainKnown ? &domainThreshold : nullptr);
    // For the type the unset mark is 0, so a service with type 0 takes the fallback.
    entry.m_ServiceLevelType = qtf_config::ServiceLevelInForce(service.GetServiceLevelType(), 0,
                                                               level != nullptr ? &levelType : nullptr,
                                                               domainKnown ? &domainType : nullptr);
    entry.m_PeripheralServiceLevelType = service.GetPeripheralServiceLevelType();
    entry.m_MRDomainID = service.GetMRDomainID();
    entry.m_UserDeletable = service.GetUserDeletable();
    entry.m_Extension = service.GetExtension();
    entry.m_ConfigParam = service.GetConfigParam();
    entry.m_EnterpriseName = service.GetEnterpriseName();
    entry.m_Description = service.GetDescription();
    entry.m_PeripheralName = service.GetPeripheralName();
    // Members are added in the order of the copied list; a service without members leaves
    // m_Members empty.
    for (const ServiceMember& member : service.CopyServiceMembers())
        entry.m_Members.push_back({member.m_SkillGroupSkillTargetID, member.m_Priority});
    return entry;
}

namespace {

// Appends the entry of every object of one table walk; false at the first entry that fails its check.
template <class Object, class Walk, class EntryOf>
ConfigKindSource WriterOf(Walk walk, EntryOf entryOf) {
    // The walk and the entry function are captured by value because the returned source runs after
    // WriterOf has returned.
    return [walk, entryOf](Peripheral& peripheral, ConfigKindWriter& writer) {
        // Starts as true so that an empty table counts as success: the callback never runs and
        // nothing is appended.
        bool ok = true;
        (peripheral.GetTables().*walk)([&](Object& object) {
            ok = writer.Append(entryOf(object));
            // The result serves twice: it tells the walk whether to go on, and it stays in ok for
            // the source to return, as the walk's own result is not used.
            return ok;
        });
        return ok;
    };
}

}  // namespace

// Only registers: no table is walked here, since a source gets its peripheral and writer when it
// is run.
void RegisterTableKindWriters() {
    // Written out instead of using WriterOf, which calls its entry function with the object alone,
    // while ServiceEntryOf needs the tables too.
    RegisterConfigKindSource(qtf_config::kEntryServiceMember,
                             [](Peripheral& peripheral, ConfigKindWriter& writer) {
                                 PeripheralTables& tables = peripheral.GetTables();
                                 bool ok = true;
                                 tables.ForEachService([&](ServicePerform& service) {
                                     ok = writer.Append(ServiceEntryOf(tables, service));
                                     return ok;
                                 });
                                 return ok;
                             });
    RegisterConfigKindSource(
        qtf_config::kEntryTrunkGroup,
        WriterOf<TrunkGroupPerform>(&PeripheralTables::ForEachTrunkGroup, &TrunkGroupEntryOf));
    RegisterConfigKindSource(qtf_config::kEntryTrunk,
                             WriterOf<Trunk>(&PeripheralTables::ForEachTrunk, &TrunkEntryOf));
    RegisterConfigKindSource(
        qtf_config::kEntryDialedNumber,
        WriterOf<DialedNumber>(&PeripheralTables::ForEachDialedNumber, &DialedNumberEntryOf));
    RegisterConfigKindSource(
        qtf_config::kEntryDialedNumberPlan,
        WriterOf<DialedNumberPlan>(&PeripheralTables::ForEachDialedNumberPlan, &DialedNumberPlanEntryOf));
    RegisterConfigKindSource(
        qtf_config::kEntryPeripheralMonitor,
        WriterOf<PeripheralMonitor>(&PeripheralTables::ForEachMonitor, &PeripheralMonitorEntryOf));
}
