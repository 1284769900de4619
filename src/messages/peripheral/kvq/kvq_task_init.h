// KVQTaskInitMsg: one task-initialisation record of an agent-initialisation session, kept as one block of
// memory until the session's agent is complete. The record (KVQTaskInitIndOrReq_t, built by the KVQ input
// handler from TASK_INIT_IND or TASK_INIT_REQ) is a 696-byte fixed part followed by the task's expanded
// call context; the fixed part's int32 at offset 688 counts those trailing bytes.
//
// The block is state-transferred and checksummed as it stands, so it holds no address: the trailing bytes
// are found at offset 696 of the block, and the word at offset 692 (where the record kept a pointer to
// them) is stored as 0 on both sides.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

inline constexpr int32_t kKVQTaskInitFixedSize = 696;
inline constexpr int32_t kKVQTaskInitTrailingCountOffset = 688;
inline constexpr int32_t kKVQTaskInitTrailingPointerOffset = 692;

class KVQTaskInitMsg : public StdObject {
    DECLARE_STD_CLASS(KVQTaskInitMsg)

  public:
    KVQTaskInitMsg() = default;
    // From a record: its 696 fixed bytes and the trailing bytes it counts, of the `available` bytes at
    // `trailing` (none when the count is 0 or less, or trailing is null). A count beyond the bytes available
    // is refused with its trace: the record keeps no trailing bytes.
    KVQTaskInitMsg(const uint8_t* fixed, const uint8_t* trailing, size_t available);
    ~KVQTaskInitMsg() override;

    void DefineFields(int16_t version, int32_t withStatics) override;

    // The whole block (696 + trailing count bytes), or null for an empty object.
    const uint8_t* GetData() const { return static_cast<const uint8_t*>(m_Data); }
    int32_t GetMessageSize() const { return m_MessageSize; }
    // The trailing bytes (the task's expanded call context) and their count.
    const uint8_t* GetTrailing(int32_t& count) const;

    ObjectLink m_MessageList;  // the session's list holds the object by this link

  private:
    int32_t m_MessageSize = 0;
    int32_t m_MessageMaxSize = 0;
    int32_t m_ElementSize = 1;
    void* m_Data = nullptr;
};
