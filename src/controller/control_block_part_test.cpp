#include "controller/control_block_part.h"

#include <gtest/gtest.h>

// Parts of subsystems that the core knows only by name until the subsystem installs them.
class UninstalledPart;

class PartOfLaterSubsystem : public StdObject {
    DECLARE_STD_CLASS(PartOfLaterSubsystem)
};
IMPLEMENT_STD_CLASS(PartOfLaterSubsystem, StdObject)

namespace control_block_part_test_local {

TEST(ControlBlockPartTest, AnInstalledKindCreatesRegistersAndReachesTheObject) {
    Part<PartOfLaterSubsystem> slot;
    slot.Create();
    EXPECT_EQ(slot.Get(), nullptr);  // nothing installed: the slot stays empty

    InstallPart<PartOfLaterSubsystem>([]() -> PartOfLaterSubsystem* { return new PartOfLaterSubsystem(); });
    InstallPart<PartOfLaterSubsystem>();  // a later install without a creator keeps the creator
    slot.Create();
    ASSERT_NE(slot.Get(), nullptr);
    EXPECT_TRUE(slot.Object()->IsRegistered());
    // The slot's memory is the object reference the state record reads.
    EXPECT_EQ(static_cast<void*>(*slot.Slot()), static_cast<void*>(slot.Object()));
    // A second Create keeps the object the slot holds: no other object is made and left registered with
    // nothing to own it (every state built later would carry it, and a partner would rebuild it twice).
    PartOfLaterSubsystem* first = slot.Get();
    const int32_t registered = GetObjectList()->count;
    slot.Create();
    EXPECT_EQ(slot.Get(), first);
    EXPECT_EQ(GetObjectList()->count, registered);
    DestroyObject(slot.Object());
    slot.Clear();
    EXPECT_EQ(slot.Object(), nullptr);

    Part<UninstalledPart> other;
    EXPECT_EQ(other.Object(), nullptr);
}

}  // namespace control_block_part_test_local
