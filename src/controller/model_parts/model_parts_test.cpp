/*
 * Checks that the model's typed parts describe their members completely to an owner's record, and
 * that two behaviours of the download part hold. PartsHolder holds the four parts by value and
 * describes their runs into one field table. DescribedIn then picks one part's entries out of that
 * table by address range, and ExpectCovered walks them in layout order looking for gaps. The
 * remaining tests use a bare ConfigDownloadState: one for its pending midnight markers, one for
 * the notice a PartUser gets when a bound part is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "controller/model_parts/central_flags.h"
#include "controller/model_parts/config_download_state.h"
#include "controller/model_parts/ctrl_block_settings.h"
#include "foundation/object/std_object.h"

namespace model_parts_test_local {

// Holds every part and describes all of their runs, as their owners do.
class PartsHolder : public StdObject {
    DECLARE_STD_CLASS(PartsHolder)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override {
        StdObject::DefineFields(version, 0);
        // A version of 0 or below describes none of the parts, so the coverage test needs a table
        // made with version 1.
        if (version <= 0) return;
        // A part's members are spread over several runs, and each run is described once. Leaving a
        // run out shows up as a gap in ExpectCovered, and naming one twice as a repeated offset.
        settings.DescribeFields(*this, CtrlBlockSettings::Run::kTimeoutsAndLimits);
        settings.DescribeFields(*this, CtrlBlockSettings::Run::kMatchingAndZept);
        // qvo-tdm's capture run: with the two time texts its record adds.
        settings.DescribeFields(*this, CtrlBlockSettings::Run::kCapture, true);
        settings.DescribeFields(*this, CtrlBlockSettings::Run::kDataSyncTimes);
        download.DescribeFields(*this, ConfigDownloadState::Run::kDownload);
        download.DescribeFields(*this, ConfigDownloadState::Run::kRouterMidnight);
        versions.DescribeFields(*this, ConfigVersions::Run::kRevisionsAndSequences);
        versions.DescribeFields(*this, ConfigVersions::Run::kClientType);
        flags.DescribeFields(*this, CentralFlags::Run::kCongestionAndLabel);
        // qvo-tdm's QEX run and its service request type, with qvo-tvl's other runs: every member of the
        // flags.
        flags.DescribeFields(*this, CentralFlags::Run::kQEX, true);
        flags.DescribeFields(*this, CentralFlags::Run::kSecurityAndMaintenance);
        flags.DescribeFields(*this, CentralFlags::Run::kServiceRequestType, true);
        (void)withStatics;
    }
    CtrlBlockSettings settings;
    ConfigDownloadState download;
    ConfigVersions versions;
    CentralFlags flags;
};
IMPLEMENT_STD_CLASS(PartsHolder, StdObject)

struct Described {
    size_t offset;
    size_t size;
    std::string name;
};

// The members described inside [part, part + partSize), by offset in the part.
std::vector<Described> DescribedIn(const PartsHolder& holder, const void* part, size_t partSize) {
    std::vector<Described> found;
    // Entry offsets count from the start of the holder, so the part's own distance from there is
    // the base to subtract. With a part at 16 and a member at 24, the member is reported at offset
    // 8.
    const auto begin = static_cast<const char*>(part) - reinterpret_cast<const char*>(&holder);
    for (const MemberDescription& entry : holder.GetClassInfo()->members.entries) {
        const auto at = static_cast<ptrdiff_t>(entry.offset);
        // The range is half open: an entry at exactly begin + partSize belongs to whatever follows
        // the part.
        if (at >= begin && at < begin + static_cast<ptrdiff_t>(partSize))
            found.push_back({static_cast<size_t>(at - begin), static_cast<size_t>(entry.size), entry.name});
    }
    // Runs need not follow the order in which the members are laid out, and ExpectCovered depends
    // on ascending offsets for its running end.
    std::sort(found.begin(), found.end(),
              [](const Described& a, const Described& b) { return a.offset < b.offset; });
    return found;
}

// A member left out of its part's description would silently stay behind in a state transfer: the
// described members must cover the part, with nothing between them but alignment padding.
void ExpectCovered(const PartsHolder& holder, const void* part, size_t partSize, size_t partAlign) {
    const std::vector<Described> found = DescribedIn(holder, part, partSize);
    // A failed ASSERT leaves only this helper; the calling test goes on to its next part.
    ASSERT_FALSE(found.empty());
    size_t end = 0;
    for (const Described& member : found) {
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // for a name with the prefix and npos for any other.
        EXPECT_EQ(member.name.rfind("m_", 0), 0u) << member.name;
        // Takes a member's size as its alignment and rounds the previous end up to it. With end 6
        // and size 4 this gives (6 + 3) / 4 * 4 = 8; a member found at 12 instead means that the
        // four bytes at 8 belong to nobody. A member described twice fails as well, because its
        // second entry lies before the running end.
        const size_t aligned = (end + member.size - 1) / member.size * member.size;
        EXPECT_EQ(member.offset, aligned) << "a member before " << member.name << " is not described";
        end = member.offset + member.size;
    }
    // Tail padding is allowed for in the same way: a last member ending at 37 in a part aligned to
    // 8 rounds up to 40, which must be the size given.
    EXPECT_EQ((end + partAlign - 1) / partAlign * partAlign, partSize)
        << "a member after the last is not described";
}

TEST(ModelPartsTest, EachPartDescribesEveryMemberOnceUnderItsOwnName) {
    PartsHolder holder;
    holder.MakeFieldTable(1);
    ExpectCovered(holder, &holder.settings, sizeof(CtrlBlockSettings), alignof(CtrlBlockSettings));
    ExpectCovered(holder, &holder.flags, sizeof(CentralFlags), alignof(CentralFlags));
    // The parts of the download end with their binding to the exchange, which is not transferred.
    const auto transferred = [](const auto& part) {
        // The distance from the start of the part to m_Binding serves as its size. This works only
        // while m_Binding stays behind all the transferred members.
        return static_cast<size_t>(reinterpret_cast<const char*>(&part.m_Binding) -
                                   reinterpret_cast<const char*>(&part));
    };
    // The alignment is the binding's and not the part's, since the padding to allow for is what
    // lies between the last transferred member and m_Binding.
    ExpectCovered(holder, &holder.download, transferred(holder.download), alignof(PartBinding));
    ExpectCovered(holder, &holder.versions, transferred(holder.versions), alignof(PartBinding));
    std::vector<std::string> names;
    for (const MemberDescription& entry : holder.GetClassInfo()->members.entries) names.push_back(entry.name);
    // std::unique drops only adjacent repeats, hence the sorted copy. Names are compared across
    // all the parts because they share one record, where each goes by its own name alone.
    std::vector<std::string> unique = names;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "a member is described twice";
}

TEST(ModelPartsTest, OnlyTheTwoRequestMarkersArePendingRouterMidnights) {
    ConfigDownloadState state;
    // The -1 matters here: it is negative like the two results below but must still count as
    // nothing pending, so a mere test of the sign would not do.
    for (int16_t value : {-1, 0, 0x0500, 0x1730}) {
        state.m_RouterMidnight = value;
        EXPECT_EQ(state.PendingMidnight(), 0) << value;
    }
    state.m_RouterMidnight = ConfigDownloadState::kMidnightDownload;
    EXPECT_EQ(state.PendingMidnight(), -2);
    state.m_RouterMidnight = ConfigDownloadState::kMidnightRestartReporting;
    EXPECT_EQ(state.PendingMidnight(), -3);
}

}  // namespace model_parts_test_local

namespace model_parts_test_local {

// Keeps the addresses only to compare them; the part behind an address is being destroyed when the
// call arrives, so it must not be read through later.
struct RecordingUser : PartUser {
    std::vector<const void*> gone;
    void PartGone(const void* part) override { gone.push_back(part); }
};

TEST(ModelPartsTest, ThePartsUserIsToldWhenTheBoundPartGoesButNotForACopy) {
    RecordingUser user;
    const void* address = nullptr;
    {
        auto state = std::make_unique<ConfigDownloadState>();
        // Kept outside the block because the comparison happens after the part is gone.
        address = state.get();
        state->m_Binding.Bind(&user, address);
        // The binding must not travel with the values, in either direction. If the copy took it
        // over, the copy's end would be reported too; if assigning back replaced it, the end of
        // the original would go unreported.
        ConfigDownloadState copy = *state;
        copy.m_ConfigState = 44;
        *state = copy;
        EXPECT_TRUE(user.gone.empty());
    }
    // At the end of the block the copy is destroyed first and the original after it. Exactly one
    // entry, with the original's address, shows that the copy stayed silent and that the binding
    // survived the assignment.
    EXPECT_EQ(user.gone, std::vector<const void*>{address});
}

}  // namespace model_parts_test_local
