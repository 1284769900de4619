// The service level defaults of the media routing domains, as the QTF's service entries read them when
// neither the service nor the peripheral's service level object for its domain sets a value. The media
// configuration installs the control block's domain table at start-up (controller/seams/installed.h); the
// default knows no domain, and an unknown domain gives 0. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class DomainServiceLevels {
  public:
    virtual ~DomainServiceLevels() = default;
    // The domain's service level threshold and type → false when the domain is unknown (nothing written).
    virtual bool FindDomainServiceLevel(int32_t /*mrdID*/, int32_t* /*threshold*/, int32_t* /*type*/) {
        return false;
    }
};

QVO_SEAM(DomainServiceLevels)
