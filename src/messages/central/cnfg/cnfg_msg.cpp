/*
 * Builds, reads and prints the bodies of the configuration messages from one catalogue: a field is
 * located by searching its type's row for offset and kind, so the accessors hold no per-type
 * layout. A message works either on its own zeroed buffer or directly on a caller's received
 * buffer. Received bodies pass Admit before a message object exists, which lets the later code
 * assume the fixed part is present. ErrorText lives in a string beside the buffer; it is read once
 * on receipt and joined to the fixed bytes again only by CopyBody. UPDATE_CONFIG_IND instead keeps
 * its records in the buffer and tracks their end in m_Length.
 */
#include "messages/central/cnfg/cnfg_msg.h"

#include <cstdio>
#include <cstring>

#include "foundation/lnq/lnq_trace.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "platform/byte_order.h"

namespace cnfg {
namespace {

using F = CNFGField;
using K = CNFGFieldKind;

// Expands to two initialisers, with the outer comma left to the table that uses it. Print reads
// PhysCtrlId for whichever type it gets, so these rows belong in every field table.
#define CNFG_COMMON                                   \
    {F::PhysCtrlId, "PhysCtrlId", 0, K::UInt16}, {    \
        F::PeripheralID, "PeripheralID", 2, K::UInt16 \
    }

constexpr CNFGFieldInfo kPermissionIndFields[] = {
    CNFG_COMMON,
    {F::Version, "Version", 4, K::UInt16},
    {F::TransactionID, "TransactionID", 8, K::Int32},
    {F::SavedIDsID, "SavedIDsID", 12, K::Int32},
    {F::ConfigSequenceNumber, "ConfigSequenceNumber", 16, K::Double},
};
constexpr CNFGFieldInfo kPermissionRespFields[] = {
    CNFG_COMMON,
    {F::Status, "Status", 4, K::Int16},
    {F::TransactionID, "TransactionID", 8, K::Int32},
    {F::ObjectLimit, "ObjectLimit", 12, K::Int32},
};
constexpr CNFGFieldInfo kUpdateIndFields[] = {
    CNFG_COMMON,
    {F::TableNumber, "TableNumber", 4, K::UInt16},
    {F::PreserveTempIDs, "PreserveTempIDs", 6, K::UInt16},
    {F::TransactionID, "TransactionID", 8, K::Int32},
    {F::ConfigOp, "ConfigOp", 12, K::UInt8},
    {F::Last, "Last", 13, K::UInt8},
    {F::NumTables, "NumTables", 14, K::UInt16},
};
// Bytes 12 to 15 and 40 to 55 of this 56-byte body have no field: CopyBody carries them, while
// Get, Set and Print cannot reach them.
constexpr CNFGFieldInfo kUpdateCompleteFields[] = {
    CNFG_COMMON,
    {F::Status, "Status", 4, K::Int16},
    {F::TransactionID, "TransactionID", 8, K::Int32},
    {F::LastPeripheralMonitorID, "LastPeripheralMonitorID", 16, K::Int32},
    {F::LastAgentSkillTargetID, "LastAgentSkillTargetID", 20, K::Int32},
    {F::LastSkillGroupSkillTargetID, "LastSkillGroupSkillTargetID", 24, K::Int32},
    {F::LastServiceSkillTargetID, "LastServiceSkillTargetID", 28, K::Int32},
    {F::LastRouteID, "LastRouteID", 32, K::Int32},
    {F::LastPeripheralTargetID, "LastPeripheralTargetID", 36, K::Int32},
};
constexpr CNFGFieldInfo kUpdateAbortFields[] = {
    CNFG_COMMON,
    {F::Status, "Status", 4, K::Int16},
    {F::TransactionID, "TransactionID", 8, K::Int32},
};
#undef CNFG_COMMON

constexpr const char* kPermissionIndLines[] = {
    "Version TransactionID PeripheralID ConfigSequenceNumber SavedIDsID "};
constexpr const char* kPermissionRespLines[] = {"Status TransactionID PeripheralID ObjectLimit"};
constexpr const char* kUpdateIndLines[] = {
    "TransactionID PeripheralID ConfigOp Last TableNumber NumTables PreserveTempIDs"};
// Two print lines, not three: the last two literals join into one, and the blank ending the first
// of them keeps LastRouteID apart from LastPeripheralTargetID.
constexpr const char* kUpdateCompleteLines[] = {
    "Status TransactionID PeripheralID LastPeripheralMonitorID",
    "LastAgentSkillTargetID LastSkillGroupSkillTargetID LastServiceSkillTargetID LastRouteID "
    "LastPeripheralTargetID"};
constexpr const char* kUpdateAbortLines[] = {"Status TransactionID PeripheralID"};

// Rows must stay in type order without gaps, because FindCNFGClass indexes by type minus 30. The
// fixed length has to cover the furthest field: the double at 16 ends at 24, the length of type
// 30.
const CNFGClassInfo kClasses[] = {
    {30, "CNFGMSGGetConfigPermissionInd", 24, false, kPermissionIndFields, kPermissionIndLines},
    {31, "CNFGMSGGetConfigPermissionResp", 16, true, kPermissionRespFields, kPermissionRespLines},
    {32, "CNFGMSGUpdateConfigInd", 16, false, kUpdateIndFields, kUpdateIndLines},
    {33, "CNFGMSGUpdateConfigComplete", 56, true, kUpdateCompleteFields, kUpdateCompleteLines},
    {34, "CNFGMSGUpdateConfigAbort", 12, true, kUpdateAbortFields, kUpdateAbortLines},
};

// The constructor needs a row by reference and has no way to report failure, hence the abort;
// received types go through Admit, which returns null instead.
const CNFGClassInfo& RequireClass(int32_t type) {
    const CNFGClassInfo* info = FindCNFGClass(type);
    if (info == nullptr) {
        LNQFailMessage("CNFGBaseMSG - invalid message type %d", type);
        std::abort();
    }
    return *info;
}

void Refuse(std::string* why, const char* text) {
    if (why != nullptr) *why = text;
}

// The refusals shared by Wrap and Copy; null when the body is acceptable.
const CNFGClassInfo* Admit(int32_t type, size_t bodyLength, std::string* why) {
    // The type is checked first since the minimum length comes from its row. Type 33 with 55 bytes
    // is refused, with 56 accepted; clearing info is what tells the caller of a refusal.
    const CNFGClassInfo* info = FindCNFGClass(type);
    if (info == nullptr) {
        Refuse(why, "invalid CNFG message type");
    } else if (bodyLength > kMaxBodySize) {
        Refuse(why, "CNFG body above 4000 bytes");
        info = nullptr;
    } else if (bodyLength < info->fixedLength) {
        Refuse(why, "CNFG body shorter than its fixed part");
        info = nullptr;
    }
    return info;
}

}  // namespace

const CNFGClassInfo* FindCNFGClass(int32_t type) {
    // Checked before the subtraction is used as an index: type 29 would otherwise read row -1.
    if (type < kFirstCNFGType || type > kLastCNFGType) return nullptr;
    return &kClasses[type - kFirstCNFGType];
}

CNFGBaseMSG::CNFGBaseMSG(int32_t type) : CNFGBaseMSG(RequireClass(type), nullptr, kMaxBodySize) {}

// A null buffer asks for an owned one, whose type word is written here; a wrapped buffer already
// carries its type. m_Length starts at the fixed length, and Wrap and Copy raise it for
// UPDATE_CONFIG_IND.
CNFGBaseMSG::CNFGBaseMSG(const CNFGClassInfo& info, uint8_t* buffer, size_t bodyCapacity)
    : m_Info(&info), m_Buffer(buffer), m_BodyCapacity(bodyCapacity), m_Length(info.fixedLength) {
    if (m_Buffer == nullptr) {
        // m_Buffer points into this vector, so it must not be resized afterwards; the deleted copy
        // operations keep two messages from sharing the pointer.
        m_Owned.assign(kBufferSize, 0);
        m_Buffer = m_Owned.data();
        m_BodyCapacity = kMaxBodySize;
        platform::StoreU32(m_Buffer, static_cast<uint32_t>(info.type));
    }
}

std::unique_ptr<CNFGBaseMSG> CNFGBaseMSG::Wrap(uint8_t* buffer, size_t bodyLength, std::string* why) {
    if (buffer == nullptr) {
        Refuse(why, "no CNFG buffer");
        return nullptr;
    }
    // The type word is read before any length check, so the caller's buffer must hold 4 bytes plus
    // bodyLength, which does not count the type.
    const CNFGClassInfo* info = Admit(static_cast<int32_t>(platform::LoadU32(buffer)), bodyLength, why);
    if (info == nullptr) return nullptr;
    std::unique_ptr<CNFGBaseMSG> msg(new CNFGBaseMSG(*info, buffer, bodyLength));
    // Only the records extend m_Length. Surplus bytes after the fixed part of type 30 are ignored:
    // 30 received bytes still give a length of 24.
    if (info->type == UPDATE_CONFIG_IND) msg->m_Length = static_cast<uint32_t>(bodyLength);
    msg->ReadStrings(bodyLength);
    return msg;
}

std::unique_ptr<CNFGBaseMSG> CNFGBaseMSG::Copy(int32_t type, const uint8_t* body, size_t count,
                                               std::string* why) {
    const CNFGClassInfo* info = Admit(type, count, why);
    // Admit goes first, so a bad type or length is reported ahead of a missing body, and why keeps
    // Admit's text when info is null.
    if (info == nullptr || (body == nullptr && count != 0)) {
        if (info != nullptr) Refuse(why, "no CNFG body");
        return nullptr;
    }
    std::unique_ptr<CNFGBaseMSG> msg(new CNFGBaseMSG(*info, nullptr, kMaxBodySize));
    if (count != 0) std::memcpy(msg->GetBody(), body, count);
    if (info->type == UPDATE_CONFIG_IND) msg->m_Length = static_cast<uint32_t>(count);
    msg->ReadStrings(count);
    return msg;
}

// The ErrorText types compute their length from the current text, so SetErrorText needs no length
// update. Type 34 with a 5-character text gives 12 + 8 = 20.
uint32_t CNFGBaseMSG::GetLength() const {
    if (m_Info->errorText) return m_Info->fixedLength + FloatingStringSize(m_ErrorText.size());
    return m_Length;
}

const CNFGFieldInfo* CNFGBaseMSG::Find(CNFGField field) const {
    for (const CNFGFieldInfo& info : m_Info->fields)
        if (info.field == field) return &info;
    return nullptr;
}

int32_t CNFGBaseMSG::Get(CNFGField field) const {
    const CNFGFieldInfo* info = Find(field);
    if (info == nullptr) return 0;
    const uint8_t* at = GetBody() + info->offset;
    switch (info->kind) {
        case K::UInt8:
            return at[0];
        case K::UInt16:
            return platform::LoadU16(at);
        case K::Int16:
            // The cast restores the sign: stored 0xFFFF reads as -1 here but as 65535 from a
            // UInt16 field.
            return static_cast<int16_t>(platform::LoadU16(at));
        case K::Int32:
            return static_cast<int32_t>(platform::LoadU32(at));
        case K::Double:
            // Drops the fraction and suits only values within int32 range; GetConfigSequenceNumber
            // returns the whole double.
            return static_cast<int32_t>(GetConfigSequenceNumber());
    }
    return 0;
}

// Narrow fields keep just the low bits of value, without a range check: 65537 stored in a UInt16
// field reads back as 1.
void CNFGBaseMSG::Set(CNFGField field, int32_t value) {
    const CNFGFieldInfo* info = Find(field);
    if (info == nullptr) return;
    uint8_t* at = GetBody() + info->offset;
    switch (info->kind) {
        case K::UInt8:
            at[0] = static_cast<uint8_t>(value);
            return;
        case K::UInt16:
        case K::Int16:
            platform::StoreU16(at, static_cast<uint16_t>(value));
            return;
        case K::Int32:
            platform::StoreU32(at, static_cast<uint32_t>(value));
            return;
        case K::Double:
            SetConfigSequenceNumber(value);
            return;
    }
}

double CNFGBaseMSG::GetConfigSequenceNumber() const {
    const CNFGFieldInfo* info = Find(F::ConfigSequenceNumber);
    if (info == nullptr) return 0;
    // The bits travel as a 64-bit integer and are copied into the double, which avoids reading the
    // buffer through a double pointer; body offset 16 is buffer offset 20, not a multiple of 8.
    uint64_t bits = platform::LoadU64(GetBody() + info->offset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void CNFGBaseMSG::SetConfigSequenceNumber(double value) {
    const CNFGFieldInfo* info = Find(F::ConfigSequenceNumber);
    if (info == nullptr) return;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    platform::StoreU64(GetBody() + info->offset, bits);
}

// Changes only the string. The buffer keeps whatever ErrorText bytes it received, so the new text
// reaches the wire through CopyBody and not through GetBuffer.
void CNFGBaseMSG::SetErrorText(const char* text) {
    if (!m_Info->errorText) return;
    if (text == nullptr) {
        m_ErrorText.clear();
        return;
    }
    // The length field is 16 bits, and the text must leave the body within its 4000 bytes.
    const size_t room = kMaxBodySize - m_Info->fixedLength - 3;
    // The 3 bytes held back are the length field and the NUL. For type 34 the room is 3985, whose
    // floating form takes 3988 bytes and fills the body to exactly 4000.
    m_ErrorText.assign(text, strnlen(text, room));
}

void CNFGBaseMSG::ReadStrings(size_t received) {
    if (!m_Info->errorText) return;
    m_ErrorText.clear();
    const size_t fixed = m_Info->fixedLength;
    if (received < fixed + 2) return;  // no length field: counted as an empty text
    const uint8_t* at = GetBody() + fixed;
    // Bounded by the length field, the received bytes and the room the body keeps for the floating form.
    size_t limit = platform::LoadU16(at);
    // Cannot wrap, as the check above ensures at least fixed + 2 bytes. Type 34 with 20 bytes
    // received and a length field of 100 is limited to 6 characters.
    if (limit > received - fixed - 2) limit = received - fixed - 2;
    if (limit > kMaxBodySize - fixed - 3) limit = kMaxBodySize - fixed - 3;
    const auto* chars = reinterpret_cast<const char*>(at + 2);
    // Stops at an earlier NUL, so a length field that counts the terminator does not put it into
    // the text.
    m_ErrorText.assign(chars, strnlen(chars, limit));
}

// dest must have room for GetLength() bytes. An empty text still writes a 4-byte floating part,
// all zero, which GetLength counts too.
void CNFGBaseMSG::CopyBody(uint8_t* dest) const {
    // The fixed body (or, for UPDATE_CONFIG_IND, the records too), then ErrorText written afresh: the
    // floating part always starts at the end of the fixed body, however often the body is copied.
    const size_t carried = m_Info->errorText ? m_Info->fixedLength : m_Length;
    std::memcpy(dest, GetBody(), carried);
    if (m_Info->errorText) WriteFloatingString(dest + carried, m_ErrorText.empty() ? nullptr : &m_ErrorText);
}

void CNFGBaseMSG::Print(std::string& text) const {
    char line[256];
    text += WZUICMsgName(m_Info->type);
    std::snprintf(line, 80, "    PhysCtrlId=%d\n", Get(F::PhysCtrlId));
    text += line;
    for (const char* names : m_Info->printLines) {
        std::string out = "   ";
        const char* at = names;
        while (*at != 0) {
            const char* end = std::strchr(at, ' ');
            const size_t length = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
            if (length == 0) {  // a closing blank
                out += ' ';
                break;
            }
            const std::string name(at, length);
            for (const CNFGFieldInfo& info : m_Info->fields) {
                // Whole names are compared, so "Last" does not pick up LastRouteID. A name in the
                // print line that matches no field prints nothing.
                if (name != info.name) continue;
                if (info.kind == K::Double) {
                    std::snprintf(line, sizeof line, " %s=%f", info.name, GetConfigSequenceNumber());
                } else {
                    std::snprintf(line, sizeof line, " %s=%d", info.name, Get(info.field));
                }
                out += line;
            }
            if (end == nullptr) break;
            at = end + 1;
            // The loop ends at the terminator, so the blank closing a line such as "SavedIDsID "
            // is added back here.
            if (*at == 0) out += ' ';
        }
        text += out;
        text += '\n';
    }
    if (m_Info->errorText) {
        text += "    ErrorText=";
        text += m_ErrorText;
        text += '\n';
    }
}

// The remaining fields, PhysCtrlId and PeripheralID among them, stay 0 until the caller sets them.
CNFGMSGUpdateConfigInd::CNFGMSGUpdateConfigInd(int32_t transactionID, int32_t tableNumber, int32_t configOp)
    : CNFGBaseMSG(UPDATE_CONFIG_IND) {
    Set(F::TransactionID, transactionID);
    Set(F::TableNumber, tableNumber);
    Set(F::ConfigOp, configOp);
}

bool CNFGMSGUpdateConfigInd::AddRecord(const CNFGBaseTABLE& record) {
    const uint32_t length = record.GetRecordLength();
    // m_Length never exceeds 4000, so the subtraction cannot wrap. With 3988 bytes used a 12-byte
    // record just fits; with 3992 it is refused and the message stays usable as it is.
    if (kMaxBodySize - RawLength() < length) return false;
    record.Serialize(GetBody() + RawLength());
    Set(F::NumTables, Get(F::NumTables) + 1);
    SetLength(RawLength() + length);
    return true;
}

void CNFGMSGUpdateConfigInd::Restart() {
    // Must run before SetLength, since the extent to clear comes from the old length. Fixed fields
    // not reset below, such as PreserveTempIDs, carry over to the next batch.
    std::memset(GetBody() + GetFixedLength(), 0, RawLength() - GetFixedLength());
    SetLength(GetFixedLength());
    Set(F::NumTables, 0);
    Set(F::Last, 0);
}

}  // namespace cnfg
