/*
 * Turns numeric call disposition flags, dispositions and peripheral call types into fixed trace
 * texts. Each table is an array of string literals whose position stands for the code, wrapped in
 * one or more runs that give the code of the first element. A public function hands its runs, the
 * code and a fallback text to FindInRuns, which subtracts the run's first code and indexes the
 * array if the result lies inside it. The tables are constant and nothing is written at run time,
 * so the functions can be called in any order and from several threads, and the returned pointers
 * stay valid for the life of the program.
 */
#include "messages/peripheral/texts/call_names.h"

#include "messages/peripheral/texts/code_name_table.h"

namespace {

using texts_detail::TextRun;

// Position is the code here: the run starts at 1, so the first text is code 1 and
// DBCDF_HANDLED_OTHER, the eighth, is code 8. The values are matched as plain consecutive numbers,
// not as bits, so 3 gives DBCDF_SHORT and not a mix of 1 and 2.
constexpr const char* kCallDispositionFlag1[] = {"DBCDF_HANDLED",    "DBCDF_ABANDONED",    "DBCDF_SHORT",
                                                 "DBCDF_ERROR",      "DBCDF_REDIRECTED",   "DBCDF_REQUERY",
                                                 "DBCDF_INCOMPLETE", "DBCDF_HANDLED_OTHER"};
// QVO_TEXT_RUN takes the element count from sizeof, so a text appended to the array extends the
// range without another edit. It must be given the array itself: with a pointer the division would
// yield 1 and only the first code would be found.
constexpr TextRun kCallDispositionFlagRuns[] = {QVO_TEXT_RUN(1, kCallDispositionFlag1)};

// Covers codes 1 to 66 without a gap, from DBCD_ABAND_NETWORK to DBCD_PICK_PULL_ERROR. A text put
// in or taken out anywhere but at the end shifts the code of each one after it, and the compiler
// can't notice. To check a position, count from 1: DBCD_SHORT is the seventh text and so code 7,
// DBCD_NORMAL_END_TASK is code 38.
constexpr const char* kCallDisposition1[] = {"DBCD_ABAND_NETWORK",
                                             "DBCD_ABAND_LOCAL_QUEUE",
                                             "DBCD_ABAND_RING",
                                             "DBCD_ABAND_DELAY",
                                             "DBCD_ABAND_INTERFLOW",
                                             "DBCD_ABAND_AGENT_TERMINAL",
                                             "DBCD_SHORT",
                                             "DBCD_BUSY",
                                             "DBCD_FORCED_BUSY",
                                             "DBCD_DROP_NO_ANSWER",
                                             "DBCD_DROP_BUSY",
                                             "DBCD_DROP_REORDER",
                                             "DBCD_DROP_HANDLED_PRIMARY_ROUTE",
                                             "DBCD_DROP_HANDLED_OTHER",
                                             "DBCD_REDIRECTED",
                                             "DBCD_CUT_THROUGH",
                                             "DBCD_INTRAFLOW",
                                             "DBCD_INTERFLOW",
                                             "DBCD_RING_NO_ANSWER",
                                             "DBCD_INTERCEPT_REORDER",
                                             "DBCD_INTERCEPT_DENIAL",
                                             "DBCD_TIME_OUT",
                                             "DBCD_VOICE_ENERGY",
                                             "DBCD_NONCLASSIFIED_ENERGY_DETECT",
                                             "DBCD_NO_CUT_THROUGH",
                                             "DBCD_UABORT",
                                             "DBCD_FAILED_SOFTWARE",
                                             "DBCD_BLIND_TRANSFER",
                                             "DBCD_ANNOUNCED_TRANSFER",
                                             "DBCD_CONFERENCED",
                                             "DBCD_DUPLICATE_TRANSFER",
                                             "DBCD_UNMONITORED_DEVICE",
                                             "DBCD_ANSWERING_MACHINE",
                                             "DBCD_NETWORK_BLIND_TRANSFER",
                                             "DBCD_TASK_ABANDONED_IN_ROUTER",
                                             "DBCD_TASK_ABANDONED_BEFORE_OFFERED",
                                             "DBCD_TASK_ABANDONED_WHILE_OFFERED",
                                             "DBCD_NORMAL_END_TASK",
                                             "DBCD_CANT_OBTAIN_TASK_ID",
                                             "DBCD_AGENT_LOGGED_OUT_DURING_TASK",
                                             "DBCD_MAX_TASK_LIFETIME_EXCEEDED",
                                             "DBCD_APPLICATION_PATH_WENT_DOWN",
                                             "DBCD_HZX_ROUTING_COMPLETE",
                                             "DBCD_HZX_ROUTING_DISABLED",
                                             "DBCD_APPL_INVALID_MRD_ID",
                                             "DBCD_APPL_INVALID_DIALOGUE_ID",
                                             "DBCD_APPL_DUPLICATE_DIALOGUE_ID",
                                             "DBCD_APPL_INVALID_INVOKE_ID",
                                             "DBCD_APPL_INVALID_SCRIPT_SELECTOR",
                                             "DBCD_APPL_TERMINATE_DIALOGUE",
                                             "DBCD_TASK_ENDED_DURING_APP_INIT",
                                             "DBCD_CALLED_PARTY_DISCONNECTED",
                                             "DBCD_PARTIAL_CALL",
                                             "DBCD_DROP_NETWORK_CONSULT",
                                             "DBCD_NETWORK_CONSULT_TRANSFER",
                                             "DBCD_NETWORK_CONFERENCE",
                                             "DBCD_ABAND_NETWORK_CONSULT",
                                             "DBCD_ROUTER_REQUERY_BEFORE_ANSWER",
                                             "DBCD_ROUTER_REQUERY_AFTER_ANSWER",
                                             "DBCD_NETWORK_ERROR",
                                             "DBCD_NETWORK_ERROR_BEFORE_ANSWER",
                                             "DBCD_NETWORK_ERROR_AFTER_ANSWER",
                                             "DBCD_TASK_TRANSFER",
                                             "DBCD_APPLICATION_DISCONNECTED",
                                             "DBCD_TASK_TRANSFERRED_ON_AGENT_LOGOUT",
                                             "DBCD_PICK_PULL_ERROR"};
// One run is enough because the codes have no holes. Should a later code leave a gap, it needs an
// array and a run of its own, as the call types below have, since an array can't skip a position
// without holding a null text that would be returned as a match.
constexpr TextRun kCallDispositionRuns[] = {QVO_TEXT_RUN(1, kCallDisposition1)};

// Codes 1 to 38, ending with DBCD_NON_ACD. Code 39 has no text, which is why the list stops here
// and goes on in a second array; a text appended to this one would become the name of 39.
constexpr const char* kPeripheralCallType1[] = {"DBCD_ACD_IN",
                                                "DBCD_PREROUTE_ACD_IN",
                                                "DBCD_PREROUTE_DIRECT_AGENT",
                                                "DBCD_XFER_IN",
                                                "DBCD_OVERFLOW_IN",
                                                "DBCD_OTHER_IN",
                                                "DBCD_AUTO_OUT",
                                                "DBCD_AGENT_OUT",
                                                "DBCD_OUT",
                                                "DBCD_AGENT_INSIDE",
                                                "DBCD_OFFERED",
                                                "DBCD_CONSULT",
                                                "DBCD_CONSULT_OFFERED",
                                                "DBCD_CONSULT_CONFERENCE",
                                                "DBCD_CONFERENCE",
                                                "DBCD_UNMONITORED",
                                                "DBCD_PREVIEW",
                                                "DBCD_RESERVE",
                                                "DBCD_SUPERVISOR_ASSIST",
                                                "DBCD_EMERGENCY_CALL",
                                                "DBCD_SUPERVISOR_MONITOR",
                                                "DBCD_SUPERVISOR_WHISPER",
                                                "DBCD_SUPERVISOR_BARGE_IN",
                                                "DBCD_SUPERVISOR_INTERCEPT",
                                                "DBCD_TASK_ROUTED_BY_HZX",
                                                "DBCD_TASK_ROUTED_BY_APPLICATION",
                                                "DBCD_PX_RESERVATION_PREVIEW",
                                                "DBCD_PX_RESERVATION_PREVIEWDIRECT",
                                                "DBCD_PX_RESERVATION_PREDICTIVE",
                                                "DBCD_PX_RESERVATION_CALLBACK",
                                                "DBCD_PX_RESERVATION_PERSONALCALLBACK",
                                                "DBCD_PX_CUSTOMER_PREVIEW",
                                                "DBCD_PX_CUSTOMER_PREVIEWDIRECT",
                                                "DBCD_PX_CUSTOMER_PREDICTIVE",
                                                "DBCD_PX_CUSTOMER_CALLBACK",
                                                "DBCD_PX_CUSTOMER_PERSONALCALLBACK",
                                                "DBCD_PX_CUSTOMER_IVR",
                                                "DBCD_NON_ACD"};
// Codes 40 to 45: DBCD_RECORD_AGENT_GREETING is 40 and DBCD_PULL is 45. The number in the array's
// name is only a reminder; the code of the first text is set by the run below, and the two have to
// be kept in step by hand.
constexpr const char* kPeripheralCallType40[] = {"DBCD_RECORD_AGENT_GREETING",
                                                 "DBCD_VOICE_CALLBACK",
                                                 "DBCD_SWITCH_LEG",
                                                 "DBCD_VRU_LEG",
                                                 "DBCD_PICK",
                                                 "DBCD_PULL"};
// The runs are tried in order and must not overlap, or the earlier one would hide texts of the
// later. For code 42 the first run gives offset 41, which is past its 38 texts, and the second
// gives offset 2, DBCD_SWITCH_LEG. Code 39 gives offset 38 in the first and -1 in the second, so
// it fits neither.
constexpr TextRun kPeripheralCallTypeRuns[] = {QVO_TEXT_RUN(1, kPeripheralCallType1),
                                               QVO_TEXT_RUN(40, kPeripheralCallType40)};

}  // namespace

// Zero and negative codes give a negative offset and so end in the fallback text, as does 9 or
// more. The result is never null and can go straight to a "%s" format.
const char* CallDispositionFlagName(int32_t code) {
    return texts_detail::FindInRuns(kCallDispositionFlagRuns, code, "<UNKNOWN DISPOSITION FLAG>");
}
// The offset is computed in 64 bits, so even the smallest int32_t code can't wrap around into the
// table. Code 66 is the last one with a name; 0 and 67 both yield the fallback.
const char* CallDispositionName(int32_t code) {
    return texts_detail::FindInRuns(kCallDispositionRuns, code, "<UNKNOWN DISPOSITION>");
}
// A caller can't tell code 39 from one beyond 45, as both return the same fallback text; trace the
// number as well where that matters.
const char* PeripheralCallTypeName(int32_t code) {
    return texts_detail::FindInRuns(kPeripheralCallTypeRuns, code, "<UNKNOWN CALL TYPE>");
}
