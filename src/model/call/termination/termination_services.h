// What the end of a call needs of the subsystems above the call model, one small interface per provider
// (installed at start-up; the defaults below stand until then): the agents and their instrument lines, the
// skill-group and service targets of the peripheral, the routing client's post-route clearing, the CTI
// notices of a call's end, the peripheral's TCD stream to the central controller and the Zelvo publication
// of a TCD. Tests install doubles. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controller/seams/installed.h"
#include "model/call/data/connection_id.h"

class Call;
class Peripheral;
namespace QEX {
class TCDData;
}

// An agent of the peripheral as the termination record shows it.
struct TerminationAgent {
    int32_t skillTargetID = -1;
    int32_t teamID = -1;
    std::string peripheralNumber;  // the agent id on the switch
    std::string extension;
    std::string sessionID;
    bool ghostCallInTheHouse = false;  // a ghost call of the agent was replaced in a conference
};

// The agents of a peripheral and their instrument lines; the default knows no agent and no line.
class TerminationAgents {
  public:
    virtual ~TerminationAgents() = default;
    // The agent with that agent id (peripheral number) → false for none.
    virtual bool FindAgent(Peripheral& /*peripheral*/, const char* /*agentID*/, TerminationAgent* /*agent*/) {
        return false;
    }
    // The agent with that skill target id → false for none.
    virtual bool FindAgentBySkillTargetID(Peripheral& /*peripheral*/, int32_t /*skillTargetID*/,
                                          TerminationAgent* /*agent*/) {
        return false;
    }
    // The peripheral number of the agent's first eligible skill group in the media routing domain; -1
    // for none.
    virtual int32_t FirstSkillGroupNumber(Peripheral& /*peripheral*/, const char* /*agentID*/,
                                          int32_t /*mrd*/) {
        return -1;
    }
    // Whether one of the agent's instrument lines holds the connection, in that line state (0 to 5; any
    // other value: in any state).
    virtual bool LineHoldsConnection(Peripheral& /*peripheral*/, const char* /*agentID*/,
                                     const ConnectionIDObj& /*connection*/, int32_t /*lineState*/) {
        return false;
    }
    // The agent removes the call from its lines.
    virtual void RemoveCallFromLines(Peripheral& /*peripheral*/, const char* /*agentID*/, Call& /*call*/) {}
    // The agent's instrument drops the line that holds the connection (no line holds it: nothing).
    virtual void DropLineOfConnection(Peripheral& /*peripheral*/, const char* /*agentID*/,
                                      const ConnectionIDObj& /*connection*/) {}
    // The skill target id of the agent's counting voice-domain membership of the skill group; -1 when the
    // agent has none.
    virtual int32_t MembershipSkillTargetID(Peripheral& /*peripheral*/, const char* /*agentID*/,
                                            int32_t /*skillGroupNumber*/) {
        return -1;
    }
    // The agent is queued for a Zelvo real-time update.
    virtual void SendRealTimeUpdate(Peripheral& /*peripheral*/, const char* /*agentID*/) {}
    // The call's end as a non-ACD call of its destination and source agents (on a peripheral with multiline
    // agent control): each agent's voice MRD entry counts the talk and hold seconds for its connection's
    // non-ACD line type.
    virtual void CountNonACDCall(Call& /*call*/) {}
};
// The programs install the peripheral's agent tables as the provider (call_agents::InstallTerminationAgents);
// without it the default knows no agent (tests install doubles).
QVO_SEAM(TerminationAgents)

// The skill target ids of the peripheral's skill-group and service statistics objects by peripheral
// number; -1 for none (the default knows none).
class TerminationTargets {
  public:
    virtual ~TerminationTargets() = default;
    virtual int32_t SkillGroupSkillTargetID(Peripheral& /*peripheral*/, int32_t /*skillGroupNumber*/) {
        return -1;
    }
    virtual int32_t ServiceSkillTargetID(Peripheral& /*peripheral*/, int32_t /*servicePeripheralNumber*/) {
        return -1;
    }
};
// The programs install the peripheral's skill groups and services as the provider
// (InstallSkillGroupCallStatistics); without it the default knows no target (tests install doubles).
QVO_SEAM(TerminationTargets)

// The routing client's side of clearing a call that has RoutePending: 1 when the clearing is delayed
// (the routed call is marked cleared and the call is cleared again later), 0 when it may go on (the
// routed call, if any, was released). The default has no routed calls.
class PostRouteClearing {
  public:
    virtual ~PostRouteClearing() = default;
    virtual int32_t ClearRoutedCall(Call& /*call*/) { return 0; }
};
// The programs install the routing client's routed-call list (InstallRoutedCallProviders): the routed call
// of an ordinary call leaves it (giving back a held translation route); a network transfer's routed call
// stays marked cleared and the clearing waits for it (result 1) (tests install doubles).
QVO_SEAM(PostRouteClearing)

// What CTI clients hear of a call's end (the CTI call events): the one terminated event of a call, whichever
// road ends it, and the data update of a party call that a collapsed conference leaves. The default sends
// nothing.
class TerminationNotices {
  public:
    virtual ~TerminationNotices() = default;
    virtual void SendCallTerminated(Call& /*call*/, int32_t /*hint*/) {}
    virtual void SendCallDataUpdate(Call& /*call*/, int32_t /*reason*/) {}
};
// The CTI clients' call events (cti) install the provider; tests install doubles.
QVO_SEAM(TerminationNotices)

// The peripheral's TCD stream to the central controller: reserves `size` bytes for the record in its
// outgoing message and has the call write it (BuildClosedCallRecord); SendTerminationCallDetail does the
// same with the size the record's builder finds as it builds (SizeAndBuildClosedCallRecord), which is how
// the end of a call sends its record. The default stands in for the stream: it builds the record into a
// buffer of its own (so it is traced and published to Zelvo), traces its bytes and keeps the last one.
class TCDStream {
  public:
    virtual ~TCDStream() = default;
    virtual void SendTerminationCallDetailForCallID(Peripheral& peripheral, Call& call, int32_t size,
                                                    int32_t disposition);
    virtual void SendTerminationCallDetail(Peripheral& peripheral, Call& call, int32_t disposition);
    // The last record's bytes in lower-case hex (made when first asked for).
    const std::string& LastRecordHex() const;

  private:
    // The record built into m_LastRecord (`written` bytes), traced.
    void KeepRecord(Peripheral& peripheral, Call& call, int32_t written);
    std::vector<uint8_t> m_LastRecord;
    int32_t m_LastRecordSize = 0;
    mutable std::string m_LastRecordHex;
    mutable bool m_LastRecordHexStale = false;
};
// The programs install the reporting's TCD stream (reporting/streams/record_stream_providers.h); tests
// install doubles or keep the default.
QVO_SEAM(TCDStream)

// The IVR links as the end of a call meets them (kept by the IVR link): the call-manager peripherals an
// IVR peripheral serves (an IVR call's record goes out through the first one when calls are matched by call
// matrix), the abrupt end of an IVR call, and the final walk of a terminated call. The default knows no
// link.
class IVRCallManagers {
  public:
    virtual ~IVRCallManagers() = default;
    virtual Peripheral* FirstCallManager(Peripheral& /*ivr*/) { return nullptr; }
    // A call of an IVR peripheral (client type 13) ends on a KQ of client type 51 or 54: the router hears
    // that its IVR dialogue ended.
    virtual void AbnormalCallTermination(Call& /*call*/) {}
    // A call is terminated for good on a KQ of client type 42, 51 or 52: its call matrices let it go and
    // its dialogue ends when the router asked for that.
    virtual void CallClearedFinalWalk(Call& /*call*/) {}
};
QVO_SEAM(IVRCallManagers)

// The Zelvo controller's publication of a TCD (QEXController::PublishTCD): the package is read through its
// getters during the call. The default publishes nothing.
class TCDPublisher {
  public:
    virtual ~TCDPublisher() = default;
    virtual void PublishTCD(const QEX::TCDData& /*package*/) {}
};
// The programs install the Zelvo controller (InstallQexController), which publishes TCDs in qvo-tvl only;
// without it nothing is published (tests install doubles).
QVO_SEAM(TCDPublisher)
