// Test and benchmark fixture of HashTable (not part of the program): an element keyed by a 32-bit value
// and the table over it that hashes the key itself and counts its growths and compares.
#pragma once

#include <cstdint>

#include "foundation/object/hash_table.h"
#include "foundation/object/std_object.h"

namespace hash_table_test {

class KeyedObject : public StdObject {
  public:
    explicit KeyedObject(int32_t key = 0, int32_t tag = 0) : m_Key(key), m_Tag(tag) {}
    int32_t m_Key;
    int32_t m_Tag;  // tells apart elements of equal keys
    HashEntry m_HashEntry;
};

class KeyedTable : public HashTable {
  public:
    bool FindCompare(StdObjectBase* element) override {
        ++compares;
        return static_cast<KeyedObject*>(element)->m_Key == m_Lookup;
    }
    void DeleteObject(StdObjectBase* element) override { delete element; }
    int32_t HashValue(StdObjectBase* element) override { return static_cast<KeyedObject*>(element)->m_Key; }
    void OnResize() override { ++resizes; }

    KeyedObject* FindKey(int32_t key) {
        m_Lookup = key;
        return static_cast<KeyedObject*>(Find(key));
    }

    int32_t m_Lookup = 0;
    int resizes = 0;
    int compares = 0;  // FindCompare calls
};

inline int32_t KeyedEntryOffset() {
    return MemberOffsetOf(&KeyedObject::m_HashEntry);
}

}  // namespace hash_table_test
