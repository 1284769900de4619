// The catalogue of KVQ message classes: one row per class says everything the writer, the reader, the
// printer and the tests need (fixed fields with offsets, widths and defaults, the counted list, the
// floating strings in order, the ECC block, the trailing UniqueInstanceID and the printed labels in order).
// Rows are built once, on first use, and never change.
//
// Image of a message: the fixed part, the counted list, the floating strings, the ECC block, then
// UniqueInstanceID. A floating string is a uint16 length n, n characters and zero bytes up to (n + 6) & ~3
// bytes; an ECC block an int32 length n, n bytes and zero bytes up to (n + 7) & ~3 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "messages/peripheral/kvq/kvq_fields.h"

// KVQ message types (the XRB message type on class 17).
enum KVQMsgType : int32_t {
    KVQ_MEDIA_LOGIN_REQ = 49,
    KVQ_MEDIA_LOGIN_RESP = 50,
    KVQ_MEDIA_LOGOUT_IND = 51,
    KVQ_MAKE_AGENT_ROUTABLE_IND = 52,
    KVQ_MAKE_AGENT_NOT_ROUTABLE_REQ = 53,
    KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP = 54,
    KVQ_MAKE_AGENT_READY_IND = 55,
    KVQ_MAKE_AGENT_NOT_READY_REQ = 56,
    KVQ_MAKE_AGENT_NOT_READY_RESP = 57,
    KVQ_OFFER_TASK_IND = 58,
    KVQ_OFFER_APPLICATION_TASK_REQ = 59,
    KVQ_OFFER_APPLICATION_TASK_RESP = 60,
    KVQ_START_TASK_IND = 61,
    KVQ_START_APPLICATION_TASK_REQ = 62,
    KVQ_START_APPLICATION_TASK_RESP = 63,
    KVQ_PAUSE_TASK_IND = 64,
    KVQ_RESUME_TASK_IND = 65,
    KVQ_WRAPUP_TASK_IND = 66,
    KVQ_END_TASK_IND = 67,
    KVQ_AGENT_MADE_NOT_ROUTABLE_EVENT = 68,
    KVQ_AGENT_INTERRUPT_ADVISORY_EVENT = 69,
    KVQ_AGENT_INTERRUPT_ACCEPTED_IND = 70,
    KVQ_AGENT_INTERRUPT_UNACCEPTED_IND = 71,
    KVQ_AGENT_INTERRUPT_DONE_ADVISORY_EVENT = 72,
    KVQ_AGENT_INTERRUPT_DONE_ACCEPTED_IND = 73,
    KVQ_CHANGE_MAX_TASK_LIMIT_REQ = 74,
    KVQ_CHANGE_MAX_TASK_LIMIT_RESP = 75,
    KVQ_OVERRIDE_LIMIT_REQ = 76,
    KVQ_OVERRIDE_LIMIT_RESP = 77,
    KVQ_UPDATE_TASK_CONTEXT_IND = 78,
    KVQ_BEGIN_AGENT_INIT_IND = 79,
    KVQ_AGENT_INIT_REQ = 80,
    KVQ_AGENT_INIT_RESP = 81,
    KVQ_END_AGENT_INIT_IND = 82,
    KVQ_TASK_INIT_IND = 83,
    KVQ_AGENT_INIT_READY_EVENT = 84,
    KVQ_FAILURE_RESP = 85,
    KVQ_APP_PATH_UP_REQ = 98,
    KVQ_APP_PATH_UP_RESP = 99,
    KVQ_APP_PATH_DOWN_IND = 100,
    KVQ_MAX_TASK_LIFETIME_EXCEEDED_EVENT = 101,
    KVQ_SET_APP_PATH_DATA_IND = 102,
    KVQ_TASK_INIT_REQ = 103,
    KVQ_TASK_INIT_RESP = 104,
    KVQ_APP_PATH_REMOVED_EVENT = 105,
    KVQ_GET_AGENT_TASKS_REQ = 112,
    KVQ_GET_AGENT_TASKS_RESP = 113,
    KVQ_SNAPSHOT_TASK_REQ = 114,
    KVQ_SNAPSHOT_TASK_RESP = 115,
    KVQ_AGENT_TASKS_REQUEST_EVENT = 116,
    KVQ_AGENT_TASKS_BEGIN_EVENT = 117,
    KVQ_AGENT_TASKS_EVENT = 118,
    KVQ_SNAPSHOT_TASK_EVENT = 119,
    KVQ_AGENT_TASKS_END_EVENT = 120,
    KVQ_DESKTOP_CONNECTED_IND = 121,
};

inline constexpr int32_t kKVQClassCount = 55;
inline constexpr int32_t kKVQMaxFixedLength = 72;
inline constexpr int32_t kKVQMaxStrings = 13;  // floating strings before the ECC block
inline constexpr int32_t kKVQMaxECCLength = 2000;
// An image and the 4-byte CTI number in front of it fill at most one 4012-byte body.
inline constexpr int32_t kKVQMaxImageLength = 4008;

enum class KVQWidth : uint8_t { I32, U16, U8, TaskID };
enum class KVQList : uint8_t { None, TaskIDs, MRDIDs, Members };

struct KVQFixedField {
    KVQField field;
    int32_t offset;
    KVQWidth width;
    int32_t dflt;  // value of a new message (every word of a TaskID)
};

// One printed item, resolved from the row's labels.
struct KVQPrintItem {
    enum Kind : uint8_t {
        kLiteral,        // text alone
        kValue,          // text, then the value of a fixed field, string or list
        kCallVarsBegin,  // the items up to kCallVarsEnd only when call variables are shown
        kCallVarsEnd,
        kECC,             // the ECC table when shown and present, else text
        kUniqueInstance,  // ", UniqueInstanceID = " and the value when not empty
    };
    Kind kind;
    std::string text;
    KVQField field = KVQField::kCount;
};

struct KVQClassSpec {
    int32_t type = 0;
    const char* className = "";
    const char* typeName = "";  // upper-case name without the "KVQ_" prefix
    int32_t fixedLength = 0;
    std::vector<KVQFixedField> fields;
    KVQList list = KVQList::None;
    KVQField countField = KVQField::kCount;  // the fixed field that counts TaskIDs or MRDIDs
    std::vector<KVQField> strings;           // floating strings before the ECC block, in order
    bool ecc = false;
    bool uniqueInstance = false;
    // ECC classes: plain ToString answers with both flags off (the two that QVO sends), else empty.
    bool plainPrintsWithFlags = false;
    std::vector<KVQPrintItem> print;

    const KVQFixedField* FindFixed(KVQField field) const;
    // Position of a floating string in `strings`, or -1.
    int32_t StringIndex(KVQField field) const;
};

// The row of a message type, or null when the type is no KVQ class.
const KVQClassSpec* FindKVQClass(int32_t type);
// Every row, ordered by type.
const std::vector<const KVQClassSpec*>& AllKVQClasses();
// Labels that did not resolve while the rows were built ("class: label"); empty when the catalogue is sound.
const std::vector<std::string>& KVQCatalogueFaults();

// "KVQ_" and the upper-case name of a KVQ type, "<KVQ Msg Type(%d)>" for any other number.
std::string KVQMsgTypeName(int32_t type);
