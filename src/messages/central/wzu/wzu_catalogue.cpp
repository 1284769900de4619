/*
 * Answers questions about the elements of real-time tables and turns numeric codes into text, all
 * from constant arrays. Element queries find the table's row through FindTable and, for a single
 * element, pass the range check in FindElement; code names go through NameOf. In the element and
 * name arrays the position is the id, so a new entry belongs at the end: inserting one in the
 * middle renumbers all that follow. The file keeps no changing state, so calls need no particular
 * order, and the returned pointers refer to static data that the caller must not free.
 */
#include "messages/central/wzu/wzu_catalogue.h"

#include <cstddef>

#include "foundation/lnq/lnq.h"

namespace {

// 54 elements; index 0 is unused.
constexpr WZUElementInfo kAgentTable[] = {
    {"Unknown AG Element!", -1, 0},
    {"AS_PERIPHERAL_NUMBER ", 1, 1},                    // 1
    {"AS_PRIMARY_STATE", 1, 1},                         // 2
    {"AS_AGENT_GROUP_NUM", 1, 1},                       // 3
    {"AS_DURATION_PRIMARY_STATE", 1, 1},                // 4
    {"AS_SKILL_GROUP_ID_ADD", 1, 1},                    // 5
    {"AS_SKILL_GROUP_ID_REMOVE", 1, 1},                 // 6
    {"AS_PERIPHERAL_NUMBER", 1, 1},                     // 7
    {"AS_COMMAND", 1, -1},                              // 8
    {"AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID", 1, 1},      // 9
    {"AS_SGRT_AGENT_STATE", 1, 1},                      // 10
    {"AS_SGRT_REASON_CODE", 1, 1},                      // 11
    {"AS_SGRT_DURATION_AGENT_STATE", 1, 1},             // 12
    {"AS_SGRT_DURATION_LOGIN", 1, 1},                   // 13
    {"AS_SGRT_PRIORITY", 1, 1},                         // 14
    {"AS_RT_SKILL_GROUP_SKILL_TARGET_ID", 1, 1},        // 15
    {"AS_RT_SERVICE_SKILL_TARGET_ID", 1, 1},            // 16
    {"AS_RT_AGENT_STATE", 1, 1},                        // 17
    {"AS_RT_REASON_CODE", 1, 1},                        // 18
    {"AS_RT_EXTENSION", 3, 1},                          // 19
    {"AS_RT_DURATION_AGENT_STATE", 1, 1},               // 20
    {"AS_RT_DURATION_LOGIN", 1, 1},                     // 21
    {"AS_RT_REQUEST_SUPERVISOR_ASSIST", 1, 1},          // 22
    {"AS_RT_DESTINATION", 1, 1},                        // 23
    {"AS_RT_DIRECTION", 1, 1},                          // 24
    {"AS_RT_ON_HOLD", 1, 1},                            // 25
    {"AS_RT_NETWORK_TARGET_ID_ADD", 1, 1},              // 26
    {"AS_RT_NETWORK_TARGET_ID_REMOVE", 1, 1},           // 27
    {"AS_RT_CTI_SESSION_OPEN", 1, 1},                   // 28
    {"AS_RT_AGENT_STATUS", 1, 1},                       // 29
    {"AS_RT_CUSTOMER_PHONE_NUMBER", 3, 1},              // 30
    {"AS_RT_CUSTOMER_ACCOUNT_NUMBER", 3, 1},            // 31
    {"AS_RT_CAMPAIGN_ID", 1, 1},                        // 32
    {"AS_RT_QUERY_RULE_ID", 1, 1},                      // 33
    {"AS_MEDIA_ROUTING_DOMAIN_ID", 1, 1},               // 34
    {"AS_RT_MAX_TASK_LIMIT", 1, 1},                     // 35
    {"AS_RT_TASK_COUNT", 1, 1},                         // 36
    {"AS_RT_PENDING_PRECALLS", 1, 1},                   // 37
    {"AS_RT_ROUTABLE", 1, 1},                           // 38
    {"AS_RT_TEMP_NOT_ROUTABLE", 1, 1},                  // 39
    {"AS_RT_ALL_OTHER_MEDIA_TEMP_NOT_ROUTABLE", 1, 1},  // 40
    {"AS_INVOKE_ID_RECEIVED", 1, 1},                    // 41
    {"AS_RT_DURATION_AGENT_MODE", 1, 1},                // 42
    {"AS_RT_AGENT_INFO", 3, 1},                         // 43
    {"AS_SGRT_CALLS_IN_PROGRESS", 1, 1},                // 44
    {"AS_PERIPHERAL_NUMBER_STRING", 3, 1},              // 45
    {"AS_IGNORE", 1, 1},                                // 46
    {"AS_RT_AVAILABLE_IN_MRD", 1, 1},                   // 47
    {"AS_RT_DURATION_TASK_LEVEL", 1, 1},                // 48
    {"AS_SGRT_CALL_INVOKE_ID", 1, 1},                   // 49
    {"AS_SGRT_REASON_CODE_STRING", 3, 1},               // 50
    {"AS_RT_REASON_CODE_STRING", 3, 1},                 // 51
    {"AS_RT_PHONE_TYPE", 1, 1},                         // 52
    {"AS_RT_REMOTE_PHONE_NUMBER", 3, 1},                // 53
    {"AS_RT_MAX_BEYOND_TASK_LIMIT", 1, 1},              // 54
};
// 62 elements; index 0 is unused.
constexpr WZUElementInfo kSkillGroupTable[] = {
    {"Unknown AG Element!", -1, 0},
    {"SG_PERIPHERAL_NUMBER", 1, 1},                // 1
    {"SG_AGENTS_LOGGED_ON", 1, 1},                 // 2
    {"SG_AGENTS_AVAIL", 1, 1},                     // 3
    {"SG_AGENTS_NOT_READY", 1, 1},                 // 4
    {"SG_AGENTS_READY", 1, 1},                     // 5
    {"SG_AGENTS_TALKING_IN", 1, 1},                // 6
    {"SG_AGENTS_TALKING_OUT", 1, 1},               // 7
    {"SG_AGENTS_TALKING_OTHER", 1, 1},             // 8
    {"SG_AGENTS_WORK_NOT_READY", 1, 1},            // 9
    {"SG_AGENTS_WORK_READY", 1, 1},                // 10
    {"SG_AVG_HANDLED_CALLS_TALK_TIME_TO5", 1, 1},  // 11
    {"SG_AVG_HANDLED_CALLS_TIME_TO5", 1, 1},       // 12
    {"SG_PERCENT_UTILIZATION_TO5", 2, 5},          // 13
    {"SG_HANDLED_CALLS_TALK_TIME_TO5", 1, 1},      // 14
    {"SG_CALLS_HANDLED_TO5", 1, 1},                // 15
    {"SG_HANDLED_CALLS_TIME_TO5", 1, 1},           // 16
    {"SG_AGENTS_OUT_CALLS_TO5", 1, 1},             // 17
    {"SG_LOGGED_ON_TIME_TO5", 1, 5},               // 18
    {"SG_AVAIL_TIME_TO5", 1, 5},                   // 19
    {"SG_NOT_READY_TIME_TO5", 1, 5},               // 20
    {"SG_TALK_TIME_TO5", 1, 5},                    // 21
    {"SG_WORK_READY_TIME_TO5", 1, 5},              // 22
    {"SG_WORK_NOT_READY_TIME_TO5", 1, 5},          // 23
    {"SG_AGENTS_BUSY_OTHER", 1, 1},                // 24
    {"SG_BUSY_OTHER_TIME_TO5", 1, 5},              // 25
    {"SG_CALLS_ANSWERED_TO5", 1, 1},               // 26
    {"SG_RESERVED_STATE_TIME_TO5", 1, 5},          // 27
    {"SG_ANSWER_WAIT_TIME_TO5", 1, 1},             // 28
    {"SG_CALLS_OFFERED_TO5", 1, 1},                // 29
    {"SG_LONGEST_CALL_Q", 1, 1},                   // 30
    {"SG_AGENTS_RESERVED", 1, 1},                  // 31
    {"SG_AGENTS_HOLD", 1, 1},                      // 32
    {"SG_HOLD_TIME_TO5", 1, 5},                    // 33
    {"SG_TALKIN_TIME_TO5", 1, 5},                  // 34
    {"SG_TALKOUT_TIME_TO5", 1, 5},                 // 35
    {"SG_TALKOTHER_TIME_TO5", 1, 5},               // 36
    {"SG_TRANSFER_IN_CALLS_TO5", 1, 2},            // 37
    {"SG_TRANSFER_IN_CALLS_TIME_TO5", 1, 2},       // 38
    {"SG_TRANSFER_OUT_CALLS_TO5", 1, 2},           // 39
    {"SG_AGENTS_OUT_CALLS_TIME_TO5", 1, 1},        // 40
    {"SG_AUTO_OUT_CALLS_TO5", 1, 1},               // 41
    {"SG_AUTO_OUT_CALLS_TIME_TO5", 1, 1},          // 42
    {"SG_AUTO_OUT_CALLS_TALK_TIME_TO5", 1, 1},     // 43
    {"SG_PREVIEW_CALLS_TO5", 1, 1},                // 44
    {"SG_PREVIEW_CALLS_TIME_TO5", 1, 1},           // 45
    {"SG_PREVIEW_CALLS_TALK_TIME_TO5", 1, 1},      // 46
    {"SG_RESERVE_CALLS_TO5", 1, 1},                // 47
    {"SG_RESERVE_CALLS_TIME_TO5", 1, 1},           // 48
    {"SG_RESERVE_CALLS_TALK_TIME_TO5", 1, 1},      // 49
    {"SG_TALKING_AUTO_OUT", 1, 1},                 // 50
    {"SG_TALKING_PREVIEW", 1, 1},                  // 51
    {"SG_TALKING_RESERVE", 1, 1},                  // 52
    {"SG_TALK_AUTO_OUT_TIME_TO5", 1, 1},           // 53
    {"SG_TALK_PREVIEW_TIME_TO5", 1, 1},            // 54
    {"SG_TALK_RESERVE_TIME_TO5", 1, 1},            // 55
    {"SG_CALLS_QUEUED_NOW", 1, 1},                 // 56
    {"SG_CALLS_IN_PROGRESS", 1, 1},                // 57
    {"SG_NUM_AGENTS_INTERRUPTED_NOW", 1, 1},       // 58
    {"SG_INTERRUPTED_TIME_TO5", 1, 5},             // 59
    {"SG_HZX_AVAILABLE", 1, 1},                    // 60
    {"SG_APPLICATION_AVAILABLE", 1, 1},            // 61
    {"SG_REDIRECT_NO_ANSWER_CALLS_TO5", 1, 5},     // 62
};
// 99 elements; index 0 is unused.
constexpr WZUElementInfo kServiceTable[] = {
    {"Unknown SERVICE Element!", -1, 0},
    {"SV_PERIPHERAL_NUMBER", 1, 1},                    // 1
    {"SV_CALLS_IN_PROGRESS", 1, 1},                    // 2
    {"SV_CALLS_OFFERED_HALF", 1, 1},                   // 3
    {"SV_CALLS_INCOMING_HALF", 1, 1},                  // 4
    {"SV_CALLS_HANDLED_HALF", 1, 1},                   // 5
    {"SV_CALLS_ABAND_Q_HALF", 1, 1},                   // 6
    {"SV_LONGEST_CALL_Q", 1, 1},                       // 7
    {"SV_AVG_DELAY_Q_ABAND_TO5", 1, 1},                // 8
    {"SV_DELAY_Q_ABAND_TIME_TO5", 1, 1},               // 9
    {"SV_CALLS_ABAND_Q_TO5", 1, 1},                    // 10
    {"SV_EXPECTED_DELAY", 1, 1},                       // 11
    {"SV_AVG_SPEED_ANSWER_TO5", 1, 1},                 // 12
    {"SV_ANSWER_WAIT_TIME_TO5", 1, 1},                 // 13
    {"SV_CALLS_OFFERED_TO5", 1, 1},                    // 14
    {"SV_AVG_TALK_TIME_TO5", 1, 1},                    // 15
    {"SV_TALK_TIME_TO5", 1, 1},                        // 16
    {"SV_CALLS_HANDLED_TO5", 1, 1},                    // 17
    {"SV_AVG_HANDLE_TIME_TO5", 1, 1},                  // 18
    {"SV_HANDLE_TIME_TO5", 1, 1},                      // 19
    {"SV_CALLS_Q_NOW", 1, 1},                          // 20
    {"SV_SERVICE_LEVEL_HALF", 2, 5},                   // 21
    {"SV_SERVICE_LEVEL_TO5", 2, 1},                    // 22
    {"SV_SERVICE_LEVEL_CALLS_HALF", 1, 1},             // 23
    {"SV_SERVICE_LEVEL_CALLS_TO5", 1, 1},              // 24
    {"SV_SERVICE_LEVEL_ABAND_HALF", 1, 1},             // 25
    {"SV_SERVICE_LEVEL_ABAND_TO5", 1, 1},              // 26
    {"SV_PERIPHERAL_SERVICE_LEVEL_CALLS_HALF", 1, 5},  // 27
    {"SV_PERIPHERAL_SERVICE_LEVEL_TODAY", 2, 5},       // 28
    {"SV_PERIPHERAL_SERVICE_LEVEL_HALF", 2, 5},        // 29
    {"SV_PERIPHERAL_SERVICE_LEVEL_TO5", 2, 1},         // 30
    {"SV_CALLS_INCOMING_TO5", 1, 1},                   // 31
    {"SV_AGENTS_TALKING", 1, 1},                       // 32
    {"SV_CALLS_LEFT_Q_TO5", 1, 1},                     // 33
    {"SV_CALLS_ANSWERED_TO5", 1, 1},                   // 34
    {"SV_CALLS_ANSWERED_HALF", 1, 1},                  // 35
    {"SV_SERVICE_LEVEL_CALLS_OFFERED_HALF", 1, 1},     // 36
    {"SV_SERVICE_LEVEL_CALLS_OFFERED_TO5 ", 1, 1},     // 37
    {"SV_SERVICE_LEVEL_CALLS_Q_HELD", 1, 1},           // 38
    {"SV_AVG_DELAY_Q_NOW", 1, 1},                      // 39
    {"SV_CALLS_Q_NOW_TIME", 1, 1},                     // 40
    {"SV_OVERFLOW_IN_TO5", 1, 1},                      // 41
    {"SV_OVERFLOW_OUT_TO5", 1, 1},                     // 42
    {"SV_SERVICE_MODE_INDICATOR", 1, 1},               // 43
    {"SV_OVERFLOW_IN_HALF", 1, 1},                     // 44
    {"SV_OVERFLOW_OUT_HALF", 1, 1},                    // 45
    {"SV_ANSWER_WAIT_TIME_HALF", 1, 1},                // 46
    {"SV_HANDLE_TIME_HALF", 1, 1},                     // 47
    {"SV_TALK_TIME_HALF", 1, 1},                       // 48
    {"SV_OVERFLOW_IN_MODE", 1, 1},                     // 49
    {"SV_OVERFLOW_OUT_MODE", 1, 1},                    // 50
    {"SV_OVERFLOW_IN_NOW", 1, 1},                      // 51
    {"SV_OVERFLOW_OUT_NOW", 1, 1},                     // 52
    {"SV_PERIPH_SERVICE_LEVEL_OFFERED_HALF", 1, 5},    // 53
    {"SV_CALLS_IN_NOW", 1, 1},                         // 54
    {"SV_CALLS_OUT_NOW", 1, 1},                        // 55
    {"SV_CALLS_OUT_TO5", 1, 1},                        // 56
    {"SV_CALLS_OUT_HALF", 1, 1},                       // 57
    {"SV_TRANSFER_IN_CALLS_TO5", 1, 1},                // 58
    {"SV_TRANSFER_IN_CALLS_HALF", 1, 1},               // 59
    {"SV_TRANSFER_OUT_CALLS_TO5", 1, 1},               // 60
    {"SV_TRANSFER_OUT_CALLS_HALF", 1, 1},              // 61
    {"SV_CALLS_TERMINATED_OTHER_TO5", 1, 1},           // 62
    {"SV_CALLS_TERMINATED_OTHER_HALF", 1, 1},          // 63
    {"SV_AUTO_OUT_CALLS_NOW", 1, 1},                   // 64
    {"SV_AUTO_OUT_CALLS_TO5", 1, 1},                   // 65
    {"SV_AUTO_OUT_CALLS_TIME_TO5", 1, 1},              // 66
    {"SV_AUTO_OUT_CALLS_TALK_TIME_TO5", 1, 1},         // 67
    {"SV_AUTO_OUT_CALLS_ON_HOLD_TO5", 1, 1},           // 68
    {"SV_AUTO_OUT_CALLS_ON_HOLD_TIME_TO5", 1, 1},      // 69
    {"SV_AUTO_OUT_CALLS_HALF", 1, 1},                  // 70
    {"SV_AUTO_OUT_CALLS_TIME_HALF", 1, 1},             // 71
    {"SV_AUTO_OUT_CALLS_TALK_TIME_HALF", 1, 1},        // 72
    {"SV_AUTO_OUT_CALLS_ON_HOLD_HALF", 1, 1},          // 73
    {"SV_AUTO_OUT_CALLS_ON_HOLD_TIME_HALF", 1, 1},     // 74
    {"SV_PREVIEW_CALLS_NOW", 1, 1},                    // 75
    {"SV_PREVIEW_CALLS_TO5", 1, 1},                    // 76
    {"SV_PREVIEW_CALLS_TIME_TO5", 1, 1},               // 77
    {"SV_PREVIEW_CALLS_TALK_TIME_TO5", 1, 1},          // 78
    {"SV_PREVIEW_CALLS_ON_HOLD_TO5", 1, 1},            // 79
    {"SV_PREVIEW_CALLS_ON_HOLD_TIME_TO5", 1, 1},       // 80
    {"SV_PREVIEW_CALLS_HALF", 1, 1},                   // 81
    {"SV_PREVIEW_CALLS_TIME_HALF", 1, 1},              // 82
    {"SV_PREVIEW_CALLS_TALK_TIME_HALF", 1, 1},         // 83
    {"SV_PREVIEW_CALLS_ON_HOLD_HALF", 1, 1},           // 84
    {"SV_PREVIEW_CALLS_ON_HOLD_TIME_HALF", 1, 1},      // 85
    {"SV_RESERVE_CALLS_NOW", 1, 1},                    // 86
    {"SV_RESERVE_CALLS_TO5", 1, 1},                    // 87
    {"SV_RESERVE_CALLS_TIME_TO5", 1, 1},               // 88
    {"SV_RESERVE_CALLS_TALK_TIME_TO5", 1, 1},          // 89
    {"SV_RESERVE_CALLS_ON_HOLD_TO5", 1, 1},            // 90
    {"SV_RESERVE_CALLS_ON_HOLD_TIME_TO5", 1, 1},       // 91
    {"SV_RESERVE_CALLS_HALF", 1, 1},                   // 92
    {"SV_RESERVE_CALLS_TIME_HALF", 1, 1},              // 93
    {"SV_RESERVE_CALLS_TALK_TIME_HALF", 1, 1},         // 94
    {"SV_RESERVE_CALLS_ON_HOLD_HALF", 1, 1},           // 95
    {"SV_RESERVE_CALLS_ON_HOLD_TIME_HALF", 1, 1},      // 96
    {"SV_HOLD_TIME_TO5", 1, 1},                        // 97
    {"SV_HOLD_TIME_HALF", 1, 1},                       // 98
    {nullptr, 1, 5},                                   // 99
};
// 43 elements; index 0 is unused.
constexpr WZUElementInfo kRouteTable[] = {
    {"Unknown Route Performance Element!", -1, 0},
    {"RP_ROUTE_ID", 1, 1},                          // 1
    {"RP_CALLS_IN_PROGRESS", 1, 1},                 // 2
    {"RP_CALLS_OFFERED_HALF", 1, 1},                // 3
    {"RP_CALLS_INCOMING_HALF", 1, 1},               // 4
    {"RP_CALLS_HANDLED_HALF", 1, 1},                // 5
    {"RP_CALLS_ABAND_Q_HALF", 1, 1},                // 6
    {"RP_LONGEST_CALL_Q", 1, 1},                    // 7
    {"RP_AVG_DELAY_Q_ABAND_TO5", 1, 1},             // 8
    {"RP_DELAY_Q_ABAND_TIME_TO5", 1, 1},            // 9
    {"RP_CALLS_ABAND_Q_TO5", 1, 1},                 // 10
    {"RP_EXPECTED_DELAY", 1, 1},                    // 11
    {"RP_AVG_SPEED_ANSWER_TO5", 1, 1},              // 12
    {"RP_ANSWER_WAIT_TIME_TO5", 1, 1},              // 13
    {"RP_CALLS_OFFERED_TO5", 1, 1},                 // 14
    {"RP_AVG_TALK_TIME_TO5", 1, 1},                 // 15
    {"RP_TALK_TIME_TO5", 1, 1},                     // 16
    {"RP_CALLS_HANDLED_TO5", 1, 1},                 // 17
    {"RP_AVG_HANDLE_TIME_TO5", 1, 1},               // 18
    {"RP_HANDLE_TIME_TO5", 1, 1},                   // 19
    {"RP_CALLS_Q_NOW", 1, 1},                       // 20
    {"RP_SERVICE_LEVEL_HALF", 2, 5},                // 21
    {"RP_SERVICE_LEVEL_TO5", 2, 1},                 // 22
    {"RP_SERVICE_LEVEL_CALLS_HALF", 1, 5},          // 23
    {"RP_SERVICE_LEVEL_CALLS_TO5", 1, 1},           // 24
    {"RP_SERVICE_LEVEL_ABAND_HALF", 1, 5},          // 25
    {"RP_SERVICE_LEVEL_ABAND_TO5", 1, 1},           // 26
    {"RP_AGENTS_TALKING", 1, 1},                    // 27
    {"RP_CALLS_LEFT_Q_TO5", 1, 1},                  // 28
    {"RP_CALLS_ANSWERED_TO5", 1, 1},                // 29
    {"RP_CALLS_ANSWERED_HALF", 1, 1},               // 30
    {"RP_SERVICE_LEVEL_CALLS_OFFERED_HALF", 1, 5},  // 31
    {"RP_SERVICE_LEVEL_CALLS_OFFERED_TO5", 1, 1},   // 32
    {"RP_SERVICE_LEVEL_CALLS_Q_HELD", 1, 1},        // 33
    {"RP_AVG_DELAY_Q_NOW", 1, 1},                   // 34
    {"RP_CALLS_Q_NOW_TIME", 1, 1},                  // 35
    {"RP_ANSWER_WAIT_TIME_HALF", 1, 1},             // 36
    {"RP_HANDLE_TIME_HALF", 1, 1},                  // 37
    {"RP_TALK_TIME_HALF", 1, 1},                    // 38
    {"RP_OVERFLOW_IN_NOW", 1, 1},                   // 39
    {"RP_OVERFLOW_OUT_NOW", 1, 1},                  // 40
    {"RP_HOLD_TIME_TO5", 1, 1},                     // 41
    {"RP_HOLD_TIME_HALF", 1, 1},                    // 42
    {nullptr, 1, 5},                                // 43
};
// 13 elements; index 0 is unused.
constexpr WZUElementInfo kTrunkGroupTable[] = {
    {"Unknown TG Element!", -1, 0},
    {"TG_PERIPHERAL_NUMBER", 1, 1},          // 1
    {"TG_ALL_TRUNKS_BUSY_HALF", 1, 5},       // 2
    {"TG_TRUNKS_IN_SERVICE", 1, 1},          // 3
    {"TG_TRUNKS_IDLE", 1, 1},                // 4
    {"TG_ALL_TRUNKS_BUSY_NOW", 1, 1},        // 5
    {"TG_CALLS_IN_NOW", 1, 1},               // 6
    {"TG_CALLS_IN_HALF", 1, 5},              // 7
    {"TG_CALLS_OUT_NOW", 1, 1},              // 8
    {"TG_CALLS_OUT_HALF", 1, 5},             // 9
    {"TG_CALLS_ABAND_HALF", 1, 5},           // 10
    {"TG_IN_SERVICE_TIME_HALF", 1, 5},       // 11
    {"TG_IN_USE_INBOUND_TIME_HALF", 1, 5},   // 12
    {"TG_IN_USE_OUTBOUND_TIME_HALF", 1, 5},  // 13
};
// 38 elements; index 0 is unused.
constexpr WZUElementInfo kPeripheralConfigTable[] = {
    {"Unknown Peripheral CFG Element!", -1, 0},
    {"PC_PERIPHERAL_ID", 1, 1},                  // 1
    {"PC_PERIPHERAL_MODE", 1, 1},                // 2
    {"PC_QVOHHTIME_CODE", 1, 1},                 // 3
    {"PC_PERIPHERAL_VERSION", 3, 1},             // 4
    {"PC_DATA_LINK_VERSION", 3, 1},              // 5
    {"PC_PROTOCOL_VERSION", 3, 1},               // 6
    {"PC_SCHEMA_VERSION", 3, 1},                 // 7
    {"PC_PERIPHERAL_TIME_OFFSET", 1, 1},         // 8
    {"PC_PERIPHERAL_TIME_ZONE", 1, 1},           // 9
    {"PC_STATUS", 1, 1},                         // 10
    {"PC_CALLS_IN_PROGRESS", 1, 1},              // 11
    {"PC_AGENTS_LOGGED_ON", 1, 1},               // 12
    {"PC_CALLS_OFFERED_HALF", 1, 1},             // 13
    {"PC_SVC_LVL_CALLS_OFRD_HALF", 1, 5},        // 14
    {"PC_SVC_LVL_CALLS_ABND_HALF", 1, 5},        // 15
    {"PC_SVC_LVL_CALLS_HALF", 1, 5},             // 16
    {"PC_SERVICE_LEVEL_HALF", 2, 5},             // 17
    {"PC_PERIPHERAL_DATA_1", 1, 1},              // 18
    {"PC_PERIPHERAL_DATA_2", 1, 1},              // 19
    {"PC_PERIPHERAL_DATA_3", 1, 1},              // 20
    {"PC_PERIPHERAL_DATA_4", 1, 1},              // 21
    {"PC_PERIPHERAL_DATA_5", 1, 1},              // 22
    {"PC_PERIPHERAL_DATA_6", 1, 1},              // 23
    {"PC_PERIPHERAL_DATA_7", 1, 1},              // 24
    {"PC_PERIPHERAL_DATA_8", 1, 1},              // 25
    {"PC_PERIPHERAL_DATA_9", 1, 1},              // 26
    {"PC_PERIPHERAL_DATA_10", 1, 1},             // 27
    {"PC_PERIPHERAL_DATA_11", 1, 1},             // 28
    {"PC_PERIPHERAL_DATA_12", 1, 1},             // 29
    {"PC_PERIPHERAL_DATA_13", 1, 1},             // 30
    {"PC_PERIPHERAL_DATA_14", 1, 1},             // 31
    {"PC_PERIPHERAL_DATA_15", 1, 1},             // 32
    {"PC_PERIPHERAL_DATA_16", 1, 1},             // 33
    {"PC_MR_DOMAIN_ID", 1, 1},                   // 34
    {"PC_HISTORICAL_REPORTING_INTERVAL", 1, 1},  // 35
    {"PC_INTERVAL_TIME_CODE", 1, 1},             // 36
    {"PC_VRU_PORTS_IN_USE", 1, 1},               // 37
    {"PC_CALLCONTROL_PORTS_IN_USE", 1, 1},       // 38
};
// 3 elements; index 0 is unused.
constexpr WZUElementInfo kPeripheralAlertTable[] = {
    {"Unknown PIAlert Element!", -1, 0},
    {"AR_ALERT_ID", 1, 1},  // 1
    {"AR_TIME", 1, 1},      // 2
    {"AR_TEXT", 3, 1},      // 3
};
// 13 elements; index 0 is unused.
constexpr WZUElementInfo kNetworkTrunkGroupTable[] = {
    {"Unknown NT Element!", -1, 0},
    {"NT_PERIPHERAL_NUMBER", 1, 1},          // 1
    {"NT_ALL_TRUNKS_BUSY_HALF", 1, 5},       // 2
    {"NT_TRUNKS_IN_SERVICE", 1, 1},          // 3
    {"NT_TRUNKS_IDLE", 1, 1},                // 4
    {"NT_ALL_TRUNKS_BUSY_NOW", 1, 1},        // 5
    {"NT_CALLS_IN_NOW", 1, 1},               // 6
    {"NT_CALLS_IN_HALF", 1, 5},              // 7
    {"NT_CALLS_OUT_NOW", 1, 1},              // 8
    {"NT_CALLS_OUT_HALF", 1, 5},             // 9
    {"NT_CALLS_ABAND_HALF", 1, 5},           // 10
    {"NT_IN_SERVICE_TIME_HALF", 1, 5},       // 11
    {"NT_IN_USE_INBOUND_TIME_HALF", 1, 5},   // 12
    {"NT_IN_USE_OUTBOUND_TIME_HALF", 1, 5},  // 13
};
// 4 elements; index 0 is unused.
constexpr WZUElementInfo kControllerTable[] = {
    {"Unknown Controller Element!", -1, 0},
    {"IC_PHYS_CONTROLLER_ID", 1, 1},    // 1
    {"IC_QVOHHTIME_CODE", 1, 1},        // 2
    {"IC_CTI_SERVER_ONLINE", 1, 1},     // 3
    {"IC_RTR_TIME_CHANGE_CONF", 1, 1},  // 4
};
// 13 elements; index 0 is unused.
constexpr WZUElementInfo kApplicationPathTable[] = {
    {"Unknown Application Path Table Element!", -1, 0},
    {"AP_APPLICATION_PATH_ID", 1, 1},  // 1
    {"AP_DURATION_ONLINE", 1, 1},      // 2
    {"AP_APPLICATION_ONLINE", 1, 1},   // 3
    {"AP_APPLICATION_TEXT_1", 3, 1},   // 4
    {"AP_APPLICATION_TEXT_2", 3, 1},   // 5
    {"AP_APPLICATION_TEXT_3", 3, 1},   // 6
    {"AP_APPLICATION_TEXT_4", 3, 1},   // 7
    {"AP_APPLICATION_TEXT_5", 3, 1},   // 8
    {"AP_APPLICATION_TEXT_6", 3, 1},   // 9
    {"AP_APPLICATION_TEXT_7", 3, 1},   // 10
    {"AP_APPLICATION_TEXT_8", 3, 1},   // 11
    {"AP_APPLICATION_TEXT_9", 3, 1},   // 12
    {"AP_APPLICATION_TEXT_10", 3, 1},  // 13
};

// One row per real-time table: its elements, the text of an id above them, and its longest record.
struct WZUTableInfo {
    // The key that FindTable compares. A row's position in kTables means nothing, unlike positions
    // in the element arrays, so rows can be reordered freely.
    int tableType;
    // Points at one of the constant arrays above. The array's size is lost in this pointer, which
    // is why count has to travel with it.
    const WZUElementInfo* elements;  // index 0 holds the table's unknown text
    // The highest valid element id, not the number of rows: the agent array has 55 rows and a
    // count of 54. Valid ids run from 1 to count inclusive, so a loop must use <= count.
    int count;
    // Also used for negative ids and for rows inside the range whose name is null, not just for
    // ids above count.
    const char* unknownAbove;
    // Entered by hand and not derived from the element array, so a longer array does not raise it.
    // Whoever appends an element has to revisit this number as well.
    int maxRecordLength;
};

// Taking the array by reference lets the compiler deduce N, so the count can't drift from the
// number of rows. A plain pointer parameter would lose the size.
template <size_t N>
constexpr WZUTableInfo Row(int tableType, const WZUElementInfo (&elements)[N], const char* unknownAbove,
                           int maxRecordLength) {
    // One is subtracted for the placeholder at index 0. The 63 rows of kSkillGroupTable give 62,
    // which is also the id of its last element, SG_REDIRECT_NO_ANSWER_CALLS_TO5.
    return WZUTableInfo{tableType, elements, static_cast<int>(N) - 1, unknownAbove, maxRecordLength};
}

// Only the tables listed here have element data; the half-hour and interval tables named in
// kTableNames have no row. The last argument is the longest record: 432 for agents equals 54
// elements times 8, and 832 for application paths equals 13 times 64, but the alert table's 256 is
// no multiple of its 3 elements. So the length can't be worked out from the count by one common
// formula.
constexpr WZUTableInfo kTables[] = {
    Row(wzu::AGENT_TABLE, kAgentTable, "Unknown AgentTable Element Type!!!!!", 432),
    Row(wzu::AGENT_GROUP_TABLE, kSkillGroupTable, "Unknown SkillGroupTable Element Type!!!!!", 496),
    Row(wzu::SERVICE_TABLE, kServiceTable, "Unknown ServiceTable Element Type!!!!!", 792),
    Row(wzu::ROUTE_PERFORMANCE_TABLE, kRouteTable, "Unknown RouteTable Element Type!!!!!", 344),
    Row(wzu::TRUNK_GROUP_TABLE, kTrunkGroupTable, "Unknown TrunkGroupTable Element Type!!!!!", 104),
    Row(wzu::PERIPHERAL_CONFIG_TABLE, kPeripheralConfigTable, "Unknown PeripheralTable Element Type!!!!!",
        2432),
    Row(wzu::PERIPHERAL_ALERT_TABLE, kPeripheralAlertTable, "Unknown RouteTable Element Type!!!!!", 256),
    Row(wzu::NETWORK_TRUNK_GROUP_TABLE, kNetworkTrunkGroupTable,
        "Unknown NetworkTrunkGroupTable Element Type!!!!!", 104),
    Row(wzu::CONTROLLER_TABLE, kControllerTable, "Unknown ControllerTable Element Type!!!!!", 32),
    Row(wzu::APPLICATION_PATH_TABLE, kApplicationPathTable, "Unknown ControllerTable Element Type!!!!!", 832),
};

// Scans the ten rows in order and returns the first match, so a second row with the same type
// would never be reached. Null means that the type has no element data, and the public functions
// below turn that into their own failure value.
const WZUTableInfo* FindTable(int tableType) {
    for (const WZUTableInfo& table : kTables) {
        if (table.tableType == tableType) return &table;
    }
    return nullptr;
}

// The one place where an element id is checked against its table. The type, divisor and name
// lookups all rely on it, so a change to the accepted range changes them together.
const WZUElementInfo* FindElement(int tableType, int elementId) {
    const WZUTableInfo* table = FindTable(tableType);
    // The table test must stay first, since the count is read through the pointer. Ids below 1 are
    // refused too, so the placeholder row never passes for a real element.
    if (table == nullptr || elementId < 1 || elementId > table->count) return nullptr;
    // No offset is needed, because the placeholder at index 0 shifts the first element to index 1.
    // Id 13 of the skill group table gives SG_PERCENT_UTILIZATION_TO5 directly.
    return &table->elements[elementId];
}

// IC names by type (GET_CONFIG_IND's text ends with a blank).
constexpr const char* kICNames[] = {
    nullptr,
    "CONFIGURE_KQ_REQ",
    "CONFIGURE_KQ_RESP",
    "CONFIGURE_KQ_UPDATE_IND",
    "CONFIGURE_JVN_REQ",
    "CONFIGURE_JVN_RESP",
    "CONFIGURE_JVN_UPDATE_IND",
    "TIMER_NOTIFICATION_IND",
    "IC_MESSAGE_ERROR_IND",
    "IC_RESTART_IND",
    "GET_SYSTEM_TIME_REQ",
    "GET_SYSTEM_TIME_RESP",
    "CONFIGURATION_UPDATE_COMPLETE_IND",
    "HEART_BEAT_IND",
    "ADJUST_SYSTEM_TIME_IND",
    "GET_CONFIG_IND ",
    "GET_CONFIG_RESP",
    "IC_CALL_PREROUTE_IND",
    "IC_RELEASE_TRANSLATION_ROUTE_IND",
    "IC_RELEASE_ABORTED_TRANS_RTE_IND",
    "IC_RELEASE_ABORTED_TRANS_RTE_CONF",
    "KQ_DATA_READY_IND",
    "GET_MISSING_DATA_IND",
    "GET_ROUTER_MIDNIGHT_REQ",
    "GET_ROUTER_MIDNIGHT_RESP",
    "CAPABILITY_REQ",
    "CAPABILITY_RESP",
    "GET_ROUTER_CALL_KEY_REQ",
    "GET_ROUTER_CALL_KEY_RESP",
    "CANCEL_ROUTER_CALL_KEY_IND",
    "GET_CONFIG_PERMISSION_IND",
    "GET_CONFIG_PERMISSION_RESP",
    "UPDATE_CONFIG_IND",
    "UPDATE_CONFIG_COMPLETE",
    "UPDATE_CONFIG_ABORT",
    "ROUTER_SERVICE_INDICATION",
    "REGISTER_KQ_QEX_SERVICE_REQ",
    "REGISTER_KQ_SERVICE_REQ",
};

// RC names by type.
constexpr const char* kRCNames[] = {
    nullptr,
    "CONFIGURE_RC_REQ",
    "CONFIGURE_RC_RESP",
    "CONFIGURE_RC_UPDATE_IND",
    "START_RC_REQ",
    "START_RC_RESP",
    "STOP_RC_REQ",
    "STOP_RC_RESP",
    "CALL_ROUTE_REQ",
    "CALL_ROUTE_RESP",
    "CALL_REROUTE_REQ",
    "CALL_TRANSFER_REQ",
    "CALL_TRANSFER_RESP",
    "CALL_PREROUTE_IND",
    "CALL_METERS_IND",
    "RC_MESSAGE_ERROR_IND",
    "RELEASE_TRANSLATION_ROUTE_IND",
};

// PD names by type, from 1 to 40. START_PD_RESP stands at index 5, matching its constant in
// pd_control_messages.h. The maintenance mode types 54 and 55 declared there lie above the last
// entry, so they get the fallback text.
constexpr const char* kPDNames[] = {
    nullptr,
    "CONFIGURE_PD_REQ",
    "CONFIGURE_PD_RESP",
    "CONFIGURE_PD_UPDATE_IND",
    "START_PD_REQ",
    "START_PD_RESP",
    "STOP_PD_REQ",
    "STOP_PD_RESP",
    "SYNC_TABLE_REQ",
    "SYNC_TABLE_RESP",
    "TABLE_UPDATE_IND",
    "TABLE_UPDATE_SYNC_IND",
    "TABLE_UPDATE_SYNC_COMPLETE_IND",
    "TABLE_UPDATE_HH_IND",
    "PD_MSG_ERROR_IND",
    "GET_PERIPHERAL_TIME_REQ",
    "GET_PERIPHERAL_TIME_RESP",
    "CLOSE_CALL_IND",
    "TABLE_UPDATE_PASSTHRU_IND",
    "HH_TABLE_UPDATE_COMPLETE_IND",
    "GET_PERIPHERAL_TEMP_ID_REQ",
    "GET_PERIPHERAL_TEMP_ID_RESP",
    "CTRLR_SYNC_TABLE_REQ",
    "CTRLR_SYNC_TABLE_RESP",
    "CTRLR_TABLE_UPDATE_IND",
    "CTRLR_TABLE_UPDATE_SYNC_IND",
    "CTRLR_TABLE_UPDATE_SYNC_COMPLETE_IND",
    "CTRLR_TABLE_UPDATE_HH_IND",
    "CTRLR_HH_TABLE_UPDATE_COMPLETE_IND",
    "AGENT_STATE_TRACE_IND",
    "AGENT_LOGOUT_IND",
    "AGENT_SKILL_GROUP_LOGOUT_IND",
    "DEVICE_TARGET_PRE_CALL_IND",
    "DEVICE_TARGET_ABORT_IND",
    "AGENT_UNAVAILABLE_REQ",
    "AGENT_UNAVAILABLE_RESP",
    "CTRLR_TABLE_UPDATE_DAILY_IND",
    "CALLS_ANSWERED_IND",
    "SKILLGROUP_CALLS_QUEUED_IND",
    "ADD_ONE_TASK_LIMIT_OVERRIDE_REQ",
    "ADD_ONE_TASK_LIMIT_OVERRIDE_RESP",
};

// Table names by type, from 1 to 24. The list is wider than kTables: it also names half-hour and
// interval tables, which have no element data, so having a name here does not mean that the
// element lookups will work.
constexpr const char* kTableNames[] = {
    nullptr,
    "AGENT_TABLE",
    "AGENT_GROUP_TABLE",
    "AGENT_GROUP_HALF_HOUR_TABLE",
    "SERVICE_TABLE",
    "SERVICE_HALF_HOUR_TABLE",
    "ROUTE_PERFORMANCE_TABLE",
    "ROUTE_PERFORMANCE_HALF_HOUR_TABLE",
    "TRUNK_GROUP_TABLE",
    "TRUNK_GROUP_HALF_HOUR_TABLE",
    "PERIPHERAL_CONFIG_TABLE",
    "PERIPHERAL_ALERT_TABLE",
    "PERIPHERAL_HALF_HOUR_TABLE",
    "NETWORK_TRUNK_GROUP_TABLE",
    "NETWORK_TRUNK_GROUP_HALF_HOUR_TABLE",
    "CONTROLLER_TABLE",
    "AGENT_SKILL_GROUP_HALF_HOUR_TABLE",
    "AGENT_HALF_HOUR_TABLE",
    "PHYSICAL_CONTROLLER_HALF_HOUR_TABLE",
    "APPLICATION_PATH_TABLE",
    "SKILL_GROUP_INTERVAL_TABLE",
    "SERVICE_INTERVAL_TABLE",
    "PERIPHERAL_INTERVAL_TABLE",
    "AGENT_SKILL_GROUP_INTERVAL_TABLE",
    "AGENT_INTERVAL_TABLE",
};

// Error names by code, from 0 to 27. Code 0 is a real entry, E_NO_ERROR, so this array has no null
// placeholder and is searched from 0.
constexpr const char* kErrorNames[] = {
    "E_NO_ERROR",
    "E_UNKNOWN_INTERFACE_CTRLR_ID",
    "E_INVALID_INTERFACE_CTRLR_TYPE",
    "E_SOFTWARE_REV_NO_SUPPORTED",
    "E_UNKNOWN_PID",
    "E_INVALID_TABLE_SPECIFIED",
    "E_PD_SERVICE_INACTIVE",
    "E_UNKNOWN_ROUTING_CLIENT_ID",
    "E_RC_SERVICE_INACTIVATE",
    "E_INVALID_DIALED_NUMBER",
    "E_INVALID_PARAMETER",
    "E_UNKNOWN_ROUTING_PROBLEM",
    "E_UNSUPPORTED_PD_MESSAGE_REVISION",
    "E_UNSUPPORTED_RC_MESSAGE_REVISION",
    "E_UNSUPPORTED_IC_MESSAGE_REVISION",
    "E_RC_SERVICE_INACTIVATE_QTF",
    "E_UNSUPPORTED_FEATURE",
    "E_ROUTE_SELECT_FAILURE",
    "E_ABANDON",
    "E_OUT_OF_CONTEXT_FROM_KWV",
    "E_OUT_OF_CONTEXT_FROM_NETWORK",
    "E_ETC_FAILURE",
    "E_SESSION_TERMINATE",
    "E_TERMINATE_FLAG_INCONSISTENT",
    "E_ROUTER_OVERLOAD",
    "E_PHYSICAL_CTRLR_VKT_ID_CONFLICT",
    "E_CTRLR_CONFIGURATION_RESET",
    "E_INVALID_RCCALLID",
};

// Agent state names by state, from 0 to 14. State 9 is itself called UNKNOWN; it is a listed state
// and differs from the fallback text given for a number outside the array.
constexpr const char* kAgentStateNames[] = {
    "LOGGED_OFF",     "LOGGED_ON",  "NOT_READY",  "READY",       "TALKING",
    "WORK_NOT_READY", "WORK_READY", "BUSY_OTHER", "RESERVED",    "UNKNOWN",
    "CALLS_ON_HOLD",  "ACTIVE",     "PAUSED",     "INTERRUPTED", "NOT_ACTIVE",
};

// Trace event names by event, from 0 to 14. Events 0 to 8 run parallel to the agent states, but
// the lists part at 9: UNKNOWN as a state, EN_CALL_INITIATED as an event. The two arrays therefore
// can't stand in for each other, although they have the same length.
constexpr const char* kAgentStateTraceEventNames[] = {
    "EN_LOGGED_OFF",       "EN_LOGGED_ON",        "EN_NOT_READY",  "EN_READY",
    "EN_TALKING",          "EN_WORK_NOT_READY",   "EN_WORK_READY", "EN_BUSY_OTHER",
    "EN_RESERVED",         "EN_CALL_INITIATED",   "EN_CALL_HELD",  "EN_CALL_RETRIEVED",
    "EN_CALL_TRANSFERRED", "EN_CALL_CONFERENCED", "EN_UNKNOWN",
};

// Agent event detail events 1 to 24 (index 0 unused).
constexpr const char* kAgentEventDetailNames[] = {
    nullptr,
    "Login",
    "Logout",
    "Not Ready",
    "Available",
    "Talking",
    "Work Not Ready",
    "Work Ready",
    "Reserved",
    "Hold",
    "Active",
    "Paused",
    "Interrupted",
    "Not Active",
    "Consult Call",
    "Call Reconnected",
    "Call Retrieved",
    "Call Conferenced",
    "Conference End",
    "Call Transferred",
    "Call Held",
    "Task End",
    "Call Connection Cleared",
    "Resume Task",
    "Interrupt Done",
};

// Direction names from 0 to 7. The first entry is the text "NULL", not a null pointer, so
// direction 0 yields a printable name instead of the fallback.
constexpr const char* kDirectionNames[] = {
    "NULL", "IN", "OUT", "OTHERIN", "OTHEROUT", "OUTBOUNDRESERVE", "OUTBOUNDPREVIEW", "OUTBOUNDPREDICTIVE",
};

// Destination names from 0 to 2; as with directions, 0 is the printable text "NULL".
constexpr const char* kDestinationNames[] = {"NULL", "ACD", "DIRECT"};

// names[index] for first <= index < N (and a name there), else the fallback.
template <size_t N>
const char* NameOf(const char* const (&names)[N], int index, int first, const char* fallback) {
    // The two range tests must come before the null test, which already reads the array. With
    // first at 1, index 0 stops at the first test, and negative numbers stop there whichever first
    // is used. The cast keeps the comparison signed.
    if (index < first || index >= static_cast<int>(N) || names[index] == nullptr) return fallback;
    // Neither null nor a copy: the caller gets the static text itself and can pass it straight to
    // a %s format.
    return names[index];
}

}  // namespace

// Hands out a table's whole element array together with its highest id. The array starts with the
// placeholder row, so callers should walk from 1 to *count inclusive; for the controller table
// that means indexes 1 to 4. The count is written on failure too, as 0, so count must not be null,
// and a loop from 1 then runs zero times.
const WZUElementInfo* GetWZUElements(int tableType, int* count) {
    const WZUTableInfo* table = FindTable(tableType);
    *count = table != nullptr ? table->count : 0;
    // Null goes together with a count of 0, so a caller may test either one to detect a type
    // without element data.
    return table != nullptr ? table->elements : nullptr;
}

// The silent variant: an unknown table and an unknown element both give -1, with no trace. It
// suits callers for whom a miss is normal; GetWZUVariableType is the one that reports a bad table.
int LookupWZUVariableType(int tableType, int elementId) {
    const WZUElementInfo* element = FindElement(tableType, elementId);
    // The same -1 stands in each placeholder row, so an element that isn't found and the
    // placeholder agree on the type. Id 0 gets here through the null branch, because FindElement
    // refuses it.
    return element != nullptr ? element->valueType : -1;
}

// Adds a trace for a bad table type to LookupWZUVariableType. An element id outside a known table
// still returns -1 without a trace, so the return value alone does not tell the two cases apart.
int GetWZUVariableType(int tableType, int elementId) {
    // Tested separately because the lookup below returns the same -1 for a bad table and a bad
    // element, which would leave nothing to decide whether to trace.
    if (FindTable(tableType) == nullptr) {
        LNQTraceMessage("GetWZUVariableType - Invalid table type %d specified.", tableType);
        return -1;
    }
    // The table is known here, so a -1 from this call can only concern the element id.
    return LookupWZUVariableType(tableType, elementId);
}

// Gives the divisor stored for an element: SG_TALK_TIME_TO5, id 21 of the skill group table, gives
// 5, while SG_AGENTS_AVAIL, id 3, gives 1. AS_COMMAND in the agent table holds -1, so callers must
// not assume a positive result.
int GetWZUSendDivisor(int tableType, int elementId) {
    const WZUElementInfo* element = FindElement(tableType, elementId);
    // 0 means that the table or the element isn't known. Test for it before dividing, since an
    // integer division by 0 is undefined.
    return element != nullptr ? element->divisor : 0;
}

// Returns the highest element id, 99 for the service table, without the placeholder row. The
// smallest table has 3 elements, so 0 can only mean an unknown table type.
int GetWZUElementCount(int tableType) {
    const WZUTableInfo* table = FindTable(tableType);
    return table != nullptr ? table->count : 0;
}

// True exactly for the types that have a row in kTables. Adding a row there is enough to make this
// function and the element lookups accept the type; a new entry in kTableNames alone changes
// nothing here.
bool IsWZURealTimeTable(int tableType) {
    return FindTable(tableType) != nullptr;
}

// Returns a printable text for any input, never null. The cases are tried in order: unknown table,
// id 0, id out of range or without a name, and finally the element's own name. The texts are
// returned exactly as stored, and id 1 of the agent table ends with a blank while id 7 has the
// same name without it, so comparing or trimming names needs care.
const char* ElementTypeToString(int tableType, int elementId) {
    const WZUTableInfo* table = FindTable(tableType);
    // Has to come first, because both the placeholder text and the out-of-range text are read from
    // the table's row.
    if (table == nullptr) return "ElementTypeToString:: Unsupported TableType requested.";
    // Id 0 is handled before FindElement, which would refuse it and lead to the other fallback.
    // For the agent table, 0 gives "Unknown AG Element!", while 55 gives "Unknown AgentTable
    // Element Type!!!!!".
    if (elementId == 0) return table->elements[0].name;
    const WZUElementInfo* element = FindElement(tableType, elementId);
    // The second test catches rows that exist but have no name: service element 99 and route
    // element 43. Their type and divisor can still be looked up, yet here they are reported with
    // the table's unknown text. Without the test, null would reach callers that expect a string.
    if (element == nullptr || element->name == nullptr) return table->unknownAbove;
    return element->name;
}

// Finds the longest record of a table without reporting a miss. Each row holds a positive length,
// so 0 clearly means an unknown type.
int LookupMAXWZURecordLength(int tableType) {
    const WZUTableInfo* table = FindTable(tableType);
    // Callers that size a buffer from this value should check for 0 first, or they end up with no
    // room at all.
    return table != nullptr ? table->maxRecordLength : 0;
}

// Same result as LookupMAXWZURecordLength, but an unknown type is also reported. It goes through
// LNQFailMessage, whereas GetWZUVariableType uses LNQTraceMessage for a bad table, so the two
// functions don't report the same mistake in the same way.
int GetMAXWZURecordLength(int tableType) {
    const WZUTableInfo* table = FindTable(tableType);
    if (table == nullptr) {
        LNQFailMessage("GetMAXWZURecordLength - Invalid table type %d specified.", tableType);
        // Reached when LNQFailMessage returns; the caller then sees the same 0 as from the silent
        // lookup.
        return 0;
    }
    return table->maxRecordLength;
}

// Starts at 1 because index 0 of the PD list is a null placeholder. Type 40,
// ADD_ONE_TASK_LIMIT_OVERRIDE_RESP, is the last with a name; 41 gives the fallback.
const char* WZUPDMsgName(int type) {
    return NameOf(kPDNames, type, 1, "Unknown WZU PD Message!");
}

// Covers types 1 to 37. Type 15 comes back with the trailing blank that its entry holds, so an
// exact comparison with "GET_CONFIG_IND" fails.
const char* WZUICMsgName(int type) {
    return NameOf(kICNames, type, 1, "Unknown WZU IC Message!");
}

// Covers types 1 to 16. PD, IC and RC each number their messages from 1, so the caller must know
// the class before choosing a function: type 4 is START_RC_REQ here, START_PD_REQ for PD and
// CONFIGURE_JVN_REQ for IC.
const char* WZURCMsgName(int type) {
    return NameOf(kRCNames, type, 1, "Unknown WZU RC Message!");
}

// Succeeds for table types that IsWZURealTimeTable rejects, such as AGENT_HALF_HOUR_TABLE, so a
// found name must not be taken as a check that element data exists.
const char* WZUTableTypeName(int type) {
    return NameOf(kTableNames, type, 1, "Unknown WZU Table Type!");
}

// Starts at 0, so a success code prints as E_NO_ERROR. Negative codes and those from 28 up give
// the fallback text, which does not contain the number; log the code beside it if it matters.
const char* WZUErrorName(int code) {
    return NameOf(kErrorNames, code, 0, "Unknown WZUError");
}

// State 0 is valid and gives LOGGED_OFF, so a zeroed state field prints as logged off and not as
// unknown.
const char* WZUAgentStateName(int state) {
    return NameOf(kAgentStateNames, state, 0, "Unknown WZU Agent State");
}

// Event 14 gives the listed name EN_UNKNOWN, while 15 gives the fallback, so the two texts tell a
// listed unknown event from a number outside the list.
const char* WZUAgentStateTraceEventName(int event) {
    return NameOf(kAgentStateTraceEventNames, event, 0, "Unknown WZU Agent State Trace Event Name");
}

// This numbering is separate from the agent states and starts at 1: 3 means "Not Ready" here but
// READY in WZUAgentStateName. Passing a number to the wrong function gives a plausible but false
// name, not the fallback.
const char* WZUAgentEventDetailName(int event) {
    return NameOf(kAgentEventDetailNames, event, 1, "Unknown WZU Agent Event Detail Event");
}

// Direction 7, OUTBOUNDPREDICTIVE, is the highest with a name; 8 and above, like negative values,
// give the fallback.
const char* WZUDirectionName(int direction) {
    return NameOf(kDirectionNames, direction, 0, "Unknown WZU Direction");
}

// Destination 1 gives ACD and 2 gives DIRECT; a number outside 0 to 2 gets the fallback passed
// here.
const char* WZUDestinationName(int destination) {
    return NameOf(kDestinationNames, destination, 0, "Unknown WZU Direction");
}
