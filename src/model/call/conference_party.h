// ConferenceParty: one party connection on a conference controller's list (the controller is a Call with
// ConferenceControllerCall). The party names its own Call, holding that call's holder reference 0x2
// while it lives, and keeps the agents and the source connection of the party side with the time the
// party joined (100 ns units). Owned by the controller's conference list; transferred with it; main
// thread only.
#pragma once

#include <cstdint>

#include "foundation/object/object_list.h"
#include "model/call/data/connection_id.h"

class Call;

class ConferenceParty : public ConnectionIDObj {
    DECLARE_STD_CLASS(ConferenceParty)
  public:
    ConferenceParty() = default;
    // Takes the record as its connection and holds the call (reference 0x2); a join time of 0 is now.
    ConferenceParty(const CSTAConnectionRecord& connection, Call* call, uint64_t joinTime);
    // Releases the call's reference 0x2 and the call's link to its controller.
    ~ConferenceParty() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    Call* GetCall() const { return m_Call; }
    // Forgets the call without touching it (the call is going).
    void Detach() { m_Call = nullptr; }
    uint64_t GetConferenceInitTime() const { return m_ConferenceInitTime; }
    // Frees the source device id (call id and type -1); with `agentToo` also the source agent.
    void ClearSrcConnection(int32_t agentToo);
    void SetSrcConnectionID(const CSTAConnectionRecord& connection);
    void GetSrcConnectionID(CSTAConnectionRecord* record) const;
    const char* GetSrcDeviceID() const { return m_SrcDeviceID; }
    const char* GetSrcAgentID() const { return m_SrcAgentID; }
    void SetSrcAgentID(const char* agentID);
    int32_t GetSrcAgentSkillGrpNumber() const { return m_SrcAgentSkillGrpNumber; }
    void SetSrcAgentSkillGrpNumber(int32_t number) { m_SrcAgentSkillGrpNumber = number; }
    const char* GetDstAgentID() const { return m_DstAgentID; }
    void SetDstAgentID(const char* agentID);
    int32_t GetDstAgentSkillGrpNumber() const { return m_DstAgentSkillGrpNumber; }
    void SetDstAgentSkillGrpNumber(int32_t number) { m_DstAgentSkillGrpNumber = number; }

    ObjectLink m_NextParty;

  private:
    Call* m_Call = nullptr;
    uint64_t m_ConferenceInitTime = 0;
    char* m_SrcAgentID = nullptr;
    int32_t m_SrcAgentSkillGrpNumber = -1;
    char* m_DstAgentID = nullptr;
    int32_t m_DstAgentSkillGrpNumber = -1;
    int32_t m_SrcCallID = -1;
    char* m_SrcDeviceID = nullptr;
    int32_t m_SrcDeviceIDType = -1;
};
