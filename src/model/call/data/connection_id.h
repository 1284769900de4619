// Connection identifiers of the call model. A CSTA connection is named by a call id and a device; the wire
// form (CSTAConnectionRecord) is 72 bytes inside an event body: int32 call id at 0, device id text[64] at 4
// (NUL-terminated when shorter), int32 device id type at 68 (0 static, 1 dynamic). ConnectionIDObj keeps
// one identifier inside the model; CallConnection adds what a Call knows of one end of the call (local
// connection state, agent id and extension, skill group, line). Both are transferable model objects owned
// by their Call. Main thread only.
#pragma once

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/object/std_object.h"
#include "model/call/data/short_text.h"
#include "platform/byte_order.h"
#include "platform/field_text.h"

inline constexpr size_t kConnectionRecordSize = 72;
inline constexpr size_t kDeviceIDFieldSize = 64;

// The connection record as the handlers pass it: the device id is at most 64 characters.
struct CSTAConnectionRecord {
    int32_t callID = -1;
    char deviceID[kDeviceIDFieldSize + 1] = {};
    int32_t deviceIDType = 0;
};

// Reads the 72-byte wire record at `at` (the caller has checked that 72 bytes lie there). The device id is
// read bounded by its field: at most 64 characters, stopping at the first NUL.
CSTAConnectionRecord ReadConnectionRecord(const uint8_t* at);
// The same into a record in place (a record that is read at once after it was written is not copied;
// inline: every event reads its connection).
inline void ReadConnectionRecord(const uint8_t* at, CSTAConnectionRecord* record) {
    // At the offsets of the wire form above; the device id is copied as it is scanned into the zeroed field.
    record->callID = static_cast<int32_t>(platform::LoadU32(at));
    std::memset(record->deviceID, 0, sizeof record->deviceID);
    platform::CopyFieldText(record->deviceID, at + 4, kDeviceIDFieldSize);
    record->deviceIDType = static_cast<int32_t>(platform::LoadU32(at + 68));
}
// Writes the 72-byte wire record (device id NUL-padded; a 64-character id fills the field).
void WriteConnectionRecord(const CSTAConnectionRecord& record, uint8_t* at);
// A record of the call id, at most 63 characters of the device id (empty for none) and type 0.
void MakeConnectionIDRecord(CSTAConnectionRecord* record, int32_t callID, const char* deviceID);

inline constexpr char kBlindConnection[] = "BLIND_CONNECTION";
inline constexpr char kDroppedConnection[] = "DROPPED_CONNECTION";

// Line types and the validity of a line binding.
inline constexpr int32_t LT_UNKNOWN = 3;
inline constexpr int32_t LT_SILENT_MONITOR = 9;
// A handle of at most 10 with a line type of 0 to 2 or 4 to 9.
bool IsValidLineBinding(int32_t lineHandle, int32_t lineType);

class ConnectionIDObj : public StdObject {
    DECLARE_STD_CLASS(ConnectionIDObj)
  public:
    ConnectionIDObj() = default;
    explicit ConnectionIDObj(UnlistedObject tag) : StdObject(tag) {}
    ~ConnectionIDObj() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Clears, then takes the record (a null record leaves the object cleared).
    void SetConnectionID(const CSTAConnectionRecord* record);
    void CopyConnectionID(const ConnectionIDObj& other);
    // Call id, device id (at most 64 characters) and type into the record; nothing for a null record.
    void GetConnectionID(CSTAConnectionRecord* record) const;
    // Frees the device id; call id and type -1.
    void Clear();

    int32_t GetCallID() const { return m_CallID; }
    // The device id; an empty text when there is none.
    const char* GetDeviceID() const { return m_DeviceID != nullptr ? m_DeviceID : ""; }
    bool HasDeviceID() const { return m_DeviceID != nullptr; }
    int32_t GetDeviceIDType() const { return m_DeviceIDType; }

    // Comparisons: 0 when equal, 1 when not. An object without a device id is unequal to everything.
    int Compare(const CSTAConnectionRecord* record) const {
        if (record == nullptr || record->callID != m_CallID) return 1;
        return CompareDevice(record);
    }
    int CompareConnection(const ConnectionIDObj& other) const;
    int CompareDevice(const CSTAConnectionRecord* record) const;  // without the call id; inline below
    int CompareDeviceConnection(const ConnectionIDObj& other) const;
    // 1 when the instrument parts (text before the first ".", at most 63 characters) are equal; 0 when
    // not or when the object has no device id.
    int IsSameDevice(const char* deviceID) const;
    // 0 when the call ids are equal and CompareSameDeviceOnly gives 0; else 1.
    int CompareSameDevice(const CSTAConnectionRecord* record) const;
    // 0 when the object has a device id, the record is given, the types are equal and IsSameDevice holds.
    int CompareSameDeviceOnly(const CSTAConnectionRecord* record) const;

  protected:
    int32_t m_CallID = -1;
    char* m_DeviceID = nullptr;  // heap block of the object model, or none
    int32_t m_DeviceIDType = -1;

  private:
    // CompareDevice for a record whose field does not end in a NUL (a record built by hand).
    int CompareDeviceUnterminated(const CSTAConnectionRecord& record) const;
};

// Inline: every lookup of a call by its connection compares the devices of its two ends. Most devices
// differ at once, by their type or first character.
inline int ConnectionIDObj::CompareDevice(const CSTAConnectionRecord* record) const {
    if (record == nullptr || m_DeviceID == nullptr) return 1;
    if (record->deviceIDType != m_DeviceIDType || m_DeviceID[0] != record->deviceID[0]) return 1;
    // A record whose field ends in a NUL (as a read record does) stops the comparison itself: the short
    // texts are compared in place, a word at a time (the object's text is a heap block of its own, or the
    // 65-byte field of the record a ConnectionIDRef names).
    if (record->deviceID[kDeviceIDFieldSize] != '\0') return CompareDeviceUnterminated(*record);
    return short_text::SameAsField(m_DeviceID, record->deviceID) ? 0 : 1;
}

// The record of a connection object as GetConnectionID gives it, filled in `record`; none for none.
inline const CSTAConnectionRecord* RecordOf(const ConnectionIDObj* connection, CSTAConnectionRecord* record) {
    if (connection == nullptr) return nullptr;
    connection->GetConnectionID(record);
    return record;
}

// An event's connection handed to the call model for the length of one call: it names the record's own
// device text (no copy; a text that does not end within 64 characters is cut into a buffer of its own).
// The record must outlive the object and stay unchanged; the object is never set again. It stays out of
// the global object list (it lives on the stack for the one call).
class ConnectionIDRef : public ConnectionIDObj {
  public:
    explicit ConnectionIDRef(const CSTAConnectionRecord& record);
    ~ConnectionIDRef() override;
    ConnectionIDRef(const ConnectionIDRef&) = delete;
    ConnectionIDRef& operator=(const ConnectionIDRef&) = delete;

  private:
    char m_Cut[kDeviceIDFieldSize + 1];
};

// 0 when the types differ or either device id is empty; when the ids differ, their parts before the first
// "." are compared and a difference gives 0; else 1.
int IsSameDeviceIgnoringDomain(const ConnectionIDObj& a, const ConnectionIDObj& b);
// The special device ids, case-insensitively. The blind id is told from the others by its first letter, in
// either case, before the whole text.
inline bool IsBlindDeviceID(const char* deviceID) {
    return deviceID != nullptr && (deviceID[0] | 0x20) == 'b' && strcasecmp(deviceID, kBlindConnection) == 0;
}
inline bool IsBlindConnection(const ConnectionIDObj& connection) {
    return IsBlindDeviceID(connection.GetDeviceID());
}
bool IsDroppedConnection(const ConnectionIDObj& connection);

class CallConnection : public ConnectionIDObj {
    DECLARE_STD_CLASS(CallConnection)
  public:
    CallConnection() = default;
    ~CallConnection() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Frees agent id and extension; state -1, skill group -1, line handle -1, line type 3; then the id.
    void Clear();
    void SetState(int32_t state) { m_State = state; }
    int32_t GetState() const { return m_State; }
    void SetLine(int32_t handle, int32_t type) {
        m_LineHandle = handle;
        m_LineType = type;
    }
    // Non-empty agent id and extension are stored (the old ones freed either way); the extension is cut at
    // its first "." for peripheral client types 18 and 27.
    void SetAgentData(const char* agentID, const char* extension, int32_t skillGroup, int32_t lineHandle,
                      int32_t lineType, int32_t clientType);

    // SetAgentData without an agent id or extension (both freed), inline: a new call's source has none.
    void SetNoAgentData(int32_t skillGroup, int32_t lineHandle, int32_t lineType);

    const char* GetAgentID() const { return m_AgentID; }  // none when not set
    const char* GetAgentExtension() const { return m_AgentExtension; }
    int32_t GetSkillGroupPeripheralNumber() const { return m_SkillGroupPeripheralNumber; }
    int32_t GetLineHandle() const { return m_LineHandle; }
    int32_t GetLineType() const { return m_LineType; }
    const ConnectionIDObj& GetConnectionIDObj() const { return *this; }

  private:
    int32_t m_State = -1;
    char* m_AgentID = nullptr;
    char* m_AgentExtension = nullptr;
    int32_t m_SkillGroupPeripheralNumber = -1;
    int32_t m_LineHandle = -1;
    int32_t m_LineType = LT_UNKNOWN;
};

// Replaces the heap block of a string member with a copy of `text` (none: the member becomes none); the
// same text again keeps the block. Resetting an empty member, the common case of a call's reset, is
// decided inline.
void ReplaceFieldString(char*& member, const char* text);
// The same for a text of that length (the caller has measured it).
void ReplaceFieldText(char*& member, const char* text, size_t length);
// Gives the member's block back, if it holds one (the member becomes none).
void ReleaseFieldString(char*& member);
inline void AssignFieldString(char*& member, const char* text) {
    if (text != nullptr) {
        ReplaceFieldString(member, text);
    } else if (member != nullptr) {
        ReleaseFieldString(member);
    }
}
// Each of the members released (set to none), in order. Members that all hold none, the common case of a
// reset, are told apart by one test.
template <typename... Members>
inline void ReleaseTexts(Members&... members) {
    if ((reinterpret_cast<uintptr_t>(members) | ...) == 0) return;
    (AssignFieldString(members, nullptr), ...);
}
template <size_t N>
inline void ReleaseTexts(char* (&members)[N]) {
    uintptr_t any = 0;
    for (char* member : members) any |= reinterpret_cast<uintptr_t>(member);
    if (any == 0) return;
    for (char*& member : members) AssignFieldString(member, nullptr);
}

// The resets are inline: a call's reset clears five connections.
inline void ConnectionIDObj::Clear() {
    AssignFieldString(m_DeviceID, nullptr);
    m_CallID = -1;
    m_DeviceIDType = -1;
}

inline void CallConnection::SetNoAgentData(int32_t skillGroup, int32_t lineHandle, int32_t lineType) {
    ReleaseTexts(m_AgentID, m_AgentExtension);
    m_SkillGroupPeripheralNumber = skillGroup;
    m_LineHandle = lineHandle;
    m_LineType = lineType;
}

inline void CallConnection::Clear() {
    ReleaseTexts(m_AgentID, m_AgentExtension);
    m_State = -1;
    m_SkillGroupPeripheralNumber = -1;
    m_LineHandle = -1;
    m_LineType = LT_UNKNOWN;
    ConnectionIDObj::Clear();
}
