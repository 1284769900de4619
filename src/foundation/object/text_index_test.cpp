#include "foundation/object/text_index.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace text_index_test_local {

struct Named {
    std::string name;
    const std::string& Name() const { return name; }
};

using Index = TextIndex<Named, &Named::Name>;

// Filing and removing thousands of objects under few and many keys (so that removed slots are reused and
// the table is rebuilt) keeps every key's objects found, and only those.
TEST(TextIndexTest, FindsWhatIsFiledThroughGrowthAndRemovals) {
    std::mt19937 random(7);
    std::vector<std::unique_ptr<Named>> objects;
    for (int i = 0; i < 4000; ++i)
        objects.push_back(std::make_unique<Named>(Named{"key" + std::to_string(random() % 1500)}));
    Index index;
    std::multimap<std::string, const Named*> filed;
    auto check = [&](const std::string& key) {
        bool several = true;
        const Named* found = index.Find(key, &several);
        const size_t expected = filed.count(key);
        EXPECT_EQ(found != nullptr, expected > 0) << key;
        EXPECT_EQ(several, expected > 1) << key;
        if (found != nullptr) {
            EXPECT_EQ(found->name, key);
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (auto& object : objects) {
            if (random() % 2 == 0) continue;
            index.Insert(object.get());
            filed.emplace(object->name, object.get());
        }
        for (auto it = filed.begin(); it != filed.end();) {
            if (random() % 3 == 0) {
                EXPECT_TRUE(index.Erase(it->second));
                it = filed.erase(it);
            } else {
                ++it;
            }
        }
        EXPECT_EQ(index.Size(), filed.size());
        for (int k = 0; k < 1600; ++k) check("key" + std::to_string(k));
    }
    for (auto& [key, object] : filed) EXPECT_TRUE(index.Erase(object));
    EXPECT_EQ(index.Size(), 0u);
    check("key1");
}

// An object whose key changed while it was filed is still removed, and only it.
TEST(TextIndexTest, RemovesAnObjectWhoseKeyChanged) {
    Named a{"800"}, b{"800"}, c{"555"};
    Index index;
    index.Insert(&a);
    index.Insert(&b);
    index.Insert(&c);
    a.name = "900";
    EXPECT_TRUE(index.Erase(&a));
    EXPECT_FALSE(index.Erase(&a));
    bool several = true;
    EXPECT_EQ(index.Find("800", &several), &b);
    EXPECT_FALSE(several);
    EXPECT_EQ(index.Find("900", &several), nullptr);
    EXPECT_EQ(index.Find("555", &several), &c);
}

}  // namespace text_index_test_local
