/*
 * Chained hash table for objects that carry their own hash and list link. A bucket is kept twice,
 * as a linked list that GetAll walks and as a vector of hash and element pairs that Find scans.
 * InsertWithHash and Remove must change both along with the entry count, and an insert that passes
 * the threshold rebuilds the table through Grow.
 */
#include "foundation/object/hash_table.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "foundation/lnq/lnq_trace.h"
#include "platform/process.h"

namespace {

// A bucket array of `count` empty lists over linkOffset. Allocation failure is fatal.
std::vector<ObjectList> MakeBuckets(int32_t count, int32_t linkOffset, int line) {
    ObjectList empty;
    empty.linkOffset = linkOffset;
    try {
        return std::vector<ObjectList>(static_cast<size_t>(count), empty);
    } catch (const std::bad_alloc&) {
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n",
                       static_cast<int>(static_cast<size_t>(count) * sizeof(ObjectList)), "HashTable", line);
        platform::EndProcess(kLnqFailExitCode);
    }
}

}  // namespace

void HashTable::Init(int32_t buckets, int32_t linkOffset) {
    if (buckets <= 0) buckets = kPrimes[0];
    m_LinkOffset = linkOffset;
    m_NumBuckets = buckets;
    m_NumEntries = 0;
    m_Buckets = MakeBuckets(buckets, linkOffset, __LINE__);
    m_Slots.assign(static_cast<size_t>(buckets), {});
}

void HashTable::InitAutoGrow(int32_t linkOffset) {
    Init(kPrimes[0], linkOffset);
    m_AutoGrow = 1;
    // Allows an average of ten entries per bucket before growing.
    m_GrowThreshold = 10 * kPrimes[0];
}

void HashTable::InsertWithHash(StdObjectBase* element, int32_t hash) {
    // Clearing the sign bit keeps -1 free to mark an element filed in no table; 0x80000005 is
    // stored as 5.
    hash &= 0x7FFFFFFF;
    EntryOf(element).hash = hash;
    const auto bucket = static_cast<size_t>(BucketOf(hash, m_NumBuckets));
    m_Buckets[bucket].AddTail(element);
    m_Slots[bucket].push_back(Slot{hash, element});
    ++m_NumEntries;
    if (m_AutoGrow && m_NumEntries > m_GrowThreshold) Grow();
}

StdObjectBase* HashTable::Find(int32_t hash) {
    if (m_NumBuckets == 0) return nullptr;
    // Elements of another hash cannot match: their stored hash is compared before the derived compare.
    const int32_t stored = hash & 0x7FFFFFFF;
    for (const Slot& slot : m_Slots[static_cast<size_t>(BucketOf(hash, m_NumBuckets))])
        if (slot.hash == stored && FindCompare(slot.element)) return slot.element;
    return nullptr;
}

void HashTable::Remove(StdObjectBase* element) {
    HashEntry& entry = EntryOf(element);
    if (entry.hash == -1 || m_NumBuckets == 0) return;
    const auto bucket = static_cast<size_t>(BucketOf(entry.hash, m_NumBuckets));
    std::vector<Slot>& slots = m_Slots[bucket];
    auto slot =
        std::find_if(slots.begin(), slots.end(), [element](const Slot& s) { return s.element == element; });
    if (slot == slots.end()) return;  // filed in another table
    slots.erase(slot);
    m_Buckets[bucket].Unlink(element);
    --m_NumEntries;
    entry.link.Reset();
    entry.hash = -1;
}

std::vector<StdObjectBase*> HashTable::GetAll() const {
    std::vector<StdObjectBase*> all;
    all.reserve(static_cast<size_t>(m_NumEntries));
    for (const ObjectList& bucket : m_Buckets)
        for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element))
            all.push_back(element);
    return all;
}

int32_t HashTable::HashString(const char* text) {
    if (text == nullptr) return 0;
    uint32_t h = 0;  // wraps modulo 2^32
    // Bytes are sign-extended, so the result does not depend on whether char is signed: "ab" gives
    // 97 * 33 + 98 = 3299, and a byte 0xFF subtracts 1.
    for (const char* c = text; *c != '\0'; ++c) h = h * 33u + static_cast<uint32_t>(static_cast<int8_t>(*c));
    return static_cast<int32_t>(h);
}

void HashTable::Grow() {
    // An insert past 10 * n entries gives a load of at least n, so the strict comparison below
    // picks a prime larger than the present size, if there is one.
    const int32_t load = m_NumEntries / 10;
    int32_t newSize = kPrimes[std::size(kPrimes) - 1];
    for (int32_t prime : kPrimes) {
        if (load < prime) {
            newSize = prime;
            break;
        }
    }
    if (newSize <= m_NumBuckets) {
        // The largest prime is already in use, so the table keeps its size.
        m_GrowThreshold = kNoGrowth;
        return;
    }
    std::vector<StdObjectBase*> all = GetAll();
    std::vector<int32_t> hashes;
    hashes.reserve(all.size());
    for (StdObjectBase* element : all) {
        // Saved first, because Remove overwrites the stored hash with -1.
        hashes.push_back(EntryOf(element).hash);
        Remove(element);
    }
    m_NumBuckets = newSize;
    m_GrowThreshold = 10 * newSize;
    m_Buckets = MakeBuckets(newSize, m_LinkOffset, __LINE__);
    m_Slots.assign(static_cast<size_t>(newSize), {});
    // Remove has brought the count to zero and these inserts restore it. With a prime above the
    // load, at most 10 * load + 9 entries stay under the new threshold, so no insert here grows
    // the table again.
    for (size_t i = 0; i < all.size(); ++i) InsertWithHash(all[i], hashes[i]);
    OnResize();
}
