// CNFG messages: the auto-configuration dialogue that QVO relays between a peripheral's QTF and the
// central controller (interface-controller types 30 to 34 on XRB class 129, QTF message type 33).
//
// Message buffer: 4004 bytes, a 32-bit type then the body (at most 4000 bytes), little-endian. Every body
// starts {uint16 PhysCtrlId at 0, uint16 PeripheralID at 2}; the fixed fields of each type are in the
// catalogue (cnfg_msg.cpp). Types 31, 33 and 34 carry a floating ErrorText right after the fixed body:
// uint16 length, the characters, a NUL, zero padding, (length + 6) rounded down to a multiple of 4 bytes;
// UPDATE_CONFIG_IND carries NumTables auto-configuration records after its 16 fixed bytes.
//
// One catalogue row per type drives the constructors, the field access, the printer and the tests.
// Received bodies above 4000 bytes or shorter than their type's fixed body are refused; a received
// ErrorText is read no further than the received bytes and its own length field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "messages/central/cnfg/cnfg_records.h"

namespace cnfg {

inline constexpr size_t kBufferSize = 4004;
inline constexpr size_t kMaxBodySize = 4000;
inline constexpr size_t kTypeSize = 4;

enum CNFGType : int32_t {
    GET_CONFIG_PERMISSION_IND = 30,
    GET_CONFIG_PERMISSION_RESP = 31,
    UPDATE_CONFIG_IND = 32,
    UPDATE_CONFIG_COMPLETE = 33,
    UPDATE_CONFIG_ABORT = 34,
};
inline constexpr int32_t kFirstCNFGType = 30;
inline constexpr int32_t kLastCNFGType = 34;

enum class CNFGField : uint8_t {
    PhysCtrlId,
    PeripheralID,
    Version,
    TransactionID,
    SavedIDsID,
    ConfigSequenceNumber,  // IEEE double
    Status,
    ObjectLimit,
    TableNumber,
    PreserveTempIDs,
    ConfigOp,
    Last,
    NumTables,
    LastPeripheralMonitorID,
    LastAgentSkillTargetID,
    LastSkillGroupSkillTargetID,
    LastServiceSkillTargetID,
    LastRouteID,
    LastPeripheralTargetID,
};

enum class CNFGFieldKind : uint8_t { UInt8, UInt16, Int16, Int32, Double };

struct CNFGFieldInfo {
    CNFGField field;
    const char* name;
    uint16_t offset;  // from the start of the body
    CNFGFieldKind kind;
};

struct CNFGClassInfo {
    int32_t type;
    const char* className;
    uint16_t fixedLength;
    bool errorText;  // a floating ErrorText follows the fixed body
    std::span<const CNFGFieldInfo> fields;
    // Print lines after the PhysCtrlId line: field names separated by blanks, each printed "name=value"
    // ("%d", a double "%f"); a line ending in a blank keeps it before its newline.
    std::span<const char* const> printLines;
};

// The row of a type, or null outside 30 to 34.
const CNFGClassInfo* FindCNFGClass(int32_t type);

class CNFGBaseMSG {
  public:
    // A new message: zeroed owned buffer, the type stored, both lengths the fixed length. A type outside
    // 30 to 34 is a caller's misuse and ends the process.
    explicit CNFGBaseMSG(int32_t type);
    virtual ~CNFGBaseMSG() = default;
    CNFGBaseMSG(const CNFGBaseMSG&) = delete;
    CNFGBaseMSG& operator=(const CNFGBaseMSG&) = delete;

    // Wraps a received buffer {int32 type; body} in place (not owned: the caller keeps it alive and it is
    // never freed here) holding bodyLength body bytes. Null (refusal text in *why) for a type outside 30 to
    // 34, a body above 4000 bytes or shorter than the type's fixed body. Types 31, 33, 34 read ErrorText.
    static std::unique_ptr<CNFGBaseMSG> Wrap(uint8_t* buffer, size_t bodyLength, std::string* why = nullptr);
    // A new owned message of `type` holding a copy of count received body bytes; the same refusals.
    static std::unique_ptr<CNFGBaseMSG> Copy(int32_t type, const uint8_t* body, size_t count,
                                             std::string* why = nullptr);

    int32_t GetType() const { return m_Info->type; }
    const CNFGClassInfo& Info() const { return *m_Info; }
    bool OwnsBuffer() const { return !m_Owned.empty(); }
    const uint8_t* GetBuffer() const { return m_Buffer; }
    const uint8_t* GetBody() const { return m_Buffer + kTypeSize; }
    uint8_t* GetBody() { return m_Buffer + kTypeSize; }
    uint32_t GetFixedLength() const { return m_Info->fixedLength; }
    // Current body length: the fixed body and what the floating part occupies.
    uint32_t GetLength() const;

    // Field access by the catalogue; a field the type does not have reads 0 and is not written.
    bool HasField(CNFGField field) const { return Find(field) != nullptr; }
    int32_t Get(CNFGField field) const;
    void Set(CNFGField field, int32_t value);
    double GetConfigSequenceNumber() const;
    void SetConfigSequenceNumber(double value);

    // ErrorText of types 31, 33 and 34 (empty when unset or for the other types).
    const std::string& GetErrorText() const { return m_ErrorText; }
    // Stores a copy of text, or leaves it unset for null or empty; ignored by types without ErrorText.
    void SetErrorText(const char* text);

    // Writes the current body (GetLength() bytes: the fixed body, then the floating part) to dest.
    void CopyBody(uint8_t* dest) const;
    // Appends the trace text: the IC message name, the PhysCtrlId line, then the type's lines.
    void Print(std::string& text) const;

  protected:
    CNFGBaseMSG(const CNFGClassInfo& info, uint8_t* buffer, size_t bodyCapacity);
    void SetLength(uint32_t length) { m_Length = length; }
    uint32_t RawLength() const { return m_Length; }

  private:
    const CNFGFieldInfo* Find(CNFGField field) const;
    void ReadStrings(size_t received);

    const CNFGClassInfo* m_Info;
    std::vector<uint8_t> m_Owned;  // the 4004-byte buffer when owned
    uint8_t* m_Buffer;
    size_t m_BodyCapacity;  // body bytes the buffer holds
    uint32_t m_Length;      // current body length of UPDATE_CONFIG_IND; the fixed length otherwise
    std::string m_ErrorText;
};

// UPDATE_CONFIG_IND: the rows of one auto-configuration table, NumTables records after the fixed body.
class CNFGMSGUpdateConfigInd : public CNFGBaseMSG {
  public:
    CNFGMSGUpdateConfigInd(int32_t transactionID, int32_t tableNumber, int32_t configOp);
    // Serialises the record at the end of the body and counts it; false (nothing changed) when it does not
    // fit into the 4000 bytes of the body.
    bool AddRecord(const CNFGBaseTABLE& record);
    // Empties the message for the next batch of the same table: TransactionID, TableNumber and ConfigOp
    // kept, NumTables and Last 0, length the fixed length.
    void Restart();
};

// The other four types by name: new messages of their type.
#define CNFG_NAMED_CLASS(name, type)  \
    class name : public CNFGBaseMSG { \
      public:                         \
        name() : CNFGBaseMSG(type) {} \
    };
CNFG_NAMED_CLASS(CNFGMSGGetConfigPermissionInd, GET_CONFIG_PERMISSION_IND)
CNFG_NAMED_CLASS(CNFGMSGGetConfigPermissionResp, GET_CONFIG_PERMISSION_RESP)
CNFG_NAMED_CLASS(CNFGMSGUpdateConfigComplete, UPDATE_CONFIG_COMPLETE)
CNFG_NAMED_CLASS(CNFGMSGUpdateConfigAbort, UPDATE_CONFIG_ABORT)
#undef CNFG_NAMED_CLASS

}  // namespace cnfg
