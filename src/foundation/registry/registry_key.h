// RegistryKey: a registry key object that remembers its handle, its path and the result of its last
// operation, over the machine registry store (platform/registry_store/registry_store.h). The value "SQLLogin"
// is stored sealed (platform/registry_store/protected_value.h) and read back in the clear. Also the free
// readers and writer of one value of an open key (RegReadDWORD and its siblings) that the LNQ library, the
// XRB client, the buffer quota, get-in-sync and the controller use. A RegistryKey belongs to one thread at a
// time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry_store/registry_store.h"

// The registry's own names, as every caller writes them.
using platform::REG_BINARY;
using platform::REG_DWORD;
using platform::REG_EXPAND_SZ;
using platform::REG_MULTI_SZ;
using platform::REG_NONE;
using platform::REG_NOTIFY_CHANGE_ATTRIBUTES;
using platform::REG_NOTIFY_CHANGE_LAST_SET;
using platform::REG_NOTIFY_CHANGE_NAME;
using platform::REG_QWORD;
using platform::REG_SZ;
using platform::RegHandle;
// Root of the machine-wide tree: the store of this machine (platform::MachineRegistry()).
inline constexpr RegHandle HKEY_LOCAL_MACHINE = platform::kLocalMachine;

// Results of RegistryKey's own (message-id layout, facility 0x115); registry results are those of
// platform::kRegistryErrors. One line per code: constant, number, text.
#define QVO_REGISTRY_KEY_ERROR_LIST(X)                                              \
    X(kResultNoMemory, 0xE1150002, "a path copy or value buffer could not be made") \
    X(kResultNotOpen, 0xE1150003, "the key is not open")

class RegistryKey {
  public:
#define QVO_REGISTRY_KEY_ERROR_CONSTANT(name, code, text) static constexpr uint32_t name = code;
    QVO_REGISTRY_KEY_ERROR_LIST(QVO_REGISTRY_KEY_ERROR_CONSTANT)
#undef QVO_REGISTRY_KEY_ERROR_CONSTANT
    // The value stored sealed; the name is compared with letter case.
    static constexpr const char* kProtectedValueName = "SQLLogin";

    RegistryKey() = default;
    virtual ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Every operation returns 1 when it worked and 0 otherwise, and leaves the registry's result (or one of
    // the codes above) in GetLastResult().

    // Opens path (null = the root itself) under root; on success closes a key open before and takes the new
    // handle and a copy of the path.
    int Open(const char* path, uint32_t access, RegHandle root = HKEY_LOCAL_MACHINE);
    int Open(const char* path, uint32_t access, const RegistryKey& parent);
    // As Open, creating the missing keys.
    int Create(const char* path, uint32_t access, RegHandle root = HKEY_LOCAL_MACHINE);
    int Create(const char* path, uint32_t access, const RegistryKey& parent);
    // Closes the key when open; forgets handle, path and key information.
    int Close();

    // Reads a value of any type into the caller's buffer of *size bytes; *size becomes the bytes read (a
    // smaller buffer fails with platform::kRegMoreData and *size = the size needed; a null buffer answers
    // only type and size).
    // "SQLLogin" answers the opened text followed by a terminating zero (size = text bytes + 1).
    // A value of size 0 fails.
    int QueryValue(const char* name, uint32_t* type, uint32_t* size, void* buffer);
    // As above into a buffer of the value's own size.
    int QueryValue(const char* name, uint32_t* type, std::vector<uint8_t>* data);
    // Only for REG_DWORD values.
    int GetDWORD(const char* name, uint32_t* value);
    // Numbers of subkeys and values and the longest name lengths.
    int QueryInfo();
    // Next subkey (value) name; *first set restarts the enumeration (and is cleared). Fails past the end.
    int EnumKey(int* first, std::string* name);
    int EnumValue(int* first, std::string* name, uint32_t* type);
    // Writes size bytes of data as the given type ("SQLLogin": sealed). Not open: nothing is written and the
    // result is kResultNotOpen.
    int SetValue(const char* name, uint32_t type, uint32_t size, const void* data);
    int SetDWORD(const char* name, uint32_t value);

    uint32_t GetLastResult() const {
        return m_LastResult;
    }
    RegHandle GetHandle() const {
        return m_Key;
    }
    int IsOpen() const {
        return m_Key != nullptr ? 1 : 0;
    }
    // The path given to Open or Create; null when closed.
    const char* GetPath() const {
        return m_Key != nullptr ? m_Path.c_str() : nullptr;
    }
    uint32_t GetSubKeyCount() const {
        return m_SubKeys;
    }
    uint32_t GetMaxSubKeyLength() const {
        return m_MaxSubKeyLength;
    }
    uint32_t GetValueCount() const {
        return m_Values;
    }
    uint32_t GetMaxValueNameLength() const {
        return m_MaxValueNameLength;
    }

  private:
    int Take(uint32_t result, RegHandle handle, const char* path);
    // One step of an enumeration: the cursor restarts (with QueryInfo) when *first is set and stops at
    // *count (read after QueryInfo has refreshed it); read(index) answers the registry's result.
    template <typename Read>
    int EnumNext(int* first, uint32_t* cursor, const uint32_t* count, Read read);
    void ForgetInfo();

    uint32_t m_LastResult = 0;
    RegHandle m_Key = nullptr;
    std::string m_Path;
    uint32_t m_SubKeys = 0;
    uint32_t m_MaxSubKeyLength = 0;
    uint32_t m_Values = 0;
    uint32_t m_MaxValueNameLength = 0;
    uint32_t m_NextSubKey = 0;
    uint32_t m_NextValue = 0;
};

#define QVO_REGISTRY_KEY_ERROR_ENTRY(name, code, text) platform::ErrorInfo{code, "RegistryKey::" #name, text},
inline constexpr platform::ErrorInfo kRegistryKeyErrors[] = {
    QVO_REGISTRY_KEY_ERROR_LIST(QVO_REGISTRY_KEY_ERROR_ENTRY)};
#undef QVO_REGISTRY_KEY_ERROR_ENTRY

// The entry of a last result of RegistryKey: its own codes and the registry's; null for another code.
constexpr const platform::ErrorInfo* FindRegistryKeyError(uint32_t code) {
    const platform::ErrorInfo* own = platform::FindError(kRegistryKeyErrors, code);
    return own != nullptr ? own : platform::FindRegistryError(code);
}

// Free readers and writer of one value of an open key: 1 when it worked, 0 otherwise. A registry failure is
// also left in the thread's last error (platform::ThreadLastError); a value of the wrong type (or out of
// range) leaves platform::kRegTypeMismatch there. The caller's variable changes only when the read worked.
int RegReadDWORD(RegHandle key, const char* name, uint32_t* out);
int RegReadLong(RegHandle key, const char* name, int32_t* out);
int RegReadWord(RegHandle key, const char* name, uint16_t* out);  // REG_DWORD of at most 65535
int RegReadByte(RegHandle key, const char* name, uint8_t* out);   // REG_DWORD of at most 255
// REG_SZ only (REG_EXPAND_SZ is refused); the text up to its terminator.
int RegReadString(RegHandle key, const char* name, std::string* out);
// REG_BINARY only; the bytes (their count is out->size()).
int RegReadBinaryAlloc(RegHandle key, const char* name, std::vector<uint8_t>* out);
int RegWriteDWORD(RegHandle key, const char* name, uint32_t value);

// Thin wrappers for code that keeps raw handles: the registry's result (0 = opened / closed).
uint32_t RegOpenKeyHandle(RegHandle root, const char* path, uint32_t access, RegHandle* out);
uint32_t RegCloseKeyHandle(RegHandle key);
