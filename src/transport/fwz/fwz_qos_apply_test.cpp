/*
 * Checks the reallocation decision on plain values and the socket marking on a real IPv4 socket.
 * The decision needs neither a connection nor a clock, so a table of flows, seconds and byte
 * counts covers it. The marking is read back from the kernel instead of being inferred from the
 * return value.
 */
#include "transport/fwz/fwz_qos_apply.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fwz_qos_apply_test_local {

// Builds a flow whose peak is the rate plus the increment, so 1000 with 25 percent gives 1250. An
// unset rate keeps an unset peak, as adding to it would wrap.
FwzFlowSpec Flow(uint32_t rate, uint32_t threshold, uint32_t increment, uint32_t maxIncrements) {
    FwzFlowSpec flow;
    flow.tokenRate = rate;
    flow.peakBandwidth = rate == 0xFFFFFFFF ? rate : rate + rate * increment / 100;
    flow.threshold = threshold;
    flow.increment = increment;
    flow.maxIncrements = maxIncrements;
    return flow;
}

// Cases without a reallocation expect the peak from Flow, such as 1250, while reallocated flows
// expect the new rate plus 1024. In the case where both are exceeded, 4000 and 6000 bytes in 2
// seconds give 2000 and 3000 bytes/s, above the limits of 1100 and 2400.
TEST(FwzQosCheckTest, ReallocationTable) {
    constexpr uint32_t kUnset = 0xFFFFFFFF;
    using A = FwzQosCheckDecision;
    struct Case {
        const char* what;
        FwzFlowSpec send, recv;
        uint32_t reallocations;
        uint64_t seconds, sent, received;
        A::Action action;
        uint32_t sendRate, sendPeak, recvRate, recvPeak;
    } cases[] = {
        {"send exceeded: rate 4096 +25% becomes 5120, peak 6144", Flow(4096, 10, 25, 2),
         Flow(4096, 10, 25, 2), 0, 10, 50000, 0, A::kReallocate, 5120, 6144, 4096, 4096 + 1024},
        {"exactly at the threshold is not exceeded", Flow(1000, 10, 25, 2), Flow(1000, 10, 25, 2), 0, 1, 1100,
         0, A::kNothing, 1000, 1250, 1000, 1250},
        {"both exceeded: both raised", Flow(1000, 10, 50, 3), Flow(2000, 20, 10, 3), 1, 2, 4000, 6000,
         A::kReallocate, 1500, 2524, 2200, 3224},
        {"maximum reached", Flow(1000, 10, 25, 2), Flow(1000, 10, 25, 1), 2, 1, 5000, 0, A::kMaxReached, 1000,
         1250, 1000, 1250},
        {"low priority: no increments at all", Flow(1000, 10, 25, 0), Flow(1000, 10, 25, 0), 0, 1, 5000, 0,
         A::kMaxReached, 1000, 1250, 1000, 1250},
        {"larger of the two maxima counts", Flow(1000, 10, 25, 0), Flow(1000, 10, 25, 4), 3, 1, 5000, 0,
         A::kReallocate, 1250, 2274, 1000, 2024},
        {"receive rate unset stays unset", Flow(1000, 10, 25, 2), Flow(kUnset, 10, 25, 2), 0, 1, 5000, 99999,
         A::kReallocate, 1250, 2274, kUnset, kUnset},
        {"less than a second: no rates", Flow(1000, 10, 25, 2), Flow(1000, 10, 25, 2), 0, 0, 999999, 0,
         A::kNothing, 1000, 1250, 1000, 1250},
    };
    for (const Case& c : cases) {
        FwzQosCheckDecision d =
            FwzDecideQosCheck(c.send, c.recv, c.reallocations, c.seconds, c.sent, c.received);
        EXPECT_EQ(d.action, c.action) << c.what;
        EXPECT_EQ(d.send.tokenRate, c.sendRate) << c.what;
        EXPECT_EQ(d.send.peakBandwidth, c.sendPeak) << c.what;
        EXPECT_EQ(d.recv.tokenRate, c.recvRate) << c.what;
        EXPECT_EQ(d.recv.peakBandwidth, c.recvPeak) << c.what;
    }
}

// The last pair checks the mask: 74 AND 63 is 10, and 10 x 4 is 40.
TEST(FwzQosCheckTest, MarkingSetsTheTypeOfServiceByte) {
    struct Case {
        uint32_t dscp;
        int tos;
    } cases[] = {{46, 184}, {26, 104}, {0, 0}, {64 + 10, 40}};
    // The socket needs no connection: its local address already reports the family, which selects
    // the IPv4 option.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    for (const Case& c : cases) {
        ASSERT_EQ(FwzMarkSocket(fd, c.dscp), 0u);
        // Starts at a value no case expects, so an option that was not written cannot pass.
        int tos = -1;
        socklen_t length = sizeof tos;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_IP, IP_TOS, &tos, &length), 0);
        EXPECT_EQ(tos, c.tos) << c.dscp;
    }
    ::close(fd);
    EXPECT_NE(FwzMarkSocket(fd, 46), 0u);  // a closed socket: the error comes back
}

}  // namespace fwz_qos_apply_test_local
