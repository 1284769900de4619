// VXRT_METERS from the QTF's routing-client call meters and the routing client's VXRT meters. Body
// words (32-bit, little-endian, word i at byte 4 * i of the 336-byte body):
//   2..18 <- VXRT meters 0..16, 19..35 <- 17..33, 36..49 <- 40..53, 50 <- 54, 61..63 <- 63..65,
//   51..58 <- the QTF's 8 words at byte 220, 59/60 <- translation-route aborted/timed out,
//   64..83 <- the QTF's 20 words at byte 264.
// A QTF block too short for a word leaves that word 0.
#include <string>

#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "model/peripheral/routing/rc_service.h"
#include "platform/byte_order.h"

namespace {

void SetWord(vxrt::VXRTBaseMSG& msg, int32_t word, int32_t value) {
    msg.SetInt(vxrt::Int32("word", static_cast<uint16_t>(4 * word)), value);
}

int32_t QTFWord(const std::vector<uint8_t>& block, size_t offset) {
    if (offset > block.size() || block.size() - offset < 4) return 0;
    return static_cast<int32_t>(platform::LoadU32(block.data() + offset));
}

}  // namespace

void RCService::SendRCCallMeters(const std::vector<uint8_t>& qtfMeters) {
    vxrt::VXRTMSGVXRTMeters meters;
    meters.SetRoutingClientAndPeripheralID(m_RCServiceRoutingClientID, m_Link.PhysicalControllerID());
    for (int32_t i = 0; i < 8; ++i)
        SetWord(meters, 51 + i, QTFWord(qtfMeters, 220 + 4 * static_cast<size_t>(i)));
    for (int32_t i = 0; i < 20; ++i)
        SetWord(meters, 64 + i, QTFWord(qtfMeters, 264 + 4 * static_cast<size_t>(i)));
    const VXRTMeterWords& words = m_Client.GetVXRTMeters();
    for (int32_t i = 0; i <= 33; ++i)
        SetWord(meters, 2 + i, static_cast<int32_t>(words[static_cast<size_t>(i)]));
    for (int32_t i = 40; i <= 54; ++i)
        SetWord(meters, i - 4, static_cast<int32_t>(words[static_cast<size_t>(i)]));
    for (int32_t i = 63; i <= 65; ++i)
        SetWord(meters, i - 2, static_cast<int32_t>(words[static_cast<size_t>(i)]));
    SetWord(meters, 59, m_Client.GetTranslationRouteAborted());
    SetWord(meters, 60, m_Client.GetTranslationRouteTimedOut());
    if (m_Link.TraceRCMeters()) {
        std::string text;
        meters.Print(text);
        LNQTraceMessage("Peripheral::SendRCCallMeters: %s", text.c_str());
    }
    m_Link.SendToRouter(meters);
    m_Client.ResetMeters();
}
