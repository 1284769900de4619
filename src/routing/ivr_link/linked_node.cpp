/*
 * Keeps one set of call matrices per peripheral id and puts together the context that the IVR link
 * operations work in. The matrices are made on demand and checked against the peripheral object at
 * each access, since an id can outlive its object. Contexts are built fresh on request, but all
 * refer to the same links object.
 */
#include "routing/ivr_link/linked_node.h"

#include <map>
#include <memory>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "routing/ivr_link/call_matrix.h"
#include "routing/ivr_link/ivr_links.h"

namespace {

std::map<int32_t, std::unique_ptr<CallMatrices>>& Matrices() {
    static std::map<int32_t, std::unique_ptr<CallMatrices>> matrices;
    return matrices;
}

IVRLinks& Links() {
    static IVRLinks links;
    return links;
}

}  // namespace

CallMatrices* NodeCallMatrices(PeripheralBase& peripheral) {
    auto& entry = Matrices()[peripheral.GetPeripheralID()];
    // Comparing addresses catches a new peripheral under an old id, whose matrices would otherwise
    // refer to the replaced object. The matching method is handed over at creation, so this path
    // does not pass a later change of the setting to existing matrices.
    if (!entry || &entry->Owner() != &peripheral) {
        entry = std::make_unique<CallMatrices>(peripheral, NodeMatchingMethod() == kMatchByCallMatrix);
    }
    return entry.get();
}

void ResetNodeCallMatrices() {
    Matrices().clear();
}

void RemoveNodeCallMatrices(PeripheralBase& peripheral) {
    auto found = Matrices().find(peripheral.GetPeripheralID());
    // If the id already belongs to a newer object, its matrices must stay, so a late removal of
    // the old peripheral does nothing.
    if (found == Matrices().end() || !found->second || &found->second->Owner() != &peripheral) return;
    found->second->ForgetCalls();
    Matrices().erase(found);
}

uint32_t NodeMatchingMethod() {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // Without a global object, or with any other value, matching goes by VRU component.
    return global != nullptr && global->GetMethodForMatchingCalls() == 0x2222 ? kMatchByCallMatrix
                                                                              : kMatchByVRUComponent;
}

int32_t NodeKQClientType() {
    return GetQtfLinkEnvironment().Settings().KQClientType;
}

IVRLinkContext NodeIVRLinkContext(QVOCtrlBlock& block) {
    return IVRLinkContext{block, Links(), [](PeripheralBase& p) { return NodeCallMatrices(p); },
                          NodeMatchingMethod(), NodeKQClientType()};
}
