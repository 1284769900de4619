// The WZU catalogue: the numbers of the three message sets (interface controller, peripheral data, routing
// client), the table types, the element catalogue of the real-time tables (value type and send divisor of
// every element), the WZU error codes and the enumerations that agent records carry, with the name
// functions through which traces show them. Every name function returns a constant text and allocates
// nothing.
#pragma once

#include <cstdint>

namespace wzu {

// Peripheral-data (PD) message types: the message type of XRB class 130.
enum PDMsgType : int {
    CONFIGURE_PD_REQ = 1,
    CONFIGURE_PD_RESP = 2,
    CONFIGURE_PD_UPDATE_IND = 3,
    START_PD_REQ = 4,
    START_PD_RESP = 5,
    STOP_PD_REQ = 6,
    STOP_PD_RESP = 7,
    SYNC_TABLE_REQ = 8,
    SYNC_TABLE_RESP = 9,
    TABLE_UPDATE_IND = 10,
    TABLE_UPDATE_SYNC_IND = 11,
    TABLE_UPDATE_SYNC_COMPLETE_IND = 12,
    TABLE_UPDATE_HH_IND = 13,
    PD_MSG_ERROR_IND = 14,
    GET_PERIPHERAL_TIME_REQ = 15,
    GET_PERIPHERAL_TIME_RESP = 16,
    CLOSE_CALL_IND = 17,
    TABLE_UPDATE_PASSTHRU_IND = 18,
    HH_TABLE_UPDATE_COMPLETE_IND = 19,
    GET_PERIPHERAL_TEMP_ID_REQ = 20,
    GET_PERIPHERAL_TEMP_ID_RESP = 21,
    CTRLR_SYNC_TABLE_REQ = 22,
    CTRLR_SYNC_TABLE_RESP = 23,
    CTRLR_TABLE_UPDATE_IND = 24,
    CTRLR_TABLE_UPDATE_SYNC_IND = 25,
    CTRLR_TABLE_UPDATE_SYNC_COMPLETE_IND = 26,
    CTRLR_TABLE_UPDATE_HH_IND = 27,
    CTRLR_HH_TABLE_UPDATE_COMPLETE_IND = 28,
    AGENT_STATE_TRACE_IND = 29,
    AGENT_LOGOUT_IND = 30,
    AGENT_SKILL_GROUP_LOGOUT_IND = 31,
    DEVICE_TARGET_PRE_CALL_IND = 32,
    DEVICE_TARGET_ABORT_IND = 33,
    AGENT_UNAVAILABLE_REQ = 34,
    AGENT_UNAVAILABLE_RESP = 35,
    CTRLR_TABLE_UPDATE_DAILY_IND = 36,
    CALLS_ANSWERED_IND = 37,
    SKILLGROUP_CALLS_QUEUED_IND = 38,
    ADD_ONE_TASK_LIMIT_OVERRIDE_REQ = 39,
    ADD_ONE_TASK_LIMIT_OVERRIDE_RESP = 40,
    LEGACY_PRE_CALL_IND = 41,
    AGENT_ATTRIBUTE_LOGIN_REQ = 51,
    AGENT_ATTRIBUTE_LOGIN_RESP = 52,
    AGENT_ATTRIBUTE_SG_ASSIGNMENT_IND = 53,
    MAINT_MODE_PERIPHERAL_CLOSED_REQ = 54,
    MAINT_MODE_PERIPHERAL_CLOSED_RESP = 55,
};

// Interface-controller (IC) message types (class 129).
enum ICMsgType : int {
    CONFIGURE_KQ_REQ = 1,
    CONFIGURE_KQ_RESP = 2,
    CONFIGURE_KQ_UPDATE_IND = 3,
    CONFIGURE_JVN_REQ = 4,
    CONFIGURE_JVN_RESP = 5,
    CONFIGURE_JVN_UPDATE_IND = 6,
    TIMER_NOTIFICATION_IND = 7,
    IC_MESSAGE_ERROR_IND = 8,
    IC_RESTART_IND = 9,
    GET_SYSTEM_TIME_REQ = 10,
    GET_SYSTEM_TIME_RESP = 11,
    CONFIGURATION_UPDATE_COMPLETE_IND = 12,
    HEART_BEAT_IND = 13,
    ADJUST_SYSTEM_TIME_IND = 14,
    GET_CONFIG_IND = 15,
    GET_CONFIG_RESP = 16,
    IC_CALL_PREROUTE_IND = 17,
    IC_RELEASE_TRANSLATION_ROUTE_IND = 18,
    IC_RELEASE_ABORTED_TRANS_RTE_IND = 19,
    IC_RELEASE_ABORTED_TRANS_RTE_CONF = 20,
    KQ_DATA_READY_IND = 21,
    GET_MISSING_DATA_IND = 22,
    GET_ROUTER_MIDNIGHT_REQ = 23,
    GET_ROUTER_MIDNIGHT_RESP = 24,
    CAPABILITY_REQ = 25,
    CAPABILITY_RESP = 26,
    GET_ROUTER_CALL_KEY_REQ = 27,
    GET_ROUTER_CALL_KEY_RESP = 28,
    CANCEL_ROUTER_CALL_KEY_IND = 29,
    GET_CONFIG_PERMISSION_IND = 30,
    GET_CONFIG_PERMISSION_RESP = 31,
    UPDATE_CONFIG_IND = 32,
    UPDATE_CONFIG_COMPLETE = 33,
    UPDATE_CONFIG_ABORT = 34,
    ROUTER_SERVICE_INDICATION = 35,
    REGISTER_KQ_QEX_SERVICE_REQ = 36,
    REGISTER_KQ_SERVICE_REQ = 37,
};

// Routing-client (RC) message types.
enum RCMsgType : int {
    CONFIGURE_RC_REQ = 1,
    CONFIGURE_RC_RESP = 2,
    CONFIGURE_RC_UPDATE_IND = 3,
    START_RC_REQ = 4,
    START_RC_RESP = 5,
    STOP_RC_REQ = 6,
    STOP_RC_RESP = 7,
    CALL_ROUTE_REQ = 8,
    CALL_ROUTE_RESP = 9,
    CALL_REROUTE_REQ = 10,
    CALL_TRANSFER_REQ = 11,
    CALL_TRANSFER_RESP = 12,
    CALL_PREROUTE_IND = 13,
    CALL_METERS_IND = 14,
    RC_MESSAGE_ERROR_IND = 15,
    RELEASE_TRANSLATION_ROUTE_IND = 16,
};

// Table types: real-time tables (element-coded), half-hour tables and interval tables (packed).
enum TableType : int {
    AGENT_TABLE = 1,
    AGENT_GROUP_TABLE = 2,
    AGENT_GROUP_HALF_HOUR_TABLE = 3,
    SERVICE_TABLE = 4,
    SERVICE_HALF_HOUR_TABLE = 5,
    ROUTE_PERFORMANCE_TABLE = 6,
    ROUTE_PERFORMANCE_HALF_HOUR_TABLE = 7,
    TRUNK_GROUP_TABLE = 8,
    TRUNK_GROUP_HALF_HOUR_TABLE = 9,
    PERIPHERAL_CONFIG_TABLE = 10,
    PERIPHERAL_ALERT_TABLE = 11,
    PERIPHERAL_HALF_HOUR_TABLE = 12,
    NETWORK_TRUNK_GROUP_TABLE = 13,
    NETWORK_TRUNK_GROUP_HALF_HOUR_TABLE = 14,
    CONTROLLER_TABLE = 15,
    AGENT_SKILL_GROUP_HALF_HOUR_TABLE = 16,
    AGENT_HALF_HOUR_TABLE = 17,
    PHYSICAL_CONTROLLER_HALF_HOUR_TABLE = 18,
    APPLICATION_PATH_TABLE = 19,
    SKILL_GROUP_INTERVAL_TABLE = 20,
    SERVICE_INTERVAL_TABLE = 21,
    PERIPHERAL_INTERVAL_TABLE = 22,
    AGENT_SKILL_GROUP_INTERVAL_TABLE = 23,
    AGENT_INTERVAL_TABLE = 24,
};

// ErrorCode of the error-indication messages of all three sets.
enum WZUError : int {
    E_NO_ERROR = 0,
    E_UNKNOWN_INTERFACE_CTRLR_ID = 1,
    E_INVALID_INTERFACE_CTRLR_TYPE = 2,
    E_SOFTWARE_REV_NO_SUPPORTED = 3,
    E_UNKNOWN_PID = 4,
    E_INVALID_TABLE_SPECIFIED = 5,
    E_PD_SERVICE_INACTIVE = 6,
    E_UNKNOWN_ROUTING_CLIENT_ID = 7,
    E_RC_SERVICE_INACTIVATE = 8,
    E_INVALID_DIALED_NUMBER = 9,
    E_INVALID_PARAMETER = 10,
    E_UNKNOWN_ROUTING_PROBLEM = 11,
    E_UNSUPPORTED_PD_MESSAGE_REVISION = 12,
    E_UNSUPPORTED_RC_MESSAGE_REVISION = 13,
    E_UNSUPPORTED_IC_MESSAGE_REVISION = 14,
    E_RC_SERVICE_INACTIVATE_QTF = 15,
    E_UNSUPPORTED_FEATURE = 16,
    E_ROUTE_SELECT_FAILURE = 17,
    E_ABANDON = 18,
    E_OUT_OF_CONTEXT_FROM_KWV = 19,
    E_OUT_OF_CONTEXT_FROM_NETWORK = 20,
    E_ETC_FAILURE = 21,
    E_SESSION_TERMINATE = 22,
    E_TERMINATE_FLAG_INCONSISTENT = 23,
    E_ROUTER_OVERLOAD = 24,
    E_PHYSICAL_CTRLR_VKT_ID_CONFLICT = 25,
    E_CTRLR_CONFIGURATION_RESET = 26,
    E_INVALID_RCCALLID = 27,
};

// Value types of table-update elements.
enum ValueType : int {
    WZU_INTEGER = 1,
    WZU_SCALED_PERCENTAGE = 2,
    WZU_STRING = 3,
};

// Element 1 of every real-time table is the record id.
inline constexpr int recordElementID = 1;

// WZU agent state (AS_SGRT_AGENT_STATE, AS_RT_AGENT_STATE and the agent records).
enum AgentState : int {
    LOGGED_OFF = 0,
    LOGGED_ON = 1,
    NOT_READY = 2,
    READY = 3,
    TALKING = 4,
    WORK_NOT_READY = 5,
    WORK_READY = 6,
    BUSY_OTHER = 7,
    RESERVED = 8,
    UNKNOWN = 9,
    CALLS_ON_HOLD = 10,
    ACTIVE = 11,
    PAUSED = 12,
    INTERRUPTED = 13,
    NOT_ACTIVE = 14,
};

// Events of AGENT_STATE_TRACE_IND records.
enum AgentStateTraceEvent : int {
    EN_LOGGED_OFF = 0,
    EN_LOGGED_ON = 1,
    EN_NOT_READY = 2,
    EN_READY = 3,
    EN_TALKING = 4,
    EN_WORK_NOT_READY = 5,
    EN_WORK_READY = 6,
    EN_BUSY_OTHER = 7,
    EN_RESERVED = 8,
    EN_CALL_INITIATED = 9,
    EN_CALL_HELD = 10,
    EN_CALL_RETRIEVED = 11,
    EN_CALL_TRANSFERRED = 12,
    EN_CALL_CONFERENCED = 13,
    EN_UNKNOWN = 14,
};

}  // namespace wzu

// One element of a real-time table: its name (null when it has none), value type and send divisor.
struct WZUElementInfo {
    const char* name;
    int8_t valueType;
    int8_t divisor;
};
// The elements of a real-time table: index 0 holds the table's unknown text, 1 to *count the elements; null
// (and *count 0) for a table without a catalogue.
const WZUElementInfo* GetWZUElements(int tableType, int* count);

// Value type (wzu::ValueType) of an element of a real-time table; -1 for an id outside the table (0
// included). A table without a catalogue traces "GetWZUVariableType - Invalid table type %d specified."
// and gives -1.
int GetWZUVariableType(int tableType, int elementId);
// The same without the trace (for readers that have checked the table already).
int LookupWZUVariableType(int tableType, int elementId);
// Send divisor of an element: a statistics writer puts a changed element into a real-time delta only when
// its cycle position is a multiple of it; -1 never (AS_COMMAND). 0 for an element outside the catalogue.
int GetWZUSendDivisor(int tableType, int elementId);
// Number of elements of a real-time table (ids 1 to n); 0 for a table without a catalogue.
int GetWZUElementCount(int tableType);
// Whether the table is a real-time table with an element catalogue (1, 2, 4, 6, 8, 10, 11, 13, 15, 19).
bool IsWZURealTimeTable(int tableType);

// The element's name; id 0 gives the table's unknown text; an id above the table (or an unnamed element)
// the table's "Unknown ... Element Type!!!!!" text.
const char* ElementTypeToString(int tableType, int elementId);

// Longest record of a real-time table in a table update; a table without one ends the process
// ("GetMAXWZURecordLength - Invalid table type %d specified.").
int GetMAXWZURecordLength(int tableType);
// The same without the failure: 0 for a table without one.
int LookupMAXWZURecordLength(int tableType);

const char* WZUPDMsgName(int type);
// IC names for 1 to 37, RC names for 1 to 16; else "Unknown WZU IC Message!", "Unknown WZU RC Message!".
const char* WZUICMsgName(int type);
const char* WZURCMsgName(int type);
const char* WZUTableTypeName(int type);
const char* WZUErrorName(int code);
const char* WZUAgentStateName(int state);
const char* WZUAgentStateTraceEventName(int event);
const char* WZUAgentEventDetailName(int event);
const char* WZUDirectionName(int direction);
const char* WZUDestinationName(int destination);
