// Pending KVQ requests of multichannel agents: MediaLoginBase with MediaLoginRequest (a media login) and
// MediaAgentInitRequest (an agent init). The peripheral keeps a request as such an object when it cannot
// process it at once and processes it later; the objects travel with the state, and on the receiving side
// each one files itself again in its peripheral's pending-request table. Their fields are filled and read
// by the peripheral's KVQ handling; they carry no behaviour of their own. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class MediaLoginBase;
class PeripheralBase;

// The peripheral's table of pending KVQ requests as a request files itself again after a state transfer.
// Provided by the peripheral's agent tables (model/peripheral_agents).
class PendingMediaLogins {
  public:
    virtual ~PendingMediaLogins() = default;
    // Files a pending KVQ request in the peripheral's pending-request table (521 buckets by agent).
    virtual void AddPendingMediaLogin(PeripheralBase& /*peripheral*/, MediaLoginBase& /*request*/) {}
};

// The programs install the peripheral's agent tables as the provider (tests install doubles).
QVO_SEAM(PendingMediaLogins)

class MediaLoginBase : public StdObject {
    DECLARE_STD_CLASS(MediaLoginBase)
  public:
    MediaLoginBase() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Files the request in its peripheral's pending-request table; without a peripheral it is traced at error
    // level "MediaLoginBase::TransferComplete - State Transfer Failed!" and stays out of the table.
    void TransferComplete(int16_t version) override;

    ObjectLink m_QueueElement;
    uint64_t m_StartTime = 0;
    int32_t m_InvokeID = 0;
    int32_t m_ClientInvokeID = 0;
    std::string m_UniqueInstanceID;
    int32_t m_MRDID = 0;
    int32_t m_AgentMode = 0;
    int32_t m_MaxTaskLimit = 0;
    int32_t m_MaxBeyondTaskLimit = 0;
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_AgentSkillTargetID = 0;
    std::string m_AgentInfo;
    uint32_t m_ReqType = 0xFFFFFFFFu;
};

class MediaLoginRequest : public MediaLoginBase {
    DECLARE_STD_CLASS(MediaLoginRequest)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override;

    std::string m_AgentID;
    int32_t m_IsAvailable = 0;
    int32_t m_ApplicationPathID = 0;
};

class MediaAgentInitRequest : public MediaLoginBase {
    DECLARE_STD_CLASS(MediaAgentInitRequest)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t m_AgentID = 0;
    int32_t m_IsInterrupted = 0;
    int32_t m_InterruptingMRDID = 0;
    int32_t m_InterruptingInvokeID = 0;
    int32_t m_IsNotReady = 0;
    int32_t m_AvailableDuration = 0;
    int32_t m_LogonDuration = 0;
    int32_t m_NotReadyDuration = 0;
    int32_t m_RoutableDuration = 0;
    int32_t m_NumTasks = 0;
    int32_t m_SessionID = 0;
};
