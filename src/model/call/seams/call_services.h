// What a Call needs of the subsystems above the call model, one small interface per provider (installed at
// start-up; the defaults below stand until then): the KQ link's call counter, the agent model's agents and
// their lines, and the ending of a call (call clearing and termination). Tests install doubles. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"
#include "model/call/data/connection_id.h"

class Call;
class Peripheral;

// The process-wide call counter (the call key of a new call); the default has none (-1).
class CallKeySource {
  public:
    virtual ~CallKeySource() = default;
    virtual int32_t NextCallCounter() { return -1; }
};
QVO_SEAM(CallKeySource)

// An agent of the peripheral as a call's connection sees it.
struct CallAgentRef {
    std::string agentID;       // the agent's peripheral number
    std::string ctiSignature;  // its CTI client signature ("" for none)
};

// The agents of a peripheral and the binding of calls to their lines; the default knows no agent.
class CallAgents {
  public:
    virtual ~CallAgents() = default;
    // The agent with that extension → false for none.
    virtual bool FindAgentByExtension(Peripheral& /*peripheral*/, const char* /*extension*/,
                                      CallAgentRef* /*agent*/) {
        return false;
    }
    // Binds the call to the agent's line (side 0 source, 1 destination).
    struct Binding {
        int32_t lineHandle = -1;
        int32_t lineType = LT_UNKNOWN;
        int32_t skillGroup = -1;
        int32_t datum = 0;
        bool shadow = false;
        bool cti = false;
        int32_t side = 0;
        int32_t callType = -1;
    };
    virtual void AssignAgentCall(Peripheral& /*peripheral*/, Call& /*call*/,
                                 const CSTAConnectionRecord& /*connection*/, const CallAgentRef& /*agent*/,
                                 const Binding& /*binding*/) {}
    // The call alerts at the agent on the binding's line. Nothing when the agent has no instrument, the
    // line handle is -1 or the line type LT_UNKNOWN. With `connectLine` the instrument's line takes the
    // call (shadow and CTI marks of the binding) and, unless it is a shadow, rings; otherwise the agent's
    // voice MRD entry takes the call as its event context.
    virtual void AlertAgent(Peripheral& /*peripheral*/, Call& /*call*/,
                            const CSTAConnectionRecord& /*connection*/, const CallAgentRef& /*agent*/,
                            const Binding& /*binding*/, bool /*connectLine*/) {}
    // The agent with that peripheral number records the call id as the call alerting at it.
    virtual void SetAgentAlertingCall(Peripheral& /*peripheral*/, const char* /*agentID*/,
                                      int32_t /*callID*/) {}
    // The old destination agent's instrument drops the call.
    virtual void ReleaseDestinationAgent(Peripheral& /*peripheral*/, Call& /*call*/) {}
    // The agent's active-call invoke id.
    virtual void SetAgentActiveCallInvokeID(Peripheral& /*peripheral*/, const CallAgentRef& /*agent*/,
                                            int32_t /*invokeID*/) {}
    // The agent with that peripheral number renames the call in its own records (its lines' connections).
    virtual void AssignNewCallID(Peripheral& /*peripheral*/, const char* /*agentID*/, int32_t /*oldCallID*/,
                                 int32_t /*newCallID*/) {}
    // The call's dialer data (campaign, query rule, customer phone or account) changed: the agents whose
    // current line is the call's source or destination line give that line the call's peripheral call
    // type and send their real-time record and state.
    virtual void DialerDataChanged(Peripheral& /*peripheral*/, Call& /*call*/) {}
};
// The programs install the agent side of the call model (model/call_agents) as the provider; tests install
// doubles.
QVO_SEAM(CallAgents)

// The CTI call events the call model itself raises (the CSTA event processing forwards them to the CTI
// subsystem); the default sends nothing.
class CallCtiNotices {
  public:
    virtual ~CallCtiNotices() = default;
    virtual void SendCallCreated(Call& /*call*/, int32_t /*reason*/) {}
    virtual void SendCallDataUpdate(Call& /*call*/, int32_t /*reason*/, int32_t /*force*/) {}
    virtual void SendCallDeactivated(Call& /*call*/, int32_t /*reason*/) {}
    virtual void SendCallReactivated(Call& /*call*/, int32_t /*reason*/) {}
    virtual void SendCallReclassified(Call& /*call*/, int32_t /*reason*/, int32_t /*newCallID*/,
                                      const char* /*newSource*/, int32_t /*newSourceType*/,
                                      const char* /*newDestination*/, int32_t /*newDestinationType*/) {}
    virtual void SendTerminateAllCalls(Peripheral* /*peripheral*/, int32_t /*kqClientType*/, int32_t /*dkm*/,
                                       int32_t /*trace*/) {}
};
// The CSTA event processing installs the provider; tests install doubles.
QVO_SEAM(CallCtiNotices)

// The end of a call (marked failed or not, CTI clients notified or not). The default marks the call
// failed when asked, takes it out of its peripheral's call tables and gives it back to its pool.
class CallEnding {
  public:
    virtual ~CallEnding() = default;
    virtual void EndCall(Call& call, int32_t failed, int32_t notifyCTI);
    // The termination of a call whose wrap-up data wait ended (the default ends it as EndCall does).
    virtual void TerminateCall(Call& call, int32_t flag);
    // The call is cleared (the default ends it as EndCall does).
    virtual void Cleared(Call& call, int32_t flag);
    // A party's connection `cleared` of the call left it (`partyCall`: the party call whose connection it
    // was, or none): a conference shrinks or collapses, a simple call clears and may wait for its agent
    // (the default ends the call as EndCall does).
    virtual void ClearConnection(Call& call, const ConnectionIDObj& cleared, Call* partyCall);
    // The ring-no-answer handling of a call (reason code and event cause) → the termination's result. The
    // default only takes the call off its peripheral's pending ring-no-answer abort list.
    virtual int32_t RNACallHandler(Call& call, int32_t reason, int32_t cause);
    // The early termination record of a leg that rang at an agent while the call goes on (the default
    // sends nothing).
    virtual void ReportRONATCDCut(Call& /*call*/) {}
    // Whether an agent's line still holds the call in a way that fits its state (the dead-call walk leaves
    // such a call alone). The default asks only whether one of the call's connections names an agent.
    virtual bool IsStillAtAgent(Call& call);
};
// The programs install the call termination (model/call/termination) as its provider; tests install doubles.
QVO_SEAM(CallEnding)
