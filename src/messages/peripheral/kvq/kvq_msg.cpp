/*
 * Builds, reads and prints KVQ messages by walking the catalogue row that the constructor looks up
 * from the message type. Fixed fields stay encoded as image bytes, so reading and writing copy
 * them in one block and the integer accessors decode them on demand; strings, lists and ECC bytes
 * are held unpacked beside them. Length calculation, writer and reader go through the same items
 * in the same order, so a change to one has to be made in all three. A caller sizes its buffer
 * with GetLength and then calls Serialize, without changing the message in between.
 */
#include "messages/peripheral/kvq/kvq_msg.h"

#include <algorithm>
#include <cstring>

#include "messages/central/ecc/expanded_call_context.h"
#include "platform/byte_order.h"

namespace {

// Largest value the uint16 length field can carry. SetText cuts to it, so the cast in WriteString
// loses nothing of a text set that way.
constexpr int32_t kMaxTextLength = 0xFFFF;
// GetText returns a reference, so its empty answer needs an object that outlives the call.
const std::string kEmpty;

// The result is false in each case, so a reader can report and leave in one statement. With a null
// reporter the refusal is silent; a code the table lacks is reported with an empty text.
bool Refuse(KVQReadReporter* reporter, uint32_t code) {
    if (reporter != nullptr) {
        const platform::ErrorInfo* info = platform::FindError(kKVQReadErrors, code);
        reporter->Refused(code, info != nullptr ? info->text : "");
    }
    return false;
}

// The casts keep the bit pattern: -1 is stored as 0xFFFFFFFF and LoadI32 gives -1 back.
void StoreI32(uint8_t* p, int32_t v) {
    platform::StoreU32(p, static_cast<uint32_t>(v));
}
int32_t LoadI32(const uint8_t* p) {
    return static_cast<int32_t>(platform::LoadU32(p));
}

// A floating string at p: its text (up to the first NUL inside its space) and the next item.
bool ReadString(const uint8_t* p, const uint8_t* end, std::string* text, const uint8_t** next,
                KVQReadReporter* reporter) {
    // The two length bytes must exist before they can be loaded; the space they announce is
    // checked separately below.
    if (end - p < 2) return Refuse(reporter, kKVQReadStringOverrun);
    const int32_t space = KVQStringSpace(platform::LoadU16(p));
    if (space > end - p) return Refuse(reporter, kKVQReadStringOverrun);
    // The search covers the padding too: length 5 gives space (5 + 6) & ~3 = 8, so 6 bytes are
    // searched. A NUL among the characters shortens the text, but the next item is still found
    // from the full space, which keeps the walk in step.
    const auto* nul = static_cast<const uint8_t*>(std::memchr(p + 2, 0, static_cast<size_t>(space - 2)));
    if (nul == nullptr) return Refuse(reporter, kKVQReadStringUnterminated);
    text->assign(reinterpret_cast<const char*>(p + 2), static_cast<size_t>(nul - (p + 2)));
    *next = p + space;
    return true;
}

// The space leaves 1 to 4 zero bytes after the characters: n = 5 gives 8 - 2 - 5 = 1, n = 2 gives
// 8 - 2 - 2 = 4. ReadString relies on at least one of them as terminator.
uint8_t* WriteString(uint8_t* out, const std::string& text) {
    const auto n = static_cast<int32_t>(text.size());
    const int32_t space = KVQStringSpace(n);
    platform::StoreU16(out, static_cast<uint16_t>(n));
    std::memcpy(out + 2, text.data(), text.size());
    std::memset(out + 2 + n, 0, static_cast<size_t>(space - 2 - n));
    return out + space;
}

}  // namespace

// Defaults are encoded straight into the image bytes. Bytes that no field of the row covers stay 0
// from the array's initialiser and are written out like the others.
KVQMsg::KVQMsg(int32_t type) : m_Spec(FindKVQClass(type)), m_Type(type) {
    if (m_Spec == nullptr) return;
    for (const KVQFixedField& field : m_Spec->fields) {
        uint8_t* p = m_Fixed.data() + field.offset;
        switch (field.width) {
            case KVQWidth::I32:
                StoreI32(p, field.dflt);
                break;
            case KVQWidth::U16:
                // The sign is lost in the narrow widths: a default of -1 is stored as 65535, and
                // GetInt returns 65535.
                platform::StoreU16(p, static_cast<uint16_t>(field.dflt));
                break;
            case KVQWidth::U8:
                *p = static_cast<uint8_t>(field.dflt);
                break;
            case KVQWidth::TaskID:
                for (int i = 0; i < 3; ++i) StoreI32(p + 4 * i, field.dflt);
                break;
        }
    }
    // For the other classes the pointer stays null, so Members() may be called only when the row's
    // list is Members.
    if (m_Spec->list == KVQList::Members) m_Members = std::make_shared<AppPathMemberList>();
}

int32_t KVQMsg::GetMsgType() const {
    return m_Type;
}
int32_t KVQMsg::GetFixedLength() const {
    return m_Spec != nullptr ? m_Spec->fixedLength : 0;
}

// Needs a non-null row, which both callers check first.
bool KVQMsg::ListWritten() const {
    if (m_Spec->list != KVQList::TaskIDs && m_Spec->list != KVQList::MRDIDs) return false;
    const int32_t count = GetInt(m_Spec->countField);
    const size_t held = m_Spec->list == KVQList::TaskIDs ? m_TaskIDs.size() : m_MRDIDs.size();
    // A negative count turns into a huge size_t and so matches no list. A count of 3 with 2
    // entries held also gives false, and GetLength and Serialize then both leave the entries out.
    return count != 0 && static_cast<size_t>(count) == held;
}

int32_t KVQMsg::GetLength() const {
    if (m_Spec == nullptr) return 0;
    int32_t length = m_Spec->fixedLength;
    if (ListWritten()) {
        length += m_Spec->list == KVQList::TaskIDs ? 12 * static_cast<int32_t>(m_TaskIDs.size())
                                                   : 4 * static_cast<int32_t>(m_MRDIDs.size());
    }
    if (m_Spec->list == KVQList::Members) length += m_Members->GetLength();
    // An empty string still takes 4 bytes, its length field and two zero bytes, so no string of
    // the row can be skipped.
    for (size_t i = 0; i < m_Spec->strings.size(); ++i) {
        length += KVQStringSpace(static_cast<int32_t>(m_Strings[i].size()));
    }
    if (m_Spec->ecc) length += KVQECCSpace(m_ECCLength);
    // UniqueInstanceID sits right after the row's strings in m_Strings. A row with the maximum of
    // 13 strings puts it at index 13, hence the array's one extra place.
    if (m_Spec->uniqueInstance)
        length += KVQStringSpace(static_cast<int32_t>(m_Strings[m_Spec->strings.size()].size()));
    return length;
}

// The destination must have room for GetLength() bytes; no limit is passed in.
int32_t KVQMsg::Serialize(uint8_t* destination) const {
    if (m_Spec == nullptr) return 0;
    uint8_t* out = destination;
    std::memcpy(out, m_Fixed.data(), static_cast<size_t>(m_Spec->fixedLength));
    const bool listWritten = ListWritten();
    if ((m_Spec->list == KVQList::TaskIDs || m_Spec->list == KVQList::MRDIDs) && !listWritten) {
        // Entries that do not match their count are left out, and so is the count: the image stays one a
        // reader can walk.
        const KVQFixedField* count = m_Spec->FindFixed(m_Spec->countField);
        // Only the output is zeroed. m_Fixed keeps the count, so setting the matching entries
        // later brings the list back into the image.
        if (count->width == KVQWidth::U16) {
            platform::StoreU16(out + count->offset, 0);
        } else {
            StoreI32(out + count->offset, 0);
        }
    }
    out += m_Spec->fixedLength;
    if (listWritten && m_Spec->list == KVQList::TaskIDs) {
        for (const KVQTaskID& id : m_TaskIDs) {
            StoreI32(out, id.TaskDay);
            StoreI32(out + 4, id.TaskRouterCallKey);
            StoreI32(out + 8, id.TaskRouterCallKeySequenceNum);
            out += 12;
        }
    } else if (listWritten && m_Spec->list == KVQList::MRDIDs) {
        for (int32_t id : m_MRDIDs) {
            StoreI32(out, id);
            out += 4;
        }
    } else if (m_Spec->list == KVQList::Members) {
        // The position moves on by the list's own GetLength, so that value has to equal what Write
        // puts out.
        m_Members->Write(out);
        out += m_Members->GetLength();
    }
    for (size_t i = 0; i < m_Spec->strings.size(); ++i) out = WriteString(out, m_Strings[i]);
    if (m_Spec->ecc) {
        const int32_t space = KVQECCSpace(m_ECCLength);
        StoreI32(out, m_ECCLength);
        if (m_ECCLength > 0) std::memcpy(out + 4, m_ECC.data(), static_cast<size_t>(m_ECCLength));
        // Five ECC bytes take (5 + 7) & ~3 = 12 bytes of space, which leaves 12 - 4 - 5 = 3 to
        // clear. With no ECC bytes the block is the 4-byte length alone and nothing is cleared.
        std::memset(out + 4 + m_ECCLength, 0, static_cast<size_t>(space - 4 - m_ECCLength));
        out += space;
    }
    if (m_Spec->uniqueInstance) out = WriteString(out, m_Strings[m_Spec->strings.size()]);
    return static_cast<int32_t>(out - destination);
}

// p stays on the next unread byte throughout. Parts are overwritten as they are read, so a caller
// that needs the old content after a refusal should read into a separate message.
bool KVQMsg::Read(const uint8_t* image, const uint8_t* end, KVQReadReporter* reporter) {
    if (m_Spec == nullptr) return Refuse(reporter, kKVQReadUnknownType);
    if (end - image < m_Spec->fixedLength) return Refuse(reporter, kKVQReadShort);
    // Has to come before the lists, because their counts are fetched from m_Fixed through GetInt.
    std::memcpy(m_Fixed.data(), image, static_cast<size_t>(m_Spec->fixedLength));
    const uint8_t* p = image + m_Spec->fixedLength;
    if (m_Spec->list == KVQList::TaskIDs) {
        const int32_t count = GetInt(m_Spec->countField);
        // The product is formed in 64 bits: a count of 400000000 would need 4800000000 bytes,
        // which does not fit in an int32. The check also comes before the resize, so a false count
        // allocates nothing.
        if (count < 0 || static_cast<int64_t>(count) * 12 > end - p)
            return Refuse(reporter, kKVQReadListOverrun);
        m_TaskIDs.resize(static_cast<size_t>(count));
        for (KVQTaskID& id : m_TaskIDs) {
            id = {LoadI32(p), LoadI32(p + 4), LoadI32(p + 8)};
            p += 12;
        }
    } else if (m_Spec->list == KVQList::MRDIDs) {
        const int32_t count = GetInt(m_Spec->countField);
        if (static_cast<int64_t>(count) * 4 > end - p) return Refuse(reporter, kKVQReadListOverrun);
        m_MRDIDs.resize(static_cast<size_t>(count));
        for (int32_t& id : m_MRDIDs) {
            id = LoadI32(p);
            p += 4;
        }
    } else if (m_Spec->list == KVQList::Members) {
        // a message read from an image gets a list of its own
        auto members = std::make_shared<AppPathMemberList>();
        // The new list replaces the old one only after it was read whole. Copies that share the
        // old list are left unchanged.
        if (!members->Read(p, end, &p)) return Refuse(reporter, kKVQReadListOverrun);
        m_Members = std::move(members);
    }
    for (size_t i = 0; i < m_Spec->strings.size(); ++i) {
        if (!ReadString(p, end, &m_Strings[i], &p, reporter)) return false;
    }
    if (m_Spec->ecc) {
        if (end - p < 4) return Refuse(reporter, kKVQReadECCLength);
        const int32_t n = LoadI32(p);
        // Capping n at INT32_MAX - 7 keeps the n + 7 inside KVQECCSpace from overflowing.
        if (n < 0 || static_cast<int64_t>(KVQECCSpace(std::min(n, INT32_MAX - 7))) > end - p) {
            return Refuse(reporter, kKVQReadECCLength);
        }
        // Storage is cut to 2000 bytes, but p moves by the length in the image: n = 2500 keeps
        // 2000 bytes and steps over (2500 + 7) & ~3 = 2504, so UniqueInstanceID is still found.
        m_ECCLength = std::min(n, kKVQMaxECCLength);
        if (m_ECCLength > 0) std::memcpy(m_ECC.data(), p + 4, static_cast<size_t>(m_ECCLength));
        p += KVQECCSpace(n);
    }
    if (m_Spec->uniqueInstance) {
        if (!ReadString(p, end, &m_Strings[m_Spec->strings.size()], &p, reporter)) return false;
    }
    return true;
}

// A result of 0 can be a stored value, a field the class lacks or a TaskID, which is three words
// and has GetTaskID instead.
int32_t KVQMsg::GetInt(KVQField field) const {
    if (m_Spec == nullptr) return 0;
    const KVQFixedField* fixed = m_Spec->FindFixed(field);
    if (fixed == nullptr) return 0;
    const uint8_t* p = m_Fixed.data() + fixed->offset;
    switch (fixed->width) {
        case KVQWidth::I32:
            return LoadI32(p);
        case KVQWidth::U16:
            return platform::LoadU16(p);
        case KVQWidth::U8:
            return *p;
        case KVQWidth::TaskID:
            return 0;
    }
    return 0;
}

// Values too big for the field are cut to its low bits and still answer true: 70000 in a uint16
// field becomes 4464, 256 in a uint8 field becomes 0.
bool KVQMsg::SetInt(KVQField field, int32_t value) {
    if (m_Spec == nullptr) return false;
    const KVQFixedField* fixed = m_Spec->FindFixed(field);
    if (fixed == nullptr) return false;
    uint8_t* p = m_Fixed.data() + fixed->offset;
    switch (fixed->width) {
        case KVQWidth::I32:
            StoreI32(p, value);
            return true;
        case KVQWidth::U16:
            platform::StoreU16(p, static_cast<uint16_t>(value));
            return true;
        case KVQWidth::U8:
            *p = static_cast<uint8_t>(value);
            return true;
        case KVQWidth::TaskID:
            return false;
    }
    return false;
}

KVQTaskID KVQMsg::GetTaskID(KVQField field) const {
    if (m_Spec == nullptr) return {};
    const KVQFixedField* fixed = m_Spec->FindFixed(field);
    // The width test keeps the 12-byte access from running over the neighbours of a narrower
    // field; SetTaskID has the same guard.
    if (fixed == nullptr || fixed->width != KVQWidth::TaskID) return {};
    const uint8_t* p = m_Fixed.data() + fixed->offset;
    return {LoadI32(p), LoadI32(p + 4), LoadI32(p + 8)};
}

bool KVQMsg::SetTaskID(KVQField field, const KVQTaskID& id) {
    if (m_Spec == nullptr) return false;
    const KVQFixedField* fixed = m_Spec->FindFixed(field);
    if (fixed == nullptr || fixed->width != KVQWidth::TaskID) return false;
    uint8_t* p = m_Fixed.data() + fixed->offset;
    StoreI32(p, id.TaskDay);
    StoreI32(p + 4, id.TaskRouterCallKey);
    StoreI32(p + 8, id.TaskRouterCallKeySequenceNum);
    return true;
}

const std::string& KVQMsg::GetText(KVQField field) const {
    if (m_Spec == nullptr) return kEmpty;
    const int32_t index = m_Spec->StringIndex(field);
    return index >= 0 ? m_Strings[static_cast<size_t>(index)] : kEmpty;
}

// Without a NUL, find returns npos and the minimum becomes 65535; substr then stops at the end of
// a shorter text. Cutting at the first NUL matches ReadString, which would drop the rest anyway.
bool KVQMsg::SetText(KVQField field, std::string_view text) {
    if (m_Spec == nullptr) return false;
    const int32_t index = m_Spec->StringIndex(field);
    if (index < 0) return false;
    // the text as a NUL-terminated string would read it
    text = text.substr(0, std::min(text.find('\0'), static_cast<size_t>(kMaxTextLength)));
    m_Strings[static_cast<size_t>(index)].assign(text.data(), text.size());
    return true;
}

void KVQMsg::GetCallVariables(char variables[kKVQCallVariableCount][kKVQCallVariableSlot]) const {
    // The enum arithmetic needs CallVariable1 to CallVariable10 to stay consecutive in
    // QVO_KVQ_FIELDS.
    for (int32_t i = 0; i < kKVQCallVariableCount; ++i) {
        const std::string& value =
            GetText(static_cast<KVQField>(static_cast<int>(KVQField::CallVariable1) + i));
        // A 50-character value copies 40 and leaves 1 byte to clear; a 3-character one clears 38.
        // A variable the class lacks reads as empty, so its slot is all zeros.
        const size_t n = std::min(value.size(), static_cast<size_t>(kKVQCallVariableSlot - 1));
        std::memcpy(variables[i], value.data(), n);
        std::memset(variables[i] + n, 0, static_cast<size_t>(kKVQCallVariableSlot) - n);
    }
}

void KVQMsg::SetCallVariables(const char* const variables[kKVQCallVariableCount]) {
    for (int32_t i = 0; i < kKVQCallVariableCount; ++i) {
        // The result is ignored: a variable the class lacks is passed over and the remaining ones
        // are still set.
        SetText(static_cast<KVQField>(static_cast<int>(KVQField::CallVariable1) + i),
                variables[i] != nullptr ? variables[i] : "");
    }
}

// The pointer leads into the message itself and is valid only as long as that lives. Bytes past
// length may be left over from an earlier, longer block.
const uint8_t* KVQMsg::GetECC(int32_t& length) const {
    length = m_ECCLength;
    return m_ECC.data();
}

void KVQMsg::SetECC(int32_t length, const uint8_t* data) {
    // A negative length counts as 0 and a longer one is cut to 2000. Null data empties the block
    // whatever the length says.
    m_ECCLength = std::clamp(length, 0, kKVQMaxECCLength);
    if (m_ECCLength > 0 && data != nullptr) {
        std::memcpy(m_ECC.data(), data, static_cast<size_t>(m_ECCLength));
    } else {
        m_ECCLength = 0;
    }
}

// The three list names are handled first, then fixed fields, then strings; a string the class
// lacks adds nothing. Lists print the entries held, even when their count does not match and
// Serialize would leave them out. Each entry, the last included, is followed by a comma and a
// space, as in "5/200/1, ".
void KVQMsg::AppendValue(std::string& text, KVQField field) const {
    if (field == KVQField::TaskIDs) {
        for (const KVQTaskID& id : m_TaskIDs) {
            text += std::to_string(id.TaskDay) + "/" + std::to_string(id.TaskRouterCallKey) + "/" +
                    std::to_string(id.TaskRouterCallKeySequenceNum) + ", ";
        }
        return;
    }
    if (field == KVQField::MRDIDs) {
        for (int32_t id : m_MRDIDs) text += std::to_string(id) + ", ";
        return;
    }
    if (field == KVQField::AppPathMemberList) {
        text += m_Members->Text();
        return;
    }
    if (const KVQFixedField* fixed = m_Spec->FindFixed(field)) {
        if (fixed->width == KVQWidth::TaskID) {
            const KVQTaskID id = GetTaskID(field);
            text += std::to_string(id.TaskDay) + "/" + std::to_string(id.TaskRouterCallKey) + "/" +
                    std::to_string(id.TaskRouterCallKeySequenceNum);
        } else {
            text += std::to_string(GetInt(field));
        }
        return;
    }
    text += GetText(field);
}

std::string KVQMsg::ToString() const {
    if (m_Spec == nullptr) return "";
    // Decided by the row alone: an ECC class gives an empty text here even when the message holds
    // no ECC bytes.
    if (m_Spec->ecc && !m_Spec->plainPrintsWithFlags) return "";
    return ToString(false, false);
}

std::string KVQMsg::ToString(bool showCallVariables, bool showECC) const {
    std::string text;
    if (m_Spec == nullptr) return text;
    // Set between the call variable markers, and heeded only by literal and value items. An ECC or
    // UniqueInstanceID item placed between the markers would print regardless.
    bool skipping = false;
    for (const KVQPrintItem& item : m_Spec->print) {
        switch (item.kind) {
            case KVQPrintItem::kCallVarsBegin:
                skipping = !showCallVariables;
                break;
            case KVQPrintItem::kCallVarsEnd:
                skipping = false;
                break;
            case KVQPrintItem::kLiteral:
                if (!skipping) text += item.text;
                break;
            case KVQPrintItem::kValue:
                if (!skipping) {
                    text += item.text;
                    AppendValue(text, item.field);
                }
                break;
            case KVQPrintItem::kECC:
                // The item's own text stands in when ECC is not asked for or there are no bytes,
                // so unreadable bytes are the only case that prints the message below.
                if (showECC && m_ECCLength > 0) {
                    ecc::ExpandedCallContext context;
                    if (context.SetECCBindata(m_ECCLength, m_ECC.data()) == 0) {
                        context.FormatVariables(text);
                    } else {
                        // bytes from the CTI server that do not load: say so, print nothing of them
                        text += "Unreadable ExpandedCallContext\n";
                    }
                } else {
                    text += item.text;
                }
                break;
            case KVQPrintItem::kUniqueInstance:
                if (!GetUniqueInstanceID().empty()) text += item.text + GetUniqueInstanceID();
                break;
        }
    }
    return text;
}
