// Pre-routed calls: what the controller knows of a call the central controller has routed before the call
// shows up on a peripheral (router call key, target, numbers, call variables, expanded call context).
// PreRoutedCall is the general record; QVOPreRoutedCall adds what the controller keeps (routing client
// members, call source peripheral, JVN dialogue, agent and skill group, pending ring-no-answer abort).
// Calls come from a pool (pre_routed_call_pool.h) and go back to it; a live call sits in one list of live
// pre-routed calls through m_ThreadedList. Every object is registered for state transfer. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/router_call_key.h"
#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;

// The CSTA connection identifier as images and records carry it (72 bytes): int32 call ID (-1 none) at 0,
// device ID text[64] at 4, int32 device ID type at 68 (0 static, 1 dynamic).
struct ConnectionID {
    int32_t callID = 0;
    char deviceID[64] = {};
    int32_t deviceIDType = 0;
};
static_assert(sizeof(ConnectionID) == 72, "a connection identifier is 72 bytes");

// The router call key: {date of call, router call ID}, 8 bytes.

inline constexpr int32_t kNumPeripheralVariables = 10;
// A peripheral variable slot: at most 40 characters and the terminator.
inline constexpr size_t kPeripheralVariableSlot = 41;

class PreRoutedCall : public StdObject {
    DECLARE_STD_CLASS(PreRoutedCall)
  public:
    // The factory's object: target -1.
    PreRoutedCall();
    explicit PreRoutedCall(int32_t peripheralTargetID);
    ~PreRoutedCall() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    // Frees the strings, peripheral variables and expanded call context and gives every field its reset
    // value, the target the given one.
    virtual void Reset(int32_t peripheralTargetID);
    virtual void SetRoutingCrossRefID(int32_t id) { m_RoutingCrossRefID = id; }

    // The string setters free the old text and keep a copy of the new one (null stays null).
    void SetANI(const char* text) { ReplaceText(&m_ANI, text); }
    void SetDialedNumber(const char* text) { ReplaceText(&m_DialedNumber, text); }
    void SetCED(const char* text) { ReplaceText(&m_CED, text); }
    void SetDBString(const char* text) { ReplaceText(&m_DBstring, text); }
    const char* GetANI() const { return m_ANI; }
    const char* GetDialedNumber() const { return m_DialedNumber; }
    const char* GetCED() const { return m_CED; }
    const char* GetDBString() const { return m_DBstring; }
    void SetRouteID(int32_t id) { m_RouteID = id; }
    int32_t GetRouteID() const { return m_RouteID; }
    void SetRouterCallKey(int32_t dateOfCall, int32_t callID) { m_RouterCallKey = {dateOfCall, callID}; }
    const RouterCallKey& GetRouterCallKey() const { return m_RouterCallKey; }
    void SetRouterCallKeySequenceNumber(int32_t number) { m_RouterCallKeySequenceNumber = number; }
    int32_t GetRouterCallKeySequenceNumber() const { return m_RouterCallKeySequenceNumber; }
    int32_t GetPeripheralTargetID() const { return m_PeripheralTargetID; }
    void SetDelayQTime(int32_t value) { m_DelayQTime = value; }
    int32_t GetDelayQTime() const { return m_DelayQTime; }
    void SetPreRouteType(int32_t type) { m_PreRouteType = type; }
    int32_t GetPreRouteType() const { return m_PreRouteType; }
    int32_t GetRoutingCrossRefID() const { return m_RoutingCrossRefID; }
    uint64_t GetDateTime() const { return m_DateTime; }

    // Frees the old block (size 0); a positive length keeps a copy of the bytes.
    void SetExpandedCallContextData(int32_t length, const uint8_t* bytes);
    int32_t GetExpandedCallContextDataSize() const { return m_ExpandedCallContextDataSize; }
    const uint8_t* GetExpandedCallContextData() const { return m_ExpandedCallContextData; }
    // Frees the ten variables (unset); a non-null array of ten 41-byte slots sets each to its slot's text
    // (at most 40 characters, the slot need not be terminated).
    void SetPeripheralVariables(const char (*slots)[kPeripheralVariableSlot]);
    // Writes each variable into its slot, an unset one as an empty text.
    void GetPeripheralVariables(char (*slots)[kPeripheralVariableSlot]) const;
    const char* GetPeripheralVariable(int32_t index) const { return m_PeripheralVar[index]; }

    const ConnectionID& GetCallSourceConnection() const { return m_CallSourceConnection; }

    ObjectLink m_ThreadedList;

  protected:
    // Frees *member and stores a copy of text (null stays null).
    static void ReplaceText(char** member, const char* text);
    void FreeBaseData();
    void ResetBaseFields(int32_t peripheralTargetID);

    uint64_t m_DateTime = 0;
    int32_t m_RouteID = -1;
    RouterCallKey m_RouterCallKey;
    int32_t m_RouterCallKeySequenceNumber = -1;
    int32_t m_PeripheralTargetID = -1;
    int32_t m_DelayQTime = 0;
    int32_t m_PreRouteType = 0;
    char* m_ANI = nullptr;
    char* m_DialedNumber = nullptr;
    char* m_CED = nullptr;
    char* m_DBstring = nullptr;
    char* m_PeripheralVar[kNumPeripheralVariables] = {};
    int32_t m_ExpandedCallContextDataSize = 0;
    uint8_t* m_ExpandedCallContextData = nullptr;
    ConnectionID m_CallSourceConnection;
    int32_t m_RoutingCrossRefID = -1;
};

class QVOPreRoutedCall : public PreRoutedCall {
    DECLARE_STD_CLASS(QVOPreRoutedCall)
  public:
    static constexpr uint8_t kCallQueuedByRouterUnknown = 255;

    // The factory's object: target -1, time 0.
    QVOPreRoutedCall();
    // A call for the target, stamped with the current time.
    explicit QVOPreRoutedCall(int32_t peripheralTargetID);
    ~QVOPreRoutedCall() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    // After a receive: a call whose ring-no-answer abort is pending is filed again in its peripheral's
    // pending list (the transferred stamp is kept), a waiting route request in its peripheral's pending
    // pre-routed call list, a legacy pre-call (only those keep a route-selected label) in its peripheral's
    // list of legacy pre-calls.
    void TransferComplete(int16_t version) override;
    // The base reset, the clearing of the pool's release, then the time (0 for target -1, else now), the
    // reset values, no agent services, no virtual-agent configuration.
    void Reset(int32_t peripheralTargetID) override;

    // Destroys the routing client members, frees the controller's strings, releases the IVR call and frees
    // the base strings, variables and expanded call context.
    void ClearCall();

    // ---- call source ----
    void SetCallSource(PeripheralBase* peripheral, const ConnectionID& connection);
    void ClearCallSource();
    // Only a route request of the peripheral that waits for the router's pre-route has a call source.
    bool HasCallSource() const {
        return m_CallSourceConnection.callID != 0 || m_CallSourceConnection.deviceID[0] != 0;
    }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    // The peripheral's call of the call source connection, none without a peripheral.
    StdObjectBase* FindCall() const;
    void SetRouterCallKey(int32_t dateOfCall, int32_t callID, int32_t sequenceNumber);
    void GetRouterCallKey(int32_t* dateOfCall, int32_t* callID, int32_t* sequenceNumber) const;

    // ---- routing client members ----
    // The member of the routing client gets the label; without one a new member is appended.
    void SetRouteSelected(int32_t routingClientID, const char* label);
    // The label of the routing client's member; empty without one.
    std::string GetRouteSelected(int32_t routingClientID) const;
    int32_t GetNumRoutingClients() const { return m_NumRoutingClients; }
    // The routing client members (the first names the call's routing client) and the router's invoke id.
    const StdObjectArray& GetRoutingClientMembers() const { return m_RoutingClientMembers; }
    int32_t GetInvokeID() const { return m_InvokeID; }
    void SetInvokeID(int32_t id) { m_InvokeID = id; }

    // ---- agent services (each at most once) ----
    void AddAgentService(int32_t id);
    int32_t FindAgentService(int32_t id) const { return m_AgentServices.Find(id); }
    void RemoveAgentService(int32_t id);
    int32_t GetNumAgentServices() const { return m_AgentServices.GetSize(); }

    // ---- ring-no-answer abort ----
    void SetPendingRNADTAbortInd() { m_PendingRNADTAbortInd = 1; }
    void ClearPendingRNADTAbortInd() { m_PendingRNADTAbortInd = 0; }
    int32_t GetPendingRNADTAbortInd() const { return m_PendingRNADTAbortInd; }
    void SetQueueInitTime(uint64_t time) { m_QueueInitTime = time; }
    uint64_t GetQueueInitTime() const { return m_QueueInitTime; }
    // A device-target pre-call ended because the target rang without answer (or the peripheral drops its
    // calls): DEVICE_TARGET_ABORT_IND to the central controller and a dummy termination record.
    void RNAAbortCallHandler();

    void ClearRequeryEnabled() { m_RequeryEnabled = 0; }
    void ClearWhisperEnabled() { m_WhisperEnabled = 0; }

    // ---- plain fields ----
    int32_t GetMRDomainID() const { return m_MRDomainID; }
    void SetMRDomainID(int32_t id) { m_MRDomainID = id; }
    void SetInstrument(const char* text) { ReplaceText(&m_Instrument, text); }
    const char* GetInstrument() const { return m_Instrument; }
    void SetRouteSelectedLabel(const char* text) { ReplaceText(&m_RouteSelected, text); }
    const char* GetRouteSelectedLabel() const { return m_RouteSelected; }
    void SetAgentPeripheralNumber(const char* text) { ReplaceText(&m_AgentPeripheralNumber, text); }
    const char* GetAgentPeripheralNumber() const { return m_AgentPeripheralNumber; }
    void SetJVNCalledPartyNumber(const char* text) { ReplaceText(&m_JVN_CalledPartyNumber, text); }
    const char* GetJVNCalledPartyNumber() const { return m_JVN_CalledPartyNumber; }
    // The network (JVN) call data: physical controller, routing client, remote physical controller, remote
    // routing client, dialogue, remote dialogue, group delivery key, data, router private data (in this
    // order) and the call correlation id.
    struct NetworkIDs {
        int32_t physicalControllerID = 0;
        int32_t routingClientID = 0;
        int32_t remotePhysicalControllerID = 0;
        int32_t remoteRoutingClientID = 0;
        int32_t dialogID = 0;
        int32_t remoteDialogID = 0;
        int32_t groupDeliveryKey = 0;
        int32_t data = 0;
        int32_t routerPrivateData = 0;
        uint8_t ccid[8] = {};
    };
    NetworkIDs GetNetworkIDs() const;
    void SetNetworkIDs(const NetworkIDs& ids);
    void SetSCTCallGUID(const char* text) { ReplaceText(&m_SCT_CallGUID, text); }
    const char* GetSCTCallGUID() const { return m_SCT_CallGUID; }
    void SetAgentGreeting(const char* text) { ReplaceText(&m_AgentGreeting, text); }
    int32_t GetServiceSkillTargetID() const { return m_ServiceSkillTargetID; }
    void SetServiceSkillTargetID(int32_t id) { m_ServiceSkillTargetID = id; }
    int32_t GetSkillGroupSkillTargetID() const { return m_SkillGroupSkillTargetID; }
    void SetSkillGroupSkillTargetID(int32_t id) { m_SkillGroupSkillTargetID = id; }
    int32_t GetAgentSkillTargetID() const { return m_AgentSkillTargetID; }
    void SetAgentSkillTargetID(int32_t id) { m_AgentSkillTargetID = id; }
    int32_t GetRequeryEnabled() const { return m_RequeryEnabled; }
    void SetRequeryEnabled(int32_t on) { m_RequeryEnabled = on != 0 ? 1 : 0; }
    int32_t GetWhisperEnabled() const { return m_WhisperEnabled; }
    void SetWhisperEnabled(int32_t on) { m_WhisperEnabled = on != 0 ? 1 : 0; }
    uint8_t GetCallQueuedByRouter() const { return m_CallQueuedByRouter; }
    void SetCallQueuedByRouter(uint8_t value) { m_CallQueuedByRouter = value; }
    StdObjectBase* GetIVRCall() const { return m_IVRCall; }
    // Links the IVR call (the link to a previous one is released first).
    void SetIVRCall(StdObjectBase* call);
    const std::string& GetCcaiConfigId() const { return m_CcaiConfigId; }
    void SetCcaiConfigId(const std::string& id) { m_CcaiConfigId = id; }
    int32_t GetCallTypeID() const { return m_CallTypeID; }
    void SetCallTypeID(int32_t id) { m_CallTypeID = id; }
    // ---- what the router's pre-route and pre-call messages fill ----
    void SetPeripheral(PeripheralBase* peripheral) { m_Peripheral = peripheral; }
    const char* GetAgentGreeting() const { return m_AgentGreeting; }
    int32_t GetDelayTime() const { return m_DelayTime; }
    void SetDelayTime(int32_t seconds) { m_DelayTime = seconds; }
    int32_t GetSkillGroupDelayQTime() const { return m_SkillGroupDelayQTime; }
    void SetSkillGroupDelayQTime(int32_t seconds) { m_SkillGroupDelayQTime = seconds; }
    int32_t GetRoutedServiceSkillTargetID() const { return m_RoutedServiceSkillTargetID; }
    void SetRoutedServiceSkillTargetID(int32_t id) { m_RoutedServiceSkillTargetID = id; }
    int32_t GetCustomerDefinitionID() const { return m_CustomerDefinitionID; }
    void SetCustomerDefinitionID(int32_t id) { m_CustomerDefinitionID = id; }
    int32_t GetRoutingType() const { return m_RoutingType; }
    void SetRoutingType(int32_t type) { m_RoutingType = type; }
    int32_t GetServiceRequested() const { return m_ServiceRequested; }
    void SetServiceRequested(int32_t value) { m_ServiceRequested = value; }
    int32_t GetECCPayloadID() const { return m_ECCPayloadID; }
    void SetECCPayloadID(int32_t id) { m_ECCPayloadID = id; }
    uint8_t GetDirectAgent() const { return m_directagent; }
    void SetDirectAgent(uint8_t flag) { m_directagent = flag; }
    const uint8_t* GetOrigRCCallID() const { return m_OrigRCCallID; }
    void SetOrigRCCallID(const uint8_t (&id)[8]) {
        for (size_t i = 0; i < sizeof m_OrigRCCallID; ++i) m_OrigRCCallID[i] = id[i];
    }
    int16_t GetOrigOperationType() const { return m_OrigOperationType; }
    void SetOrigOperationType(int16_t type) { m_OrigOperationType = type; }
    void SetSCTLocationParamPKID(const char* text) { ReplaceText(&m_SCT_LocationParamPKID, text); }
    const char* GetSCTLocationParamPKID() const { return m_SCT_LocationParamPKID; }
    void SetSCTLocationParamName(const char* text) { ReplaceText(&m_SCT_LocationParamName, text); }
    const char* GetSCTLocationParamName() const { return m_SCT_LocationParamName; }
    void SetSCTSIPHeader(const char* text) { ReplaceText(&m_SCT_SIPHeader, text); }
    const char* GetSCTSIPHeader() const { return m_SCT_SIPHeader; }
    const StdLongArray& GetAgentServices() const { return m_AgentServices; }

    ObjectLink m_PendingRNADTAbortIndThreadedList;
    // The 100 ns time at which the pre-call was held back for the controller's pre-call delay; 0 while no
    // delay runs.
    uint64_t GetPreCallDelayStartTime() const { return m_PreCallDelayStartTime; }
    void SetPreCallDelayStartTime(uint64_t time) { m_PreCallDelayStartTime = time; }

  private:
    void InitialValues();
    void ResetQVOFields();
    void FreeQVOStrings();
    void DestroyMembers();

    int32_t m_MRDomainID = 1;
    int32_t m_NumRoutingClients = 0;
    StdObjectArray m_RoutingClientMembers;
    PeripheralBase* m_Peripheral = nullptr;
    char* m_Instrument = nullptr;
    int32_t m_JVN_PhysCtrlrID = 0;
    int32_t m_JVN_RCID = 0;
    int32_t m_JVN_RemotePhysCtrlrID = 0;
    int32_t m_JVN_RemoteRCID = 0;
    int32_t m_JVN_DialogID = 0;
    int32_t m_JVN_RemoteDialogID = 0;
    int32_t m_JVN_GrpDelKey = 0;
    int32_t m_JVN_Data = 0;
    int32_t m_JVN_RouterPrivateData = 0;
    uint8_t m_JVN_CCID[8] = {};
    char* m_JVN_CalledPartyNumber = nullptr;
    int32_t m_CallTypeID = -1;
    int32_t m_InvokeID = -1;
    int32_t m_TaskStartTimeout = 0;
    int32_t m_DelayTime = 0;
    char* m_RouteSelected = nullptr;
    int32_t m_ServiceSkillTargetID = -1;
    int32_t m_RoutedServiceSkillTargetID = -1;
    int32_t m_SkillGroupSkillTargetID = -1;
    int32_t m_AgentSkillTargetID = -1;
    char* m_AgentPeripheralNumber = nullptr;
    int32_t m_RequeryEnabled = 0;
    uint8_t m_CallQueuedByRouter = kCallQueuedByRouterUnknown;
    int32_t m_SkillGroupDelayQTime = 0;
    StdObjectBase* m_IVRCall = nullptr;
    int32_t m_PendingRNADTAbortInd = 0;
    uint64_t m_QueueInitTime = 0;
    char* m_SCT_CallGUID = nullptr;
    char* m_SCT_LocationParamPKID = nullptr;
    char* m_SCT_LocationParamName = nullptr;
    char* m_SCT_SIPHeader = nullptr;
    uint8_t m_directagent = 0;
    int32_t m_ServiceRequested = 0;
    int32_t m_ECCPayloadID = 0;
    int32_t m_WhisperEnabled = 0;
    char* m_AgentGreeting = nullptr;
    int32_t m_CustomerDefinitionID = 0;
    int32_t m_RoutingType = 0;
    uint64_t m_PreCallDelayStartTime = 0;
    StdLongArray m_AgentServices;
    std::string m_CcaiConfigId;
    uint8_t m_OrigRCCallID[8] = {};
    int16_t m_OrigOperationType = 0;
};

// The fields that only qvo-tvl keeps (m_directagent, the whisper and greeting, customer definition,
// routing type, pre-call delay start, agent services, virtual-agent configuration, originating request):
// described for state transfer, checksum and dump only while on (the default). qvo-tdm switches them off
// at start-up, before any member table is built.
void SetPreRoutedCallTVLFields(bool on);
bool PreRoutedCallTVLFields();
