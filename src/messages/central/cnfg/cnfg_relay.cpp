/*
 * Checks auto-configuration messages and passes them between a peripheral's QTF and the central
 * controller. Both directions parse the received bytes with CNFGBaseMSG::Copy and send the body
 * that the resulting message writes, at its own length, so surplus or ragged input bytes do not
 * travel on. Every check comes before the one send at the end of each direction; a refusal leaves
 * a trace line and returns false.
 */
#include "messages/central/cnfg/cnfg_relay.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "messages/central/cnfg/cnfg_msg.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "platform/byte_order.h"

namespace cnfg {

// The line is cut at 511 characters, which also bounds the printed messages passed through here.
void CnfgRelay::Trace(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    m_Link.Trace(line);
}

bool CnfgRelay::FromQtf(int32_t sendingPeripheralID, const uint8_t* message, size_t available,
                        const CnfgRelaySettings& settings) {
    if (message == nullptr || available < kTypeSize) {
        Trace("ProcessQTFAutoConfigMessage: message of %zu bytes without a type: dropped", available);
        return false;
    }
    const int32_t type = static_cast<int32_t>(platform::LoadU32(message));
    std::string why;
    std::unique_ptr<CNFGBaseMSG> msg =
        CNFGBaseMSG::Copy(type, message + kTypeSize, available - kTypeSize, &why);
    if (!msg) {
        // Copy gives no message for an unknown type as well as for a bad length; the class lookup
        // tells the two apart.
        if (FindCNFGClass(type) == nullptr) {
            Trace("ProcessQTFAutoConfigMessage: Invalid message type = %d", type);
        } else {
            Trace("ProcessQTFAutoConfigMessage: %s from peripheral %d (%zu bytes): dropped", why.c_str(),
                  sendingPeripheralID, available - kTypeSize);
        }
        return false;
    }
    // The id comes from the parsed body, so a QTF cannot send on behalf of another peripheral.
    const int32_t peripheralID = msg->Get(CNFGField::PeripheralID);
    if (peripheralID != sendingPeripheralID) {
        Trace("ProcessQTFAutoConfigMessage: %s for PeripheralID %d from the QTF of peripheral %d: dropped",
              WZUICMsgName(type), peripheralID, sendingPeripheralID);
        return false;
    }
    // This has to precede CopyBody, or the QTF's own number would be sent.
    if (type == GET_CONFIG_PERMISSION_IND) msg->SetConfigSequenceNumber(settings.lastGoodSequenceNumber);
    uint8_t body[kMaxBodySize];
    msg->CopyBody(body);
    if (settings.traceMessages) {
        std::string text;
        msg->Print(text);
        Trace("SendAutoConfigMessage: %s", text.c_str());
    }
    m_Link.SendToCentral(type, body, msg->GetLength());
    return true;
}

bool CnfgRelay::FromCentral(int32_t type, const uint8_t* body, size_t length,
                            const CnfgRelaySettings& settings) {
    // The name table is also the filter: a type without a name here is refused before its body is
    // parsed.
    const char* what = type == GET_CONFIG_PERMISSION_RESP ? "GetConfigPermissionResp"
                       : type == UPDATE_CONFIG_COMPLETE   ? "UpdateConfigComplete"
                       : type == UPDATE_CONFIG_ABORT      ? "UpdateConfigAbort"
                                                          : nullptr;
    if (what == nullptr) {
        Trace("ProcessICMsgs - invalid CNFG message type %d from the central controller: dropped", type);
        return false;
    }
    std::string why;
    std::unique_ptr<CNFGBaseMSG> msg = CNFGBaseMSG::Copy(type, body, length, &why);
    if (!msg) {
        Trace("ProcessICMsgs - %s - %s (%zu bytes): dropped", what, why.c_str(), length);
        return false;
    }
    if (settings.traceMessages) {
        std::string text;
        msg->Print(text);
        Trace(" %s", text.c_str());
    }
    const int32_t peripheralID = msg->Get(CNFGField::PeripheralID);
    // Without a PeripheralKnown function every answer is refused.
    if (!m_Known || !m_Known(peripheralID)) {
        Trace("ProcessICMsgs - %s - Invalid peripheralID %d specified", what, peripheralID);
        return false;
    }
    // Room for both leading words and the largest body that Copy accepts.
    uint8_t frame[2 * kTypeSize + kMaxBodySize];
    platform::StoreU32(frame, static_cast<uint32_t>(peripheralID));
    platform::StoreU32(frame + kTypeSize, static_cast<uint32_t>(type));
    msg->CopyBody(frame + 2 * kTypeSize);
    m_Link.SendToQtf(peripheralID, frame, 2 * kTypeSize + msg->GetLength());
    return true;
}

}  // namespace cnfg
