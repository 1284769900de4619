/*
 * Checks KeyIndex through its public calls, reading chains back with a helper that lists the
 * objects under one key. The first test walks a short fixed sequence where the order within a key
 * matters most. The second drives random filing and removal beside a map of vectors and compares
 * the two at intervals. The last fills a table reserved in advance and adds the two extreme keys.
 */
#include "foundation/object/key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace key_index_test_local {

struct Item {
    int id;
};

// Every object under `key`, in the order the index gives them.
std::vector<Item*> AllUnder(const KeyIndex<Item>& index, int32_t key) {
    std::vector<Item*> found;
    // Answering false keeps Find walking to the end of the chain, so the vector is the result and
    // Find's own return is null.
    index.Find(key, [&](Item* item) {
        found.push_back(item);
        return false;
    });
    return found;
}

TEST(KeyIndexTest, ObjectsOfOneKeyComeInFilingOrderThroughRemovalsAndReuse) {
    KeyIndex<Item> index;
    Item a{1}, b{2}, c{3}, d{4}, other{5};
    index.Insert(7, &a);
    index.Insert(7, &b);
    index.Insert(-7, &other);
    index.Insert(7, &c);
    EXPECT_EQ(AllUnder(index, 7), (std::vector<Item*>{&a, &b, &c}));
    EXPECT_TRUE(index.Erase(7, &b));
    EXPECT_FALSE(index.Erase(7, &b));      // no longer filed
    EXPECT_FALSE(index.Erase(7, &other));  // filed under another key
    index.Insert(7, &d);                   // a freed entry reused, still at the tail
    index.Insert(7, &b);
    EXPECT_EQ(AllUnder(index, 7), (std::vector<Item*>{&a, &c, &d, &b}));
    // Erase has to move the tail back to d; a stale tail would link the next insert behind a freed
    // entry and lose it.
    EXPECT_TRUE(index.Erase(7, &b));  // the tail removed: the next insert goes after d
    index.Insert(7, &b);
    EXPECT_EQ(AllUnder(index, 7), (std::vector<Item*>{&a, &c, &d, &b}));
    // The chain holds ids 1, 3, 4, 2 here, so c is the first above 2.
    EXPECT_EQ(index.Find(7, [](Item* item) { return item->id > 2; }), &c);
    EXPECT_EQ(index.Find(8, [](Item*) { return true; }), nullptr);
    EXPECT_EQ(index.Size(), 5u);
    EXPECT_EQ(index.KeyCount(), 2u);
    for (Item* item : {&a, &c, &d, &b}) EXPECT_TRUE(index.Erase(7, item));
    EXPECT_TRUE(AllUnder(index, 7).empty());
    // Key 7 now leaves a removed slot, which a probe for -7 must step over rather than stop at.
    EXPECT_EQ(AllUnder(index, -7), std::vector<Item*>{&other});
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_TRUE(AllUnder(index, -7).empty());
}

// Random filing and removal over a small key range (many keys removed and filed again, many objects per
// key, the table grown several times) answers as a map of keys to vectors in filing order does.
TEST(KeyIndexTest, AnswersAsAMapOfFilingOrderedListsDoes) {
    // A fixed seed makes a failing step repeatable.
    std::mt19937 random(24);
    std::vector<Item> items(4000);
    for (size_t i = 0; i < items.size(); ++i) items[i].id = static_cast<int>(i);
    std::vector<int32_t> filedUnder(items.size(), 0);
    std::vector<bool> filed(items.size(), false);
    std::map<int32_t, std::vector<Item*>> model;
    KeyIndex<Item> index;
    for (int step = 0; step < 60000; ++step) {
        // Each step toggles one item: filed if it is out, removed if it is in.
        const size_t i = random() % items.size();
        if (!filed[i]) {
            const int32_t key = static_cast<int32_t>(random() % 1500) - 300;
            index.Insert(key, &items[i]);
            model[key].push_back(&items[i]);
            filed[i] = true;
            filedUnder[i] = key;
        } else {
            ASSERT_TRUE(index.Erase(filedUnder[i], &items[i]));
            std::vector<Item*>& list = model[filedUnder[i]];
            list.erase(std::find(list.begin(), list.end(), &items[i]));
            // KeyCount counts keys that still have objects, so the model drops emptied keys too.
            if (list.empty()) model.erase(filedUnder[i]);
            filed[i] = false;
        }
        if (step % 5000 == 0 || step == 59999) {
            size_t objects = 0;
            // Filed keys lie in -300..1199; the ten beyond each end must come back empty.
            for (int32_t key = -310; key < 1210; ++key) {
                auto it = model.find(key);
                const std::vector<Item*> expected = it != model.end() ? it->second : std::vector<Item*>();
                ASSERT_EQ(AllUnder(index, key), expected) << "key " << key << " at step " << step;
                objects += expected.size();
            }
            ASSERT_EQ(index.Size(), objects);
            ASSERT_EQ(index.KeyCount(), model.size());
        }
    }
}

TEST(KeyIndexTest, ExtremeAndConsecutiveKeysAreDistinct) {
    KeyIndex<Item> index;
    // Reserve picks 65536 slots, the first power of two not below 40000, so 20002 keys stay under
    // the three-quarter limit.
    index.Reserve(20000);
    std::vector<Item> items(20000);
    for (int i = 0; i < 20000; ++i) index.Insert(i, &items[static_cast<size_t>(i)]);
    Item low{0}, high{0};
    index.Insert(INT32_MIN, &low);
    index.Insert(INT32_MAX, &high);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(AllUnder(index, i), std::vector<Item*>{&items[static_cast<size_t>(i)]});
    EXPECT_EQ(AllUnder(index, INT32_MIN), std::vector<Item*>{&low});
    EXPECT_EQ(AllUnder(index, INT32_MAX), std::vector<Item*>{&high});
    EXPECT_TRUE(AllUnder(index, -1).empty());
}

}  // namespace key_index_test_local
