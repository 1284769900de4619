// Pass-through records on a running duplex pair. qtf-sim hands peripheral 5000's records over (QTF message
// 19) while central-sim has not granted the peripheral its PD service: each side keeps them in its
// pass-through file and central-sim receives nothing. When central-sim grants the service, the records reach
// it once, in order, in a pass-through message (PD 18) and the file of the side that sent them is gone.
// Records handed over while the service is up reach central-sim at once; after central-sim takes the
// service away (STOP_PD_REQ) they are kept again and come with its next grant.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace pass_thru_node_test_local {

using namespace qtf_duplex_test;

// QTF_PASS_THRU_DATA_UPDATE_IND of peripheral 5000 (hex): its id, the count, then {type, length, data}.
std::string PassThruMessage(const std::vector<std::pair<int, std::string>>& records) {
    auto le16 = [](int v) {
        char text[5];
        std::snprintf(text, sizeof text, "%02x%02x", v & 0xFF, (v >> 8) & 0xFF);
        return std::string(text);
    };
    std::string hex = "88130000" + le16(static_cast<int>(records.size())) + "0000";
    for (const auto& [type, data] : records)
        hex += le16(type) + le16(static_cast<int>(data.size() / 2)) + data;
    return "raw 19 " + hex;
}

class PassThruNodeTest : public QtfDuplexPairFixture {
  protected:
    // The "@ passthru" lines of central-sim.
    std::vector<std::string> PassThruLines() {
        std::vector<std::string> out;
        for (const auto& line : central_->Lines())
            if (line.rfind("@ passthru ", 0) == 0) out.push_back(line);
        return out;
    }
    static bool Exists(const std::string& path) { return std::ifstream(path).good(); }
    static uintmax_t SizeOf(const std::string& path) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        return error ? 0 : size;
    }
    std::string FileOf(const platform::TempDir& machine) {
        return machine.Path() + "/passthru/000000050000.ppt";
    }
    // Ticks the node's clock until `condition` holds (at most `ticks` ticks of a second each).
    template <typename Condition>
    bool TickWhile(Condition condition, int ticks) {
        for (int i = 0; i < ticks; ++i) {
            if (condition()) return true;
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return condition();
    }
};

TEST_F(PassThruNodeTest, RecordsKeptWhileThePDServiceIsDownAreReplayedWhenItComesBack) {
    StartPair();
    if (HasFatalFailure()) return;
    // The QTF's heartbeat goes with every tick (Tick and TickUntil), as a live QTF's would.
    KeepQtfAlive();
    // The pair asks for the service (START_PD_REQ, PD 4) while central-sim does not answer.
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 4 ", 1, 40)) << central_->Output();

    qtf_->Send(PassThruMessage({{1, "aabbcc"}, {2, "0102"}}));
    ASSERT_TRUE(TickWhile([&] { return Exists(FileOf(machineA_)) && Exists(FileOf(machineB_)); }, 60))
        << a_->Output();
    qtf_->Send(PassThruMessage({{3, "ff"}}));
    // A record of type 0 ends its message: the one after it is not kept either.
    qtf_->Send(PassThruMessage({{4, "44"}, {0, "00"}, {5, "55"}}));
    // Both files hold the four records (the header and each record's head and data) before the service
    // comes: a message still on its way after the grant would go out at once, ahead of the replay.
    constexpr uintmax_t kFourRecords = 24 + 4 * 16 + 3 + 2 + 1 + 1;
    ASSERT_TRUE(TickWhile(
        [&] {
            return SizeOf(FileOf(machineA_)) == kFourRecords && SizeOf(FileOf(machineB_)) == kFourRecords;
        },
        60))
        << SizeOf(FileOf(machineA_)) << " " << SizeOf(FileOf(machineB_)) << "\n"
        << a_->Output();
    for (int i = 0; i < 2; ++i) Tick();
    EXPECT_TRUE(PassThruLines().empty()) << central_->Output();

    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 1, 40))
        << a_->Output();
    ASSERT_TRUE(TickWhile([&] { return !PassThruLines().empty(); }, 60))
        << central_->Output() << a_->Output();
    // The replay deletes the file once its records are forwarded.
    EXPECT_TRUE(TickWhile([&] { return !Exists(FileOf(machineA_)) && !Exists(FileOf(machineB_)); }, 60))
        << a_->Output() << "----\n"
        << b_->Output();
    // While the service is up a record goes out at once, after the replayed ones.
    qtf_->Send(PassThruMessage({{6, "66"}}));
    ASSERT_TRUE(TickWhile([&] { return PassThruLines().size() >= 2; }, 40)) << central_->Output();
    std::vector<std::string> lines = PassThruLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"@ passthru 5000 4 1:aabbcc,2:0102,3:ff,4:44",
                                               "@ passthru 5000 1 6:66"}))
        << central_->Output();

    // The service goes away: kept again, and sent with the next grant.
    central_->Send("pd-stop 5000");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 7 ", 1, 40)) << central_->Output() << a_->Output();
    qtf_->Send(PassThruMessage({{7, "77"}}));
    ASSERT_TRUE(TickWhile([&] { return Exists(FileOf(machineA_)); }, 40)) << a_->Output();
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(TickWhile([&] { return PassThruLines().size() >= 3; }, 60))
        << central_->Output() << a_->Output();
    EXPECT_EQ(PassThruLines().back(), "@ passthru 5000 1 7:77");
    EXPECT_EQ(PassThruLines().size(), 3u) << central_->Output();
    StopPair();
}

}  // namespace pass_thru_node_test_local
