// The termination call detail that a QTF computed itself (private type 7) on the peripherals whose ACD
// reports finished calls (client type 55, or a QTF with the extended-agent switch): the record's times
// and disposition go into the skill group's, the service's and the voice domain's statistics, the record
// takes what the node knows of the call (router call key, network time, route, call type), and the call,
// when it is still active, ends here without a record of its own. The record is then relayed in the TCD
// layout as for every other peripheral. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flavour/tdm/qtf/tdm_qtf_tcd.h"

class Peripheral;

namespace tdm_indications {

// The QTF's structure as it came, zero past the bytes that came (offsets in tdm_qtf_tcd.h).
using QtfTcdBytes = std::array<uint8_t, tdm_qtf::kQtfTcdSize>;

// Call dispositions the statistics tell apart.
inline constexpr uint8_t kDBCDAbandLocalQueue = 2;
inline constexpr uint8_t kDBCDAbandRing = 3;
inline constexpr uint8_t kDBCDAbandAgentTerminal = 6;
inline constexpr uint8_t kDBCDShort = 7;
inline constexpr uint8_t kDBCDDropHandledPrimaryRoute = 13;
inline constexpr uint8_t kDBCDDropHandledOther = 14;
inline constexpr uint8_t kDBCDRedirected = 15;
inline constexpr uint8_t kDBCDRingNoAnswer = 19;

// The disposition flag of a record without a call: 2 to 4 abandoned (2), 6, 13 and 14 handled (1), 7 short
// (3), 19 redirected (5), any other error (4).
int32_t DispositionFlagWithoutCall(int32_t disposition);

// What a record adds to the statistics: (element code, delta) of the skill group and of the service, the
// voice domain's calls offered, and the disposition the record goes on with when the service is found (an
// abandon in the local queue shorter than the abandon wait time becomes a short call). Only peripheral call
// types 1 and 2 count; an unknown disposition adds only the hold and talk elements.
struct TcdElementDelta {
    int32_t element;
    int32_t delta;
    bool operator==(const TcdElementDelta&) const = default;
};
struct TcdStatistics {
    bool counted = false;
    bool dispositionHandled = true;
    std::vector<TcdElementDelta> skillGroup;
    std::vector<TcdElementDelta> service;
    bool peripheralCallsOffered = false;
    uint8_t serviceDisposition = 0;
};
TcdStatistics TcdStatisticsOf(const QtfTcdBytes& tcd, bool withCall, int32_t answeredShortCallsThreshold,
                              int32_t abandonedCallWaitTime);

// Applies the record to the peripheral's statistics and writes back the fields the node fills (the
// disposition, possibly rewritten to short, the disposition flag, and, with an active call of the
// record's call id, the call's values); such a call is then taken out of the peripheral and freed.
void ComputeStatisticsFromTCD(Peripheral& peripheral, QtfTcdBytes& tcd);

// Whether the peripheral's QTF computes statistics-bearing records: client type 55, or its QTF control
// block's extended-agent switch.
bool ComputesStatisticsFromTCD(Peripheral& peripheral);

// Private type 7 of a peripheral (`cursor`..`end`: the private data after the private type): a structure
// the reader refuses is traced and dropped; otherwise the statistics are computed when the peripheral's
// QTF computes them, and the record is relayed in every case.
void ProcessQtfTcdIndication(Peripheral& peripheral, const uint8_t* cursor, const uint8_t* end);

}  // namespace tdm_indications
