#include "messages/peripheral/kvq/kvq_task_init.h"

#include <cstring>

#include "foundation/lnq/lnq_trace.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(KVQTaskInitMsg, StdObject)

KVQTaskInitMsg::KVQTaskInitMsg(const uint8_t* fixed, const uint8_t* trailing, size_t available) {
    int32_t count = static_cast<int32_t>(platform::LoadU32(fixed + kKVQTaskInitTrailingCountOffset));
    if (count < 0 || trailing == nullptr) count = 0;
    if (static_cast<size_t>(count) > available) {
        LNQTraceMessage(
            "KVQTaskInitMsg - trailing byte count %d exceeds the %zu bytes of the record: none kept", count,
            available);
        count = 0;
    }
    const int32_t size = kKVQTaskInitFixedSize + count;
    m_Data = AllocateFieldBlock(static_cast<size_t>(size));
    if (m_Data == nullptr) {
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n", size, "KVQTaskInitMsg",
                       __LINE__);
        return;
    }
    m_MessageSize = size;
    m_MessageMaxSize = size;
    auto* block = static_cast<uint8_t*>(m_Data);
    std::memcpy(block, fixed, kKVQTaskInitFixedSize);
    platform::StoreU32(block + kKVQTaskInitTrailingCountOffset, static_cast<uint32_t>(count));
    platform::StoreU32(block + kKVQTaskInitTrailingPointerOffset, 0);
    if (count > 0) std::memcpy(block + kKVQTaskInitFixedSize, trailing, static_cast<size_t>(count));
}

KVQTaskInitMsg::~KVQTaskInitMsg() {
    FreeFieldBlock(m_Data);
}

void KVQTaskInitMsg::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_MessageList, FT_OBJECT_LINK);
    STD_FIELD(m_MessageSize, FT_COUNT);
    STD_FIELD(m_MessageMaxSize, FT_CAPACITY);
    STD_FIELD(m_ElementSize, FT_ELEMENT_SIZE);
    STD_FIELD(m_Data, FT_TYPED_BLOCK);
}

const uint8_t* KVQTaskInitMsg::GetTrailing(int32_t& count) const {
    count = m_MessageSize > kKVQTaskInitFixedSize ? m_MessageSize - kKVQTaskInitFixedSize : 0;
    if (m_Data == nullptr) return nullptr;
    return static_cast<const uint8_t*>(m_Data) + kKVQTaskInitFixedSize;
}
