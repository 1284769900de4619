// The call-party update of a restarted QTF (private type 13): the QTF reports each party of each call it
// knows and the call model is made to match. A party of a conference joins its controller's list; a party of
// a known call sets that side of the call; an unknown call is made. The agent of the party's extension gets
// its line back, a silent-monitor line its monitor status, and a pre-routed call waiting for that agent and
// router call key arrives. Non-ACD lines (qvo-tvl) are matched by the extension part of their device id. Main
// thread only; nothing is kept between records.
#pragma once

#include <cstdint>
#include <string>

#include "events/private/csta_private_records.h"

class Call;
class Peripheral;
struct CstaEventContext;

// Line types of the update record that take a path of their own.
inline constexpr int32_t kLineTypeSilentMonitor = 9;  // LT_SILENT_MONITOR
inline constexpr int32_t kLineTypeNonAcdIn = 10;      // LT_NON_ACD_IN
inline constexpr int32_t kLineTypeNonAcdOut = 11;     // LT_NON_ACD_OUT

// What a flavour's record changes in the processing. The common form: the record's trace, the COC link, the
// pre-call matching and the call-data update to the CTI clients. The TDM form (`common` false) has none of
// these; its record names a call reference id that a new party call of a conference takes, and on an ATT
// ACD (`droppedEndsFirst`) a new simple call starts with both ends dropped connections.
struct CallPartyUpdateForm {
    bool common = true;
    std::string callReferenceID;
    bool droppedEndsFirst = false;
};

// Processes one call-party update record of the event.
void ProcessCallPartyUpdateInd(const CstaEventContext& event, Peripheral& peripheral,
                               const CallPartyUpdateRecord& record,
                               const CallPartyUpdateForm& form = CallPartyUpdateForm());

// The far end of the party's call (its destination for a source party, its source otherwise), when the call
// knows none yet: the record's connected party when that is a dynamic device, else a dropped connection.
// With a conference controller, the record's connection joins its list as a party of the call.
void AddFarEndPartyOnCallPartyUpdateInd(Call& call, Call* controller, const CallPartyUpdateRecord& record);

// A non-ACD party in a conference: the party of the controller that has the extension part of the record's
// device id takes the record's connection → its call; none when the controller already knows the party or
// has no such entry.
Call* HandleNonAcdCallPartyUpdateIndForConference(Peripheral& peripheral,
                                                  const CallPartyUpdateRecord& record);
// A non-ACD party of a simple call: the call already holding the party as it is, else the call of the call id
// whose side names the extension part of the record's device id takes the record's connection → the call, or
// none.
Call* HandleNonAcdCallPartyUpdateIndForSimpleCall(Peripheral& peripheral,
                                                  const CallPartyUpdateRecord& record);
