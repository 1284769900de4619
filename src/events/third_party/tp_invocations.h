// The pending third-party requests as the request handlers and the confirmations reach them. A request that
// goes to a QTF on behalf of a CTI client, the console or the process itself is filed as one invocation under
// a QVO invoke id of its own (0xF0000000 or-ed with a 28-bit counter); the QTF's confirmation carries that id
// and is answered to the originator under the originator's ids. The map itself (TPServices, with its state
// transfer, counters and dump) belongs to the CTI clients' subsystem, which installs it as the provider of
// TPInvocationMap; without it nothing is filed, and a confirmation finds no invocation.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/router_call_key.h"
#include "controller/seams/installed.h"
#include "events/third_party/tp_request_dispatcher.h"
#include "messages/peripheral/csta/csta_image.h"

class Peripheral;
class StdObjectBase;
class Timer;

// One pending request: a copy of the request as it went to the QTF (image and private data) and the ids of
// its originator. The map owns it; the digit-delay timer of a take-back-and-transfer is the invocation's.
class TPInvocation {
  public:
    virtual ~TPInvocation() = default;
    // The object that stands for the invocation in the object model (the owner a timer names); none for an
    // invocation outside it.
    virtual StdObjectBase* AsObject() { return nullptr; }

    Peripheral* GetPeripheral() const { return m_Peripheral; }
    // The stored request: header, invoke ids, body, and its private data in area 2.
    const CSTAImage& GetCSTAEvent() const { return m_CSTAEvent; }
    const uint8_t* GetCSTAPrivateData() const { return m_CSTAEvent.Area2(); }
    uint16_t GetEventType() const { return m_CSTAEvent.EventType(); }
    // Replaces the stored request (a null private-data area leaves the stored one).
    void SetCSTAEvent(const CSTAImage& image, const uint8_t* area2);
    // What the map fills in when it files a request: the peripheral, the originator's ids, the QVO invoke
    // id and the source; the request itself is stored with SetCSTAEvent.
    void SetOriginator(Peripheral* peripheral, int32_t ctiInvokeID, int32_t clientInvokeID,
                       int32_t qvoInvokeID, TPInvokeSource source, const std::string& uniqueInstanceID);
    void SetCampaignData(int32_t campaignID, int32_t queryRuleID, const char* phone, const char* account);

    int32_t GetCTIInvokeID() const { return m_CTIInvokeID; }
    int32_t GetQVOInvokeID() const { return m_QVOInvokeID; }
    int32_t GetClientInvokeID() const { return m_ClientInvokeID; }
    TPInvokeSource GetInvokeSource() const { return m_InvokeSource; }
    const std::string& GetUniqueInstanceID() const { return m_UniqueInstanceID; }
    RouterCallKey GetPLQCallID() const { return m_plqCallID; }
    void SetPLQCallID(const RouterCallKey& key) { m_plqCallID = key; }
    int32_t GetAgentSkillTargetID() const { return m_AgentSkillTargetID; }
    void SetAgentSkillTargetID(int32_t id) { m_AgentSkillTargetID = id; }
    int16_t GetCurrentEvent() const { return m_CurrentEvent; }
    void SetCurrentEvent(int16_t type) { m_CurrentEvent = type; }
    int16_t GetInitEvent() const { return m_InitEvent; }
    void SetInitEvent(int16_t type) { m_InitEvent = type; }
    Timer* GetTakeBacknXferDigitDelayTimer() const { return m_TakeBacknXferDigitDelayTimer; }
    void SetTakeBacknXferDigitDelayTimer(Timer* timer) { m_TakeBacknXferDigitDelayTimer = timer; }
    int32_t GetCampaignID() const { return m_CampaignID; }
    int32_t GetQueryRuleID() const { return m_QueryRuleID; }
    const std::string& GetCustomerPhoneNumber() const { return m_CustomerPhoneNumber; }
    const std::string& GetCustomerAccountNumber() const { return m_CustomerAccountNumber; }

  protected:
    Peripheral* m_Peripheral = nullptr;
    CSTAImage m_CSTAEvent{};
    int32_t m_CTIInvokeID = -1;
    int32_t m_QVOInvokeID = -1;
    TPInvokeSource m_InvokeSource{};
    Timer* m_TakeBacknXferDigitDelayTimer = nullptr;
    int16_t m_CurrentEvent = 0;
    int16_t m_InitEvent = 0;
    RouterCallKey m_plqCallID{};
    int32_t m_CampaignID = 0;
    int32_t m_QueryRuleID = 0;
    std::string m_CustomerPhoneNumber;
    std::string m_CustomerAccountNumber;
    int32_t m_AgentSkillTargetID = -1;
    int32_t m_ClientInvokeID = -1;
    std::string m_UniqueInstanceID;
};

class TPCSTARequestMsg;

// The map of pending invocations, as the request handlers, the confirmations, the routing client and the
// maintenance-mode hand-over reach it. The default files nothing and finds nothing, but still issues the
// process's own invoke ids from its own counter: the programs install the CTI clients' TPServices (which
// keeps the counter with the model) as the provider (InstallTPServices); tests install doubles.
class TPInvocationMap {
  public:
    virtual ~TPInvocationMap() = default;
    // Files a request of a CTI client or the console (source by `source`): keeps the request's invoke id and
    // client invoke id as the originator's (the CTI server `ctiNumber`, 0 for the console), gives the
    // request (image and object) a new QVO invoke id and stores a copy of it → the invocation, or none when
    // nothing was filed.
    virtual TPInvocation* AddInvocationByCTIInvokeID(Peripheral& /*peripheral*/,
                                                     TPCSTARequestMsg& /*request*/,
                                                     const std::string& /*uniqueInstanceID*/,
                                                     TPInvokeSource /*source*/, int32_t /*ctiNumber*/ = 0) {
        return nullptr;
    }
    // Files a request of the process's own (source 2) under the QVO invoke id it carries → false when none.
    virtual bool AddInvocationByQVOInvokeID(Peripheral& /*peripheral*/, TPCSTARequestMsg& /*request*/) {
        return false;
    }
    // The next QVO invoke id: 0xF0000000 or-ed with a 28-bit counter that starts at 1 and wraps to 0 after
    // 0x0FFFFFFF.
    virtual int32_t NextQVOInvokeID() {
        m_Counter = (m_Counter + 1) & 0x0FFFFFFFu;
        return static_cast<int32_t>(0xF0000000u | m_Counter);
    }
    virtual TPInvocation* FindInvocationByQVOInvokeID(int32_t /*invokeID*/) { return nullptr; }
    // The invocation filed for the call of that router call key (its PLQ call id); none when there is none.
    virtual TPInvocation* FindInvocationByRouterCallKey(const RouterCallKey& /*key*/) { return nullptr; }
    // Removes and deletes the invocation (its timer with it); nothing for an unknown id.
    virtual void RemoveInvocation(int32_t /*invokeID*/) {}

  private:
    uint32_t m_Counter = 0;
};
QVO_SEAM(TPInvocationMap)
