// What a trunk needs of the call model: a call's ID, handle and peripheral, whether an ID is valid, the
// references a trunk holds on its call (kind 8), the call's trunk-assigned mark, and ending a stale call.
// Each call has a default that keeps the trunk consistent; the call model installs its implementation at
// start-up (controller/seams/installed.h). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;
class StdObjectBase;

class TrunkCalls {
  public:
    static constexpr int32_t kTrunkReference = 8;

    virtual ~TrunkCalls() = default;
    virtual int32_t CallIDOf(StdObjectBase* /*call*/) { return -1; }
    virtual uint32_t HandleOf(StdObjectBase* /*call*/) { return 0; }
    virtual bool IsValidCallID(int32_t callID) { return callID != -1; }
    virtual PeripheralBase* PeripheralOf(StdObjectBase* /*call*/) { return nullptr; }
    virtual void AddReference(StdObjectBase* /*call*/, int32_t /*kind*/) {}
    virtual void DropReference(StdObjectBase* /*call*/, int32_t /*kind*/) {}
    virtual void SetTrunkAssigned(StdObjectBase* /*call*/, bool /*assigned*/) {}
    // Ends a call that a trunk still held when another call took the trunk.
    virtual void EndStaleCall(StdObjectBase* /*call*/) {}
};

// The programs install the call model's calls as the provider (InstallCallModel); without it the defaults
// keep the trunk consistent (tests install doubles).
QVO_SEAM(TrunkCalls)
