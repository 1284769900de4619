/*
 * Builds the policy name for a connection or port and reports that no policy was written, because
 * the store flag starts false and nothing here sets it. Adding and removing go through the same
 * name builder, so equal arguments give equal names; the DSCP value plays no part in them.
 */
#include "transport/fwz/hzx_qos_policies.h"

namespace {

std::string PortText(uint16_t port) {
    return port == 0 ? std::string("*") : std::to_string(port);
}

}  // namespace

int HzxPolicyQosAvailable() {
    return 0;
}

HZX_QoS_Policies::HZX_QoS_Policies() {
    if (!HzxPolicyQosAvailable()) {
        m_LastError = "Legacy QoS supported, not required";
    }
}

HZX_QoS_Policies::~HZX_QoS_Policies() {
    Commit();
}

std::string HZX_QoS_Policies::BuildPolicyName(uint32_t id, uint16_t remotePort, uint16_t localPort,
                                              const uint8_t* remoteAddress, bool keyedByLocalPort) {
    std::string name = "VELMORA-HZX-QOS-";
    if (id != 0) {
        name += "ID-" + std::to_string(id) + "-";
    }
    // The flag picks one port and leaves the other out of the name, even when the chosen one is 0
    // and prints as "*".
    name += keyedByLocalPort ? "LPORT-" + PortText(localPort) : "RPORT-" + PortText(remotePort);
    if (remoteAddress != nullptr) {
        // to_string widens each byte to int, so 10 is written as the digits "10" and not as a
        // control character.
        name += "-RIP" + std::to_string(remoteAddress[0]) + "." + std::to_string(remoteAddress[1]) + "." +
                std::to_string(remoteAddress[2]) + "." + std::to_string(remoteAddress[3]);
    }
    return name;
}

int HZX_QoS_Policies::AddPolicy(uint32_t id, uint16_t remotePort, uint16_t localPort,
                                const uint8_t* remoteAddress, bool keyedByLocalPort, uint32_t /*dscp*/) {
    // The name is stored before the result is chosen, so PolicyName is current even when 0 is
    // returned.
    m_PolicyName = BuildPolicyName(id, remotePort, localPort, remoteAddress, keyedByLocalPort);
    return m_HasStore ? 1 : 0;
}

int HZX_QoS_Policies::RemovePolicy(uint32_t id, uint16_t remotePort, uint16_t localPort,
                                   const uint8_t* remoteAddress, bool keyedByLocalPort) {
    m_PolicyName = BuildPolicyName(id, remotePort, localPort, remoteAddress, keyedByLocalPort);
    return m_HasStore ? 1 : 0;
}

bool HZX_QoS_Policies::Commit() {
    return m_HasStore;
}
