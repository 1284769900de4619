#include "foundation/object/hash_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/object/hash_table_test_support.h"

namespace hash_table_test_local {

using hash_table_test::KeyedObject;
using hash_table_test::KeyedTable;

const int32_t kEntryOffset = hash_table_test::KeyedEntryOffset();

TEST(HashTableString, HashOfText) {
    EXPECT_EQ(HashTable::HashString("abc"), 108966);
    EXPECT_EQ(HashTable::HashString(""), 0);
    EXPECT_EQ(HashTable::HashString(nullptr), 0);
    // Characters count as signed bytes: 0xE9 is -23.
    EXPECT_EQ(HashTable::HashString("\xE9"), -23);
}

TEST(HashTableBuckets, SignedKeysFileAndFindInTheSameBucket) {
    KeyedTable table;
    table.Init(13, kEntryOffset);
    KeyedObject negative(-5);
    KeyedObject topBit(static_cast<int32_t>(0x80000007u));
    KeyedObject plain(7);
    table.Insert(&negative);
    table.Insert(&topBit);
    table.Insert(&plain);
    EXPECT_EQ(HashTable::BucketOf(static_cast<int32_t>(0x80000007u), 13), HashTable::BucketOf(7, 13));
    EXPECT_GE(HashTable::BucketOf(-5, 13), 0);
    EXPECT_EQ(negative.m_HashEntry.hash, -5 & 0x7FFFFFFF);
    EXPECT_EQ(table.FindKey(-5), &negative);
    // Two matches in one bucket: the earlier inserted one.
    KeyedObject secondPlain(7, 2);
    table.Insert(&secondPlain);
    EXPECT_EQ(table.FindKey(7), &plain);
    EXPECT_EQ(table.FindKey(8), nullptr);
    EXPECT_EQ(table.GetCount(), 4);
}

TEST(HashTableBuckets, CompareIsAskedOnlyAboutElementsOfTheSameHash) {
    KeyedTable table;
    table.Init(13, kEntryOffset);
    KeyedObject zero(0), thirteen(13), twentySix(26), laterThirteen(13, 2);
    for (KeyedObject* object : {&zero, &twentySix, &thirteen, &laterThirteen}) table.Insert(object);
    EXPECT_EQ(table.FindKey(13), &thirteen);  // one bucket holds all four
    EXPECT_EQ(table.compares, 1);
    table.compares = 0;
    EXPECT_EQ(table.FindKey(39), nullptr);
    EXPECT_EQ(table.compares, 0);
}

TEST(HashTableBuckets, RemoveAndGetAll) {
    KeyedTable table;
    table.Init(13, kEntryOffset);
    KeyedObject a(1), b(14), c(2), outside(3);
    table.Insert(&a);
    table.Insert(&c);
    table.Insert(&b);  // 14 shares bucket 1 with 1
    std::vector<StdObjectBase*> all = table.GetAll();
    EXPECT_EQ(all, (std::vector<StdObjectBase*>{&a, &b, &c}));
    table.Remove(&outside);  // in no table: nothing happens
    EXPECT_EQ(table.GetCount(), 3);
    // An element that carries a hash but was never filed here (one received with a state that was then
    // refused) is not unlinked from a bucket it is not in.
    KeyedObject stray(1);
    stray.m_HashEntry.hash = 1;
    table.Remove(&stray);
    EXPECT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table.GetBucket(1).count, 2);
    table.Remove(&a);
    EXPECT_EQ(a.m_HashEntry.hash, -1);
    EXPECT_FALSE(a.m_HashEntry.link.IsLinked());
    table.Remove(&a);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.FindKey(14), &b);
    EXPECT_EQ(table.GetBucket(1).count, 1);
}

TEST(HashTableGrowth, GrowsThroughThePrimesAndStops) {
    KeyedTable table;
    table.InitAutoGrow(kEntryOffset);
    EXPECT_EQ(table.GetBucketCount(), 13);
    EXPECT_EQ(table.GetGrowThreshold(), 130);
    std::vector<std::unique_ptr<KeyedObject>> objects;
    auto add = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            objects.push_back(std::make_unique<KeyedObject>(static_cast<int32_t>(objects.size()) * 7919));
            table.Insert(objects.back().get());
        }
    };
    add(130);
    EXPECT_EQ(table.GetBucketCount(), 13);
    add(1);  // the 131st entry
    EXPECT_EQ(table.GetBucketCount(), 29);
    EXPECT_EQ(table.GetGrowThreshold(), 290);
    EXPECT_EQ(table.resizes, 1);
    // Entries keep their stored hash and are found after the rehash.
    EXPECT_EQ(table.FindKey(77 * 7919), objects[77].get());

    add(131090 - 131);
    EXPECT_EQ(table.GetBucketCount(), 13109);
    add(1);  // the 131,091st entry
    EXPECT_EQ(table.GetBucketCount(), 26227);
    EXPECT_EQ(table.GetGrowThreshold(), 262270);
    add(262270 - 131091);
    EXPECT_EQ(table.GetGrowThreshold(), 262270);
    add(1);  // the 262,271st entry: no larger prime, growth ends for good
    EXPECT_EQ(table.GetBucketCount(), 26227);
    EXPECT_EQ(table.GetGrowThreshold(), HashTable::kNoGrowth);
    EXPECT_EQ(table.GetCount(), 262271);
    EXPECT_EQ(table.FindKey(262270 * 7919), objects.back().get());
    for (auto& object : objects) table.Remove(object.get());
    EXPECT_EQ(table.GetCount(), 0);
}

}  // namespace hash_table_test_local
