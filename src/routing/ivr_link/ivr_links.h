// The links between IVR peripherals (client types 13, 15) and the call-manager peripherals (51, 52, 54) of a
// simplified deployment: on a call manager the IVR peripherals linked to it, on an IVR the call managers it
// serves (the first one is used where a single one is needed). The lists are the peripherals' own (carried
// by state transfer); these operations keep their order and each peripheral at most once in each list.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class PeripheralBase;

inline constexpr int32_t kClientTypeVRU = 13;
inline constexpr int32_t kClientTypeVRUOther = 15;

// True for client types 51, 52 and 54.
bool IsSimplifiedCallManager(int32_t clientType);
// True for client types 13 and 15.
bool IsVRUClientType(int32_t clientType);

// A trunk number of a CTI port group: the group (number >> 15) and the port (number AND 0x7FFF).
inline int32_t CTIPortGroupOf(int32_t trunkNumber) {
    return trunkNumber >> 15;
}
inline int32_t CTIPortOf(int32_t trunkNumber) {
    return trunkNumber & 0x7FFF;
}

class IVRLinks {
  public:
    using PeripheralList = std::vector<PeripheralBase*>;

    // Each appends when not present and returns the entry's index (the existing one when present).
    int32_t AddIVRPeripheral(PeripheralBase& callManager, PeripheralBase& ivr);
    int32_t AddAgentPeripheral(PeripheralBase& ivr, PeripheralBase& callManager);
    // Each removes the first equal entry; false when there was none.
    bool RemoveIVRPeripheral(PeripheralBase& callManager, PeripheralBase& ivr);
    bool RemoveAgentPeripheral(PeripheralBase& ivr, PeripheralBase& callManager);
    // Empties the IVR list of a call manager from the front. With flags 1, every IVR peripheral left without
    // any call-manager peripheral is handed to `deleteIVR` (the control block removes and destroys it).
    void RemoveAllIVRPeripherals(PeripheralBase& callManager, int32_t flags,
                                 const std::function<void(PeripheralBase&)>& deleteIVR = {});
    void RemoveAllAgentPeripherals(PeripheralBase& ivr);
    // Appends the call managers of an IVR to `out`; returns their number.
    int32_t GetAgentPeripheralList(const PeripheralBase& ivr, PeripheralList& out) const;

    PeripheralList IVRPeripheralsOf(const PeripheralBase& callManager) const;
    PeripheralList AgentPeripheralsOf(const PeripheralBase& ivr) const;
    // The first call manager of an IVR, or none.
    PeripheralBase* FirstAgentPeripheral(const PeripheralBase& ivr) const;

    // Links both ways (a call manager being added finds or creates the IVR peripheral of each IVR QTF).
    void Link(PeripheralBase& callManager, PeripheralBase& ivr);
    // A peripheral being removed leaves every list: a call manager leaves its IVRs' agent lists and empties
    // its IVR list with `flags`; any other peripheral leaves its call managers' IVR lists and empties its
    // agent list. The lists are kept symmetric, so the partners are found through the removed one's lists.
    void Unlink(PeripheralBase& removed, int32_t flags,
                const std::function<void(PeripheralBase&)>& deleteIVR = {});
};
