// Trunk: one trunk of a peripheral's trunk group, as the central controller's trunk table configures it.
// It knows its trunk ID, its number on the peripheral, its trunk group (and the group's statistics object)
// and its peripheral, holds its state and the call that uses it. Every state change moves the trunk
// group's real-time counts; assigning a call counts it. The peripheral owns its trunks in two hash tables
// (peripheral_trunks.h); trunks are state-transferred and file themselves again. Main thread only.
//
// States: -1 not known ("UNKNOWN"), 0 "IDLE", 1 "BUSY_INBOUND", 2 "BUSY_OUTBOUND", 3 "OUT_OF_SERVICE";
// 0 to 2 are in service. For IVR peripherals the trunk number carries the trunk group's peripheral number
// from bit 15 up and the port in the low 15 bits.
#pragma once

#include <cstdint>
#include <string>

#include "config/rows/central_rows.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;
class TrunkGroupPerformBase;

class Trunk : public StdObject {
    DECLARE_STD_CLASS(Trunk)
  public:
    static constexpr int32_t kUnknown = -1;
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kBusyInbound = 1;
    static constexpr int32_t kBusyOutbound = 2;
    static constexpr int32_t kOutOfService = 3;
    static constexpr int32_t kBuckets = 37;

    Trunk() = default;
    Trunk(const config_rows::TrunkConfigRecord& record, PeripheralBase* peripheral);
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // The row's ID and number, the trunk group forgotten and set again; the buckets stay (the peripheral
    // re-files a trunk whose number changes).
    void Reconfigure(const config_rows::TrunkConfigRecord& record);
    void SetPeripheralNumber(int32_t number) { m_PeripheralNumber = number; }
    void SetTrunkGroup(int32_t trunkGroupID);
    // The trunk no longer belongs to a trunk group: number -1, no trunk group object.
    void DetachFromTrunkGroup() {
        m_TrunkGroupPeripheralNumber = -1;
        m_TrunkGroupPerform = nullptr;
    }
    void ComputeBuckets();

    void SetState(int32_t state);
    void SetIdle() { SetState(kIdle); }
    void SetBusyInbound() { SetState(kBusyInbound); }
    void SetBusyOutbound() { SetState(kBusyOutbound); }
    void SetOutOfService() { SetState(kOutOfService); }
    void SetStateUnknown() { SetState(kUnknown); }
    static const char* StateName(int32_t state);

    void SetCall(StdObjectBase* call);
    void ClearCall(bool notify);
    void CountInboundCall();
    void CountOutboundCall();

    int32_t GetTrunkID() const { return m_TrunkID; }
    int32_t GetPeripheralNumber() const { return m_PeripheralNumber; }
    int32_t GetTrunkGroupPeripheralNumber() const { return m_TrunkGroupPeripheralNumber; }
    int32_t GetState() const { return m_State; }
    StdObjectBase* GetCall() const { return m_Call; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    TrunkGroupPerformBase* GetTrunkGroupPerform() const { return m_TrunkGroupPerform; }
    int32_t GetNumberBucket() const { return m_NumberBucket; }
    int32_t GetIDBucket() const { return m_IDBucket; }

    // The admin dump of a peripheral's trunks.
    void DumpLine(std::string& text) const;
    static void DumpHeader(std::string& text);
    // The port of a trunk number as the peripheral's client type gives it.
    static int32_t PortOf(int32_t peripheralNumber, int32_t clientType);

    ObjectLink m_NumberLink;
    ObjectLink m_IDLink;

  private:
    int32_t m_TrunkID = -1;
    int32_t m_PeripheralNumber = -1;
    int32_t m_TrunkGroupPeripheralNumber = -1;
    int32_t m_State = kUnknown;
    int32_t m_NumberBucket = -1;
    int32_t m_IDBucket = -1;
    StdObjectBase* m_Call = nullptr;
    PeripheralBase* m_Peripheral = nullptr;
    TrunkGroupPerformBase* m_TrunkGroupPerform = nullptr;
};
