// PeripheralBase: a peripheral of the control block's peripheral table as the layers below the peripheral
// model see it. It holds what those layers read (ID, name, client type, the attached QTF control block,
// the links between an agent peripheral and its simplified VRU peripherals, the desk settings, the
// multi-line agent control and the routing client ID) and declares the operations they call on a
// peripheral; the peripheral model's Peripheral implements every one of them. The peripheral model
// registers how the control block makes its peripherals (peripheral_maker.h). Owned by the control block's
// peripheral table.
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

    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t GetPeripheralID() const { return m_PeripheralID; }
    const std::string& GetName() const { return m_Name; }
    int32_t GetClientType() const { return m_ClientType; }
    QTFCtrlBlock* GetQTFCtrlBlock() const { return m_QTFCtrlBlock; }
    int32_t GetAgentDeskSettingsID() const { return m_AgentDeskSettingsID; }
    int32_t GetMultilineAgentControl() const { return m_MultilineAgentControl; }
    int32_t GetRCServiceRoutingClientID() const { return m_RCServiceRoutingClientID; }

    // ---- the links between an agent peripheral and its IVR peripherals ----
    void AddIVRPeripheral(PeripheralBase* ivr) { m_IVRPeripherals.Add(ivr); }
    void AddAgentPeripheral(PeripheralBase* agent) { m_AgentPeripherals.Add(agent); }
    // Unlink one linked peripheral (nothing when it is not linked).
    void RemoveIVRPeripheral(PeripheralBase* ivr);
    void RemoveAgentPeripheral(PeripheralBase* agent);
    // Unlinks every IVR peripheral both ways (flag: the peripheral leaves the table).
    void RemoveAllIVRPeripherals(int32_t flag);
    StdObjectArray& GetIVRPeripherals() { return m_IVRPeripherals; }
    StdObjectArray& GetAgentPeripherals() { return m_AgentPeripherals; }

    // ---- the QTF link ----
    virtual int32_t GetState() const = 0;
    // Performs the transition to `state` and its actions.
    virtual void SetState(int32_t state) = 0;
    // The transaction ID of the last counted idle request.
    virtual int32_t GetIdleTransactionID() const = 0;
    // Notes the time (100 ns units) of the last message from the peripheral's QTF.
    virtual void SetLastQTFNotification(uint64_t time) = 0;
    // The QTF's generic data disabled the peripheral (or its QTF block went away).
    virtual void DisablePeripheral() = 0;
    // One pass of the control block's peripheral monitor over this peripheral: the time-outs of the QTF
    // states and, while active, the periodic work of an active peripheral.
    virtual void Supervise() = 0;
    // Time (100 ns units) of the last QTF state change.
    virtual uint64_t GetStateInitTime() const = 0;
    // Stores a QTF state without its transition (maintenance mode copies states).
    virtual void SetStateValue(int32_t state) = 0;
    // Sends the configuration message series to the QTF.
    virtual void ConfigureQTF() = 0;
    // Marks that the peripheral needs a new temporary agent ID range.
    virtual void SetTempIDRangeNeeded() = 0;
    // Cancels the peripheral-data and routing-client service request timers.
    virtual void StopServiceRequestTimers() = 0;
    // Attaches the QTF control block (none: detaches it); true when the peripheral took it.
    virtual bool SetQTFCtrlBlock(QTFCtrlBlock* block) = 0;
    // Takes the peripheral's QTF to the idle state (the peripheral leaves the table).
    virtual void IdleQTF() = 0;
    // Sends the device configuration message to the peripheral's QTF.
    virtual void SendQTFDeviceConfiguration() = 0;

    // ---- operations of the configuration tables ----
    // The central controller's configuration of this peripheral is complete (end of a download or of a
    // configuration update).
    virtual void ConfigurationComplete() = 0;
    // A peripheral row (add or update).
    virtual void SetConfiguration(const config_rows_kq::PeripheralConfigRecord& record) = 0;
    // The routing-client part of a peripheral row (add, update).
    virtual void ConfigureRCService(const config_rows_kq::PeripheralConfigRecord& record) = 0;
    // Deletes everything the peripheral holds, before the peripheral is deleted.
    virtual void RemoveAllObjects() = 0;
    // Reports the peripheral PROCESSOR_OFFLINE to the active CTI servers.
    virtual void ReportProcessorOffline() = 0;
    // A route row with the KQ-wide route (none when it does not exist).
    virtual void ConfigureRouteTable(const config_rows_kq::RouteConfigRecord& record,
                                     RoutePerformBase* route) = 0;
    // A default route row (table 8) and a dialer port map row (table 25) of this peripheral.
    virtual void ConfigureDefaultRoute(const config_rows::DefaultRouteConfigRecord& record) = 0;
    virtual void ConfigureDialerPortMapTable(const config_rows::DialerPortMapConfigRecord& record) = 0;
    // Whether the peripheral has a route of that ID, or a service of that skill target ID.
    virtual bool HasRoute(int32_t routeID) = 0;
    virtual bool HasService(int32_t serviceSkillTargetID) = 0;
    // The peripheral number of the peripheral's service of that skill target ID; -1 for none.
    virtual int32_t GetServicePeripheralNumber(int32_t /*serviceSkillTargetID*/) { return -1; }
    // A peripheral target row for a peripheral that uses the target's network trunk group.
    virtual void UpdatePeripheralTargetToActiveQTFs(
        const config_rows_kq::PeripheralTargetConfigRecord& record, PeripheralTarget* target) = 0;
    // The congestion values of the central controller (level 0 to 3, reduction percent 0 to 100): the
    // peripheral rejects that share of new calls.
    virtual void SetCallRejectionPercentage(int16_t level, int16_t reductionPercent) = 0;
    // The router midnight arrived for a known configuration: the peripheral restarts its services from the
    // last interval update time (packed date-time).
    virtual void RestartServices(uint32_t /*dateTime*/) {}

  protected:
    PeripheralBase() = default;
    PeripheralBase(int32_t peripheralID, const char* name, int32_t clientType);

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
