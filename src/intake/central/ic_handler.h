// The class-129 handler for the interface-controller messages of the configuration exchange and the
// clock: it checks that a message is meant for this controller, reads its record against the received
// length and hands the work to the configuration exchange and to ICHandlerActions. Types that belong to
// later subsystems are traced and dropped here until those subsystems take them; the CNFG answers (31, 33,
// 34) go to the CNFG relay (through the actions). Main dispatch thread only.
#pragma once

#include <cstdint>
#include <string>

#include "config/config_exchange.h"
#include "config/ic_messages/ic_messages.h"
#include "intake/central/intake_events.h"
#include "kqwide/router_time/router_time_change.h"
#include "transport/xrb/xrb_message.h"

namespace ic_handler {

using namespace intake_events;  // the events of the intake
// The interface-controller types handled here (their numbers in config/ic_messages/ic_messages.h).
using ic::kCallPreRouteInd;
using ic::kCancelRouterCallKeyInd;
using ic::kCapabilityResp;
using ic::kConfigurationUpdateCompleteInd;
using ic::kCongestionAnswer;
using ic::kCongestionTrigger;
using ic::kGetSystemTimeReq;
using ic::kGetSystemTimeResp;
using ic::kKwvGlobalsInd;
using ic::kReleaseAbortedTranslationRouteAnswer;
using ic::kReleaseAbortedTranslationRouteInd;
using ic::kRouterCallKeyResp;
using ic::kRouterTimeChangeInd;

// GET_SYSTEM_TIME_REQ (8 bytes): u16 word at 0, u32 word at 4, both echoed. The answer GET_SYSTEM_TIME_RESP
// (12 bytes, sub-header type 1): the u16 word at 0, the u32 word at 4, the controller time as a DOS
// date-time (date in the high half) at 8.
namespace system_time {
inline constexpr size_t kWord16 = 0;
inline constexpr size_t kWord32 = 4;
inline constexpr size_t kRequestSize = 8;
inline constexpr size_t kDosDateTime = 8;
inline constexpr size_t kAnswerSize = 12;
static_assert(kDosDateTime + 4 == kAnswerSize);
}  // namespace system_time
// CONFIGURATION_UPDATE_COMPLETE_IND (36 bytes): u16 physical controller id at 0; the current, last good and
// controller configuration sequence numbers (64-bit floating point) at 8, 16 and 24; the DOS date-time of
// the update at 32.
namespace update_complete {
inline constexpr size_t kPhysicalControllerID = 0;
inline constexpr size_t kCurrentSeq = 8;
inline constexpr size_t kLastGoodSeq = 16;
inline constexpr size_t kControllerSeq = 24;
inline constexpr size_t kDosDateTime = 32;
inline constexpr size_t kSize = 36;
static_assert(kDosDateTime + 4 == kSize);
}  // namespace update_complete
// Router time change: the record of kqwide/router_time/router_time_change.h (10 bytes at least).
// Congestion trigger (4 bytes): u16 level at 0, u16 reduction percentage at 2. The answer (4 bytes,
// sub-header type 2): u16 0, u16 physical controller id.
namespace congestion {
inline constexpr size_t kLevel = 0;
inline constexpr size_t kReduction = 2;
inline constexpr size_t kSize = 4;
inline constexpr size_t kAnswerPhysicalControllerID = 2;
inline constexpr size_t kAnswerSize = 4;
}  // namespace congestion

// IC_RELEASE_ABORTED_TRANSLATION_ROUTE_IND (16 bytes): u16 physical controller id at 0, u16 word at 2,
// u32 router call key at 4, two u32 words at 8 and 12. Its answer (type 20, sub-header type 1) has the
// same 16-byte layout: this controller's physical id, then the request's word, key and two words.
namespace release_route {
inline constexpr size_t kPhysicalControllerID = 0;
inline constexpr size_t kWord16 = 2;
inline constexpr size_t kRouterCallKey = 4;
inline constexpr size_t kWord1 = 8;
inline constexpr size_t kWord2 = 12;
inline constexpr size_t kSize = 16;
static_assert(kWord2 + 4 == kSize);
}  // namespace release_route
// GET_MISSING_DATA_IND (8 bytes read of the 16-byte request): u16 count at 0, u8 flags at 2 (bit 0: the
// request is for one peripheral; 2 router, 4 logger, 8 daily data), u16 physical controller id at 4, u16
// peripheral id at 6 (0xFFFF none).
namespace missing_data {
inline constexpr size_t kFlags = 2;
inline constexpr size_t kPhysicalControllerID = 4;
inline constexpr size_t kPeripheralID = 6;
inline constexpr size_t kSize = 8;
inline constexpr uint8_t kForOnePeripheral = 0x1;
static_assert(kPeripheralID + 2 == kSize);
}  // namespace missing_data
// CAPABILITY_RESP (12 bytes read): u32 transaction id at 4, u32 answer at 8 (1: supported).
namespace capability_resp {
inline constexpr size_t kTransactionID = 4;
inline constexpr size_t kAnswer = 8;
inline constexpr size_t kSize = 12;
}  // namespace capability_resp

// GET_ROUTER_CALL_KEY_RESP (20 bytes read): u32 count at 8, u32 task day at 12, u32 first router call key
// at 16. CANCEL_ROUTER_CALL_KEY_IND (8 bytes read): u32 task day at 4. IC_CALL_PREROUTE_IND: u16 physical
// controller id at 0, the rest read by the pre-routed call.
namespace router_call_keys {
inline constexpr size_t kCount = 8;
inline constexpr size_t kTaskDay = 12;
inline constexpr size_t kFirstKey = 16;
inline constexpr size_t kSize = 20;
inline constexpr size_t kCancelTaskDay = 4;
inline constexpr size_t kCancelSize = 8;
inline constexpr size_t kPreRouteSize = 2;
}  // namespace router_call_keys

class ICHandlerActions {
  public:
    virtual ~ICHandlerActions() = default;
    // Sends an interface-controller message to the central controller (sub-header type, header bytes).
    virtual void SendIC(uint8_t type, uint8_t subHeaderType, const uint8_t* header, uint32_t length) = 0;
    // A checkpoint of class 0, type 11 whose 8-byte body is the new system time.
    virtual void SetSystemTime(const uint8_t* body, uint32_t length) = 0;
    virtual uint64_t CurrentTime() = 0;
    virtual void SetCentralControllerOffset(int64_t offset) = 0;
    virtual void TimerNotification(uint32_t dosDateTime) = 0;
    virtual void RemoveAllPeripherals() = 0;
    virtual void StoreRouterMidnight(uint32_t midnight, uint8_t dailyData) = 0;
    // The control block's router time change (router interval, acknowledgement, flushes, half hour).
    virtual void RouterTimeChange(const RouterTimeChangeInd& /*message*/) {}
    virtual void SetCongestionValues(int32_t /*level*/, int32_t /*reductionPercent*/) {}
    // The KWV globals row of a type-45 record, applied as an update of the KWV globals table.
    virtual void ConfigureKwvGlobals(const uint8_t* /*row*/, const uint8_t* /*end*/) {}
    // The Zelvo QEX service after a configuration update; later subsystems.
    virtual void ConfigurationUpdated() {}
    // The router midnight arrived for a known configuration (pending kind -3): reporting restarts.
    virtual void RestartReporting() {}
    // Capture of messages is on: a configuration update ended while capturing is marked.
    virtual void MarkConfiguredWhileCapturing() {}
    // The pre-routed call of the router call key is removed and given back to its pool → false when
    // there is none.
    virtual bool ReleasePreRoutedCall(uint32_t /*routerCallKey*/) { return false; }
    virtual bool HasPeripheral(int32_t /*peripheralID*/) { return false; }
    // Whether the controller data service is active (pre-routed calls are taken only then).
    virtual bool CDServiceActive() { return false; }
    virtual void ProcessICCallPreRouteInd(const uint8_t* /*record*/, const uint8_t* /*end*/) {}
    virtual void ProcessBlockOfTaskIDs(uint32_t /*count*/, uint32_t /*taskDay*/, uint32_t /*firstKey*/) {}
    virtual void CancelRouterCallKeys(uint32_t /*taskDay*/) {}
    // A missing-data request answered by the KQ-wide statistics (peripheral id -1) or by a peripheral;
    // the record [record, end) as received.
    virtual void AnswerMissingData(int32_t /*peripheralID*/, const uint8_t* /*record*/,
                                   const uint8_t* /*end*/) {}
    // A configuration-update answer of the central controller (31, 33, 34): `length` body bytes after the
    // sub-header, for the CNFG relay to take to the QTF of the peripheral it names.
    virtual void RelayConfigAnswer(int32_t /*cnfgType*/, const uint8_t* /*body*/, size_t /*length*/) {}
    virtual void Event(uint32_t id, const std::string& text) = 0;
    virtual void Trace(const std::string& text) = 0;
    // The GlobalObject's trace flags these messages trace under: the interface-controller messages, and
    // the missing-data or daily-data flag (either one) for the router midnight.
    virtual bool TraceICMessages() { return false; }
    virtual bool TraceRouterMidnight() { return false; }
};

class ICHandler {
  public:
    ICHandler(ICHandlerActions& actions, config_exchange::ConfigExchange& exchange)
        : m_Actions(actions), m_Exchange(exchange) {}
    void ProcessICMsgs(const XrbHeader& header, const uint8_t* body);

  private:
    bool Addressed(uint16_t physicalControllerID, uint8_t type);
    void ProcessRouterTimeChangeInd(const RouterTimeChangeInd& message);
    void SendError(uint8_t type);
    void RefuseShort(const XrbHeader& header);
    void RefuseInvalid(const XrbHeader& header);

    ICHandlerActions& m_Actions;
    config_exchange::ConfigExchange& m_Exchange;
};

}  // namespace ic_handler
