/*
 * Turns a gathered NewCallRequest into a VXRT NEW_CALL message and supplies the small conversions
 * and names that go with it. BuildNewCall reduces the form to two flags, QTF route or CTI and new
 * call or transfer; these, the exact form and the TVL flavour choose which items are set, and an
 * item not set keeps what the message's constructor gave it. Nothing is kept between calls, and
 * the message belongs to the caller. ECC data comes last, and its failure costs only that data,
 * not the message.
 */
#include "model/peripheral/routing/new_call_request.h"

#include <cstring>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "platform/byte_order.h"

namespace {

namespace nc = vxrt::new_call;

// CTITransfer shares the final return, so every form gets a text. Each text has one %d, filled
// with the peripheral id.
const char* ECCFailureText(NewCallForm form) {
    switch (form) {
        case NewCallForm::Route:
            return "Peripheral::SendRouteCallRequest - SetECCBindata failed on PID:%d";
        case NewCallForm::RouteTransfer:
            return "Peripheral::SendTransferCallRequest - SetECCBindata failed on PID:%d";
        case NewCallForm::CTI:
            return "Peripheral::SendCTINewCallRequest - SetECCBindata failed on PID:%d";
        case NewCallForm::CTITransfer:
            break;
    }
    return "Peripheral::SendCTITransferCallRequest - SetECCBindata failed on PID:%d";
}

}  // namespace

void WriteCallIdSet(vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field, const CallIdSet& set) {
    uint8_t* p = msg.FieldAddress(field);
    platform::StoreU16(p + 0, static_cast<uint16_t>(set.pcid));
    platform::StoreU16(p + 2, static_cast<uint16_t>(set.rcid));
    platform::StoreU16(p + 4, static_cast<uint16_t>(set.remote[0]));
    platform::StoreU16(p + 6, static_cast<uint16_t>(set.remote[1]));
    // The order of this list is the order in the message: after the four 16-bit ids in bytes 0 to
    // 7, word i goes to 8 + 4 * i, so the last starts at 32 and ends the 36-byte field.
    const int32_t words[] = {set.did, set.remDid, set.grp, set.data, set.rtrData, set.ccid[0], set.ccid[1]};
    for (size_t i = 0; i < 7; ++i) platform::StoreU32(p + 8 + 4 * i, static_cast<uint32_t>(words[i]));
}

bool NetworkSupportsConsult(const CallIdSet& jvnCallID) {
    // Each half is taken as a signed number: 0x00020002 passes, 0x00030001 fails on the low half,
    // and 0x80000002 fails because its high half is negative.
    const auto low = static_cast<int16_t>(jvnCallID.data & 0xFFFF);
    const auto high = static_cast<int16_t>((static_cast<uint32_t>(jvnCallID.data) >> 16) & 0xFFFF);
    return low >= 2 && high >= 2;
}

int32_t OrigTypeOfDeviceType(int32_t deviceType) {
    switch (deviceType) {
        case 0:
            return 2;
        case 70:
            return 1;
        case 71:
            return 4;
        default:
            return 0;
    }
}

std::string OperationCodeName(int32_t code) {
    switch (code) {
        case kOpClassic:
            return "CLASSIC";
        case kOpBlindTransfer:
            return "BLIND_TRANSFER";
        case kOpConsultCall:
            return "CONSULT";
        case kOpRona:
            return "RONA";
        case kOpConsultRona:
            return "CONSULT_RONA";
        default:
            return "INVALID OPCODE <" + std::to_string(code) + ">";
    }
}

std::string CoopFlagName(int32_t flags) {
    if (flags == 0) return "COOP_NONE";
    // Only bit 0 is looked at here, so 3 still reads as COOP_DROP while 2 is invalid.
    return (flags & 1) != 0 ? "COOP_DROP" : "INVALID_COOP_FLAG";
}

std::unique_ptr<vxrt::VXRTMSGNewCall> BuildNewCall(const NewCallRequest& request) {
    auto msg = std::make_unique<vxrt::VXRTMSGNewCall>();
    const bool routeForm = request.form == NewCallForm::Route || request.form == NewCallForm::RouteTransfer;
    const bool transfer =
        request.form == NewCallForm::RouteTransfer || request.form == NewCallForm::CTITransfer;

    msg->SetRoutingClientAndPeripheralID(request.routingClientID, request.physicalControllerID);
    msg->SetDialogID(request.crossReferenceID, 0);
    msg->SetInt(nc::GrpDelKey, request.routingClientID);
    // A CTI new call ignores the router call key in the request. The other forms pass it on, and a
    // sequence number of 0 or below goes out as 1.
    if (request.form == NewCallForm::CTI) {
        msg->SetInt(nc::RtrDate, -1);
        msg->SetInt(nc::RtrCID, -1);
        msg->SetInt(nc::RCKSeqNo, 1);
    } else {
        msg->SetInt(nc::RtrDate, request.rtrDate);
        msg->SetInt(nc::RtrCID, request.rtrCID);
        msg->SetInt(nc::RCKSeqNo, request.sequenceNumber > 0 ? request.sequenceNumber : 1);
    }
    msg->SetInt(nc::MRDomainID, 1);
    msg->SetInt(nc::LegacyPreCallMsgEnabled, request.form == NewCallForm::Route ? 1 : 0);
    if (transfer) {
        WriteCallIdSet(*msg, nc::JVNCallID, request.jvnCallID);
        WriteCallIdSet(*msg, nc::KQCallID, request.kqCallID);
        msg->SetInt(nc::OperationCode, request.operation);
        msg->SetInt(nc::OperationFlags, request.operationFlags);
        msg->SetText(nc::JVNCalledParty, request.jvnCalledParty);
    }
    msg->SetText(nc::CalledParty, request.calledParty);
    msg->SetText(nc::CallingParty, request.callingParty);
    msg->SetText(nc::CED, request.ced);
    msg->SetInt(nc::MsgOrigin, 1);
    msg->SetInt(nc::RouteDevType, transfer ? 2 : 6);
    if (routeForm) {
        // For client types 13 and 15 only the low 15 bits name the device: 0x8005 (32773) becomes
        // "5", while other types send "32773".
        const bool vru = request.clientType == 13 || request.clientType == 15;
        msg->SetText(nc::Originator,
                     std::to_string(vru ? (request.deviceNumber & 0x7FFF) : request.deviceNumber));
        msg->SetInt(nc::OrigType, OrigTypeOfDeviceType(request.deviceType));
        // The TDM flavour leaves the TVL items unset (the transfer form still carries the call's GUID).
        if (request.tvlFlavour || transfer) msg->SetText(nc::CallGUID, request.callGUID);
        if (request.tvlFlavour) {
            msg->SetText(nc::CCAIConfigParam, request.ccaiConfigParam);
            msg->SetInt(nc::OperationType, request.operationType);
            uint8_t* p = msg->FieldAddress(nc::OrigRCCallID);
            platform::StoreU16(p, static_cast<uint16_t>(request.origRCCallID.pcid));
            platform::StoreU16(p + 2, static_cast<uint16_t>(request.origRCCallID.rcid));
            platform::StoreU32(p + 4, static_cast<uint32_t>(request.origRCCallID.did));
        }
    } else {
        msg->SetText(nc::UUI, request.uui);
    }
    msg->SetInt(nc::Priority, request.priority);
    msg->SetInt(nc::UUIType, 1);
    // All ten variables are set, the unused ones as empty text.
    for (int32_t i = 0; i < 10; ++i) msg->SetText(nc::PV, request.pv[static_cast<size_t>(i)], i);
    if (request.form == NewCallForm::Route) {
        msg->SetInt(nc::PrefAGSTID, request.preferredAgent);
        msg->SetInt(nc::RouteRequestValue, request.routeRequestValue);
        msg->SetText(nc::RouteRequestText, request.routeRequestText);
    }
    if (request.form == NewCallForm::RouteTransfer) {
        msg->SetText(nc::PKID, request.pkid);
        msg->SetText(nc::Name, request.locationName);
        msg->SetText(nc::SIPHeader, request.sipHeader);
    }
    msg->SetInt(nc::CID, request.callID);
    if (!request.ecc.empty()) {
        const auto length = static_cast<int32_t>(request.ecc.size());
        // The length test comes first, so a block over 2000 bytes never reaches SetECC; one of
        // exactly 2000 still does.
        if (length > 2000 || msg->SetECC(length, request.ecc.data()) != 0) {
            QVOTraceMessage(FAIL_CALL, ECCFailureText(request.form), request.physicalControllerID);
            // The length is reset and the field zeroed over its whole width, so nothing of a
            // refused block stays in the message. The caller learns of the failure only from the
            // trace.
            msg->SetECC(0, nullptr);
            std::memset(msg->FieldAddress(nc::ECCData), 0, nc::ECCData.width);
        }
    }
    return msg;
}
