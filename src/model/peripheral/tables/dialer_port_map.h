// DialerPortMap: one dialer port of a peripheral, as the central controller's dialer port map rows set it
// (dialer ID, port number, station); the service number, skill group number and call type are set later
// by a CTI client. The peripheral files its maps in two 37-bucket tables: by dialer ID (a dialer's ports
// are told apart by port number) and by station (bucket: the sum of (character & 0x1F) over the station,
// mod 37). A map is state-transferred and files itself again. Main thread only.
//
// Rows (ApplyDialerPortMapRow), keyed by dialer ID and port number, inserts (dialer ID, peripheral ID,
// "DialerPortMap ID"): add of a present map 0xA108806D, nothing changes; delete of a missing one
// 0xA108806E; update of a missing one 0xA108806F; another operation 0xE1088070 (operation, peripheral ID,
// "DialerPortMap"). An update re-files the map (its station may have changed). Nothing goes to the QTF.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;
class PeripheralTables;
namespace config_rows {
class DialerPortMapConfigRecord;
}

class DialerPortMap : public StdObject {
    DECLARE_STD_CLASS(DialerPortMap)
  public:
    static constexpr int32_t kBuckets = 37;
    static constexpr uint32_t kEventPresent = 0xA108806D;
    static constexpr uint32_t kEventDeleteMissing = 0xA108806E;
    static constexpr uint32_t kEventUpdateMissing = 0xA108806F;
    static constexpr uint32_t kEventBadOperation = 0xE1088070;

    DialerPortMap() = default;
    DialerPortMap(const config_rows::DialerPortMapConfigRecord& record, PeripheralBase* peripheral);
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // Copies port number and station; a row of another dialer ID leaves the map unchanged (traced,
    // category 8) → false. The caller re-files the map around the copy.
    bool SetConfiguration(const config_rows::DialerPortMapConfigRecord& record);
    // The station bucket: sum of (character & 0x1F), mod 37.
    static int32_t StationKey(const std::string& station);

    int32_t GetDialerID() const { return m_DialerID; }
    int32_t GetPortNumber() const { return m_PortNumber; }
    const std::string& GetStation() const { return m_Station; }
    // What a call at the station takes: service and skill group peripheral numbers (-1 none), call type.
    int32_t GetServiceNumber() const { return m_ServiceNumber; }
    int32_t GetSkillGroupNumber() const { return m_SkillGroupNumber; }
    int32_t GetCallType() const { return m_CallType; }
    // A CTI client's set-device-attributes request sets what later calls at the station take.
    void SetServiceNumber(int32_t number) { m_ServiceNumber = number; }
    void SetSkillGroupNumber(int32_t number) { m_SkillGroupNumber = number; }
    void SetCallType(int32_t type) { m_CallType = type; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }

    using StdObject::Dump;
    // " %6d   %8d  %7s    %8d       %8d     %8d\n": dialer ID, port number, station, service number, skill
    // group number, call type.
    void Dump(std::string& text) const;
    static void DumpHeader(std::string& text);

    ObjectLink m_IDLink;       // not described
    ObjectLink m_StationLink;  // not described

  private:
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_DialerID = -1;
    int32_t m_PortNumber = -1;
    std::string m_Station;
    int32_t m_ServiceNumber = -1;
    int32_t m_SkillGroupNumber = -1;
    int32_t m_CallType = -1;
};

void ApplyDialerPortMapRow(PeripheralTables& tables, PeripheralBase& peripheral, int32_t peripheralID,
                           const config_rows::DialerPortMapConfigRecord& record);
