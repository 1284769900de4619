/*
 * Files each element in a bucket list and in the key index together, so that walks and lookups see
 * the same set. The link offset must be set before anything is filed. Unlinking goes through both
 * structures again with the key that was used for filing, and emptying the table clears both.
 */
#include "controller/bucket_table.h"

#include "foundation/lnq/lnq.h"

void BucketTable::SetLinkOffset(int32_t linkOffset) {
    for (ObjectList& bucket : m_Buckets) bucket.linkOffset = linkOffset;
}

void BucketTable::Add(int32_t key, StdObjectBase* element) {
    // A table whose link offset was never set (its class's set-up did not run) cannot link anything: filing
    // would write the link outside the element.
    if (GetLinkOffset() < 0) {
        LNQTraceMessage("Assertion failed: %s.  File: %s.  Line %d\n", "GetLinkOffset() >= 0",
                        "bucket_table.cpp", __LINE__);
        return;
    }
    BucketFor(key).AddTail(element);
    m_ByKey.Insert(key, element);
}

void BucketTable::Remove(int32_t key, StdObjectBase* element) {
    BucketFor(key).Unlink(element);
    m_ByKey.Erase(key, element);
}

void BucketTable::File(int32_t key, StdObjectBase* element, BucketTable** filedIn) {
    Add(key, element);
    *filedIn = this;
}

void BucketTable::Unfile(int32_t key, StdObjectBase* element, const ObjectLink& link, BucketTable** filedIn) {
    if (*filedIn != nullptr && link.IsLinked()) (*filedIn)->Remove(key, element);
    *filedIn = nullptr;
}

int32_t BucketTable::GetCount() const {
    int32_t count = 0;
    for (const ObjectList& bucket : m_Buckets) count += bucket.count;
    return count;
}

int32_t BucketTable::RemoveAll(const std::function<void(StdObjectBase*)>& dispose) {
    int32_t removed = 0;
    // The index is cleared before disposal starts, so it never holds pointers to elements that
    // dispose has destroyed.
    m_ByKey.Clear();
    for (ObjectList& bucket : m_Buckets) {
        // The element leaves its bucket before dispose gets it, because dispose may destroy the
        // object that carries the link.
        while (StdObjectBase* element = bucket.RemoveHead()) {
            ++removed;
            if (dispose) dispose(element);
        }
    }
    return removed;
}
