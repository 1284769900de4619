/*
 * Wraps the registry store in an object that holds one key handle, and adds free functions that
 * work on raw handles. Open and Create both end in Take, the one place where a new handle replaces
 * the old, and Close drops the handle with what was learned about the key. Value reads ask the
 * store for the size first and then fetch the bytes; for the protected name they are also
 * unsealed, as SetValue sealed them. Enumeration walks cached counts with two cursors kept in the
 * object. The free functions go straight to the store, so they return bytes as stored, and report
 * failures through the thread's last error instead of m_LastResult.
 */
#include "foundation/registry/registry_key.h"

#include <cstring>
#include <new>

#include "platform/byte_order.h"
#include "platform/host.h"
#include "platform/registry_store/protected_value.h"

namespace {

// The context bound into every sealed "SQLLogin": the SHA-256 digest of a fixed text built at run time.
void ProtectionContext(uint8_t digest[32]) {
    std::string text = "QVO";
    text += "/registry";
    text += "/SQLLogin";
    text += "/1";
    platform::Sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
}

// Path of the key file belonging to the store that owns this handle, or an empty string when no
// store claims it.
std::string KeyFileOf(RegHandle key) {
    platform::RegistryStore* store = platform::StoreOfKey(key);
    return store != nullptr ? store->KeyFilePath() : std::string();
}

// A null name is ruled out first because strcmp may not be given one; such a name is then handled
// as an ordinary value.
bool IsProtectedName(const char* name) {
    return name != nullptr && std::strcmp(name, RegistryKey::kProtectedValueName) == 0;
}

}  // namespace

RegistryKey::~RegistryKey() {
    Close();
}

// Counts and cursors describe one particular key, so they go whenever the handle changes. With
// count and cursor both 0, an enumeration continued without its restart flag ends at once.
void RegistryKey::ForgetInfo() {
    m_SubKeys = m_MaxSubKeyLength = m_Values = m_MaxValueNameLength = 0;
    m_NextSubKey = m_NextValue = 0;
}

// On failure only m_LastResult changes: the earlier handle, path and counts stay usable.
int RegistryKey::Take(uint32_t result, RegHandle handle, const char* path) {
    m_LastResult = result;
    if (result != platform::kRegOk) return 0;
    // The old handle is closed only after the new one exists. An Open relative to this same object
    // therefore still has a live parent handle while the store resolves the path.
    if (m_Key != nullptr) platform::CloseRegistryKey(m_Key);
    ForgetInfo();
    m_Key = handle;
    m_Path = path != nullptr ? path : "";
    return 1;
}

int RegistryKey::Open(const char* path, uint32_t access, RegHandle root) {
    RegHandle handle = nullptr;
    uint32_t rc = platform::OpenRegistryKey(root, path != nullptr ? path : "", access, &handle);
    return Take(rc, handle, path);
}

int RegistryKey::Open(const char* path, uint32_t access, const RegistryKey& parent) {
    return Open(path, access, parent.m_Key);  // a parent that is not open answers kRegInvalidHandle
}

int RegistryKey::Create(const char* path, uint32_t access, RegHandle root) {
    RegHandle handle = nullptr;
    uint32_t rc = platform::CreateRegistryKey(root, path != nullptr ? path : "", access, &handle);
    return Take(rc, handle, path);
}

int RegistryKey::Create(const char* path, uint32_t access, const RegistryKey& parent) {
    return Create(path, access, parent.m_Key);  // a parent that is not open answers kRegInvalidHandle
}

// Closing a key that is not open counts as success and leaves m_LastResult alone. Otherwise the
// handle is forgotten even when the store reports an error, so it is not closed a second time by
// the destructor.
int RegistryKey::Close() {
    if (m_Key == nullptr) return 1;
    m_LastResult = platform::CloseRegistryKey(m_Key);
    m_Key = nullptr;
    m_Path.clear();
    ForgetInfo();
    return m_LastResult == platform::kRegOk ? 1 : 0;
}

int RegistryKey::QueryValue(const char* name, uint32_t* type, uint32_t* size, void* buffer) {
    if (m_Key == nullptr) {
        m_LastResult = kResultNotOpen;
        return 0;
    }
    uint32_t value_type = 0;
    uint32_t needed = 0;
    // The first query passes no buffer and learns type and size, which is enough to answer a
    // caller that asked just for those.
    m_LastResult = platform::QueryRegistryValue(m_Key, name, &value_type, nullptr, &needed);
    if (m_LastResult != platform::kRegOk || needed == 0) return 0;
    if (type != nullptr) *type = value_type;
    if (buffer != nullptr && size == nullptr) {
        m_LastResult = platform::kRegInvalidParameter;  // a buffer without its size cannot be filled
        return 0;
    }
    // For the protected name this is the size of the sealed bytes, an upper bound for the opened
    // text with its terminator.
    if (buffer == nullptr) {
        if (size != nullptr) *size = needed;
        return 1;
    }
    // The sealed bytes land in the caller's buffer first, so for the protected name it must hold
    // the sealed size even though the text returned is shorter.
    m_LastResult = platform::QueryRegistryValue(m_Key, name, &value_type, buffer, size);
    if (m_LastResult != platform::kRegOk) return 0;
    if (!IsProtectedName(name)) return 1;

    uint8_t context[32];
    ProtectionContext(context);
    std::vector<uint8_t> plain;
    int rc = platform::UnprotectValue(KeyFileOf(m_Key), static_cast<const uint8_t*>(buffer), *size, context,
                                      sizeof context, &plain);
    // Wiped before the result is looked at, so neither outcome leaves sealed bytes behind the text
    // or in a failed buffer.
    platform::WipeBytes(buffer, *size);
    if (rc != platform::kProtectOk) {
        *size = 0;
        return 0;
    }
    // The opened text is shorter than the sealed bytes by more than one, so it fits with its terminator.
    std::memcpy(buffer, plain.data(), plain.size());
    // For 11 opened bytes, the zero goes to index 11 and *size becomes 12.
    static_cast<uint8_t*>(buffer)[plain.size()] = 0;
    *size = static_cast<uint32_t>(plain.size() + 1);
    platform::WipeBytes(plain.data(), plain.size());
    return 1;
}

// Sizes a local buffer from the store's answer and lets the other overload fill it. The caller's
// vector is touched only by the final swap, so a failed read leaves its contents as they were.
int RegistryKey::QueryValue(const char* name, uint32_t* type, std::vector<uint8_t>* data) {
    if (m_Key == nullptr) {
        m_LastResult = kResultNotOpen;
        return 0;
    }
    uint32_t needed = 0;
    m_LastResult = platform::QueryRegistryValue(m_Key, name, nullptr, nullptr, &needed);
    if (m_LastResult != platform::kRegOk || needed == 0) return 0;
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(needed);
    } catch (const std::bad_alloc&) {
        m_LastResult = kResultNoMemory;
        return 0;
    }
    uint32_t size = needed;
    if (!QueryValue(name, type, &size, buffer.data())) {
        platform::WipeBytes(buffer.data(), buffer.size());
        return 0;
    }
    // Shrinks the buffer from the sealed size to the opened text; for other values it keeps the
    // bytes actually read.
    buffer.resize(size);
    data->swap(buffer);
    return 1;
}

// The four-byte buffer makes a longer value fail inside QueryValue. One that fits is still refused
// unless it has the right type and exactly four bytes, and *value is then unchanged.
int RegistryKey::GetDWORD(const char* name, uint32_t* value) {
    uint32_t type = 0;
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    if (!QueryValue(name, &type, &size, bytes)) return 0;
    if (type != REG_DWORD || size != 4) return 0;
    *value = platform::LoadU32(bytes);
    return 1;
}

int RegistryKey::QueryInfo() {
    if (m_Key == nullptr) {
        m_LastResult = kResultNotOpen;
        return 0;
    }
    // Filled locally and copied on success, so a failed query keeps the earlier counts. The
    // cursors are not touched.
    platform::RegistryKeyInfo info;
    m_LastResult = platform::QueryRegistryKeyInfo(m_Key, &info);
    if (m_LastResult != platform::kRegOk) return 0;
    m_SubKeys = info.subkeys;
    m_MaxSubKeyLength = info.max_subkey_name;
    m_Values = info.values;
    m_MaxValueNameLength = info.max_value_name;
    return 1;
}

template <typename Read>
int RegistryKey::EnumNext(int* first, uint32_t* cursor, const uint32_t* count, Read read) {
    if (first != nullptr && *first) {
        *cursor = 0;
        // *first is cleared only after the counts are refreshed, so a failed start is tried again
        // as a start on the next call.
        if (!QueryInfo()) return 0;
        *first = 0;
    }
    if (m_Key == nullptr) {
        m_LastResult = kResultNotOpen;
        return 0;
    }
    // With two entries, indexes 0 and 1 are read and the third call stops here, without asking the
    // store and with m_LastResult unchanged.
    if (*cursor >= *count) return 0;
    m_LastResult = read(*cursor);
    if (m_LastResult != platform::kRegOk) return 0;
    // Advances after a successful read only; a failed index is read again on the next call.
    ++*cursor;
    return 1;
}

int RegistryKey::EnumKey(int* first, std::string* name) {
    return EnumNext(first, &m_NextSubKey, &m_SubKeys,
                    [&](uint32_t index) { return platform::EnumRegistrySubKey(m_Key, index, name); });
}

// Keeps its own cursor, so it can be interleaved with EnumKey. Restarting either one refreshes the
// counts both of them stop at.
int RegistryKey::EnumValue(int* first, std::string* name, uint32_t* type) {
    return EnumNext(first, &m_NextValue, &m_Values,
                    [&](uint32_t index) { return platform::EnumRegistryValue(m_Key, index, name, type); });
}

int RegistryKey::SetValue(const char* name, uint32_t type, uint32_t size, const void* data) {
    if (m_Key == nullptr) {
        // Nothing can be written: answered as a failure, never as the success of an earlier operation.
        m_LastResult = kResultNotOpen;
        return 0;
    }
    if (!IsProtectedName(name)) {
        m_LastResult = platform::SetRegistryValue(m_Key, name, type, data, size);
        return m_LastResult == platform::kRegOk ? 1 : 0;
    }
    uint8_t context[32];
    ProtectionContext(context);
    std::vector<uint8_t> sealed;
    if (platform::ProtectValue(KeyFileOf(m_Key), static_cast<const uint8_t*>(data), size, context,
                               sizeof context, &sealed) != platform::kProtectOk) {
        return 0;
    }
    // The type is stored as the caller gave it and only the data is replaced by its sealed form,
    // so a later type query still answers the original type.
    m_LastResult =
        platform::SetRegistryValue(m_Key, name, type, sealed.data(), static_cast<uint32_t>(sealed.size()));
    return m_LastResult == platform::kRegOk ? 1 : 0;
}

// StoreU32 is the counterpart of the LoadU32 in GetDWORD, so both sides agree on the byte order.
int RegistryKey::SetDWORD(const char* name, uint32_t value) {
    uint8_t bytes[4];
    platform::StoreU32(bytes, value);
    return SetValue(name, REG_DWORD, sizeof bytes, bytes);
}

// ---- free functions ----

namespace {

// Reads a value of the expected type; 1 with its bytes, else 0 with the thread's last error set.
int ReadTyped(RegHandle key, const char* name, uint32_t expected, std::vector<uint8_t>* data) {
    uint32_t type = 0;
    uint32_t size = 0;
    uint32_t rc = platform::QueryRegistryValue(key, name, &type, nullptr, &size);
    if (rc == platform::kRegOk) {
        try {
            data->assign(size, 0);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        // Reads type and size again along with the bytes, because the value may have changed since
        // the first query; the checks below use these later answers.
        rc = platform::QueryRegistryValue(key, name, &type, data->data(), &size);
    }
    if (rc != platform::kRegOk) {
        platform::SetThreadLastError(rc);
        return 0;
    }
    data->resize(size);
    if (type != expected) {
        platform::SetThreadLastError(platform::kRegTypeMismatch);
        return 0;
    }
    return 1;
}

// Shared by the integer readers. A stored number above limit is refused instead of being cut down:
// with limit 0xFF, 255 passes and 256 fails with kRegTypeMismatch.
int ReadDword(RegHandle key, const char* name, uint32_t limit, uint32_t* out) {
    std::vector<uint8_t> data;
    if (!ReadTyped(key, name, REG_DWORD, &data)) return 0;
    if (data.size() != 4) {
        platform::SetThreadLastError(platform::kRegTypeMismatch);
        return 0;
    }
    const uint32_t v = platform::LoadU32(data.data());
    if (v > limit) {
        platform::SetThreadLastError(platform::kRegTypeMismatch);
        return 0;
    }
    *out = v;
    return 1;
}

}  // namespace

int RegReadDWORD(RegHandle key, const char* name, uint32_t* out) {
    return ReadDword(key, name, 0xFFFFFFFFu, out);
}

// The 32 bits are reinterpreted as signed, so a stored 0xFFFFFFFE reads as -2.
int RegReadLong(RegHandle key, const char* name, int32_t* out) {
    uint32_t v = 0;
    if (!ReadDword(key, name, 0xFFFFFFFFu, &v)) return 0;
    *out = static_cast<int32_t>(v);
    return 1;
}

int RegReadWord(RegHandle key, const char* name, uint16_t* out) {
    uint32_t v = 0;
    if (!ReadDword(key, name, 0xFFFF, &v)) return 0;
    *out = static_cast<uint16_t>(v);
    return 1;
}

int RegReadByte(RegHandle key, const char* name, uint8_t* out) {
    uint32_t v = 0;
    if (!ReadDword(key, name, 0xFF, &v)) return 0;
    *out = static_cast<uint8_t>(v);
    return 1;
}

int RegReadString(RegHandle key, const char* name, std::string* out) {
    std::vector<uint8_t> data;
    if (!ReadTyped(key, name, REG_SZ, &data)) return 0;
    // Stops at the first zero or at the end of the data, so a value stored without a terminator is
    // taken whole and not read past its end.
    size_t length = 0;
    while (length < data.size() && data[length] != 0) ++length;
    out->assign(reinterpret_cast<const char*>(data.data()), length);
    return 1;
}

int RegReadBinaryAlloc(RegHandle key, const char* name, std::vector<uint8_t>* out) {
    std::vector<uint8_t> data;
    if (!ReadTyped(key, name, REG_BINARY, &data)) return 0;
    out->swap(data);
    return 1;
}

int RegWriteDWORD(RegHandle key, const char* name, uint32_t value) {
    uint8_t bytes[4];
    platform::StoreU32(bytes, value);
    uint32_t rc = platform::SetRegistryValue(key, name, REG_DWORD, bytes, sizeof bytes);
    if (rc != platform::kRegOk) {
        platform::SetThreadLastError(rc);
        return 0;
    }
    return 1;
}

// The result is the return value itself; this wrapper sets no thread last error. A handle opened
// here belongs to the caller, who closes it with RegCloseKeyHandle.
uint32_t RegOpenKeyHandle(RegHandle root, const char* path, uint32_t access, RegHandle* out) {
    return platform::OpenRegistryKey(root, path, access, out);
}

uint32_t RegCloseKeyHandle(RegHandle key) {
    return platform::CloseRegistryKey(key);
}
