// RegistryNode: the in-memory mirror of one registry branch that RegistrySync subscribes to. Its worker
// thread watches the branch; when the branch changes it compares the registry with the mirror and sends
// every value that differs as a record of a registry values message, through XRB or through an XRB pipe.
// The other way, the main thread posts commands (store these values, reload, stop) through a queue.
// RegInputMsg carries such commands and reads records; RegOutputMsg builds and sends outgoing messages.
//
// Registry values message body (at most 4012 bytes), records back to back without padding:
//   subkey   floating string: u16 length, the characters, zero bytes up to (length + 6) & ~3 bytes in all
//   name     floating string
//   type     u32 registry value type
//   size     u16 data length (REG_SZ: without the terminator)
//   data     size bytes, then one zero byte when the type is REG_SZ
// All integers little-endian. In pipe mode each message has a 16-byte header in front (frame header
// layout: 0x1000 at offset 0, body length at 2, class at 14, type at 15, all else 0).
//
// Protected values (the sealed "SQLLogin") never enter the mirror, so they are never sent in clear.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/registry/registry_key.h"
#include "platform/registry_store/registry_store.h"

class XRBPipe;

namespace registry_record {
// Bytes of a floating string of `length` characters.
constexpr size_t FloatingStringSize(size_t length) {
    return (length + 6) & ~size_t{3};
}
// Bytes of a whole record.
constexpr size_t RecordSize(size_t subkeyLength, size_t nameLength, uint32_t type, size_t dataSize) {
    return FloatingStringSize(subkeyLength) + FloatingStringSize(nameLength) + 6 + dataSize +
           (type == REG_SZ ? 1 : 0);
}
static_assert(RecordSize(5, 4, REG_DWORD, 4) == 26);
static_assert(RecordSize(5, 4, REG_SZ, 3) == 26);
static_assert(FloatingStringSize(0) == 4);

inline constexpr size_t kMaxBody = 4012;
inline constexpr size_t kPipeHeaderSize = 16;
}  // namespace registry_record

// One record as read or to be written. For REG_SZ, data holds the text without its terminator.
struct RegistryRecord {
    std::string subkey;
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// True for the value stored sealed, which is never mirrored.
bool IsProtectedRegistryValue(const char* name);

class RegInputMsg {
  public:
    enum Command : uint32_t { kValues = 0, kReload = 2, kStop = 3 };

    // A bare command (kReload, kStop).
    explicit RegInputMsg(uint32_t command);
    // Registry values read from a received body (copied).
    RegInputMsg(const uint8_t* body, size_t length);
    // One record. Data of more than 65535 bytes cannot be carried: the message then holds no record.
    RegInputMsg(const char* subkey, const char* name, uint32_t type, uint32_t size, const void* data);

    uint32_t GetCommand() const { return m_Command; }
    // The next record → 1; 0 at the end of the data, or when the next record is malformed: a length that
    // runs past the message, or a REG_DWORD whose size is not 4. A malformed record is traced, and it and
    // everything after it are dropped; GetRefusal() then names the reason.
    int NextRecord(RegistryRecord* record);
    const std::string& GetRefusal() const { return m_Refusal; }

  private:
    int Refuse(const char* reason);

    uint32_t m_Command;
    std::vector<uint8_t> m_Data;
    size_t m_Position = 0;
    std::string m_Refusal;
};

class RegOutputMsg {
  public:
    // XRB mode: destination 1 = own synchronised input (XRBSendInput), any other = XRBSendOutput to it.
    RegOutputMsg(uint8_t messageClass, uint8_t messageType, uint8_t destination);
    // Pipe mode: the pipe is connected (Connect: a failure ends the process) when the first message goes.
    RegOutputMsg(uint8_t messageClass, uint8_t messageType, const std::string& pipeName);
    // Sends nothing that was not flushed; closes the pipe.
    ~RegOutputMsg();
    RegOutputMsg(const RegOutputMsg&) = delete;
    RegOutputMsg& operator=(const RegOutputMsg&) = delete;

    // Appends a record (size: data bytes, REG_SZ without terminator); flushes first when it does not fit.
    // A record longer than a whole body is dropped with a trace.
    void AddRecord(const char* subkey, const char* name, uint32_t type, uint32_t size, const uint8_t* data);
    void Flush();

  private:
    bool TakeBody();
    void DropBody();

    uint8_t m_MessageClass;
    uint8_t m_MessageType;
    uint8_t m_Destination;  // 255 in pipe mode
    std::string m_PipeName;
    std::unique_ptr<XRBPipe> m_Pipe;
    uint8_t* m_Body = nullptr;  // XRB buffer, or 16 bytes into a heap block in pipe mode
    size_t m_Used = 0;
};

class RegistryNode {
  public:
    static constexpr uint8_t kPipeDestination = 255;
    static constexpr uint32_t kNotifyFilter = REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_ATTRIBUTES;

    RegistryNode() = default;
    ~RegistryNode();
    RegistryNode(const RegistryNode&) = delete;
    RegistryNode& operator=(const RegistryNode&) = delete;

    // Clears the mirror, creates or opens the branch path under root with the access mask and loads the
    // key tree (values are loaded on demand or by a reload). 0 with GetLastResult() on failure.
    int OpenRoot(const char* path, uint32_t access, RegHandle root);
    // The value in the mirror; a missing value is added with a zero default (REG_DWORD 4 zero bytes, REG_SZ
    // empty, else one zero byte) and written into the registry. When its type equals `type`: *size = its
    // size, *data = its bytes (REG_SZ: the text and a terminating zero) → 1; else 0.
    int GetValue(const char* subkey, const char* name, uint32_t type, uint32_t* size,
                 std::vector<uint8_t>* data);
    // Queues a command; without a running worker the queue is processed at once on the calling thread.
    int Post(std::unique_ptr<RegInputMsg> command);
    void RequestReload();
    void Stop();
    // Run the worker loop on the calling thread (XRB mode, or pipe mode with destination 255) until the
    // mirror is stopped.
    void RunXRB(uint8_t messageClass, uint8_t messageType, uint8_t destination);
    void RunPipe(uint8_t messageClass, uint8_t messageType, const std::string& pipeName);
    // Sets where changes go: XRB destination, or pipe mode (destination 255) on pipeName.
    void SetOutput(uint8_t messageClass, uint8_t messageType, uint8_t destination,
                   const std::string& pipeName);
    // One comparison of the registry with the mirror, sending what differs (the worker's step on a change).
    void ScanAndSend();

    uint32_t GetLastResult() const { return m_LastResult; }
    int IsWorkerRunning();
    // Number of changes the worker has handled (scans), for tests.
    uint64_t GetScanCount() const { return m_ScanCount; }

  private:
    struct ValueEntry {
        std::string name;
        uint32_t type = 0;
        std::vector<uint8_t> data;  // REG_SZ without the terminator
    };
    struct KeyEntry {
        std::unique_ptr<RegistryKey> key;  // none for the branch itself (the root key)
        std::string path;                  // as found or given
        std::vector<ValueEntry> values;
    };

    RegistryKey& KeyOf(KeyEntry& entry) { return entry.key ? *entry.key : m_Root; }
    void LoadKey(const std::string& path, std::unique_ptr<RegistryKey> key);
    void LoadValues(KeyEntry& entry);
    KeyEntry* FindOrCreateKey(const std::string& subkey);
    ValueEntry* FindValue(KeyEntry& entry, const std::string& name);
    int WriteValue(KeyEntry& entry, const ValueEntry& value);
    void ApplyValue(const RegistryRecord& record);
    void ReloadAll();
    void ClearAll();
    bool ProcessQueue();
    int WaitForChange();
    void CompareValue(KeyEntry& entry, ValueEntry& value, RegOutputMsg& out);
    void RunLoop();

    std::mutex m_MirrorLock;  // the key map, the root key and the last result
    RegistryKey m_Root;
    uint32_t m_Access = 0;
    std::map<std::string, KeyEntry> m_Keys;  // by lower-case path, "" = the branch itself
    uint32_t m_LastResult = 0;

    std::mutex m_QueueLock;  // the command queue and the running flag
    std::deque<std::unique_ptr<RegInputMsg>> m_Queue;
    bool m_WorkerRunning = false;
    std::atomic<bool> m_Stopped{false};  // a stop command was processed since OpenRoot

    std::mutex m_SignalLock;  // wake and change flags
    std::condition_variable m_Signal;
    bool m_WakePending = false;
    bool m_ChangePending = false;
    platform::RegistryChangeWatch m_Watch;

    uint8_t m_MessageClass = 0;
    uint8_t m_MessageType = 0;
    uint8_t m_Destination = kPipeDestination;
    std::string m_PipeName;
    std::atomic<uint64_t> m_ScanCount{0};
};
