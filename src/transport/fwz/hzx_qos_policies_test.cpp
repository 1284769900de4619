/*
 * Checks name building with a table of cases, then the results of a policy object on a platform
 * without a policy store. The table varies the inputs that change the shape of the name: a zero
 * id, a zero port and an absent remote address.
 */
#include "transport/fwz/hzx_qos_policies.h"

#include <gtest/gtest.h>

namespace hzx_qos_policies_test_local {

TEST(HzxQosPoliciesTest, PolicyNames) {
    const uint8_t address[4] = {10, 0, 2, 17};
    struct Case {
        uint32_t id;
        uint16_t remotePort, localPort;
        const uint8_t* remote;
        bool byLocal;
        const char* name;
    } cases[] = {
        {0, 0, 40000, nullptr, true, "VELMORA-HZX-QOS-LPORT-40000"},
        {7, 40001, 40000, address, false, "VELMORA-HZX-QOS-ID-7-RPORT-40001-RIP10.0.2.17"},
        {0, 0, 0, nullptr, true, "VELMORA-HZX-QOS-LPORT-*"},
        {255, 0, 1, address, false, "VELMORA-HZX-QOS-ID-255-RPORT-*-RIP10.0.2.17"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HZX_QoS_Policies::BuildPolicyName(c.id, c.remotePort, c.localPort, c.remote, c.byLocal),
                  c.name);
    }
}

TEST(HzxQosPoliciesTest, ThisPlatformUsesLegacyMarking) {
    EXPECT_EQ(HzxPolicyQosAvailable(), 0);
    HZX_QoS_Policies policies;
    EXPECT_EQ(policies.LastErrorText(), "Legacy QoS supported, not required");
    EXPECT_EQ(policies.AddPolicy(0, 0, 40000, nullptr, true, 46), 0);  // nothing written
    // The name is set although AddPolicy has just returned 0: naming does not depend on a store.
    EXPECT_EQ(policies.PolicyName(), "VELMORA-HZX-QOS-LPORT-40000");
    EXPECT_EQ(policies.RemovePolicy(0, 0, 40000, nullptr, true), 0);
    EXPECT_FALSE(policies.Commit());
}

}  // namespace hzx_qos_policies_test_local
