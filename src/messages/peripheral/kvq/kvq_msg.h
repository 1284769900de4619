// One KVQ message of any class: its catalogue row, its fixed part (kept as the image's bytes, read and
// written field by field at the row's offsets), its floating strings, ECC bytes, counted list and
// UniqueInstanceID. The row drives the reader, the writer and the printer, so the 55 classes share this
// one codec. Built on the stack of the handler or sender that uses it; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "messages/peripheral/kvq/app_path_member_list.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_read.h"

// Task identifier: day, router call key, sequence number (12 bytes in that order).
struct KVQTaskID {
    int32_t TaskDay = 0;
    int32_t TaskRouterCallKey = 0;
    int32_t TaskRouterCallKeySequenceNum = 0;
    bool operator==(const KVQTaskID&) const = default;
};

inline constexpr int32_t kKVQCallVariableCount = 10;
inline constexpr int32_t kKVQCallVariableSlot = 41;  // 40 characters and a NUL

class KVQMsg {
  public:
    // A new message of a KVQ type with the catalogue's defaults; Valid() is false for any other type.
    explicit KVQMsg(int32_t type);
    KVQMsg(const KVQMsg&) = default;
    KVQMsg& operator=(const KVQMsg&) = default;

    bool Valid() const { return m_Spec != nullptr; }
    const KVQClassSpec& Spec() const { return *m_Spec; }

    // Reads an image of this message's type from [image, end): every count, string and the ECC length is
    // checked against the bytes there; a refusal is reported (code of kvq_read.h) and returns false, the
    // message then holds what was read before it. Bytes past the image are ignored.
    bool Read(const uint8_t* image, const uint8_t* end, KVQReadReporter* reporter);

    int32_t GetMsgType() const;
    int32_t GetFixedLength() const;
    // Fixed part + every floating string + ECC block + the list entries that Serialize writes.
    int32_t GetLength() const;
    // Writes exactly GetLength bytes; returns that length.
    int32_t Serialize(uint8_t* destination) const;

    // The trace text. ECC classes answer the plain form with an empty text, except the two QVO sends
    // (SNAPSHOT_TASK_RESP and SNAPSHOT_TASK_EVENT), which answer with both flags off.
    std::string ToString() const;
    std::string ToString(bool showCallVariables, bool showECC) const;

    // Fixed integer fields (uint16 and uint8 fields come back unsigned); 0 for a field the class lacks.
    int32_t GetInt(KVQField field) const;
    // False when the class has no such integer field.
    bool SetInt(KVQField field, int32_t value);
    KVQTaskID GetTaskID(KVQField field) const;
    bool SetTaskID(KVQField field, const KVQTaskID& id);

    // Floating strings and UniqueInstanceID; empty for a string the class lacks. A text is kept up to
    // 65535 characters (the length field's range).
    const std::string& GetText(KVQField field) const;
    bool SetText(KVQField field, std::string_view text);
    const std::string& GetUniqueInstanceID() const { return GetText(KVQField::UniqueInstanceID); }
    void SetUniqueInstanceID(const std::string& id) { SetText(KVQField::UniqueInstanceID, id); }

    // CallVariable1..10 into ten 41-byte slots (each cut to 40 characters and NUL-terminated).
    void GetCallVariables(char variables[kKVQCallVariableCount][kKVQCallVariableSlot]) const;
    // From ten C strings (a null one is empty).
    void SetCallVariables(const char* const variables[kKVQCallVariableCount]);

    // ECC bytes: at most 2000 are kept.
    const uint8_t* GetECC(int32_t& length) const;
    void SetECC(int32_t length, const uint8_t* data);

    const std::vector<KVQTaskID>& GetTaskIDs() const { return m_TaskIDs; }
    void SetTaskIDs(std::vector<KVQTaskID> ids) { m_TaskIDs = std::move(ids); }
    const std::vector<int32_t>& GetMRDIDs() const { return m_MRDIDs; }
    void SetMRDIDs(std::vector<int32_t> ids) { m_MRDIDs = std::move(ids); }
    // APP_PATH_UP_RESP: shared with every copy of the message.
    AppPathMemberList& Members() { return *m_Members; }
    const AppPathMemberList& Members() const { return *m_Members; }

  private:
    // Whether the counted list goes into the image: its count is not 0 and equals the entries held.
    bool ListWritten() const;
    void AppendValue(std::string& text, KVQField field) const;

    const KVQClassSpec* m_Spec = nullptr;
    int32_t m_Type = 0;  // as asked for, also when no class has it
    std::array<uint8_t, kKVQMaxFixedLength> m_Fixed{};
    std::array<std::string, kKVQMaxStrings + 1> m_Strings;  // the row's strings, then UniqueInstanceID
    int32_t m_ECCLength = 0;
    std::array<uint8_t, kKVQMaxECCLength> m_ECC{};
    std::vector<KVQTaskID> m_TaskIDs;
    std::vector<int32_t> m_MRDIDs;
    std::shared_ptr<AppPathMemberList> m_Members;
};

// Space of a floating string of n characters, and of an ECC block of n bytes.
inline constexpr int32_t KVQStringSpace(int32_t n) {
    return (n + 6) & ~3;
}
inline constexpr int32_t KVQECCSpace(int32_t n) {
    return (n + 7) & ~3;
}
