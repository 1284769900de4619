// The Zelvo controller (QEXController) as the controller core hands it a payload to publish. Installed by
// the Zelvo subsystem; the default drops the payload. Main thread.
#pragma once

#include <memory>

#include "controller/seams/installed.h"
#include "zelvo/payload/payload_interfaces.h"

class ZelvoPublisher {
  public:
    virtual ~ZelvoPublisher() = default;
    virtual void Publish(std::shared_ptr<const QEX::EventInterface> /*payload*/) {}
};
// The programs install the Zelvo controller (InstallQexController); without it the payload is dropped
// (tests install doubles).
QVO_SEAM(ZelvoPublisher)
