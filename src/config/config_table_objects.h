// The KQ-wide configuration objects the control block keeps in its own tables: peripheral targets (a DNIS
// tied to a route and a network trunk group; filed in the 1021-bucket DNIS and ID tables), precision
// queues and skill targets (37 buckets by ID), machine details (the control block's machine details queue)
// and the KQ-wide route (37 buckets by route ID; the statistics subsystem derives its route statistics from
// it). Each is created from its configuration row, registered for state transfer, and files itself again
// after a transfer. Owned by the control block; main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "config/decoders/config_table_rows.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;
class QVOCtrlBlock;

class PeripheralTarget : public StdObject {
    DECLARE_STD_CLASS(PeripheralTarget)
  public:
    PeripheralTarget() = default;
    explicit PeripheralTarget(int32_t peripheralTargetID) : m_PeripheralTargetID(peripheralTargetID) {}
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    static constexpr uint32_t kEventRouteUnknown = 0x6108002F;

    // Takes route, delay, network trunk group and DNIS from a row of the same ID while the target is in
    // neither table; traced (category 8) and nothing changed otherwise. Then the route's data (SetRoute)
    // and the buckets.
    void SetConfiguration(const config_rows_kq::PeripheralTargetConfigRecord& record);
    // Takes the route ID and, from the control block's route of that ID, its skill target type and the
    // peripheral number of its service (-1 without a service). An unknown route (or no control block)
    // gives -1 to both; SetConfiguration reports it (0x6108002F: target ID, route ID, network trunk group
    // ID, DNIS).
    bool SetRoute(int32_t routeID);
    void ComputeBuckets();
    // The dump: the table's heading line, and one line per target with the peripheral trunk groups of its
    // network trunk group (peripheral id \ trunk group number).
    static void DumpHeader();
    void Dump() override;
    std::string DumpLine() const;

    int32_t GetPeripheralTargetID() const { return m_PeripheralTargetID; }
    const std::string& GetDNIS() const { return m_DNIS; }
    int32_t GetRouteID() const { return m_RouteID; }
    int32_t GetDelayBeforeQueue() const { return m_DelayBeforeQueue; }
    int32_t GetNetworkTrunkGroupID() const { return m_NetworkTrunkGroupID; }
    int32_t GetDNISBucket() const { return m_DNISBucket; }
    int32_t GetIDBucket() const { return m_IDBucket; }

    int32_t m_RouteID = -1;
    int32_t m_ServicePeripheralNumber = -1;
    int32_t m_SkillTargetType = -1;
    int32_t m_DelayBeforeQueue = -1;
    int32_t m_NetworkTrunkGroupID = -1;
    std::string m_DNIS;
    int32_t m_PeripheralTargetID = -1;
    int32_t m_DNISBucket = 0;  // DNIS read as a number, mod 1021 (as unsigned)
    int32_t m_IDBucket = 0;    // ID mod 1021 (as unsigned)
    ObjectLink m_DNISLink;
    ObjectLink m_IDLink;
};

class PrecisionQueue : public StdObject {
    DECLARE_STD_CLASS(PrecisionQueue)
  public:
    PrecisionQueue() = default;
    explicit PrecisionQueue(const config_rows_kq::PrecisionQueueConfigRecord& record);
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;
    // A row of another ID is traced and changes nothing.
    void SetConfiguration(const config_rows_kq::PrecisionQueueConfigRecord& record);

    int32_t m_PrecisionQueueID = -1;
    int32_t m_NumSkillGroupMembers = -1;
    std::string m_EnterpriseName;
    std::string m_Description;
    ObjectLink m_Link;
};

class SkillTarget : public StdObject {
    DECLARE_STD_CLASS(SkillTarget)
  public:
    SkillTarget() = default;
    SkillTarget(int32_t skillTargetID, PeripheralBase* peripheral)
        : m_SkillTargetID(skillTargetID), m_Peripheral(peripheral) {}
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    int32_t m_SkillTargetID = -1;
    PeripheralBase* m_Peripheral = nullptr;
    ObjectLink m_Link;
};

class MachineDetails : public StdObject {
    DECLARE_STD_CLASS(MachineDetails)
  public:
    MachineDetails() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;
    // Copies the row's eight numbers and three texts and traces what was received.
    void Store(const config_rows_kq::MachineDetailsConfigRecord& record);
    // Host, address, QEX service and WUJ service ids equal.
    bool SameMachine(const config_rows_kq::MachineDetailsConfigRecord& record) const;

    int32_t m_MachineHostID = 0;
    int32_t m_MachineAddressID = 0;
    int32_t m_QEXMachineServiceID = 0;
    int32_t m_WUJMachineServiceID = 0;
    int32_t m_Side = -1;  // 1 side A, 0 side B
    int32_t m_AddressType = -1;
    int32_t m_QexPort = -1;
    int32_t m_WujPort = -1;
    int32_t m_ConfigOp = 0;
    int32_t m_UpdateFlag = 0;
    std::string m_Pairing;
    std::string m_Address;
    std::string m_Hostname;
    ObjectLink m_MachineDetailsInMemoryElement;
};

// The KQ-wide route of a route ID: what the route rows set, the service it takes from a peripheral and
// whether it routes to a service array.
class RoutePerformBase : public StdObject {
    DECLARE_STD_CLASS(RoutePerformBase)
  public:
    RoutePerformBase() = default;
    explicit RoutePerformBase(int32_t routeID) : m_RouteID(routeID) {}
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;
    virtual void SetConfiguration(const config_rows_kq::RouteConfigRecord& record);
    // The service the route takes: the peripheral and the service's skill target ID.
    virtual void SetService(PeripheralBase* peripheral, int32_t serviceSkillTargetID);
    // The peripherals whose routes are bound to this route (a route in use is only marked not configured
    // when the central controller removes it), and that mark; the route statistics keep both.
    virtual int32_t GetPeripheralCount() const { return 0; }
    virtual void SetConfigured(bool /*configured*/) {}

    int32_t m_RouteID = -1;
    int32_t m_ServiceSkillTargetID = -1;
    int32_t m_SkillTargetID = -1;
    int32_t m_SkillTargetType = -1;
    int32_t m_LastHHUpdateTime = -1;
    int32_t m_ServiceArrayRoute = 0;
    PeripheralBase* m_ServicePeripheral = nullptr;
    int32_t m_ServicePeripheralSkillTargetID = -1;
    ObjectLink m_Link;
};

// Sets the link offsets of the tables that hold these objects (the tables must be empty).
void SetConfigTableLinkOffsets(QVOCtrlBlock& block);
