// What a trunk needs of the peripheral model that owns it: the statistics object of a trunk group of the
// peripheral, the peripheral's two trunk hash tables (by trunk ID and by peripheral number, 37 buckets
// each) and its two trunk group tables that a transferred trunk or trunk group files itself in again; and
// of the IVR link above it, the IVR peripheral that hears a call cleared on its trunk. Each call has a
// do-nothing default; the peripheral model and the IVR link install their implementations at start-up
// (controller/seams/installed.h). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;
class StdObjectBase;
class Trunk;
class TrunkGroupPerform;
class TrunkGroupPerformBase;

class PeripheralTrunkTables {
  public:
    virtual ~PeripheralTrunkTables() = default;
    // The peripheral's trunk group statistics object of that trunk group ID, or none.
    virtual TrunkGroupPerformBase* FindTrunkGroupPerform(PeripheralBase& /*peripheral*/,
                                                         int32_t /*trunkGroupID*/) {
        return nullptr;
    }
    // Files the trunk in the peripheral's trunk tables (its buckets are computed).
    virtual void HashInTrunk(PeripheralBase& /*peripheral*/, Trunk& /*trunk*/) {}
    // Files the trunk group in the peripheral's trunk group tables.
    virtual void HashInTrunkGroup(PeripheralBase& /*peripheral*/, TrunkGroupPerform& /*group*/) {}
};

QVO_SEAM(PeripheralTrunkTables)

// The IVR peripheral `ivr` processes the call cleared on its trunk number (a simplified KQ, client type 51
// or 54): the call-manager calls matched with the IVR call on that trunk take its IVR context. The trunk
// still holds the call while it is told. The IVR link (routing/ivr_link) installs the provider; tests
// install doubles.
class IVRTrunkCalls {
  public:
    virtual ~IVRTrunkCalls() = default;
    virtual void CallClearedOnTrunk(PeripheralBase& /*ivr*/, StdObjectBase* /*call*/,
                                    int32_t /*trunkNumber*/) {}
};

QVO_SEAM(IVRTrunkCalls)
