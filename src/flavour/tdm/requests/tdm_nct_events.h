// The network consult transfer events of qvo-tdm (the provider of NCTEventForm): each event the node makes
// up for a leg of a network consult transfer carries the private data of the peripheral's client type, in
// the ACD's vendor layout, so that the TDM CSTA handlers read it as the switch's own. A vendor record is
// zeroed before its fields are set and takes the bytes the TDM reader needs of it. Main thread only.
//
// Vendor records written (offsets in the record behind the 34-byte private-data header; SG the agent's
// skill-group number with its priority, Svc the call's service peripheral number, OrigConn the 72-byte
// connection of the call the consultation was made from):
//   conferenced  1, 4, 5, 11, 12, 18: SG @0, line handle @4, line type @8
//   established  1, 12: SG @0, line -1 @4, line type 3 @8, trunk group -1 @68, trunk -1 @72
//                4, 5, 11, 18: Svc @0, SG @4, line -1 @8, line type 3 @12
//   service initiated  1, 12: extension text[16] @0, line 10 @16, line type 7 @20, SG @24
//                4, 11, 18: extension number @0, SG @4, line 10 @8, line type 7 @12, OrigConn @20
//                5: the same with OrigConn @24
//   originated   1, 5, 12: SG @0, line 10 @4, line type 7 @8, OrigConn @16
//                11, 18: SG @4, line 10 @8, line type 7 @12
#pragma once

#include <cstdint>

#include "routing/nct_events.h"

namespace tdm_requests {

class TdmNCTEventForm : public NCTEventForm {
  public:
    NCTPrivateForm FormOf(NCTEventKind kind, int32_t clientType) override;
    void WriteVendorRecord(NCTEventKind kind, int32_t clientType, const NCTPrivateValues& values,
                           uint8_t* area2) override;
    // An Aspect ACD (client type 4) reports a conference after the retrieve of the agent's call.
    bool RetrieveBeforeConference(int32_t clientType) override { return clientType == 4; }
};

}  // namespace tdm_requests
