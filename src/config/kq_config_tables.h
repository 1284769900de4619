// KQConfigTables: the handlers of the KQ-wide configuration tables that the control block holds (routes,
// peripheral targets, peripherals, physical controller, precision queues, congestion control, machine
// details, KQ globals) with the maintenance of their lookup tables. A light view over one control block
// (config_table_kq.cpp, config_table_peripherals.cpp); make one where needed: KQConfigTables(block).
#pragma once

#include <cstdint>
#include <string>

class PeripheralBase;
class PeripheralTarget;
class PrecisionQueue;
class QVOCtrlBlock;
class RoutePerformBase;
class SkillTarget;
namespace config_rows_kq {
struct PeripheralTargetConfigRecord;
struct PrecisionQueueConfigRecord;
}  // namespace config_rows_kq

class KQConfigTables {
  public:
    explicit KQConfigTables(QVOCtrlBlock& block) : cb(block) {}

    // Section handlers: the operation of all rows, the row count and the rows [rows, end). A row that runs
    // past the end is refused (event 0xA1088099) and the rest of the section is skipped.
    void ConfigurePhysicalController(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                     const uint8_t* end);
    void ConfigureCongestionControl(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                    const uint8_t* end);
    void ConfigureKwvGlobals(int32_t operation, uint16_t rowCount, const uint8_t* rows, const uint8_t* end);
    void ConfigureMachineDetails(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                 const uint8_t* end);
    void ConfigurePrecisionQueues(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                  const uint8_t* end);
    void ConfigurePeripheralTargets(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                    const uint8_t* end);
    void ConfigurePeripheralTable(int32_t operation, uint16_t rowCount, const uint8_t* rows,
                                  const uint8_t* end);
    void ConfigureRoutes(int32_t operation, uint16_t rowCount, const uint8_t* rows, const uint8_t* end);

    // Peripheral targets: filed in the DNIS and the ID table (1021 buckets each).
    PeripheralTarget* FindPeripheralTarget(int32_t peripheralTargetID);
    // The first target of the DNIS's bucket with exactly that DNIS.
    PeripheralTarget* FindPeripheralTargetByDNIS(const std::string& dnis);
    // The target of the DNIS whose network trunk group holds the trunk group of the peripheral's trunk;
    // with bestMatch (also when the trunk is unknown) else the equal-DNIS target of the lowest order value.
    PeripheralTarget* FindPeripheralTargetForTrunk(PeripheralBase* peripheral, int32_t trunkNumber,
                                                   const std::string& dnis, bool bestMatch);
    // The same for the peripheral's trunk group of that number (-1: none, which only a best match finds).
    PeripheralTarget* FindPeripheralTargetForTrunkGroup(PeripheralBase* peripheral, int32_t trunkGroup,
                                                        const std::string& dnis, bool bestMatch);
    // The new target, or none when the ID is present (traced).
    PeripheralTarget* AddPeripheralTarget(const config_rows_kq::PeripheralTargetConfigRecord& record);
    void HashInPeripheralTarget(PeripheralTarget* target);
    void UnhashPeripheralTarget(PeripheralTarget* target);
    void RemovePeripheralTarget(int32_t peripheralTargetID);
    void RemoveAllPeripheralTargets();
    // Precision queues (37 buckets by ID).
    PrecisionQueue* FindPrecisionQueue(int32_t precisionQueueID);
    PrecisionQueue* AddPrecisionQueue(const config_rows_kq::PrecisionQueueConfigRecord& record);
    void HashInPrecisionQueue(PrecisionQueue* queue);
    void RemovePrecisionQueue(int32_t precisionQueueID);
    // Skill targets (37 buckets by ID): which peripheral a skill target ID belongs to.
    SkillTarget* FindSkillTarget(int32_t skillTargetID);
    PeripheralBase* FindPeripheralBySkillTargetID(int32_t skillTargetID);
    void AddSkillTarget(int32_t skillTargetID, PeripheralBase* peripheral);
    void HashInSkillTarget(SkillTarget* skillTarget);
    void RemoveSkillTarget(int32_t skillTargetID);
    // KQ-wide routes (37 buckets by route ID).
    RoutePerformBase* FindRoute(int32_t routeID);
    // The first peripheral of the table whose routing client ID equals the given one; none otherwise and
    // for 0xFFFF (the ID of a peripheral without a routing client).
    PeripheralBase* FindRoutingClient(int32_t routingClientID) const;
    // Device configuration to every peripheral attached to its QTF control block.
    void SendQTFDeviceConfigurationToAll();
    // Whether a peripheral of client type 30 exists (each peripheral looked at is traced).
    bool HasWLKPeripheral();
    // Every machine details entry and the two temporary ones deleted.
    void ClearMachineDetails();

    // Removes what points at a peripheral that leaves the configuration (its skill targets, routes' service
    // links, the simplified VRU links of the other peripherals); the peripheral listeners of the control
    // block run it for a peripheral row that deletes one and for each peripheral of a wipe.
    void ForgetPeripheral(PeripheralBase* peripheral);

  private:
    QVOCtrlBlock& cb;
};
