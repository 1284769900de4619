// Policy-based QoS: on systems that mark traffic through machine-wide QoS policies, one policy per
// connection or listening port carries the connection's DSCP value. This platform marks each socket
// itself (IP_TOS, see fwz_qos_apply.h), so policy QoS is not available here: a policy object reports
// "Legacy QoS supported, not required" as its initialisation error and changes nothing. The policy names
// are built all the same, so that traces name the connection's policy.
#pragma once

#include <cstdint>
#include <string>

// 1 when the system applies QoS policies; 0 on this platform.
int HzxPolicyQosAvailable();

class HZX_QoS_Policies {
  public:
    HZX_QoS_Policies();
    ~HZX_QoS_Policies();
    HZX_QoS_Policies(const HZX_QoS_Policies&) = delete;
    HZX_QoS_Policies& operator=(const HZX_QoS_Policies&) = delete;

    // remoteAddress: the IPv4 address as four bytes in network order, or null for none. → 1 when the
    // policy was written and saved; 0 here (no policy store).
    int AddPolicy(uint32_t id, uint16_t remotePort, uint16_t localPort, const uint8_t* remoteAddress,
                  bool keyedByLocalPort, uint32_t dscp);
    // → 1 when there was no such policy or it was deleted and saved; 0 without a policy store.
    int RemovePolicy(uint32_t id, uint16_t remotePort, uint16_t localPort, const uint8_t* remoteAddress,
                     bool keyedByLocalPort);
    // true when saved or nothing to save; false without a policy store.
    bool Commit();
    // Empty when the object was set up; else why not.
    const std::string& LastErrorText() const { return m_LastError; }
    const std::string& PolicyName() const { return m_PolicyName; }

    // "VELMORA-HZX-QOS-", then "ID-<id>-" for a non-zero id, then "LPORT-<local port>" or
    // "RPORT-<remote port>", then "-RIP<a.b.c.d>" with a remote address; a port of 0 is "*".
    static std::string BuildPolicyName(uint32_t id, uint16_t remotePort, uint16_t localPort,
                                       const uint8_t* remoteAddress, bool keyedByLocalPort);

  private:
    std::string m_LastError;
    std::string m_PolicyName;
    bool m_HasStore = false;
};
