/*
 * Checks the address calls and the retry loop against a fake name query that records the names it
 * is asked for and plays back a set outcome. The fixture starts the library, installs the fake and
 * resets the shared globals, so its tests see just their own queries. The two tests outside the
 * fixture run without a started library: one drives the retries from a second thread with a test
 * clock, the other checks that an unstarted library refuses the call.
 */
#include "transport/fwz/fwz_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "transport/fwz/fwz.h"
#include "transport/fwz/runtime/fwz_clock.h"
#include "transport/fwz/runtime/fwz_test_clock.h"

namespace fwz_lookup_test_local {

std::vector<std::string> queried;
uint32_t answer = 0;
int transientFailures = 0;

// Pending transient failures are used up first, then a set answer is returned, else 10.1.2.3. The
// name is recorded in all three cases, so the size of queried is the number of tries.
uint32_t FakeQuery(const char* name, int, FwzLookupAddress* out) {
    queried.push_back(name);
    if (transientFailures > 0) {
        --transientFailures;
        return FWZ_DNS_TRY_AGAIN;
    }
    if (answer != 0) return answer;
    out->family = FWZ_FAMILY_IPV4;
    const uint8_t address[4] = {10, 1, 2, 3};
    std::memcpy(out->address, address, 4);
    return 0;
}

class FwzLookupTest : public testing::Test {
  protected:
    void SetUp() override {
        queried.clear();
        answer = 0;
        transientFailures = 0;
        FwzSetNameQuery(&FakeQuery);
        ASSERT_EQ(FWZInit(nullptr, 1, 0, 0), 0u);
    }
    void TearDown() override {
        FWZCleanup();
        FwzSetNameQuery(nullptr);
        FwzTestClock::Uninstall();
    }
};

TEST_F(FwzLookupTest, ServicesAreNamesOrDecimalPorts) {
    sockaddr_in address{};
    EXPECT_EQ(FWZGetAddress("127.0.0.1", "2000", &address), 0u);
    EXPECT_EQ(ntohs(address.sin_port), 2000);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(queried.empty());  // a dotted address asks no name service
    EXPECT_EQ(FWZGetAddress("127.0.0.1", "", &address), 0u);
    EXPECT_EQ(address.sin_port, 0);
    EXPECT_EQ(FWZGetAddress("127.0.0.1", "20a0", &address), FWZ_E_BAD_SERVICE);
    EXPECT_EQ(FWZGetAddress("127.0.0.1", "65535", &address), 0u);
    EXPECT_EQ(FWZGetAddress("127.0.0.1", "65536", &address), FWZ_E_BAD_SERVICE);  // no wrap to port 0
    EXPECT_EQ(FWZGetAddress("127.0.0.1", "99999999999", &address), FWZ_E_BAD_SERVICE);
    EXPECT_EQ(FwzGetLastError(), FWZ_E_BAD_SERVICE);
    EXPECT_EQ(FWZGetAddressPort("127.0.0.1", 4242, &address), 0u);
    EXPECT_EQ(ntohs(address.sin_port), 4242);
}

TEST_F(FwzLookupTest, NamesGoToTheNameServiceAndLocalhostAsksForThisComputer) {
    sockaddr_in address{};
    EXPECT_EQ(FWZGetAddressPort("router-a", 40000, &address), 0u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address.sin_addr);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[3], 3);
    char computer[256] = {};
    gethostname(computer, sizeof computer);
    // The same cut to 15 characters as in the lookup, so that a long host name still compares
    // equal below.
    computer[15] = '\0';
    EXPECT_EQ(FWZGetAddressPort("localhost", 1, &address), 0u);
    EXPECT_EQ(FWZGetAddressPort(".", 1, &address), 0u);
    ASSERT_EQ(queried.size(), 3u);
    EXPECT_EQ(queried[0], "router-a");
    EXPECT_EQ(queried[1], computer);
    EXPECT_EQ(queried[2], computer);
}

TEST_F(FwzLookupTest, AnAnswerWithoutAddressIsAFailureNotFatal) {
    answer = FWZ_DNS_NO_RECORDS;
    sockaddr_in address{};
    EXPECT_EQ(FWZGetAddressPort("empty-name", 1, &address), FWZ_DNS_NO_RECORDS);
    // 9501 is not a transient code, so a single query is made and the test needs no clock.
    EXPECT_EQ(queried.size(), 1u);
}

// The lookup itself needs no started library; without one no other thread waits on the test clock.
TEST(FwzLookup, TransientErrorsAreRetriedTwentyTimesAtMost) {
    FwzTestClock clock;
    clock.Install();
    FwzSetNameQuery(&FakeQuery);
    queried.clear();
    answer = 0;
    transientFailures = 2;
    FwzLookupAddress found;
    auto lookup = [&](const char* name) {
        std::atomic<bool> done{false};
        uint32_t result = 1;
        // The lookup sleeps between tries, so it runs on its own thread while this one moves the
        // clock. Joining before result and queried are read makes the thread's writes visible
        // here.
        std::thread caller([&] {
            result = FwzDnsLookup(name, &found, FWZ_FAMILY_IPV4);
            done = true;
        });
        EXPECT_TRUE(FwzSpinUntil([&] {
            clock.Advance(200);  // lets a retry's sleep end; the caller then finishes or sleeps again
            return done.load();
        })) << name;
        caller.join();
        return result;
    };
    EXPECT_EQ(lookup("flaky"), 0u);
    // Two transient failures and the success after them make three queries.
    EXPECT_EQ(queried.size(), 3u);

    queried.clear();
    // More failures than the 20 tries can use up, so the loop ends by its limit and returns the
    // last transient code.
    transientFailures = 100;
    EXPECT_EQ(lookup("down"), FWZ_DNS_TRY_AGAIN);
    EXPECT_EQ(queried.size(), 20u);
    FwzSetNameQuery(nullptr);
    FwzTestClock::Uninstall();
}

TEST(FwzLookup, RequiresTheLibraryStarted) {
    sockaddr_in address{};
    EXPECT_EQ(FWZGetAddress("127.0.0.1", "1", &address), FWZ_E_NOT_STARTED);
}

}  // namespace fwz_lookup_test_local
