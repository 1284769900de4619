/*
 * Ties a conference party to its call through a counted reference and keeps copies of the party's
 * source connection and agent ids. The constructor takes the reference and the destructor gives it
 * back, unless Detach has cleared the pointer first. A transfer carries the fields but not the
 * count, so TransferComplete takes the reference anew. An absent source connection is stored as a
 * null device id with -1 for call id and type.
 */
#include "model/call/conference_party.h"

#include <cstdio>

#include "model/call/call.h"
#include "model/call/data/call_environment.h"

IMPLEMENT_STD_CLASS(ConferenceParty, ConnectionIDObj)

ConferenceParty::ConferenceParty(const CSTAConnectionRecord& connection, Call* call, uint64_t joinTime)
    : m_Call(call), m_ConferenceInitTime(joinTime != 0 ? joinTime : call_env::Now()) {
    SetConnectionID(&connection);
    if (m_Call != nullptr) m_Call->AddReference(kHolderConferenceParty);
}

ConferenceParty::~ConferenceParty() {
    // After Detach the pointer is null and the call is neither released nor unlinked here; only
    // the party's own strings remain to be freed.
    if (m_Call != nullptr) {
        m_Call->RemoveReference(kHolderConferenceParty);
        m_Call->LinkConferenceControllerCall(nullptr);
        m_Call = nullptr;
    }
    ClearSrcConnection(1);
    AssignFieldString(m_DstAgentID, nullptr);
}

void ConferenceParty::DefineFields(int16_t version, int32_t withStatics) {
    ConnectionIDObj::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Call, FT_OBJECT_REF);
    STD_FIELD(m_ConferenceInitTime, FT_TIME);
    STD_FIELD(m_NextParty, FT_OBJECT_LINK);
    STD_FIELD(m_SrcAgentID, FT_C_STRING);
    STD_FIELD(m_SrcAgentSkillGrpNumber, FT_LONG);
    STD_FIELD(m_DstAgentID, FT_C_STRING);
    STD_FIELD(m_DstAgentSkillGrpNumber, FT_LONG);
    STD_FIELD(m_SrcCallID, FT_LONG);
    STD_FIELD(m_SrcDeviceID, FT_C_STRING);
    STD_FIELD(m_SrcDeviceIDType, FT_LONG);
    (void)withStatics;
}

void ConferenceParty::TransferComplete(int16_t version) {
    ConnectionIDObj::TransferComplete(version);
    // Holder references are not transferred: the party holds its call again.
    if (m_Call != nullptr) m_Call->AddReference(kHolderConferenceParty);
}

// With `agentToo` 0 the agent id and skill group survive, which lets SetSrcConnectionID replace
// the connection without losing the agent.
void ConferenceParty::ClearSrcConnection(int32_t agentToo) {
    AssignFieldString(m_SrcDeviceID, nullptr);
    m_SrcCallID = -1;
    m_SrcDeviceIDType = -1;
    if (agentToo == 0) return;
    AssignFieldString(m_SrcAgentID, nullptr);
    m_SrcAgentSkillGrpNumber = -1;
}

void ConferenceParty::SetSrcConnectionID(const CSTAConnectionRecord& connection) {
    ClearSrcConnection(0);
    m_SrcCallID = connection.callID;
    AssignFieldString(m_SrcDeviceID, connection.deviceID);
    m_SrcDeviceIDType = connection.deviceIDType;
}

void ConferenceParty::GetSrcConnectionID(CSTAConnectionRecord* record) const {
    if (record == nullptr) return;
    record->callID = m_SrcCallID;
    // A party without a source device gives an empty string, since "%s" must not receive null.
    std::snprintf(record->deviceID, sizeof record->deviceID, "%s",
                  m_SrcDeviceID != nullptr ? m_SrcDeviceID : "");
    record->deviceIDType = m_SrcDeviceIDType;
}

void ConferenceParty::SetSrcAgentID(const char* agentID) {
    // An empty id is stored as null, so the getter has a single form for "no agent".
    AssignFieldString(m_SrcAgentID, agentID != nullptr && agentID[0] != '\0' ? agentID : nullptr);
}

void ConferenceParty::SetDstAgentID(const char* agentID) {
    AssignFieldString(m_DstAgentID, agentID != nullptr && agentID[0] != '\0' ? agentID : nullptr);
}
