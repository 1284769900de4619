// What a trunk needs of the peripheral model that owns it: the statistics object of a trunk group of the
// peripheral, the peripheral's two trunk hash tables (by trunk ID and by peripheral number, 37 buckets
// each) and its two trunk group tables that a transferred trunk or trunk group files itself in again, and
// the IVR linking that hears a call cleared on a trunk. Each call has a do-nothing default; the peripheral
// model installs its implementation at start-up (controller/seams/installed.h). Main thread only.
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
    // An IVR peripheral processes the call cleared on its trunk number.
    virtual void CallClearedOnTrunk(PeripheralBase& /*ivr*/, StdObjectBase* /*call*/,
                                    int32_t /*trunkNumber*/) {}
};

QVO_SEAM(PeripheralTrunkTables)
