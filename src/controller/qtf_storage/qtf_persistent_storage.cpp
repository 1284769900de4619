/*
 * Keeps blocks of data for peripherals, addressed by handle, and serves the requests to add,
 * remove and get them. A request first looks up the peripheral in the control block, then its
 * storage in a static array, then the entry in the bucket its handle selects; answers leave
 * through the QtfStorageLink seam. Each storage keeps a count and a byte total that must move
 * together with its entries. Storages and entries are also transferable objects, so a received
 * entry is filed again in TransferComplete instead of relying on the links it arrived with.
 */
#include "controller/qtf_storage/qtf_persistent_storage.h"

#include <algorithm>
#include <cstring>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(QTFPersistentStorageEntry, StdObject)
IMPLEMENT_STD_CLASS(QTFPersistentStorage, StdObject)

QVO_SEAM_DEFINE(QtfStorageLink)

StdObjectArray QTFPersistentStorage::m_QTFStorage;

namespace {

// When set, the hook takes the place of the event log for the two helpers below and gets the
// values joined by commas, such as "7,12,ADD".
qtf_storage::EventHook g_EventHook;
// Read only by SendAllBlocks, where it decides whether an event goes with each message.
bool g_TVLFlavour = true;

void EventI2S1(uint32_t id, int32_t i1, int32_t i2, const char* s1) {
    if (g_EventHook) {
        g_EventHook(id, std::to_string(i1) + "," + std::to_string(i2) + "," + s1);
        return;
    }
    // Requests repeat at the rate of the QTF's input: reported through the duplicate suppression.
    LNQ::ReportEventI2S1(id, 0, 0, i1, i2, s1);
}

void EventI5(uint32_t id, int32_t i1, int32_t i2, int32_t i3, int32_t i4, int32_t i5) {
    if (g_EventHook) {
        g_EventHook(id, std::to_string(i1) + "," + std::to_string(i2) + "," + std::to_string(i3) + "," +
                            std::to_string(i4) + "," + std::to_string(i5));
        return;
    }
    LNQEventI5(id, 0, 0, i1, i2, i3, i4, i5);
}

// Null when there is no global information or no control block yet; FindPeripheral then finds
// nothing and requests end as for an unknown peripheral.
QVOCtrlBlock* Block() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
}

PeripheralBase* FindPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = Block();
    return block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
}

// The setting "ReportPersistentStorageUpdates" (on without a control block, its initial value).
bool ReportUpdates() {
    QVOCtrlBlock* block = Block();
    return block == nullptr || block->GetReportPersistentStorageUpdates() != 0;
}

// Events 0x21080048 to 0x2108004A: always for the other peripherals, with the setting for the IP types.
bool RaiseForType(bool ipClientType, bool report) {
    return !ipClientType || report;
}

// The constructor already puts the storage in the static array, so FindStorage sees it as soon as
// this returns.
QTFPersistentStorage* NewStorage(int32_t peripheralID) {
    auto* storage = new QTFPersistentStorage(peripheralID);
    storage->Register();
    return storage;
}

}  // namespace

namespace qtf_storage {

// These types differ in two ways: their add, remove and not-stored events depend on the report
// setting, and only they can ask for all blocks at once.
bool IsIPClientType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

std::vector<uint8_t> BuildResponse(int32_t peripheralID, int32_t handle, const uint8_t* data,
                                   int32_t length) {
    // A negative length becomes 0 and one above the limit is cut, so 5000 becomes 4000. The stored
    // length is the cut one and matches the body that follows.
    const int32_t n = std::clamp(length, 0, kMaxResponseData);
    std::vector<uint8_t> body(kResponseHeader + static_cast<size_t>(n), 0);
    platform::StoreU32(body.data(), static_cast<uint32_t>(peripheralID));
    platform::StoreU32(body.data() + 4, static_cast<uint32_t>(handle));
    platform::StoreU32(body.data() + 8, static_cast<uint32_t>(n));
    // With null data the body keeps its zero bytes but still has the full length.
    if (n > 0 && data != nullptr) std::memcpy(body.data() + kResponseHeader, data, static_cast<size_t>(n));
    return body;
}

void SetEventHook(EventHook hook) {
    g_EventHook = std::move(hook);
}

void SetTVLFlavour(bool on) {
    g_TVLFlavour = on;
}

}  // namespace qtf_storage

// ---- QTFPersistentStorageEntry ----

QTFPersistentStorageEntry::~QTFPersistentStorageEntry() {
    // A filed entry takes itself out of its bucket, so that the chain never points at a destroyed
    // object.
    if (m_Storage != nullptr) m_Storage->Unfile(this);
}

void QTFPersistentStorageEntry::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Handle, FT_LONG);
    STD_FIELD(m_Size, FT_LONG);
    STD_FIELD(m_PeripheralID, FT_LONG);
    STD_FIELD(m_StorageData, FT_OPAQUE);
    STD_FIELD(m_QTFStorageEntryList, FT_OBJECT_LINK);
    (void)withStatics;
}

// Clearing the whole buffer first keeps bytes of a longer earlier block from staying behind a
// shorter new one. It also means that data must not point into this entry's own buffer. A negative
// size or null data stores an empty block.
void QTFPersistentStorageEntry::SetStorage(int32_t size, const uint8_t* data) {
    std::memset(m_StorageData, 0, sizeof m_StorageData);
    if (size > qtf_storage::kMaxStorageSize) {
        LNQTraceMessage(
            "QTFPersistentStorageEntry::SetStorage - size of %d bytes exceeds maximum of %d, data "
            "truncated",
            size, qtf_storage::kMaxStorageSize);
        size = qtf_storage::kMaxStorageSize;
    }
    if (size < 0 || data == nullptr) size = 0;
    if (size > 0) std::memcpy(m_StorageData, data, static_cast<size_t>(size));
    m_Size = size;
}

void QTFPersistentStorageEntry::TransferComplete(int16_t /*version*/) {
    // The link came with the sender's bucket pointers: the entry is filed afresh here.
    m_QTFStorageEntryList.Reset();
    m_Storage = nullptr;
    // The storage is found by peripheral ID, since the pointer to it is not among the transferred
    // fields.
    QTFPersistentStorage* storage = FindStorage(m_PeripheralID);
    const bool made = storage == nullptr;
    if (made) storage = NewStorage(m_PeripheralID);
    // An entry that is turned down keeps a null m_Storage, so its destructor leaves the buckets
    // alone.
    if (!storage->File(this)) {
        LNQTraceMessage(
            "QTFPersistentStorageEntry::TransferComplete - handle %d of peripheral %d is stored twice: "
            "the second entry is not filed",
            m_Handle, m_PeripheralID);
        return;
    }
    // A storage that was found has its own transferred counters, so the entry is not added to them
    // again.
    if (made) storage->CountEntry(m_Size);
}

// ---- QTFPersistentStorage ----

QTFPersistentStorage::QTFPersistentStorage() {
    InitBuckets();
}

QTFPersistentStorage::QTFPersistentStorage(int32_t peripheralID)
    : m_PeripheralID(peripheralID), m_NumEntries(0), m_StorageBytes(0) {
    InitBuckets();
    TakeSlot();
}

QTFPersistentStorage::~QTFPersistentStorage() {
    for (int32_t i = 0; i < m_QTFStorage.GetSize(); ++i) {
        if (m_QTFStorage.GetAt(i) == this) {
            // The slot is set to null and not removed, so the other storages keep their indexes;
            // TakeSlot fills it again later.
            m_QTFStorage.SetAt(i, nullptr);
            break;
        }
    }
    // Its entries stay alive, unfiled. A chain whose links were cleared (a refused receive) is not followed.
    for (ObjectList& bucket : m_Buckets) {
        for (StdObjectBase* element = bucket.first; element != nullptr && element != UnlinkedObject();) {
            auto* entry = static_cast<QTFPersistentStorageEntry*>(element);
            const bool linked = entry->m_QTFStorageEntryList.IsLinked();
            // The next element must be read before Reset clears the link.
            element = linked ? entry->m_QTFStorageEntryList.next : nullptr;
            if (entry->m_Storage == this) entry->m_Storage = nullptr;
            if (linked) entry->m_QTFStorageEntryList.Reset();
        }
        bucket.first = bucket.last = nullptr;
        bucket.count = 0;
    }
}

// The lists are chained through a member inside the entry, so each bucket needs that member's
// offset before its first use.
void QTFPersistentStorage::InitBuckets() {
    const int32_t offset = MemberOffsetOf(&QTFPersistentStorageEntry::m_QTFStorageEntryList);
    for (ObjectList& bucket : m_Buckets) bucket.linkOffset = offset;
}

// Reuses the first free slot and grows the array only when there is none: with A, null, C the new
// storage goes to index 1.
void QTFPersistentStorage::TakeSlot() {
    for (int32_t i = 0; i < m_QTFStorage.GetSize(); ++i) {
        if (m_QTFStorage.GetAt(i) == nullptr) {
            m_QTFStorage.SetAt(i, this);
            return;
        }
    }
    m_QTFStorage.Add(this);
}

void QTFPersistentStorage::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_PeripheralID, FT_LONG);
    STD_FIELD(m_NumEntries, FT_LONG);
    STD_FIELD(m_StorageBytes, FT_LONG);
    if (withStatics) {
        AddStaticField(&m_QTFStorage, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_QTFStorage)), "m_QTFStorage",
                       &StdObjectArray::StaticClassInfo());
    }
}

void QTFPersistentStorage::TransferComplete(int16_t /*version*/) {}

int32_t QTFPersistentStorage::BucketOf(int32_t handle) {
    // The cast keeps the index from going negative: handle -1 becomes 4294967295 before the
    // remainder is taken.
    return static_cast<int32_t>(static_cast<uint32_t>(handle) % qtf_storage::kBuckets);
}

QTFPersistentStorageEntry* QTFPersistentStorage::FindEntry(int32_t handle) const {
    const ObjectList& bucket = m_Buckets[BucketOf(handle)];
    for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
        auto* entry = static_cast<QTFPersistentStorageEntry*>(element);
        if (entry->m_Handle == handle) return entry;
    }
    return nullptr;
}

// Does nothing for an entry filed elsewhere or not at all, so a second call does no harm. The
// bucket is worked out from m_Handle, which therefore must not change while the entry is filed.
// The counters are left to the caller.
void QTFPersistentStorage::Unfile(QTFPersistentStorageEntry* entry) {
    if (entry->m_Storage != this) return;
    entry->m_Storage = nullptr;
    ObjectList& bucket = m_Buckets[BucketOf(entry->m_Handle)];
    if (entry->m_QTFStorageEntryList.IsLinked()) {
        bucket.Unlink(entry);
        return;
    }
    // A filed entry whose link was cleared: a refused receive is taking its objects apart (every received
    // link is cleared before any is destroyed), so the bucket's chain cannot be walked any more. The bucket
    // holds only received entries, which all go now: it is emptied.
    bucket.first = bucket.last = nullptr;
    bucket.count = 0;
}

void QTFPersistentStorage::DestroyEntries() {
    // Entries() returns a copy, so unlinking does not disturb the loop. After Unfile, the entry's
    // destructor finds no storage and does nothing more.
    for (QTFPersistentStorageEntry* entry : Entries()) {
        Unfile(entry);
        DestroyObject(entry);
    }
}

// Keeps handles unique within a storage: a duplicate is refused and left unfiled.
bool QTFPersistentStorage::File(QTFPersistentStorageEntry* entry) {
    if (FindEntry(entry->m_Handle) != nullptr) return false;
    m_Buckets[BucketOf(entry->m_Handle)].AddTail(entry);
    entry->m_Storage = this;
    return true;
}

// The order is by bucket, and within a bucket by time of filing. The all-blocks answer is built in
// this order.
std::vector<QTFPersistentStorageEntry*> QTFPersistentStorage::Entries() const {
    std::vector<QTFPersistentStorageEntry*> entries;
    for (const ObjectList& bucket : m_Buckets) {
        for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element))
            entries.push_back(static_cast<QTFPersistentStorageEntry*>(element));
    }
    return entries;
}

void QTFPersistentStorage::Add(int32_t handle, int32_t size, const uint8_t* data, bool ipClientType,
                               bool report) {
    if (QTFPersistentStorageEntry* entry = FindEntry(handle)) {
        const int32_t before = entry->m_Size;
        entry->SetStorage(size, data);
        // Only the difference is added, so going from 100 to 40 bytes changes the total by -60. It
        // uses the stored size, because SetStorage may have cut the one passed in.
        m_StorageBytes += entry->m_Size - before;
        entry->m_PeripheralID = m_PeripheralID;
        // A replacement follows the report setting for every client type, whereas the first add of
        // a handle is reported for non-IP types regardless.
        if (report) {
            EventI5(qtf_storage::kEventEntryReplaced, m_PeripheralID, m_NumEntries, m_StorageBytes, handle,
                    entry->m_Size);
        }
        return;
    }
    auto* entry = new QTFPersistentStorageEntry(handle);
    entry->Register();
    entry->SetStorage(size, data);
    entry->m_PeripheralID = m_PeripheralID;
    // Counted before the event, so the reported totals include the new entry.
    CountEntry(entry->m_Size);
    if (RaiseForType(ipClientType, report)) {
        EventI5(qtf_storage::kEventEntryAdded, m_PeripheralID, m_NumEntries, m_StorageBytes, handle,
                entry->m_Size);
    }
    // Cannot be refused here, as FindEntry has just shown that the handle is free.
    File(entry);
}

int32_t QTFPersistentStorage::Remove(int32_t handle, bool ipClientType, bool report) {
    QTFPersistentStorageEntry* entry = FindEntry(handle);
    if (entry == nullptr) return 0;
    // The counters go down first, so the event shows what remains, while the entry is still alive
    // to supply its size.
    --m_NumEntries;
    m_StorageBytes -= entry->m_Size;
    if (RaiseForType(ipClientType, report)) {
        EventI5(qtf_storage::kEventEntryRemoved, m_PeripheralID, m_NumEntries, m_StorageBytes, handle,
                entry->m_Size);
    }
    Unfile(entry);
    DestroyObject(entry);
    return 1;
}

// ---- the requests ----

QTFPersistentStorage* FindStorage(int32_t peripheralID) {
    StdObjectArray& all = QTFPersistentStorage::StorageArray();
    for (int32_t i = 0; i < all.GetSize(); ++i) {
        auto* storage = static_cast<QTFPersistentStorage*>(all.GetAt(i));
        // Null slots are those that destroyed storages gave back.
        if (storage != nullptr && storage->GetPeripheralID() == peripheralID) return storage;
    }
    return nullptr;
}

void AddPersistentData(int32_t peripheralID, int32_t handle, int32_t size, const uint8_t* data) {
    PeripheralBase* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) {
        EventI2S1(qtf_storage::kEventUnknownPeripheral, peripheralID, handle, "ADD");
        return;
    }
    QTFPersistentStorage* storage = FindStorage(peripheralID);
    // The storage is made on the first add for a known peripheral, so a peripheral that has stored
    // nothing has none.
    if (storage == nullptr) storage = NewStorage(peripheralID);
    storage->Add(handle, size, data, qtf_storage::IsIPClientType(peripheral->GetClientType()),
                 ReportUpdates());
}

void RemovePersistentData(int32_t peripheralID, int32_t handle) {
    PeripheralBase* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) {
        EventI2S1(qtf_storage::kEventUnknownPeripheral, peripheralID, handle, "REMOVE");
        return;
    }
    const bool ip = qtf_storage::IsIPClientType(peripheral->GetClientType());
    const bool report = ReportUpdates();
    QTFPersistentStorage* storage = FindStorage(peripheralID);
    // Both a missing storage and a missing handle end in the same not-stored event below. The
    // storage stays in place when its last entry goes.
    if (storage != nullptr && storage->Remove(handle, ip, report) == 1) return;
    if (RaiseForType(ip, report))
        EventI2S1(qtf_storage::kEventHandleNotStored, peripheralID, handle, "REMOVE");
}

namespace {

void Send(PeripheralBase& peripheral, const std::vector<uint8_t>& body) {
    GetQtfStorageLink().SendResponse(peripheral, body.data(), body.size());
}

// The all-blocks answer: the entries' data concatenated in bucket order, in messages of at most 4000 bytes;
// a block above 4000 bytes is cut over several messages, and no message is sent empty.
void SendAllBlocks(PeripheralBase& peripheral, const QTFPersistentStorage& storage, bool report) {
    const int32_t peripheralID = peripheral.GetPeripheralID();
    std::vector<uint8_t> buffer;
    buffer.reserve(qtf_storage::kMaxResponseData);
    // Sends what has been gathered and empties the buffer; an empty buffer sends nothing, which
    // makes the extra calls below harmless.
    auto flush = [&]() {
        if (buffer.empty()) return;
        if (g_TVLFlavour && report) {
            EventI2S1(qtf_storage::kEventHandleNotStored, peripheralID, qtf_storage::kAllBlocksHandle, "GET");
        }
        Send(peripheral, qtf_storage::BuildResponse(peripheralID, qtf_storage::kAllBlocksHandle,
                                                    buffer.data(), static_cast<int32_t>(buffer.size())));
        buffer.clear();
    };
    for (const QTFPersistentStorageEntry* entry : storage.Entries()) {
        const int32_t size = entry->GetSize();
        if (size <= 0) continue;
        // A block that does not fit starts a new message: after 3000 bytes, a block of 1500 would
        // make 4500, so the 3000 go out first.
        if (static_cast<int32_t>(buffer.size()) + size > qtf_storage::kMaxResponseData) flush();
        const uint8_t* data = entry->GetData();
        int32_t left = size;
        while (left > 0) {
            // Reached full only in the middle of a long block or after an exact fit. A block of
            // 5000 goes out as 4000, and its last 1000 stay in the buffer, where a following block
            // of 500 joins them.
            if (static_cast<int32_t>(buffer.size()) == qtf_storage::kMaxResponseData) flush();
            const int32_t room = qtf_storage::kMaxResponseData - static_cast<int32_t>(buffer.size());
            const int32_t n = std::min(room, left);
            buffer.insert(buffer.end(), data, data + n);
            data += n;
            left -= n;
        }
    }
    // Sends the remainder, which is the whole answer when the blocks together fit in one message.
    flush();
}

}  // namespace

void GetPersistentData(int32_t peripheralID, int32_t handle) {
    PeripheralBase* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) {
        EventI2S1(qtf_storage::kEventUnknownPeripheral, peripheralID, handle, "GET");
        return;
    }
    const bool ip = qtf_storage::IsIPClientType(peripheral->GetClientType());
    const bool report = ReportUpdates();
    // Without an XRB handle no answer is sent, but a missing handle is still looked up and
    // reported.
    const bool linked = GetQtfStorageLink().HasXRBHandle(*peripheral);
    QTFPersistentStorage* storage = FindStorage(peripheralID);
    // For other client types this value is an ordinary handle and takes the path below. For IP
    // types without a storage the request ends with no answer.
    if (ip && handle == qtf_storage::kAllBlocksHandle) {
        if (storage != nullptr && linked) SendAllBlocks(*peripheral, *storage, report);
        return;
    }
    const QTFPersistentStorageEntry* entry = storage != nullptr ? storage->FindEntry(handle) : nullptr;
    if (entry == nullptr) {
        if (RaiseForType(ip, report))
            EventI2S1(qtf_storage::kEventHandleNotStored, peripheralID, handle, "GET");
        // A handle that is not stored is answered with length 0, so the requester still gets a
        // reply.
        if (linked) Send(*peripheral, qtf_storage::BuildResponse(peripheralID, handle, nullptr, 0));
        return;
    }
    if (!linked) return;
    // A block above 4000 bytes goes in several answers of at most 4000 bytes each.
    int32_t offset = 0;
    // The test comes at the end so that an empty block still gets one answer of length 0. A block
    // of 5000 gives answers of 4000 and 1000 bytes.
    do {
        const int32_t n = std::min(entry->GetSize() - offset, qtf_storage::kMaxResponseData);
        Send(*peripheral, qtf_storage::BuildResponse(peripheralID, handle, entry->GetData() + offset, n));
        offset += n;
    } while (offset < entry->GetSize());
}

void DestroyAllPersistentStorage() {
    // Every storage and entry of the process, filed or not (a refused receive may leave a storage it made).
    std::vector<StdObjectBase*> storages, entries;
    // The objects are gathered before any is destroyed, because destroying them while walking
    // would pull the list from under the loop.
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (object->IsKindOf(&QTFPersistentStorageEntry::StaticClassInfo())) entries.push_back(object);
        if (object->IsKindOf(&QTFPersistentStorage::StaticClassInfo())) storages.push_back(object);
    }
    for (StdObjectBase* entry : entries) DestroyObject(entry);  // each unfiles itself
    // The storages go after the entries, whose destructors still reach into the buckets.
    for (StdObjectBase* storage : storages) DestroyObject(storage);
    // Drops the null slots that the destroyed storages left, so the next storage starts at index
    // 0.
    QTFPersistentStorage::StorageArray().RemoveAll();
}
