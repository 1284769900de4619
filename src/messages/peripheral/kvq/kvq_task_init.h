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
#include <string>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class KVQMsg;
class KVQTaskInitMsg;

inline constexpr int32_t kKVQTaskInitFixedSize = 696;
inline constexpr int32_t kKVQTaskInitTrailingCountOffset = 688;
inline constexpr int32_t kKVQTaskInitTrailingPointerOffset = 692;

// The fixed part of the record, field by field (little-endian 32-bit words, texts NUL-terminated in their
// slots, three bytes of padding before the trailing count):
//     0 request flag (0 indication, 1 request)      4 message type (83 or 103)
//     8 task id (day, router call key, sequence)   20 previous task id
//    32 MRD id  36 invoke id  40 client invoke id  44 unique instance id (64 bytes, at most 63 characters)
//   108 agent skill target id  112 skill group id  116 service id  120 paused flag  124 task state
//   128 offer, 132 begin, 136 interrupt, 140 pause, 144 wrap-up durations (seconds)  148 session id
//   152 script selector, 193 application string 1, 234 application string 2 (41 bytes each)
//   275 the ten call variables (41 bytes each)  688 trailing byte count  692 0 (was the pointer)
struct KVQTaskInitRecord {
    static constexpr size_t kTextSlot = 41;
    static constexpr size_t kUniqueInstanceIDSlot = 64;
    static constexpr size_t kCallVariables = 10;
    static constexpr size_t kRequestFlagOffset = 0;
    static constexpr size_t kMessageTypeOffset = 4;
    static constexpr size_t kTaskIDOffset = 8;
    static constexpr size_t kPreviousTaskIDOffset = 20;
    static constexpr size_t kMRDOffset = 32;
    static constexpr size_t kInvokeIDOffset = 36;
    static constexpr size_t kClientInvokeIDOffset = 40;
    static constexpr size_t kUniqueInstanceIDOffset = 44;
    static constexpr size_t kAgentOffset = 108;
    static constexpr size_t kSkillGroupOffset = 112;
    static constexpr size_t kServiceOffset = 116;
    static constexpr size_t kPausedOffset = 120;
    static constexpr size_t kTaskStateOffset = 124;
    static constexpr size_t kDurationsOffset = 128;
    static constexpr size_t kSessionIDOffset = 148;
    static constexpr size_t kScriptSelectorOffset = 152;
    static constexpr size_t kApplicationString1Offset = kScriptSelectorOffset + kTextSlot;
    static constexpr size_t kApplicationString2Offset = kApplicationString1Offset + kTextSlot;
    static constexpr size_t kCallVariablesOffset = kApplicationString2Offset + kTextSlot;
    static_assert(kCallVariablesOffset == 275);
    static_assert(kCallVariablesOffset + kCallVariables * kTextSlot + 3 == kKVQTaskInitTrailingCountOffset);
    static_assert(kKVQTaskInitTrailingPointerOffset + 4 == kKVQTaskInitFixedSize);

    // Task states of the record.
    static constexpr int32_t kOffered = 0;
    static constexpr int32_t kBegun = 1;
    static constexpr int32_t kWrapup = 2;

    struct ID {
        int32_t day = -1;
        int32_t routerCallKey = -1;
        int32_t sequenceNumber = -1;
    };

    int32_t request = 0;
    int32_t messageType = 0;
    ID taskID;
    ID previousTaskID;
    int32_t mrdID = -1;
    int32_t invokeID = 0;
    int32_t clientInvokeID = 0;
    std::string uniqueInstanceID;
    int32_t agentID = -1;
    int32_t skillGroupID = -1;
    int32_t serviceID = -1;
    int32_t paused = 0;
    int32_t taskState = 0;
    int32_t offerDuration = 0;
    int32_t beginDuration = 0;
    int32_t interruptDuration = 0;
    int32_t pauseDuration = 0;
    int32_t wrapupDuration = 0;
    int32_t sessionID = -1;
    std::string scriptSelector;
    std::string applicationString1;
    std::string applicationString2;
    char callVariables[kCallVariables][kTextSlot] = {};
    // The trailing bytes (the expanded call context), not owned.
    int32_t eccSize = 0;
    const uint8_t* ecc = nullptr;

    // From a TASK_INIT_IND (its TaskID; previous id unset) or a TASK_INIT_REQ (task id unset; its
    // PreviousHZXTaskID). The message's texts are cut to their slots.
    static KVQTaskInitRecord FromMessage(const KVQMsg& message);
    // Writes the 696 fixed bytes (zero-filled first; the trailing count is eccSize, the pointer word 0).
    void WriteFixed(uint8_t* fixed) const;
    // Reads a stored record; its trailing bytes stay where the stored object keeps them. False for an
    // object without data.
    static bool Read(const KVQTaskInitMsg& message, KVQTaskInitRecord* record);
};

class KVQTaskInitMsg : public StdObject {
    DECLARE_STD_CLASS(KVQTaskInitMsg)

  public:
    KVQTaskInitMsg() = default;
    // From a record: its 696 fixed bytes and the trailing bytes it counts, of the `available` bytes at
    // `trailing` (none when the count is 0 or less, or trailing is null). A count beyond the bytes available
    // is refused with its trace: the record keeps no trailing bytes.
    KVQTaskInitMsg(const uint8_t* fixed, const uint8_t* trailing, size_t available);
    // From a record and its trailing bytes.
    explicit KVQTaskInitMsg(const KVQTaskInitRecord& record);
    ~KVQTaskInitMsg() override;

    void DefineFields(int16_t version, int32_t withStatics) override;

    // The whole block (696 + trailing count bytes), or null for an empty object.
    const uint8_t* GetData() const { return static_cast<const uint8_t*>(m_Data); }
    int32_t GetMessageSize() const { return m_MessageSize; }
    // The trailing bytes (the task's expanded call context) and their count.
    const uint8_t* GetTrailing(int32_t& count) const;

    ObjectLink m_MessageList;  // the session's list holds the object by this link

  private:
    void Load(const uint8_t* fixed, const uint8_t* trailing, size_t available);

    int32_t m_MessageSize = 0;
    int32_t m_MessageMaxSize = 0;
    int32_t m_ElementSize = 1;
    void* m_Data = nullptr;
};
