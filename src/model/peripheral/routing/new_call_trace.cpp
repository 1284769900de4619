// Trace texts of the NEW_CALL forms. Every piece is formatted through a checked format (the compiler
// compares each argument with its conversion).
#include <cstdarg>
#include <cstdio>

#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "model/peripheral/routing/new_call_request.h"
#include "platform/byte_order.h"

namespace {

// The attribute sits on a separate declaration because GCC rejects one placed after the parameter
// list of a function definition. Its two numbers are the positions of the format string and of the
// first argument to check.
std::string Format(const char* format, ...) LNQ_PRINTF(1, 2);
// Formats in two passes: the first vsnprintf call has no buffer and only reports the length, the
// second writes into a string of that size. Long values such as a SIP header are therefore not cut
// at a fixed length.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf call uses args up, so the second pass needs a copy taken before it.
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // Zero means an empty result and a negative value a formatting error; both give an empty
    // string.
    if (needed > 0) {
        // vsnprintf also writes a terminating null, so the string is made one longer and cut back
        // afterwards. For " PV1=abc" needed is 8: the string grows to 9 characters and ends with
        // 8.
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(again);
    return text;
}

std::string CallIdText(const char* name, const CallIdSet& set) {
    // A pcid of 0 marks the whole set as absent, whatever its other fields hold.
    if (set.pcid == 0) return Format(" %s={N/A}", name);
    return Format(
        " %s={PCID=%d,RCID=%d,Remote=%d,%d,DID=0x%x,RemDID=0x%x,Grp=%d,Data=%d,RtrData=%d,CCID=x%8.8x/"
        "x%8.8x}",
        name, set.pcid, set.rcid, set.remote[0], set.remote[1], static_cast<unsigned>(set.did),
        static_cast<unsigned>(set.remDid), set.grp, set.data, set.rtrData, static_cast<unsigned>(set.ccid[0]),
        static_cast<unsigned>(set.ccid[1]));
}

// The short call id as the message's own printer shows it, from its 8-byte wire form.
std::string ShortCallIdText(const char* name, const ShortCallIdSet& set) {
    // The layout is pcid in bytes 0-1, rcid in bytes 2-3 and did in bytes 4-7. The first two keep
    // only their low 16 bits, so a pcid of 70000 would be shown as 4464.
    uint8_t bytes[8];
    platform::StoreU16(bytes, static_cast<uint16_t>(set.pcid));
    platform::StoreU16(bytes + 2, static_cast<uint16_t>(set.rcid));
    platform::StoreU32(bytes + 4, static_cast<uint32_t>(set.did));
    std::string text;
    vxrt::VXRTPrintShortCallID(text, name, bytes);
    return text;
}

const char* Prefix(NewCallForm form) {
    // The switch has no default, so a compiler can warn when a new form is not handled.
    // CTITransfer leaves through the break and shares the final return, which also gives every
    // path a value.
    switch (form) {
        case NewCallForm::Route:
            return "KWV_NEW_CALL_REQ:";
        case NewCallForm::RouteTransfer:
            return "KWV_NEW_CALL_REQ(TRANSFER):";
        case NewCallForm::CTI:
            return "CTI_KWV_NEW_CALL_REQ:";
        case NewCallForm::CTITransfer:
            break;
    }
    return "CTI_KWV_NEW_CALL_REQ(TRANSFER):";
}

std::string Originator(const NewCallRequest& r) {
    // The CTI forms have no originator, so their line shows "Orig=" with nothing after it.
    if (r.form == NewCallForm::CTI || r.form == NewCallForm::CTITransfer) return "";
    const bool vru = r.clientType == 13 || r.clientType == 15;
    // For these two client types only the low 15 bits of the device number are shown: 0x8005
    // prints as 5, while another client type prints 32773.
    return std::to_string(vru ? (r.deviceNumber & 0x7FFF) : r.deviceNumber);
}

}  // namespace

// Builds the line from a head common to all forms, then picks one of five tails: CTI, TDM new
// call, TDM transfer, TVL new call and TVL transfer. The labels, their order and even the double
// spaces differ between the tails, so a change to one must not be copied blindly to the others.
std::string NewCallTraceText(const NewCallRequest& r) {
    const bool transfer = r.form == NewCallForm::RouteTransfer || r.form == NewCallForm::CTITransfer;
    const bool cti = r.form == NewCallForm::CTI || r.form == NewCallForm::CTITransfer;
    // Only the transfer forms carry an operation; the others print the names that belong to code 0
    // and flags 0, even if the request has values there.
    const int32_t opCode = transfer ? r.operation : 0;
    const int32_t opFlags = transfer ? r.operationFlags : 0;
    // Only the plain CTI form replaces the router key with -1, giving "RCK=(-1--1)"; a CTI
    // transfer prints the key of its request.
    const int32_t rtrDate = r.form == NewCallForm::CTI ? -1 : r.rtrDate;
    const int32_t rtrCID = r.form == NewCallForm::CTI ? -1 : r.rtrCID;
    // The sequence number shown is at least 1: 0 and negative values become 1, and the plain CTI
    // form shows 1 whatever the request holds.
    const int32_t seq = r.form == NewCallForm::CTI || r.sequenceNumber <= 0 ? 1 : r.sequenceNumber;
    const CallIdSet none;
    const std::string ids = CallIdText("JVNCallID", transfer ? r.jvnCallID : none) +
                            CallIdText("KQCallID", transfer ? r.kqCallID : none);
    const std::string jvnCalled = transfer ? r.jvnCalledParty : "";
    const std::string head =
        Format("%s PID=%d RCID=%d CID=%d XRefID=%d DN=%s ANI=%s CED=%s RouteDevType=%d Orig=%s Pri=%d",
               Prefix(r.form), r.physicalControllerID, r.routingClientID, r.callID, r.crossReferenceID,
               r.calledParty.c_str(), r.callingParty.c_str(), r.ced.c_str(), transfer ? 2 : 6,
               Originator(r).c_str(), r.priority);
    // Both CTI forms end here, before tvlFlavour is looked at, so the flavour has no effect on
    // their text. They print the ECC size but no RouteData part.
    if (cti)
        return head +
               Format(" RCK=(%d-%d) Seq#=%d ECCSize=%zu Op=%s OpFlags=%s JVNCalledParty#=%s", rtrDate, rtrCID,
                      seq, r.ecc.size(), OperationCodeName(opCode).c_str(), CoopFlagName(opFlags).c_str(),
                      jvnCalled.c_str()) +
               ids;
    const std::string rc = r.tvlFlavour ? ShortCallIdText("OrigRCCallID", r.origRCCallID) : std::string();
    // The TDM flavour fills none of the TVL items (OrigRCCallID, OpType, CCAIConfigParam; the new-call
    // form's CallGUID): its lines end before them.
    if (!r.tvlFlavour && !transfer)
        return head +
               Format(" RtrCallKey=(%d-%d) Seq#=%d Op=%s OpFlags=%s JVNCalledParty#=%s", rtrDate, rtrCID, seq,
                      OperationCodeName(opCode).c_str(), CoopFlagName(opFlags).c_str(), jvnCalled.c_str()) +
               ids +
               Format(" RouteData=(DevNum=%d DevType=%d DNIS=%s) ECCSize=%zu PrefAG=%d", r.deviceNumber,
                      r.deviceType, r.dnis.c_str(), r.ecc.size(), r.preferredAgent);
    if (!r.tvlFlavour)
        return head +
               Format(" RCK=(%d-%d) Seq#=%d Op=%s OpFlags=%s JVNCalledParty#=%s", rtrDate, rtrCID, seq,
                      OperationCodeName(opCode).c_str(), CoopFlagName(opFlags).c_str(), jvnCalled.c_str()) +
               ids +
               Format(
                   " RouteData=(DevNum=%d DevType=%d DNIS=%s) ECCSize=%zu  CallGUID=%s "
                   "LocationParam(PKID=%s,Name=%s) SIPHeader=%s",
                   r.deviceNumber, r.deviceType, r.dnis.c_str(), r.ecc.size(), r.callGUID.c_str(),
                   r.pkid.c_str(), r.locationName.c_str(), r.sipHeader.c_str());
    // The TVL new-call line is the TDM one with CallGUID, CCAIConfigParam, OpType and the short
    // call id added. OpType comes from operationType, a different field from the operation behind
    // Op.
    if (!transfer)
        return head +
               Format(" RtrCallKey=(%d-%d) Seq#=%d Op=%s OpFlags=%s JVNCalledParty#=%s", rtrDate, rtrCID, seq,
                      OperationCodeName(opCode).c_str(), CoopFlagName(opFlags).c_str(), jvnCalled.c_str()) +
               ids +
               Format(
                   " RouteData=(DevNum=%d DevType=%d DNIS=%s) ECCSize=%zu PrefAG=%d CallGUID=%s "
                   "CCAIConfigParam=%s, "
                   "OpType=%s",
                   r.deviceNumber, r.deviceType, r.dnis.c_str(), r.ecc.size(), r.preferredAgent,
                   r.callGUID.c_str(), r.ccaiConfigParam.c_str(),
                   OperationCodeName(r.operationType).c_str()) +
               rc;
    return head +
           Format(" RCK=(%d-%d) Seq#=%d Op=%s OpFlags=%s JVNCalledParty#=%s", rtrDate, rtrCID, seq,
                  OperationCodeName(opCode).c_str(), CoopFlagName(opFlags).c_str(), jvnCalled.c_str()) +
           ids +
           Format(
               " RouteData=(DevNum=%d DevType=%d DNIS=%s) ECCSize=%zu  CallGUID=%s "
               "LocationParam(PKID=%s,Name=%s) "
               "SIPHeader=%s CCAIConfigParam=%s OpType=%s",
               r.deviceNumber, r.deviceType, r.dnis.c_str(), r.ecc.size(), r.callGUID.c_str(), r.pkid.c_str(),
               r.locationName.c_str(), r.sipHeader.c_str(), r.ccaiConfigParam.c_str(),
               OperationCodeName(r.operationType).c_str()) +
           rc;
}

// Writes the peripheral variables as a second line, which repeats the prefix and the ids so that
// it can be matched with the main one. The labels count from 1: pv[0] is shown as PV1.
std::string NewCallVariablesTraceText(const NewCallRequest& r) {
    std::string text = Format("%s PID=%d RCID=%d CID=%d XRefID=%d", Prefix(r.form), r.physicalControllerID,
                              r.routingClientID, r.callID, r.crossReferenceID);
    for (size_t i = 0; i < r.pv.size(); ++i) text += Format(" PV%zu=%s", i + 1, r.pv[i].c_str());
    return text;
}
