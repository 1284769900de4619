#include "controller/seams/installed.h"

#include <gtest/gtest.h>

namespace {

struct Greeting {
    virtual ~Greeting() = default;
    virtual int Value() { return 1; }
};
struct Installed2 : Greeting {
    int Value() override { return 2; }
};

// Get gives the defaults until an object is installed, the object while it is, and the defaults again once
// null is installed; IsInstalled follows.
TEST(InstalledTest, GetGivesTheInstalledObjectOrTheDefaults) {
    Installed<Greeting> seam;
    Installed2 first, second;
    struct Step {
        Greeting* set;
        int value;
        bool installed;
    };
    const Step steps[] = {{nullptr, 1, false}, {&first, 2, true}, {&second, 2, true},
                          {nullptr, 1, false}, {&first, 2, true}, {nullptr, 1, false}};
    EXPECT_EQ(seam.Get().Value(), 1);
    EXPECT_FALSE(seam.IsInstalled());
    for (const Step& step : steps) {
        seam.Set(step.set);
        EXPECT_EQ(seam.Get().Value(), step.value);
        EXPECT_EQ(seam.IsInstalled(), step.installed);
        if (step.set != nullptr) {
            EXPECT_EQ(&seam.Get(), step.set);
        }
    }
}

}  // namespace
