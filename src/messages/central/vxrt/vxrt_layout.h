// The description language of the VXRT message catalogue. Every message type has one VXRTClassInfo: its
// name, fixed body length, dialogue and context flags, the defaults of a new message, every body field
// (name, offset, width, kind, count), and the pieces of its trace text. The one description serves the
// typed accessors, the trace printer, the wrapper's length checks and the tests.
//
// Internal layout of a message: 8-byte header {int32 type, uint16 revision, uint16 0}, then the fixed body,
// then (SERVICE_UPDATE and VRU_CONNECT only) a tail of int16 agent services. Field offsets count from the
// start of the body; integers are little-endian; text fields hold at most width - 1 characters and a NUL.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vxrt {

inline constexpr uint16_t kVXRTRevision = 0x1261;
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kHeaderType = 0;
inline constexpr size_t kHeaderRevision = 4;
inline constexpr size_t kHeaderReserved = 6;
// Largest body (fixed part and tail) of any message.
inline constexpr size_t kMaxBodySize = 4000;

enum VXRTType : int32_t {
    BEGIN_RC_REQ = 1,
    BEGIN_RC_RESP = 2,
    HALT_RC_REQ = 3,
    HALT_RC_RESP = 4,
    RC_DEVIANT_MSG_RCVD = 5,
    VXRT_METERS = 6,
    NEW_CALL = 7,
    CONNECT = 8,
    CALL_EVENT_REPORT = 9,
    REROUTE_REQ = 10,
    ACTIVITY_TEST_REQ = 11,
    ACTIVITY_TEST_RESP = 12,
    CALL_GAP = 13,
    REQUEST_INSTRUCTION = 14,
    RUN_SCRIPT = 15,
    SCRIPT_RESP = 16,
    DIALOG_FAIL = 17,
    DIALOG_ERROR_CONF = 18,
    ACTIVE_PATH_IND = 19,
    RELEASE_IND = 20,
    BLIND_TRANSFER_CONF = 21,
    TRANSFER_EVENT = 22,
    CALL_FAILED_EVENT_IND = 23,
    VRU_QUEUE_SERVICE = 24,
    VRU_QUEUE_EVENT = 25,
    TERMINATE_DIALOG_REQ = 26,
    TERMINATE_DIALOG_RESP = 27,
    ROUTING_ENABLED_EVENT = 28,
    ROUTING_DISABLED_EVENT = 29,
    MICROAPP_CONTEXT = 30,
    MICROAPP_PLAY = 31,
    MICROAPP_PLAY_CONTINUE = 32,
    MICROAPP_COLLECT_DATA = 33,
    MICROAPP_MENU = 34,
    MICROAPP_RESULT = 35,
    NET_EVENT_REPORT = 36,
    CONSULT_CONF = 37,
    CALL_HELD_EVENT_IND = 38,
    CALL_ORIGINATED_EVENT_IND = 39,
    CALL_ESTABLISHED_EVENT_IND = 40,
    ALTERNATE_CALL_REQ_IND = 41,
    ALTERNATE_CALL_CONF_IND = 42,
    RETRIEVED_EVENT = 43,
    RECONNECT_CALL_REQ_IND = 44,
    RECONNECT_CALL_CONF_IND = 45,
    CONNECTION_CLEARED_EVENT = 46,
    CONSULT_TRANSFER_REQ = 47,
    CONSULT_TRANSFER_CONF = 48,
    CONFERENCE_CALL_REQ_IND = 49,
    CONFERENCE_CALL_CONF_IND = 50,
    CONFERENCED_EVENT = 51,
    DROP_CONNECTION_REQ = 52,
    DROP_CONNECTION_CONF = 53,
    CALL_TYPE_CHANGE = 54,
    GET_QUEUED_TASK_REQ = 55,
    GET_QUEUED_TASK_RESP = 56,
    KQ_GRACEFUL_SHUTDOWN = 57,
    VRU_CONNECT = 58,
    SERVICE_UPDATE = 59,
    KQ_GRACEFUL_SHUTDOWN_RESPONSE = 60,
};
inline constexpr int32_t kFirstVXRTType = 1;
inline constexpr int32_t kLastVXRTType = 60;

enum class FieldKind : uint8_t {
    Int32,
    Int16,
    UInt16,
    UInt8,
    Text,            // NUL-terminated text of at most width - 1 characters
    CallIDs,         // call-id set, 36 bytes
    ShortCallID,     // short call id, 8 bytes
    MediaSpecifier,  // media specifier, 255 bytes
    Bytes,           // carried without interpretation
};

// One body field, or an array of count fields that lie stride bytes apart.
struct VXRTField {
    const char* name;
    uint16_t offset;
    uint16_t width;
    FieldKind kind;
    uint16_t count = 1;
    uint16_t stride = 0;  // 0: width

    constexpr uint16_t Stride() const { return stride ? stride : width; }
    constexpr uint32_t End() const { return offset + (count - 1u) * Stride() + width; }
    constexpr bool IsInteger() const { return kind <= FieldKind::UInt8; }
};

constexpr VXRTField Int32(const char* name, uint16_t offset, uint16_t count = 1, uint16_t stride = 0) {
    return {name, offset, 4, FieldKind::Int32, count, stride};
}
constexpr VXRTField Int16(const char* name, uint16_t offset, uint16_t count = 1, uint16_t stride = 0) {
    return {name, offset, 2, FieldKind::Int16, count, stride};
}
constexpr VXRTField UInt16(const char* name, uint16_t offset) {
    return {name, offset, 2, FieldKind::UInt16};
}
constexpr VXRTField UInt8(const char* name, uint16_t offset) {
    return {name, offset, 1, FieldKind::UInt8};
}
constexpr VXRTField Text(const char* name, uint16_t offset, uint16_t width, uint16_t count = 1) {
    return {name, offset, width, FieldKind::Text, count};
}
constexpr VXRTField CallIDs(const char* name, uint16_t offset) {
    return {name, offset, 36, FieldKind::CallIDs};
}
constexpr VXRTField ShortCallID(const char* name, uint16_t offset) {
    return {name, offset, 8, FieldKind::ShortCallID};
}
constexpr VXRTField Media(const char* name, uint16_t offset, uint16_t count = 1) {
    return {name, offset, 255, FieldKind::MediaSpecifier, count};
}
constexpr VXRTField Bytes(const char* name, uint16_t offset, uint16_t width) {
    return {name, offset, width, FieldKind::Bytes};
}

// Fields every body starts with; dialogue bodies continue with DID and DIDRelSeqNo.
namespace common {
inline constexpr VXRTField RCID = Int32("RCID", 0);
inline constexpr VXRTField PID = Int32("PID", 4);
inline constexpr VXRTField DID = Int32("DID", 8);
inline constexpr VXRTField DIDRelSeqNo = Int32("DIDRelSeqNo", 12);
}  // namespace common

// How a trace argument is rendered.
enum class ArgStyle : uint8_t {
    Value,            // the integer, or the text of a text field
    FlagTF,           // %c: 'T' or 'F'
    FlagYN,           // %c: 'Y' or 'N'
    OperationCode,    // %s: OperationCodeName
    CooperationFlag,  // %s: CooperationFlagName
    Index,            // the loop index of a counted piece
    Number,           // the loop index + 1
    Constant,         // the number in `element`
};

// One argument: a field (element `element` of an array field, or the loop index in a counted piece).
struct VXRTArg {
    const VXRTField* field = nullptr;
    ArgStyle style = ArgStyle::Value;
    uint16_t element = 0;
};
constexpr VXRTArg A(const VXRTField& field, uint16_t element = 0) {
    return {&field, ArgStyle::Value, element};
}
constexpr VXRTArg TF(const VXRTField& field) {
    return {&field, ArgStyle::FlagTF, 0};
}
constexpr VXRTArg YN(const VXRTField& field) {
    return {&field, ArgStyle::FlagYN, 0};
}
constexpr VXRTArg OpCode(const VXRTField& field) {
    return {&field, ArgStyle::OperationCode, 0};
}
constexpr VXRTArg Coop(const VXRTField& field) {
    return {&field, ArgStyle::CooperationFlag, 0};
}
constexpr VXRTArg Index() {
    return {nullptr, ArgStyle::Index, 0};
}
constexpr VXRTArg Number() {
    return {nullptr, ArgStyle::Number, 0};
}
constexpr VXRTArg Constant(uint16_t value) {
    return {nullptr, ArgStyle::Constant, value};
}
// In a counted piece, an array field's element is the loop index.
constexpr VXRTArg Each(const VXRTField& field) {
    return {&field, ArgStyle::Value, 0};
}

enum class PieceKind : uint8_t {
    Format,               // the format with its arguments
    CallIDs,              // VXRTPrintCallIDs with the format as label and args[0]
    PeripheralVariables,  // a counted piece, only when the trace asks for variables
    Context,              // the context's variable table, only when the trace asks for the context
    Media,                // the format, then PrintMediaSpecifier, for every element of args[0]
    // The format once per entry i (array arguments take element i) below the count field's value, or
    // below the arrays' capacity when there is no count field, and never past that capacity; the
    // condition is tested per entry.
    Counted,
    AgentServices,  // " AgentServices=[%s]" of the object's agent services
};

enum class Condition : uint8_t {
    Always,
    AnyText,      // a text argument is not empty
    PstnTrunk,    // args[0] text not empty or args[1] not -1
    HasServices,  // the message has agent services
};

struct VXRTPiece {
    PieceKind kind;
    const char* format;
    std::array<VXRTArg, 12> args{};
    Condition condition = Condition::Always;
    const VXRTField* count = nullptr;  // Counted: the count field
};

// Shorthands for the pieces of the descriptions.
template <class... Args>
constexpr VXRTPiece Fmt(const char* format, Args... args) {
    return {PieceKind::Format, format, {args...}};
}
// Written only when one of its text arguments is not empty.
template <class... Args>
constexpr VXRTPiece IfText(const char* format, Args... args) {
    return {PieceKind::Format, format, {args...}, Condition::AnyText};
}
constexpr VXRTPiece Ids(const char* label, const VXRTField& callIds) {
    return {PieceKind::CallIDs, label, {A(callIds)}};
}
// " PV%d=%s" for each of the ten peripheral variables, numbered from 1.
constexpr VXRTPiece PVs(const VXRTField& variables) {
    return {PieceKind::PeripheralVariables, " PV%d=%s", {Number(), Each(variables)}};
}
constexpr VXRTPiece Ctx() {
    return {PieceKind::Context, ""};
}
// " Label(Type=%d)=%s" for each label whose text is not empty.
constexpr VXRTPiece Labels(const VXRTField& types, const VXRTField& texts) {
    return {PieceKind::Counted, " Label(Type=%d)=%s", {Each(types), Each(texts)}, Condition::AnyText};
}
constexpr VXRTPiece Location(const VXRTField& pkid, const VXRTField& name) {
    return IfText(" LocationParam(PKID=%s,Name=%s)", A(pkid), A(name));
}
constexpr VXRTPiece PstnTrunk(const VXRTField& id, const VXRTField& channel) {
    return {PieceKind::Format, " PstnTrkGrp(ID=%s,Chann#=%d)", {A(id), A(channel)}, Condition::PstnTrunk};
}
constexpr VXRTPiece UUIPiece(const VXRTField& type, const VXRTField& text,
                             const char* format = " UUI(Type=%d)=%s") {
    return IfText(format, A(type), A(text));
}
// The prefix, then PrintMediaSpecifier, for each specifier of the field.
constexpr VXRTPiece Prompt(const char* prefix, const VXRTField& specifiers) {
    return {PieceKind::Media, prefix, {A(specifiers)}};
}
constexpr VXRTPiece Services() {
    return {PieceKind::AgentServices, ""};
}

struct VXRTDefault {
    const VXRTField* field;
    int32_t value;
};

class VXRTBaseMSG;

// Which base text a trace starts with.
enum class TraceHead : uint8_t { Base, Dialogue };

struct VXRTClassInfo {
    int32_t type;
    const char* name;       // type name as the name table holds it
    const char* className;  // VXRTMSG + this; null for the types that only the wire codec converts
    uint16_t fixedLength;
    bool dialog;
    bool ecc;
    bool trailingBlank;  // GetMsgName ends with one blank
    TraceHead head;
    uint16_t pieceSize;  // bytes of the buffer each trace piece is formatted into
    std::span<const VXRTDefault> defaults;
    std::span<const VXRTField* const> fields;
    std::span<const VXRTPiece> pieces;
    const VXRTField* eccLength = nullptr;     // ECCDataLen (ECCData follows it)
    const VXRTField* serviceCount = nullptr;  // NumAgentServices; the tail starts after the fixed body
    // Fields holding a count that a received message must not have negative.
    std::span<const VXRTField* const> counts = {};
    // Builds an object of the class: new (null buffer) or wrapped around a received internal buffer.
    VXRTBaseMSG* (*create)(uint8_t* buffer) = nullptr;
};

}  // namespace vxrt
