// Settings of the QEX server: ConfigurationInterface is the set the service reads at construction;
// BaseConfiguration answers the built-in defaults; RegistryConfiguration reads one instance's values once,
// from "SOFTWARE\Velmora Systems, Inc.\<base>\QEX\CurrentVersion" of the registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/registry/registry_key.h"

namespace QEX {

inline constexpr uint16_t kDefaultListeningPort = 40034;
inline constexpr const char* kDefaultListeningAddress = "localhost";  // the loopback address

class ConfigurationInterface {
  public:
    virtual ~ConfigurationInterface() = default;
    virtual uint16_t GetListeningPort() const = 0;
    virtual std::string GetListeningAddress() const = 0;
    virtual uint16_t GetHeartbeatInterval() const = 0;  // ms
    virtual uint16_t GetHeartbeatCount() const = 0;
    virtual uint32_t GetOutputQueueLimit() const = 0;  // messages
    virtual uint32_t GetMinQueueSize() const = 0;
    virtual uint32_t GetCriticalOverflowDeleteCount() const = 0;
    virtual uint32_t GetWarningMemoryThresholdMB() const = 0;
    virtual uint32_t GetWarningMemoryThresholdAbateOffsetMB() const = 0;
    virtual uint32_t GetCriticalMemoryThresholdMB() const = 0;
    virtual uint32_t GetCriticalMemoryThresholdAbateOffsetMB() const = 0;
    virtual std::string GetRegistryBase() const = 0;
    virtual uint16_t GetWUJListeningPort() const = 0;
    virtual uint32_t GetWUJResponseTimeout() const = 0;    // ms
    virtual uint32_t GetWUJHeartbeatInterval() const = 0;  // ms
    virtual uint16_t GetWUJMaxHeartbeatCount() const = 0;
    virtual uint16_t GetDSCP() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class BaseConfiguration : public ConfigurationInterface {
  public:
    uint16_t GetListeningPort() const override { return kDefaultListeningPort; }
    std::string GetListeningAddress() const override { return kDefaultListeningAddress; }
    uint16_t GetHeartbeatInterval() const override { return 1000; }
    uint16_t GetHeartbeatCount() const override { return 5; }
    uint32_t GetOutputQueueLimit() const override { return 500000; }
    uint32_t GetMinQueueSize() const override { return 60000; }
    uint32_t GetCriticalOverflowDeleteCount() const override { return 5; }
    uint32_t GetWarningMemoryThresholdMB() const override { return 0; }
    uint32_t GetWarningMemoryThresholdAbateOffsetMB() const override { return 0; }
    uint32_t GetCriticalMemoryThresholdMB() const override { return 1900; }
    uint32_t GetCriticalMemoryThresholdAbateOffsetMB() const override { return 50; }
    std::string GetRegistryBase() const override { return "HZX\\instance\\node"; }
    uint16_t GetWUJListeningPort() const override { return static_cast<uint16_t>(GetListeningPort() + 1); }
    uint32_t GetWUJResponseTimeout() const override { return 10000; }
    uint32_t GetWUJHeartbeatInterval() const override { return 1000; }
    uint16_t GetWUJMaxHeartbeatCount() const override { return 5; }
    uint16_t GetDSCP() const override { return 10; }
    bool IsEnabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }

  private:
    bool enabled_ = true;
};

// The registry's values over the defaults. ListeningAddress, ListeningPort and WUJListeningPort (REG_SZ,
// ports as decimal text) are required; the others are REG_DWORD and keep their default when absent or of
// another type. A port text that is not a number from 1 to 65535 counts as a missing required value.
class RegistryConfiguration : public BaseConfiguration {
  public:
    RegistryConfiguration() = default;

    // Reads the key of `base` below `root` → true only when the key opened and the three required values were
    // read; every failure is traced.
    bool Read(const char* base, RegHandle root = HKEY_LOCAL_MACHINE);

    uint16_t GetListeningPort() const override { return static_cast<uint16_t>(listeningPort_); }
    std::string GetListeningAddress() const override { return listeningAddress_; }
    uint16_t GetHeartbeatInterval() const override { return static_cast<uint16_t>(heartbeatInterval_); }
    uint16_t GetHeartbeatCount() const override { return static_cast<uint16_t>(heartbeatCount_); }
    uint32_t GetOutputQueueLimit() const override { return outputQueueLimit_; }
    uint32_t GetMinQueueSize() const override { return minQueueSize_; }
    uint32_t GetCriticalOverflowDeleteCount() const override { return criticalOverflowDeleteCount_; }
    uint32_t GetWarningMemoryThresholdMB() const override { return warningThresholdMB_; }
    uint32_t GetWarningMemoryThresholdAbateOffsetMB() const override { return warningAbateOffsetMB_; }
    uint32_t GetCriticalMemoryThresholdMB() const override { return criticalThresholdMB_; }
    uint32_t GetCriticalMemoryThresholdAbateOffsetMB() const override { return criticalAbateOffsetMB_; }
    std::string GetRegistryBase() const override { return registryBase_; }
    uint16_t GetWUJListeningPort() const override { return static_cast<uint16_t>(wujListeningPort_); }
    uint32_t GetWUJResponseTimeout() const override { return wujResponseTimeout_; }
    uint32_t GetWUJHeartbeatInterval() const override { return wujHeartbeatInterval_; }
    uint16_t GetWUJMaxHeartbeatCount() const override { return static_cast<uint16_t>(wujMaxHeartbeatCount_); }
    uint16_t GetDSCP() const override { return static_cast<uint16_t>(dscp_); }

  private:
    bool ReadPort(RegHandle key, const std::string& keyPath, const char* name, uint32_t* port);

    uint32_t listeningPort_ = kDefaultListeningPort;
    std::string listeningAddress_ = kDefaultListeningAddress;
    uint32_t heartbeatInterval_ = 1000;
    uint32_t heartbeatCount_ = 5;
    uint32_t outputQueueLimit_ = 500000;
    uint32_t minQueueSize_ = 60000;
    uint32_t criticalOverflowDeleteCount_ = 5;
    uint32_t dscp_ = 10;
    uint32_t warningThresholdMB_ = 0;
    uint32_t warningAbateOffsetMB_ = 0;
    uint32_t criticalThresholdMB_ = 1900;
    uint32_t criticalAbateOffsetMB_ = 50;
    uint32_t wujListeningPort_ = kDefaultListeningPort + 1;
    uint32_t wujResponseTimeout_ = 10000;
    uint32_t wujHeartbeatInterval_ = 1000;
    uint32_t wujMaxHeartbeatCount_ = 5;
    bool valid_ = false;
    std::string registryBase_;
};

// A configuration that has read the registry, or null when Read failed (the caller then takes the defaults).
std::shared_ptr<RegistryConfiguration> CreateRegistryConfiguration(const char* base,
                                                                   RegHandle root = HKEY_LOCAL_MACHINE);

}  // namespace QEX
