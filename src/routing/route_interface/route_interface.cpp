/*
 * Offers a call's route request to the present CTI server clients and carries their answer back to
 * the call, the QTF or the router. SendHBFORouteRequestEvent registers the request with the
 * routing client under its cross-reference id and sends one encoded event per client. That
 * registration is the shared state: a select removes it once the answer is passed on, while a
 * route end either removes it or, for error 1008, may keep it and hand the call to the router as a
 * NEW_CALL. Messages leave through the callbacks of HBFOContext, and an unset callback is skipped.
 */
#include "routing/route_interface/route_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/model_objects/dialed_number.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/new_call_request.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "platform/byte_order.h"
#include "routing/peripheral_routing.h"

namespace {

constexpr size_t kRecordFixedSize = 28;
// Bounds the ECC in both directions: a longer one makes SendHBFORouteRequestEvent refuse the
// request and makes a select fail to decode.
constexpr size_t kMaxECC = 2000;
constexpr size_t kMaxVariable = 40;
// The removal type of a request that the application ended: counted among the answers in error whatever
// error value the application gave (a value of 0 or 78 would otherwise count as a router answer or a
// time-out).
constexpr int32_t kRemovalApplicationRouteEnd = 70;

// Encoded length of a text: a 2-byte length, the characters and at least one zero byte, rounded up
// to a multiple of 4. An empty text takes 6 & ~3 = 4 bytes, 2 characters take 8, and 5 characters
// take 11 & ~3 = 8. Reader::Floating repeats the formula, so both must change together.
size_t FloatingSize(const std::string& text) {
    return (text.size() + 6) & ~size_t{3};
}
// Encoded length of an ECC block: a 4-byte length and the data, rounded up to a multiple of 4
// without a terminating byte. Empty data takes 4 bytes, 5 bytes take 12.
size_t ECCSize(const std::vector<uint8_t>& ecc) {
    return (ecc.size() + 7) & ~size_t{3};
}

// Appends fields to a vector it holds by reference, which must outlive it. The order of the calls
// is the layout of the record.
class Writer {
  public:
    explicit Writer(std::vector<uint8_t>& out) : m_Out(out) {}
    void I32(int32_t v) { platform::StoreU32(Grow(4), static_cast<uint32_t>(v)); }
    void I16(int16_t v) {
        uint8_t* p = Grow(2);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    void Floating(const std::string& text) {
        const size_t size = FloatingSize(text);
        uint8_t* p = Grow(size);
        p[0] = static_cast<uint8_t>(text.size());
        p[1] = static_cast<uint8_t>(text.size() >> 8);
        std::memcpy(p + 2, text.data(), text.size());
    }
    void ECC(const std::vector<uint8_t>& ecc) {
        const size_t size = ECCSize(ecc);
        uint8_t* p = Grow(size);
        platform::StoreU32(p, static_cast<uint32_t>(ecc.size()));
        if (!ecc.empty()) std::memcpy(p + 4, ecc.data(), ecc.size());
    }

  private:
    // Extends the vector by n zeroed bytes, which later serve as padding, and returns where they
    // begin. The next Grow may move the storage, so a field has to be filled before another is
    // added.
    uint8_t* Grow(size_t n) {
        const size_t at = m_Out.size();
        m_Out.resize(at + n, 0);
        return m_Out.data() + at;
    }
    std::vector<uint8_t>& m_Out;
};

// Reads a record with bounds checks, by absolute offset through I32At or in sequence from m_At
// through Floating and ECC. It views the bytes without copying them, so the record must outlive
// it. A failed read leaves the cursor where it was.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> in) : m_In(in) {}
    bool I32At(size_t offset, int32_t& v) const {
        if (offset + 4 > m_In.size()) return false;
        v = static_cast<int32_t>(platform::LoadU32(m_In.data() + offset));
        return true;
    }
    void Seek(size_t offset) { m_At = offset; }
    // Keeps at most limit characters but moves past the whole encoded field, so the following
    // field is still found. With a limit of 40, a length of 50 keeps 40 characters and advances 56
    // bytes.
    bool Floating(std::string& text, size_t limit) {
        if (m_At + 2 > m_In.size()) return false;
        const size_t length = m_In[m_At] | (m_In[m_At + 1] << 8);
        const size_t size = (length + 6) & ~size_t{3};
        if (m_At + size > m_In.size()) return false;
        text.assign(reinterpret_cast<const char*>(m_In.data() + m_At + 2), std::min(length, limit));
        m_At += size;
        return true;
    }
    bool ECC(std::vector<uint8_t>& ecc) {
        int32_t length = 0;
        if (!I32At(m_At, length) || length < 0 || static_cast<size_t>(length) > kMaxECC) return false;
        // The data must fit but its padding need not, so a record may end right after the last ECC
        // byte.
        if (m_At + 4 + static_cast<size_t>(length) > m_In.size()) return false;
        ecc.assign(m_In.begin() + static_cast<std::ptrdiff_t>(m_At + 4),
                   m_In.begin() + static_cast<std::ptrdiff_t>(m_At + 4 + length));
        m_At += (static_cast<size_t>(length) + 7) & ~size_t{3};
        return true;
    }

  private:
    std::span<const uint8_t> m_In;
    size_t m_At = 0;
};

// Simplified tracing: a simplified KQ (client type 51 or 52) with its simplified trace flag on.
bool SimplifiedTracing() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info->PeekGlobalObject();
    const int32_t type = info->GetClientType();
    return global != nullptr && (type == 51 || type == 52) && global->GetTraceSimplified() != 0;
}

// The traces of the route interface: simplified tracing, CTI-message tracing or the route display.
bool RouteTracing() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return SimplifiedTracing() ||
           (global != nullptr && (global->GetTraceCTIMsg() != 0 || global->GetDisplayRouteMsg() != 0));
}

// The network-id sets of the given-back request's trace: " name={N/A}" for a set without a physical
// controller id.
std::string CallIdSetText(const char* name, const CallIdSet& set) {
    char text[256];
    if (set.pcid == 0) {
        std::snprintf(text, sizeof text, " %s={N/A}", name);
        return text;
    }
    std::snprintf(
        text, sizeof text,
        " %s={PCID=%d,RCID=%d,Remote=%d,%d,DID=0x%x,RemDID=0x%x,Grp=%d,Data=%d,RtrData=%d,CCID=x%8.8x/"
        "x%8.8x}",
        name, set.pcid, set.rcid, set.remote[0], set.remote[1], static_cast<unsigned>(set.did),
        static_cast<unsigned>(set.remDid), set.grp, set.data, set.rtrData, static_cast<unsigned>(set.ccid[0]),
        static_cast<unsigned>(set.ccid[1]));
    return text;
}

// Under route-message display: the NEW_CALL of a request the application gave back, with the peripheral
// variables under peripheral-variable tracing.
void TraceGivenBackNewCall(const NewCallRequest& r, const std::string& originator) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr || global->GetDisplayRouteMsg() == 0) return;
    // Each set's text opens with its separating space.
    LNQTraceMessage(
        "KWV_NEW_CALL_REQ: PID=%d RCID=%d CID=%d XRefID=%d DN=%s ANI=%s CED=%s RouteDevType=%d Orig=%s "
        "Pri=%d "
        "RCK=(%d-%d) Seq#=%d Op=%s OpFlags=%s JVNCalledParty#=%s %s %s RouteData=(DevNum=%d DevType=%d "
        "DNIS=%s) ECCSize=%d PrefAG=%d",
        r.physicalControllerID, r.routingClientID, r.callID, r.crossReferenceID, r.calledParty.c_str(),
        r.callingParty.c_str(), r.ced.c_str(), 6, originator.c_str(), 0, -1, -1, 1,
        OperationCodeName(kOpClassic).c_str(), CoopFlagName(kCoopNone).c_str(), "",
        CallIdSetText("JVNCallID", CallIdSet{}).c_str() + 1,
        CallIdSetText("KQCallID", r.kqCallID).c_str() + 1, -1, -1, r.dnis.c_str(),
        static_cast<int32_t>(r.ecc.size()), -1);
    if (global->GetTracePeriphVars() != 0) {
        NewCallRequest route = r;
        route.form = NewCallForm::Route;
        LNQTraceMessage("%s", NewCallVariablesTraceText(route).c_str());
    }
}

// Returns the clients marked present and reports through anyClient whether the list held a client
// at all. Two absent clients give an empty result with anyClient true; an unset ctiClients
// callback gives an empty result with false.
std::vector<HBFOClient> PresentClients(HBFOContext& context, bool& anyClient) {
    std::vector<HBFOClient> present;
    const std::vector<HBFOClient> all = context.ctiClients ? context.ctiClients() : std::vector<HBFOClient>{};
    anyClient = !all.empty();
    for (const HBFOClient& c : all) {
        if (c.present) present.push_back(c);
    }
    return present;
}

}  // namespace

// Writes the 4-byte header, 28 bytes of fixed fields, the texts and variables, then the ECC. With
// no text and no ECC that is 4 + 28 + 15 * 4 + 4 = 96 bytes. The fields carry no tags, so
// reordering these calls changes the format.
std::vector<uint8_t> EncodeHBFORouteRequestEvent(int32_t ctiServerNumber, const HBFORouteRequest& r) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> ecc(r.ecc.begin(),
                             r.ecc.begin() + static_cast<std::ptrdiff_t>(std::min(r.ecc.size(), kMaxECC)));
    Writer w(out);
    w.I32(ctiServerNumber);
    w.I32(r.invokeID);
    w.I32(r.peripheralID);
    w.I32(r.crossReferenceID);
    w.I32(r.callID);
    w.I16(r.sourceDeviceIDType);
    w.I16(r.monitorTimeout);
    w.I32(r.routed.callID);
    w.I16(r.routed.deviceIDType);
    w.I16(r.transfer);
    for (const std::string* text : {&r.controlledDN, &r.ani, &r.sourceDeviceID, &r.routed.deviceID, &r.ced}) {
        w.Floating(*text);
    }
    for (const std::string& v : r.variables) w.Floating(v);
    w.ECC(ecc);
    return out;
}

std::vector<uint8_t> EncodeHBFORouteEndEvent(int32_t ctiServerNumber, int32_t invokeID,
                                             int32_t crossReferenceID, int16_t status) {
    std::vector<uint8_t> out;
    Writer w(out);
    w.I32(ctiServerNumber);
    w.I32(invokeID);
    w.I32(crossReferenceID);
    w.I16(status);
    w.I16(0);
    return out;
}

// Takes two integers from fixed offsets and the rest in sequence; the first 8 bytes are not
// examined. The smallest record that decodes has 16 + 4 + 40 + 4 = 64 bytes. On false, out may
// already hold some fields and has to be discarded.
bool DecodeHBFORouteSelect(std::span<const uint8_t> record, HBFORouteSelect& out) {
    Reader r(record);
    if (!r.I32At(8, out.requery) || !r.I32At(12, out.enterpriseQueueTime)) return false;
    r.Seek(16);
    if (!r.Floating(out.label, 255)) return false;
    for (std::string& v : out.variables) {
        if (!r.Floating(v, kMaxVariable)) return false;
    }
    return r.ECC(out.ecc);
}

// Stores the requested control value in the dialed number once it is found and permits application
// routing. Both refusals return before SetApplicationControl and leave the number as it was. The
// permission test comes first for taking control back too, so a request of 0 can also answer 5.
int32_t PermissibleForApplicationControl(Peripheral& peripheral, const std::string& dn, uint32_t request) {
    const int32_t rcid = peripheral.GetRCServiceRoutingClientID();
    const int32_t pid = peripheral.GetPeripheralID();
    DialedNumber* number = peripheral.GetTables().FindDialedNumber(dn);
    const bool trace = SimplifiedTracing();
    if (number == nullptr) {
        if (trace)
            LNQTraceMessage(
                "Peripheral::PermissibleForApplicationControl - !INFORM! - DN:%s on RCID:%d(PID:%d) is not "
                "found ResultCode:%s(%d).",
                dn.c_str(), rcid, pid, "HBFO_ROUTE_REGISTER_DN_NOT_CONFIGURED",
                kHBFORouteRegisterDNNotConfigured);
        return kHBFORouteRegisterDNNotConfigured;
    }
    if (number->GetPermitApplicationRouting() == 0) {
        if (trace)
            LNQTraceMessage(
                "Peripheral::PermissibleForApplicationControl - !INFORM! - DN:%s on RCID:%d(PID:%d) is NOT "
                "granting control.\n                ResultCode:%s(%d).",
                dn.c_str(), rcid, pid, "HBFO_ROUTE_REGISTER_CONTROL_NOT_PERMITTED",
                kHBFORouteRegisterControlNotPermitted);
        return kHBFORouteRegisterControlNotPermitted;
    }
    // The low 16 bits decide: 1 grants, 0 takes back, and 0x10000 also takes back because its low
    // half is 0.
    const uint16_t value = static_cast<uint16_t>(request & 0xFFFFu);
    number->SetApplicationControl(value);
    if (trace)
        LNQTraceMessage(
            "Peripheral::PermissibleForApplicationControl - !INFORM! - DN:%s on RCID:%d(PID:%d) is %s "
            "control.\n                ResultCode:%s(%d).",
            dn.c_str(), rcid, pid, value != 0 ? "GRANTING" : "TAKING BACK", "HBFO_ROUTE_REGISTER_OK",
            kHBFORouteRegisterOK);
    return kHBFORouteRegisterOK;
}

// Finds the present clients, fills the record from the call, registers the request and then sends.
// The checks that can refuse run before the first event goes out, so after a 0 no client has heard
// of the request and the caller can route it. After a 1 the registration remains for the
// application's answer to act on.
int32_t SendHBFORouteRequestEvent(HBFOContext& context, Call* call, const std::string& controlledDN,
                                  int32_t crossReferenceID, const HBFOConnection& routed,
                                  const std::string& ced, int16_t transfer) {
    HBFORouteCalls& calls = context.calls;
    if (call == nullptr) {
        LNQTraceMessage("Peripheral::SendHBFORouteRequestEvent - Call Not Found!! xrefID %d ",
                        crossReferenceID);
        return 0;
    }
    const int32_t cid = calls.GetCallID(call);
    bool anyClient = false;
    const std::vector<HBFOClient> present = PresentClients(context, anyClient);
    if (present.empty()) {
        // No client to offer it to: the request stays with the caller, unregistered.
        if (RouteTracing())
            LNQTraceMessage(
                "SendHBFORouteRequestEvent(PID=%d): INACTIVE TLQSRV CID=%d CallObj=0x%x DN=%s XRefID=%d "
                "CED=%s CTIInvokeID=0x%x Transfer=%ld",
                context.peripheralID, cid, static_cast<unsigned>(reinterpret_cast<uintptr_t>(call)),
                controlledDN.c_str(), crossReferenceID, ced.c_str(), 0u, static_cast<long>(transfer));
        return 0;
    }
    // A number that differs from the DNIS is recorded as the current route, which
    // ProcessHBFORouteEndEvent prefers as the called party when the call is given back.
    if (calls.GetDNIS(call) != controlledDN) calls.SetCurrentRoute(call, controlledDN);

    HBFORouteRequest request;
    request.peripheralID = context.peripheralID;
    request.crossReferenceID = crossReferenceID;
    request.callID = cid;
    const HBFOConnection source = calls.GetSourceConnection(call);
    request.sourceDeviceIDType = source.deviceIDType;
    request.sourceDeviceID = source.deviceID;
    // The product is reduced to 16 bits: 30 s gives 30000, 40 s gives 40000, stored as -25536 with
    // the same bits, and 70 s gives 70000 - 65536 = 4464.
    request.monitorTimeout =
        static_cast<int16_t>(static_cast<uint32_t>(context.monitorTimeoutSeconds * 1000) & 0xFFFFu);
    request.routed = routed;
    request.transfer = transfer;
    request.controlledDN = controlledDN;
    request.ani = calls.GetANI(call);
    request.ced = ced;
    request.variables = calls.GetPeripheralVariables(call);
    request.ecc = calls.GetECC(call);
    // Tested before the registration so that a refusal leaves no registered request behind, and
    // before encoding, which would cut the ECC to 2000 bytes.
    if (request.ecc.size() > kMaxECC) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::SendHBFORouteRequestEvent - HBFORouteRequestEvent VString encoding "
                        "failed!");
        return 0;
    }

    // One registration for the request, whichever client answers.
    if (context.client.AddRoutedCall(crossReferenceID, nullptr, cid, true) == nullptr) {
        if (RouteTracing())
            LNQTraceMessage(
                "SendHBFORouteRequestEvent: AddRouteCall FAILED WLKCall:%d(0x%0x) ControlledDN:%s XrefID:%d "
                "CED:%s CTIInvokeID:0x%x.",
                cid, static_cast<unsigned>(cid), controlledDN.c_str(), crossReferenceID, ced.c_str(), 0u);
        return 0;
    }
    // The applications' answers find the request by its cross-reference id.
    if (RoutedCallObj* routed = context.client.FindRoutedCall(crossReferenceID))
        routed->SetCTICrossReferenceID(crossReferenceID);
    int32_t sent = 0;
    for (const HBFOClient& client : present) {
        // A fresh invoke id per client tells the events apart, while the cross-reference id is the
        // same in each of them and identifies the request.
        request.invokeID = context.client.NextCTICrossReferenceID();
        const std::vector<uint8_t> body = EncodeHBFORouteRequestEvent(client.ctiServerNumber, request);
        if (context.sendToCTI) context.sendToCTI(client.xrbHandle, kHBFORouteRequestEvent, 1, body);
        ++sent;
        if (RouteTracing())
            LNQTraceMessage(
                "SendHBFORouteRequestEvent(PID=%d): CID=%d CallObj=0x%x DN=%s REDIRECTED TLQSRVID=%d "
                "XRefID=%d CED=%s CTIInvokeID:0x%x Transfer=%ld",
                context.peripheralID, cid, static_cast<unsigned>(reinterpret_cast<uintptr_t>(call)),
                controlledDN.c_str(), client.ctiServerNumber, crossReferenceID, ced.c_str(),
                static_cast<unsigned>(request.invokeID), static_cast<long>(transfer));
    }
    // present is not empty here, so the result is 1 whether one client or five were offered the
    // request; SendHBFORouteEndEvent returns the count instead.
    return sent > 0 ? 1 : 0;
}

// Sends one route end with its own invoke id per present client. The request's registration with
// the routing client is left as it is.
int32_t SendHBFORouteEndEvent(HBFOContext& context, int32_t crossReferenceID, int16_t status) {
    bool anyClient = false;
    const std::vector<HBFOClient> present = PresentClients(context, anyClient);
    // Tests for an empty client list, not for absent clients: when the listed clients are absent
    // the loop does not run and the result is 0 without a trace.
    if (!anyClient) {
        if (RouteTracing())
            LNQTraceMessage("SendHBFORouteEndEvent(PID=%d): NO ACTIVE TLQSRV XRefID=0x%0x Status=%d.",
                            context.peripheralID, static_cast<unsigned>(crossReferenceID), status);
        return 0;
    }
    int32_t sent = 0;
    for (const HBFOClient& client : present) {
        const int32_t invokeID = context.client.NextCTICrossReferenceID();
        if (context.sendToCTI) {
            context.sendToCTI(
                client.xrbHandle, kHBFORouteEndEvent, 2,
                EncodeHBFORouteEndEvent(client.ctiServerNumber, invokeID, crossReferenceID, status));
        }
        ++sent;
        if (RouteTracing())
            LNQTraceMessage("SendHBFORouteEndEvent(PID=%d): TLQSRVID=%d CTIInvokeID=0x%x Status=%d",
                            context.peripheralID, client.ctiServerNumber, static_cast<unsigned>(invokeID),
                            status);
    }
    return sent;
}

// Applies the application's answer to the call, passes it on through sendRouteSelect and then
// drops the registration. The answer goes out even when the call is not found, since it is built
// without it.
void ProcessHBFORouteSelectEvent(HBFOContext& context, int32_t crossReferenceID, int32_t routedCallID,
                                 const HBFORouteSelect& select) {
    HBFORouteCalls& calls = context.calls;
    // The variables replace those of the call, while the ECC is merged into what it has.
    // SendCallDataUpdate comes last so that one update follows the whole set of changes.
    if (Call* call = calls.FindCall(routedCallID)) {
        calls.SetPeripheralVariables(call, select.variables);
        calls.MergeECC(call, select.ecc);
        if (select.requery == 1) calls.EnableRequery(call);
        calls.SetEnterpriseQueueTime(call, select.enterpriseQueueTime);
        calls.SendCallDataUpdate(call);
    }
    RouteSelectAnswer answer;
    answer.clientType = context.clientType;
    answer.routingCrossRefID = crossReferenceID;
    answer.label = select.label;
    answer.variables = select.variables;
    // The answer carries the ECC as the application sent it, not the merged ECC of the call.
    answer.ecc = select.ecc;
    if (context.sendRouteSelect) context.sendRouteSelect(answer);
    context.client.RemoveRoutedCallByCrossReferenceID(crossReferenceID, kRemovalRouterAnswered);
    if (RouteTracing())
        LNQTraceMessage(
            "ProcessHBFORouteSelectEvent(PID=%d): CID=%d CallObj=0x%x XRefID=%d CTIInvokeID=0x%x Label=%s",
            context.peripheralID, routedCallID, 0u, crossReferenceID, 0u,
            select.label.empty() ? "-" : select.label.c_str());
}

// Chooses between two outcomes. With an active routing client, error 1008 and a call that is still
// found, the call becomes a NEW_CALL for the router and its registration is kept. Otherwise,
// including 1008 with an inactive service or a missing call, the route end is passed on with the
// application's error value and the registration is removed.
void ProcessHBFORouteEndEvent(HBFOContext& context, int32_t crossReferenceID, int32_t routedCallID,
                              int32_t errorValue, int16_t routedDeviceIDType) {
    HBFORouteCalls& calls = context.calls;
    Call* call = calls.FindCall(routedCallID);
    if (context.rcServiceActive && errorValue == kErrorRoutingClientInactive && call != nullptr) {
        if (RouteTracing())
            LNQTraceMessage(
                "Peripheral::ProcessHBFORouteEndEvent - !INFORM! - Route-End (XrefID:%d) ErrorValue=%d, "
                "RoutedCallObj:0x%0x",
                crossReferenceID, errorValue, static_cast<unsigned>(reinterpret_cast<uintptr_t>(call)));
        NewCallRequest request;
        request.form = NewCallForm::CTI;
        request.routingClientID = context.routingClientID;
        request.physicalControllerID = context.physicalControllerID;
        request.crossReferenceID = crossReferenceID;
        request.callID = routedCallID;
        request.clientType = context.clientType;
        const std::string route = calls.GetCurrentRoute(call);
        // With a current route of 6000 and a DNIS of 5000 the router gets 6000 as called party and
        // 5000 as DNIS; with no current route it gets 5000 for both.
        request.calledParty = route.empty() ? calls.GetDNIS(call) : route;
        request.callingParty = calls.GetANI(call);
        request.ced = calls.GetCED(call);
        request.dnis = calls.GetDNIS(call);
        request.preferredAgent = -1;
        request.pv = calls.GetPeripheralVariables(call);
        request.ecc = calls.GetECC(call);
        request.kqCallID =
            calls.GetKQCallID(call, context.physicalControllerID, context.routingClientID, crossReferenceID);
        std::unique_ptr<vxrt::VXRTMSGNewCall> msg = BuildNewCall(request);
        // What the given-back form fixes beyond the CTI form.
        namespace nc = vxrt::new_call;
        // Written after BuildNewCall, so these values stand whatever the CTI form put in the same
        // fields.
        WriteCallIdSet(*msg, nc::KQCallID, request.kqCallID);
        // The originator is the DNIS even when the called party came from the current route.
        msg->SetText(nc::Originator, calls.GetDNIS(call));
        msg->SetInt(nc::OrigType, routedDeviceIDType);
        msg->SetInt(nc::LegacyPreCallMsgEnabled, 1);
        msg->SetInt(nc::PrefAGSTID, -1);
        msg->SetInt(nc::CID, routedCallID);
        TraceGivenBackNewCall(request, calls.GetDNIS(call));
        // From here on the router answers it: the applications' answers no longer find it.
        if (RoutedCallObj* routed = context.client.FindRoutedCall(crossReferenceID))
            routed->SetCTICrossReferenceID(-1);
        if (context.sendToRouter) context.sendToRouter(*msg);
        return;  // the request goes on as a router request under the same cross-reference id
    }
    if (context.sendRouteEnd) context.sendRouteEnd(crossReferenceID, errorValue);
    if (RouteTracing())
        LNQTraceMessage(
            "Peripheral::ProcessHBFORouteEndEvent - !INFORM! - Route-End ARRIVED (XrefID:%d) ErrorValue=%d . "
            "Clearing RoutedCallObj:0x%0x",
            crossReferenceID, errorValue, static_cast<unsigned>(reinterpret_cast<uintptr_t>(call)));
    context.client.RemoveRoutedCallByCrossReferenceID(crossReferenceID, kRemovalApplicationRouteEnd);
}
