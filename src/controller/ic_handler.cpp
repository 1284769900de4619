/*
 * Turns a received interface-controller message into calls on the configuration exchange and the
 * actions object. ProcessICMsgs skips the sub-header, picks the case by message type and decodes
 * the record before anything is changed. Restart, time-adjustment and router-midnight records must
 * also carry this controller's ID; otherwise an error naming the refused type goes back.
 */
#include "controller/ic_handler.h"

#include <cstdio>

#include "controller/ic_messages.h"
#include "controller/qvo_input_dispatch.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace ic_handler {
namespace {
constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units
}  // namespace

// The type is that of the refused message, sent with this controller's own ID. The encoded bytes
// live on the stack, so SendIC must be finished with them when it returns.
void ICHandler::SendError(uint8_t type) {
    ic::ICMessageError error{m_Exchange.m_PhysicalControllerID, type};
    uint8_t bytes[ic::ICMessageError::kSize];
    ic::Encode(error, bytes);
    m_Actions.SendIC(ic::kICMessageErrorInd, 2, bytes, sizeof bytes);
}

// A false result means the error has already been sent, so the caller just returns.
bool ICHandler::Addressed(uint16_t physicalControllerID, uint8_t type) {
    if (physicalControllerID == m_Exchange.m_PhysicalControllerID) return true;
    SendError(type);
    return false;
}

void ICHandler::RefuseShort(const XrbHeader& header) {
    m_Actions.Event(config_exchange::kEventShortMessage,
                    "interface-controller message " + std::to_string(header.messageType) + " of " +
                        std::to_string(header.bodyLength) + " bytes is shorter than its record: dropped");
}

void ICHandler::ProcessICMsgs(const XrbHeader& header, const uint8_t* body) {
    // The header's bodyLength must not exceed the readable bytes at body, since each later length
    // check relies on this end.
    const uint8_t* end = body + header.bodyLength;
    const uint8_t* record = ic::SkipSubHeader(body, end);
    if (record == nullptr) return RefuseShort(header);
    switch (header.messageType) {
        case ic::kConfigureKQResp:
            // Both configuration responses are passed on undecoded with their end; no length or ID
            // check of the record is made here.
            m_Exchange.ProcessConfigureKQResp(record, end);
            return;
        case ic::kGetConfigResp:
            m_Exchange.ProcessGetConfigResp(record, end);
            return;
        case ic::kTimerNotificationInd: {
            ic::TimerNotification m;
            if (!ic::Decode(record, end, &m)) return RefuseShort(header);
            m_Actions.TimerNotification(m.dosDateTime);
            return;
        }
        case ic::kICMessageErrorInd: {
            ic::ICMessageError m;
            if (!ic::Decode(record, end, &m)) return RefuseShort(header);
            m_Actions.Event(kEventICErrorReceived, std::to_string(m.rejectedType));
            return;
        }
        case ic::kICRestartInd: {
            ic::ICRestart m;
            if (!ic::Decode(record, end, &m)) return RefuseShort(header);
            if (!Addressed(m.physicalControllerID, ic::kICRestartInd)) return;
            m_Actions.RemoveAllPeripherals();
            // The revisions go back to the base before ConfigureKQReq runs, so the new exchange
            // does not start from those held before the restart.
            m_Exchange.m_ICRevision = m_Exchange.m_PDRevision = m_Exchange.m_RCRevision =
                config_exchange::kBaseRevision;
            m_Exchange.ConfigureKQReq();
            return;
        }
        case ic::kAdjustSystemTimeInd: {
            ic::AdjustSystemTime m;
            if (!ic::Decode(record, end, &m)) return RefuseShort(header);
            if (!Addressed(m.physicalControllerID, ic::kAdjustSystemTimeInd)) return;
            // Widened before multiplying: -300 seconds is already -3,000,000,000 ticks, too much
            // for 32 bits.
            const int64_t delta = static_cast<int64_t>(m.adjustmentSeconds) * kTicksPerSecond;
            const uint64_t now = m_Actions.CurrentTime();
            // Going back further than the clock's zero would wrap around to a huge time, so the
            // message is dropped without an event.
            if (delta < 0 && static_cast<uint64_t>(-delta) > now) return;
            // Unsigned addition wraps modulo 2^64, so adding a converted negative delta subtracts
            // it.
            const uint64_t newTime = now + static_cast<uint64_t>(delta);
            platform::CalendarTime cal;
            // Converted before the time is set, so a time outside the calendar's range changes
            // nothing.
            if (!platform::FileTimeToCalendar(newTime, &cal)) return;
            uint8_t bytes[8];
            platform::StoreU64(bytes, newTime);
            m_Actions.SetSystemTime(bytes, sizeof bytes);
            char text[64];
            // With the clock at 08:00:00 on June 1, 2024, an adjustment of -300 gives "-300
            // 07:55:00 06/01/24 GMT".
            std::snprintf(text, sizeof text, "%d %02d:%02d:%02d %02d/%02d/%02d GMT", m.adjustmentSeconds,
                          cal.hour, cal.minute, cal.second, cal.month, cal.day, cal.year % 100);
            m_Actions.Event(kEventSystemTimeAdjusted, text);
            return;
        }
        case ic::kGetRouterMidnightResp: {
            ic::RouterMidnightResp m;
            if (!ic::Decode(record, end, &m)) return RefuseShort(header);
            if (!Addressed(m.physicalControllerID, ic::kGetRouterMidnightResp)) return;
            // The pending kind is copied and cleared before the calls below, so a new request
            // started from RouterMidnightArrived can set it again without being erased.
            const int32_t pending = m_PendingMidnight;
            m_PendingMidnight = 0;
            m_Actions.StoreRouterMidnight(m.midnight, m.dailyData);
            m_Exchange.RouterMidnightArrived(pending);
            return;
        }
        case ic::kXRBTimeResp: {
            ic::XRBTimeResp m;
            if (!ic::Decode(record, end, &m)) return RefuseShort(header);
            uint64_t central = 0;
            int64_t offset = 0;
            // The offset is stored only when the calculation succeeds; otherwise the previous one
            // stays.
            if (ic::CentralControllerTime(m, m_Actions.CurrentTime(), &central, &offset)) {
                m_Actions.SetCentralControllerOffset(offset);
            }
            return;
        }
        default:
            // Known types without a case here and unknown types are both dropped; they differ only
            // in the trace text.
            if (qvo_input::Classify(ic::kClassIC, header.messageType).handled) {
                m_Actions.Trace("ProcessICMsgs - " + qvo_input::TypeName(ic::kClassIC, header.messageType) +
                                " (" + std::to_string(header.messageType) +
                                ") left to its subsystem: dropped");
                return;
            }
            m_Actions.Trace("ProcessICMsgs - Invalid interface controller message " +
                            std::to_string(header.messageType) + "," + std::to_string(header.messageClass) +
                            " received from source " + std::to_string(header.source) + ".");
            return;
    }
}

}  // namespace ic_handler
