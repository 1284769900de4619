/*
 * Registers the transfer fields of pending media requests and puts a received request back into
 * its peripheral's table. Each DefineFields runs its base version first, so the common request
 * fields are registered ahead of those of the derived class. Once the fields have arrived,
 * TransferComplete drops the received queue link and hands the request to the installed
 * PendingMediaLogins provider.
 */
#include "model/agent/media_login.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq_trace.h"

QVO_SEAM_DEFINE(PendingMediaLogins)

IMPLEMENT_STD_CLASS(MediaLoginBase, StdObject)
IMPLEMENT_STD_CLASS(MediaLoginRequest, MediaLoginBase)
IMPLEMENT_STD_CLASS(MediaAgentInitRequest, MediaLoginBase)

void MediaLoginBase::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // A version of 0 or below registers nothing beyond what StdObject defines; the derived classes
    // apply the same test to their own fields.
    if (version <= 0) return;
    STD_FIELD(m_QueueElement, FT_OBJECT_LINK);
    STD_FIELD(m_StartTime, FT_TIME);
    STD_FIELD(m_InvokeID, FT_LONG);
    STD_FIELD(m_ClientInvokeID, FT_LONG);
    STD_FIELD(m_UniqueInstanceID, FT_STD_STRING);
    STD_FIELD(m_MRDID, FT_LONG);
    STD_FIELD(m_AgentMode, FT_LONG);
    STD_FIELD(m_MaxTaskLimit, FT_LONG);
    STD_FIELD(m_MaxBeyondTaskLimit, FT_LONG);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_AgentSkillTargetID, FT_LONG);
    STD_FIELD(m_AgentInfo, FT_STD_STRING);
    STD_FIELD(m_ReqType, FT_ULONG);
    (void)withStatics;
}

void MediaLoginBase::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The table links the request again; the link as received names the sender's neighbours.
    m_QueueElement.Reset();
    // The table call below dereferences the peripheral, so a request that arrived without one must
    // stop here.
    if (m_Peripheral == nullptr) {
        LNQErrorMessage("MediaLoginBase::TransferComplete - State Transfer Failed!");
        return;
    }
    GetPendingMediaLogins().AddPendingMediaLogin(*m_Peripheral, *this);
}

void MediaLoginRequest::DefineFields(int16_t version, int32_t withStatics) {
    MediaLoginBase::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_AgentID, FT_STD_STRING);
    STD_FIELD(m_IsAvailable, FT_BOOL);
    STD_FIELD(m_ApplicationPathID, FT_LONG);
    (void)withStatics;
}

void MediaAgentInitRequest::DefineFields(int16_t version, int32_t withStatics) {
    MediaLoginBase::DefineFields(version, 0);
    if (version <= 0) return;
    // The agent is a number here, while MediaLoginRequest registers a member of the same name as
    // text; the two field types must not be swapped.
    STD_FIELD(m_AgentID, FT_LONG);
    STD_FIELD(m_IsInterrupted, FT_BOOL);
    STD_FIELD(m_InterruptingMRDID, FT_LONG);
    STD_FIELD(m_InterruptingInvokeID, FT_LONG);
    STD_FIELD(m_IsNotReady, FT_BOOL);
    STD_FIELD(m_AvailableDuration, FT_LONG);
    STD_FIELD(m_LogonDuration, FT_LONG);
    STD_FIELD(m_NotReadyDuration, FT_LONG);
    STD_FIELD(m_RoutableDuration, FT_LONG);
    STD_FIELD(m_NumTasks, FT_LONG);
    STD_FIELD(m_SessionID, FT_LONG);
    (void)withStatics;
}
