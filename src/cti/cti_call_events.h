// The CTI call events of a call (created, data update, terminated) and the relay of CSTA messages, as the
// CTI subsystem sends them to every present CTI control block: one class-17 message per block, its body
// the block's CTI number followed by the event body. Bodies (little-endian; offsets from the body start,
// after the CTI number):
//   CTI_CALL_CREATED_EVENT (22), 56 fixed bytes: 0 i32 peripheral id; 4 u16 client type; 6 u16 CTI
//     clients; 8 u16 peripheral call type; 10 u16 called party disposition; 12 i32 campaign id; 16 i32
//     query rule id; 20 u16 conference party flag; 22 u16 conference parties; 24 i32 call id; 28 i32
//     source device id type; 32 i32 destination device id type; 36 i32 trunk group id; 40 i32 router call
//     key day; 44 i32 router call key; 48 i32 its sequence number; 52 i32 reason; then floating strings:
//     source and destination device ids, ANI, user-to-user data, DNIS, caller-entered digits, dialed
//     digits, wrap-up data, customer phone number, customer account number, peripheral variables 1 to 10;
//     the expanded call context (i32 length, bytes, padding to 4); per CTI client a floating signature and
//     an i32 time stamp; per conference party its i32 call id, i32 device id type, floating device id.
//   CTI_CALL_DATA_UPDATE_EVENT (24), 60 fixed bytes: as laid out in BuildCTICallDataUpdateBody.
//   CTI_CALL_TERMINATED_EVENT (23), CTI_CALL_DEACTIVATED_EVENT (26), CTI_CALL_REACTIVATED_EVENT (27), 20
//     fixed bytes: 0 i32 peripheral id; 4 u16 client type; 6 u16 0; 8 i32 call id; 12 i32 first
//     connection's device id type; 16 i32 reason; 20 floating device id of the first connection (the
//     source, or the destination when the source call id is -1).
//   The terminated event for all calls of a peripheral: 24 bytes, call id -1, device id type 0, reason 0
//     and an empty device id.
//   CTI_CALL_RECLASSIFIED_EVENT (25), 32 fixed bytes: 0 i32 peripheral id; 4 u16 client type; 6 u16 0; 8
//     i32 current call id; 12 i32 new call id; 16 i32 first connection's device id type; 20 i32 new
//     source device id type; 24 i32 new destination device id type; 28 i32 reason; then floating device
//     ids: the first connection's, the new source's, the new destination's.
// Every body is sized before anything is written; texts are cut to their fixed limits, and the oldest
// CTI client entries are left out rather than pass the message body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "events/cti_relay/cti_call_notice.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "model/call/termination/termination_services.h"

class CTICtrlBlock;
class Call;
class Peripheral;

inline constexpr uint8_t kCTICallCreatedEvent = 22;
inline constexpr uint8_t kCTICallTerminatedEvent = 23;
inline constexpr uint8_t kCTICallDataUpdateEvent = 24;
inline constexpr uint8_t kCTICallReclassifiedEvent = 25;
inline constexpr uint8_t kCTICallDeactivatedEvent = 26;
inline constexpr uint8_t kCTICallReactivatedEvent = 27;
// Fixed limits of texts in the call events.
inline constexpr size_t kCTICustomerNumberLimit = 32;
inline constexpr size_t kCTISignatureLimit = 64;
inline constexpr size_t kCTICallTextLimit = 255;
// Room for one event body: the 4012-byte class-17 body less the CTI number.
inline constexpr size_t kCTICallEventRoom = 4012 - 4;

// The bodies (without the CTI number). The peripheral id and client type are those the call is reported in.
std::vector<uint8_t> BuildCTICallCreatedBody(const Call& call, int32_t peripheralID, uint16_t clientType,
                                             int32_t reason, size_t room = kCTICallEventRoom);
std::vector<uint8_t> BuildCTICallDataUpdateBody(const Call& call, int32_t peripheralID, uint16_t clientType,
                                                int32_t reason, size_t room = kCTICallEventRoom);
std::vector<uint8_t> BuildCTICallTerminatedBody(const Call& call, int32_t peripheralID, uint16_t clientType,
                                                int32_t reason);
// The deactivated and reactivated events share the terminated event's layout.
inline std::vector<uint8_t> BuildCTICallDeactivatedBody(const Call& call, int32_t peripheralID,
                                                        uint16_t clientType, int32_t reason) {
    return BuildCTICallTerminatedBody(call, peripheralID, clientType, reason);
}
std::vector<uint8_t> BuildCTICallReclassifiedBody(const Call& call, int32_t peripheralID, uint16_t clientType,
                                                  int32_t reason, int32_t newCallID, const char* newSource,
                                                  int32_t newSourceType, const char* newDestination,
                                                  int32_t newDestinationType);
std::vector<uint8_t> BuildCTITerminateAllCallsBody(int32_t peripheralID, uint16_t clientType);

// The CTI control blocks as CSTA handlers reach them.
class CtiBlocksClientOutput : public CtiClientOutput {
  public:
    void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override;
};

class CtiBlocksCallEvents : public CtiCallEvents {
  public:
    void SendCallCreated(Call& call, int32_t reason) override;
    void SendCallDataUpdate(Call& call, int32_t reason, int32_t force) override;
    void SendCallTerminated(Call& call, int32_t reason) override;
    void SendCallDeactivated(Call& call, int32_t reason) override;
    void SendCallReactivated(Call& call, int32_t reason) override;
    void SendCallReclassified(Call& call, int32_t reason, int32_t newCallID, const char* newSource,
                              int32_t newSourceType, const char* newDestination,
                              int32_t newDestinationType) override;
    void SendTerminateAllCalls(Peripheral* peripheral, int32_t kqClientType, int32_t dkm,
                               int32_t trace) override;

  private:
    // Deactivated (active false) or reactivated: nothing for a call the CTI server was not told of.
    void SendActivation(Call& call, int32_t reason, bool active);
};

// What CTI clients hear of a call's end, whichever road ends it (the party's connection cleared, the call
// cleared as a whole, the dead-call sweep, the end of all calls, the wrap-up data time-out, a collapsed
// conference): the call model's termination asks for the terminated event and for a collapsed conference's
// data update through these blocks' call events. The CSTA handlers leave the terminated event to it.
class CtiTerminationNotices : public TerminationNotices {
  public:
    void SendCallTerminated(Call& call, int32_t hint) override;
    void SendCallDataUpdate(Call& call, int32_t reason) override;
};

// CTI_CALL_DATA_UPDATE_EVENT of the call to one CTI control block alone (a reloading CTI server), under the
// rules of CtiBlocksCallEvents::SendCallDataUpdate; nothing when the block has no XRB handle.
void SendCTICallDataUpdateTo(CTICtrlBlock& block, Call& call, int32_t reason, int32_t force);

// Installs the three providers (the program, once).
void InstallCtiCallEvents();
