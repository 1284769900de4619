/*
 * Carries out the default behaviour of the operations subsystem: counter reset, trace meter
 * set-up, debug flags and messages to the process's own input. Debug flags are driven by two
 * tables of setters indexed by flag bit, which ApplyDebugFlags walks for each control word and
 * DebugFlagSwitches hands out to other code. The class keeps no state of its own; what it changes
 * is reached through GetGlobalInformation.
 */
#include "controller/operations_services.h"

#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "foundation/lnq/meters/trace_meter.h"
#include "transport/qvo_output.h"

void OperationsServices::ResetPerfCounters() {
    GetGlobalInformation()->GetPerfCounters().Reset();
}

// The leading :: in the body selects the free function; without it the method would call itself
// without end.
void OperationsServices::InitTraceMeters(int32_t value) {
    ::InitTraceMeters(value);
}

namespace {

// A switch as a plain function, so that the tables hold ordinary function pointers.
using FlagSetter = void (*)(GlobalObject&, int32_t);
// A lambda without captures converts to a plain function pointer, which is what lets each setter
// fit the table's element type.
#define QVO_SWITCH(setter) [](GlobalObject& global, int32_t on) { global.setter(on); }

// The switches of the two debug-control words, by flag bit (0 to 15; the state is bit 16 + n). Bit 9 of
// word 2 switches nothing.
const FlagSetter kWord1Switches[16] = {
    QVO_SWITCH(SetDisplayRealTimeMsg),      QVO_SWITCH(SetDisplayHalfHourMsg),
    QVO_SWITCH(SetDisplayAgentChanges),     QVO_SWITCH(SetDisplayRCMeters),
    QVO_SWITCH(SetDisplayRouteMsg),         QVO_SWITCH(SetTraceRCMessages),
    QVO_SWITCH(SetDisplaySkillGroupData),   QVO_SWITCH(SetDisplayClosedCallInd),
    QVO_SWITCH(SetDisplayCSTACallEventMsg), QVO_SWITCH(SetTraceQTFMsg),
    QVO_SWITCH(SetTraceVKTMessages),        QVO_SWITCH(SetTraceICMessages),
    QVO_SWITCH(SetTraceQVOMessages),        QVO_SWITCH(SetTraceXRBMessages),
    QVO_SWITCH(SetTracePDMessages),         QVO_SWITCH(SetDisplayPassThruRecords)};
// The position in the table is the flag bit, so entries cannot be moved or dropped. The null keeps
// the place of bit 9 and with it SetTraceNCT at bit 10.
const FlagSetter kWord2Switches[16] = {QVO_SWITCH(SetTraceCTIMsg),
                                       QVO_SWITCH(SetTraceTPMessages),
                                       QVO_SWITCH(SetTracePhysicalController),
                                       QVO_SWITCH(SetTracePeripheral),
                                       QVO_SWITCH(SetTraceDailyData),
                                       QVO_SWITCH(SetTraceMissingData),
                                       QVO_SWITCH(SetTraceTaskEvents),
                                       QVO_SWITCH(SetTraceDiskIO),
                                       QVO_SWITCH(SetTraceSimplified),
                                       nullptr,
                                       QVO_SWITCH(SetTraceNCT),
                                       QVO_SWITCH(SetTraceAutoConfigMessages),
                                       QVO_SWITCH(SetTraceDefault),
                                       QVO_SWITCH(SetTraceCallStatus),
                                       QVO_SWITCH(SetTraceECCVars),
                                       QVO_SWITCH(SetTracePeriphVars)};

// Only the flags chosen in the low half are touched; the others keep their state. For example,
// 0x00020002 turns switch 1 on, 0x00000002 turns it off, and 0x00020000 changes nothing because
// bit 1 is not set.
void ApplyWord(GlobalObject& global, uint32_t request, const FlagSetter (&switches)[16]) {
    for (int bit = 0; bit < 16; ++bit) {
        // The null test has to come before the call below, as a request may well choose a bit
        // without a switch.
        if ((request & (1u << bit)) == 0 || switches[bit] == nullptr) continue;
        switches[bit](global, static_cast<int32_t>((request >> (16 + bit)) & 1u));
    }
}

#undef QVO_SWITCH

}  // namespace

// Any word other than 1 gets the table of word 2. Both have 16 entries, and a caller must test an
// entry for null before calling it.
const DebugFlagSwitch* DebugFlagSwitches(int word) {
    return word == 1 ? kWord1Switches : kWord2Switches;
}

void OperationsServices::ApplyDebugFlags(uint32_t request1, uint32_t request2) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // Without a GlobalObject the request is dropped and not kept for later, so it has to be
    // applied again once the object exists.
    if (global == nullptr) return;
    ApplyWord(*global, request1, kWord1Switches);
    ApplyWord(*global, request2, kWord2Switches);
}

int OperationsServices::SendToOwnInput(uint8_t messageClass, uint8_t messageType, const void* body,
                                       uint32_t length) {
    // The output starts its message when it is made: the body is reserved in that message.
    QVOOutput output(0, messageClass, messageType);
    // Reserves room inside the message and returns where to write; null means that there is no
    // room to fill, and nothing is flushed.
    uint8_t* header = output.ReserveHeader(static_cast<int32_t>(length));
    if (header == nullptr) return 0;
    // Reads exactly length bytes, so body must hold at least that many. The copy comes before
    // Flush, which sends off what the message contains by then.
    std::memcpy(header, body, length);
    output.Flush();
    return 1;
}

QVO_SEAM_DEFINE(OperationsServices)
