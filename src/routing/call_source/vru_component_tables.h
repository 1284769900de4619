// The control block's VRU component tables (eight of 37 buckets) and its component list, and the
// searches over them. A search empties its result, walks the bucket of the key and keeps, in bucket
// order, every component whose key equals (texts exactly) and whose status has a bit of the mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PeripheralBase;
class QVOCtrlBlock;
class VRUComponent;

using VRUComponentArray = std::vector<VRUComponent*>;

// Files a component in each table whose bucket is set (filing order) and at the tail of the list.
// renew: clear the filed bit first. An already filed component is only traced.
void HashInVRUComponent(QVOCtrlBlock& block, VRUComponent* component, int32_t renew);
// Unfiles it (null: nothing; not filed: traced).
void RemoveVRUComponent(QVOCtrlBlock& block, VRUComponent* component);
// The components of the block's list whose WLK side is `peripheral`, which leaves the configuration (its
// calls went first): each is unfiled, lets go of the calls it still holds and is deleted, so that no match
// hands out the peripheral after it is deleted. Returns the number deleted.
int32_t DeletePeripheralVRUComponents(QVOCtrlBlock& block, const PeripheralBase* peripheral);

int32_t FindVRUComponentsByANI(QVOCtrlBlock& block, const char* ani, VRUComponentArray& result,
                               uint32_t mask);
int32_t FindVRUComponentsByOrigANI(QVOCtrlBlock& block, const char* ani, VRUComponentArray& result,
                                   uint32_t mask);
int32_t FindVRUComponentsByDN(QVOCtrlBlock& block, const char* dn, VRUComponentArray& result, uint32_t mask);
int32_t FindVRUComponentsByLabel(QVOCtrlBlock& block, const char* label, VRUComponentArray& result,
                                 uint32_t mask);
// 0 for the ID -1.
int32_t FindVRUComponentsByAgent(QVOCtrlBlock& block, int32_t id, VRUComponentArray& result, uint32_t mask);
int32_t FindVRUComponentsByRouterCallID(QVOCtrlBlock& block, int32_t id, VRUComponentArray& result,
                                        uint32_t mask);
// 0 for the IDs -1 and 0.
int32_t FindVRUComponentsByTRTarget(QVOCtrlBlock& block, int32_t id, VRUComponentArray& result,
                                    uint32_t mask);
int32_t FindVRUComponentsByWLKCallID(QVOCtrlBlock& block, int32_t id, VRUComponentArray& result,
                                     uint32_t mask);

// True when the simplified-call traces are written (KQ client type 51 or 52 and the setting on).
bool TraceSimplifiedCalls();

// The admin dumps of the block: its VRU components in list order (the header, then one line per component
// with its IVR and WLK call ids) and its dialogue ids in array order (the header, then one line per record
// with its age at `now`).
std::string DumpVRUComponents(QVOCtrlBlock& block);
std::string DumpDialogIDs(QVOCtrlBlock& block, uint64_t now);
