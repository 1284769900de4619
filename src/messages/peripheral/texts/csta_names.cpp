/*
 * Maps the numeric codes of CSTA telephony messages (device identifiers, connection states,
 * errors, message types, event causes, agent greetings) to texts for traces. Small or scattered
 * code sets are stored as {code, text} pairs and searched one by one with Find, while long
 * consecutive ranges are stored as text arrays and indexed through FindInRuns. Most functions
 * return a string literal, with a fixed fallback for an unlisted code. The event cause and
 * greeting functions instead format an unlisted number into a buffer of the calling thread, so
 * that text lasts only until the same function meets another unlisted code on that thread.
 */
#include "messages/peripheral/texts/csta_names.h"

#include "messages/peripheral/texts/code_name_table.h"

namespace {

using texts_detail::CodeName;
using texts_detail::TextRun;

// In these pair tables the code is written beside its text, so the order of the entries doesn't
// affect the result as long as no code appears twice. With a duplicate, the entry listed first
// would win.
constexpr CodeName kDeviceIDTypes[] = {{0, "Static"}, {1, "Dynamic"}};
// Code 0 stands for an identifier that was provided, so a zeroed status field reads as ID_PROVIDED
// in a trace and not as unknown.
constexpr CodeName kDeviceIDStatuses[] = {{0, "ID_PROVIDED"}, {1, "ID_NOT_KNOWN"}, {2, "ID_NOT_REQUIRED"}};
// Pairs are used because the codes come in blocks with holes between them: 0, 20, 30 to 35, 40, 50
// to 56, 60 and 70 to 78. A code in a hole, such as 36 or 57, matches no entry and ends in the
// fallback of DeviceIDFormatName.
constexpr CodeName kDeviceIDFormats[] = {
    {0, "DEVICE_IDENTIFIER"},
    {20, "IMPLICIT_PUBLIC"},
    {30, "EXPLICIT_PUBLIC_UNKNOWN"},
    {31, "EXPLICIT_PUBLIC_INTERNATIONAL"},
    {32, "EXPLICIT_PUBLIC_NATIONAL"},
    {33, "EXPLICIT_PUBLIC_NETWORK_SPECIFIC"},
    {34, "EXPLICIT_PUBLIC_SUBSCRIBER"},
    {35, "EXPLICIT_PUBLIC_ABBREVIATED"},
    {40, "IMPLICIT_PRIVATE"},
    {50, "EXPLICIT_PRIVATE_UNKNOWN"},
    {51, "EXPLICIT_PRIVATE_LEVEL3_REGIONAL_NUMBER"},
    {52, "EXPLICIT_PRIVATE_LEVEL2_REGIONAL_NUMBER"},
    {53, "EXPLICIT_PRIVATE_LEVEL1_REGIONAL_NUMBER"},
    {54, "EXPLICIT_PRIVATE_PTN_SPECIFIC_NUMBER"},
    {55, "EXPLICIT_PRIVATE_LOCAL_NUMBER"},
    {56, "EXPLICIT_PRIVATE_ABBREVIATED"},
    {60, "OTHER_PLAN"},
    {70, "TRUNK_IDENTIFIER"},
    {71, "TRUNK_GROUP_IDENTIFIER"},
    {72, "IP_PHONE_MAC_IDENTIFIER"},
    {73, "CTI_PORT_IDENTIFIER"},
    {74, "ROUTE_POINT_IDENTIFIER"},
    {75, "EXTERNAL_IDENTIFIER"},
    {76, "AGENT_DEVICE_IDENTIFIER"},
    {77, "QUEUE_IDENTIFIER"},
    {78, "NON_ACD_DEVICE_IDENTIFIER"},
};
// The group types are the single types plus 16: STATION is 0 and STATION_GROUP is 16, OPERATOR is
// 5 and OPERATOR_GROUP is 21. OTHER sits apart at 255, so 6 to 15 and 22 to 254 have no text.
constexpr CodeName kDeviceTypes[] = {
    {0, "STATION"},       {1, "LINE"},       {2, "BUTTON"},         {3, "ACD"},
    {4, "TRUNK"},         {5, "OPERATOR"},   {16, "STATION_GROUP"}, {17, "LINE_GROUP"},
    {18, "BUTTON_GROUP"}, {19, "ACD_GROUP"}, {20, "TRUNK_GROUP"},   {21, "OPERATOR_GROUP"},
    {255, "OTHER"},
};
// Each class is a single bit of the low byte, but the search compares whole values. Only a code
// with exactly one of these bits set gets a name: 0x80 is VOICE, while 0xC0, which holds both the
// VOICE and the DATA bit, matches nothing.
constexpr CodeName kMediaClasses[] = {{0x80, "VOICE"}, {0x40, "DATA"}, {0x20, "IMAGE"}, {0x10, "OTHER"}};
// The internal and external variants follow the general ones: BUSY is 1 with BUSY_INT 3 and
// BUSY_EXT 4, and NO_ANS is 2 with NO_ANS_INT 5 and NO_ANS_EXT 6.
constexpr CodeName kForwardingTypes[] = {{0, "IMMEDIATE"}, {1, "BUSY"},     {2, "NO_ANS"},
                                         {3, "BUSY_INT"},  {4, "BUSY_EXT"}, {5, "NO_ANS_INT"},
                                         {6, "NO_ANS_EXT"}};
// Has the same codes as kConnectionStates, but the texts differ for 3 (CONNECT here, CONNECTED
// there) and 6 (FAIL here, FAILED there). Merging the two tables would change the trace output of
// one of the functions.
constexpr CodeName kLocalConnectionStates[] = {{-1, "NONE"},   {0, "NULL"}, {1, "INITIATE"}, {2, "ALERTING"},
                                               {3, "CONNECT"}, {4, "HOLD"}, {5, "QUEUED"},   {6, "FAIL"}};
// NONE is -1 and NULL is 0, two separate states. NULL is an ordinary text here, not a null
// pointer. The -1 matches only if the caller passes a sign-extended value: a 16-bit 0xFFFF widened
// without its sign arrives as 65535 and isn't found.
constexpr CodeName kConnectionStates[] = {{-1, "NONE"},     {0, "NULL"}, {1, "INITIATE"}, {2, "ALERTING"},
                                          {3, "CONNECTED"}, {4, "HOLD"}, {5, "QUEUED"},   {6, "FAILED"}};
// Used by SMStatusName alone; 0 is a listed status with its own text, so it doesn't lead to the
// fallback.
constexpr CodeName kSMStatuses[] = {{0, "SM_NONE"}, {1, "SM_INITIATOR"}, {2, "SM_TARGET"}};
// These are the modes of CSTA agent state messages. LOG_IN is 0, so an unset, zeroed mode can't be
// told from a log-in by its text.
constexpr CodeName kAgentModes[] = {{0, "LOG_IN"}, {1, "LOG_OUT"},        {2, "NOT_READY"},
                                    {3, "READY"},  {4, "WORK_NOT_READY"}, {5, "WORK_READY"}};

// The error texts are split into arrays of consecutive codes, each named after its first code.
// This one holds 20 texts for 0 to 19, so OBJECT_NOT_KNOWN, the fifth, is code 4 and
// SECURITY_VIOLATION is 19. Code 20 has no text.
constexpr const char* kErrors0[] = {"GENERIC_UNSPECIFIED",
                                    "GENERIC_OPERATION",
                                    "REQUEST_INCOMPATIBLE_WITH_OBJECT",
                                    "VALUE_OUT_OF_RANGE",
                                    "OBJECT_NOT_KNOWN",
                                    "INVALID_CALLING_DEVICE",
                                    "INVALID_CALLED_DEVICE",
                                    "INVALID_FORWARDING_DESTINATION",
                                    "PRIVILEGE_VIOLATION_ON_SPECIFIED_DEVICE",
                                    "PRIVILEGE_VIOLATION_ON_CALLED_DEVICE",
                                    "PRIVILEGE_VIOLATION_ON_CALLING_DEVICE",
                                    "INVALID_CSTA_CALL_IDENTIFIER",
                                    "INVALID_CSTA_DEVICE_IDENTIFIER",
                                    "INVALID_CSTA_CONNECTION_IDENTIFIER",
                                    "INVALID_DESTINATION",
                                    "INVALID_FEATURE",
                                    "INVALID_ALLOCATION_STATE",
                                    "INVALID_CROSS_REF_ID",
                                    "INVALID_OBJECT_TYPE",
                                    "SECURITY_VIOLATION"};
// Codes 21 to 29, from GENERIC_STATE_INCOMPATIBILITY to NO_CALL_TO_COMPLETE. Code 30 is unnamed,
// so another text at the end of this array would give it a name without touching the run that
// starts at 31.
constexpr const char* kErrors21[] = {"GENERIC_STATE_INCOMPATIBILITY",
                                     "INVALID_OBJECT_STATE",
                                     "INVALID_CONNECTION_ID_FOR_ACTIVE_CALL",
                                     "NO_ACTIVE_CALL",
                                     "NO_HELD_CALL",
                                     "NO_CALL_TO_CLEAR",
                                     "NO_CONNECTION_TO_CLEAR",
                                     "NO_CALL_TO_ANSWER",
                                     "NO_CALL_TO_COMPLETE"};
// Codes 31 to 38. Here and in the other arrays a new text belongs at the end, and only while the
// next code is still free; anywhere else it renumbers the texts that follow.
constexpr const char* kErrors31[] = {"GENERIC_SYSTEM_RESOURCE_AVAILABILITY",
                                     "SERVICE_BUSY",
                                     "RESOURCE_BUSY",
                                     "RESOURCE_OUT_OF_SERVICE",
                                     "NETWORK_BUSY",
                                     "NETWORK_OUT_OF_SERVICE",
                                     "OVERALL_MONITOR_LIMIT_EXCEEDED",
                                     "CONFERENCE_MEMBER_LIMIT_EXCEEDED"};
// Codes 41 to 44. The first text, as in several of these arrays, is the GENERIC one, so an entry
// lost at the front would make each specific error show up under its neighbour's name.
constexpr const char* kErrors41[] = {"GENERIC_SUBSCRIBED_RESOURCE_AVAILABILITY",
                                     "OBJECT_MONITOR_LIMIT_EXCEEDED", "EXTERNAL_TRUNK_LIMIT_EXCEEDED",
                                     "OUTSTANDING_REQUEST_LIMIT_EXCEEDED"};
// Only codes 51 and 52; 45 to 50 and 53 to 60 are without a text.
constexpr const char* kErrors51[] = {"GENERIC_PERFORMANCE_MANAGEMENT", "PERFORMANCE_LIMIT_EXCEEDED"};
// Codes 61 to 64, one for each kind of violation, from the sequence number to the seal.
constexpr const char* kErrors61[] = {"SEQUENCE_NUMBER_VIOLATED", "TIME_STAMP_VIOLATED", "PAC_VIOLATED",
                                     "SEAL_VIOLATED"};
// Codes 70 to 80. ROUTING_ERROR is the eleventh text and therefore 80, the last error below 256
// that has a name.
constexpr const char* kErrors70[] = {"GENERIC_UNSPECIFIED_REJECTION",
                                     "GENERIC_OPERATION_REJECTION",
                                     "DUPLICATE_INVOCATION_REJECTION",
                                     "UNRECOGNIZED_OPERATION_REJECTION",
                                     "MISTYPED_ARGUMENT_REJECTION",
                                     "RESOURCE_LIMITATION_REJECTION",
                                     "ACS_HANDLE_TERMINATION_REJECTION",
                                     "SERVICE_TERMINATION_REJECTION",
                                     "REQUEST_TIMEOUT_REJECTION",
                                     "REQUESTS_ON_DEVICE_EXCEEDED_REJECTION",
                                     "ROUTING_ERROR"};
// Codes 256 to 264, about agent sign-on and its parameters. They start above what one byte can
// hold, so a caller that narrows the error to 8 bits would turn 256 into 0 and trace
// GENERIC_UNSPECIFIED.
constexpr const char* kErrors256[] = {"INVALID_AGENT_ID_SPECIFIED",
                                      "INVALID_PASSWORD_SPECIFIED",
                                      "INVALID_AGENT_ID_OR_PASSWORD_SPECIFIED",
                                      "SPECIFIED_AGENT_ALREADY_SIGNED_ON",
                                      "INVALID_LOGON_DEVICE_SPECIFIED",
                                      "INVALID_ANSWERING_DEVICE_SPECIFIED",
                                      "INVALID_SKILL_GROUP_SPECIFIED",
                                      "INVALID_CLASS_OF_SERVICE_SPECIFIED",
                                      "INVALID_TEAM_SPECIFIED"};
// Codes 267 to 272. The two codes before it, 265 and 266, have no text, which is why this isn't
// part of the array above.
constexpr const char* kErrors267[] = {"ADJUNCT_SWITCH_COMM_ERROR",     "AGENT_NOT_PARTY_ON_CALL",
                                      "INTERNAL_PROCESSING_ERROR",     "TAKE_CALL_CONTROL_REJECTION",
                                      "TAKE_DOMAIN_CONTROL_REJECTION", "REQUESTED_SERVICE_NOT_REGISTERED"};
// Codes 274 to 282; 273 is the gap that separates it from the previous array. The spellings MPCCR
// and MPCRR are both part of the trace output, so a changed letter would break a search of logs
// for the present text.
constexpr const char* kErrors274[] = {"MPCCR_ANSMAP_OR_ADPARAM_FIELD_NOT_VALID",
                                      "MPCCR_INVALID_CALL_CONTROL_TABLE_SPECIFIED",
                                      "MPCRR_INVALID_DIGITS_RNATIMEOUT_AMSDELAY_OR_COUNTRY",
                                      "MPCRR_ANSWER_DETECT_PORT_UNAVAILABLE",
                                      "MPCRR_VIRTUAL_AGENT_UNAVAILABLE",
                                      "TAKEBACK_N_XFER_ROUTE_END",
                                      "WRAPUP_DATA_REQUIRED",
                                      "REASON_CODE_REQUIRED",
                                      "INVALID_TRUNK_ID_SPECIFIED"};
// A single code still gets its own array, because a run can only describe neighbouring codes and
// 289 has none: the closest named ones are 282 and 295.
constexpr const char* kErrors289[] = {"AGENT_ACCOUNT_LOCKED_OUT"};
// Codes 295 to 297. The middle one, 296, has the same number and text in kCSTAEventCauses, so a
// change to it here should be made there too.
constexpr const char* kErrors295[] = {"INVALID_AGENT_MODE_SPECIFIED", "CALL_ABANDONED_WHILE_ROUTE_PENDING",
                                      "UF_E_CTI_TOO_MUCH_ECC_DATA"};
// Codes 1000 to 1015. UF_E_NO_ERROR is 1000, not 0: code 0 is GENERIC_UNSPECIFIED from the first
// array, so a zero passed to CSTAErrorName doesn't read as success.
constexpr const char* kErrors1000[] = {"UF_E_NO_ERROR",
                                       "UF_E_UNKNOWN_INTERFACE_CTRLR_ID",
                                       "UF_E_INVALID_INTERFACE_CTRLR_TYPE",
                                       "UF_E_SOFTWARE_REV_NO_SUPPORTED",
                                       "UF_E_UNKNOWN_PID",
                                       "UF_E_INVALID_TABLE_SPECIFIED",
                                       "UF_E_PD_SERVICE_INACTIVE",
                                       "UF_E_UNKNOWN_ROUTING_CLIENT_ID",
                                       "UF_E_RC_SERVICE_INACTIVATE",
                                       "UF_E_INVALID_DIALED_NUMBER",
                                       "UF_E_INVALID_PARAMETER",
                                       "UF_E_UNKNOWN_ROUTING_PROBLEM",
                                       "UF_E_UNSUPPORTED_PD_MESSAGE_REVISION",
                                       "UF_E_UNSUPPORTED_RC_MESSAGE_REVISION",
                                       "UF_E_UNSUPPORTED_IC_MESSAGE_REVISION",
                                       "UF_E_RC_SERVICE_INACTIVATE_QTF"};

// The first number of each run decides the codes of its array and must agree with the number in
// the array's name. The runs don't overlap, so their ascending order is for the reader and not
// needed by the search. An overlap would matter: with two more texts in kErrors0 the first run
// would reach 21 and hide GENERIC_STATE_INCOMPATIBILITY.
constexpr TextRun kErrorRuns[] = {
    QVO_TEXT_RUN(0, kErrors0),      QVO_TEXT_RUN(21, kErrors21),   QVO_TEXT_RUN(31, kErrors31),
    QVO_TEXT_RUN(41, kErrors41),    QVO_TEXT_RUN(51, kErrors51),   QVO_TEXT_RUN(61, kErrors61),
    QVO_TEXT_RUN(70, kErrors70),    QVO_TEXT_RUN(256, kErrors256), QVO_TEXT_RUN(267, kErrors267),
    QVO_TEXT_RUN(274, kErrors274),  QVO_TEXT_RUN(289, kErrors289), QVO_TEXT_RUN(295, kErrors295),
    QVO_TEXT_RUN(1000, kErrors1000)};

// Holds 154 texts for codes 1 to 154 with no gaps. Up to 52 a request has an odd code and its
// _CONF the next even one, for example CSTA_MAKE_CALL 23 and CSTA_MAKE_CALL_CONF 24. From
// CSTA_UNIVERSAL_FAILURE_CONF, 53, the pattern ends, so don't derive a confirmation's code by
// adding 1. To check an edit, verify a few anchors: CSTA_DELIVERED is 57, CSTA_ROUTE_REQUEST is 83
// and CSTA_MONITOR_AGENT_TEAM_STOP_CONF is 154.
constexpr const char* kCSTAMsgTypes1[] = {"CSTA_ALTERNATE_CALL",
                                          "CSTA_ALTERNATE_CALL_CONF",
                                          "CSTA_ANSWER_CALL",
                                          "CSTA_ANSWER_CALL_CONF",
                                          "CSTA_CALL_COMPLETION",
                                          "CSTA_CALL_COMPLETION_CONF",
                                          "CSTA_CLEAR_CALL",
                                          "CSTA_CLEAR_CALL_CONF",
                                          "CSTA_CLEAR_CONNECTION",
                                          "CSTA_CLEAR_CONNECTION_CONF",
                                          "CSTA_CONFERENCE_CALL",
                                          "CSTA_CONFERENCE_CALL_CONF",
                                          "CSTA_CONSULTATION_CALL",
                                          "CSTA_CONSULTATION_CALL_CONF",
                                          "CSTA_DEFLECT_CALL",
                                          "CSTA_DEFLECT_CALL_CONF",
                                          "CSTA_PICKUP_CALL",
                                          "CSTA_PICKUP_CALL_CONF",
                                          "CSTA_GROUP_PICKUP_CALL",
                                          "CSTA_GROUP_PICKUP_CALL_CONF",
                                          "CSTA_HOLD_CALL",
                                          "CSTA_HOLD_CALL_CONF",
                                          "CSTA_MAKE_CALL",
                                          "CSTA_MAKE_CALL_CONF",
                                          "CSTA_MAKE_PREDICTIVE_CALL",
                                          "CSTA_MAKE_PREDICTIVE_CALL_CONF",
                                          "CSTA_QUERY_MWI",
                                          "CSTA_QUERY_MWI_CONF",
                                          "CSTA_QUERY_DND",
                                          "CSTA_QUERY_DND_CONF",
                                          "CSTA_QUERY_FWD",
                                          "CSTA_QUERY_FWD_CONF",
                                          "CSTA_QUERY_AGENT_STATE",
                                          "CSTA_QUERY_AGENT_STATE_CONF",
                                          "CSTA_QUERY_LAST_NUMBER",
                                          "CSTA_QUERY_LAST_NUMBER_CONF",
                                          "CSTA_QUERY_DEVICE_INFO",
                                          "CSTA_QUERY_DEVICE_INFO_CONF",
                                          "CSTA_RECONNECT_CALL",
                                          "CSTA_RECONNECT_CALL_CONF",
                                          "CSTA_RETRIEVE_CALL",
                                          "CSTA_RETRIEVE_CALL_CONF",
                                          "CSTA_SET_MWI",
                                          "CSTA_SET_MWI_CONF",
                                          "CSTA_SET_DND",
                                          "CSTA_SET_DND_CONF",
                                          "CSTA_SET_FWD",
                                          "CSTA_SET_FWD_CONF",
                                          "CSTA_SET_AGENT_STATE",
                                          "CSTA_SET_AGENT_STATE_CONF",
                                          "CSTA_TRANSFER_CALL",
                                          "CSTA_TRANSFER_CALL_CONF",
                                          "CSTA_UNIVERSAL_FAILURE_CONF",
                                          "CSTA_CALL_CLEARED",
                                          "CSTA_CONFERENCED",
                                          "CSTA_CONNECTION_CLEARED",
                                          "CSTA_DELIVERED",
                                          "CSTA_DIVERTED",
                                          "CSTA_ESTABLISHED",
                                          "CSTA_FAILED",
                                          "CSTA_HELD",
                                          "CSTA_NETWORK_REACHED",
                                          "CSTA_ORIGINATED",
                                          "CSTA_QUEUED",
                                          "CSTA_RETRIEVED",
                                          "CSTA_SERVICE_INITIATED",
                                          "CSTA_TRANSFERRED",
                                          "CSTA_CALL_INFORMATION",
                                          "CSTA_DO_NOT_DISTURB",
                                          "CSTA_FORWARDING",
                                          "CSTA_MESSAGE_WAITING",
                                          "CSTA_LOGGED_ON",
                                          "CSTA_LOGGED_OFF",
                                          "CSTA_NOT_READY",
                                          "CSTA_READY",
                                          "CSTA_WORK_NOT_READY",
                                          "CSTA_WORK_READY",
                                          "CSTA_ROUTE_REGISTER_REQ",
                                          "CSTA_ROUTE_REGISTER_REQ_CONF",
                                          "CSTA_ROUTE_REGISTER_CANCEL",
                                          "CSTA_ROUTE_REGISTER_CANCEL_CONF",
                                          "CSTA_ROUTE_REGISTER_ABORT",
                                          "CSTA_ROUTE_REQUEST",
                                          "CSTA_ROUTE_SELECT_REQUEST",
                                          "CSTA_RE_ROUTE_REQUEST",
                                          "CSTA_ROUTE_USED",
                                          "CSTA_ROUTE_END",
                                          "CSTA_ROUTE_END_REQUEST",
                                          "CSTA_ESCAPE_SVC",
                                          "CSTA_ESCAPE_SVC_CONF",
                                          "CSTA_ESCAPE_SVC_REQ",
                                          "CSTA_ESCAPE_SVC_REQ_CONF",
                                          "CSTA_PRIVATE",
                                          "CSTA_PRIVATE_STATUS",
                                          "CSTA_SEND_PRIVATE",
                                          "CSTA_BACK_IN_SERVICE",
                                          "CSTA_OUT_OF_SERVICE",
                                          "CSTA_REQ_SYS_STAT",
                                          "CSTA_SYS_STAT_REQ_CONF",
                                          "CSTA_SYS_STAT_START",
                                          "CSTA_SYS_STAT_START_CONF",
                                          "CSTA_SYS_STAT_STOP",
                                          "CSTA_SYS_STAT_STOP_CONF",
                                          "CSTA_CHANGE_SYS_STAT_FILTER",
                                          "CSTA_CHANGE_SYS_STAT_FILTER_CONF",
                                          "CSTA_SYS_STAT",
                                          "CSTA_SYS_STAT_ENDED",
                                          "CSTA_SYS_STAT_REQ",
                                          "CSTA_REQ_SYS_STAT_CONF",
                                          "CSTA_SYS_STAT_EVENT_SEND",
                                          "CSTA_MONITOR_DEVICE",
                                          "CSTA_MONITOR_CALL",
                                          "CSTA_MONITOR_CALLS_VIA_DEVICE",
                                          "CSTA_MONITOR_CONF",
                                          "CSTA_CHANGE_MONITOR_FILTER",
                                          "CSTA_CHANGE_MONITOR_FILTER_CONF",
                                          "CSTA_MONITOR_STOP",
                                          "CSTA_MONITOR_STOP_CONF",
                                          "CSTA_MONITOR_ENDED",
                                          "CSTA_SNAPSHOT_CALL",
                                          "CSTA_SNAPSHOT_CALL_CONF",
                                          "CSTA_SNAPSHOT_DEVICE",
                                          "CSTA_SNAPSHOT_DEVICE_CONF",
                                          "CSTA_GETAPI_CAPS",
                                          "CSTA_GETAPI_CAPS_CONF",
                                          "CSTA_GET_DEVICE_LIST",
                                          "CSTA_GET_DEVICE_LIST_CONF",
                                          "CSTA_QUERY_CALL_MONITOR",
                                          "CSTA_QUERY_CALL_MONITOR_CONF",
                                          "CSTA_SEND_DTMF",
                                          "CSTA_SEND_DTMF_CONF",
                                          "CSTA_ASSOCIATE_DATA",
                                          "CSTA_ASSOCIATE_DATA_CONF",
                                          "CSTA_SUPERVISOR_ASSIST",
                                          "CSTA_SUPERVISOR_ASSIST_CONF",
                                          "CSTA_SUPERVISOR_ASSIST_EVENT",
                                          "CSTA_EMERGENCY_CALL",
                                          "CSTA_EMERGENCY_CALL_CONF",
                                          "CSTA_EMERGENCY_CALL_EVENT",
                                          "CSTA_SUPERVISE_CALL",
                                          "CSTA_SUPERVISE_CALL_CONF",
                                          "CSTA_AGENT_TEAM_CONFIG",
                                          "CSTA_AGENT_TEAM_CONFIG_CONF",
                                          "CSTA_AGENT_TEAM_CONFIG_EVENT",
                                          "CSTA_RTP_STARTED_EVENT",
                                          "CSTA_RTP_STOPPED_EVENT",
                                          "CSTA_AGENT_DESK_SETTINGS",
                                          "CSTA_AGENT_DESK_SETTINGS_CONF",
                                          "CSTA_LIST_AGENT_TEAM",
                                          "CSTA_LIST_AGENT_TEAM_CONF",
                                          "CSTA_MONITOR_AGENT_TEAM_START",
                                          "CSTA_MONITOR_AGENT_TEAM_START_CONF",
                                          "CSTA_MONITOR_AGENT_TEAM_STOP",
                                          "CSTA_MONITOR_AGENT_TEAM_STOP_CONF"};
// Codes 158 to 160. The confirmation, 159, comes before the request, 160, the reverse of the usual
// order, so sorting the texts by request and confirmation would swap their codes.
constexpr const char* kCSTAMsgTypes158[] = {"CSTA_CALL_AGENT_GREETING", "CSTA_AGENT_GREETING_CONTROL_CONF",
                                            "CSTA_AGENT_GREETING_CONTROL_REQ"};
// Codes 201 to 212, from the compound single-step transfer to CSTA_RECORDING_STOP_REQ_CONF. The
// recording entries start at the fifth text, which makes CSTA_RECORDING_STARTED_EVENT 205.
constexpr const char* kCSTAMsgTypes201[] = {"CSTA_QVO_COMPOUND_SINGLE_STEP_TRANSFER",
                                            "CSTA_QVO_COMPOUND_SINGLE_STEP_CONFERENCE",
                                            "CSTA_TAKEBACKNXFER_CALL",
                                            "CSTA_TAKEBACKNXFER_CALL_CONF",
                                            "CSTA_RECORDING_STARTED_EVENT",
                                            "CSTA_RECORDING_ENDED_EVENT",
                                            "CSTA_RECORDING_FAILED_EVENT",
                                            "CSTA_RECORDING_TARGET_INFO_EVENT",
                                            "CSTA_RECORDING_START_REQ",
                                            "CSTA_RECORDING_START_REQ_CONF",
                                            "CSTA_RECORDING_STOP_REQ",
                                            "CSTA_RECORDING_STOP_REQ_CONF"};
// Codes 155 to 157 and 161 to 200 lie between the runs and have no text. For 159 the first run
// gives offset 158, beyond its 154 texts, and the second gives offset 1,
// CSTA_AGENT_GREETING_CONTROL_CONF.
constexpr TextRun kCSTAMsgTypesRuns[] = {QVO_TEXT_RUN(1, kCSTAMsgTypes1), QVO_TEXT_RUN(158, kCSTAMsgTypes158),
                                         QVO_TEXT_RUN(201, kCSTAMsgTypes201)};

// Pairs serve better than runs here, as the codes are -1, 1 to 50, a lone 296 and a broken range
// above 1000; 0 isn't listed. The codes above 1000 are a call disposition plus 1000: disposition
// 7, DBCD_SHORT in call_names.cpp, appears here as 1007, EC_DBCD_SHORT. Only part of the
// dispositions is present, namely 1001 to 1034, 1052 and 1054 to 1057, so a sum such as 1053 has
// no entry.
constexpr CodeName kCSTAEventCauses[] = {{-1, "EC_NONE"},
                                         {1, "EC_ACTIVE_MONITOR"},
                                         {2, "EC_ALTERNATE"},
                                         {3, "EC_BUSY"},
                                         {4, "EC_CALL_BACK"},
                                         {5, "EC_CALL_CANCELLED"},
                                         {6, "EC_CALL_FORWARD_ALWAYS"},
                                         {7, "EC_CALL_FORWARD_BUSY"},
                                         {8, "EC_CALL_FORWARD_NO_ANSWER"},
                                         {9, "EC_CALL_FORWARD"},
                                         {10, "EC_CALL_NOT_ANSWERED"},
                                         {11, "EC_CALL_PICKUP"},
                                         {12, "EC_CAMP_ON"},
                                         {13, "EC_DEST_NOT_OBTAINABLE"},
                                         {14, "EC_DO_NOT_DISTURB"},
                                         {15, "EC_INCOMPATIBLE_DESTINATION"},
                                         {16, "EC_INVALID_ACCOUNT_CODE"},
                                         {17, "EC_KEY_CONFERENCE"},
                                         {18, "EC_LOCKOUT"},
                                         {19, "EC_MAINTENANCE"},
                                         {20, "EC_NETWORK_CONGESTION"},
                                         {21, "EC_NETWORK_NOT_OBTAINABLE"},
                                         {22, "EC_NEW_CALL"},
                                         {23, "EC_NO_AVAILABLE_AGENTS"},
                                         {24, "EC_OVERRIDE"},
                                         {25, "EC_PARK"},
                                         {26, "EC_OVERFLOW"},
                                         {27, "EC_RECALL"},
                                         {28, "EC_REDIRECTED"},
                                         {29, "EC_REORDER_TONE"},
                                         {30, "EC_RESOURCES_NOT_AVAILABLE"},
                                         {31, "EC_SILENT_MONITOR"},
                                         {32, "EC_TRANSFER"},
                                         {33, "EC_TRUNKS_BUSY"},
                                         {34, "EC_VOICE_UNIT_INITIATOR"},
                                         {35, "EC_TIME_OUT"},
                                         {36, "EC_NEW_CALL_INTERFLOW"},
                                         {37, "EC_SIMULATION_INIT_REQUEST"},
                                         {38, "EC_SIMULATION_RESET_REQUEST"},
                                         {39, "EC_CTI_LINK_DOWN"},
                                         {40, "EC_PERIPHERAL_RESET_REQUEST"},
                                         {41, "EC_MD110_CONFERENCE_TRANSFER"},
                                         {42, "EC_REMAINS_IN_Q"},
                                         {43, "EC_SUPERVISOR_ASSIST"},
                                         {44, "EC_EMERGENCY_CALL"},
                                         {45, "EC_SUPERVISOR_CLEAR"},
                                         {46, "EC_SUPERVISOR_MONITOR"},
                                         {47, "EC_SUPERVISOR_WHISPER"},
                                         {48, "EC_SUPERVISOR_BARGE_IN"},
                                         {49, "EC_SUPERVISOR_INTERCEPT"},
                                         {50, "EC_CALL_PARTY_UPDATE_IND"},
                                         {296, "CALL_ABANDONED_WHILE_ROUTE_PENDING"},
                                         {1001, "EC_DBCD_ABAND_NETWORK"},
                                         {1002, "EC_DBCD_ABAND_LOCAL_QUEUE"},
                                         {1003, "EC_DBCD_ABAND_RING"},
                                         {1004, "EC_DBCD_ABAND_DELAY"},
                                         {1005, "EC_DBCD_ABAND_INTERFLOW"},
                                         {1006, "EC_DBCD_ABAND_AGENT_TERMINAL"},
                                         {1007, "EC_DBCD_SHORT"},
                                         {1008, "EC_DBCD_BUSY"},
                                         {1009, "EC_DBCD_FORCED_BUSY"},
                                         {1010, "EC_DBCD_DROP_NO_ANSWER"},
                                         {1011, "EC_DBCD_DROP_BUSY"},
                                         {1012, "EC_DBCD_DROP_REORDER"},
                                         {1013, "EC_DBCD_DROP_HANDLED_PRIMARY_ROUTE"},
                                         {1014, "EC_DBCD_DROP_HANDLED_OTHER"},
                                         {1015, "EC_DBCD_REDIRECTED"},
                                         {1016, "EC_DBCD_CUT_THROUGH"},
                                         {1017, "EC_DBCD_INTRAFLOW"},
                                         {1018, "EC_DBCD_INTERFLOW"},
                                         {1019, "EC_DBCD_RING_NO_ANSWER"},
                                         {1020, "EC_DBCD_INTERCEPT_REORDER"},
                                         {1021, "EC_DBCD_INTERCEPT_DENIAL"},
                                         {1022, "EC_DBCD_TIME_OUT"},
                                         {1023, "EC_DBCD_VOICE_ENERGY"},
                                         {1024, "EC_DBCD_NONCLASSIFIED_ENERGY_DETECT"},
                                         {1025, "EC_DBCD_NO_CUT_THROUGH"},
                                         {1026, "EC_DBCD_DBCD_UABORT"},
                                         {1027, "EC_DBCD_FAILED_SOFTWARE"},
                                         {1028, "EC_DBCD_BLIND_TRANSFER"},
                                         {1029, "EC_DBCD_ANNOUNCED_TRANSFER"},
                                         {1030, "EC_DBCD_CONFERENCED"},
                                         {1031, "EC_DBCD_DUPLICATE_TRANSFER"},
                                         {1032, "EC_DBCD_UNMONITORED_DEVICE"},
                                         {1033, "EC_DBCD_ANSWERING_MACHINE"},
                                         {1034, "EC_DBCD_NETWORK_BLIND_TRANSFER"},
                                         {1052, "EC_DBCD_CALLED_PARTY_DISCONNECTED"},
                                         {1054, "EC_DBCD_DROP_NETWORK_CONSULT"},
                                         {1055, "EC_DBCD_NETWORK_CONSULT_TRANSFER"},
                                         {1056, "EC_DBCD_NETWORK_CONFERENCE"},
                                         {1057, "EC_DBCD_ABAND_NETWORK_CONSULT"}};

// These numbers overlap those of kCSTAEventCauses with other meanings: 1 is EC_AGENT_GREETING_DONE
// here and EC_ACTIVE_MONITOR there. The tables have to stay apart, and the caller must know from
// the message which of the two functions fits.
constexpr CodeName kGreetingEventCauses[] = {
    {0, "EC_AGENT_GREETING_STARTED"}, {1, "EC_AGENT_GREETING_DONE"}, {2, "EC_AGENT_GREETING_ERROR"}};

// STOP is 0, so a zeroed action field is traced as AG_ACTION_STOP and not as an unlisted number.
constexpr CodeName kGreetingActions[] = {
    {0, "AG_ACTION_STOP"}, {1, "AG_ACTION_DISABLED"}, {2, "AG_ACTION_ENABLED"}};

}  // namespace

// Like the other functions below that pass a fixed fallback, it returns a pointer to constant text
// that is never null, needs no release and stays valid while the program runs.
const char* DeviceIDTypeName(int32_t code) {
    return texts_detail::Find(kDeviceIDTypes, code, "Unknown");
}
// Reports the status code alone. It doesn't look at the identifier or its type, so a caller that
// wants the full picture traces the three device identifier names side by side.
const char* DeviceIDStatusName(int32_t code) {
    return texts_detail::Find(kDeviceIDStatuses, code, "Unknown");
}
// The search walks the table from the top and compares each code, so a trunk or queue format near
// the end takes some twenty comparisons. That is of little weight for a trace, but worth knowing
// before calling it in a tight loop.
const char* DeviceIDFormatName(int32_t code) {
    return texts_detail::Find(kDeviceIDFormats, code, "Unknown");
}
// Takes a device type, not a format code. Both sets share low numbers, so a mix-up isn't noticed:
// 20 is TRUNK_GROUP here and IMPLICIT_PUBLIC in DeviceIDFormatName.
const char* DeviceTypeName(int32_t code) {
    return texts_detail::Find(kDeviceTypes, code, "Unknown");
}
// Unlike its neighbours, this function looks at the low byte of the code only, so higher bits
// never prevent a match.
const char* MediaClassName(int32_t code) {
    // The mask also undoes sign extension. A class byte 0x80 read through a signed char arrives as
    // -128, or 0xFFFFFF80; masked it is 0x80 again and gives VOICE. Without the mask it would
    // match nothing. The mask doesn't split up combined bits, so 0xC0 still returns the fallback.
    return texts_detail::Find(kMediaClasses, code & 0xFF, "Unknown");
}
// Zero is a real type, IMMEDIATE, so "Unknown" appears only for codes below 0 or above 6.
const char* ForwardingTypeName(int32_t code) {
    return texts_detail::Find(kForwardingTypes, code, "Unknown");
}
// An unlisted code gives "Unknown" here but "<UNKNOWN STATE>" in ConnectionStateName, so the
// fallback shows which of the two functions wrote a trace.
const char* LocalConnectionStateName(int32_t code) {
    return texts_detail::Find(kLocalConnectionStates, code, "Unknown");
}
// The bracketed fallback can't be confused with a state text, as no entry of the table contains
// brackets. Code 7 is the first one above the table to return it.
const char* ConnectionStateName(int32_t code) {
    return texts_detail::Find(kConnectionStates, code, "<UNKNOWN STATE>");
}
// The mixed case of the fallback is part of the output, and a log search has to match it exactly.
const char* SMStatusName(int32_t code) {
    return texts_detail::Find(kSMStatuses, code, "<UNKNOWN SM Status>");
}
// Knows only the modes 0 to 5; a code outside them, including a negative one, yields "Unknown".
const char* CSTAAgentModeName(int32_t code) {
    return texts_detail::Find(kAgentModes, code, "Unknown");
}
// Tries the runs from the lowest codes up. Code 276 fails in the nine runs before its own, then
// gives offset 2 in the run from 274, which is
// MPCRR_INVALID_DIGITS_RNATIMEOUT_AMSDELAY_OR_COUNTRY. Code 273 passes through all the runs
// without a match and returns "Unknown".
const char* CSTAErrorName(int32_t code) {
    return texts_detail::FindInRuns(kErrorRuns, code, "Unknown");
}

// The number itself is lost for an unlisted type: 0, 155 and 213 return the same text. A caller
// that needs to tell them apart must trace the code beside the name.
const char* CSTAMsgTypeName(int32_t code) {
    return texts_detail::FindInRuns(kCSTAMsgTypesRuns, code, "Unknown CSTA Event Type");
}

// Unlike the functions with a fixed fallback, this one keeps an unlisted number in its result:
// code 0 gives "?CSTAEventCause=0?" and 1053 gives "?CSTAEventCause=1053?".
const char* CSTAEventCauseName(int32_t code) {
    // Being thread_local, the buffer outlives the call and isn't shared between threads, so no
    // lock is needed. Two unlisted causes in one trace statement would still end up as the same
    // pointer with the text of the later call; copy the first before asking for the second. The
    // pointer must not be used after its thread has ended.
    thread_local char unlisted[80];
    // A null fallback marks the miss. This works because no entry holds a null text, so null can
    // only mean that the code isn't listed.
    const char* text = texts_detail::Find(kCSTAEventCauses, code, nullptr);
    // The longest result, for -2147483648, has 28 characters and fits the 80-byte buffer with its
    // terminator, so nothing is cut. FormatCode turns a formatting failure into an empty text, and
    // the function therefore returns no null pointer.
    return text != nullptr ? text : texts_detail::FormatCode(unlisted, "?CSTAEventCause=%d?", code);
}
// An unlisted number is written in the same form as by CSTAEventCauseName, so the text alone
// doesn't show which function made it. Code 5 gives "?CSTAEventCause=5?" here, while
// CSTAEventCauseName has the entry EC_CALL_CANCELLED for it.
const char* GreetingEventCauseName(int32_t code) {
    // This buffer is separate from those of the other two functions, so their results can stand
    // together in one trace statement even when none of the codes is listed.
    thread_local char unlisted[80];
    const char* text = texts_detail::Find(kGreetingEventCauses, code, nullptr);
    return text != nullptr ? text : texts_detail::FormatCode(unlisted, "?CSTAEventCause=%d?", code);
}
// Follows the same path as the two functions above: search first, and format only on a miss. Codes
// 0 to 2 return constant text and leave the buffer as it was; 3 gives "?CSTAGreetingAction=3?".
const char* GreetingActionName(int32_t code) {
    // A caller that stores the pointer for later should copy the text, since it can't see from the
    // pointer whether it refers to a lasting literal or to this buffer.
    thread_local char unlisted[80];
    const char* text = texts_detail::Find(kGreetingActions, code, nullptr);
    // The format must keep exactly one %d, because FormatCode passes it a single int32_t. Even the
    // longest number gives 32 characters, well within the buffer.
    return text != nullptr ? text : texts_detail::FormatCode(unlisted, "?CSTAGreetingAction=%d?", code);
}
