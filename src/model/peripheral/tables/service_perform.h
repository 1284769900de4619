// ServicePerform: one service of a peripheral's service table, as the central controller's service rows
// configure it, with its statistics half (the statistics subsystem's ServiceStatistics, made, configured
// and driven through the installed ServiceStatisticsHooks) and its call queue. The service owns both and
// state transfer carries them as references. A row's member is kept only when the peripheral has the
// skill group it names (else 0xE108C013: the row's peripheral number, the skill group's skill target ID,
// the peripheral ID).
// The peripheral files its services in two 37-bucket tables, by peripheral number (-1 never found) and by
// skill target ID (PeripheralTables). A delete row marks a service unconfigured and keeps it for its
// statistics; a later add of the same peripheral number configures it again; only RemoveAll destroys
// services. A service is state-transferred with its members and files itself again.
//
// MRDServiceLevelObject: the service level threshold and type of one media routing domain on the
// peripheral (one per domain, 37 buckets by domain ID), read for a service whose own threshold is -1 or
// type 0.
//
// Service rows (ApplyServiceRow), keyed by the row's skill target ID, the operation carried by the row:
//   1 add: a configured service of that skill target is reported (0xA1088041: skill target ID, peripheral
//     ID). Either way the row goes to the service of the row's peripheral number: an unconfigured one is
//     re-filed, reconfigured and configured again; a configured one of another skill target is refused
//     ("Peripheral::AddServicePerform - Service %d already added on PID:%d!", category 8); with none a new
//     service is created configured. The skill target is filed in the control block for the peripheral.
//   2 delete: marks the service unconfigured (its skill target released); missing: 0xA1088042 and
//     "Peripheral::RemoveServicePerformByID - service %d not found on PID:%d!" (category 8); unconfigured:
//     traced under bit 0x1.
//   3 update: re-files the service under the row's peripheral number and copies the row; missing:
//     0xA1088043 (the "UPDATED" text is traced all the same).
//   other: 0xE108C00D (operation, peripheral ID).
// The configured-service count and the optional performance counter 7 change only when a service goes
// from unconfigured (or absent) to configured or back.
//
// Service level rows (ApplyServiceLevelRow), keyed by media routing domain: add of a present domain
// 0xA108806D (domain, peripheral ID, "MRDServiceLevelObject"), nothing changes; delete 0xA108806E and
// update 0xA108806F of a missing one; another operation 0xE1088070 (operation, peripheral ID,
// "MRDServiceLevelObject"). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;
class PeripheralTables;
class QVOCtrlBlock;
namespace config_rows {
class ServiceConfigRecord;
class ServiceLevelThresholdConfigRecord;
}  // namespace config_rows

// One member of a service: the skill group that serves it (skill target ID and its peripheral number on
// the peripheral) and the priority.
struct ServiceMember {
    int32_t m_SkillGroupSkillTargetID = -1;
    int32_t m_SkillGroupPeripheralNumber = -1;
    int32_t m_Priority = -1;
    bool operator==(const ServiceMember&) const = default;
};

class ServicePerform final : public StdObject {
    DECLARE_STD_CLASS(ServicePerform)
  public:
    static constexpr uint32_t kEventServicePresent = 0xA1088041;
    static constexpr uint32_t kEventServiceDeleteMissing = 0xA1088042;
    static constexpr uint32_t kEventServiceUpdateMissing = 0xA1088043;
    static constexpr uint32_t kEventServiceBadOperation = 0xE108C00D;
    // A member's skill group is not on the peripheral.
    static constexpr uint32_t kEventMemberSkillGroupMissing = 0xE108C013;
    // The optional performance counter of the configured services.
    static constexpr int32_t kConfiguredServicesCounter = 7;

    ServicePerform() = default;
    ServicePerform(const config_rows::ServiceConfigRecord& record, PeripheralBase* peripheral);
    ~ServicePerform() override;
    ServicePerform(const ServicePerform&) = delete;
    ServicePerform& operator=(const ServicePerform&) = delete;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Without peripheral: traced, not filed. Else filed again in the peripheral's two service tables.
    void TransferComplete(int16_t version) override;

    // Copies every field of the row and the members whose skill group the peripheral has; the statistics
    // half follows the new configuration.
    void SetConfiguration(const config_rows::ServiceConfigRecord& record);

    int32_t GetSkillTargetID() const { return m_SkillTargetID; }
    int32_t GetPeripheralNumber() const { return m_PeripheralNumber; }
    int32_t GetServiceLevelThreshold() const { return m_ServiceLevelThreshold; }
    int32_t GetServiceLevelType() const { return m_ServiceLevelType; }
    int32_t GetPeripheralServiceLevelType() const { return m_PeripheralServiceLevelType; }
    int32_t GetMRDomainID() const { return m_MRDomainID; }
    int32_t GetUserDeletable() const { return m_UserDeletable; }
    int32_t GetLastHHUpdateTime() const { return m_LastHHUpdateTime; }
    // The date-time of the last interval record reported for the service.
    void SetLastHHUpdateTime(int32_t dateTime) { m_LastHHUpdateTime = dateTime; }
    const std::string& GetExtension() const { return m_Extension; }
    const std::string& GetConfigParam() const { return m_ConfigParam; }
    const std::string& GetEnterpriseName() const { return m_EnterpriseName; }
    const std::string& GetDescription() const { return m_Description; }
    const std::string& GetPeripheralName() const { return m_PeripheralName; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    // A copy of the member list, in the row's order.
    std::vector<ServiceMember> CopyServiceMembers() const;
    bool IsConfigured() const { return m_Configured != 0; }
    // With trace bit 0x1: "ServicePerform::SetConfigured - ServiceID %d (STID = %ld) ADDED to %s in the
    // KQ configuration." ("CONFIGURED" / "NON CONFIGURED").
    void SetConfigured(bool configured);
    // 1: every element written for the service is traced.
    int32_t IsTracing() const { return m_Tracing; }
    void SetTracing(int32_t tracing) { m_Tracing = tracing; }

    // ---- the statistics half (ServiceStatisticsHooks) ----
    // The half, none without a provider (or before state transfer brought it).
    StdObjectBase* GetStatistics() const { return m_Statistics; }
    // The queue of the calls queued on the service (made by the statistics on the first call).
    StdObjectBase* GetCallQueue() const { return m_CallQueue; }
    void SetCallQueue(StdObjectBase* queue) { m_CallQueue = queue; }
    // The element interface of call handling (dropped without a half); -1 for an element not kept.
    void AddToElement(uint32_t element, int32_t delta);
    int32_t GetElement(uint32_t element);
    // The QTF's 336-byte service record; the QTF's reset of the service's data.
    void ApplyServiceRecord(const uint8_t* record);
    void ResetStatistics();
    void AddQueuedCall(StdObjectBase& call);
    int32_t RemoveQueuedCall(int32_t callID);
    // The half-hour maxima of the current interval take a greater wait (seconds).
    void RaiseLongestCallAbandTime(int32_t seconds);
    void RaiseLongestCallDelayQTime(int32_t seconds);

    // The administration tool's listing: the header line, then one row per service.
    static void DumpHeader(std::string& text);
    void DumpRow(std::string& text) const;

    ObjectLink m_NumberLink;  // the table by peripheral number; not described
    ObjectLink m_IDLink;      // the table by skill target ID; not described

  private:
    void SetMembers(const std::vector<ServiceMember>& members);

    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_SkillTargetID = -1;
    int32_t m_PeripheralNumber = -1;
    int32_t m_ServiceLevelThreshold = -1;
    int32_t m_ServiceLevelType = 0;
    int32_t m_PeripheralServiceLevelType = 0;
    int32_t m_MRDomainID = -1;
    int32_t m_UserDeletable = 0;
    int32_t m_LastHHUpdateTime = 0;
    int32_t m_Configured = 0;
    int32_t m_Tracing = 0;
    std::string m_Extension;
    std::string m_ConfigParam;
    std::string m_EnterpriseName;
    std::string m_Description;
    std::string m_PeripheralName;
    // The members as {skill target ID, peripheral number, priority} triples of 32-bit words.
    int32_t m_MembersSize = 0;
    void* m_Members = nullptr;
    StdObjectBase* m_Statistics = nullptr;
    StdObjectBase* m_CallQueue = nullptr;
};

class MRDServiceLevelObject : public StdObject {
    DECLARE_STD_CLASS(MRDServiceLevelObject)
  public:
    static constexpr uint32_t kEventPresent = 0xA108806D;
    static constexpr uint32_t kEventDeleteMissing = 0xA108806E;
    static constexpr uint32_t kEventUpdateMissing = 0xA108806F;
    static constexpr uint32_t kEventBadOperation = 0xE1088070;

    MRDServiceLevelObject() = default;
    MRDServiceLevelObject(const config_rows::ServiceLevelThresholdConfigRecord& record,
                          PeripheralBase* peripheral);
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;
    void SetConfiguration(const config_rows::ServiceLevelThresholdConfigRecord& record);

    int32_t GetMRDomainID() const { return m_MRDomainID; }
    // -1: none.
    int32_t GetServiceLevelThreshold() const { return m_ServiceLevelThreshold; }
    int32_t GetServiceLevelType() const { return m_ServiceLevelType; }

    ObjectLink m_Link;  // the service level table; not described

  private:
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_MRDomainID = -1;
    int32_t m_ServiceLevelThreshold = -1;
    int32_t m_ServiceLevelType = 0;
};

// One service row of the peripheral (see above). `block` files and releases the skill targets (none: not
// filed); `peripheralID` names the peripheral in events and traces.
void ApplyServiceRow(PeripheralTables& tables, QVOCtrlBlock* block, PeripheralBase& peripheral,
                     int32_t peripheralID, const config_rows::ServiceConfigRecord& record);
// One service level row of the peripheral (see above).
void ApplyServiceLevelRow(PeripheralTables& tables, PeripheralBase& peripheral, int32_t peripheralID,
                          const config_rows::ServiceLevelThresholdConfigRecord& record);
