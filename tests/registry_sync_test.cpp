// Registry synchronisation end to end: xrb-sim as the node of a duplex pair, two registry-sync-client
// processes as side A and side B, each with its own runtime directory and registry store. A value changed in
// side A's store by another process (this test) reaches the subscriber on both sides, once, as class 6
// type 7 input ordered by the node, and side B's registry takes the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/registry/registry_key.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace registry_sync_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "inst\\KQ1A";
constexpr const char* kBranch = "SOFTWARE\\Test\\Sync\\Sub";

class RegistrySyncEndToEndTest : public testing::Test {
  protected:
    std::unique_ptr<ChildProcess> StartSide(platform::TempDir& dir, int handle, const std::string& side) {
        EXPECT_TRUE(xrbsim::WriteXrbClientRegistry(dir.Path(), kBase, "pgA", handle, sim_->Port(),
                                                   sim_->StatePort()));
        auto client = std::make_unique<ChildProcess>(
            REGISTRY_SYNC_CLIENT_PROGRAM, std::vector<std::string>{"--runtime-dir", dir.Path(), "--name",
                                                                   "pgA", "--base", kBase, "--side", side});
        EXPECT_EQ(client->WaitFor("@ registered "), "@ registered 0x00000000 " + std::to_string(handle))
            << client->Output();
        EXPECT_NE(client->WaitFor("@ in-service"), "") << client->Output();
        // Subscribing calls back once with the value found (created as 0).
        EXPECT_NE(client->WaitFor("@ changed Sub Marker 0"), "") << client->Output();
        return client;
    }
    // Another process's write: a store object of its own on the side's store file.
    static void WriteDWORD(platform::TempDir& dir, const char* name, uint32_t value) {
        platform::RegistryStore store(dir.File("registry.reg"));
        RegistryKey key;
        ASSERT_EQ(key.Open(kBranch, platform::kKeyAllAccess, store.Root()), 1);
        ASSERT_EQ(key.SetDWORD(name, value), 1);
    }
    static int Count(ChildProcess& client, const std::string& line) {
        const auto lines = client.Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    platform::TempDir simDir_{"regsync_sim"};
    platform::TempDir dirA_{"regsync_a"};
    platform::TempDir dirB_{"regsync_b"};
    std::unique_ptr<XrbSimProcess> sim_;
};

TEST_F(RegistrySyncEndToEndTest, AnOutsideChangeReachesBothSidesOnceThroughTheNode) {
    sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, simDir_.Path(),
                                           std::vector<std::string>{"--pair", "20,21", "--log-messages"});
    ASSERT_TRUE(sim_->Started()) << sim_->Output();
    auto sideA = StartSide(dirA_, 20, "A");
    auto sideB = StartSide(dirB_, 21, "B");

    WriteDWORD(dirA_, "Count", 42);
    ASSERT_NE(sideA->WaitFor("@ changed Sub Count 42"), "") << sideA->Output() << sim_->Output();
    ASSERT_NE(sideB->WaitFor("@ changed Sub Count 42"), "") << sideB->Output() << sim_->Output();

    // A later change, found on side B this time, comes after anything the first one could have caused.
    WriteDWORD(dirB_, "Marker", 7);
    ASSERT_NE(sideA->WaitFor("@ changed Sub Marker 7"), "") << sideA->Output();
    ASSERT_NE(sideB->WaitFor("@ changed Sub Marker 7"), "") << sideB->Output();
    EXPECT_EQ(Count(*sideA, "@ changed Sub Count 42"), 1) << sideA->Output();
    EXPECT_EQ(Count(*sideB, "@ changed Sub Count 42"), 1) << sideB->Output();
    // The node ordered exactly two registry messages ("ordered <vtime> <class> <type> <source>"). Its line
    // for the second may follow the delivery that the sides reported: wait for it before counting.
    const auto isRegistryMessage = [](const std::string& line) {
        std::istringstream in(line);
        std::string verb, vtime, messageClass, messageType;
        in >> verb >> vtime >> messageClass >> messageType;
        return verb == "ordered" && messageClass == "6" && messageType == "7";
    };
    size_t first = 0;
    ASSERT_NE(sim_->WaitUntil(isRegistryMessage, &first), "") << sim_->Output();
    ASSERT_NE(sim_->WaitUntil(isRegistryMessage, nullptr, first + 1), "") << sim_->Output();
    const auto lines = sim_->Lines();
    const auto registryMessages = std::count_if(lines.begin(), lines.end(), isRegistryMessage);
    EXPECT_EQ(registryMessages, 2) << sim_->Output();

    // Side B's registry takes side A's value through its mirror (written by B's mirror worker).
    uint32_t value = 0;
    for (int attempt = 0; attempt < 1000 && value != 42; ++attempt) {
        platform::RegistryStore storeB(dirB_.File("registry.reg"));
        RegistryKey key;
        if (key.Open(kBranch, platform::kKeyRead, storeB.Root()) == 1) key.GetDWORD("Count", &value);
        if (value != 42) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(value, 42u);
}

}  // namespace registry_sync_test_local
