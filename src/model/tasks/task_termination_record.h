// The termination call detail (TCD) record of a multichannel task: the call record's layout (280-byte fixed
// part, then 24 floating strings, the expanded call context block and three more floating strings) with what
// a task puts in each field. Fixed part (little-endian int32 unless noted): @0 task day, @4 router call key,
// @8 -1, @12 u8 routed-by type, @13 u8 disposition, @14 u8 0, @15 u8 answered within service level ('Y' or
// 'N'), @16 network time, @20 duration, @24 offer (ring) seconds, @28 delay seconds, @32 time to abandon
// (ring
// + delay + network for dispositions 3 and 35 to 37, else 0), @36 paused, @40 active, @44 wrap-up seconds,
// @48 0, @52/@56 -1, @60 route id, @64/@68/@72 -1, @76 KWV call key, @80/@84 its parent and child, @88 agent,
// @92 skill group, @96 service skill target ids, @100 -1, @104 priority, @108/@112 -1, @116 disposition flag,
// @120 sequence number, @124/@128 now (high half first), @132 call type id, @136 invoke id, @140 u8 0, @141
// u8 queued by router, @148 MRD, @152 application disposition, @160 network queue time, @164/@168/@172 routed
// skill group, service and agent, @192 ECC payload id, @196/@204 active and wrap-up start, @244/@252
// transfer and termination times (high halves first; @164 to @259 in the TVL flavour only, 0 in the TDM
// flavour), @260..@279 five -1; every other byte 0. Floating
// strings: digits dialed "", the ten variables (40 each), DNIS "", user-to-user "", application string 1
// (40), wrap-up data (40), application string 2 (40), application data (100), the agent's peripheral number,
// then six empty strings; the ECC block (u32 size, the bytes, zeros to a multiple of 4); the agent's session
// id (63 at most; TVL flavour, empty otherwise) and two empty strings. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "model/call/termination/tcd_data_package.h"
#include "model/tasks/task_obj.h"

inline constexpr int32_t kTaskTCDFixedPartSize = 280;

// The record's disposition flag for a disposition: 2 abandoned, 1 handled, 3, 5 (redirected) or 4 (other).
int32_t TaskCallDispositionFlag(int32_t disposition);

// The task's record as Zelvo reads it (slots of QEX::TCDData); lives while the record is published.
class TaskObj::TCDDataPackage : public QEX::TCDData {
  public:
    TCDDataPackage(const TaskObj& task, const uint8_t* record) : m_Task(task), m_Record(record) {}

    uint64_t GetDateTime() const override;
    int32_t GetRouterCallKeyCallID() const override { return Int(4); }
    int32_t GetUniqueKey() const override;
    int32_t GetSkillGroupSkillTargetID() const override { return Int(92); }
    int32_t GetPQSkillGroup() const override;
    int32_t GetCallTypeID() const override { return Int(132); }
    int32_t GetPeripheralID() const override;
    int32_t GetMRDomainID() const override { return Int(148); }
    int64_t GetCallID() const override { return static_cast<int64_t>(static_cast<uint64_t>(Int(8))); }
    int32_t GetPeripheralCallType() const override { return m_Record[12]; }
    int32_t GetCallDisposition() const override { return m_Record[13]; }
    int32_t GetCallDispositionFlag() const override { return Int(116); }
    int64_t GetHoldTime() const override { return Int(36); }
    int64_t GetTalkTime() const override { return Int(40); }
    int64_t GetWorkTime() const override { return Int(44); }
    uint64_t GetCallInitTime() const override { return m_Task.GetTaskInitTime(); }
    std::string GetANI() const override { return m_Task.GetApplicationString1(); }
    std::string GetDNIS() const override { return m_Task.GetScriptSelector(); }
    int32_t GetSourceAgentSkillTargetID() const override { return Int(112) == -1 ? 0 : Int(112); }
    int32_t GetAgentSkillTargetID() const override { return Int(88) == -1 ? 0 : Int(88); }
    int64_t GetRingTime() const override { return Int(24); }
    int64_t GetDelayTime() const override { return Int(28); }
    std::string GetDigitsDialed() const override { return {}; }
    std::string GetWrapupData() const override { return m_Task.GetWrapupData(); }
    void SetFlag(uint8_t /*flag*/) override {}

  private:
    int32_t Int(int32_t offset) const;

    const TaskObj& m_Task;
    const uint8_t* m_Record;
};
