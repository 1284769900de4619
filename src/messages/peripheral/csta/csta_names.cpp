/*
 * Turns numeric CSTA codes into fixed trace texts. For most code kinds a small constant table
 * pairs codes with texts, and a linear search returns the text of the equal code or the fallback
 * its caller passes. Error codes come in longer blocks, so they are kept as runs of consecutive
 * numbers, indexed by the distance from the run's first code and tried in turn. Every result
 * points to a string literal: it is not null, stays valid for the whole program run and must not
 * be freed, so it can go straight into a %s.
 */
#include "messages/peripheral/csta/csta_names.h"

#include <cstddef>

namespace {

// One row of a lookup table. Rows need no order and may leave gaps, since Find compares each code
// for equality.
struct CodeName {
    int32_t code;
    const char* text;
};

// Scans from the front and returns at the first equal code, so a second row with the same code
// would never be reached. N comes from the array itself, so a row added to a table needs no count
// elsewhere. `other` is handed back unchanged, which lets each code kind keep its own wording for
// an unlisted code.
template <size_t N>
const char* Find(const CodeName (&table)[N], int32_t code, const char* other) {
    for (const CodeName& entry : table) {
        if (entry.code == code) return entry.text;
    }
    return other;
}

// A run of consecutive codes from `first`.
const char* FromRun(const char* const* texts, size_t count, int32_t first, int32_t code) {
    // nullptr means "not in this run". The lower bound is tested first, so the difference is not
    // negative when it is compared with the count. With first 21 and 9 texts, code 29 gives index
    // 8, NO_CALL_TO_COMPLETE, while 30 gives index 9 and so nullptr. The subtraction is done in 32
    // bits and cannot overflow as long as `first` is not negative, as in all runs below.
    if (code < first || code - first >= static_cast<int64_t>(count)) return nullptr;
    return texts[code - first];
}

constexpr CodeName kDeviceIDTypes[] = {{0, "Static"}, {1, "Dynamic"}};
constexpr CodeName kDeviceIDStatuses[] = {{0, "ID_PROVIDED"}, {1, "ID_NOT_KNOWN"}, {2, "ID_NOT_REQUIRED"}};
// The numbers leave wide gaps, so this is a pair table and not a run: 30 to 35 are listed, 36 to
// 39 give the fallback.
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
// A group code is the single device's code plus 16: ACD is 3 and ACD_GROUP is 19. Codes 6 to 15
// and 22 to 254 have no row.
constexpr CodeName kDeviceTypes[] = {
    {0, "STATION"},       {1, "LINE"},       {2, "BUTTON"},         {3, "ACD"},
    {4, "TRUNK"},         {5, "OPERATOR"},   {16, "STATION_GROUP"}, {17, "LINE_GROUP"},
    {18, "BUTTON_GROUP"}, {19, "ACD_GROUP"}, {20, "TRUNK_GROUP"},   {21, "OPERATOR_GROUP"},
    {255, "OTHER"},
};
// Each class is a single bit, but the search wants an equal value, not a set bit: 0x80 gives
// VOICE, while 0xC0, the bits of VOICE and DATA together, has no row.
constexpr CodeName kMediaClasses[] = {{0x80, "VOICE"}, {0x40, "DATA"}, {0x20, "IMAGE"}, {0x10, "OTHER"}};
constexpr CodeName kForwardingTypes[] = {{0, "IMMEDIATE"}, {1, "BUSY"},     {2, "NO_ANS"},
                                         {3, "BUSY_INT"},  {4, "BUSY_EXT"}, {5, "NO_ANS_INT"},
                                         {6, "NO_ANS_EXT"}};
// "NULL" for 0 is an ordinary string that names a state, not a null pointer. This table and the
// next hold the same codes but differ in the texts of 3 and 6 (CONNECT and FAIL here, CONNECTED
// and FAILED there), so merging them would change trace output.
constexpr CodeName kLocalConnectionStates[] = {{-1, "NONE"},   {0, "NULL"}, {1, "INITIATE"}, {2, "ALERTING"},
                                               {3, "CONNECT"}, {4, "HOLD"}, {5, "QUEUED"},   {6, "FAIL"}};
constexpr CodeName kConnectionStates[] = {{-1, "NONE"},     {0, "NULL"}, {1, "INITIATE"}, {2, "ALERTING"},
                                          {3, "CONNECTED"}, {4, "HOLD"}, {5, "QUEUED"},   {6, "FAILED"}};
constexpr CodeName kSMStatuses[] = {{0, "SM_NONE"}, {1, "SM_INITIATOR"}, {2, "SM_TARGET"}};
constexpr CodeName kAgentModes[] = {{0, "LOG_IN"}, {1, "LOG_OUT"},        {2, "NOT_READY"},
                                    {3, "READY"},  {4, "WORK_NOT_READY"}, {5, "WORK_READY"}};

// A block of error codes without gaps: texts[i] belongs to code first + i. The run only points at
// its array, so the array needs static storage.
struct ErrorRun {
    int32_t first;
    const char* const* texts;
    size_t count;
};

// A text's position is its error code, so a line inserted or removed in the middle renames all
// codes after it. Twenty texts cover 0 to 19; code 20 belongs to no run.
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
// Index 0 is code 21 and the last text, index 8, is 29. Code 30 falls in the gap before the next
// run.
constexpr const char* kErrors21[] = {"GENERIC_STATE_INCOMPATIBILITY",
                                     "INVALID_OBJECT_STATE",
                                     "INVALID_CONNECTION_ID_FOR_ACTIVE_CALL",
                                     "NO_ACTIVE_CALL",
                                     "NO_HELD_CALL",
                                     "NO_CALL_TO_CLEAR",
                                     "NO_CONNECTION_TO_CLEAR",
                                     "NO_CALL_TO_ANSWER",
                                     "NO_CALL_TO_COMPLETE"};
constexpr const char* kErrors31[] = {"GENERIC_SYSTEM_RESOURCE_AVAILABILITY",
                                     "SERVICE_BUSY",
                                     "RESOURCE_BUSY",
                                     "RESOURCE_OUT_OF_SERVICE",
                                     "NETWORK_BUSY",
                                     "NETWORK_OUT_OF_SERVICE",
                                     "OVERALL_MONITOR_LIMIT_EXCEEDED",
                                     "CONFERENCE_MEMBER_LIMIT_EXCEEDED"};
constexpr const char* kErrors41[] = {"GENERIC_SUBSCRIBED_RESOURCE_AVAILABILITY",
                                     "OBJECT_MONITOR_LIMIT_EXCEEDED", "EXTERNAL_TRUNK_LIMIT_EXCEEDED",
                                     "OUTSTANDING_REQUEST_LIMIT_EXCEEDED"};
constexpr const char* kErrors51[] = {"GENERIC_PERFORMANCE_MANAGEMENT", "PERFORMANCE_LIMIT_EXCEEDED"};
constexpr const char* kErrors61[] = {"SEQUENCE_NUMBER_VIOLATED", "TIME_STAMP_VIOLATED", "PAC_VIOLATED",
                                     "SEAL_VIOLATED"};
// Eleven texts for 70 to 80; REQUEST_TIMEOUT_REJECTION at index 8 is code 78.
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
// Ends at 264. Codes 265 and 266 have no text, which is why a new array begins at 267 instead of
// this one going on.
constexpr const char* kErrors256[] = {"INVALID_AGENT_ID_SPECIFIED",
                                      "INVALID_PASSWORD_SPECIFIED",
                                      "INVALID_AGENT_ID_OR_PASSWORD_SPECIFIED",
                                      "SPECIFIED_AGENT_ALREADY_SIGNED_ON",
                                      "INVALID_LOGON_DEVICE_SPECIFIED",
                                      "INVALID_ANSWERING_DEVICE_SPECIFIED",
                                      "INVALID_SKILL_GROUP_SPECIFIED",
                                      "INVALID_CLASS_OF_SERVICE_SPECIFIED",
                                      "INVALID_TEAM_SPECIFIED"};
constexpr const char* kErrors267[] = {"ADJUNCT_SWITCH_COMM_ERROR",     "AGENT_NOT_PARTY_ON_CALL",
                                      "INTERNAL_PROCESSING_ERROR",     "TAKE_CALL_CONTROL_REJECTION",
                                      "TAKE_DOMAIN_CONTROL_REJECTION", "REQUESTED_SERVICE_NOT_REGISTERED"};
constexpr const char* kErrors274[] = {"MPCCR_ANSMAP_OR_ADPARAM_FIELD_NOT_VALID",
                                      "MPCCR_INVALID_CALL_CONTROL_TABLE_SPECIFIED",
                                      "MPCRR_INVALID_DIGITS_RNATIMEOUT_AMSDELAY_OR_COUNTRY",
                                      "MPCRR_ANSWER_DETECT_PORT_UNAVAILABLE",
                                      "MPCRR_VIRTUAL_AGENT_UNAVAILABLE",
                                      "TAKEBACK_N_XFER_ROUTE_END",
                                      "WRAPUP_DATA_REQUIRED",
                                      "REASON_CODE_REQUIRED",
                                      "INVALID_TRUNK_ID_SPECIFIED"};
constexpr const char* kErrors289[] = {"AGENT_ACCOUNT_LOCKED_OUT"};
constexpr const char* kErrors295[] = {"INVALID_AGENT_MODE_SPECIFIED", "CALL_ABANDONED_WHILE_ROUTE_PENDING",
                                      "UF_E_CTI_TOO_MUCH_ECC_DATA"};
// Covers 1000 to 1015. Code 1000 is a listed code like the others and gives its own text, not the
// fallback.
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

// Takes the count from the array's type, so it follows when a text is added. The argument has to
// be the array itself; with a pointer the sizeof division would give a wrong count.
#define QVO_RUN(first, texts) \
    { first, texts, sizeof(texts) / sizeof(texts[0]) }
// The first code given here is the one that counts; the number in an array's name means nothing to
// the compiler. Runs must not overlap: one that grew into the next would win the shared codes,
// because CSTAErrorName stops at the first hit. kErrors267 ends at 272, so it has room for one
// more text before 274.
constexpr ErrorRun kErrorRuns[] = {
    QVO_RUN(0, kErrors0),      QVO_RUN(21, kErrors21),   QVO_RUN(31, kErrors31),   QVO_RUN(41, kErrors41),
    QVO_RUN(51, kErrors51),    QVO_RUN(61, kErrors61),   QVO_RUN(70, kErrors70),   QVO_RUN(256, kErrors256),
    QVO_RUN(267, kErrors267),  QVO_RUN(274, kErrors274), QVO_RUN(289, kErrors289), QVO_RUN(295, kErrors295),
    QVO_RUN(1000, kErrors1000)};
#undef QVO_RUN

}  // namespace

const char* DeviceIDTypeName(int32_t code) {
    return Find(kDeviceIDTypes, code, "Unknown");
}
const char* DeviceIDStatusName(int32_t code) {
    return Find(kDeviceIDStatuses, code, "Unknown");
}
const char* DeviceIDFormatName(int32_t code) {
    return Find(kDeviceIDFormats, code, "Unknown");
}
const char* DeviceTypeName(int32_t code) {
    return Find(kDeviceTypes, code, "Unknown");
}
const char* MediaClassName(int32_t code) {
    // Bits above the low byte are dropped before the search: 0x180 is looked up as 0x80 and gives
    // VOICE. A negative code is masked too, so -1 becomes 0xFF, which has no row.
    return Find(kMediaClasses, code & 0xFF, "Unknown");
}
const char* ForwardingTypeName(int32_t code) {
    return Find(kForwardingTypes, code, "Unknown");
}
const char* LocalConnectionStateName(int32_t code) {
    return Find(kLocalConnectionStates, code, "Unknown");
}
const char* ConnectionStateName(int32_t code) {
    return Find(kConnectionStates, code, "<UNKNOWN STATE>");
}
const char* SMStatusName(int32_t code) {
    return Find(kSMStatuses, code, "<UNKNOWN SM Status>");
}
const char* CSTAAgentModeName(int32_t code) {
    return Find(kAgentModes, code, "Unknown");
}
const char* CSTAErrorName(int32_t code) {
    for (const ErrorRun& run : kErrorRuns) {
        // Relies on no array holding a null text, since null stands for a miss. For 259 the runs
        // up to 70 miss, and the run at 256 gives index 3, SPECIFIED_AGENT_ALREADY_SIGNED_ON. A
        // negative code, one in a gap or one above 1015 misses every run and gets the fallback.
        if (const char* text = FromRun(run.texts, run.count, run.first, code)) return text;
    }
    return "Unknown";
}
