// The CTI servers' persistent storage: small blobs (at most 4012 bytes each) that a CTI server keeps at the
// controller under handles of its choice, per CTI number, so that they survive a restart of the CTI server
// and, through state transfer, a switch of the controller's side. The controller never looks inside them.
// One CTIPersistentStorage per CTI number that stored something holds its entries in order of creation;
// every storage sits in the class-wide array m_CTIStorage, which travels with the state like the storages
// and their entries. The requests (add, remove, get) come from the class-17 dispatcher; the answer to a
// get goes back to the CTI server. Main thread only.
//
// Bodies after the int32 CTI number: CTI_ADD_PERSISTENT_DATA_IND (8) int32 handle, int32 size, the data;
// CTI_REMOVE_PERSISTENT_DATA_IND (9) and CTI_GET_PERSISTENT_DATA_REQ (10) int32 handle;
// CTI_GET_PERSISTENT_DATA_RESP (11, sent) int32 CTI number, int32 handle, int32 size (0 when not found),
// the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class CTIDispatcher;

namespace cti_storage {
inline constexpr uint8_t CTI_ADD_PERSISTENT_DATA_IND = 8;
inline constexpr uint8_t CTI_REMOVE_PERSISTENT_DATA_IND = 9;
inline constexpr uint8_t CTI_GET_PERSISTENT_DATA_REQ = 10;
inline constexpr uint8_t CTI_GET_PERSISTENT_DATA_RESP = 11;
inline constexpr int32_t kMaxStorageSize = 4012;

// Events: unknown CTI server (CTI number, handle, "ADD"/"REMOVE"/"GET"); handle not stored (CTI number,
// handle, "REMOVE"/"GET"); entry removed, added, updated (CTI number, entries, bytes, handle, size).
inline constexpr uint32_t kEventUnknownCTIServer = 0x2108007B;
inline constexpr uint32_t kEventHandleNotStored = 0x2108007C;
inline constexpr uint32_t kEventEntryRemoved = 0x2108007D;
inline constexpr uint32_t kEventEntryAdded = 0x2108007E;
inline constexpr uint32_t kEventEntryUpdated = 0x2108007F;

// Where a request's fields were refused: the reason, for traces and tests.
class RequestReporter {
  public:
    virtual ~RequestReporter() = default;
    virtual void Refused(const char* reason) = 0;
};

// One request's fields read from a body after the CTI number ([cursor, end)). An add's data is the bytes
// that follow its size, at most `size`: a size beyond the body is cut to the body, a negative one is 0.
struct Request {
    int32_t handle = -1;
    int32_t size = 0;
    const uint8_t* data = nullptr;
};
bool ReadRequest(uint8_t type, const uint8_t* cursor, const uint8_t* end, Request* request,
                 RequestReporter& reporter);
}  // namespace cti_storage

class CTIPersistentStorageEntry : public StdObject {
    DECLARE_STD_CLASS(CTIPersistentStorageEntry)
  public:
    CTIPersistentStorageEntry() = default;  // the factory: handle and size -1
    explicit CTIPersistentStorageEntry(int32_t handle) : m_Handle(handle) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Zero-fills the data and keeps a copy of at most 4012 bytes (a larger size is traced and cut); a
    // negative size keeps none.
    void SetStorage(int32_t size, const uint8_t* data);

    int32_t GetHandle() const { return m_Handle; }
    int32_t GetSize() const { return m_Size; }
    const uint8_t* GetData() const { return m_StorageData; }

    ObjectLink m_CTIStorageEntryList;

  private:
    int32_t m_Handle = -1;
    int32_t m_Size = -1;
    uint8_t m_StorageData[cti_storage::kMaxStorageSize] = {};
};

class CTIPersistentStorage : public StdObject {
    DECLARE_STD_CLASS(CTIPersistentStorage)
  public:
    // The factory's object: number and counts -1 (the transfer gives them).
    CTIPersistentStorage();
    // Takes the first empty slot of the class-wide array, or is appended.
    explicit CTIPersistentStorage(int32_t serverNo);
    // Destroys its entries and empties its slot.
    ~CTIPersistentStorage() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The requests of a CTI server.
    static void AddPersistentData(int32_t ctiNumber, int32_t handle, int32_t size, const uint8_t* data);
    static void RemovePersistentData(int32_t ctiNumber, int32_t handle);
    static void SendPersistentData(int32_t ctiNumber, int32_t handle);

    static CTIPersistentStorage* FindByServer(int32_t ctiNumber);
    CTIPersistentStorageEntry* FindEntry(int32_t handle) const;
    std::vector<CTIPersistentStorageEntry*> Entries() const;

    int32_t GetServerNo() const { return m_ServerNo; }
    int32_t GetNumEntries() const { return m_NumEntries; }
    int32_t GetStorageBytes() const { return m_StorageBytes; }

    static StdObjectArray& StorageArray() { return m_CTIStorage; }
    // Destroys every storage and entry (the end of a model that is not handed on: tests, fuzzing).
    static void DestroyAll();

  private:
    void Add(int32_t handle, int32_t size, const uint8_t* data);
    bool Remove(int32_t handle);

    int32_t m_ServerNo = -1;
    int32_t m_NumEntries = -1;
    int32_t m_StorageBytes = -1;
    ObjectList m_CTIStorageList;
    static StdObjectArray m_CTIStorage;
};

// Registers the three persistent-data handlers with the class-17 dispatcher.
void InstallCtiPersistentStorage(CTIDispatcher& dispatcher);
