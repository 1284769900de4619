// How a peripheral tells its QTFs of a changed peripheral target row or route: the table configuration
// (model/peripheral/table_config) installs the provider at start-up (QVO_SEAM). The default tells nothing.
// Main thread only.
#pragma once

#include "controller/seams/installed.h"

class Peripheral;
class PeripheralTarget;
namespace config_rows_kq {
struct PeripheralTargetConfigRecord;
struct RouteConfigRecord;
}  // namespace config_rows_kq

class PeripheralTargetAnnouncer {
  public:
    virtual ~PeripheralTargetAnnouncer() = default;
    // The row as the central controller sent it, and the controller's target of its ID (none after a
    // delete, or when the target is unknown).
    virtual void TargetChanged(Peripheral& /*peripheral*/,
                               const config_rows_kq::PeripheralTargetConfigRecord& /*record*/,
                               PeripheralTarget* /*target*/) {}
    // An update row of one of the peripheral's routes was applied.
    virtual void RouteChanged(Peripheral& /*peripheral*/,
                              const config_rows_kq::RouteConfigRecord& /*record*/) {}
};
QVO_SEAM(PeripheralTargetAnnouncer)
