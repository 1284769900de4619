// The media routing domains (MRDs) as the peripheral's multichannel agent handling reads their
// configuration: whether an MRD is configured, whether its work may be interrupted, its task life and task
// start time-out (already resolved against its media class), and its service level defaults. Main thread
// only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

// One configured MRD. Times are seconds; a task life of 0 means no limit.
struct MediaRoutingDomainSettings {
    int32_t mrdID = -1;
    int32_t interruptible = 0;
    int32_t taskLife = 0;
    int32_t taskStartTimeout = 0;
    int32_t serviceLevelThreshold = 0;
    int32_t serviceLevelType = 0;
};

class MediaRoutingDomains {
  public:
    virtual ~MediaRoutingDomains() = default;
    // The MRD's settings → false when the MRD is not configured.
    virtual bool FindMediaRoutingDomain(int32_t /*mrdID*/, MediaRoutingDomainSettings* /*settings*/) {
        return false;
    }
};

// The programs install the control block's MRD table (media_configuration.h) as the provider; an MRD the
// central controller has not configured is not found (tests install doubles).
QVO_SEAM(MediaRoutingDomains)
