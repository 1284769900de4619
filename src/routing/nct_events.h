// Network consult transfers: a consultation that an agent of a call-manager peripheral makes through the
// network. The switch never reports the network leg, so the router's answer to the consultation request
// (CONSULT_CONF) and its network-consult events are turned into the CSTA events the switch would have
// sent, on the agent's peripheral, and run through the ordinary CSTA event processing: calls, agents,
// statistics and CTI clients see the network consultation as a local one. The consultation's leg is a local
// call of its own (the NCT call, marked NetworkConsult) with a fresh call id; the original call keeps the
// network identifiers. Main thread only.
//   RECONNECT_CALL_REQ body (120 bytes): int32 RCID @0, int32 PID @4, "JVNHeldCallID" set @8,
//   "JVNActiveCallID" set @44, "KQCallID" set @80, uint16 OperationFlags @116, 2 bytes padding.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "controller/seams/installed.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/call/data/connection_id.h"

class Call;
class Peripheral;
namespace vxrt {
class VXRTBaseMSG;
}

// The active call of a call-id set's DID whose network CCID is the set's (a conference controller: among
// its parties); `consultOnly`: only one whose consultation call is an NCT call.
Call* FindCallByVXRTCallID(Peripheral& peripheral, const uint8_t* callIDSet, bool consultOnly);
// The active call of the call id (or its consultation, or a party) whose other CCID's first word is the
// CCID's (`ccid` 8 bytes, none: no call).
Call* FindCallByCallIDAndCCID(Peripheral& peripheral, int32_t callID, const uint8_t* ccid);

// One made-up CSTA event (area 2 may be none) through the CSTA event processing.
void ProcessNCT_CSTAEvent(const CSTAImage& image, const uint8_t* area2, Peripheral& peripheral);
// Where the made-up events go instead of the CSTA event processing (tests; an empty function restores it).
using NCTEventSink = std::function<void(const CSTAImage& image, const uint8_t* area2)>;
void SetNCTEventSink(NCTEventSink sink);

// The router's answer to the consultation request and the network's events of the consultation leg.
void ProcessConsultConnectConf(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
void ProcessNCT_HeldEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
void ProcessNCT_OriginatedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
void ProcessNCT_EstablishedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
void ProcessNCT_RetrievedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
void NCTClearedConnection(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
void ProcessNCT_ConferencedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
// A network failure or transfer that no routed call of the peripheral answers.
void ProcessNCT_FailedEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
void ProcessNCT_TransferredEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);

void ProcessNCT_ConnectionClearedEvent(Peripheral& peripheral, Call& call);
void SendNCTRetrievedEvent(Peripheral& peripheral, Call& call, const CSTAConnectionRecord& connection,
                           const std::string& extension, int32_t lineHandle, int32_t lineType);
// The agent of the extension shows the line in the state (an agent state record as the QTF sends one).
void RaiseNCTAgentState(Peripheral& peripheral, const std::string& extension, int32_t skillGroup,
                        int32_t lineHandle, int32_t lineType, int32_t agentState, int32_t lineState);
// The held call and the active NCT call go back to the network: a reconnect request is filed under a new
// invoke id of the node (the router's RECONNECT_CALL_CONF_IND answers it) and RECONNECT_CALL_REQ goes to the
// router; the held call is retrieved in the model.
void ReconnectNCTCall(Peripheral& peripheral, Call& held, Call& active);

// The network call-id set of a call: its network ids with its other CCID.
std::array<uint8_t, 36> NetworkCallIDSet(const Call& call);

// The made-up events whose private data a flavour chooses by the peripheral's client type.
enum class NCTEventKind : uint8_t {
    kConferenced,
    kEstablished,
    kServiceInitiated,
    kOriginated,
    kConnectionCleared,
    kRetrieved,
};
// What the made-up event of a kind carries on a client type.
enum class NCTPrivateForm : uint8_t {
    kGeneric,      // the common private-data record of the event
    kEmpty,        // the event without private data
    kVendor,       // the flavour's vendor record (NCTEventForm::WriteVendorRecord)
    kUnsupported,  // no event: "Received NCT <event> event for callid:%d unsupported peripheral type:%d"
    kSilent,       // no event and no trace
    kInvalid,      // no event: the event's "<event> - Invalid ClientType %d specified"
};
// The values a vendor record is filled from (as the handler found them for the event).
struct NCTPrivateValues {
    int32_t skillGroup = -1;  // the agent's skill-group number (priority in the top 8 bits)
    int32_t lineHandle = -1;
    int32_t lineType = 3;
    int32_t service = -1;  // the service peripheral number of the call, -1 without a service
    std::string extension;
    CSTAConnectionRecord origConn;  // the connection of the call the consultation was made from
};
// The flavour's choice of the made-up events' private data. The defaults are the common form: the
// generic record for client types 30, 51, 52 and 54, every other client type refused (client type 13 has
// no service-initiated event).
class NCTEventForm {
  public:
    virtual ~NCTEventForm() = default;
    virtual NCTPrivateForm FormOf(NCTEventKind kind, int32_t clientType);
    // Writes the vendor record of a kVendor event into area 2 (its used length grows by the record).
    virtual void WriteVendorRecord(NCTEventKind /*kind*/, int32_t /*clientType*/,
                                   const NCTPrivateValues& /*values*/, uint8_t* /*area2*/) {}
    // Whether a conferenced event on the client type follows a made-up retrieved event of the agent's
    // call and the agent's line update.
    virtual bool RetrieveBeforeConference(int32_t /*clientType*/) { return false; }
};
// qvo-tvl keeps the defaults; qvo-tdm installs the vendor forms of its ACDs (InstallTdmRequestForms).
QVO_SEAM(NCTEventForm)

// Values of the made-up events.
inline constexpr int32_t kCauseNCTFailed = 51;
inline constexpr int32_t kCauseNCTConnectionCleared = 52;
inline constexpr int32_t kErrorConsultConfirmed = 285;
inline constexpr uint32_t kEventUnknownNCTCall = 0x61080019;
