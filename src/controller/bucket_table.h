// BucketTable: a configuration table of the control block, a fixed number of ObjectList buckets. An
// element carries an ObjectLink at a fixed offset in its class (set with SetLinkOffset by the class that
// owns the elements) and lives in the bucket of its key modulo the bucket count, appended at the tail.
// The key is taken as unsigned by the one function BucketOf, used for filing and for lookup alike.
// Beside the buckets an index by key keeps, for every key, the elements filed under it in bucket order, so
// a lookup costs the same at every table size. Elements are filed and unlinked through Add/Remove (or
// File/Unfile) and removed through RemoveAll only; the buckets are for walking.
// The table owns its buckets, not the elements; tables are not transferred: elements re-file themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/object/key_index.h"
#include "foundation/object/object_list.h"

class BucketTable {
  public:
    explicit BucketTable(int32_t buckets) : m_Buckets(static_cast<size_t>(buckets)) {}

    static int32_t BucketOf(int32_t key, int32_t buckets) {
        return static_cast<int32_t>(static_cast<uint32_t>(key) % static_cast<uint32_t>(buckets));
    }
    int32_t BucketOf(int32_t key) const { return BucketOf(key, GetBucketCount()); }

    // Writes the link offset into every bucket (the table must be empty).
    void SetLinkOffset(int32_t linkOffset);
    int32_t GetLinkOffset() const { return m_Buckets.empty() ? -1 : m_Buckets[0].linkOffset; }
    int32_t GetBucketCount() const { return static_cast<int32_t>(m_Buckets.size()); }
    ObjectList& GetBucket(int32_t index) { return m_Buckets[static_cast<size_t>(index)]; }
    ObjectList& BucketFor(int32_t key) { return m_Buckets[static_cast<size_t>(BucketOf(key))]; }

    // Files an element under its key (tail of its bucket); the link offset must be set.
    void Add(int32_t key, StdObjectBase* element);
    // Unlinks an element filed under the key.
    void Remove(int32_t key, StdObjectBase* element);
    // For an element that remembers where it is filed: Add, and `*filedIn` becomes this table.
    void File(int32_t key, StdObjectBase* element, BucketTable** filedIn);
    // Unlinks the element from `*filedIn` where it is still linked there (a table emptied by its owner
    // leaves the links unlinked: only a filed element touches its table), then forgets the table.
    static void Unfile(int32_t key, StdObjectBase* element, const ObjectLink& link, BucketTable** filedIn);
    // First element filed under the key (in bucket order) for which match is true; none otherwise. The
    // match only ever accepts elements filed under the key it is asked about.
    template <class Match>
    StdObjectBase* Find(int32_t key, Match&& match) {
        return m_ByKey.Find(key, match);
    }
    int32_t GetCount() const;
    // Unlinks every element, bucket by bucket in bucket order, and hands each to dispose (which may
    // destroy it). Returns the number removed.
    int32_t RemoveAll(const std::function<void(StdObjectBase*)>& dispose);

  private:
    std::vector<ObjectList> m_Buckets;
    KeyIndex<StdObjectBase> m_ByKey;
};
