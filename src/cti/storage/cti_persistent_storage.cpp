/*
 * Keeps blobs of bytes per CTI number and handle, and serves the add, remove and get requests a
 * dispatcher delivers. One handler serves the three request types: it has ReadRequest check and
 * cut the fields, then calls the matching static method with the CTI number of the block. That
 * method finds the storage through the class-wide array, and the storage finds the entry in its
 * own linked list. The entry and byte counts are kept by hand, so a change to a stored entry has
 * to go through Add or Remove to keep them right.
 */
#include "cti/storage/cti_persistent_storage.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"

IMPLEMENT_STD_CLASS(CTIPersistentStorageEntry, StdObject)
IMPLEMENT_STD_CLASS(CTIPersistentStorage, StdObject)

StdObjectArray CTIPersistentStorage::m_CTIStorage;

using namespace cti_storage;

namespace {

// Without a control block there is no setting to read, and updates are reported. The switch
// concerns replaced entries alone: Add and Remove raise the added and removed events without
// asking it.
bool ReportUpdates() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block == nullptr || block->GetReportPersistentStorageUpdates() != 0;
}

// The list is intrusive: it reaches the next entry through the link inside each entry, so both
// constructors of CTIPersistentStorage give it the byte offset of that link.
int32_t EntryListOffset() {
    return MemberOffsetOf(&CTIPersistentStorageEntry::m_CTIStorageEntryList);
}

// Insertion places: the integer arguments of an event first, then its text.
const platform::MessageText kStorageEventTexts[] = {
    {kEventUnknownCTIServer, "Persistent data request %3 for unknown CTI server %1 (handle %2)."},
    {kEventHandleNotStored, "Persistent data of CTI server %1 not found for %3 (handle %2)."},
    {kEventEntryRemoved,
     "Persistent data of CTI server %1 removed: %2 entries, %3 bytes (handle %4, size %5)."},
    {kEventEntryAdded, "Persistent data of CTI server %1 added: %2 entries, %3 bytes (handle %4, size %5)."},
    {kEventEntryUpdated,
     "Persistent data of CTI server %1 updated: %2 entries, %3 bytes (handle %4, size %5)."},
};

void AddStorageEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kStorageEventTexts,
                                            sizeof kStorageEventTexts / sizeof kStorageEventTexts[0]);
    });
}

class TracingReporter : public RequestReporter {
  public:
    explicit TracingReporter(uint8_t type) : m_Type(type) {}
    void Refused(const char* reason) override {
        CtiTrace(0, "CTIPersistentStorage - request type %d refused (%s): dropped", m_Type, reason);
    }

  private:
    uint8_t m_Type;
};

}  // namespace

namespace cti_storage {

bool ReadRequest(uint8_t type, const uint8_t* cursor, const uint8_t* end, Request* request,
                 RequestReporter& reporter) {
    *request = Request{};
    // Two null pointers pass this check as an empty body and are refused below for the missing
    // handle. One null pointer alone, or an end before the start, is no body at all.
    if ((cursor == nullptr) != (end == nullptr) || end < cursor) {
        reporter.Refused("no body");
        return false;
    }
    const size_t left = cursor == nullptr ? 0 : static_cast<size_t>(end - cursor);
    if (left < 4) {
        reporter.Refused("no handle");
        return false;
    }
    request->handle = static_cast<int32_t>(platform::LoadU32(cursor));
    if (type != CTI_ADD_PERSISTENT_DATA_IND) return true;
    if (left < 8) {
        reporter.Refused("no size");
        return false;
    }
    const int32_t size = static_cast<int32_t>(platform::LoadU32(cursor + 4));
    // At least 8 bytes are left here, so the subtraction cannot wrap. A size of 100 with 16 bytes
    // left gives min(100, 8) = 8. A negative size is caught before the cast to size_t, which would
    // turn -5 into a huge number and let the whole rest of the body through.
    const size_t available = left - 8;
    request->size =
        size < 0 ? 0 : static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(size), available));
    // This points into the caller's body, so the request is good only as long as that buffer.
    // SetStorage makes the copy that lasts.
    request->data = cursor + 8;
    return true;
}

}  // namespace cti_storage

// ---- CTIPersistentStorageEntry ----

void CTIPersistentStorageEntry::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Handle, FT_LONG);
    STD_FIELD(m_Size, FT_LONG);
    STD_FIELD(m_StorageData, FT_OPAQUE);
    STD_FIELD(m_CTIStorageEntryList, FT_OBJECT_LINK);
    (void)withStatics;
}

void CTIPersistentStorageEntry::SetStorage(int32_t size, const uint8_t* data) {
    // The whole area is cleared first, so a shorter blob leaves nothing of a longer one behind:
    // "abc" over "hello" ends as "abc" and zeros, not as "abclo".
    std::memset(m_StorageData, 0, sizeof m_StorageData);
    if (size > kMaxStorageSize) {
        LNQTraceMessage(
            "CTIPersistentStorageEntry::SetStorage - size of %d bytes exceeds maximum of %d, data truncated",
            size, kMaxStorageSize);
        size = kMaxStorageSize;
    }
    // A null pointer counts as no data whatever the size says, so m_Size does not claim bytes that
    // were not copied. From here on size lies between 0 and 4012.
    if (size < 0 || data == nullptr) size = 0;
    if (size > 0) std::memcpy(m_StorageData, data, static_cast<size_t>(size));
    m_Size = size;
}

// ---- CTIPersistentStorage ----

CTIPersistentStorage::CTIPersistentStorage() {
    // No slot is taken here, unlike in the other constructor: the array is itself described as a
    // static field and brings its own contents.
    m_CTIStorageList.linkOffset = EntryListOffset();
}

CTIPersistentStorage::CTIPersistentStorage(int32_t serverNo)
    : m_ServerNo(serverNo), m_NumEntries(0), m_StorageBytes(0) {
    m_CTIStorageList.linkOffset = EntryListOffset();
    // A destroyed storage leaves a null slot behind, and using it again keeps the array from
    // growing. Nothing here looks for a second storage of the same number; AddPersistentData does
    // that before it creates one.
    for (int32_t i = 0; i < m_CTIStorage.GetSize(); ++i) {
        if (m_CTIStorage.GetAt(i) == nullptr) {
            m_CTIStorage.SetAt(i, this);
            return;
        }
    }
    m_CTIStorage.Add(this);
}

CTIPersistentStorage::~CTIPersistentStorage() {
    // The entries are objects of the model: a removal destroys its entry, the model's end destroys the rest.
    for (int32_t i = 0; i < m_CTIStorage.GetSize(); ++i) {
        if (m_CTIStorage.GetAt(i) == this) {
            m_CTIStorage.SetAt(i, nullptr);
            break;
        }
    }
}

void CTIPersistentStorage::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_ServerNo, FT_LONG);
    STD_FIELD(m_NumEntries, FT_LONG);
    STD_FIELD(m_StorageBytes, FT_LONG);
    STD_FIELD(m_CTIStorageList, FT_OBJECT_LIST);
    // The array belongs to the class and not to one storage, so it is described only when statics
    // are asked for.
    if (withStatics) {
        AddStaticField(&m_CTIStorage, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_CTIStorage)), "m_CTIStorage",
                       &StdObjectArray::StaticClassInfo());
    }
}

CTIPersistentStorage* CTIPersistentStorage::FindByServer(int32_t ctiNumber) {
    for (int32_t i = 0; i < m_CTIStorage.GetSize(); ++i) {
        auto* storage = static_cast<CTIPersistentStorage*>(m_CTIStorage.GetAt(i));
        // Slots emptied by the destructor stay in the array as null and have to be skipped.
        if (storage != nullptr && storage->m_ServerNo == ctiNumber) return storage;
    }
    return nullptr;
}

std::vector<CTIPersistentStorageEntry*> CTIPersistentStorage::Entries() const {
    std::vector<CTIPersistentStorageEntry*> entries;
    for (StdObjectBase* e = m_CTIStorageList.first; e != nullptr; e = m_CTIStorageList.Next(e))
        entries.push_back(static_cast<CTIPersistentStorageEntry*>(e));
    return entries;
}

CTIPersistentStorageEntry* CTIPersistentStorage::FindEntry(int32_t handle) const {
    for (CTIPersistentStorageEntry* entry : Entries())
        if (entry->GetHandle() == handle) return entry;
    return nullptr;
}

void CTIPersistentStorage::Add(int32_t handle, int32_t size, const uint8_t* data) {
    // A handle has one entry at most: a known one is overwritten in place and keeps its position
    // in the list, and the entry count stays as it is.
    if (CTIPersistentStorageEntry* entry = FindEntry(handle)) {
        const int32_t before = entry->GetSize();
        entry->SetStorage(size, data);
        // The size stored counts, not the size asked for, since SetStorage may cut it. Replacing 5
        // bytes by 3 adds 3 - 5 = -2, so a total of 5 becomes 3.
        m_StorageBytes += entry->GetSize() - before;
        if (ReportUpdates())
            CtiEvent(kEventEntryUpdated,
                     {m_ServerNo, m_NumEntries, m_StorageBytes, handle, entry->GetSize()});
        return;
    }
    auto* entry = new CTIPersistentStorageEntry(handle);
    entry->Register();
    entry->SetStorage(size, data);
    ++m_NumEntries;
    m_StorageBytes += entry->GetSize();
    CtiEvent(kEventEntryAdded, {m_ServerNo, m_NumEntries, m_StorageBytes, handle, entry->GetSize()});
    m_CTIStorageList.AddTail(entry);
}

bool CTIPersistentStorage::Remove(int32_t handle) {
    CTIPersistentStorageEntry* entry = FindEntry(handle);
    if (entry == nullptr) return false;
    // The counts go down before the event, so that it reports what remains. The entry's size is
    // read, and the entry unlinked, before DestroyObject ends its life.
    --m_NumEntries;
    m_StorageBytes -= entry->GetSize();
    CtiEvent(kEventEntryRemoved, {m_ServerNo, m_NumEntries, m_StorageBytes, handle, entry->GetSize()});
    m_CTIStorageList.Unlink(entry);
    DestroyObject(entry);
    return true;
}

void CTIPersistentStorage::AddPersistentData(int32_t ctiNumber, int32_t handle, int32_t size,
                                             const uint8_t* data) {
    if (CTICtrlBlock::FindByCTINumber(ctiNumber) == nullptr) {
        CtiEvent(kEventUnknownCTIServer, {ctiNumber, handle}, "ADD");
        return;
    }
    CTIPersistentStorage* storage = FindByServer(ctiNumber);
    // The first add for a CTI number creates its storage. Remove leaves the storage in place even
    // when its last entry goes, so later adds find it again.
    if (storage == nullptr) {
        storage = new CTIPersistentStorage(ctiNumber);
        storage->Register();
    }
    storage->Add(handle, size, data);
}

void CTIPersistentStorage::RemovePersistentData(int32_t ctiNumber, int32_t handle) {
    if (CTICtrlBlock::FindByCTINumber(ctiNumber) == nullptr) {
        CtiEvent(kEventUnknownCTIServer, {ctiNumber, handle}, "REMOVE");
        return;
    }
    CTIPersistentStorage* storage = FindByServer(ctiNumber);
    if (storage == nullptr || !storage->Remove(handle))
        CtiEvent(kEventHandleNotStored, {ctiNumber, handle}, "REMOVE");
}

void CTIPersistentStorage::SendPersistentData(int32_t ctiNumber, int32_t handle) {
    CTICtrlBlock* block = CTICtrlBlock::FindByCTINumber(ctiNumber);
    // Without a block there is no XRB handle to answer to, so the event is all that happens.
    if (block == nullptr) {
        CtiEvent(kEventUnknownCTIServer, {ctiNumber, handle}, "GET");
        return;
    }
    CTIPersistentStorage* storage = FindByServer(ctiNumber);
    const CTIPersistentStorageEntry* entry = storage != nullptr ? storage->FindEntry(handle) : nullptr;
    // An entry made by the factory has size -1 until its fields are filled; the lower bound keeps
    // that from turning into a huge length below.
    const int32_t size = entry != nullptr ? std::max(entry->GetSize(), 0) : 0;
    // A handle that is not stored raises the event and is still answered, with size 0.
    if (entry == nullptr) CtiEvent(kEventHandleNotStored, {ctiNumber, handle}, "GET");
    // Three words come first, then the blob: "abc" under handle 7 of CTI number 1 makes 15 bytes,
    // the words 1, 7 and 3 followed by the text.
    std::vector<uint8_t> body(12 + static_cast<size_t>(size), 0);
    platform::StoreU32(body.data(), static_cast<uint32_t>(ctiNumber));
    platform::StoreU32(body.data() + 4, static_cast<uint32_t>(handle));
    platform::StoreU32(body.data() + 8, static_cast<uint32_t>(size));
    if (size > 0) std::memcpy(body.data() + 12, entry->GetData(), static_cast<size_t>(size));
    CtiSendSink()(block->GetXRBHandle(), CTI_GET_PERSISTENT_DATA_RESP, body.data(), body.size());
}

void CTIPersistentStorage::DestroyAll() {
    // The objects are gathered first and destroyed afterwards, since destroying one during the
    // walk would leave the loop stepping on from an object that is gone.
    std::vector<StdObjectBase*> storages, entries;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (object->IsKindOf(&CTIPersistentStorageEntry::StaticClassInfo())) entries.push_back(object);
        if (object->IsKindOf(&CTIPersistentStorage::StaticClassInfo())) storages.push_back(object);
    }
    for (StdObjectBase* entry : entries) DestroyObject(entry);
    for (StdObjectBase* storage : storages) DestroyObject(storage);
    // The destructors only set their slots to null; this drops the slots themselves.
    m_CTIStorage.RemoveAll();
}

void InstallCtiPersistentStorage(CTIDispatcher& dispatcher) {
    AddStorageEventTexts();
    for (uint8_t type :
         {CTI_ADD_PERSISTENT_DATA_IND, CTI_REMOVE_PERSISTENT_DATA_IND, CTI_GET_PERSISTENT_DATA_REQ}) {
        dispatcher.Register(type, [](CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body,
                                     size_t length) {
            const uint8_t messageType = header.messageType;
            TracingReporter reporter(messageType);
            Request request;
            // The first four bytes, the CTI number, are stepped over: the number used is the
            // block's own. A body shorter than that is dropped before the reporter can trace it.
            if (body == nullptr || length < 4 ||
                !ReadRequest(messageType, body + 4, body + length, &request, reporter))
                return;
            const int32_t number = block.GetCTINumber();
            if (messageType == CTI_ADD_PERSISTENT_DATA_IND)
                CTIPersistentStorage::AddPersistentData(number, request.handle, request.size, request.data);
            else if (messageType == CTI_REMOVE_PERSISTENT_DATA_IND)
                CTIPersistentStorage::RemovePersistentData(number, request.handle);
            else
                CTIPersistentStorage::SendPersistentData(number, request.handle);
        });
    }
}
