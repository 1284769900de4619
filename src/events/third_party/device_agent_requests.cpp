/*
 * Turns a CTI client's request into either a message to the peripheral's QTF or an answer
 * assembled from the in-memory agents, lines and calls. The two query families share one pattern:
 * wrap the raw image in a typed message, test whether the service is supported, then forward it or
 * fill a confirmation through a BuildLocal function. Forwarded requests are filed in the
 * invocation map before they are sent, and the later steps reread the stored request from that
 * invocation. Set agent state also keeps a count of pending logins, raised when an admitted login
 * is filed and lowered when its invocation ends, so the conditions on both sides must agree.
 */
#include "events/third_party/device_agent_requests.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/objects/agent_desk_settings.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/third_party/tp_invocations.h"
#include "events/third_party/tp_request_handlers.h"
#include "events/third_party/tp_request_seams.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_recorder_info.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace device_agent_requests_impl {

// Compared with the request's agent mode; every other mode skips the login checks and the agent
// preparation and is simply filed and sent.
constexpr int32_t kLoginMode = 0;
constexpr int32_t kVoiceMRD = 1;
// The recorder text that holds the recording's protocol reference GUID (the flat form's fourth text).
constexpr size_t kRecorderProtocolReferenceGUID = 3;

// Can return null, so both trace helpers test the pointer and treat a missing global object as
// tracing switched off.
GlobalObject* Flags() {
    return GetGlobalInformation()->PeekGlobalObject();
}
bool TraceTP() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTraceTPMessages() != 0;
}
bool TraceCTI() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTraceCTIMsg() != 0;
}

// Message constructors here take a 16-bit peripheral id, so the wider id is narrowed in this one
// place. Failure replies and traces use the unnarrowed id.
uint16_t PeripheralPID(const Peripheral& peripheral) {
    return static_cast<uint16_t>(peripheral.GetPeripheralID());
}
// Requires a non-null peripheral; the handlers dereference both the peripheral and the image
// without testing them.
uint16_t PID(const TPRequest& request) {
    return PeripheralPID(*request.peripheral);
}

// These four types also share one case in MasksOf. The admission of a login and the release of its
// pending count both depend on this test, so a type added here changes both together.
bool IsIPClientType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// Sends a locally built confirmation straight back to the instance and source that asked. It
// touches no invocation, so the confirmation must already hold the request's invoke ids when it
// gets here.
void Answer(const TPRequest& request, TPCSTAConfEventMsg& conf, const char* label) {
    if (TraceTP()) conf.Print(label, 0);
    AnswerTPRequester(conf.Image(), conf.Area2(), request.uniqueInstanceID, request.source);
}

// Passes the original image and private data along with the error, so it works before any
// invocation has been filed.
void Fail(const TPRequest& request, int32_t error) {
    CTIApplication::ReplyUniversalFailure(request.peripheral->GetPeripheralID(), error, *request.image,
                                          request.area2, request.uniqueInstanceID, request.source);
}

// Msg selects the class that interprets the raw image; the steps are the same for each request
// type. The client gets no reply from here, as the answer depends on what the switch sends back
// later.
template <class Msg>
void Forward(const TPRequest& request, const char* label) {
    Msg msg(PID(request), *request.image, request.area2);
    if (TraceTP()) msg.Print(label, 0, 0);
    // Filed before the send, so that the invocation already exists when a confirmation arrives.
    GetTPInvocationMap().AddInvocationByCTIInvokeID(*request.peripheral, msg, request.uniqueInstanceID,
                                                    request.source);
    // The client's own private data is passed on when it sent some; the message's own area is used
    // only when the request had none.
    request.peripheral->SendCSTAToQTF(msg.Image(), request.area2 != nullptr ? request.area2 : msg.Area2());
}

// Looks the agent up by the instrument's device text, not by agent number. Callers must handle
// null for a device that no agent uses.
Agent* AgentOfInstrument(Peripheral& peripheral, const std::string& device) {
    return PeripheralAgents::Of(peripheral).FindAgentInstrument(device.c_str());
}

// ---- query device info ----

struct ClientTypeMasks {
    // A value of -1 keeps the default that BuildLocalDeviceInfo has computed, so a client type
    // needs to name only what differs.
    int32_t callEvents = -1;  // without a routing client; -1: unchanged
    int32_t callEventsRouted = -1;
    int32_t transConfSetup = -1;
    int32_t makeCallSetup = -1;
    int32_t maxDevicesInConference = -1;
    // Overrides the other fields: when set, the feature masks are cleared and the -1 tests are not
    // reached.
    bool allZero = false;
};

// Returns false only for a type not listed here. In each pair of call event masks the routed value
// is the unrouted one plus 0x1000, for example 0x3EFFF and 0x3FFFF, and a case that sets one sets
// both, because the caller tests only the unrouted field for -1.
bool MasksOf(int32_t clientType, ClientTypeMasks* masks) {
    switch (clientType) {
        case 1:
        case 12:
            *masks = {0x3EFFF, 0x3FFFF, 0xFF, 0x3FE, 6, false};
            return true;
        case 4:
            *masks = {0x4E37F, 0x4F37F, 0x33, -1, -1, false};
            return true;
        case 5:
            // Only this mask differs for the type, so the other fields keep their -1 and the
            // defaults stand.
            masks->transConfSetup = 0xF1;
            return true;
        case 6:
        case 9:
        case 15:
            masks->allZero = true;
            return true;
        case 11:
            *masks = {0x4E37F, 0x4F37F, -1, -1, -1, false};
            return true;
        case 13:
        case 18:
            *masks = {0xE3FF, 0xF3FF, -1, -1, -1, false};
            return true;
        case 19:
            *masks = {0xE27F, 0xF27F, -1, -1, -1, false};
            return true;
        case 24:
        case 26:
        case 27:
        case 28:
        case 29:
        case 32:
        case 47:
        case 48:
        case 49:
        case 50:
            // Known types without special masks: returning true with nothing changed keeps the
            // defaults and avoids the unknown-type trace.
            return true;
        case 30:
        case 51:
        case 52:
        case 54:
            *masks = {0x18E37F, 0x18F37F, -1, -1, -1, false};
            return true;
        default:
            return false;
    }
}

}  // namespace device_agent_requests_impl

using namespace device_agent_requests_impl;
using QDI = QueryDeviceInfoPrivateData;

void ProcessTPQueryDeviceInfo(const TPRequest& request) {
    Peripheral& peripheral = *request.peripheral;
    // The service number is the same as the request type this handler is registered under.
    if (peripheral.IsThirdPartyServiceSupported(37)) {
        Forward<TPCSTAQueryDeviceInfoMsg>(request, "ProcessTPQueryDeviceInfo");
        return;
    }
    TPCSTAQueryDeviceInfoMsg query(PID(request), *request.image, request.area2);
    if (TraceTP()) query.Print("ProcessTPQueryDeviceInfo", 0, 0);
    // The confirmation repeats both invoke ids of the request, which lets the client match the
    // answer to its question.
    TPCSTAQueryDeviceInfoConfEventMsg conf(PID(request), request.image->InvokeID(),
                                           request.image->ClientInvokeID());
    BuildLocalDeviceInfo(peripheral, query.GetText(TPCSTAQueryDeviceInfoMsg::kDev), conf);
    Answer(request, conf, "ProcessTPQueryDeviceInfo");
}

// Starts from defaults, adds bits for the supported services, then lets the client type override
// the result. A device without an agent is no error: it yields zero lines, while the peripheral's
// feature masks are still reported.
void BuildLocalDeviceInfo(Peripheral& peripheral, const std::string& device, TPCSTAConfEventMsg& conf) {
    const int32_t clientType = peripheral.GetClientType();
    conf.SetRecordInt(QDI::kPeripheralType, clientType);
    int32_t lines = 0;
    if (Agent* agent = AgentOfInstrument(peripheral, device)) {
        conf.SetDeviceInfo(device.c_str(), 0, 128);
        if (AgentInstrument* instrument = agent->GetInstrument()) {
            int32_t skipped = 0;
            // Handles 0 to 10 make eleven possible lines against room for ten. When all eleven
            // exist, the last one is only counted in skipped, and the trace reports 10 + 1 = 11
            // lines.
            for (int32_t handle = 0; handle <= 10; ++handle) {
                AgentLine* line = instrument->GetLineByIndex(handle);
                // Handles may have gaps, so the output position follows lines and not handle. With
                // lines at handles 0 and 3, the second is written to slot 1.
                if (line == nullptr) continue;
                if (lines == kLocalDeviceInfoLines) {
                    ++skipped;
                    continue;
                }
                // Handles and types are two parallel arrays of 4-byte integers, so slot 2 lies 8
                // bytes after the start of each array.
                conf.SetRecordInt(QDI::kLineHandles + 4 * static_cast<size_t>(lines), line->GetLineHandle());
                conf.SetRecordInt(QDI::kLineTypes + 4 * static_cast<size_t>(lines), line->GetLineType());
                ++lines;
            }
            if (skipped > 0)
                LNQTraceMessage(
                    "ProcessTPQueryDeviceInfo - Device %s has %d lines: only the first %d are reported.",
                    device.c_str(), lines + skipped, kLocalDeviceInfoLines);
        }
    }
    conf.SetRecordInt(QDI::kNumLines, lines);
    // 0xFFFF stands for no routing client. The result selects the call event mask and also sets
    // the lowest bit of the other features.
    const bool routed = peripheral.GetRCServiceRoutingClientID() != 0xFFFF;
    int32_t maxDevices = 3;
    int32_t makeCallSetup = 0x26C;
    int32_t transConfSetup = 0;
    int32_t callEvents = routed ? 0xF37F : 0xE37F;
    int32_t callControl = 0x39085;
    struct ServiceBit {
        int32_t service;
        int32_t bit;
    };
    const ServiceBit bits[] = {{49, 0x2},    {3, 0x8},       {7, 0x10},      {9, 0x20},      {11, 0x40},
                               {15, 0x100},  {21, 0x200},    {23, 0x400},    {25, 0x800},    {41, 0x2000},
                               {51, 0x4000}, {130, 0x40000}, {209, 0x80000}, {211, 0x100000}};
    // None of the table's bits is present in the base value 0x39085, so each one reflects its
    // service alone. With only services 49 and 7 supported, the result is 0x39085 | 0x2 | 0x10 =
    // 0x39097.
    for (const ServiceBit& b : bits)
        if (peripheral.IsThirdPartyServiceSupported(b.service)) callControl |= b.bit;
    int32_t otherFeatures =
        (routed ? 0x1 : 0) |
        (PeripheralCallLists::PeripheralsConsultativeCallsUniqueIDs(clientType) ? 0x2 : 0);
    ClientTypeMasks masks;
    // An unknown type is traced but still answered, with the defaults computed above.
    if (!MasksOf(clientType, &masks)) {
        LNQTraceMessage("ProcessTPQueryDeviceInfo - Unknown client type specified %d.", clientType);
    } else if (masks.allZero) {
        // This also discards the service bits and the routing bit gathered above. The limits for
        // active calls, held calls and conference devices are not masks and keep their values.
        callEvents = makeCallSetup = transConfSetup = callControl = otherFeatures = 0;
    } else {
        // For client type 1 with a routing client this gives 0x3FFFF, and the conference limit
        // below rises from 3 to 6. For type 5 the -1 leaves 0xF37F or 0xE37F in place.
        if (masks.callEvents != -1) callEvents = routed ? masks.callEventsRouted : masks.callEvents;
        if (masks.transConfSetup != -1) transConfSetup = masks.transConfSetup;
        if (masks.makeCallSetup != -1) makeCallSetup = masks.makeCallSetup;
        if (masks.maxDevicesInConference != -1) maxDevices = masks.maxDevicesInConference;
    }
    conf.SetRecordInt(QDI::kMaxActiveCalls, 2);
    conf.SetRecordInt(QDI::kMaxHeldCalls, 2);
    conf.SetRecordInt(QDI::kMaxDevicesInConference, maxDevices);
    conf.SetRecordInt(QDI::kMakeCallSetup, makeCallSetup);
    conf.SetRecordInt(QDI::kTransConfSetup, transConfSetup);
    conf.SetRecordInt(QDI::kCallEventsSupported, callEvents);
    conf.SetRecordInt(QDI::kCallControlSupported, callControl);
    conf.SetRecordInt(QDI::kOtherFeaturesSupported, otherFeatures);
}

// ---- snapshot call ----

namespace device_agent_requests_impl {

// One row of the snapshot answer, held in typed form until the parties have been collected,
// deduplicated and cut. The defaults describe a party with no known agent extension.
struct Party {
    std::string device;  // the agent extension on the call, empty when none
    // 0 when an agent extension is known, 1 when it is not.
    int32_t deviceStatus = 1;
    int32_t callID = -1;
    std::string deviceID;
    int32_t deviceIDType = 0;
    int32_t state = 0;
};

// Copies the connection's identity as it stands. The extension is tested for null and empty first,
// since assigning a null pointer to a std::string is undefined.
void AddConnectionParty(std::vector<Party>& parties, const CallConnection& connection) {
    Party party;
    const char* extension = connection.GetAgentExtension();
    if (extension != nullptr && *extension != '\0') {
        party.device = extension;
        party.deviceStatus = 0;
    }
    party.callID = connection.GetCallID();
    party.deviceID = connection.GetDeviceID();
    party.deviceIDType = connection.GetDeviceIDType();
    party.state = connection.GetState();
    parties.push_back(std::move(party));
}

// States -1 and 0 mark a connection that takes no part in the call, so such a side gives no row.
bool Qualifies(const CallConnection& connection) {
    return connection.GetState() != -1 && connection.GetState() != 0;
}

// Adds at most two parties: the source, and then either the destination or, if the destination
// does not qualify, an alerting connection in state 2. The early return keeps the called side from
// being listed twice.
void AddCallParties(std::vector<Party>& parties, const Call& call) {
    if (Qualifies(call.GetSourceConnection())) AddConnectionParty(parties, call.GetSourceConnection());
    if (Qualifies(call.GetDestinationConnection())) {
        AddConnectionParty(parties, call.GetDestinationConnection());
        return;
    }
    const CallConnection& alerting = call.GetAlertingConnection();
    if (alerting.GetState() != 2) return;
    // The alerting party is identified by its extension, which serves as both device and device
    // id, and it takes the call id from the call itself. Without an extension the device id stays
    // empty and its type becomes -1.
    Party party;
    const char* extension = alerting.GetAgentExtension();
    if (extension != nullptr && *extension != '\0') {
        party.device = party.deviceID = extension;
        party.deviceStatus = 0;
        party.deviceIDType = 0;
    } else {
        party.deviceStatus = 1;
        party.deviceIDType = -1;
    }
    party.callID = call.GetCallID();
    party.state = 2;
    parties.push_back(std::move(party));
}

// Copies at most size - 1 bytes and writes no terminator. It relies on the caller's buffer being
// zero-filled, so a 64-byte field holds up to 63 characters followed by a zero. A size of 0 would
// wrap around and must not be passed.
void PutText(uint8_t* at, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(at, text.data(), n);
}

// Searches active calls, then cleared calls, then calls kept for wrap-up data, so a live call wins
// over a finished one. The full connection is tried first because it is more exact than the call
// id.
Call* FindSnapshotCall(Peripheral& peripheral, const TPCSTASnapshotCallMsg& msg) {
    const PeripheralCallLists& calls = peripheral.Calls();
    ConnectionKey key;
    key.callID = msg.GetCallID(TPCSTASnapshotCallMsg::kSnapshotObject);
    key.deviceID = msg.GetDeviceID(TPCSTASnapshotCallMsg::kSnapshotObject);
    key.deviceIDType = msg.GetDeviceIDType(TPCSTASnapshotCallMsg::kSnapshotObject);
    PeripheralCall* found = nullptr;
    // A device id that is empty or "0" cannot identify a connection, so the search goes directly
    // to the call id.
    if (!key.deviceID.empty() && key.deviceID != "0") {
        found = calls.FindCallByConnectionID(key);
        if (found == nullptr) found = calls.FindClearedCallByConnectionID(key, nullptr);
        if (found == nullptr) found = calls.FindWrapupDataCallByConnectionID(key, nullptr);
    }
    // Also reached when a full connection was given but matched nothing, so a client with an
    // outdated device id can still find the call by its number.
    if (found == nullptr) found = calls.FindCall(key.callID);
    if (found == nullptr) found = calls.FindClearedCall(key.callID);
    if (found == nullptr) found = calls.FindWrapupDataCall(key.callID);
    // A null pointer passes through the cast as null. An entry that is a PeripheralCall but not a
    // Call also becomes null, and the caller reports it as not found.
    return dynamic_cast<Call*>(found);
}

}  // namespace device_agent_requests_impl

void ProcessTPSnapshotCall(const TPRequest& request) {
    Peripheral& peripheral = *request.peripheral;
    if (peripheral.IsThirdPartyServiceSupported(120)) {
        Forward<TPCSTASnapshotCallMsg>(request, "QTFTPSnapshotCall");
        return;
    }
    TPCSTASnapshotCallMsg msg(PID(request), *request.image, request.area2);
    if (TraceTP()) msg.Print("ProcessTPSnapshotCall", 0, 0);
    Call* call = FindSnapshotCall(peripheral, msg);
    if (call == nullptr) {
        // A call id of -1 means the request named no call, which is a bad identifier. Any other id
        // was well formed but matched nothing, so it is reported as no active call.
        Fail(request, msg.GetCallID(TPCSTASnapshotCallMsg::kSnapshotObject) == -1
                          ? kUFInvalidConnectionIdentifier
                          : kUFNoActiveCall);
        return;
    }
    TPCSTASnapshotCallConfEventMsg conf(PID(request), request.image->InvokeID(),
                                        request.image->ClientInvokeID());
    BuildLocalSnapshotCall(*call, conf);
    Answer(request, conf, "ProcessTPSnapshotCall");
}

// Writes one row per party and then the call's own details. For a conference the rows come from
// the controller's party list, while the type id, GUID and other details are still those of the
// call that was asked about.
int32_t BuildLocalSnapshotCall(Call& subject, TPCSTAConfEventMsg& conf) {
    Call* call = &subject;
    std::vector<Party> parties;
    Call* controller = call->GetConferenceControllerCall();
    if (controller != nullptr) {
        std::vector<ConferenceParty*> list;
        controller->AddConferencePartiesToArray(list);
        for (ConferenceParty* entry : list) {
            Call* party = entry != nullptr ? entry->GetCall() : nullptr;
            // Dummy entries have no real participant behind them and would otherwise take up rows.
            if (party == nullptr || party->IsDummyConferencePartyCall()) continue;
            std::vector<Party> own;
            AddCallParties(own, *party);
            for (Party& p : own) {
                // Several party calls can describe the same connection. Call id, device id type
                // and device id together decide whether it is already listed, and the first one
                // found is kept.
                const bool listed = std::any_of(parties.begin(), parties.end(), [&](const Party& q) {
                    return q.callID == p.callID && q.deviceIDType == p.deviceIDType &&
                           q.deviceID == p.deviceID;
                });
                // Limits the collection to 16 before the cut below. The party count in the trace
                // therefore stops at 16, even for a larger conference.
                if (!listed && parties.size() < 16) parties.push_back(std::move(p));
            }
        }
    } else {
        AddCallParties(parties, *call);
    }
    if (static_cast<int32_t>(parties.size()) > kSnapshotCallPartiesMax) {
        LNQTraceMessage("ProcessTPSnapshotCall - Call %d has %d parties: only the first %d are reported.",
                        call->GetCallID(), static_cast<int>(parties.size()), kSnapshotCallPartiesMax);
        parties.resize(kSnapshotCallPartiesMax);
    }
    // Zero-filled, which PutText needs for its terminators. The cut has to come first, so that the
    // buffer and the count passed to SetCalls agree; six parties take 6 * 148 = 888 bytes.
    std::vector<uint8_t> entries(parties.size() * kSnapshotCallEntrySize, 0);
    for (size_t i = 0; i < parties.size(); ++i) {
        uint8_t* at = entries.data() + i * kSnapshotCallEntrySize;
        const Party& p = parties[i];
        // The row's layout is fixed by byte offsets: 64 bytes of text, three integers at 64, 68
        // and 72, another 64 bytes of text at 76, and two integers at 140 and 144, ending at 148.
        // The third row starts at byte 296.
        PutText(at, 64, p.device);
        platform::StoreU32(at + 64, 0);
        platform::StoreU32(at + 68, static_cast<uint32_t>(p.deviceStatus));
        platform::StoreU32(at + 72, static_cast<uint32_t>(p.callID));
        PutText(at + 76, 64, p.deviceID);
        platform::StoreU32(at + 140, static_cast<uint32_t>(p.deviceIDType));
        platform::StoreU32(at + 144, static_cast<uint32_t>(p.state));
    }
    conf.SetCalls(static_cast<int32_t>(parties.size()), entries.data());
    // A call with a conference controller is reported as type 15, whatever its own type says.
    conf.SetRecordInt(SnapshotCallPrivateData::kCallType,
                      controller != nullptr ? 15 : call->GetPeripheralCallType());
    conf.SetRecordInt(SnapshotCallPrivateData::kCallTypeID, call->GetCallTypeID());
    conf.SetRecordInt(SnapshotCallPrivateData::kRecorded, call->IsRecorded() ? 1 : 0);
    // A recorded call names its recording's protocol reference GUID, any other its own call GUID.
    const char* guid = call->IsRecorded()
                           ? call->GetCallRecorderInfo().GetText(kRecorderProtocolReferenceGUID)
                           : call->GetSCTCallGUID();
    // Either source may give a null pointer, which is replaced by empty text.
    conf.SetCallGUID(guid != nullptr ? guid : "");
    conf.SetCcaiConfigId(call->GetCcaiConfigId().c_str());
    const std::vector<int32_t> services = call->GetAgentServices();
    if (static_cast<int>(services.size()) > kAgentServicesMax)
        LNQTraceMessage(
            "ProcessTPSnapshotCall - Call %d has %d agent services: only the first %d are reported.",
            call->GetCallID(), static_cast<int>(services.size()), kAgentServicesMax);
    conf.SetAgentServices(services.data(), static_cast<int>(services.size()));
    // For a consultation call, the original call's connection on this agent's side is reported. If
    // both calls have the same source agent, that is the original's source; otherwise, and also
    // when an agent id is missing, it is its destination.
    if (Call* original = call->GetConsultationOriginalCall()) {
        const char* own = call->GetSourceConnection().GetAgentID();
        const char* theirs = original->GetSourceConnection().GetAgentID();
        const bool sameAgent = own != nullptr && theirs != nullptr && std::strcmp(own, theirs) == 0;
        const CallConnection& coc =
            sameAgent ? original->GetSourceConnection() : original->GetDestinationConnection();
        conf.SetConsultOriginalCall(coc.GetCallID(), coc.GetDeviceID(), coc.GetDeviceIDType());
    }
    return static_cast<int32_t>(parties.size());
}

// ---- snapshot device ----

void ProcessTPSnapshotDevice(const TPRequest& request) {
    Peripheral& peripheral = *request.peripheral;
    if (peripheral.IsThirdPartyServiceSupported(122)) {
        Forward<TPCSTASnapshotDeviceMsg>(request, "ProcessTPSnapshotDevice");
        return;
    }
    TPCSTASnapshotDeviceMsg msg(PID(request), *request.image, request.area2);
    if (TraceTP()) msg.Print("ProcessTPSnapshotDevice", 0, 0);
    TPCSTASnapshotDeviceConfEventMsg conf(PID(request), request.image->InvokeID(),
                                          request.image->ClientInvokeID());
    // Unlike a snapshot of a call, an unknown device does not lead to a failure reply: the client
    // gets a normal confirmation whose entry count is -1.
    BuildLocalSnapshotDevice(peripheral, msg.GetText(TPCSTASnapshotDeviceMsg::kSnapshotObject), conf);
    Answer(request, conf, "ProcessTPSnapshotDevice");
}

// Builds two buffers side by side: fixed-size entries, and a separate list of call states that the
// entries point into by byte offset.
int32_t BuildLocalSnapshotDevice(Peripheral& peripheral, const std::string& device,
                                 TPCSTAConfEventMsg& conf) {
    Agent* agent = AgentOfInstrument(peripheral, device);
    AgentInstrument* instrument = agent != nullptr ? agent->GetInstrument() : nullptr;
    if (instrument == nullptr) {
        // -1 keeps an unknown device apart from a known one without calls, which gives 0.
        conf.SetDevices(-1, nullptr, nullptr, 0);
        return -1;
    }
    std::vector<uint8_t> entries;
    std::vector<uint8_t> states;
    int32_t count = 0;
    // Handles 0 to 10 give at most eleven entries, which equals the entry limit. Widening the
    // handle range would make the limit cut lines without a trace.
    for (int32_t handle = 0; handle <= 10 && count < kSnapshotDeviceEntriesMax; ++handle) {
        AgentLine* line = instrument->GetLineByIndex(handle);
        // A connection with call id -1 means the line is idle; it is passed over without a trace.
        if (line == nullptr || line->GetCTIConnection().m_CallID == -1) continue;
        const AgentConnectionID& connection = line->GetCTIConnection();
        ConnectionKey key{connection.m_CallID, connection.m_DeviceID, connection.m_DeviceIDType};
        // Only active calls are searched here, not cleared or wrap-up ones. A line whose
        // connection no longer matches an active call is traced and left out, so the count can be
        // lower than the number of busy lines.
        auto* call = dynamic_cast<Call*>(peripheral.Calls().FindCallByConnectionID(key));
        if (call == nullptr) {
            LNQTraceMessage(
                "ProcessTPSnapshotDevice: Cannot find active call for instrument %s line %d (CallID=%d "
                "Device=%s DevType=%d)",
                device.c_str(), line->GetLineHandle(), connection.m_CallID, connection.m_DeviceID.c_str(),
                connection.m_DeviceIDType);
            continue;
        }
        entries.resize(entries.size() + kSnapshotDeviceEntrySize, 0);
        // Taken after the resize, because growing the vector may move its storage. The new bytes
        // are zero, as PutText requires, and the writes below reach byte 84 of the entry.
        uint8_t* at = entries.data() + entries.size() - kSnapshotDeviceEntrySize;
        platform::StoreU32(at, static_cast<uint32_t>(connection.m_CallID));
        PutText(at + 4, 64, connection.m_DeviceID);
        platform::StoreU32(at + 68, static_cast<uint32_t>(connection.m_DeviceIDType));
        platform::StoreU32(at + 72, 1);
        // The size before this entry's state is appended is the offset where that state will lie:
        // 0 for the first entry, 4 for the second, 8 for the third.
        platform::StoreU32(at + 76, static_cast<uint32_t>(states.size()));
        platform::StoreU32(at + 80, static_cast<uint32_t>(line->GetSilentMonitorStatus()));
        states.resize(states.size() + 4);
        platform::StoreU32(states.data() + states.size() - 4, static_cast<uint32_t>(call->GetState()));
        ++count;
    }
    conf.SetDevices(count, entries.data(), states.data(), states.size());
    return count;
}

// ---- set agent state ----

bool IsWorkModeAllowed(int32_t remoteAgentType, int32_t workMode) {
    // Rows are remote agent types and columns are work modes. Mode 0 is allowed for each type;
    // type 1 adds mode 3, type 2 adds modes 2 and 4, and type 3 adds modes 3 and 4.
    static constexpr bool kAllowed[4][5] = {{true, false, false, false, false},
                                            {true, false, false, true, false},
                                            {true, false, true, false, true},
                                            {true, false, false, true, true}};
    // Both values come from outside, the settings and the client's message, so they are checked
    // before they index the table.
    if (remoteAgentType < 0 || remoteAgentType > 3 || workMode < 0 || workMode > 4) return false;
    return kAllowed[remoteAgentType][workMode];
}

// Type 2 with mode 4 gives 2 and type 1 with mode 3 gives 1. Type 1 with mode 4 is not allowed and
// falls back to the type, 1. An allowed mode 0 gives 0, which makes the login ignore any remote
// number.
int32_t LoginPhoneType(int32_t remoteAgentType, int32_t workMode) {
    if (!IsWorkModeAllowed(remoteAgentType, workMode)) return remoteAgentType;
    return workMode == 3 ? 1 : workMode == 4 ? 2 : workMode;
}

// The order matters: refusals come first, while nothing has been changed or filed, then the agent
// is prepared, then the request is filed, counted and sent. Both refusals answer the client
// directly and return.
void ProcessTPSetAgentState(const TPRequest& request) {
    Peripheral& peripheral = *request.peripheral;
    TPCSTASetAgentStateMsg msg(PID(request), *request.image, request.area2);
    const bool login = msg.GetInt(TPCSTASetAgentStateMsg::kAgentMode) == kLoginMode;
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    const std::string agentID = msg.GetText(TPCSTASetAgentStateMsg::kAGID);
    Agent* agent = agents.FindAgentByPeripheralNumber(agentID.c_str());
    // An agent number that is not known here is not refused; the request goes on without the
    // preparation steps.
    if (login && agent != nullptr && agent->IsLoginDisabled()) {
        // Refused before anything is filed or sent: the configuration forbids this agent to log in.
        LNQTraceMessage(
            "ProcessTPSetAgentState - Login refused: login is disabled for Agent %s, PeripheralID %d",
            agentID.c_str(), peripheral.GetPeripheralID());
        Fail(request, kUFGenericOperationRejection);
        return;
    }
    bool pendingLogin = false;
    if (login && IsIPClientType(peripheral.GetClientType())) {
        if (PeripheralAgents::IsTVLFlavour()) {
            // The agent may still be null at this point. The indication is handed to the admission
            // check as its exemption value.
            const int16_t exemption = PeripheralAgents::AgentLoggedOnIndication(agent, kVoiceMRD);
            if (!agents.IsAgentLoginAllowed(exemption)) {
                // Refused before anything is filed: the requester hears PERFORMANCE_LIMIT_EXCEEDED under its
                // own invoke ids (no invocation exists yet for a confirmation to find).
                Fail(request, kUFPerformanceLimitExceeded);
                if (TraceTP())
                    LNQTraceMessage("Applied Agent Login Enforcement. Agent %ld, PeripheralID %ld",
                                    std::strtol(agentID.c_str(), nullptr, 10),
                                    static_cast<long>(peripheral.GetPeripheralID()));
                return;
            }
            // Only noted for now; the count is raised once the invocation exists, as described
            // further down.
            pendingLogin = true;
        }
        if (agent != nullptr) {
            QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
            AgentDeskSettings* settings = nullptr;
            if (block != nullptr) {
                // The agent's own desk settings come first, and the peripheral's are used when
                // those are not found. If neither exists, the phone type keeps its earlier value.
                settings = config_objects::FindAgentDeskSettings(*block, agent->GetAgentDeskSettingsID());
                if (settings == nullptr)
                    settings =
                        config_objects::FindAgentDeskSettings(*block, peripheral.GetAgentDeskSettingsID());
            }
            if (settings != nullptr)
                agent->SetPhoneType(LoginPhoneType(settings->GetRemoteAgentType(),
                                                   msg.GetInt(TPCSTASetAgentStateMsg::kWorkMode)));
            const std::string device = msg.GetText(TPCSTASetAgentStateMsg::kDev);
            const size_t semicolon = device.find(';');
            // The remote number follows the first semicolon of the device text: "1001;5550100"
            // gives "5550100". The phone type must be set before this, since type 0 means the
            // number is not stored.
            if (agent->GetPhoneType() != 0 && semicolon != std::string::npos)
                agent->SetRemotePhoneNumber(device.substr(semicolon + 1).c_str());
            if (PeripheralAgents::IsTVLFlavour()) {
                for (const AgentFailoverData& entry : agent->TakeFailoverData()) {
                    if (TraceCTI())
                        LNQTraceMessage(
                            "ProcessTPSetAgentState - Adding FailoverData - Agent %ld, %s, CallID %ld, "
                            "SG %ld, LT %ld, CT %ld, Dev %s",
                            static_cast<long>(agent->GetSkillTargetID()), agentID.c_str(),
                            static_cast<long>(entry.callID), static_cast<long>(entry.skillGroup),
                            static_cast<long>(entry.lineType), static_cast<long>(entry.role),
                            entry.deviceID.c_str());
                    // The calls have to be added before the message is filed and sent, or the
                    // outgoing login would lack them.
                    msg.AddHandledCall(entry.callID, entry.skillGroup, entry.lineType, entry.role,
                                       entry.deviceID.c_str());
                }
            }
        }
    }
    // Traced only now, so the output includes the handled calls added above.
    if (TraceTP()) msg.Print("ProcessTPSetAgentState", 0, 0);
    TPInvocation* invocation = GetTPInvocationMap().AddInvocationByCTIInvokeID(
        peripheral, msg, request.uniqueInstanceID, request.source, request.ctiNumber);
    // An admitted login counts as pending until its confirmation or failure comes back for the invocation
    // (the QTF's, an abort's or a displacing request's); a login that nothing was filed for is not counted,
    // since nothing would ever give the count back.
    if (pendingLogin && invocation != nullptr) agents.UpdatePendingAgentLoginRequests(1);
    SendTPRequestToQTF(peripheral, msg);
}

// No flag on the invocation records that it was counted. The answer is derived again from the
// admission conditions: TVL flavour, IP client type and login mode. A change to those in
// ProcessTPSetAgentState must be repeated here, or the pending count drifts.
bool IsPendingLoginRequest(Peripheral& peripheral, const TPInvocation& invocation) {
    // The event type has to be checked before the stored image is read as a set-agent-state
    // message.
    if (invocation.GetEventType() != kTPSetAgentState || !PeripheralAgents::IsTVLFlavour() ||
        !IsIPClientType(peripheral.GetClientType()))
        return false;
    TPCSTASetAgentStateMsg stored(PeripheralPID(peripheral), invocation.GetCSTAEvent(),
                                  invocation.GetCSTAPrivateData());
    return stored.GetInt(TPCSTASetAgentStateMsg::kAgentMode) == kLoginMode;
}

// Must run once for each invocation that ends; a second call for the same login would lower the
// count twice. Requests other than counted logins return at once, so a failed logout leaves the
// phone settings alone.
void EndSetAgentStateInvocation(Peripheral& peripheral, const TPInvocation& invocation, bool failed) {
    if (!IsPendingLoginRequest(peripheral, invocation)) return;
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    agents.UpdatePendingAgentLoginRequests(-1);
    // A confirmed login keeps the phone type and remote number, which were stored when the request
    // was sent.
    if (!failed) return;
    TPCSTASetAgentStateMsg stored(PeripheralPID(peripheral), invocation.GetCSTAEvent(),
                                  invocation.GetCSTAPrivateData());
    // The agent is looked up again through the agent number in the stored request, and may no
    // longer be found.
    Agent* agent = agents.FindAgentByPeripheralNumber(stored.GetText(TPCSTASetAgentStateMsg::kAGID).c_str());
    if (agent == nullptr) return;
    agent->SetPhoneType(0);
    agent->SetRemotePhoneNumber(nullptr);
    LNQTraceMessage("Reset phone type and  remote phone number");
}

// ---- query agent state ----

void ProcessTPQueryAgentState(const TPRequest& request) {
    Peripheral& peripheral = *request.peripheral;
    if (!peripheral.IsThirdPartyServiceSupported(kTPQueryAgentState)) return;
    TPCSTAQueryAgentStateMsg msg(PID(request), *request.image, request.area2);
    if (TraceTP()) msg.Print("ProcessTPQueryAgentState", 0, 0);
    TPInvocation* invocation = GetTPInvocationMap().AddInvocationByCTIInvokeID(
        peripheral, msg, request.uniqueInstanceID, request.source, request.ctiNumber);
    const int32_t agentSkillTargetID = msg.GetInt(TPCSTAQueryAgentStateMsg::kAGSTID);
    // Kept on the invocation because AnswerQueryAgentState falls back to it when the stored device
    // leads to no agent.
    if (invocation != nullptr && agentSkillTargetID != -1)
        invocation->SetAgentSkillTargetID(agentSkillTargetID);
    request.peripheral->SendCSTAToQTF(msg.Image(), request.area2 != nullptr ? request.area2 : msg.Area2());
}

// Reads the device from the stored request, not from the switch's reply. The response call is made
// in every case, with a null agent when the lookups fail or the invocation has another type.
void AnswerQueryAgentState(Peripheral& peripheral, const TPInvocation& invocation) {
    Agent* agent = nullptr;
    if (invocation.GetEventType() == kTPQueryAgentState) {
        TPCSTAQueryAgentStateMsg stored(PeripheralPID(peripheral), invocation.GetCSTAEvent(),
                                        invocation.GetCSTAPrivateData());
        PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
        agent = AgentOfInstrument(peripheral, stored.GetText(TPCSTAQueryAgentStateMsg::kDev));
        // The device decides first; the skill target id matters only when no agent is at that
        // instrument.
        if (agent == nullptr) agent = agents.FindAgentBySkillTargetID(invocation.GetAgentSkillTargetID());
    }
    GetCtiAgentStateAnswer().ProcessCTIGetAgentStateResp(invocation.GetCTIInvokeID(), &peripheral, agent,
                                                         kVoiceMRD, invocation.GetUniqueInstanceID());
}

// The first three numbers are also the service numbers their handlers test before forwarding, and
// 49 equals kTPSetAgentState, so a number changed here has to be changed there as well.
void InstallDeviceAgentRequests() {
    RegisterTPRequestHandler(37, &ProcessTPQueryDeviceInfo);
    RegisterTPRequestHandler(120, &ProcessTPSnapshotCall);
    RegisterTPRequestHandler(122, &ProcessTPSnapshotDevice);
    RegisterTPRequestHandler(49, &ProcessTPSetAgentState);
}
