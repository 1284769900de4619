// PeripheralBase: what the control block knows of a peripheral of its peripheral table (ID, name,
// client type, the attached QTF control block and the links between an agent peripheral and its
// simplified VRU peripherals), and the operations the configuration tables call on a peripheral. The
// peripheral model derives its Peripheral from it, overrides those operations and creates it through the
// installed PeripheralFactory; until then each operation keeps the few values the control block reads and
// traces what it drops. Owned by the control block's peripheral table.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"

namespace config_rows {
class DefaultRouteConfigRecord;
class DialerPortMapConfigRecord;
}  // namespace config_rows
namespace config_rows_kq {
struct PeripheralConfigRecord;
struct PeripheralTargetConfigRecord;
struct RouteConfigRecord;
}  // namespace config_rows_kq
class PeripheralTarget;
class QTFCtrlBlock;
class RoutePerformBase;

class PeripheralBase : public StdObject {
    DECLARE_STD_CLASS(PeripheralBase)
  public:
    static constexpr int32_t kNoRoutingClient = 0xFFFF;

    PeripheralBase() = default;
    PeripheralBase(int32_t peripheralID, const char* name, int32_t clientType);
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t GetPeripheralID() const { return m_PeripheralID; }
    const std::string& GetName() const { return m_Name; }
    int32_t GetClientType() const { return m_ClientType; }
    QTFCtrlBlock* GetQTFCtrlBlock() const { return m_QTFCtrlBlock; }
    int32_t GetAgentDeskSettingsID() const { return m_AgentDeskSettingsID; }
    int32_t GetMultilineAgentControl() const { return m_MultilineAgentControl; }
    int32_t GetRCServiceRoutingClientID() const { return m_RCServiceRoutingClientID; }

    // Attaches the QTF control block; true when the peripheral took it.
    virtual bool SetQTFCtrlBlock(QTFCtrlBlock* block);
    virtual void AddIVRPeripheral(PeripheralBase* ivr) { m_IVRPeripherals.Add(ivr); }
    virtual void AddAgentPeripheral(PeripheralBase* agent) { m_AgentPeripherals.Add(agent); }
    // Unlink one linked peripheral (nothing when it is not linked).
    virtual void RemoveIVRPeripheral(PeripheralBase* ivr);
    virtual void RemoveAgentPeripheral(PeripheralBase* agent);
    // Unlinks every IVR peripheral both ways (flag: the peripheral leaves the table).
    virtual void RemoveAllIVRPeripherals(int32_t flag);
    StdObjectArray& GetIVRPeripherals() { return m_IVRPeripherals; }
    StdObjectArray& GetAgentPeripherals() { return m_AgentPeripherals; }

    // ---- operations of the configuration tables ----
    // A peripheral row (add or update): the base keeps client type, agent desk settings ID and, for an
    // add, the multi-line agent control.
    virtual void SetConfiguration(const config_rows_kq::PeripheralConfigRecord& record);
    // The routing-client part of a peripheral row: the base keeps the routing client ID (add, update).
    virtual void ConfigureRCService(const config_rows_kq::PeripheralConfigRecord& record);
    // Deletes everything the peripheral holds, before the peripheral is deleted.
    virtual void RemoveAllObjects() {}
    // Takes the peripheral's QTF to the idle state.
    virtual void IdleQTF() {}
    // Reports the peripheral PROCESSOR_OFFLINE to the active CTI servers.
    virtual void ReportProcessorOffline();
    // Sends the device configuration message to the peripheral's QTF.
    virtual void SendQTFDeviceConfiguration() {}
    // A route row with the KQ-wide route (none when it does not exist).
    virtual void ConfigureRouteTable(const config_rows_kq::RouteConfigRecord& record,
                                     RoutePerformBase* route);
    // A default route row (table 8) and a dialer port map row (table 25) of this peripheral.
    virtual void ConfigureDefaultRoute(const config_rows::DefaultRouteConfigRecord& record);
    virtual void ConfigureDialerPortMapTable(const config_rows::DialerPortMapConfigRecord& record);
    // Whether the peripheral has a route of that ID, or a service of that skill target ID.
    virtual bool HasRoute(int32_t /*routeID*/) { return false; }
    virtual bool HasService(int32_t /*serviceSkillTargetID*/) { return false; }
    // A peripheral target row for a peripheral that uses the target's network trunk group.
    virtual void UpdatePeripheralTargetToActiveQTFs(
        const config_rows_kq::PeripheralTargetConfigRecord& record, PeripheralTarget* target);

    // The congestion values of the central controller (level 0 to 3, reduction percent 0 to 100): the
    // peripheral subsystem rejects that share of new calls; the base keeps nothing.
    virtual void SetCallRejectionPercentage(int16_t /*level*/, int16_t /*reductionPercent*/) {}

  protected:
    // Traces an operation the base does not apply: "Peripheral %d: %s not applied".
    void TraceNotApplied(const char* operation) const;

    int32_t m_PeripheralID = 0;
    std::string m_Name;
    int32_t m_ClientType = 0;
    QTFCtrlBlock* m_QTFCtrlBlock = nullptr;  // not transferred: the QTF blocks re-attach themselves
    StdObjectArray m_IVRPeripherals;
    StdObjectArray m_AgentPeripherals;
    int32_t m_AgentDeskSettingsID = -1;
    int32_t m_MultilineAgentControl = 0;
    int32_t m_RCServiceRoutingClientID = kNoRoutingClient;
};
