#include "controller/bucket_table.h"

void BucketTable::SetLinkOffset(int32_t linkOffset) {
    for (ObjectList& bucket : m_Buckets) bucket.linkOffset = linkOffset;
}

void BucketTable::Add(int32_t key, StdObjectBase* element) {
    BucketFor(key).AddTail(element);
}

void BucketTable::Remove(int32_t key, StdObjectBase* element) {
    BucketFor(key).Unlink(element);
}

void BucketTable::File(int32_t key, StdObjectBase* element, BucketTable** filedIn) {
    Add(key, element);
    *filedIn = this;
}

void BucketTable::Unfile(int32_t key, StdObjectBase* element, const ObjectLink& link, BucketTable** filedIn) {
    if (*filedIn != nullptr && link.IsLinked()) (*filedIn)->Remove(key, element);
    *filedIn = nullptr;
}

StdObjectBase* BucketTable::Find(int32_t key, const std::function<bool(StdObjectBase*)>& match) {
    ObjectList& bucket = BucketFor(key);
    for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
        if (match(element)) return element;
    }
    return nullptr;
}

int32_t BucketTable::GetCount() const {
    int32_t count = 0;
    for (const ObjectList& bucket : m_Buckets) count += bucket.count;
    return count;
}

int32_t BucketTable::RemoveAll(const std::function<void(StdObjectBase*)>& dispose) {
    int32_t removed = 0;
    for (ObjectList& bucket : m_Buckets) {
        while (StdObjectBase* element = bucket.RemoveHead()) {
            ++removed;
            if (dispose) dispose(element);
        }
    }
    return removed;
}
