/*
 * Packs task-initialisation messages into single memory blocks and unpacks them again. FromMessage
 * gathers the fields, WriteFixed lays them out as the 696-byte fixed part, and Load copies that
 * part and the trailing bytes into one allocation; Read goes the other way. A KVQTaskInitRecord
 * only borrows its trailing bytes, so their owner must outlive the record or at least last until
 * Load has copied them. The count word in the fixed part and the size of the block must agree,
 * since readers derive the trailing length from the size.
 */
#include "messages/peripheral/kvq/kvq_task_init.h"

#include <algorithm>
#include <cstring>

#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(KVQTaskInitMsg, StdObject)

KVQTaskInitMsg::KVQTaskInitMsg(const uint8_t* fixed, const uint8_t* trailing, size_t available) {
    Load(fixed, trailing, available);
}

// Fills an object that has no block yet: an earlier m_Data would be overwritten without being
// freed, so only the constructors call it. The caller must supply 696 readable bytes at fixed; the
// length is not checked here.
void KVQTaskInitMsg::Load(const uint8_t* fixed, const uint8_t* trailing, size_t available) {
    int32_t count = static_cast<int32_t>(platform::LoadU32(fixed + kKVQTaskInitTrailingCountOffset));
    // Must precede the unsigned comparison below, where a count of -1 would turn into a huge
    // number and be traced as an overrun instead of quietly meaning no trailing bytes.
    if (count < 0 || trailing == nullptr) count = 0;
    // All or nothing: a count of 100 with 60 bytes available keeps 0 bytes, not 60, so a partial
    // call context is never stored.
    if (static_cast<size_t>(count) > available) {
        LNQTraceMessage(
            "KVQTaskInitMsg - trailing byte count %d exceeds the %zu bytes of the record: none kept", count,
            available);
        count = 0;
    }
    const int32_t size = kKVQTaskInitFixedSize + count;
    m_Data = AllocateFieldBlock(static_cast<size_t>(size));
    // The sizes are set only after this check, so a failed allocation leaves an empty object with
    // size 0 and null data, which Read rejects.
    if (m_Data == nullptr) {
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n", size, "KVQTaskInitMsg",
                       __LINE__);
        return;
    }
    m_MessageSize = size;
    m_MessageMaxSize = size;
    auto* block = static_cast<uint8_t*>(m_Data);
    std::memcpy(block, fixed, kKVQTaskInitFixedSize);
    // Written after the copy on purpose: the copied word may hold a count that was refused above,
    // and the copied pointer word may hold an address.
    platform::StoreU32(block + kKVQTaskInitTrailingCountOffset, static_cast<uint32_t>(count));
    platform::StoreU32(block + kKVQTaskInitTrailingPointerOffset, 0);
    // The guard also keeps a null trailing pointer, possible when count is 0, away from memcpy.
    if (count > 0) std::memcpy(block + kKVQTaskInitFixedSize, trailing, static_cast<size_t>(count));
}

// ---- the record ----

namespace {

void RecordPutWord(uint8_t* fixed, size_t offset, int32_t value) {
    platform::StoreU32(fixed + offset, static_cast<uint32_t>(value));
}

int32_t RecordWord(const uint8_t* fixed, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(fixed + offset));
}

// Copies at most slot - 1 bytes and writes no NUL itself; it relies on WriteFixed having zeroed
// the slot. A 50-character text in a 41-byte slot keeps 40 characters and the zero after them.
void RecordPutText(uint8_t* fixed, size_t offset, size_t slot, const std::string& text) {
    std::memcpy(fixed + offset, text.data(), std::min(text.size(), slot - 1));
}

std::string RecordText(const uint8_t* fixed, size_t offset, size_t slot) {
    const char* at = reinterpret_cast<const char*>(fixed + offset);
    // The search stops before the slot's last byte, so a slot without a NUL yields slot - 1
    // characters and does not run into the next field.
    return std::string(at, strnlen(at, slot - 1));
}

void RecordPutID(uint8_t* fixed, size_t offset, const KVQTaskInitRecord::ID& id) {
    RecordPutWord(fixed, offset, id.day);
    RecordPutWord(fixed, offset + 4, id.routerCallKey);
    RecordPutWord(fixed, offset + 8, id.sequenceNumber);
}

KVQTaskInitRecord::ID RecordID(const uint8_t* fixed, size_t offset) {
    return {RecordWord(fixed, offset), RecordWord(fixed, offset + 4), RecordWord(fixed, offset + 8)};
}

}  // namespace

KVQTaskInitRecord KVQTaskInitRecord::FromMessage(const KVQMsg& message) {
    KVQTaskInitRecord r;
    r.messageType = message.GetMsgType();
    // Any type other than KVQ_TASK_INIT_REQ counts as an indication. The flag decides which id
    // field is read and which member receives it; the other id keeps its -1 defaults.
    r.request = r.messageType == KVQ_TASK_INIT_REQ ? 1 : 0;
    const KVQTaskID id = message.GetTaskID(r.request != 0 ? KVQField::PreviousHZXTaskID : KVQField::TaskID);
    const ID given{id.TaskDay, id.TaskRouterCallKey, id.TaskRouterCallKeySequenceNum};
    if (r.request != 0)
        r.previousTaskID = given;
    else
        r.taskID = given;
    r.mrdID = message.GetInt(KVQField::MRDID);
    r.invokeID = message.GetInt(KVQField::InvokeID);
    r.clientInvokeID = message.GetInt(KVQField::ClientInvokeID);
    // Cut to 63 characters here, so the record already equals what Read returns after storage. The
    // texts below are cut to 40 for the same reason.
    r.uniqueInstanceID = message.GetUniqueInstanceID().substr(0, kUniqueInstanceIDSlot - 1);
    r.agentID = message.GetInt(KVQField::AgentID);
    r.skillGroupID = message.GetInt(KVQField::SkillGroupID);
    r.serviceID = message.GetInt(KVQField::ServiceID);
    r.paused = message.GetInt(KVQField::Paused);
    r.taskState = message.GetInt(KVQField::TaskState);
    r.offerDuration = message.GetInt(KVQField::OfferDuration);
    r.beginDuration = message.GetInt(KVQField::BeginDuration);
    r.interruptDuration = message.GetInt(KVQField::InterruptDuration);
    r.pauseDuration = message.GetInt(KVQField::PauseDuration);
    r.wrapupDuration = message.GetInt(KVQField::WrapupDuration);
    r.sessionID = message.GetInt(KVQField::SessionID);
    r.scriptSelector = message.GetText(KVQField::ScriptSelector).substr(0, kTextSlot - 1);
    r.applicationString1 = message.GetText(KVQField::ApplicationString1).substr(0, kTextSlot - 1);
    r.applicationString2 = message.GetText(KVQField::ApplicationString2).substr(0, kTextSlot - 1);
    message.GetCallVariables(r.callVariables);
    r.ecc = message.GetECC(r.eccSize);
    // A null pointer or a negative size both become a size of 0, so eccSize can be used as a
    // length.
    if (r.ecc == nullptr || r.eccSize < 0) r.eccSize = 0;
    return r;
}

void KVQTaskInitRecord::WriteFixed(uint8_t* fixed) const {
    // Supplies more than defaults: the terminating NULs of the texts, the three padding bytes and
    // the pointer word all come from this fill. Without it stray memory would enter a block that
    // is checksummed.
    std::memset(fixed, 0, kKVQTaskInitFixedSize);
    RecordPutWord(fixed, kRequestFlagOffset, request);
    RecordPutWord(fixed, kMessageTypeOffset, messageType);
    RecordPutID(fixed, kTaskIDOffset, taskID);
    RecordPutID(fixed, kPreviousTaskIDOffset, previousTaskID);
    RecordPutWord(fixed, kMRDOffset, mrdID);
    RecordPutWord(fixed, kInvokeIDOffset, invokeID);
    RecordPutWord(fixed, kClientInvokeIDOffset, clientInvokeID);
    RecordPutText(fixed, kUniqueInstanceIDOffset, kUniqueInstanceIDSlot, uniqueInstanceID);
    RecordPutWord(fixed, kAgentOffset, agentID);
    RecordPutWord(fixed, kSkillGroupOffset, skillGroupID);
    RecordPutWord(fixed, kServiceOffset, serviceID);
    RecordPutWord(fixed, kPausedOffset, paused);
    RecordPutWord(fixed, kTaskStateOffset, taskState);
    const int32_t durations[] = {offerDuration, beginDuration, interruptDuration, pauseDuration,
                                 wrapupDuration};
    // Five consecutive words at 128, 132, 136, 140 and 144, ending where the session id starts at
    // 148. The array order is the layout, and Read must list the members in the same order.
    for (size_t i = 0; i < 5; ++i) RecordPutWord(fixed, kDurationsOffset + 4 * i, durations[i]);
    RecordPutWord(fixed, kSessionIDOffset, sessionID);
    RecordPutText(fixed, kScriptSelectorOffset, kTextSlot, scriptSelector);
    RecordPutText(fixed, kApplicationString1Offset, kTextSlot, applicationString1);
    RecordPutText(fixed, kApplicationString2Offset, kTextSlot, applicationString2);
    for (size_t i = 0; i < kCallVariables; ++i)
        RecordPutText(fixed, kCallVariablesOffset + i * kTextSlot, kTextSlot, callVariables[i]);
    // The same condition as in the constructor that takes a record. If the two differed, Load
    // would see a count that does not match the bytes offered.
    RecordPutWord(fixed, kKVQTaskInitTrailingCountOffset, eccSize > 0 && ecc != nullptr ? eccSize : 0);
}

bool KVQTaskInitRecord::Read(const KVQTaskInitMsg& message, KVQTaskInitRecord* record) {
    const uint8_t* fixed = message.GetData();
    // On failure the caller's record is left untouched; on success every member is overwritten, so
    // a record can be reused.
    if (fixed == nullptr || record == nullptr || message.GetMessageSize() < kKVQTaskInitFixedSize)
        return false;
    KVQTaskInitRecord& r = *record;
    r.request = RecordWord(fixed, kRequestFlagOffset);
    r.messageType = RecordWord(fixed, kMessageTypeOffset);
    r.taskID = RecordID(fixed, kTaskIDOffset);
    r.previousTaskID = RecordID(fixed, kPreviousTaskIDOffset);
    r.mrdID = RecordWord(fixed, kMRDOffset);
    r.invokeID = RecordWord(fixed, kInvokeIDOffset);
    r.clientInvokeID = RecordWord(fixed, kClientInvokeIDOffset);
    r.uniqueInstanceID = RecordText(fixed, kUniqueInstanceIDOffset, kUniqueInstanceIDSlot);
    r.agentID = RecordWord(fixed, kAgentOffset);
    r.skillGroupID = RecordWord(fixed, kSkillGroupOffset);
    r.serviceID = RecordWord(fixed, kServiceOffset);
    r.paused = RecordWord(fixed, kPausedOffset);
    r.taskState = RecordWord(fixed, kTaskStateOffset);
    int32_t* durations[] = {&r.offerDuration, &r.beginDuration, &r.interruptDuration, &r.pauseDuration,
                            &r.wrapupDuration};
    for (size_t i = 0; i < 5; ++i) *durations[i] = RecordWord(fixed, kDurationsOffset + 4 * i);
    r.sessionID = RecordWord(fixed, kSessionIDOffset);
    r.scriptSelector = RecordText(fixed, kScriptSelectorOffset, kTextSlot);
    r.applicationString1 = RecordText(fixed, kApplicationString1Offset, kTextSlot);
    r.applicationString2 = RecordText(fixed, kApplicationString2Offset, kTextSlot);
    for (size_t i = 0; i < kCallVariables; ++i) {
        std::memset(r.callVariables[i], 0, kTextSlot);
        // Copies 40 of the 41 bytes, so the zero from the memset always ends the text, even if the
        // stored slot is full.
        std::memcpy(r.callVariables[i], fixed + kCallVariablesOffset + i * kTextSlot, kTextSlot - 1);
    }
    // The stored object keeps exactly the trailing bytes it counts.
    r.ecc = message.GetTrailing(r.eccSize);
    // GetTrailing returns an address just past the fixed part even when the count is 0; this turns
    // it into null so that nobody reads there.
    if (r.eccSize <= 0) r.ecc = nullptr;
    return true;
}

// ---- the stored object ----

KVQTaskInitMsg::KVQTaskInitMsg(const KVQTaskInitRecord& record) {
    uint8_t fixed[kKVQTaskInitFixedSize];
    // The stack buffer needs to last only until Load returns, because Load copies it into the
    // block.
    record.WriteFixed(fixed);
    const int32_t count = record.ecc != nullptr && record.eccSize > 0 ? record.eccSize : 0;
    Load(fixed, record.ecc, static_cast<size_t>(count));
}

KVQTaskInitMsg::~KVQTaskInitMsg() {
    FreeFieldBlock(m_Data);
}

void KVQTaskInitMsg::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObject::DefineFields(version, 0);
    // With version 0 or below only the base class's fields are defined.
    if (version <= 0) return;
    STD_FIELD(m_MessageList, FT_OBJECT_LINK);
    STD_FIELD(m_MessageSize, FT_COUNT);
    STD_FIELD(m_MessageMaxSize, FT_CAPACITY);
    STD_FIELD(m_ElementSize, FT_ELEMENT_SIZE);
    STD_FIELD(m_Data, FT_TYPED_BLOCK);
}

const uint8_t* KVQTaskInitMsg::GetTrailing(int32_t& count) const {
    // Derived from the block's size, not from the stored count word: 756 bytes give 60. An empty
    // object has size 0 and gives 0 instead of -696, and count is set before the null return, so
    // the caller can rely on it either way.
    count = m_MessageSize > kKVQTaskInitFixedSize ? m_MessageSize - kKVQTaskInitFixedSize : 0;
    if (m_Data == nullptr) return nullptr;
    return static_cast<const uint8_t*>(m_Data) + kKVQTaskInitFixedSize;
}
