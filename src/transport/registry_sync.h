// RegistrySync: subscriptions to registry values with a callback on change, in step on both duplex sides.
// It keeps a mirror of one registry branch (RegistryNode) watched by a worker thread; a change found in the
// registry is not applied where it is found but sent as a registry values message into the process's own
// synchronised input (class 6 type 7 through XRB, or through a pipe in pipe mode). Every process that
// receives that input applies it with ProcessMessage at the same point of its input: the mirror (and the
// registry) take the value and the subscription callbacks run on the main thread. Values the program sets
// take the same path locally. A StdObject: its subscriptions travel with state transfer and a standby
// side renews them in TransferComplete. The controller's registry class derives from it and supplies the
// branch, the pipe prefix and its values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/object/std_object.h"
#include "foundation/registry/registry_key.h"

class RegistryNode;
struct RegistryRecord;

// Called on the main thread with the subscribed value's subkey and name and the context given when
// subscribing.
using RegistryDWORDCallback = void (*)(const char* subkey, const char* name, uint32_t value,
                                       uintptr_t context);
using RegistryStringCallback = void (*)(const char* subkey, const char* name, const char* text,
                                        uintptr_t context);

// One subscribed value: REG_DWORD (m_data: 4 bytes) or REG_SZ (m_data: the text and its terminator).
class RegistryValue : public StdObject {
    DECLARE_STD_CLASS(RegistryValue)

  public:
    static constexpr int32_t kCallbackDWORD = 1;
    static constexpr int32_t kCallbackString = 2;

    RegistryValue() = default;
    ~RegistryValue() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Replaces m_data by size bytes (sizes as the data model: DWORD 4/4, string length + 1 each).
    void SetData(const uint8_t* data, uint32_t size);
    // A value that came with the state: rebuilds m_data from the bytes its block holds (a DWORD in 4 bytes,
    // a text up to its first zero with its terminator) and m_size and the block sizes from them, so later
    // sets and posts never reach past the block whatever sizes the state announced.
    void SettleReceived();
    uint32_t GetDWORD() const;
    const char* GetText() const { return static_cast<const char*>(m_data); }
    void Call();

    ObjectLink m_thread;                                // link in the owner's m_valueQueue
    uintptr_t m_callbackContext = 0;                    // not transferred
    RegistryDWORDCallback m_dwordCallback = nullptr;    // not transferred
    RegistryStringCallback m_stringCallback = nullptr;  // not transferred
    int32_t m_callbackType = 0;
    void* m_data = nullptr;
    int32_t m_dataSize = 0;
    int32_t m_dataMaxSize = 0;
    int32_t m_dataElementSize = 1;
    char* m_name = nullptr;
    char* m_subkey = nullptr;
    int32_t m_size = 0;  // 4, or the text length without terminator
    std::string m_tag;   // "subkey:name" in lower case
    int32_t m_type = 0;  // REG_DWORD or REG_SZ
};

class RegistrySync : public StdObject {
    DECLARE_STD_CLASS(RegistrySync)

  public:
    static constexpr uint8_t kPipeMode = 255;
    static constexpr uint32_t kMirrorAccess = 0x2001F;
    static constexpr uint32_t kMirrorOpenFailedEvent = 0xE1150005;

    RegistrySync();
    // Stops the mirror, waits for the worker, destroys every subscription.
    ~RegistrySync() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Renews the subscriptions that came with the state and reconnects with the transferred class, type
    // and destination (pipe when m_mdsh is 255), without loading from the registry.
    void TransferComplete(int16_t version) override;

    // The branch under the root key; the base reports "subclass must override." and ends the process.
    virtual std::string GetSubKeyName();
    virtual std::string GetPipePrefixName();
    // The subclass subscribes its values here; empty in the base.
    virtual void AddValues() {}
    // Root of the branch: the machine registry (a subclass may name another store's root).
    virtual RegHandle GetRootKey() { return HKEY_LOCAL_MACHINE; }

    // Each → 1 when the worker thread runs. Destination 1 = own synchronised input through XRB input.
    int ConnectXRB(uint8_t msgclass, uint8_t msgtype, uint8_t destination, int loadFromRegistry);
    int ConnectPipe(uint8_t msgclass, uint8_t msgtype, const char* pipeName, int loadFromRegistry);

    // Subscriptions: the current value (created with 0 / "" when missing); a value of another type gives 0
    // / null and subscribes nothing. A new subscription calls its callback once at once; subscribing the
    // same subkey and name again (any letter case) only replaces the callback.
    uint32_t GetDWORD(const char* subkey, const char* name, RegistryDWORDCallback callback,
                      uintptr_t context);
    const char* GetString(const char* subkey, const char* name, RegistryStringCallback callback,
                          uintptr_t context);
    // Sets a subscribed value through the mirror and calls its callback → 1; 0 (nothing written) when the
    // value is not subscribed or the text is null.
    int SetDWORD(const char* subkey, const char* name, uint32_t value);
    int SetString(const char* subkey, const char* name, const char* text);
    // Applies a received registry values message (the caller keeps the body). Records of values nobody
    // subscribed are skipped; a malformed record ends the message (traced).
    void ProcessMessage(const uint8_t* body, size_t length);

    RegistryNode* GetMirror() { return m_mirror.get(); }
    RegistryValue* FindValue(const char* subkey, const char* name);
    int GetSubscriptionCount() const { return static_cast<int>(m_map.size()); }

    uint8_t m_mdsh = kPipeMode;
    uint8_t m_msgclass = 0;
    uint8_t m_msgtype = 0;
    char* m_pipe = nullptr;
    ObjectList m_valueQueue;

  private:
    int Start(int loadFromRegistry);
    void StopWorker();
    RegistryValue* Subscribe(const char* subkey, const char* name, uint32_t type, int32_t callbackType,
                             uintptr_t context, uint32_t* size, std::vector<uint8_t>* data);
    void PostValue(const RegistryValue* value);
    // Applies one record: the mirror takes it, then the subscription when the type matches.
    void ApplyRecord(const RegistryRecord& record);

    std::unique_ptr<RegistryNode> m_mirror;
    std::string m_fullPipeName;
    std::map<std::string, RegistryValue*> m_map;
    std::thread m_worker;
};

// "subkey:name" in lower case.
std::string RegistryTag(const char* subkey, const char* name);
