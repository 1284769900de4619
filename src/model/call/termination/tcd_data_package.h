// The view of a termination call detail record that Zelvo reads (QEX::TCDData), and the package that
// offers it over a call and its record (TCDDataPackage). The package lives only while the record is
// published; it neither owns nor changes the call or the record, except the flag byte that makes Zelvo
// see disposition flag 8 (DBCDF_HANDLED_OTHER). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "zelvo/payload/tcd_data.h"

class Call;

class TCDDataPackage : public QEX::TCDData {
  public:
    // The record is at least the 280 bytes of the fixed part.
    TCDDataPackage(const Call& call, const uint8_t* record) : m_Call(call), m_Record(record) {}

    uint64_t GetDateTime() const override;
    int32_t GetRouterCallKeyCallID() const override { return Int(4); }
    int32_t GetUniqueKey() const override;
    int32_t GetSkillGroupSkillTargetID() const override { return Int(92); }
    // The precision queue skill group of the agent's membership: none is modelled here (0).
    int32_t GetPQSkillGroup() const override { return 0; }
    int32_t GetCallTypeID() const override { return Int(132); }
    int32_t GetPeripheralID() const override;
    int32_t GetMRDomainID() const override { return Int(148); }
    int64_t GetCallID() const override { return Int(8); }
    int32_t GetPeripheralCallType() const override { return m_Record[12]; }
    int32_t GetCallDisposition() const override { return m_Record[13]; }
    int32_t GetCallDispositionFlag() const override { return m_Flag == 1 ? 8 : Int(116); }
    int64_t GetHoldTime() const override { return Int(36); }
    int64_t GetTalkTime() const override { return Int(40); }
    int64_t GetWorkTime() const override { return Int(44); }
    uint64_t GetCallInitTime() const override;
    std::string GetANI() const override;
    std::string GetDNIS() const override;
    int32_t GetSourceAgentSkillTargetID() const override { return Int(112) == -1 ? 0 : Int(112); }
    int32_t GetAgentSkillTargetID() const override { return Int(88) == -1 ? 0 : Int(88); }
    int64_t GetRingTime() const override { return Int(24); }
    int64_t GetDelayTime() const override { return Int(28); }
    std::string GetDigitsDialed() const override;
    std::string GetWrapupData() const override;
    void SetFlag(uint8_t flag) override { m_Flag = flag; }

    const Call& GetCall() const { return m_Call; }
    uint8_t GetFlag() const { return m_Flag; }

  private:
    int32_t Int(size_t offset) const;

    const Call& m_Call;
    const uint8_t* m_Record;
    uint8_t m_Flag = 0;
};
