// The QTF's persistent storage: small blocks (at most 4012 bytes each) that a QTF keeps at the controller
// under handles of its choice so that they survive a restart of the QTF or a switch to its other side.
// QTFPersistentStorage holds the blocks of one peripheral in 257 buckets (handle taken unsigned, mod 257);
// every storage sits in the class-wide array m_QTFStorage, which travels with the state like the storages
// and their entries. The requests (add, remove, get; and for the IP peripheral types the get of all
// blocks at once, handle 300) come from the QTF message intake; answers go back to the peripheral's QTF
// through QtfStorageLink. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controller/seams/installed.h"
#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;
class QTFPersistentStorage;

namespace qtf_storage {
// QTF message types of the storage requests and the answer to a get.
inline constexpr uint8_t QTF_ADD_PERSISTENT_DATA_IND = 15;
inline constexpr uint8_t QTF_REMOVE_PERSISTENT_DATA_IND = 16;
inline constexpr uint8_t QTF_GET_PERSISTENT_DATA_REQ = 17;
inline constexpr uint8_t QTF_GET_PERSISTENT_DATA_RESP = 18;
// Bytes of one block, and of the data one answer carries.
inline constexpr int32_t kMaxStorageSize = 4012;
inline constexpr int32_t kMaxResponseData = 4000;
// The handle that asks for all blocks of an IP peripheral.
inline constexpr int32_t kAllBlocksHandle = 300;
inline constexpr int32_t kBuckets = 257;
// The answer, QTF_GET_PERSISTENT_DATA_RESP: int32 peripheral ID at 0, int32 handle at 4, int32 data length
// at 8, the data from 12 (at most 4000 bytes).
inline constexpr size_t kResponseHeader = 12;

// Events (peripheral ID, handle, operation; or peripheral ID, entries, bytes, handle, size).
inline constexpr uint32_t kEventUnknownPeripheral = 0x21080047;
inline constexpr uint32_t kEventHandleNotStored = 0x21080048;
inline constexpr uint32_t kEventEntryRemoved = 0x21080049;
inline constexpr uint32_t kEventEntryAdded = 0x2108004A;
inline constexpr uint32_t kEventEntryReplaced = 0x2108004B;

// The client types of the IP peripherals (30, 51, 52, 54).
bool IsIPClientType(int32_t clientType);

// One answer body.
std::vector<uint8_t> BuildResponse(int32_t peripheralID, int32_t handle, const uint8_t* data, int32_t length);

// Where events go (id, inserts joined by ","); the default reports them through the LNQ event calls.
using EventHook = std::function<void(uint32_t id, const std::string& inserts)>;
void SetEventHook(EventHook hook);
// In the TVL flavour (the default) every message of an all-blocks answer also raises the not-stored event
// (while the reporting setting is on); qvo-tdm switches it off at start-up.
void SetTVLFlavour(bool on);
}  // namespace qtf_storage

// The peripheral's QTF as the storage answers it: whether the QTF has an XRB handle (answers are sent only
// then) and the sending of one QTF_GET_PERSISTENT_DATA_RESP body. The default has no handle.
class QtfStorageLink {
  public:
    virtual ~QtfStorageLink() = default;
    virtual bool HasXRBHandle(PeripheralBase& /*peripheral*/) { return false; }
    virtual void SendResponse(PeripheralBase& /*peripheral*/, const uint8_t* /*body*/, size_t /*length*/) {}
};
QVO_SEAM(QtfStorageLink)

class QTFPersistentStorageEntry : public StdObject {
    DECLARE_STD_CLASS(QTFPersistentStorageEntry)
  public:
    QTFPersistentStorageEntry() = default;
    explicit QTFPersistentStorageEntry(int32_t handle) : m_Handle(handle) {}
    // Unfiled from its storage's bucket first.
    ~QTFPersistentStorageEntry() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    // After a receive: files itself in the storage of its peripheral without counting it again (the counts
    // came with the storage); a storage that did not come with it is made and counts it.
    void TransferComplete(int16_t version) override;

    // Zero-fills the data, cuts a size above 4012 (traced) and keeps a copy; a negative size stores none.
    void SetStorage(int32_t size, const uint8_t* data);

    int32_t GetHandle() const { return m_Handle; }
    int32_t GetSize() const { return m_Size; }
    int32_t GetPeripheralID() const { return m_PeripheralID; }
    void SetPeripheralID(int32_t id) { m_PeripheralID = id; }
    const uint8_t* GetData() const { return m_StorageData; }

    ObjectLink m_QTFStorageEntryList;

  private:
    friend class QTFPersistentStorage;
    int32_t m_Handle = 0;
    int32_t m_Size = 0;
    int32_t m_PeripheralID = -1;
    uint8_t m_StorageData[qtf_storage::kMaxStorageSize] = {};
    QTFPersistentStorage* m_Storage = nullptr;  // not transferred: set while filed
};

class QTFPersistentStorage : public StdObject {
    DECLARE_STD_CLASS(QTFPersistentStorage)
  public:
    // The factory's object: peripheral -1, counts -1 (the transfer gives them).
    QTFPersistentStorage();
    // Takes the first empty slot of the class-wide array, or is appended.
    explicit QTFPersistentStorage(int32_t peripheralID);
    // Empties its slot of the class-wide array and unfiles its entries (they are not destroyed here).
    ~QTFPersistentStorage() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // Adds or replaces the block of a handle (events by the rules of the reporting setting).
    void Add(int32_t handle, int32_t size, const uint8_t* data, bool ipClientType, bool report);
    // 1 when an entry was removed (and deleted), 0 when none was stored.
    int32_t Remove(int32_t handle, bool ipClientType, bool report);
    QTFPersistentStorageEntry* FindEntry(int32_t handle) const;
    // Files an entry in the bucket of its handle (no count changes); false when its handle is filed already.
    bool File(QTFPersistentStorageEntry* entry);
    // Takes a filed entry out of its bucket (no count changes).
    void Unfile(QTFPersistentStorageEntry* entry);
    // Destroys every entry (no count changes, no events).
    void DestroyEntries();
    // Every entry in bucket order, each bucket head to tail.
    std::vector<QTFPersistentStorageEntry*> Entries() const;

    int32_t GetPeripheralID() const { return m_PeripheralID; }
    int32_t GetNumEntries() const { return m_NumEntries; }
    int32_t GetStorageBytes() const { return m_StorageBytes; }
    void CountEntry(int32_t size) {
        ++m_NumEntries;
        m_StorageBytes += size;
    }

    // The class-wide array of every storage.
    static StdObjectArray& StorageArray() { return m_QTFStorage; }

  private:
    static int32_t BucketOf(int32_t handle);
    void InitBuckets();
    void TakeSlot();

    int32_t m_PeripheralID = -1;
    int32_t m_NumEntries = -1;
    int32_t m_StorageBytes = -1;
    ObjectList m_Buckets[qtf_storage::kBuckets];  // not transferred: each entry files itself again
    static StdObjectArray m_QTFStorage;
};

// The requests of a QTF (the peripheral ID is the body's first word).
void AddPersistentData(int32_t peripheralID, int32_t handle, int32_t size, const uint8_t* data);
void RemovePersistentData(int32_t peripheralID, int32_t handle);
void GetPersistentData(int32_t peripheralID, int32_t handle);
// The storage of a peripheral from the class-wide array, or none.
QTFPersistentStorage* FindStorage(int32_t peripheralID);
// Destroys every storage and entry (the end of a model that is not handed on: tests, fuzzing).
void DestroyAllPersistentStorage();
