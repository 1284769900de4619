/*
 * Builds CSTA request messages, either new, from a received request or from a frame record, and
 * reads and writes their fields. Each path starts with Initialise, which lays down defaults from
 * the field table in m_Spec; a copy or load then overwrites them. Accessors find a field through
 * At(), in the fixed part or in the private record of area 2, so callers work with field indexes
 * and not offsets. A refused source leaves the object usable but marked in m_Construction. The
 * agent greeting confirmation at the end sets its header itself, without a field table.
 */
#include "messages/peripheral/tpcsta/tpcsta_request.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/csta_names.h"
#include "platform/byte_order.h"

namespace {

// The limit is applied both when the size is written and when it is read, so a larger size already
// present in the field does not lead a reader beyond 2000 bytes.
constexpr int32_t kECCMax = 2000;
// With its two-byte length, two-byte protocol and the closing NUL, a full block takes 4 + 130 + 1
// = 135 bytes.
constexpr int32_t kUserToUserMax = 130;
constexpr size_t kUserToUserData = 4;  // data bytes behind the length and the protocol

// Reads a text field of `width` bytes (no NUL needed) as a C string.
std::string BoundedText(const uint8_t* field, size_t width) {
    // Stops at the first NUL or at the width, whichever comes first, so a field filled to its last
    // byte is read without touching its neighbour.
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, width));
}

// The decimal value of a text field, 0 when it holds no number.
int32_t TextNumber(const std::string& text) {
    // Leading digits count and the rest is ignored: "12ab" gives 12, "ab" gives 0.
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

TPCSTARequestMsg::TPCSTARequestMsg(const RequestSpec& spec, uint16_t peripheralId, int32_t invokeId,
                                   int32_t clientInvokeId)
    : TPCSTAMsg(invokeId, clientInvokeId), m_Spec(spec) {
    // Initialise reads the field table, so m_Spec has to be bound in the initialiser list before
    // this call.
    Initialise(peripheralId, invokeId, clientInvokeId);
}

TPCSTARequestMsg::TPCSTARequestMsg(const RequestSpec& spec, uint16_t peripheralId, const CSTAImage& request,
                                   const uint8_t* requestArea)
    : TPCSTAMsg(request.InvokeID(), request.ClientInvokeID()), m_Spec(spec) {
    // Defaults go in before the copy, so that whatever the request does not supply, or a refused
    // request as a whole, still leaves defined values. The invoke ids are taken over even when the
    // request is refused.
    Initialise(peripheralId, request.InvokeID(), request.ClientInvokeID());
    CopyFromRequest(request, requestArea);
}

TPCSTARequestMsg::TPCSTARequestMsg(const RequestSpec& spec, uint16_t peripheralId, const uint8_t* record,
                                   const uint8_t* end, CSTAReadReporter* reporter)
    : TPCSTAMsg(-1, 0), m_Spec(spec) {
    // The message starts with invoke id -1 and client invoke id 0, and a failed load gets the same
    // mark as a request of the wrong type.
    Initialise(peripheralId, -1, 0);
    if (!LoadFrameRecord(record, end, reporter)) m_Construction = kRequestWrongMessage;
}

// The order matters: the fixed part and the record are cleared first, the defaults that are not
// zero are written over them, and the record is counted into area 2 last.
void TPCSTARequestMsg::Initialise(uint16_t peripheralId, int32_t invokeId, int32_t clientInvokeId) {
    Reset(invokeId, clientInvokeId);
    m_Image.SetHeader(peripheralId, kCSTAClassRequest, m_Spec.eventType);
    m_Image.SetInvokeIDs(invokeId, clientInvokeId);
    std::memset(m_Image.Fixed(), 0, kCSTAFixedPartSize);
    // The loop below writes only the defaults that may differ from 0; texts and lists rely on this
    // clearing to start empty.
    if (m_Spec.recordSize > 0) std::memset(PrivateDataAt(Area2(), 0), 0, m_Spec.recordSize);
    for (int i = 0; i < m_Spec.count; ++i) {
        const ReqFieldSpec& field = m_Spec.fields[i];
        switch (field.kind) {
            case ReqKind::kConnection:
                ResetConnectionID(At(i));
                break;
            case ReqKind::kInt32:
            case ReqKind::kInt16:
            case ReqKind::kUInt8:
                SetInt(i, field.defaultValue);
                break;
            case ReqKind::kUserToUser:
                platform::StoreU16(At(i) + 2, 0xFFFF);  // protocol -1: none
                break;
            default:
                break;  // texts, call variables, the ECC size and lists start zero
        }
    }
    // the record, built in place, is taken into area 2's used length
    if (m_Spec.recordSize > 0)
        AppendPrivateData(Area2(), PrivateDataAt(Area2(), 0), m_Spec.recordSize, kPrivateArea2Size);
}

void TPCSTARequestMsg::CopyFromRequest(const CSTAImage& request, const uint8_t* requestArea) {
    // Both refusals return before a single field is copied, so a refused message holds its
    // defaults and never a mixture.
    if (request.EventClass() != kCSTAClassRequest || request.EventType() != m_Spec.eventType) {
        LNQTraceMessage("Construction of %s failed eventClass=%d eventType=%d", m_Spec.className,
                        request.EventClass(), request.EventType());
        m_Construction = kRequestWrongMessage;
        return;
    }
    // The length comes from the caller's area and later sets the size of a memcpy, so it must be
    // checked first. Requests that do not take the area ignore it, whatever its length.
    if (m_Spec.takesCtiArea && requestArea != nullptr &&
        PrivateDataLength(requestArea) > kPrivateArea2DataMax) {
        LNQTraceMessage("Construction of %s failed: private data of %d bytes exceeds %d bytes",
                        m_Spec.className, PrivateDataLength(requestArea),
                        static_cast<int>(kPrivateArea2DataMax));
        m_Construction = kRequestAreaTooLarge;
        return;
    }
    for (int i = 0; i < m_Spec.count; ++i) {
        const ReqFieldSpec& field = m_Spec.fields[i];
        // Fields in the private record arrive with the copy of the whole area at the end; copying
        // them from the fixed part would read unrelated bytes.
        if (field.inRecord) continue;
        const uint8_t* source = request.Fixed() + field.offset;
        switch (field.kind) {
            case ReqKind::kConnection:
                SetConnectionID(i, ConnectionCallID(source), ConnectionDeviceID(source).c_str(),
                                ConnectionDeviceIDType(source));
                break;
            case ReqKind::kTextCut:
            case ReqKind::kTextTerminated:
                // The text passes through the setter's limit again: a terminated field of 32 bytes
                // filled to the end arrives with 31 characters, a cut one with all 32.
                SetText(i, BoundedText(source, field.width).c_str());
                break;
            case ReqKind::kInt32:
                SetInt(i, static_cast<int32_t>(platform::LoadU32(source)));
                break;
            case ReqKind::kInt16:
                // The cast to a signed type keeps negative values: 0xFFFF becomes -1 and not
                // 65535.
                SetInt(i, static_cast<int16_t>(platform::LoadU16(source)));
                break;
            case ReqKind::kUInt8:
                SetInt(i, source[0]);
                break;
            // The remaining kinds, such as user-to-user data or the ECC block, are not taken from
            // the fixed part and keep their defaults.
            default:
                break;
        }
    }
    // Header and data replace the default record together. When the received area is shorter than
    // the record, the bytes behind it keep their defaults: 8 bytes over a record of 20 leave 8 to
    // 19 as Initialise set them, and At() still reads them there.
    if (m_Spec.takesCtiArea && requestArea != nullptr)
        std::memcpy(Area2(), requestArea, kPrivateDataHeaderSize + PrivateDataLength(requestArea));
}

// The index is not checked, so it must be below m_Spec.count. The pointer leads into this message
// and is valid as long as the message is.
uint8_t* TPCSTARequestMsg::At(int field) {
    const ReqFieldSpec& spec = m_Spec.fields[field];
    return spec.inRecord ? PrivateDataAt(Area2(), spec.offset) : m_Image.Fixed() + spec.offset;
}

const uint8_t* TPCSTARequestMsg::At(int field) const {
    const ReqFieldSpec& spec = m_Spec.fields[field];
    return spec.inRecord ? PrivateDataAt(Area2(), spec.offset) : m_Image.Fixed() + spec.offset;
}

// Returns the first field of the kind, so a second one in the same request would not be reached.
// Callers turn -1 into a call without effect or an empty result.
int TPCSTARequestMsg::FindKind(ReqKind kind) const {
    for (int i = 0; i < m_Spec.count; ++i) {
        if (m_Spec.fields[i].kind == kind) return i;
    }
    return -1;
}

void TPCSTARequestMsg::SetConnectionID(int field, int32_t callId, const char* deviceId,
                                       int32_t deviceIdType) {
    // The qualifier is needed, because the plain name finds this member, which takes a field index
    // and not an address.
    TCPCSTAMSG::SetConnectionID(At(field), callId, deviceId, deviceIdType);
}

void TPCSTARequestMsg::SetText(int field, const char* text) {
    const ReqFieldSpec& spec = m_Spec.fields[field];
    uint8_t* target = At(field);
    // Clearing the full width first keeps the tail of a longer old text from showing behind a
    // shorter new one. It also makes a null text mean an empty field.
    std::memset(target, 0, spec.width);
    if (text == nullptr) return;
    // A terminated field gives up its last byte for the NUL: a width of 64 keeps 63 characters,
    // while a cut field may use all 64 and then has no NUL.
    const size_t room = spec.kind == ReqKind::kTextTerminated ? spec.width - 1u : spec.width;
    std::memcpy(target, text, strnlen(text, room));
}

std::string TPCSTARequestMsg::GetText(int field) const {
    return BoundedText(At(field), m_Spec.fields[field].width);
}

// Values are narrowed to the field without a range check. In a one-byte field 256 is stored as 0
// and -1 reads back as 255, while a 16-bit field returns -1 unchanged because GetInt extends its
// sign.
void TPCSTARequestMsg::SetInt(int field, int32_t value) {
    uint8_t* target = At(field);
    switch (m_Spec.fields[field].kind) {
        case ReqKind::kInt16:
            platform::StoreU16(target, static_cast<uint16_t>(value));
            break;
        case ReqKind::kUInt8:
            target[0] = static_cast<uint8_t>(value);
            break;
        default:
            platform::StoreU32(target, static_cast<uint32_t>(value));
            break;
    }
}

int32_t TPCSTARequestMsg::GetInt(int field) const {
    const uint8_t* source = At(field);
    switch (m_Spec.fields[field].kind) {
        case ReqKind::kInt16:
            return static_cast<int16_t>(platform::LoadU16(source));
        case ReqKind::kUInt8:
            return source[0];
        default:
            return static_cast<int32_t>(platform::LoadU32(source));
    }
}

// Has no effect for a request whose table lists no call variables.
void TPCSTARequestMsg::SetCallVariables(const uint8_t* variables) {
    const int field = FindKind(ReqKind::kCallVariables);
    if (field >= 0) CopyCallVariables(At(field), variables);
}

// Leaves the caller's buffer untouched when the request has no such field, so it needs defined
// contents beforehand.
void TPCSTARequestMsg::GetCallVariables(uint8_t* variables) const {
    const int field = FindKind(ReqKind::kCallVariables);
    if (field >= 0) CopyCallVariables(variables, At(field));
}

void TPCSTARequestMsg::SetECC(int32_t size, const uint8_t* bindata) {
    const int field = FindKind(ReqKind::kECC);
    if (field < 0) return;
    // Null data or a negative size becomes an empty block. This has to precede the upper limit and
    // the memcpy, where a negative size would turn into a huge unsigned one.
    if (bindata == nullptr || size < 0) size = 0;
    size = std::min(size, kECCMax);
    // The size field decides how much is valid. A shorter block leaves older bytes behind it in
    // place, and 2500 bytes are stored as the first 2000 with a size of 2000.
    platform::StoreU32(At(field), static_cast<uint32_t>(size));
    if (size > 0) std::memcpy(At(field) + 4, bindata, static_cast<size_t>(size));
}

// A null result means that the request has no ECC field; an empty block gives a valid pointer with
// size 0. The data stays in the message and is not copied.
const uint8_t* TPCSTARequestMsg::GetECC(int32_t* size) const {
    const int field = FindKind(ReqKind::kECC);
    if (field < 0) {
        *size = 0;
        return nullptr;
    }
    *size = std::clamp(static_cast<int32_t>(platform::LoadU32(At(field))), 0, kECCMax);
    return At(field) + 4;
}

void TPCSTARequestMsg::SetUserToUserData(const uint8_t* bytes, int32_t length) {
    SetUserToUserData(bytes, length, -1);
}

// The block is a 16-bit length, a 16-bit protocol, then the data and a NUL behind it.
void TPCSTARequestMsg::SetUserToUserData(const uint8_t* bytes, int32_t length, int16_t protocol) {
    const int field = FindKind(ReqKind::kUserToUser);
    if (field < 0) return;
    uint8_t* block = At(field);
    // Empty input resets all three parts, and the protocol passed in is dropped: without data it
    // reads back as -1.
    if (bytes == nullptr || length <= 0) {
        platform::StoreU16(block, 0);
        platform::StoreU16(block + 2, 0xFFFF);
        block[kUserToUserData] = 0;
        return;
    }
    const int32_t kept = std::min(length, kUserToUserMax);
    std::memcpy(block + kUserToUserData, bytes, static_cast<size_t>(kept));
    // The NUL lies outside the stored length. With 200 bytes given, 130 are kept and it lands at 4
    // + 130 = 134, so the block needs 135 bytes in the layout.
    block[kUserToUserData + kept] = 0;
    platform::StoreU16(block, static_cast<uint16_t>(kept));
    platform::StoreU16(block + 2, static_cast<uint16_t>(protocol));
}

int32_t TPCSTARequestMsg::GetUserToUserLength() const {
    const int field = FindKind(ReqKind::kUserToUser);
    // The length is bounded again because it may not have come through the setter; a stored 65535
    // is reported as 130.
    return field < 0 ? 0 : std::min<int32_t>(platform::LoadU16(At(field)), kUserToUserMax);
}

int16_t TPCSTARequestMsg::GetUserToUserProtocol() const {
    const int field = FindKind(ReqKind::kUserToUser);
    return field < 0 ? -1 : static_cast<int16_t>(platform::LoadU16(At(field) + 2));
}

// The data may contain NUL bytes of its own, so it has to be read with GetUserToUserLength and not
// as a C string.
const uint8_t* TPCSTARequestMsg::GetUserToUserData() const {
    const int field = FindKind(ReqKind::kUserToUser);
    return field < 0 ? nullptr : At(field) + kUserToUserData;
}

// The field is text, and -1 is kept as an empty one instead of the characters "-1". GetAGID turns
// empty text back into -1, so the value survives the round trip.
void TPCSTAAssociateDataMsg::SetAGID(int32_t agentId) {
    if (agentId == -1) {
        SetText(kAGID, nullptr);
        return;
    }
    // The longest value, -2147483648, needs 11 characters and a NUL, so 16 bytes hold every agent
    // id.
    char text[16];
    std::snprintf(text, sizeof text, "%d", agentId);
    SetText(kAGID, text);
}

int32_t TPCSTAAssociateDataMsg::GetAGID() const {
    const std::string text = GetText(kAGID);
    // Text that is present but holds no number gives 0, not -1, which is kept for the empty field.
    return text.empty() ? -1 : TextNumber(text);
}

// Reads 69 bytes from the block: a 32-bit type, one byte for on or off, and a DN of 64 characters
// from offset 5 that may lack a NUL. The block is not checked for null.
void TPCSTASetFwdMsg::SetForwarding(const uint8_t* block) {
    SetInt(kForwardingType, static_cast<int32_t>(platform::LoadU32(block)));
    SetInt(kForwardingOn, block[4]);
    SetText(kForwardDn, BoundedText(block + 5, 64).c_str());
}

namespace {

constexpr size_t kGroupWidth = 32;
// Four 32-bit numbers and the device text make up an entry: 4 * 4 + 64 = 80.
constexpr size_t kHandledCallSize = 80;
constexpr size_t kHandledDeviceWidth = 64;

}  // namespace

// The stored count may be negative or too large, so loops and entry addresses use this bounded
// one; -5 counts as 0.
int32_t TPCSTASetAgentStateMsg::HandledCallCount() const {
    return std::clamp(GetInt(kNumHandledCalls), 0, kMaxHandledCalls);
}

int32_t TPCSTASetAgentStateMsg::AdditionalGroupCount() const {
    return std::clamp(GetInt(kNumAdditionalGroups), 0, kMaxAdditionalGroups);
}

void TPCSTASetAgentStateMsg::AddHandledCall(int32_t callId, int32_t sg, int32_t lt, int32_t ct,
                                            const char* dev) {
    const int32_t count = HandledCallCount();
    // A full list drops the new call without telling the caller.
    if (count >= kMaxHandledCalls) return;
    uint8_t* entry = At(kHandledCalls) + count * kHandledCallSize;
    platform::StoreU32(entry, static_cast<uint32_t>(callId));
    platform::StoreU32(entry + 4, static_cast<uint32_t>(sg));
    platform::StoreU32(entry + 8, static_cast<uint32_t>(lt));
    platform::StoreU32(entry + 12, static_cast<uint32_t>(ct));
    std::memset(entry + 16, 0, kHandledDeviceWidth);
    // At most 63 characters are copied over the cleared 64 bytes, so the device text ends with a
    // NUL.
    if (dev != nullptr) std::memcpy(entry + 16, dev, strnlen(dev, kHandledDeviceWidth - 1));
    // The count is raised after the entry is complete, starting from the bounded value: with a
    // stored -5 the entry goes to index 0 and the count becomes 1.
    SetInt(kNumHandledCalls, count + 1);
}

// Returns false past the last entry and leaves out unchanged, which lets a loop use the result as
// its end condition.
bool TPCSTASetAgentStateMsg::GetHandledCall(int index, HandledCall* out) const {
    if (index < 0 || index >= HandledCallCount()) return false;
    const uint8_t* entry = At(kHandledCalls) + index * kHandledCallSize;
    out->callId = static_cast<int32_t>(platform::LoadU32(entry));
    out->sg = static_cast<int32_t>(platform::LoadU32(entry + 4));
    out->lt = static_cast<int32_t>(platform::LoadU32(entry + 8));
    out->ct = static_cast<int32_t>(platform::LoadU32(entry + 12));
    out->dev = BoundedText(entry + 16, kHandledDeviceWidth);
    return true;
}

// The index is checked against the capacity, not the current count, and the count is not changed.
// The caller has to set kNumAdditionalGroups as well, or the group is stored but not printed.
void TPCSTASetAgentStateMsg::SetAdditionalGroup(int index, const char* text) {
    if (index < 0 || index >= kMaxAdditionalGroups) return;
    uint8_t* target = At(kAdditionalGroups) + index * kGroupWidth;
    std::memset(target, 0, kGroupWidth);
    // A group may fill all 32 bytes and then has no NUL; GetAdditionalGroup reads it by width for
    // that reason.
    if (text != nullptr) std::memcpy(target, text, strnlen(text, kGroupWidth));
}

std::string TPCSTASetAgentStateMsg::GetAdditionalGroup(int index) const {
    if (index < 0 || index >= kMaxAdditionalGroups) return std::string();
    return BoundedText(At(kAdditionalGroups) + index * kGroupWidth, kGroupWidth);
}

void TPCSTASetAgentStateMsg::Print(const char* label, int dump, int detail) {
    const std::string dev = GetText(kDev);
    const std::string sg = GetText(kSG);
    const std::string positionId = GetText(kPositionID);
    const std::string supervisorId = GetText(kSupervisorID);
    const std::string clientAddress = GetText(kClientAddress);
    const std::string terminalName = GetText(kTerminalName);
    const int32_t sgValue = TextNumber(sg);
    const char* mode = CSTAAgentModeName(GetInt(kAgentMode));
    // Both forms trace the same fields except for the agent id, which appears only when detail is
    // not 0.
    if (detail != 0) {
        LNQTraceMessage(
            "CSTASetAgentState: %s InvokeID=0x%x Dev=%s AgentMode=%s AGID=%s SG=%s(0x%x)) SSOEnabled = %d "
            "PrivateData: EventReasonCode=%d WorkMode=%d NumAdditionalGroups=%d PositionID=%s "
            "SupervisorID=%s ClientAddress=%s TerminalName=%s",
            label, m_InvokeID, dev.c_str(), mode, GetText(kAGID).c_str(), sg.c_str(), sgValue,
            GetInt(kSSOEnabled), GetInt(kEventReasonCode), GetInt(kWorkMode), GetInt(kNumAdditionalGroups),
            positionId.c_str(), supervisorId.c_str(), clientAddress.c_str(), terminalName.c_str());
    } else {
        LNQTraceMessage(
            "CSTASetAgentState: %s InvokeID=0x%x Dev=%s AgentMode=%s SG=%s(0x%x)) SSOEnabled = %d "
            "PrivateData: EventReasonCode=%d WorkMode=%d NumAdditionalGroups=%d PositionID=%s "
            "SupervisorID=%s ClientAddress=%s TerminalName=%s",
            label, m_InvokeID, dev.c_str(), mode, sg.c_str(), sgValue, GetInt(kSSOEnabled),
            GetInt(kEventReasonCode), GetInt(kWorkMode), GetInt(kNumAdditionalGroups), positionId.c_str(),
            supervisorId.c_str(), clientAddress.c_str(), terminalName.c_str());
    }
    std::string groups;
    // Large enough for the longer of the two pieces: about 40 fixed characters, a device of up to
    // 64 and four numbers of at most 11 each stay below 160.
    char piece[160];
    // The loop runs to the bounded count, while the line above traces the stored one, so an odd
    // count stays visible in the trace without leading outside the list.
    for (int i = 0; i < AdditionalGroupCount(); ++i) {
        const std::string group = GetAdditionalGroup(i);
        std::snprintf(piece, sizeof piece, "%s%s(0x%x)", i > 0 ? ", " : "", group.c_str(), TextNumber(group));
        groups += piece;
    }
    if (!groups.empty()) LNQTraceMessage("AdditionalGroups=%s", groups.c_str());
    std::string calls;
    HandledCall call;
    // GetHandledCall checks the index itself and ends the loop by returning false; the same call
    // object is refilled on each pass.
    for (int i = 0; GetHandledCall(i, &call); ++i) {
        std::snprintf(piece, sizeof piece, "HandledCalls[%ld]: CallID %ld, SG %ld, LT %ld, Dev %s.",
                      static_cast<long>(i), static_cast<long>(call.callId), static_cast<long>(call.sg),
                      static_cast<long>(call.lt), call.dev.c_str());
        calls += piece;
    }
    if (!calls.empty()) LNQTraceMessage("CSTASetAgentState: %s, HandledCalls=%s", label, calls.c_str());
    if (dump != 0) PrivateDataDump();
}

TPCSTAAgentGreetingControlConfMsg::TPCSTAAgentGreetingControlConfMsg(uint16_t peripheralId, int32_t invokeId,
                                                                     int32_t clientInvokeId)
    : TPCSTAMsg(invokeId, clientInvokeId) {
    m_Image.SetHeader(peripheralId, kCSTAClassConfirmation, kEventType);
    m_Image.SetInvokeIDs(invokeId, clientInvokeId);
}

// The received image supplies just the two invoke ids; the area passed as the third argument is
// ignored.
TPCSTAAgentGreetingControlConfMsg::TPCSTAAgentGreetingControlConfMsg(uint16_t peripheralId,
                                                                     const CSTAImage& received,
                                                                     const uint8_t*)
    : TPCSTAAgentGreetingControlConfMsg(peripheralId, received.InvokeID(), received.ClientInvokeID()) {
    // The check follows the delegated constructor, so a refused message still carries its own
    // class and type in the header and is told apart by m_Constructed alone.
    if (!CheckCSTAEventType(received, kCSTAClassConfirmation, kEventType)) {
        LNQTraceMessage("Construction of TPCSTAAgentGreetingControlConfMsg failed eventClass=%d eventType=%d",
                        received.EventClass(), received.EventType());
        m_Constructed = false;
    }
}
