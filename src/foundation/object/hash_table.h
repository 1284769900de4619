// HashTable: an intrusive hash table over objects that embed their own HashEntry. The table owns only its
// bucket array, never the elements. A derived table supplies the hash of an element, the match against
// the key of the lookup in progress, and how to delete an element. One thread owns a table; no locking.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/object/object_list.h"

// Embedded in each element: the bucket link and the stored hash (member type code 30). {-1, -1} and hash
// -1 mark an element that is in no table.
struct HashEntry {
    ObjectLink link;
    int32_t hash = -1;
};

class HashTable {
  public:
    // Bucket sizes the table grows through.
    static constexpr int32_t kPrimes[] = {13, 29, 53, 103, 211, 409, 821, 1657, 3299, 6563, 13109, 26227};
    static constexpr int32_t kNoGrowth = 2147483647;

    HashTable() = default;
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    virtual ~HashTable() = default;  // frees the buckets, not the elements

    // Virtual operations in slot order.
    virtual bool FindCompare(StdObjectBase* element) = 0;
    virtual void DeleteObject(StdObjectBase* element) = 0;
    virtual int32_t HashValue(StdObjectBase* element) = 0;
    virtual void OnResize() {}

    // linkOffset: byte offset of the HashEntry inside the elements (MemberOffsetOf).
    void Init(int32_t buckets, int32_t linkOffset);
    void InitAutoGrow(int32_t linkOffset);  // 13 buckets, growth at 10 entries per bucket
    void Insert(StdObjectBase* element) { InsertWithHash(element, HashValue(element)); }
    void InsertWithHash(StdObjectBase* element, int32_t hash);
    // First element of the hash's bucket, in insertion order, whose stored hash equals hash & 0x7FFFFFFF and
    // for which FindCompare is true (FindCompare is asked only about elements of the same hash).
    StdObjectBase* Find(int32_t hash);
    void Remove(StdObjectBase* element);         // no effect for an element that is not filed in this table
    std::vector<StdObjectBase*> GetAll() const;  // bucket by bucket, in bucket order

    // h = h * 33 + c over the characters as signed 8-bit values; 0 for null.
    static int32_t HashString(const char* text);
    // Bucket of a hash: (hash & 0x7FFFFFFF) mod buckets, unsigned; used for filing and lookup alike.
    static int32_t BucketOf(int32_t hash, int32_t buckets) {
        return static_cast<int32_t>((static_cast<uint32_t>(hash) & 0x7FFFFFFFu) %
                                    static_cast<uint32_t>(buckets));
    }

    HashEntry& EntryOf(StdObjectBase* element) const {
        return *reinterpret_cast<HashEntry*>(reinterpret_cast<char*>(element) + m_LinkOffset);
    }
    int32_t GetBucketCount() const { return m_NumBuckets; }
    int32_t GetCount() const { return m_NumEntries; }
    int32_t GetGrowThreshold() const { return m_GrowThreshold; }
    const ObjectList& GetBucket(int32_t index) const { return m_Buckets[index]; }

  private:
    // Each bucket's elements with their stored hashes, in the order of its list: a lookup reads the hashes
    // from one small array and touches only the elements of the hash it looks for, instead of every
    // element of the chain. Kept in step with m_Buckets by InsertWithHash, Remove and Grow.
    struct Slot {
        int32_t hash;
        StdObjectBase* element;
    };

    void Grow();

    int32_t m_LinkOffset = -1;
    int32_t m_NumBuckets = 0;
    int32_t m_NumEntries = 0;
    std::vector<ObjectList> m_Buckets;
    std::vector<std::vector<Slot>> m_Slots;
    int32_t m_AutoGrow = 0;
    int32_t m_GrowThreshold = kNoGrowth;
};
