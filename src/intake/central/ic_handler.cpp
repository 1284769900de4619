/*
 * Turns one interface-controller message into calls on two collaborators: m_Exchange, which holds
 * the controller id and the state of the configuration dialogue, and m_Actions, which sends,
 * traces, records events and changes the process. ProcessICMsgs skips the sub-header and switches
 * on the message type; a case that reads the record itself checks the size before it touches a
 * field. A short record is dropped with an event, one for another controller is answered with an
 * error where the case compares the id, and an unknown type goes to RefuseInvalid. Two cases lead
 * to ProcessRouterTimeChangeInd.
 */
#include "intake/central/ic_handler.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "config/ic_messages/ic_messages.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "intake/central/qvo_input_dispatch.h"
#include "messages/central/cnfg/cnfg_msg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace ic_handler {
namespace {
constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units
constexpr uint32_t kTraceStartupMask = 0x1;
constexpr uint32_t kTraceRouterTime = 0x80;
}  // namespace

// The error carries this controller's id and the type of the refused message, so the receiver can
// tell which message was turned down.
void ICHandler::SendError(uint8_t type) {
    ic::ICMessageError error{m_Exchange.PhysicalControllerID(), type};
    uint8_t bytes[ic::ICMessageError::kSize];
    ic::Encode(error, bytes);
    m_Actions.SendIC(ic::kICMessageErrorInd, 2, bytes, sizeof bytes);
    m_Actions.Event(kEventICErrorSent, std::to_string(type));
}

// On a mismatch the error has already gone out when this returns false, so a caller has only to
// return. The id must come from a record whose size was checked.
bool ICHandler::Addressed(uint16_t physicalControllerID, uint8_t type) {
    if (physicalControllerID == m_Exchange.PhysicalControllerID()) return true;
    SendError(type);
    return false;
}

// Nothing is sent back for a short message. The length reported is that of the whole body,
// sub-header included.
void ICHandler::RefuseShort(const XrbHeader& header) {
    m_Actions.Event(config_exchange::kEventShortMessage,
                    "interface-controller message " + std::to_string(header.messageType) + " of " +
                        std::to_string(header.bodyLength) + " bytes is shorter than its record: dropped");
}

void ICHandler::ProcessICMsgs(const XrbHeader& header, const uint8_t* body) {
    // One past the last received byte: the bound against which each record below is read.
    const uint8_t* end = body + header.bodyLength;
    const uint8_t* record = ic::SkipSubHeader(body, end);
    if (record == nullptr) return RefuseShort(header);
    // A program that never asks the central controller for its time (it has no XRB-time timer) knows
    // neither time message: they are invalid there, and change no time.
    const bool timeMessage = header.messageType == ic::kXRBTimeReq || header.messageType == ic::kXRBTimeResp;
    if (timeMessage && !QVOTimer::FlavourHas(kTimerGetXRBTime)) return RefuseInvalid(header);
    switch (header.messageType) {
        case ic::kConfigureKQResp:
            // The exchange gets the record unread together with its end, so this case and the next
            // make no size check of their own.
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
            // The peripherals are removed and the revisions reset before the configuration is
            // requested again; in another order the request would go out while the former state
            // still stood.
            m_Actions.RemoveAllPeripherals();
            m_Exchange.ResetRevisions();
            m_Exchange.ConfigureKQReq();
            return;
        }
        case ic::kAdjustSystemTimeInd: {
            ic::AdjustSystemTime m;
            if (!ic::Decode(record, end, &m)) return RefuseShort(header);
            if (!Addressed(m.physicalControllerID, ic::kAdjustSystemTimeInd)) return;
            // Widened before the multiplication, because a 32-bit product would overflow from 215
            // seconds on. An adjustment of -3 seconds gives -30,000,000 ticks.
            const int64_t delta = static_cast<int64_t>(m.adjustmentSeconds) * kTicksPerSecond;
            const uint64_t now = m_Actions.CurrentTime();
            // A step back past time zero would wrap the unsigned sum to a huge time, so such a
            // message is dropped without a change or an answer.
            if (delta < 0 && static_cast<uint64_t>(-delta) > now) return;
            // A negative delta becomes a large unsigned number and the sum wraps round to the
            // difference: 100,000,000 with -30,000,000 gives 70,000,000.
            const uint64_t newTime = now + static_cast<uint64_t>(delta);
            platform::CalendarTime cal;
            // Also a range test: a time without a calendar form never reaches SetSystemTime. The
            // calendar fields are needed again for the event text.
            if (!platform::FileTimeToCalendar(newTime, &cal)) return;
            uint8_t bytes[8];
            platform::StoreU64(bytes, newTime);
            m_Actions.SetSystemTime(bytes, sizeof bytes);
            char text[64];
            std::snprintf(text, sizeof text, "%d %02d:%02d:%02d %02d/%02d/%02d GMT", m.adjustmentSeconds,
                          cal.hour, cal.minute, cal.second, cal.month, cal.day, cal.year % 100);
            m_Actions.Event(kEventSystemTimeAdjusted, text);
            return;
        }
        case ic::kGetRouterMidnightResp: {
            ic::RouterMidnightResp m;
            if (!ic::Decode(record, end, &m)) return RefuseShort(header);
            if (!Addressed(m.physicalControllerID, ic::kGetRouterMidnightResp)) return;
            // The pending request is taken out of the exchange and kept here, because both the
            // exchange and the restart test below need to know what had been asked for.
            const int32_t pending = m_Exchange.TakePendingMidnight();
            m_Actions.StoreRouterMidnight(m.midnight, m.dailyData);
            if (m_Actions.TraceRouterMidnight()) {
                m_Actions.Trace("GET_ROUTER_MIDNIGHT_RESP received: " + FormatDOSDateTime(m.midnight) +
                                " - Router " + (m.dailyData ? "requires" : " does not require") +
                                " Daily Skill Group Data");
            }
            m_Exchange.RouterMidnightArrived(pending);
            // Reporting restarts only if the midnight was requested for that purpose, and only
            // after the new midnight has been stored, so the restart finds it in place.
            if (pending == config_exchange::kMidnightRestartReporting) m_Actions.RestartReporting();
            return;
        }
        case ic::kXRBTimeResp: {
            ic::XRBTimeResp m;
            if (!ic::Decode(record, end, &m)) return RefuseShort(header);
            // The three times are formatted only when the start-up trace bit is set.
            if (LNQGetTraceMask() & kTraceStartupMask) {
                m_Actions.Trace("ProcessXRBTimeResp - ccTime=" + FormatFileTimeText(m.centralTime) +
                                " qvoTimeFromMsg=" + FormatFileTimeText(m.requestTime) +
                                " currentQvoTime=" + FormatFileTimeText(m_Actions.CurrentTime()));
            }
            uint64_t central = 0;
            int64_t offset = 0;
            // When no offset can be computed, the one in force stays. The current time is read
            // afresh here, so it can be slightly later than the one in the trace line.
            if (ic::CentralControllerTime(m, m_Actions.CurrentTime(), &central, &offset)) {
                m_Actions.SetCentralControllerOffset(offset);
            }
            return;
        }
        case kGetSystemTimeReq: {
            if (!ic::Fits(record, end, 0, system_time::kRequestSize)) return RefuseShort(header);
            // Zero-filled first, so a byte that is not set below goes out as 0. The request's
            // 16-bit and 32-bit words are copied back unchanged.
            uint8_t answer[system_time::kAnswerSize] = {};
            platform::StoreU16(answer + system_time::kWord16,
                               platform::LoadU16(record + system_time::kWord16));
            platform::StoreU32(answer + system_time::kWord32,
                               platform::LoadU32(record + system_time::kWord32));
            uint32_t dos = 0;
            platform::CalendarTime cal;
            // DOS date-times count years from 1980, so an earlier year cannot be packed. The
            // requester still gets its answer then, with a date-time of 0, and the failure is
            // recorded as an event.
            if (platform::FileTimeToCalendar(m_Actions.CurrentTime(), &cal) && cal.year >= 1980) {
                dos = platform::PackDosDateTime(cal);
            } else {
                m_Actions.Event(config_exchange::kEventTimeConversion,
                                "GET_SYSTEM_TIME_REQ: the current time cannot be converted");
            }
            platform::StoreU32(answer + system_time::kDosDateTime, dos);
            m_Actions.SendIC(kGetSystemTimeResp, 1, answer, sizeof answer);
            return;
        }
        case kConfigurationUpdateCompleteInd: {
            if (!ic::Fits(record, end, 0, update_complete::kSize)) return RefuseShort(header);
            // Done before the address test, so a completion meant for another controller sets the
            // mark too.
            m_Actions.MarkConfiguredWhileCapturing();
            if (!Addressed(platform::LoadU16(record + update_complete::kPhysicalControllerID),
                           kConfigurationUpdateCompleteInd))
                return;
            // Must be asked before the call below hands over the new numbers; afterwards the first
            // completion could not be told from a later one.
            const bool hadSequenceNumbers = m_Exchange.HasConfigSequenceNumbers();
            // The sequence numbers travel as the bit patterns of doubles. A numeric conversion
            // would be wrong: 42.0 is stored as 0x4045000000000000, which as an integer is about
            // 4.6e18.
            m_Exchange.ConfigurationUpdateComplete(
                std::bit_cast<double>(platform::LoadU64(record + update_complete::kCurrentSeq)),
                std::bit_cast<double>(platform::LoadU64(record + update_complete::kLastGoodSeq)),
                std::bit_cast<double>(platform::LoadU64(record + update_complete::kControllerSeq)));
            // Only a completion that finds no sequence numbers yet also brings the router time;
            // later ones skip this block.
            if (!hadSequenceNumbers) {
                const uint32_t dos = platform::LoadU32(record + update_complete::kDosDateTime);
                char text[160];
                std::snprintf(text, sizeof text,
                              "ConfigurationUpdateCompleteInd received: WZUDateTime  %s (0x%x) on Logical "
                              "Controller %d.",
                              FormatDOSDateTime(dos).c_str(), dos, m_Exchange.m_LogicalControllerID);
                m_Actions.Trace(text);
                // The record names no controller: it is this controller's own router time change, with
                // nothing to acknowledge and no flush asked for.
                RouterTimeChangeInd message;
                message.routerTime = dos;
                // With its own id filled in, the message passes the controller test in
                // ProcessRouterTimeChangeInd, so no error is sent for it.
                message.controllerID = m_Exchange.PhysicalControllerID();
                ProcessRouterTimeChangeInd(message);
            }
            // Runs for first and later completions alike, after the numbers and any router time
            // have been passed on.
            m_Actions.ConfigurationUpdated();
            return;
        }
        case kRouterTimeChangeInd: {
            RouterTimeChangeInd message;
            if (!ReadRouterTimeChangeInd(record, end, &message)) return RefuseShort(header);
            // The controller id is compared inside this call, after the trace, and not here.
            ProcessRouterTimeChangeInd(message);
            return;
        }
        case kCongestionTrigger: {
            if (!ic::Fits(record, end, 0, congestion::kSize)) return RefuseShort(header);
            const uint16_t level = platform::LoadU16(record + congestion::kLevel);
            const uint16_t reduction = platform::LoadU16(record + congestion::kReduction);
            if (m_Actions.TraceICMessages()) {
                m_Actions.Trace("Congestion Trigger received: Congestion level=" + std::to_string(level) +
                                "  Reduction Per=" + std::to_string(reduction));
            }
            // The new values are handed over before the answer goes out. This record is not tested
            // for a controller id.
            m_Actions.SetCongestionValues(level, reduction);
            // Only the controller id is filled in; whatever else the answer holds stays zero.
            uint8_t answer[congestion::kAnswerSize] = {};
            platform::StoreU16(answer + congestion::kAnswerPhysicalControllerID,
                               m_Exchange.PhysicalControllerID());
            m_Actions.SendIC(kCongestionAnswer, 2, answer, sizeof answer);
            return;
        }
        case kReleaseAbortedTranslationRouteInd: {
            if (!ic::Fits(record, end, 0, release_route::kSize)) return RefuseShort(header);
            if (!Addressed(platform::LoadU16(record + release_route::kPhysicalControllerID),
                           kReleaseAbortedTranslationRouteInd))
                return;
            const uint32_t key = platform::LoadU32(record + release_route::kRouterCallKey);
            // The event is recorded only if a call was released for this key, but the answer below
            // goes out either way.
            if (m_Actions.ReleasePreRoutedCall(key))
                m_Actions.Event(kEventPreRoutedCallReleased, std::to_string(key) + " 1");
            // The answer repeats the record's first kSize bytes. The Fits test above covers that
            // many, so the copy stays inside the received body.
            uint8_t answer[release_route::kSize];
            std::memcpy(answer, record, sizeof answer);
            platform::StoreU16(answer + release_route::kPhysicalControllerID,
                               m_Exchange.PhysicalControllerID());
            m_Actions.SendIC(kReleaseAbortedTranslationRouteAnswer, 1, answer, sizeof answer);
            return;
        }
        case ic::kGetMissingDataInd: {
            if (!ic::Fits(record, end, 0, missing_data::kSize)) return RefuseShort(header);
            if (!Addressed(platform::LoadU16(record + missing_data::kPhysicalControllerID),
                           ic::kGetMissingDataInd))
                return;
            // Without the flag the peripheral field is not looked at, and -1 tells the action that
            // no single peripheral was named.
            if ((record[missing_data::kFlags] & missing_data::kForOnePeripheral) == 0) {
                m_Actions.AnswerMissingData(-1, record, end);
                return;
            }
            // Read as a signed 16-bit value: 0x1389 gives 5001, while 0xFFFF gives -1.
            const int32_t peripheral =
                static_cast<int16_t>(platform::LoadU16(record + missing_data::kPeripheralID));
            // A flagged request that names -1 must be refused here, or the call below would treat
            // it like a request without the flag.
            if (peripheral == -1 || !m_Actions.HasPeripheral(peripheral)) {
                m_Actions.Trace("ProcessGetMissingDataInd message:: Invalid peripheralID " +
                                std::to_string(peripheral) + " specified");
                SendError(ic::kGetMissingDataInd);
                return;
            }
            m_Actions.AnswerMissingData(peripheral, record, end);
            return;
        }
        case kCallPreRouteInd: {
            if (!ic::Fits(record, end, 0, router_call_keys::kPreRouteSize)) return RefuseShort(header);
            // Tested before the address, so while the service is inactive a message for another
            // controller is ignored too, and no error is sent.
            if (!m_Actions.CDServiceActive()) {
                m_Actions.Trace(
                    "ProcessICCallPreRouteInd:: Ignoring Pre-Route Message because CD Service Not Active");
                return;
            }
            // The controller id is the first field of this record, at offset 0.
            if (!Addressed(platform::LoadU16(record), kCallPreRouteInd)) return;
            m_Actions.ProcessICCallPreRouteInd(record, end);
            return;
        }
        case kRouterCallKeyResp: {
            if (!ic::Fits(record, end, 0, router_call_keys::kSize)) return RefuseShort(header);
            // No controller id is compared here or in the cancel case below: once the size is
            // right, the record is acted on.
            m_Actions.ProcessBlockOfTaskIDs(platform::LoadU32(record + router_call_keys::kCount),
                                            platform::LoadU32(record + router_call_keys::kTaskDay),
                                            platform::LoadU32(record + router_call_keys::kFirstKey));
            return;
        }
        case kCancelRouterCallKeyInd: {
            if (!ic::Fits(record, end, 0, router_call_keys::kCancelSize)) return RefuseShort(header);
            m_Actions.CancelRouterCallKeys(platform::LoadU32(record + router_call_keys::kCancelTaskDay));
            return;
        }
        case kCapabilityResp: {
            if (!ic::Fits(record, end, 0, capability_resp::kSize)) return RefuseShort(header);
            // Only the value 1 counts as support; 0 or 2 is traced as no support. The answer goes
            // into the trace line and changes nothing else here.
            const bool supports = platform::LoadU32(record + capability_resp::kAnswer) == 1;
            m_Actions.Trace(std::string("CapabilityResp received: Router: ") +
                            (supports ? "supports" : " does not support") + ", transactionID: " +
                            std::to_string(static_cast<int32_t>(
                                platform::LoadU32(record + capability_resp::kTransactionID))));
            return;
        }
        case kKwvGlobalsInd:
            // Handed on unread with its end, so the action has to check the size itself.
            m_Actions.ConfigureKwvGlobals(record, end);
            return;
        case cnfg::GET_CONFIG_PERMISSION_RESP:
        case cnfg::UPDATE_CONFIG_COMPLETE:
        case cnfg::UPDATE_CONFIG_ABORT:
            // The CNFG relay reads the body against the received length.
            m_Actions.RelayConfigAnswer(header.messageType, record, static_cast<size_t>(end - record));
            return;
        default:
            // A type that the catalogue marks as handled but that has no case here is only traced
            // and dropped. The distinction matters because RefuseInvalid can end the process.
            if (qvo_input::Classify(ic::kClassIC, header.messageType).handled) {
                m_Actions.Trace("ProcessICMsgs - " + qvo_input::TypeName(ic::kClassIC, header.messageType) +
                                " (" + std::to_string(header.messageType) +
                                ") left to its subsystem: dropped");
                return;
            }
            return RefuseInvalid(header);
    }
}

void ICHandler::RefuseInvalid(const XrbHeader& header) {
    // Through the failure front end: with FAIL_MESSAGE in the failure mask this ends the process.
    QVOTraceMessage(FAIL_MESSAGE,
                    "ProcessICMsgs - Invalid interface controller message %d,%d received from source %d.",
                    static_cast<int>(header.messageType), static_cast<int>(header.messageClass),
                    static_cast<int>(header.source));
}

// Serves both the message of its own type and the first configuration completion. The trace comes
// before the controller test, so a change meant for another controller shows up in it as well.
void ICHandler::ProcessRouterTimeChangeInd(const RouterTimeChangeInd& message) {
    if (LNQGetTraceMask() & kTraceRouterTime) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "ROUTER_TIME_CHANGE_IND received: WZUDateTime  %s (0x%x) on Logical Controller %d.",
                      FormatDOSDateTime(message.routerTime).c_str(), message.routerTime,
                      static_cast<int>(message.controllerID));
        m_Actions.Trace(text);
    }
    // A change for another controller is answered with an error and never reaches
    // RouterTimeChange, so it has no effect on the time kept here.
    if (message.controllerID != m_Exchange.PhysicalControllerID()) {
        SendError(kRouterTimeChangeInd);
        return;
    }
    m_Actions.RouterTimeChange(message);
}

}  // namespace ic_handler
