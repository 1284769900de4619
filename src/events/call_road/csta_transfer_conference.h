// What a transfer does to conferences, and its result trace: on a peripheral that keeps one call id for a
// whole conference (its RulesForConferencedCallIDs 2), the conference lists of the primary and secondary
// calls follow the transfer onto one controller, which takes the transferred parties and the call id of
// the first of them. The transferred event handling calls both. Main thread only.
#pragma once

#include <cstdint>

#include "model/call/data/connection_id.h"

class Call;
class Peripheral;

// `transferred` holds `count` party connections (the transferred connection list); `transferringExtension`
// may be none.
void CSTAUpdateConferenceForTransfer(Peripheral& peripheral, Call* primary, Call* secondary,
                                     const CSTAConnectionRecord* transferred, int32_t count,
                                     const char* transferringExtension);

// With the event trace on: the call's connections after a transfer.
void CSTATraceTransferResult(const Call* call);
