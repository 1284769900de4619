#include "model/call/data/connection_id.h"

#include <malloc.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"
#include "platform/field_text.h"

IMPLEMENT_STD_CLASS(ConnectionIDObj, StdObject)
IMPLEMENT_STD_CLASS(CallConnection, ConnectionIDObj)

namespace {

constexpr size_t kRecordDeviceID = 4;
constexpr size_t kRecordDeviceIDType = 68;

// The instrument part of a device id (text before the first ".", at most 63 characters) → false when the
// id cannot be split.
bool InstrumentOf(const char* deviceID, char (&instrument)[64]) {
    instrument[0] = '\0';
    return DisassembleDeviceID(deviceID, instrument, nullptr, nullptr, nullptr) == 0;
}

// An eight-byte word as it lies in memory.
uint64_t LoadWord(const void* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The length of the text of a record's device id field: at most 64 characters.
size_t DeviceIDLength(const CSTAConnectionRecord& record) {
    return platform::FieldTextLength(record.deviceID, kDeviceIDFieldSize);
}

// Copies `size` bytes (at least 1); the short sizes of device ids and extensions (4 to 16 bytes with the
// terminator) as two overlapping words, and the shortest byte by byte, without a call.
inline void CopyBytes(char* to, const char* from, size_t size) {
    if (size >= 8 && size <= 16) {
        const uint64_t head = LoadWord(from);
        const uint64_t tail = LoadWord(from + size - 8);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + size - 8, &tail, sizeof tail);
    } else if (size >= 4 && size < 8) {
        uint32_t head;
        uint32_t tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + size - 4, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + size - 4, &tail, sizeof tail);
    } else if (size < 4) {
        // An empty text or one of a few characters (size is at least the terminator's 1).
        to[0] = from[0];
        if (size > 1) to[1] = from[1];
        if (size > 2) to[2] = from[2];
    } else {
        std::memcpy(to, from, size);
    }
}

// Text blocks of the call model's string members. A block is a heap block of the object model (any
// owner may free it with FreeFieldBlock); the ones given back here are kept, a few of them, for the next
// copies, since a call's texts come and go with every event (connection devices, agent extensions).
// Each thread keeps its own.
// Set when the thread's kept blocks are gone: members released later (objects that outlive them at the
// thread's or the process's end) are freed at once.
thread_local bool t_textBlocksGone = false;
class TextBlocks;
// The thread's kept blocks once they are made (and until they are gone): a plain pointer, read without a
// first-use guard by every copy and release.
thread_local TextBlocks* t_textBlocks = nullptr;

// The room every heap block has whatever its request: the allocator's smallest block, measured on a
// one-byte block (no block of a text is smaller).
[[gnu::noinline]] size_t SmallestRoom() {
    void* probe = std::malloc(1);
    const size_t room = probe != nullptr ? malloc_usable_size(probe) : 0;
    std::free(probe);
    return room;
}

class TextBlocks {
  public:
    TextBlocks() : m_SmallestRoom(SmallestRoom()) {}
    ~TextBlocks() {
        for (int i = 0; i < m_Count; ++i) FreeFieldBlock(m_Blocks[i].block);
        m_Count = 0;
        t_textBlocks = nullptr;
        t_textBlocksGone = true;
    }
    // A block holding a copy of the text: a kept block with room for it, else a new one. The copy fills
    // the block up to its terminator, so no zero fill is needed first (plain malloc, whose small blocks
    // come back from the thread's cache; a failed allocation takes the object model's own road, which
    // ends the process).
    // `size` counts the terminator. A kept block is measured only when the text may not fit the smallest
    // room (most texts fit any block). The block given back last is looked at first: most texts fit it,
    // and it is taken here without a walk; the walk is left out of line.
    char* Copy(const char* text, size_t size) {
        if (char* block = TakeLast(size)) {
            CopyBytes(block, text, size);
            return block;
        }
        return CopyAfterWalk(text, size);
    }
    // The block given back last when a text of that size (with its terminator) fits it without a
    // measure, taken off the kept blocks; none otherwise.
    char* TakeLast(size_t size) { return LastFits(size) ? TakeLastFitting() : nullptr; }
    // Whether there is a block given back last that a text of that size fits without a measure.
    bool LastFits(size_t size) const {
        return m_Count != 0 && (size <= m_SmallestRoom || m_Blocks[m_Count - 1].size >= size);
    }
    // The block given back last, taken off the kept blocks (LastFits has held).
    char* TakeLastFitting() { return m_Blocks[--m_Count].block; }
    [[gnu::noinline]] char* CopyAfterWalk(const char* text, size_t size) {
        for (int i = m_Count - 1; i >= 0; --i) {
            if (size > m_SmallestRoom) {
                if (m_Blocks[i].size == 0) m_Blocks[i].size = malloc_usable_size(m_Blocks[i].block);
                if (m_Blocks[i].size < size) continue;
            }
            char* block = m_Blocks[i].block;
            m_Blocks[i] = m_Blocks[--m_Count];
            CopyBytes(block, text, size);
            return block;
        }
        void* block = std::malloc(std::max(size, kSmallestBlock));
        if (block == nullptr) return CopyFieldText(text);
        std::memcpy(block, text, size);
        return static_cast<char*>(block);
    }
    // Keeps a block given back, not yet measured, while there is room (false, nothing done, when full).
    bool Keep(char* block) {
        if (m_Count == kKept) return false;
        m_Blocks[m_Count++] = {block, 0};
        return true;
    }
    // Takes a block back (none is allowed): kept, not yet measured, while there is room, else freed.
    void Release(char* block) {
        if (block == nullptr) return;
        if (m_Count == kKept) {
            FreeFieldBlock(block);
            return;
        }
        m_Blocks[m_Count++] = {block, 0};
    }

  private:
    static constexpr size_t kSmallestBlock = 32;
    static constexpr int kKept = 16;
    struct Kept {
        char* block;
        size_t size;  // its room; 0 until measured
    };
    Kept m_Blocks[kKept] = {};
    int m_Count = 0;
    size_t m_SmallestRoom;  // measured once per thread
};

// Makes the thread's kept blocks on first use; none once they are gone.
[[gnu::noinline]] TextBlocks* MakeBlocks() {
    if (t_textBlocksGone) return nullptr;
    thread_local TextBlocks blocks;
    t_textBlocks = &blocks;
    return &blocks;
}

[[gnu::always_inline]] inline TextBlocks* Blocks() {
    TextBlocks* blocks = t_textBlocks;
    return blocks != nullptr ? blocks : MakeBlocks();
}

// Inline in its few callers, as ReleaseText: texts come and go with every call.
[[gnu::always_inline]] inline char* CopyText(const char* text, size_t length) {
    TextBlocks* blocks = Blocks();
    return blocks != nullptr ? blocks->Copy(text, length + 1) : CopyFieldText(text);
}

// Whether the member holds that text (compared in place: the texts are short).
bool Holds(const char* member, const char* text) {
    if (member == nullptr) return false;
    for (const char *a = member, *b = text; *a == *b; ++a, ++b) {
        if (*a == '\0') return true;
    }
    return false;
}

// Inline in its few callers: texts are given back with every call.
[[gnu::always_inline]] inline void ReleaseText(char* block) {
    if (block == nullptr) return;
    TextBlocks* blocks = Blocks();
    if (blocks != nullptr)
        blocks->Release(block);
    else
        FreeFieldBlock(block);
}

// The member's block given back and a copy of the text of that length taken.
[[gnu::always_inline]] inline void Renew(char*& member, const char* text, size_t length) {
    TextBlocks* blocks = Blocks();
    if (blocks == nullptr) {
        if (member != nullptr) FreeFieldBlock(member);
        member = CopyFieldText(text);
        return;
    }
    if (member != nullptr) blocks->Release(member);
    member = blocks->Copy(text, length + 1);
}

}  // namespace

namespace {

// A member that holds a text: the same text again leaves it as it is, before the text is measured.
[[gnu::noinline]] void ReplaceHeldText(char*& member, const char* text) {
    if (!Holds(member, text)) Renew(member, text, std::strlen(text));
}

}  // namespace

// An empty member (the common case: a call's texts start empty) takes the road of a measured text below,
// without a frame of its own.
void ReplaceFieldString(char*& member, const char* text) {
    if (text == nullptr) {
        ReleaseFieldString(member);
    } else if (member == nullptr) {
        ReplaceFieldText(member, text, std::strlen(text));
    } else {
        ReplaceHeldText(member, text);
    }
}

namespace {

[[gnu::noinline]] void ReplaceFieldTextSlowly(char*& member, const char* text, size_t length) {
    if (!Holds(member, text)) Renew(member, text, length);
}

}  // namespace

// An empty member (the common case: a call's texts start empty) takes the block given back last when the
// text fits it, without a call or a frame; everything else takes the road above.
void ReplaceFieldText(char*& member, const char* text, size_t length) {
    if (member == nullptr) {
        TextBlocks* blocks = t_textBlocks;
        if (blocks != nullptr) {
            if (blocks->LastFits(length + 1)) {
                char* block = blocks->TakeLastFitting();
                CopyBytes(block, text, length + 1);
                member = block;
                return;
            }
        }
    }
    ReplaceFieldTextSlowly(member, text, length);
}

namespace {

// A block given back where the thread's kept blocks are not made yet, are full or are gone.
[[gnu::noinline]] void ReleaseTextSlowly(char* block) {
    ReleaseText(block);
}

}  // namespace

// The member is emptied first, so that the common release (a block kept while there is room) makes no
// call and needs no frame.
void ReleaseFieldString(char*& member) {
    char* block = member;
    if (block == nullptr) return;
    member = nullptr;
    TextBlocks* blocks = t_textBlocks;
    if (blocks != nullptr && blocks->Keep(block)) return;
    ReleaseTextSlowly(block);
}

CSTAConnectionRecord ReadConnectionRecord(const uint8_t* at) {
    CSTAConnectionRecord record;
    ReadConnectionRecord(at, &record);
    return record;
}

void WriteConnectionRecord(const CSTAConnectionRecord& record, uint8_t* at) {
    platform::StoreU32(at, static_cast<uint32_t>(record.callID));
    std::memset(at + kRecordDeviceID, 0, kDeviceIDFieldSize);
    std::memcpy(at + kRecordDeviceID, record.deviceID, strnlen(record.deviceID, kDeviceIDFieldSize));
    platform::StoreU32(at + kRecordDeviceIDType, static_cast<uint32_t>(record.deviceIDType));
}

void MakeConnectionIDRecord(CSTAConnectionRecord* record, int32_t callID, const char* deviceID) {
    if (record == nullptr) return;
    *record = CSTAConnectionRecord{};
    record->callID = callID;
    if (deviceID != nullptr) std::memcpy(record->deviceID, deviceID, strnlen(deviceID, 63));
    record->deviceIDType = 0;
}

bool IsValidLineBinding(int32_t lineHandle, int32_t lineType) {
    return lineHandle <= 10 && lineType >= 0 && lineType <= 9 && lineType != LT_UNKNOWN;
}

// ---- ConnectionIDObj ----

ConnectionIDObj::~ConnectionIDObj() {
    ReleaseText(m_DeviceID);
}

void ConnectionIDObj::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_CallID, FT_LONG);
    STD_FIELD(m_DeviceID, FT_C_STRING);
    STD_FIELD(m_DeviceIDType, FT_LONG);
    (void)withStatics;
}

namespace {

// The first 64 characters of a device id that does not end within them, cut into a text of their own.
[[gnu::noinline]] void ReplaceWithCutDevice(char*& member, const CSTAConnectionRecord& record,
                                            size_t length) {
    char device[kDeviceIDFieldSize + 1] = {};
    std::memcpy(device, record.deviceID, length);
    ReplaceFieldText(member, device, length);
}

}  // namespace

// The numbers are taken before the text, so that the text's replacement ends the call.
void ConnectionIDObj::SetConnectionID(const CSTAConnectionRecord* record) {
    if (record == nullptr) {
        ConnectionIDObj::Clear();
        return;
    }
    m_CallID = record->callID;
    m_DeviceIDType = record->deviceIDType;
    // At most 64 characters of the device id: the record's own text when it ends within them (the block
    // is kept when the device is the same).
    const size_t length = DeviceIDLength(*record);
    if (record->deviceID[length] == '\0') {
        ReplaceFieldText(m_DeviceID, record->deviceID, length);
    } else {
        ReplaceWithCutDevice(m_DeviceID, *record, length);
    }
}

ConnectionIDRef::ConnectionIDRef(const CSTAConnectionRecord& record) : ConnectionIDObj(UnlistedObject{}) {
    m_CallID = record.callID;
    const size_t length = DeviceIDLength(record);
    if (record.deviceID[length] == '\0') {
        m_DeviceID = const_cast<char*>(record.deviceID);
    } else {
        std::memcpy(m_Cut, record.deviceID, length);
        m_Cut[length] = '\0';
        m_DeviceID = m_Cut;
    }
    m_DeviceIDType = record.deviceIDType;
}

// The text is the record's (or the object's own): nothing goes back to the text blocks.
ConnectionIDRef::~ConnectionIDRef() {
    m_DeviceID = nullptr;
}

void ConnectionIDObj::CopyConnectionID(const ConnectionIDObj& other) {
    ConnectionIDObj::Clear();
    m_CallID = other.m_CallID;
    if (other.m_DeviceID != nullptr) AssignFieldString(m_DeviceID, other.m_DeviceID);
    m_DeviceIDType = other.m_DeviceIDType;
}

void ConnectionIDObj::GetConnectionID(CSTAConnectionRecord* record) const {
    if (record == nullptr) return;
    *record = CSTAConnectionRecord{};
    record->callID = m_CallID;
    const char* device = GetDeviceID();
    std::memcpy(record->deviceID, device, strnlen(device, kDeviceIDFieldSize));
    record->deviceIDType = m_DeviceIDType;
}

int ConnectionIDObj::CompareDeviceUnterminated(const CSTAConnectionRecord& record) const {
    return std::strncmp(m_DeviceID, record.deviceID, kDeviceIDFieldSize + 1) == 0 ? 0 : 1;
}

int ConnectionIDObj::CompareDeviceConnection(const ConnectionIDObj& other) const {
    if (m_DeviceID == nullptr || other.m_DeviceID == nullptr) return 1;
    if (other.m_DeviceIDType != m_DeviceIDType) return 1;
    if (m_DeviceID[0] != other.m_DeviceID[0]) return 1;
    return std::strcmp(m_DeviceID, other.m_DeviceID) == 0 ? 0 : 1;
}

int ConnectionIDObj::CompareConnection(const ConnectionIDObj& other) const {
    if (other.m_CallID != m_CallID) return 1;
    return CompareDeviceConnection(other);
}

int ConnectionIDObj::IsSameDevice(const char* deviceID) const {
    if (m_DeviceID == nullptr || deviceID == nullptr) return 0;
    char mine[64];
    char theirs[64];
    if (!InstrumentOf(m_DeviceID, mine) || !InstrumentOf(deviceID, theirs)) return 0;
    return std::strcmp(mine, theirs) == 0 ? 1 : 0;
}

int ConnectionIDObj::CompareSameDeviceOnly(const CSTAConnectionRecord* record) const {
    if (m_DeviceID == nullptr || record == nullptr) return 1;
    if (record->deviceIDType != m_DeviceIDType) return 1;
    return IsSameDevice(record->deviceID) ? 0 : 1;
}

int ConnectionIDObj::CompareSameDevice(const CSTAConnectionRecord* record) const {
    if (record == nullptr || record->callID != m_CallID) return 1;
    return CompareSameDeviceOnly(record);
}

int IsSameDeviceIgnoringDomain(const ConnectionIDObj& a, const ConnectionIDObj& b) {
    if (a.GetDeviceIDType() != b.GetDeviceIDType()) return 0;
    const char* first = a.GetDeviceID();
    const char* second = b.GetDeviceID();
    if (first[0] == '\0' || second[0] == '\0') return 0;
    if (std::strcmp(first, second) == 0) return 1;
    const size_t firstLength = std::strcspn(first, ".");
    const size_t secondLength = std::strcspn(second, ".");
    if (firstLength != secondLength) return 0;
    return std::strncmp(first, second, firstLength) == 0 ? 1 : 0;
}

// The dropped id is told from the others by its first letter, in either case, before the whole text.
bool IsDroppedConnection(const ConnectionIDObj& connection) {
    const char* deviceID = connection.GetDeviceID();
    if ((deviceID[0] | 0x20) != 'd') return false;
    return strcasecmp(deviceID, kDroppedConnection) == 0;
}

// ---- CallConnection ----

CallConnection::~CallConnection() {
    ReleaseText(m_AgentID);
    ReleaseText(m_AgentExtension);
}

void CallConnection::DefineFields(int16_t version, int32_t withStatics) {
    ConnectionIDObj::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_State, FT_LONG);
    STD_FIELD(m_AgentID, FT_C_STRING);
    STD_FIELD(m_AgentExtension, FT_C_STRING);
    STD_FIELD(m_SkillGroupPeripheralNumber, FT_LONG);
    STD_FIELD(m_LineHandle, FT_LONG);
    STD_FIELD(m_LineType, FT_LONG);
    (void)withStatics;
}

namespace {

// The extension's instrument part (the text before its first ".") assigned to the member: out of line, so
// that the common assignment keeps a small frame.
[[gnu::noinline]] void AssignInstrumentPart(char*& member, const char* extension) {
    char cut[kDeviceIDFieldSize + 1];
    const size_t length = std::min(std::strcspn(extension, "."), kDeviceIDFieldSize);
    std::memcpy(cut, extension, length);
    cut[length] = '\0';
    AssignFieldString(member, cut);
}

}  // namespace

void CallConnection::SetAgentData(const char* agentID, const char* extension, int32_t skillGroup,
                                  int32_t lineHandle, int32_t lineType, int32_t clientType) {
    // The numbers first: the texts' assignments then keep fewer values across their calls.
    m_SkillGroupPeripheralNumber = skillGroup;
    m_LineHandle = lineHandle;
    m_LineType = lineType;
    AssignFieldString(m_AgentID, agentID != nullptr && agentID[0] != '\0' ? agentID : nullptr);
    // The extension is assigned once (the same text again keeps its block).
    if (extension == nullptr || extension[0] == '\0') {
        AssignFieldString(m_AgentExtension, nullptr);
    } else if (clientType == 18 || clientType == 27) {
        AssignInstrumentPart(m_AgentExtension, extension);
    } else {
        AssignFieldString(m_AgentExtension, extension);
    }
}
